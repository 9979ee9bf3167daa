/*
 * Lets browser page tests run a drum library with nobody at the dialogs. The fixture wipes the
 * stored state, has its base set up the page, then installs dialogs that answer from queues. A
 * test therefore fills chosenFolders_ or typedNames_ first, triggers the page, and reads
 * chooserTitles_ and warnings_ afterwards. makeLibrary writes the audio files, and
 * loadLibraryAndWait pumps messages until the page holds them.
 */
#pragma once

#include "pages/browser/BrowserPageTestSupport.h"

#include "core/platform/UserFolders.h"
#include "pages/browser/LibraryDialogs.h"

#include <deque>

namespace tx5::test
{

/** Every file under root, recursively, as sorted relative paths. */
inline juce::StringArray relativeFilesUnder (const juce::File& root)
{
    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
        names.add (entry.getFile().getRelativePathFrom (root));
    // Directory iteration promises no order; the case-sensitive sort lets a test compare the
    // result with a literal list.
    names.sort (false);
    return names;
}

/** A trainer that records nothing, so manual classifications in a test train no model. */
inline ClassificationTrainer quietTrainer()
{
    ClassificationTrainer quiet;
    quiet.recordCorrection = [] (const juce::File&, int) { return true; };
    quiet.recordCustomCorrection = [] (const juce::File&, const juce::String&) { return true; };
    // The completion functions are dropped uncalled, so a test must not wait for a training batch
    // to finish.
    quiet.enqueueBatch = [] (const std::vector<std::pair<juce::File, int>>&, std::function<void()>) {};
    quiet.enqueueCustom = [] (const std::vector<juce::File>&, const juce::String&, std::function<void()>) {};
    return quiet;
}

/** A browser page over a clean settings file and folder cache, whose folder chooser and text boxes answer
    from queues the test fills. */
class DrumLibraryFixture : public BrowserPageFixture
{
protected:
    void SetUp() override
    {
        // Cleared before the base sets up, so the page starts without folders or classifications
        // left by an earlier test.
        clearStoredState();
        BrowserPageFixture::SetUp();
        page_->setLibraryDialogs (scriptedDialogs());
    }

    void TearDown() override
    {
        // The base goes first, so that whatever is stored until its end is wiped as well.
        BrowserPageFixture::TearDown();
        clearStoredState();
    }

    static void clearStoredState()
    {
        updateSettings (".settings",
                        [] (juce::PropertiesFile& settings)
                        {
                            for (const auto* key : { "libraryFolders", "sampleClassifications", "folderClassifications" })
                                settings.removeValue (key);
                        });
        getFolderCacheFile().deleteFile();
    }

    static void storeLibraryFolders (const juce::String& value)
    {
        updateSettings (".settings", [&] (juce::PropertiesFile& settings) { settings.setValue ("libraryFolders", value); });
    }

    static juce::String storedSetting (const juce::String& key) { return openSettings (".settings")->getValue (key); }

    LibraryDialogs scriptedDialogs()
    {
        LibraryDialogs dialogs;
        // The closures capture this, so the fixture must outlive the dialogs. An empty queue acts
        // as a dismissed chooser: the title is recorded and chosen is not called.
        dialogs.chooseFolder = [this] (const juce::String& title, std::function<void (const juce::File&)> chosen)
        {
            chooserTitles_.add (title);
            if (! chosenFolders_.empty())
            {
                // Copied and popped before the callback runs, so a callback that opens the chooser
                // again gets the next entry. An entry that is no directory is used up without an
                // answer.
                const auto folder = chosenFolders_.front();
                chosenFolders_.pop_front();
                if (folder.isDirectory())
                    chosen (folder);
            }
        };
        dialogs.askNewFolderName = [this] (std::function<void (const juce::String&)> created)
        {
            if (! typedNames_.empty())
            {
                const auto name = typedNames_.front();
                typedNames_.pop_front();
                created (name);
            }
        };
        dialogs.showWarning = [this] (const juce::String& title, const juce::String& message) { warnings_.add (title + ": " + message); };
        return dialogs;
    }

    /** Makes a library of files "<relative path>" (tiny WAVs) and returns its folder. */
    static juce::File makeLibrary (const juce::String& name, std::initializer_list<const char*> relativeFiles)
    {
        const auto root = makeTempFolder (name);
        const auto tone = makeSine (220.0, 8000.0, 0.02, 1, 0.5f);
        for (const auto* relative : relativeFiles)
        {
            const auto file = root.getChildFile (relative);
            // Creates missing parents too, so a relative path such as "a/b/c.wav" needs no
            // preparation.
            file.getParentDirectory().createDirectory();
            writeAudioFile (file, tone, 8000.0);
        }
        return root;
    }

    /** Loads the library folder and waits until its files are in the grid. */
    void loadLibraryAndWait (const juce::File& folder, int expectedFiles)
    {
        // Requiring a new page change keeps a page that already holds expectedFiles files from
        // ending the wait at once. A failed assertion leaves only this helper, not the calling
        // test.
        const auto changesBefore = pageChanges_.size();
        page_->loadLibraryFolder (folder);
        ASSERT_TRUE (pumpUntil ([&] {
            return page_->getAllFiles().size() == expectedFiles && ! page_->isProgressiveBuildActive() && pageChanges_.size() > changesBefore;
        }));
    }

    std::deque<juce::File> chosenFolders_;
    std::deque<juce::String> typedNames_;
    juce::StringArray chooserTitles_;
    juce::StringArray warnings_;
};

} // namespace tx5::test
