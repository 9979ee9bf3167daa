#include "support/TestEnvironment.h"

#include "core/DetachedJobs.h"
#include "support/LogCapture.h"
#include "support/RecordingCommunityWebView.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace tx5::test
{

namespace
{
std::string sandboxPath;

int forgivingXErrorHandler (Display*, XErrorEvent*)
{
    return 0;
}

// JUCE looks these atoms up with only_if_exists and installs its forgiving error handler only inside a
// JUCEApplication; on a bare Xvfb a test process would die on the first window without this.
void prepareXServerForWindows()
{
    static Display* keptConnection = nullptr;
    if (keptConnection != nullptr || std::getenv ("DISPLAY") == nullptr)
        return;

    keptConnection = XOpenDisplay (nullptr);
    if (keptConnection == nullptr)
        return;

    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE" })
        XInternAtom (keptConnection, name, False);
    XSync (keptConnection, False);
    XSetErrorHandler (forgivingXErrorHandler);
}
} // namespace

void useSandbox (const juce::File& root)
{
    sandboxPath = root.getFullPathName().toStdString();
    const auto home = sandboxPath + "/home";
    const auto tmp = sandboxPath + "/tmp";
    juce::File (home).getChildFile (".config").createDirectory();
    juce::File (tmp).createDirectory();
    setenv ("HOME", home.c_str(), 1);
    setenv ("TMPDIR", tmp.c_str(), 1);
    setenv ("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
}

void sandboxUserFolders()
{
    const char* base = std::getenv ("TMPDIR");
    std::string pattern = std::string (base != nullptr && *base != 0 ? base : "/tmp") + "/tx5-test-XXXXXX";
    if (mkdtemp (pattern.data()) == nullptr)
        return;

    useSandbox (juce::File (juce::String (pattern)));

    // A forked child (the web view's helper) exits through here too: only this process removes the sandbox.
    static const auto ownerPid = getpid();
    std::atexit ([]
                 {
                     if (getpid() == ownerPid)
                         juce::File (sandboxPath).deleteRecursively();
                 });
}

juce::File sandboxRoot()
{
    return juce::File (juce::String (sandboxPath));
}

juce::File sandboxHome()
{
    return juce::File (juce::String (sandboxPath)).getChildFile ("home");
}

void JuceEnvironment::SetUp()
{
    prepareXServerForWindows();
    juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    // The log hub exists before any worker starts, so a capture made while one runs publishes a finished logger.
    test::LogCaptureHub::instance();
    // No test forks the system web view's helper unless it asks for it.
    installRecordingCommunityWebView();
}

void JuceEnvironment::TearDown()
{
    waitForDetachedJobs (15000);
    CommunityWebView::setFactoryForTesting ({});
    juce_.reset();
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (timeoutMilliseconds * TX5_TEST_WAIT_SCALE);
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return condition();
        pumpMessages (5);
    }
    return true;
}

juce::File makeTempFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (name, "");
    folder.createDirectory();
    return folder;
}

bool saveSnapshot (juce::Component& component, const juce::File& pngFile)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds());
    pngFile.deleteFile();
    bool saved = false;
    {
        juce::FileOutputStream out (pngFile);
        saved = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
    }
    // The sandbox goes with the test process: TX5_KEEP_SCREENSHOTS names a folder that keeps a copy.
    if (const auto* keep = std::getenv ("TX5_KEEP_SCREENSHOTS"); saved && keep != nullptr)
        pngFile.copyFileTo (juce::File (juce::String (keep)).getChildFile (pngFile.getFileName()));
    return saved;
}

} // namespace tx5::test
