/*
 * Puts damaged or endless files where the program keeps its stores and settings, then checks that
 * loading returns in time and that the original survives. The first part runs each startup loader
 * against a link to the zero device and a link to a pipe. The second part harms the settings and
 * options files by cutting, size, nesting or a failed read. Both work on paths shared between
 * tests, so each test has to clear them.
 */
#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/TrainingDataStore.h"
#include "core/UserFile.h"
#include "core/platform/UserFolders.h"
#include "sequencer/UserPatternDatabase.h"
#include "support/BlockingFiles.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace tx5
{
namespace
{

// The watchdog gets this bound and endsWithin three times as much, so a load stuck on a pipe is
// let go at 5 s and can still end before 15 s; the failure then shows in the watchdog's count.
constexpr int boundMs = 5000;

/** Runs work apart and tells whether it ended within the bound; a hung one is left to the process's exit. */
bool endsWithin (std::function<void()> work, int milliseconds)
{
    // Shared with the thread, which may still be running and set the flag after this function has
    // given up and returned. For the same reason, whatever work captures must outlive the call.
    auto done = std::make_shared<std::atomic<bool>> (false);
    std::thread ([work = std::move (work), done] { work(); done->store (true); }).detach();
    const auto due = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    while (! done->load() && juce::Time::getMillisecondCounter() < due)
        juce::Thread::sleep (10);
    return done->load();
}

/** A store the program reads at its start: its path and its load. */
struct StartupLoader
{
    const char* name;
    // A function, so that the path is worked out when the test runs and not while the list is
    // built during test registration.
    std::function<juce::File()> path;
    std::function<void (const juce::File&)> load;
};

// Two kinds of row: stores built on the given file, and loaders that find their own file and
// ignore the argument. For the latter, path must name the very file the loader opens, or the test
// would damage one file and load another.
std::vector<StartupLoader> startupLoaders()
{
    return {
        { "custom_categories", [] { return CustomCategoryManager::getConfigFile(); },
          [] (const juce::File&) { CustomCategoryManager::getInstance().loadCategories(); } },
        { "user_patterns", [] { return getUserDataFolder().getChildFile ("loaders_user_patterns.json"); },
          [] (const juce::File& file) { UserPatternDatabase (file).load(); } },
        { "training_data", [] { return getUserDataFolder().getChildFile ("loaders_ml_training_data.json"); },
          [] (const juce::File& file) { TrainingDataStore (file).load(); } },
        { "settings", [] { return getSettingsFile (".settings"); },
          [] (const juce::File&) { openSettings (".settings"); } },
        { "options", [] { return getSettingsFile (".ini"); }, [] (const juce::File&) { openSettings (".ini"); } },
    };
}

struct LoaderCase
{
    StartupLoader loader;
    bool pipe; // else the zero device
};

class StartupLoaderDamage : public ::testing::TestWithParam<LoaderCase>
{
};

// Each row fails on the old loaders: the zero device was read without end, the pipe blocked open().
TEST_P (StartupLoaderDamage, ReturnsWithinABoundAndKeepsTheLinkAside)
{
    const auto& [loader, pipe] = GetParam();
    const auto file = loader.path();
    const auto folder = test::makeTempFolder ("loaders");
    const auto fifo = folder.getChildFile ("pipe");
    ASSERT_TRUE (! pipe || test::makeFifo (fifo));
    file.deleteFile();
    ASSERT_TRUE (test::makeLink (pipe ? fifo : juce::File ("/dev/zero"), file));

    test::FifoWatchdog watchdog (fifo, boundMs);
    EXPECT_TRUE (endsWithin ([&loader, file] { loader.load (file); }, 3 * boundMs)) << loader.name;
    EXPECT_EQ (watchdog.unblocked(), 0) << loader.name << ": the load waited on the pipe";
    const auto backup = file.getSiblingFile (file.getFileName() + ".bak");
    EXPECT_TRUE (backup.isSymbolicLink()) << loader.name << ": kept as the link";
    EXPECT_FALSE (file.isSymbolicLink()) << loader.name;
    // The zero and pipe rows of one loader share this path, so a backup left here would push the
    // next one to .bak2 and fail that row. Deleting a link removes the link, not its target.
    backup.deleteFile();
    file.deleteFile();
}

std::vector<LoaderCase> loaderCases()
{
    std::vector<LoaderCase> cases;
    // Five loaders with two damages each give ten cases, such as settings_zero and settings_pipe.
    for (const auto& loader : startupLoaders())
        for (const auto pipe : { false, true })
            cases.push_back ({ loader, pipe });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (Stores, StartupLoaderDamage, ::testing::ValuesIn (loaderCases()),
                          [] (const auto& info)
                          { return std::string (info.param.loader.name) + (info.param.pipe ? "_pipe" : "_zero"); });

class SettingsFileDamage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An old .bak would make the next damaged file take the name .bak2, and a test would then
        // look at the wrong copy.
        for (const auto* suffix : { ".settings", ".ini" })
            for (const auto* extra : { "", ".bak", ".bak2" })
                juce::File (getSettingsFile (suffix).getFullPathName() + extra).deleteFile();
    }
    void TearDown() override
    {
        // The hook is global: left set, it would make reads fail in later tests. Clearing the
        // files again keeps this test's settings from whatever runs next.
        UserFileTestHooks::failRead = nullptr;
        SetUp();
    }
};

// Fails on the old code: JUCE read the cut file as holding no keys and the next save replaced it, no backup.
TEST_F (SettingsFileDamage, ACutSettingsFileIsKeptAsBackupAndNotWrittenOver)
{
    ASSERT_TRUE (updateSettings (".settings", [] (juce::PropertiesFile& settings)
                                 {
                                     settings.setValue ("libraryFolders", "/music/drums\n/music/loops");
                                     settings.setValue ("sampleClassifications", "/music/drums/k.wav\t0\t4286611584");
                                 }));
    const auto file = getSettingsFile (".settings");
    juce::MemoryBlock whole;
    ASSERT_TRUE (file.loadFileAsData (whole));
    // Half of the bytes lack at least the closing tag, so the XML can't be complete. The block is
    // kept to compare with the backup.
    const juce::MemoryBlock half (whole.getData(), whole.getSize() / 2);
    ASSERT_TRUE (file.replaceWithData (half.getData(), half.getSize()));

    EXPECT_FALSE (openSettings (".settings")->containsKey ("libraryFolders"));
    EXPECT_TRUE (updateSettings (".settings", [] (juce::PropertiesFile& settings) { settings.setValue ("fresh", 1); }));
    juce::MemoryBlock kept;
    ASSERT_TRUE (file.getSiblingFile ("Tobrix5.settings.bak").loadFileAsData (kept));
    EXPECT_EQ (kept, half) << "the library folders stay in the backup";
    EXPECT_EQ (openSettings (".settings")->getIntValue ("fresh"), 1);
}

// Fails on the old code: JUCE's parse of the one 21 MB attribute took minutes.
TEST_F (SettingsFileDamage, AnOptionsFileOfAMillionRecentFilesIsRefusedAtOnce)
{
    juce::MemoryOutputStream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"recent_files\" val=\"";
    // The entity &#10; stands for a newline; by the XML rules a raw one inside an attribute would
    // be read as a space. All the names together form one single value.
    for (int i = 0; i < 1000000; ++i)
        xml << "/m/loop_" << i << ".wav&#10;";
    xml << "\"/>\n</PROPERTIES>\n";
    const auto file = getSettingsFile (".ini");
    ASSERT_TRUE (file.replaceWithData (xml.getData(), xml.getDataSize()));

    EXPECT_TRUE (endsWithin ([] { openSettings (".ini"); }, 3 * boundMs));
    EXPECT_EQ (file.getSiblingFile ("Tobrix5.ini.bak").getSize(), (juce::int64) xml.getDataSize());
}

// Fails on the old code: JUCE's XML reader recursed once per level and overflowed the stack.
TEST_F (SettingsFileDamage, ASettingsFileNestedDeeperThanAnyPropertyFileIsKeptAsBackup)
{
    juce::MemoryOutputStream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (int i = 0; i < 100000; ++i)
        xml << "<a>";
    const auto file = getSettingsFile (".settings");
    ASSERT_TRUE (file.replaceWithData (xml.getData(), xml.getDataSize()));

    EXPECT_TRUE (openSettings (".settings")->getAllProperties().size() == 0);
    EXPECT_EQ (file.getSiblingFile ("Tobrix5.settings.bak").getSize(), (juce::int64) xml.getDataSize());

    // A valid file with a value that holds XML of its own reads as before.
    ASSERT_TRUE (updateSettings (".settings", [] (juce::PropertiesFile& settings)
                                 {
                                     // Quotes, angle brackets and a closing slash inside a value
                                     // must not be mistaken for nesting or for the end of an
                                     // element.
                                     settings.setValue ("quoted", "a \"<b>\" 'c' /> d");
                                     juce::XmlElement tree ("TREE");
                                     tree.createNewChildElement ("CHILD")->setAttribute ("x", "y/>");
                                     // JUCE stores a value that parses as XML as real child
                                     // elements, so this file does nest a little and must still be
                                     // accepted.
                                     settings.setValue ("tree", &tree);
                                 }));
    const auto again = openSettings (".settings");
    EXPECT_EQ (again->getValue ("quoted"), "a \"<b>\" 'c' /> d");
    EXPECT_NE (again->getXmlValue ("tree"), nullptr);
}

// Fails on the old code: the settings that could not be read were replaced by the next save.
TEST_F (SettingsFileDamage, AnUnreadableSettingsFileIsLeftAndNotWrittenOver)
{
    ASSERT_TRUE (updateSettings (".settings", [] (juce::PropertiesFile& settings) { settings.setValue ("libraryFolders", "/music"); }));
    const auto file = getSettingsFile (".settings");
    const auto before = file.loadFileAsString();
    // Only reads of this file through the hook fail; the checks below load it with JUCE directly
    // and see the real bytes.
    UserFileTestHooks::failRead = [file] (const juce::File& f) { return f == file; };

    EXPECT_FALSE (updateSettings (".settings", [] (juce::PropertiesFile& settings) { settings.setValue ("other", 2); }));
    EXPECT_EQ (file.loadFileAsString(), before);
    // No backup either: a failed read doesn't show that the content is damaged, so the file stays
    // where it is.
    EXPECT_FALSE (file.getSiblingFile ("Tobrix5.settings.bak").exists());

    UserFileTestHooks::failRead = nullptr;
    EXPECT_TRUE (updateSettings (".settings", [] (juce::PropertiesFile& settings) { settings.setValue ("other", 2); }));
    // The old key survives next to the new one, so the update took in the existing file before
    // saving.
    EXPECT_EQ (openSettings (".settings")->getValue ("libraryFolders"), "/music");
}

} // namespace
} // namespace tx5
