/*
 * Takes an update announcement from the server's answer to the user's click. A local HTTP server
 * answers the check, the tests call the service's timer callback by hand, and the result travels
 * over the event bus to the root component, which sets its notification button and may open a
 * dialog. The root has to be built and attached before a version is announced, because building it
 * also creates the log capture that the announcement waits on. The outcome is read from the
 * recorded browser calls, the service's dismissed versions and the button's mode. A parameterised
 * group repeats the "Update Now" path with different download addresses.
 */
#include "RootWorkflowTestSupport.h"

#include "core/UpdateCheckService.h"
#include "core/platform/UserFolders.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/RecordingWebPageOpener.h"

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

// The answer is served under this path and query, so it has to match the request the service
// sends.
constexpr const char* checkPath = "/api/update/check?current_version=1.5.0&product=tobrix";

/** A root component over a registry that holds the update check, answered by a local server. */
class RootUpdateFlow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Deleted before the service is made, so a version dismissed in an earlier test cannot be
        // read back.
        getSettingsFile (".update_prefs").deleteFile();
        setWebServiceBaseUrl (server_.getBaseUrl());
        auto service = std::make_unique<UpdateCheckService> (&bus_);
        // The registry takes ownership two lines down, so the plain pointer is taken first. It is
        // good for as long as that registration lasts.
        service_ = service.get();
        registry_.registerService ("update_checker", std::move (service));
        ServiceLocator::initialise (&registry_, &bus_);
    }

    // The roots are locals of the test bodies and are already gone here, so the locator is not
    // pulled away from under a live one.
    void TearDown() override
    {
        test::dismissAlerts();
        ServiceLocator::shutdown();
        // The server goes with the fixture, so the base address must not keep pointing at it.
        setWebServiceBaseUrl ("http://127.0.0.1:9");
    }

    test::RootPtr makeRoot()
    {
        test::RootPtr root (new RootComponent (InstanceServices::fromLocator()));
        root->setSize (1100, 750);
        // The update event arrives over the bus, so this has to come before announce().
        root->attachEventBus();
        log_ = std::make_unique<test::LogCapture>(); // after the root component, which installs its own logger
        return root;
    }

    /** The server names a version; the service's check runs to its publish. */
    void announce (const juce::String& version, const juce::String& downloadUrl = "https://tobrix.example/download")
    {
        // The arguments are pasted into the JSON without escaping, so they must not contain quotes
        // or backslashes.
        server_.serve (checkPath, R"({"update_available": true, "latest_version": ")" + version + R"(", "download_url": ")" + downloadUrl
                                      + R"(", "changes": ["Faster slicing", "New kits"]})");
        // A test may announce twice. Without this, the wait below would be satisfied by the first
        // check's line.
        log_->clear();
        service_->timerCallback();
        ASSERT_TRUE (pumpUntil ([this] { return log_->contains ("[UpdateCheckService] === Event publishing complete ==="); }));
    }

    /** Clicks "Update Now" or "Later" on the open dialog; true once the dialog is deleted (after its own
        click has returned). */
    static bool answerDialog (RootComponent& root, bool updateNow)
    {
        // Becomes null when the dialog is deleted, so the wait below can poll it without touching
        // freed memory.
        juce::Component::SafePointer<UpdateDialog> dialog (root.getUpdateDialog());
        if (dialog == nullptr)
            return false;
        (updateNow ? dialog->getUpdateNowButton() : dialog->getLaterButton()).triggerClick();
        // triggerClick() only posts the click, so messages have to run before the dialog can go.
        // The second condition checks that the root has let go of it as well.
        return pumpUntil ([&] { return dialog == nullptr; }, 1000) && root.getUpdateDialog() == nullptr;
    }

    test::LocalHttpServer server_;
    std::unique_ptr<test::LogCapture> log_;
    // Members are destroyed from the bottom up, so the registry and the service holding this bus's
    // address go before the bus.
    EventBus bus_;
    ServiceRegistry registry_;
    UpdateCheckService* service_ = nullptr;
};

} // namespace

TEST_F (RootUpdateFlow, TheButtonSitsInTheTopRightCornerOfThePages)
{
    auto root = makeRoot();
    auto& button = root->getNotificationButton();
    EXPECT_EQ (button.getParentComponent(), root.get());
    // The right edge stays 12 short of the width: 1068 + 20 = 1088 of 1100 here, and 268 + 20 =
    // 288 of 300 in the narrow case below.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (1068, 8, 20, 20));
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getMode(), 0);

    root->setSize (300, 20); // a strip lower than the row: centred on the little height there is
    // With 4 off the top and the bottom, 20 leaves 12, so y is 4 + 6 - 10 = 0.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (300 - 4 - 28, 4 + 12 / 2 - 10, 20, 20));
}

TEST_F (RootUpdateFlow, AnUnseenVersionPulsesTheButtonAndOpensTheDialogCentred)
{
    auto root = makeRoot();
    announce ("1.10.0");

    EXPECT_TRUE (log_->contains ("[RootComponent] First time seeing v1.10.0 - showing dialog"));
    EXPECT_EQ (root->getNotificationButton().getMode(), 1);
    EXPECT_TRUE (root->getNotificationButton().isPulsing());
    auto* dialog = root->getUpdateDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getParentComponent(), root.get());
    EXPECT_TRUE (dialog->isVisible());
    // Centred in 1100 x 750: (1100 - 380) / 2 = 360 and (750 - 320) / 2 = 215.
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (360, 215, 380, 320));
    EXPECT_EQ (dialog->getInfo().latestVersion, "1.10.0");
    EXPECT_TRUE (test::saveSnapshot (*root, test::makeTempFolder ("shots").getChildFile ("root_update_dialog.png")));
}

TEST_F (RootUpdateFlow, UpdateNowOpensTheDownloadDismissesAndStillsTheButton)
{
    // Declared before the root, so it is in place for the click and outlives the root.
    test::RecordingWebPageOpener browser;
    auto root = makeRoot();
    announce ("1.10.0");
    ASSERT_TRUE (answerDialog (*root, true));
    EXPECT_EQ (browser.opened, juce::StringArray ("https://tobrix.example/download"));
    EXPECT_TRUE (service_->wasDismissed ("1.10.0"));
    EXPECT_EQ (root->getNotificationButton().getMode(), 0);
    EXPECT_FALSE (root->getNotificationButton().isPulsing());
}

TEST_F (RootUpdateFlow, LaterDismissesAndKeepsThePulseForThisRun)
{
    test::RecordingWebPageOpener browser;
    auto root = makeRoot();
    announce ("1.10.0");
    ASSERT_TRUE (answerDialog (*root, false));
    EXPECT_TRUE (browser.opened.isEmpty());
    EXPECT_TRUE (service_->wasDismissed ("1.10.0"));
    // Both answers record the dismissal. They differ here: "Update Now" puts the button back to
    // mode 0, "Later" leaves it at 1.
    EXPECT_EQ (root->getNotificationButton().getMode(), 1);

    // The button still offers the known update.
    root->getNotificationButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return root->getUpdateDialog() != nullptr; }, 1000));
    EXPECT_TRUE (log_->contains ("[RootComponent] NotificationButton clicked"));
}

TEST_F (RootUpdateFlow, ADismissedVersionLeavesTheButtonStillAndANewerOneStartsOver)
{
    service_->dismissVersion ("1.10.0");
    auto root = makeRoot();
    announce ("1.10.0");
    EXPECT_TRUE (log_->contains ("[RootComponent] v1.10.0 was dismissed - keeping button UpToDate"));
    EXPECT_EQ (root->getNotificationButton().getMode(), 0);
    EXPECT_EQ (root->getUpdateDialog(), nullptr);

    // The next run's check names a newer version.
    registry_.registerService ("update_checker", std::make_unique<UpdateCheckService> (&bus_));
    // announce() runs the check through this pointer, so it has to follow the new registration.
    service_ = registry_.getAs<UpdateCheckService> ("update_checker");
    announce ("1.11.0");
    EXPECT_EQ (root->getNotificationButton().getMode(), 1);
    EXPECT_NE (root->getUpdateDialog(), nullptr);
}

TEST_F (RootUpdateFlow, WithNoUpdateKnownTheButtonShowsTheRunningVersion)
{
    test::AlertRecorder alerts;
    auto root = makeRoot();
    // Set after makeRoot(), so nothing done while the root is built can replace it.
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);

    root->getNotificationButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return alerts.titles.size() > 0; }, 1000));
    EXPECT_EQ (alerts.titles, juce::StringArray ("Tobrix 5"));
    // No application object in a test program, as in the plug-in.
    EXPECT_EQ (alerts.messages, juce::StringArray ("You are running vunknown\n\nYou're up to date!"));
    EXPECT_EQ (alerts.buttons, juce::StringArray ("OK"));
    EXPECT_EQ (root->getUpdateDialog(), nullptr);
    // Open alerts are closed while the recorder still exists, and the default look-and-feel is
    // reset before the recorder leaves scope.
    test::dismissAlerts();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Apart from the announcement nothing is asserted: a late callback into the deleted root or dialog
// would show as a crash.
TEST_F (RootUpdateFlow, TheRootGoneWithTheDialogOpenOrClosingLeavesNothingBehind)
{
    auto root = makeRoot();
    announce ("1.10.0");
    root->getUpdateDialog()->getLaterButton().triggerClick();
    pumpMessages (5);
    root->showUpdateDialog();
    root.reset(); // one dialog open, the other's deletion may still be queued
    pumpMessages (30);

    bus_.publish ("update.available", {}); // no root listens any more
    pumpMessages (10);
}

namespace
{
struct DownloadCase
{
    // Becomes part of the test's name, so it has to be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* address; // "{base}" stands for the local service's base address
    bool opened;
};

// GoogleTest finds this through the type's namespace and prints the case's name instead of its
// bytes.
void PrintTo (const DownloadCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateNowDownloads : public RootUpdateFlow, public ::testing::WithParamInterface<DownloadCase>
{
};

// Plain http passes for the service's own base and is refused elsewhere. In the "user_info_trick"
// address the part before the @ is user information, so the host is downloads.example and not
// 127.0.0.1.
const DownloadCase downloadCases[] = {
    { "https_anywhere", "https://downloads.example/tobrix-1.10.0.deb", true },
    { "service_base", "{base}/download/1.10.0", true },
    { "plain_http_elsewhere", "http://downloads.example/tobrix.deb", false },
    { "local_file", "file:///tmp/tobrix.sh", false },
    { "script", "javascript:alert(1)", false },
    { "user_info_trick", "http://127.0.0.1@downloads.example/x", false },
    { "empty", "", false },
};

INSTANTIATE_TEST_SUITE_P (Cases, UpdateNowDownloads, ::testing::ValuesIn (downloadCases),
                          [] (const ::testing::TestParamInfo<DownloadCase>& info) { return std::string (info.param.name); });
} // namespace

TEST_P (UpdateNowDownloads, OnlyTrustedLinksReachTheBrowser)
{
    const auto address = juce::String (GetParam().address).replace ("{base}", server_.getBaseUrl());
    test::RecordingWebPageOpener browser;
    auto root = makeRoot();
    announce ("1.10.0", address);
    ASSERT_TRUE (answerDialog (*root, true));
    // An accepted address has to arrive unchanged and exactly once; a refused one leaves the list
    // empty.
    EXPECT_EQ (browser.opened, GetParam().opened ? juce::StringArray (address) : juce::StringArray());
    // Whatever the address, the answer is remembered and the button goes still.
    EXPECT_TRUE (service_->wasDismissed ("1.10.0"));
    EXPECT_EQ (root->getNotificationButton().getMode(), 0);
}

} // namespace tx5
