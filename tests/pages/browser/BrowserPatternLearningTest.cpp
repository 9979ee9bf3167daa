/*
 * Exercises how the browser page learns drum patterns from a loop, from the pure rules up to the
 * whole flow. The rule tests call free functions with hand-made rows. The page tests publish an
 * event, after which a worker reads and extracts the loop, a preview window opens on the message
 * thread, and its result goes to the user pattern store and, in the apply flow, to the step
 * sequencer. Test seams in the loop extraction replace the read or hold the worker at a chosen
 * point. The pattern store, the seams and the default look-and-feel are global, so the fixture
 * resets them around each page test.
 */
#include "LoggedBrowserPageFixture.h"

#include "core/AudioDeviceService.h"
#include "core/CheckedFileOutputStream.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "pages/browser/BrowserLoopExtraction.h"
#include "pages/browser/BrowserPatternLearning.h"
#include "pages/browser/BrowserPatternResults.h"
#include "sequencer/GenrePatternFixtures.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/UserPatternDatabase.h"
#include "support/DesktopWindows.h"
#include "support/MemoryLimit.h"

#include <atomic>
#include <cmath>
#include <new>

namespace tx5
{
namespace
{

namespace Rules = BrowserPatternLearning;
using Row = PatternPreviewDialog::CategoryPattern;
using Steps = std::vector<std::uint8_t>;

constexpr const char* learnTopic = "sample_browser.learn_pattern_from_audio";
constexpr const char* applyTopic = "sample_browser.learn_and_apply_to_sequencer";
// Both topics open their window under this title, so waitForDialog() and TearDown() find it
// whichever flow a test started.
constexpr const char* dialogTitle = "Learn Pattern from Audio";

// Builds a step row with velocity 100 at each hit and 0 elsewhere: hits { 0, 8 } give 16 steps
// with 100 at steps 0 and 8. Hits are not checked against the length, so a hit must be below it.
Steps stepsWithHits (std::initializer_list<int> hits, int length = 16)
{
    // Parentheses choose the count-and-value constructor; braces would be taken as a list of two
    // step values.
    Steps steps ((size_t) length, 0);
    for (const auto hit : hits)
        steps[(size_t) hit] = 100;
    return steps;
}

Row row (DrumCategory category, const juce::String& name, Steps steps, const juce::String& sub = {}, bool isSub = false)
{
    // The aggregate is filled in its field order, with the subcategory before the steps. The
    // helper's own parameters put the steps first so that the two subcategory arguments can
    // default.
    return { category, name, sub, std::move (steps), isSub };
}

// Rules ---------------------------------------------------------------------------------------------------------

TEST (BrowserPatternLearningRules, ExtractionTakesTheSequencerTempoWhenThereIsOne)
{
    const MultiBandExtractor::Config defaults;
    // A tempo of 0 stands for no known tempo. Both 97.5 and 0 are exact in a float, so plain
    // equality holds after the conversion from double.
    EXPECT_EQ (Rules::extractionConfig (0.0).knownBpm, 0.0f);
    EXPECT_EQ (Rules::extractionConfig (97.5).knownBpm, 97.5f);
    const auto config = Rules::extractionConfig (97.5);
    EXPECT_EQ (config.fftSize, 2048);
    EXPECT_EQ (config.hopSize, 512);
    EXPECT_EQ (config.minDurationSec, 0.5f);
    // The band settings are compared with a default-constructed config rather than with literals,
    // so the test follows the extractor if its defaults change.
    EXPECT_EQ (config.bandEdges, defaults.bandEdges);
    EXPECT_EQ (config.bandThresholdScale, defaults.bandThresholdScale);
}

// User genres, database genres and the merged list expected from them.
struct GenreCase
{
    juce::StringArray user;
    juce::StringArray database;
    juce::StringArray expected;
};

class BrowserPatternGenres : public ::testing::TestWithParam<GenreCase>
{
};

TEST_P (BrowserPatternGenres, MergesThenSortsIgnoringCase)
{
    EXPECT_EQ (Rules::genreList (GetParam().user, GetParam().database), GetParam().expected);
}

// With both lists empty, ten built-in genres are expected. In the second case five names go in,
// the repeated "trap" is dropped, and the case-blind order gives ambient, House, Jazz, trap, with
// the original spelling kept. In the last case both spellings stay, the user's first.
INSTANTIATE_TEST_SUITE_P (
    Lists, BrowserPatternGenres,
    ::testing::Values (
        GenreCase { {}, {}, { "dnb", "funk", "hip_hop", "house", "jazz", "latin", "pop", "rock", "techno", "trap" } },
        GenreCase { { "trap", "Jazz" }, { "House", "trap", "ambient" }, { "ambient", "House", "Jazz", "trap" } },
        GenreCase { {}, { "rock" }, { "rock" } },
        // The comparison is exact: "Trap" is not "trap".
        GenreCase { { "trap" }, { "Trap" }, { "trap", "Trap" } }));

TEST (BrowserPatternLearningRules, GenresAreTrimmedAndLowerCasedOrUnknown)
{
    // Trimming comes before the test for emptiness, so three spaces give "unknown" just as an
    // empty string does. The underscore in "Hip_Hop" is kept.
    for (const auto& [given, stored] : std::vector<std::pair<juce::String, juce::String>> {
             { "  Hip_Hop \t", "hip_hop" }, { "Funk", "funk" }, { "", "unknown" }, { "   ", "unknown" } })
        EXPECT_EQ (Rules::normaliseGenre (given), stored) << given;
}

TEST (BrowserPatternLearningRules, StoredNamesTakeTheRowNameOnlyForNamedSubcategories)
{
    const auto hits = stepsWithHits ({ 0 });
    struct Case
    {
        Row row;
        const char* name;
    };
    // The suffix is the row's own name only if the row is flagged as a subcategory and its
    // subcategory name is not empty; the fourth and fifth cases each lack one of the two.
    // Otherwise the category's display name is used, so a row called "Hat" is stored as "Hi-Hat".
    // A value outside the named categories, such as 40, gives "Unknown".
    for (const auto& c : std::vector<Case> {
             { row (DrumCategory::Kick, "Kick", hits), "FunkBreak_01_Kick" },
             { row (DrumCategory::HiHat, "Hat", hits), "FunkBreak_01_Hi-Hat" },
             { row (DrumCategory::Snare, "Ghost Snare", hits, "ghost", true), "FunkBreak_01_Ghost Snare" },
             { row (DrumCategory::Snare, "Ghost Snare", hits, {}, true), "FunkBreak_01_Snare" },
             { row (DrumCategory::Snare, "Ghost Snare", hits, "ghost", false), "FunkBreak_01_Snare" },
             { row (DrumCategory::Unclassified, "?", hits), "FunkBreak_01_Unknown" },
             { row ((DrumCategory) 40, "?", hits), "FunkBreak_01_Unknown" } })
        EXPECT_EQ (Rules::storedName (Rules::baseName ({}, "FunkBreak_01"), c.row), c.name);
    // A name typed by the user replaces the source file's name; an empty one, as in the cases
    // above, falls back to it.
    EXPECT_EQ (Rules::baseName ("Mine", "FunkBreak_01"), "Mine");
}

TEST (BrowserPatternLearningRules, NewRowNotesFollowTheCategory)
{
    // Categories are given as numbers so that the table can hold values with no name of their own.
    // Categories 7, 8 and 11 give note 0, while 12 and 99 get 36, the same note as category 0.
    const std::vector<std::pair<int, int>> notes { { 0, 36 }, { 1, 38 }, { 2, 42 }, { 3, 50 }, { 4, 49 },
                                                   { 5, 54 }, { 6, 75 }, { 7, 0 },  { 8, 0 },  { 9, 51 },
                                                   { 10, 39 }, { 11, 0 }, { 12, 36 }, { 99, 36 } };
    for (const auto& [category, note] : notes)
        EXPECT_EQ (Rules::noteForCategory ((DrumCategory) category), note) << category;
}

TEST (BrowserPatternLearningRules, PlanAddsARowPerResultRowOfAMissingCategory)
{
    // The categories the sequencer already has rows for. Tom and Perc are missing, yet only the
    // Tom rows lead to new rows below: the Perc row is a subcategory and goes to the subcategory
    // map instead.
    const std::set<DrumCategory> present { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat, DrumCategory::Clap };
    const auto plan = Rules::planInjection (
        { row (DrumCategory::Tom, "Tom", stepsWithHits ({ 0 }, 32)), row (DrumCategory::Clap, "Clap", stepsWithHits ({ 4 })),
          row (DrumCategory::Kick, "Empty", Steps (16, 0)), row (DrumCategory::Tom, "Low Tom", stepsWithHits ({ 8 })),
          row (DrumCategory::Perc, "Shaker", stepsWithHits ({ 2 }), "shaker", true) },
        "Loop", "funk", present);

    EXPECT_EQ (plan.set.name, "Loop");
    EXPECT_EQ (plan.set.genre, "funk");
    // The first row has 32 steps and the later ones 16, so this shows that the grid size is
    // neither the last length nor the shortest.
    EXPECT_EQ (plan.set.gridSize, 32) << "the first row's length";
    // Two Tom rows, two new rows: the category set is not updated while planning.
    ASSERT_EQ (plan.newRows.size(), 2u);
    EXPECT_EQ (plan.newRows[0].name, "Tom");
    EXPECT_EQ (plan.newRows[0].note, 50);
    EXPECT_EQ (plan.newRows[0].length, 32);
    // A new row starts with velocity 100 on all of its 32 steps, not just on the step that has a
    // hit.
    EXPECT_EQ (plan.newRows[0].velocities, Steps (32, 100));
    EXPECT_EQ (plan.newRows[1].name, "Low Tom");
    // The later Tom row wins the category map; the empty Kick row is left out.
    ASSERT_EQ (plan.set.categoryPatterns.size(), 2u);
    EXPECT_EQ (plan.set.categoryPatterns.at (DrumCategory::Tom).steps, stepsWithHits ({ 8 }));
    EXPECT_EQ (plan.set.categoryPatterns.at (DrumCategory::Clap).steps, stepsWithHits ({ 4 }));
    // The set's patterns carry no velocities of their own, unlike the new rows above.
    EXPECT_TRUE (plan.set.categoryPatterns.at (DrumCategory::Clap).velocities.empty());
    // The map key is the row's display name "Shaker", not its subcategory name "shaker".
    ASSERT_EQ (plan.set.subcategoryPatterns.count ("Shaker"), 1u);
    EXPECT_EQ (plan.set.subcategoryPatterns.at ("Shaker").category, DrumCategory::Perc);

    // Returns row indices, not categories. The sequencer rows are Kick, Clap and Tom; the set has
    // no Kick because that row was empty, which leaves indices 1 and 2.
    EXPECT_EQ (Rules::rowsOfSetCategories ({ DrumCategory::Kick, DrumCategory::Clap, DrumCategory::Tom }, plan.set),
               (std::vector<int> { 1, 2 }));
    // With no rows there is no first length to take, so the grid size falls back to 16.
    EXPECT_EQ (Rules::planInjection ({}, "Loop", "funk", present).set.gridSize, 16);
}

TEST (BrowserPatternLearningRules, SectionsAreTruncatedAndClampedToTheLoop)
{
    // Every sample holds its own position: channel times 1000 plus index. A copied section
    // therefore shows which channel and which offset it came from.
    juce::AudioBuffer<float> loop (2, 100);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 100; ++i)
            loop.setSample (c, i, (float) (c * 1000 + i));

    struct Case
    {
        float start, end;
        int first, count; // count 0: no section
    };
    const float nan = std::nanf ("");
    // At 1000 Hz one sample is one millisecond. 0.0105 s to 0.0509 s is 10.5 to 50.9, cut to 10
    // and 50, so 40 samples from sample 10. A start of -1 s becomes 0 and an end of 5 s becomes
    // 100. From 2 s to 3 s both ends land on 100 and nothing is left. The end of 1.0e30 s is far
    // beyond an integer sample index and still has to give the whole loop.
    for (const auto& c : std::vector<Case> { { 0.0105f, 0.0509f, 10, 40 }, { -1.0f, 0.0205f, 0, 20 }, { 0.05f, 5.0f, 50, 50 },
                                             { 0.05f, 0.05f, 0, 0 }, { 0.06f, 0.05f, 0, 0 }, { 2.0f, 3.0f, 0, 0 },
                                             { 0.0f, nan, 0, 0 }, { 0.0f, 1.0e30f, 0, 100 } })
    {
        const auto section = Rules::copySection (loop, 1000.0, c.start, c.end);
        if (c.count == 0)
        {
            // An empty, reversed or NaN range gives a null pointer rather than a buffer of length
            // 0.
            EXPECT_EQ (section, nullptr) << c.start << " " << c.end;
            continue;
        }
        ASSERT_NE (section, nullptr) << c.start << " " << c.end;
        ASSERT_EQ (section->getNumSamples(), c.count);
        ASSERT_EQ (section->getNumChannels(), 2);
        EXPECT_EQ (section->getSample (0, 0), (float) c.first);
        // Checks the far corner, the last sample of the second channel. In the first case that is
        // 1000 + 10 + 40 - 1 = 1049.
        EXPECT_EQ (section->getSample (1, c.count - 1), (float) (1000 + c.first + c.count - 1));
    }
}

// The page ------------------------------------------------------------------------------------------------------

/** A page over an "audio" service without a device, an empty user pattern store and recorded alerts. */
class BrowserPatternLearning : public test::LoggedBrowserPageFixture
{
protected:
    void SetUp() override
    {
        TX5_SKIP_WITHOUT_DISPLAY();
        // The store is a process-wide singleton. Tests compare its pattern count with exact
        // numbers, so patterns left by an earlier test would break them.
        test::clearUserPatternInstance();
        // Alert windows are created through the default look-and-feel, which is how the recorder
        // sees their titles, messages and buttons.
        juce::LookAndFeel::setDefaultLookAndFeel (&alerts_);
        // Has to come before the base SetUp(), where the page is built from the services
        // registered by then.
        registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
        LoggedBrowserPageFixture::SetUp();
        // Without a device nothing else prepares the mixer. The block size and rate match the
        // block that a test later pulls from it by hand.
        page_->getMasterMixer().prepareToPlay (512, 44100.0);
        folder_ = test::makeTempFolder ("learn");
    }

    // GoogleTest calls this even when SetUp() ended early; gate_ is created with the fixture
    // object, so it can be used in that case too.
    void TearDown() override
    {
        // The seams are cleared once no extraction runs.
        gate_->release.signal();
        // The gate is released first, since a worker still held in pass() would keep this waiting
        // for up to 20 seconds.
        waitForDetachedJobs (20000);
        BrowserLoopExtraction::readForTests = nullptr;
        BrowserLoopExtraction::beforeExtractionForTests = nullptr;
        if (auto* window = test::findDesktopWindow<juce::DialogWindow> (dialogTitle))
            window->exitModalState (0);
        test::windowGoes (dialogTitle);
        closeAlerts();
        LoggedBrowserPageFixture::TearDown();
        // alerts_ dies with the fixture, so the global default must stop pointing at it. This
        // comes after the base TearDown() because the page's components may use the look-and-feel
        // until they are gone.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** A 2 s loop of 64-sample clicks at 120 BPM: every category hits on the beats. */
    juce::File writeLoop (const juce::String& name, double seconds = 2.0)
    {
        const auto file = folder_.getChildFile (name);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
        // function has to return the file.
        EXPECT_TRUE (test::writeAudioFile (file, test::makeClickTrack (120.0, 22050.0, seconds, 1, 0.0, 64), 22050.0));
        return file;
    }

    void publish (const char* topic, const juce::var& file)
    {
        // The var built below takes a counted reference to the object and so owns it; nothing here
        // deletes it.
        auto* object = new juce::DynamicObject();
        object->setProperty ("file", file);
        object->setProperty ("index", 0);
        // Callers rely on the handlers having run when this returns: the test for a second request
        // reads the page's log line straight after publishing.
        bus_.publish (topic, juce::var (object));
    }

    // Finds a modal alert by its title and returns null if none is open. The pointer holds only
    // until the alert closes, so callers look it up again after pumping messages instead of
    // keeping it.
    static juce::AlertWindow* openAlert (const juce::String& title)
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < manager->getNumModalComponents(); ++i)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                if (alert->getName() == title)
                    return alert;
        return nullptr;
    }

    // Waits for the alert, presses the button and waits until the alert has gone, so that a later
    // alert with the same title cannot be confused with this one. A failed ASSERT here ends this
    // helper only, not the test that called it.
    static void answer (const juce::String& title, const juce::String& button)
    {
        // The wait is long because the alert may have to wait for a worker's read and extraction.
        ASSERT_TRUE (test::pumpUntil ([&] { return openAlert (title) != nullptr; }, 20000)) << title;
        openAlert (title)->triggerButtonClick (button);
        ASSERT_TRUE (test::pumpUntil ([&] { return openAlert (title) == nullptr; }, 2000)) << title;
    }

    static void closeAlerts()
    {
        auto* manager = juce::ModalComponentManager::getInstance();
        // Goes from the last to the first, because ending a modal state can shorten the list and
        // would shift the indices still to be visited.
        for (int i = manager->getNumModalComponents(); --i >= 0;)
            if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
                alert->exitModalState (0);
        // Modal callbacks and deletions are delivered as messages, so they need a turn of the
        // message loop before teardown goes on.
        test::pumpMessages (20);
    }

    // Alerts are recorded when they are shown, so the text can still be read after answer() has
    // closed the window.
    juce::String lastAlertMessage() const { return alerts_.messages.isEmpty() ? juce::String() : alerts_.messages[alerts_.messages.size() - 1]; }

    static UserPatternDatabase& store() { return UserPatternDatabase::getInstance(); }

    // A dialog result as if the user had pressed Save. An empty name means the source file's name
    // is used, and a tempo of 0 leaves the sequencer at its own tempo.
    static PatternPreviewDialog::Result accepted (std::vector<Row> rows, const juce::String& genre = "Funk",
                                                  const juce::String& name = {}, float bpm = 0.0f)
    {
        return { true, std::move (rows), genre, name, bpm };
    }

    // Valid only while page_ exists; tests that reset the page must not call it afterwards.
    StepSequencerComponent& sequencer() { return *page_->getStepSequencer(); }

    /** What the user's clicks leave in the dialog's row of that category. */
    static void clickHits (PatternPreviewDialog& dialog, DrumCategory category, std::initializer_list<int> hits)
    {
        // Adds to whatever the extraction found and clears nothing. A value of 1 is enough to
        // count as a hit, and a category without a row is passed over in silence.
        for (auto& categoryRow : dialog.getCategoryRows())
            if (categoryRow.category == category)
                for (const auto hit : hits)
                    categoryRow.steps[(size_t) hit] = 1;
    }

    /** The learn window, once the worker's read and extraction have come back. */
    static PatternPreviewDialog* waitForDialog()
    {
        // Messages are pumped while waiting, since the window is opened on this thread. Null comes
        // back on a timeout or if the content is another component, so callers assert on it before
        // use.
        juce::DialogWindow* window = nullptr;
        test::pumpUntil ([&] { return (window = test::findDesktopWindow<juce::DialogWindow> (dialogTitle)) != nullptr; },
                         20000);
        return window != nullptr ? dynamic_cast<PatternPreviewDialog*> (window->getContentComponent()) : nullptr;
    }

    /** Holds the worker where a seam calls pass() until released; shared, since the worker may outlive a failed
        test's locals. */
    struct Gate
    {
        // reached resets itself after one successful wait. release is created as manual-reset, so
        // once signalled it stays open and every later pass goes straight through.
        juce::WaitableEvent reached, release { true };
        std::atomic<int> passes { 0 };
        void pass()
        {
            // Counted before the signal, so a test that has waited on reached already sees this
            // pass in the count.
            ++passes;
            reached.signal();
            // The wait is bounded so that a test which fails before releasing the gate cannot hold
            // the worker for ever.
            release.wait (20000);
        }
    };

    juce::File folder_;
    test::AlertRecorder alerts_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

TEST_F (BrowserPatternLearning, IgnoresPayloadsThatNameNoFile)
{
    const auto missing = folder_.getChildFile ("gone.wav");
    for (const auto* topic : { learnTopic, applyTopic })
    {
        // The bad payloads are sent as a folder, a path that does not exist, a relative path and
        // an empty value, then as a plain string where an object is expected.
        publish (topic, folder_.getFullPathName());
        publish (topic, missing.getFullPathName());
        publish (topic, "relative/loop.wav");
        publish (topic, {});
        bus_.publish (topic, juce::var ("not an object"));
    }
    // A window or alert would appear only through the message loop, so checking without pumping
    // would pass even if one were on its way.
    test::pumpMessages (50);
    EXPECT_TRUE (alerts_.titles.isEmpty());
    EXPECT_EQ (test::findDesktopWindow<juce::DialogWindow> (dialogTitle), nullptr);
    EXPECT_FALSE (logs_.contains ("START ==="));
}

TEST_F (BrowserPatternLearning, StopsWithAWarningBeforeTheDialog)
{
    ASSERT_TRUE (folder_.getChildFile ("text.wav").replaceWithText ("not audio"));
    // 0.3 s is below the 0.5 s minimum duration in the extraction config, so this file can be read
    // but is too short to use.
    ASSERT_TRUE (test::writeAudioFile (folder_.getChildFile ("short.wav"), test::makeClickTrack (120.0, 22050.0, 0.3), 22050.0));
    // 22050 samples at 22050 Hz make one second: long enough to be extracted, but with no hits to
    // find.
    ASSERT_TRUE (test::writeAudioFile (folder_.getChildFile ("quiet.wav"), test::makeSilence (1, 22050), 22050.0));
    struct Case
    {
        const char* file;
        const char* topic;
        const char* title;
        const char* message;
    };
    for (const auto& c : std::vector<Case> {
             { "text.wav", learnTopic, "Learn Pattern Failed", "Could not read audio file: text.wav" },
             { "short.wav", applyTopic, "Learn Pattern Failed", "Sample too short for pattern extraction." },
             { "quiet.wav", learnTopic, "No Patterns Found",
               "No drum hits were detected in this audio file.\nTry a different loop with clearer drum sounds." } })
    {
        // The titles are compared as a whole list, so those of the previous case have to go first.
        alerts_.titles.clear();
        publish (c.topic, folder_.getChildFile (c.file).getFullPathName());
        answer (c.title, "OK");
        EXPECT_EQ (alerts_.titles, juce::StringArray (c.title)) << c.file;
        EXPECT_EQ (lastAlertMessage(), c.message) << c.file;
        EXPECT_EQ (test::findDesktopWindow<juce::DialogWindow> (dialogTitle), nullptr) << c.file;
    }
}

// A loop that cannot be used, however it fails, warns as an unreadable file and leaves the page free for the
// next request.
struct UnusableLoop
{
    // Names both the test instance and the WAV file, so it may hold only letters, digits and
    // underscores and must be unique in the suite.
    const char* label;
    const char* topic;
    double sparseSeconds;                   // above 0: a silent WAV of that length instead of the 2 s loop
    std::function<void()> arrange;          // the seams
    std::size_t underLimitBytes = 0;        // above 0: learned under an address-space limit of that growth
};

class BrowserPatternLearningUnusable : public BrowserPatternLearning, public ::testing::WithParamInterface<UnusableLoop>
{
};

TEST_P (BrowserPatternLearningUnusable, WarnsThatTheFileCouldNotBeReadAndOpensNoWindow)
{
    const auto& c = GetParam();
    const auto name = juce::String (c.label) + ".wav";
    auto loop = folder_.getChildFile (name);
    if (c.sparseSeconds > 0.0)
    {
        // The length in frames is seconds times rate: 2400 s at 44100 Hz is 105,840,000 frames in
        // two channels.
        ASSERT_TRUE (test::writeSparseWav (loop, 2, 44100, (juce::int64) (c.sparseSeconds * 44100)));
    }
    else
    {
        loop = writeLoop (name);
    }
    if (c.arrange)
        c.arrange();

    // Starts after the loop has been written, so the memory used to create the file is not counted
    // as growth of the learning.
    const test::PeakMemoryGrowth peak;
    {
        std::unique_ptr<test::ScopedMemoryLimit> limit;
        // The limit lives in this inner scope and is lifted once the alert is up. Answering the
        // alert and learning the next loop then run without it.
        if (c.underLimitBytes > 0)
        {
            limit = std::make_unique<test::ScopedMemoryLimit> (c.underLimitBytes);
            if (! limit->isActive())
                GTEST_SKIP() << "no address-space limit in this build";
        }
        publish (c.topic, loop.getFullPathName());
        ASSERT_TRUE (test::pumpUntil ([&] { return openAlert ("Learn Pattern Failed") != nullptr; }, 20000));
    }
    answer ("Learn Pattern Failed", "OK");
    EXPECT_EQ (alerts_.titles, juce::StringArray ("Learn Pattern Failed"));
    EXPECT_EQ (lastAlertMessage(), "Could not read audio file: " + name);
    EXPECT_EQ (test::findDesktopWindow<juce::DialogWindow> (dialogTitle), nullptr);
    // This line is absent even where the read succeeded and the extraction failed, so it marks a
    // completed request and not merely a completed read.
    EXPECT_FALSE (logs_.contains ("] Decoded "));
    if (c.underLimitBytes > 0)
    {
        EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] pattern learning of " + name + " threw: "));
        EXPECT_TRUE (logs_.contains ("BAND-FIRST EXTRACTION START")) << "the read fitted, the extraction did not";
    }
    if (c.sparseSeconds > BrowserLoopExtraction::maxLoopSeconds)
    {
        // Decoding 601 s of stereo floats at 44100 Hz would take 601 x 44100 x 2 x 4 = 212,032,800
        // bytes, about 202 MiB. Staying under 64 MiB, times the build's scale, therefore shows
        // that the length was checked before the samples were read.
        EXPECT_LT (peak.bytes(), (std::size_t (64) << 20) * test::residentMemoryScale) << "refused before its decode";
    }

    // The failed request ended: the next one is taken.
    BrowserLoopExtraction::readForTests = nullptr;
    // Both seams are cleared so that the next loop is read and extracted normally. Had the failed
    // request left the page marked as busy, the publish below would be ignored and no window would
    // come.
    BrowserLoopExtraction::beforeExtractionForTests = nullptr;
    publish (learnTopic, writeLoop ("Next.wav").getFullPathName());
    EXPECT_NE (waitForDialog(), nullptr);
}

// In the last case the loop's 190 MB fit under the 512 MB limit, but with six bands of 95 MB the
// total would be 760 MB. The failure therefore falls in the extraction, as the log check in the
// test expects.
INSTANTIATE_TEST_SUITE_P (
    Failures, BrowserPatternLearningUnusable,
    ::testing::Values (
        // 40 minutes, and a second past the ten-minute bound: both refused before they are decoded.
        UnusableLoop { "forty_minutes", learnTopic, 2400.0, {} },
        UnusableLoop { "just_past_ten_minutes", applyTopic, BrowserLoopExtraction::maxLoopSeconds + 1.0, {} },
        UnusableLoop { "read_fails", learnTopic, 0.0, []
        {
            BrowserLoopExtraction::readForTests = [] (const juce::File&, juce::AudioBuffer<float>&, double&) { return false; };
        } },
        UnusableLoop { "read_runs_out_of_memory", applyTopic, 0.0, []
        {
            // The return type is written out because a body that only throws would be deduced as
            // void, which does not convert to a seam returning bool.
            BrowserLoopExtraction::readForTests = [] (const juce::File&, juce::AudioBuffer<float>&, double&) -> bool
            { throw std::bad_alloc(); };
        } },
        UnusableLoop { "extraction_throws", learnTopic, 0.0, []
        {
            BrowserLoopExtraction::beforeExtractionForTests = [] { throw std::bad_alloc(); };
        } },
        // Nine and a half minutes read (190 MB), then the extraction's copies (six bands of 95 MB) pass the limit.
        UnusableLoop { "extraction_past_the_memory_limit", applyTopic, 570.0, {}, std::size_t (512) << 20 }),
    [] (const auto& info) { return std::string (info.param.label); });

TEST_F (BrowserPatternLearning, TheLoopIsExtractedWhileTheMessageThreadRunsAndTheWindowSharesIt)
{
    // Set before the request, since the extraction uses the tempo from that moment; the comparison
    // below passes the same 97.5.
    sequencer().setTempo (97.5);
    const auto loop = writeLoop ("Groove.wav");
    // The worker goes on only once the message thread has run past the publish; today's reading inside the
    // handler would wait out the watchdog instead.
    auto messageThreadRan = std::make_shared<juce::WaitableEvent> (true);
    // The flag is shared and atomic: the worker writes it, and may still do so after a failed
    // ASSERT has ended the test.
    auto ranMeanwhile = std::make_shared<std::atomic<bool>> (false);
    BrowserLoopExtraction::beforeExtractionForTests = [messageThreadRan, ranMeanwhile]
    {
        *ranMeanwhile = messageThreadRan->wait (5000);
    };
    // The buffer the worker reads the loop into, to tell the window's own from a copy of it.
    auto readInto = std::make_shared<std::atomic<const juce::AudioBuffer<float>*>> (nullptr);
    BrowserLoopExtraction::readForTests = [readInto] (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
    {
        // Only the address is kept, for comparison with the window's buffer; it is never read
        // through.
        readInto->store (&audio);
        return test::readAudioFile (file, audio, rate);
    };
    publish (learnTopic, loop.getFullPathName());
    // Reached only after publish() has returned. If the handler did the extraction itself, the
    // wait in the seam would run out after 5 s and leave the flag false.
    messageThreadRan->signal();

    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (ranMeanwhile->load());

    // The same extraction as on the page's own thread, with the tempo the sequencer had at the request.
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    ASSERT_TRUE (test::readAudioFile (loop, audio, rate));
    // The reference is computed here from a second read of the same file, and its fields are
    // compared for equality, so the extraction has to give the same result on either thread.
    const auto expected = MultiBandExtractor().extract (audio, rate, Rules::extractionConfig (97.5));
    const auto& shown = dialog->getAnalysis();
    EXPECT_EQ (shown.bpm, expected.bpm);
    EXPECT_EQ (shown.gridSteps, expected.gridSteps);
    EXPECT_EQ (shown.totalHits, expected.totalHits);
    EXPECT_EQ (shown.categoryPatterns, expected.categoryPatterns);
    EXPECT_TRUE (test::sameSamples (dialog->getSourceAudio(), audio));
    // Compares addresses, not contents; the line above has already shown that the samples are
    // equal.
    EXPECT_EQ (&dialog->getSourceAudio(), readInto->load()) << "the window holds the loop the worker read, not a copy";
}

TEST_F (BrowserPatternLearning, ASecondRequestWhileOneRunsIsIgnored)
{
    // The lambda copies the shared pointer, so the gate outlives the fixture if the worker is
    // still inside it.
    BrowserLoopExtraction::beforeExtractionForTests = [gate = gate_] { gate->pass(); };
    publish (learnTopic, writeLoop ("First.wav").getFullPathName());
    // Once this returns the worker is held inside the first request, so the second one is sure to
    // arrive while the first is running.
    ASSERT_TRUE (gate_->reached.wait (20000));
    publish (applyTopic, writeLoop ("Second.wav").getFullPathName());
    EXPECT_TRUE (logs_.contains ("Still learning from another loop: request ignored"));
    gate_->release.signal();

    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getSourceName(), "First");
    // Gives a second extraction or window, had one been queued, time to show up before the counts
    // are checked.
    test::pumpMessages (100);
    EXPECT_EQ (gate_->passes.load(), 1);
    EXPECT_EQ (logs_.count ("PatternPreviewDialog launched (async)"), 1);
}

// The page goes while its loop is read, or as it is extracted: the page's end waits for neither, the extraction
// is skipped or stopped, and nothing reaches the gone page.
struct GoneWhile
{
    const char* label;
    bool duringRead;
};

class BrowserPatternLearningPageGone : public BrowserPatternLearning, public ::testing::WithParamInterface<GoneWhile>
{
};

TEST_P (BrowserPatternLearningPageGone, TheResultIsDroppedWithoutWaiting)
{
    // Held in the read, the page is gone before the extraction, so its START line is not logged.
    // Held at the extraction seam, START is logged but STEP 1 is not.
    if (GetParam().duringRead)
    {
        BrowserLoopExtraction::readForTests = [gate = gate_] (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
        {
            gate->pass();
            return test::readAudioFile (file, audio, rate);
        };
    }
    else
    {
        BrowserLoopExtraction::beforeExtractionForTests = [gate = gate_] { gate->pass(); };
    }
    publish (applyTopic, writeLoop ("Gone.wav").getFullPathName());
    ASSERT_TRUE (gate_->reached.wait (20000));

    page_.reset();
    // A wait of 0 ms returns false while a job still runs. The worker is held at the gate, so this
    // shows that the page's destruction returned without it.
    EXPECT_FALSE (waitForDetachedJobs (0)) << "the page's end did not wait for the worker";
    gate_->release.signal();
    ASSERT_TRUE (waitForDetachedJobs (20000));
    // The worker has ended, but a result it posted would still sit in the message queue; pumping
    // lets it arrive so that the checks below could catch it.
    test::pumpMessages (100);
    EXPECT_EQ (test::findDesktopWindow<juce::DialogWindow> (dialogTitle), nullptr);
    EXPECT_TRUE (alerts_.titles.isEmpty());
    // Begun or not, the extraction of a gone page's loop goes no further than its first step.
    EXPECT_EQ (logs_.contains ("BAND-FIRST EXTRACTION START"), ! GetParam().duringRead);
    EXPECT_FALSE (logs_.contains ("[MultiBandExtractor] STEP 1"));
}

INSTANTIATE_TEST_SUITE_P (Stages, BrowserPatternLearningPageGone,
                          ::testing::Values (GoneWhile { "read", true }, GoneWhile { "extraction", false }),
                          [] (const auto& info) { return std::string (info.param.label); });

TEST_F (BrowserPatternLearning, TheDialogOpensWithTheSequencerTempoAndItsCallbacksReachThePage)
{
    // Puts one genre into the user store, so the combo has to show "Zouk" merged with the genres
    // of the database.
    store().learnPattern ("Mine", DrumCategory::Kick, stepsWithHits ({ 0 }), "Zouk", {}, false);
    sequencer().setTempo (97.5);
    const auto loop = writeLoop ("FunkBreak_01.wav");
    loadAndWait (folder_, 1);
    auto* tile = page_->getTile (0);
    ASSERT_NE (tile, nullptr);
    const auto menu = tile->buildContextMenu();
    // The item is found by its text and run through the tile's own menu handler, so this covers
    // the way from the menu to the topic instead of publishing directly.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "Learn Pattern from Audio")
            tile->handleMenuResult (it.getItem().itemID);

    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] Tempo: 97.5 BPM"));
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] PatternPreviewDialog launched (async)"));
    EXPECT_EQ (dialog->getSourceName(), "FunkBreak_01");

    const auto& database = RhythmicPatternDatabase::getInstance();
    // The expected list is built by the same rule whether or not the database has loaded; without
    // it, the list is just "Zouk".
    const auto expected = Rules::genreList ({ "Zouk" }, database.isLoaded() ? database.getGenres() : juce::StringArray());
    auto& combo = dialog->getGenreCombo();
    ASSERT_EQ (combo.getNumItems(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (combo.getItemText (i), expected[i]);

    // Audition through the page's preview chain: a stretch of the loop, then stop clears every voice.
    ASSERT_TRUE (dialog->stepAudioCallback);
    // 0.1 s at the loop's 22050 Hz is 2205 samples, which is the count in the log line.
    dialog->stepAudioCallback (0.0f, 0.1f);
    EXPECT_TRUE (logs_.contains ("Playing audio section: 0ms - 100ms (2205 samples @ 22050Hz)"));
    // The start lies after the end, so the request is refused and no voice is added.
    dialog->stepAudioCallback (1.5f, 1.0f);
    EXPECT_TRUE (logs_.contains ("Audio section play: Invalid range!"));
    page_->playLoopSection (std::make_shared<juce::AudioBuffer<float>>(), 22050.0, 0.0f, 1.0f);
    EXPECT_TRUE (logs_.contains ("Audio section play: No cached buffer!"));
    // Of the three requests only the first started a voice.
    EXPECT_EQ (page_->getNumActiveOneShots(), 1);
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, 512);
    // Pulls one block through the master mixer by hand, since there is no device to ask for audio.
    page_->getMasterMixer().getNextAudioBlock (info);
    EXPECT_GT (out.getMagnitude (0, 0, 512), 0.1f) << "the click at the loop's start";
    // The hit preview plays the sequencer's sample of that category.
    sequencer().assignSampleToRow (0, loop);
    dialog->hitTriggerCallback (DrumCategory::Kick, 3);
    // The loop section is still playing and the hit adds a second voice, which is why the stop
    // below reports 2.
    EXPECT_EQ (page_->getNumActiveOneShots(), 2);
    ASSERT_TRUE (dialog->stopAudioCallback);
    dialog->stopAudioCallback();
    EXPECT_TRUE (logs_.contains ("Stopping 2 active one-shots"));
    EXPECT_EQ (page_->getNumActiveOneShots(), 0);

    // Emptied so that the stored name falls back to the source name, "FunkBreak_01".
    dialog->getPatternNameEditor().setText ({});
    // Makes sure the Kick row has hits to save, whatever the extraction made of the clicks.
    clickHits (*dialog, DrumCategory::Kick, { 0, 8 });
    dialog->getSaveButton().triggerClick();
    answer ("Patterns Saved", "OK");
    const auto genre = expected[0].toLowerCase();
    const auto id = store().findPatternId ("FunkBreak_01_Kick", genre);
    EXPECT_TRUE (id.isNotEmpty()) << lastAlertMessage();
    // Only the start and end of the message are checked, because the number of saved rows depends
    // on what the extraction found.
    EXPECT_TRUE (lastAlertMessage().startsWith ("Successfully learned "));
    EXPECT_TRUE (lastAlertMessage().endsWith ("\n\nName: FunkBreak_01\nGenre: " + genre
                                              + "\nThese patterns will now appear in pattern generation."));
}

TEST_F (BrowserPatternLearning, DialogCallbacksLeaveAGonePageAlone)
{
    publish (applyTopic, writeLoop ("Gone.wav").getFullPathName());
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);

    // The store is searched by the normalised genre, so the combo's text is brought into that form
    // first.
    const auto genre = Rules::normaliseGenre (dialog->getGenreCombo().getText());
    // The window belongs to the desktop and not to the page, so the dialog and its callbacks stay
    // usable after this.
    page_.reset();
    dialog->stepAudioCallback (0.0f, 0.1f);
    dialog->stopAudioCallback();
    dialog->hitTriggerCallback (DrumCategory::Kick, 0);
    clickHits (*dialog, DrumCategory::Kick, { 0 });
    dialog->getSaveButton().triggerClick();
    test::pumpMessages (50);
    EXPECT_FALSE (logs_.contains ("Playing audio section"));
    EXPECT_TRUE (logs_.contains ("Browser page gone: stored "));
    // Storing needs no page, so Save still keeps the patterns; only the alert and the audition are
    // dropped.
    EXPECT_TRUE (store().findPatternId ("Gone_Kick", genre).isNotEmpty());
    EXPECT_TRUE (alerts_.titles.isEmpty());

    // Unsubscribed: a later event reaches nothing.
    logs_.clear();
    publish (learnTopic, writeLoop ("Late.wav").getFullPathName());
    EXPECT_FALSE (logs_.contains ("START ==="));
}

TEST_F (BrowserPatternLearning, LearnResultStoresTheRowsWithHits)
{
    // Calls the result handler directly, with no dialog. The row does have hits, so nothing but
    // the cancelled flag can keep the store empty.
    BrowserPatternResults::onPatternPreviewResult ({ false, { row (DrumCategory::Kick, "Kick", stepsWithHits ({ 0 })) }, "rock", {}, 0.0f },
                                                   "FunkBreak_01");
    EXPECT_TRUE (logs_.contains ("User cancelled pattern learning"));
    EXPECT_EQ (store().getPatternCount(), 0);

    // Two of the four rows are saved: the Hat row holds 16 zeros and the plain Snare row has no
    // steps at all. The genre arrives untrimmed and in mixed case.
    BrowserPatternResults::onPatternPreviewResult (
        accepted ({ row (DrumCategory::Kick, "Kick", stepsWithHits ({ 0, 8 })), row (DrumCategory::HiHat, "Hat", Steps (16, 0)),
                    row (DrumCategory::Snare, "Snare", {}),
                    row (DrumCategory::Snare, "Ghost Snare", stepsWithHits ({ 3 }), "ghost", true) },
                  "  Hip_Hop "),
        "FunkBreak_01");
    answer ("Patterns Saved", "OK");
    EXPECT_EQ (lastAlertMessage(), "Successfully learned 2 patterns\n\nName: FunkBreak_01\nGenre: hip_hop\n"
                                   "These patterns will now appear in pattern generation.");
    ASSERT_EQ (store().getPatternCount(), 2);
    const auto kicks = store().getPatternsForGenreAndCategory ("hip_hop", DrumCategory::Kick);
    ASSERT_EQ (kicks.size(), 1u);
    EXPECT_EQ (kicks[0].name, "FunkBreak_01_Kick");
    EXPECT_EQ (kicks[0].steps, stepsWithHits ({ 0, 8 }));
    const auto ghosts = store().getPatternsForGenreAndCategory ("hip_hop", DrumCategory::Snare);
    ASSERT_EQ (ghosts.size(), 1u);
    EXPECT_EQ (ghosts[0].name, "FunkBreak_01_Ghost Snare");
    EXPECT_TRUE (ghosts[0].isSubcategory);
    EXPECT_EQ (ghosts[0].subcategoryName, "ghost");
    // Reads the file itself, to show that the patterns were written and not just held in memory.
    EXPECT_TRUE (store().getDefaultFile().loadFileAsString().contains ("FunkBreak_01_Ghost Snare"));

    BrowserPatternResults::onPatternPreviewResult (accepted ({ row (DrumCategory::Kick, "Kick", Steps (16, 0)) }, {}, "Mine"),
                                                   "FunkBreak_01");
    answer ("No Patterns Saved", "OK");
    EXPECT_EQ (lastAlertMessage(), "No patterns were saved. Either no categories were selected or all patterns were empty.");
    // Still the two patterns from before: a result with empty rows neither adds nor removes any.
    EXPECT_EQ (store().getPatternCount(), 2);
}

TEST_F (BrowserPatternLearning, ApplyAddsRowsForMissingCategoriesAndHighlightsThem)
{
    // Kick, Snare, Hi-Hat and Clap rows.
    sequencer().removeRow (3);
    // Takes the place of the removed fourth row, so Clap is present at index 3 while Tom is still
    // missing.
    sequencer().addTrackRow ({ 39, "Clap", DrumCategory::Clap, {}, {}, 16 });
    sequencer().setTempo (97.5);
    // Drops what setTempo() may have logged, so the sync lines checked below can come only from
    // the apply.
    logs_.clear();
    BrowserPatternResults::onLearnAndApplyResult (
        page_.get(),
        accepted ({ row (DrumCategory::Clap, "Clap", stepsWithHits ({ 4, 12 })), row (DrumCategory::Tom, "Tom", stepsWithHits ({ 6 })) },
                  " ", "Groove", 0.0f),
        "Loop");
    answer ("Pattern Applied", "OK");
    // No cell was active, so the pattern is applied without asking first.
    EXPECT_EQ (openAlert ("Replace Existing Pattern?"), nullptr);
    // The two affected rows are the existing Clap row, which is filled, and the new Tom row.
    EXPECT_EQ (lastAlertMessage(), "Successfully learned and applied pattern to sequencer!\n\nPatterns saved: 2\nRows affected: 2");

    const auto& grid = sequencer().getGrid();
    ASSERT_EQ (grid.getNumRows(), 5);
    EXPECT_EQ (grid.getRowName (4), "Tom");
    EXPECT_EQ (grid.getRowCategory (4), DrumCategory::Tom);
    EXPECT_TRUE (logs_.contains ("Adding row Tom (note 50)"));
    EXPECT_TRUE (grid.isStepActive (4, 6));
    EXPECT_TRUE (grid.isStepActive (3, 4) && grid.isStepActive (3, 12));
    // Rows 3 and 4, Clap and Tom, are highlighted; rows 0 to 2 are not.
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ (sequencer().getRowHighlight (r) > 0.5f, r >= 3) << r;
    // Tempo 0: the sequencer's own tempo is set again, which syncs its audio.
    EXPECT_DOUBLE_EQ (sequencer().getTempo(), 97.5);
    EXPECT_TRUE (logs_.contains ("Audio engine synced"));
    EXPECT_GE (logs_.count ("[SampleBrowserPage] Syncing pattern to audio engine"), 2);
    // The genre was a single space, which normalises to "unknown" both here and in the sequencer.
    EXPECT_TRUE (store().findPatternId ("Groove_Tom", "unknown").isNotEmpty());
    EXPECT_EQ (sequencer().getCurrentGenre(), "unknown");
}

TEST_F (BrowserPatternLearning, ApplyAsksBeforeReplacingAnyCellAndCancelKeepsEverything)
{
    // Two bars make room for step 20, which lies past the pattern's 16 steps. The question must
    // still come up, so the check has to cover the whole grid.
    sequencer().setBars (2);
    sequencer().setStep (0, 20, true, false);
    const auto result = accepted ({ row (DrumCategory::Kick, "Kick", stepsWithHits ({ 0 })) }, "rock", "Beat", 140.0f);

    BrowserPatternResults::onLearnAndApplyResult (page_.get(), result, "Loop");
    answer ("Replace Existing Pattern?", "Cancel");
    EXPECT_TRUE (logs_.contains ("User cancelled pattern replacement"));
    EXPECT_TRUE (sequencer().isStepActive (0, 20));
    // Cancelling the question also stores nothing; the patterns are saved only after the user
    // agrees.
    EXPECT_EQ (store().getPatternCount(), 0);
    EXPECT_EQ (alerts_.titles, juce::StringArray ("Replace Existing Pattern?"));
    EXPECT_EQ (alerts_.buttons, juce::StringArray ("Replace"));

    BrowserPatternResults::onLearnAndApplyResult (page_.get(), result, "Loop");
    answer ("Replace Existing Pattern?", "Replace");
    answer ("Pattern Applied", "OK");
    EXPECT_TRUE (sequencer().isStepActive (0, 0));
    // Replacing clears the old cell in the second bar too, although the new pattern is only 16
    // steps long.
    EXPECT_FALSE (sequencer().isStepActive (0, 20));
    EXPECT_DOUBLE_EQ (sequencer().getTempo(), 140.0);
    EXPECT_TRUE (store().findPatternId ("Beat_Kick", "rock").isNotEmpty());

    // The same rows but not accepted. The grid has active cells by now, so the question would
    // appear if the flag were not checked first.
    BrowserPatternResults::onLearnAndApplyResult (page_.get(), { false, result.patterns, "rock", "Beat", 140.0f }, "Loop");
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] User cancelled"));
    test::pumpMessages (20);
    EXPECT_EQ (openAlert ("Replace Existing Pattern?"), nullptr);
}

TEST_F (BrowserPatternLearning, APageGoneDuringTheQuestionOnlyStores)
{
    // One active cell is enough to make the apply ask before replacing.
    sequencer().setStep (1, 0, true, false);
    BrowserPatternResults::onLearnAndApplyResult (
        page_.get(), accepted ({ row (DrumCategory::Kick, "Kick", stepsWithHits ({ 0 })) }, "rock", "Late"), "Loop");
    ASSERT_TRUE (test::pumpUntil ([] { return openAlert ("Replace Existing Pattern?") != nullptr; }, 2000));
    // The page goes while the alert is open, so the answer below reaches a callback whose page no
    // longer exists.
    page_.reset();
    answer ("Replace Existing Pattern?", "Replace");
    EXPECT_TRUE (store().findPatternId ("Late_Kick", "rock").isNotEmpty());
    EXPECT_FALSE (logs_.contains ("PERFORMING PATTERN INJECTION"));
    // The question stays the only alert: with the page gone, no "Pattern Applied" message follows.
    EXPECT_EQ (alerts_.titles, juce::StringArray ("Replace Existing Pattern?"));
}

TEST_F (BrowserPatternLearning, AllRowsEmptyStillSetsTheTempoAndReportsZero)
{
    // The only row has no hits, so the pattern set is empty, but the result was accepted and
    // carries a tempo of 90.
    BrowserPatternResults::onLearnAndApplyResult (
        page_.get(), accepted ({ row (DrumCategory::Kick, "Kick", Steps (16, 0)) }, "rock", "Empty", 90.0f), "Loop");
    answer ("Pattern Applied", "OK");
    EXPECT_EQ (lastAlertMessage(), "Successfully learned and applied pattern to sequencer!\n\nPatterns saved: 0\nRows affected: 0");
    EXPECT_DOUBLE_EQ (sequencer().getTempo(), 90.0);
    EXPECT_EQ (store().getPatternCount(), 0);
    EXPECT_EQ (sequencer().getGrid().getNumRows(), 4);
    EXPECT_EQ (sequencer().getCurrentGenre(), "rock") << "the empty set is applied";
}

// Both flows learn through the dialog's Save; a write that fails warns instead of reporting the rows saved.
struct FailedWriteFlow
{
    const char* label;
    const char* topic;
    const char* successTitle;
    // Whether the flow also writes the pattern into the sequencer, which has to happen even though
    // the file write fails.
    bool applies;
};

class BrowserPatternLearningFailedWrite : public BrowserPatternLearning, public ::testing::WithParamInterface<FailedWriteFlow>
{
};

TEST_P (BrowserPatternLearningFailedWrite, WarnsThatTheRowsStayInMemoryOnly)
{
    // Clears the global write hook however the test ends, including an early return from a failed
    // ASSERT. Left set, it would make later tests' writes to that folder fail too.
    struct FullDiskReset
    {
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    publish (GetParam().topic, writeLoop ("Full.wav").getFullPathName());
    auto* dialog = waitForDialog();
    ASSERT_NE (dialog, nullptr);
    const auto genre = Rules::normaliseGenre (dialog->getGenreCombo().getText());
    const auto file = store().getFile();
    // The contents before the save, to compare with the file after the failed write.
    const auto before = file.loadFileAsString();
    const auto folder = file.getParentDirectory();
    // Only writes to the library's own folder fail. The folder is captured by value because the
    // hook is a global that could outlive this scope.
    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };

    dialog->getPatternNameEditor().setText ({});
    clickHits (*dialog, DrumCategory::Kick, { 0, 8 });
    dialog->getSaveButton().triggerClick();
    ASSERT_TRUE (test::pumpUntil ([] { return openAlert ("Save Failed") != nullptr; }, 2000));
    // Checked while the alert is open, because answer() closes it.
    EXPECT_EQ (openAlert ("Save Failed")->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    answer ("Save Failed", "OK");
    test::pumpMessages (20);
    EXPECT_EQ (alerts_.titles, juce::StringArray ("Save Failed"));
    EXPECT_FALSE (alerts_.titles.contains (GetParam().successTitle));
    EXPECT_EQ (lastAlertMessage(), "The patterns could not be written to your pattern library (user_patterns.json). "
                                   "They stay available until the program closes.");
    EXPECT_TRUE (logs_.contains (" learned patterns could not be written; they stay in memory only"));

    EXPECT_TRUE (store().findPatternId ("Full_Kick", genre).isNotEmpty()) << "kept in memory";
    // The failed write must leave the previous library as it was, neither emptied nor cut short.
    EXPECT_EQ (file.loadFileAsString(), before);
    // Step 8 was clicked into the Kick row, and row 0 is the sequencer's Kick, so the step is
    // active only in the apply flow.
    EXPECT_EQ (sequencer().isStepActive (0, 8), GetParam().applies);
}

INSTANTIATE_TEST_SUITE_P (
    Flows, BrowserPatternLearningFailedWrite,
    ::testing::Values (FailedWriteFlow { "learn", learnTopic, "Patterns Saved", false },
                       FailedWriteFlow { "learn_and_apply", applyTopic, "Pattern Applied", true }),
    [] (const auto& info) { return std::string (info.param.label); });

} // namespace
} // namespace tx5
