/*
 * Tests how the browser page supplies the step sequencer with samples and how the grid then
 * reaches the audio engine. The first part covers the mapping from stored colours to drum
 * categories, the pairs of categories that may replace each other, and the random pick built on
 * both. The next part builds a pattern from a bare sequencer and a cache, without a page. The last
 * part drives the page's sequencer and checks what is synced to the engine, preloaded or sent to
 * the editor. Tests that set colours by hand first wait for the analysis to end, since it stores
 * colours in the same map.
 */
#include "LoggedBrowserPageFixture.h"

#include "core/AudioFormats.h"
#include "core/RandomSeed.h"
#include "core/ServiceLocator.h"
#include "pages/browser/BrowserSequencerRows.h"

namespace tx5
{
namespace
{

using test::pumpUntil;

// Categories of stored colours ------------------------------------------------------------------------------

TEST (BrowserWaveColourCategory, TheDrumTypeFamiliesAndEverythingElseAsOther)
{
    // The match is on the exact ARGB value: 0xffff0066 is Kick, but the same colour at half alpha
    // (0x80ff0066) or one step of blue away (0xffff0067) is Other.
    const std::vector<std::pair<juce::uint32, DrumCategory>> table {
        { 0xffff0066, DrumCategory::Kick },   { 0xffff0000, DrumCategory::Kick },   { 0xffff3366, DrumCategory::Kick },
        { 0xffff6600, DrumCategory::Kick },   { 0xff00ffff, DrumCategory::Snare },  { 0xff00ccff, DrumCategory::Snare },
        { 0xff0099ff, DrumCategory::Snare },  { 0xff00ffcc, DrumCategory::Snare },  { 0xff66ffff, DrumCategory::Snare },
        { 0xff00ff66, DrumCategory::HiHat },  { 0xff00ff99, DrumCategory::HiHat },  { 0xff00ff00, DrumCategory::HiHat },
        { 0xff33ff66, DrumCategory::HiHat },  { 0xffffff00, DrumCategory::Tom },    { 0xffffcc00, DrumCategory::Tom },
        { 0xffff9900, DrumCategory::Tom },    { 0xffffee00, DrumCategory::Tom },    { 0xffccaa00, DrumCategory::Tom },
        { 0xffffdd44, DrumCategory::Tom },    { 0xff66ff00, DrumCategory::Cymbal }, { 0xff99ff33, DrumCategory::Cymbal },
        { 0xff666666, DrumCategory::Other },  { 0xff888888, DrumCategory::Other },  { 0xffffffff, DrumCategory::Other },
        { 0xffb464dc, DrumCategory::Other },  { 0x80ff0066, DrumCategory::Other },  { 0xffff0067, DrumCategory::Other },
    };
    for (const auto& [argb, category] : table)
        EXPECT_EQ (SampleBrowserPage::categoryFromColour (juce::Colour (argb)), category) << juce::String::toHexString (argb);
}

TEST (BrowserSequencerCategories, OnlyPercWithTomAndCymbalWithHiHatStandIn)
{
    using C = DrumCategory;
    const std::vector<std::tuple<C, C, bool>> table {
        { C::Perc, C::Tom, true },    { C::Tom, C::Perc, true },     { C::Cymbal, C::HiHat, true },
        { C::HiHat, C::Cymbal, true }, { C::Clap, C::Clap, true },    { C::Kick, C::Kick, true },
        { C::Clap, C::Snare, false },  { C::Ride, C::Cymbal, false }, { C::Perc, C::Other, false },
        { C::Kick, C::Snare, false },  { C::Tom, C::HiHat, false },
    };
    for (const auto& [wanted, found, match] : table)
        EXPECT_EQ (sequencerCategoriesMatch (wanted, found), match)
            << getDrumCategoryName (wanted) << " <- " << getDrumCategoryName (found);
}

// Picking a sample for a category --------------------------------------------------------------------------

/** A loaded folder whose stored colours and manual overrides the test sets after the analysis ran. */
class BrowserSampleForCategory : public test::LoggedBrowserPageFixture
{
protected:
    void SetUp() override
    {
        test::LoggedBrowserPageFixture::SetUp();
        auto folder = test::makeTempFolder ("categories");
        const auto tone = test::makeSine (220.0, 44100.0, 0.05, 1, 0.6f);
        for (const auto* name : { "tomA", "tomB", "hat", "cymbal", "kickMarkedSnare", "clap", "plain", "loop", "kickGone" })
            test::writeAudioFile (folder.getChildFile (juce::String (name) + ".wav"), tone, 44100.0);
        loadAndWait (folder, 9, true);
        // Colours set while the analysis is still running could be overwritten by its results.
        ASSERT_TRUE (pumpUntil ([&] { return ! page_->isAnalysisRunning(); }, 10000));

        // From here only the entries below decide a category. "plain" gets neither a colour nor an
        // override, so it must never be picked.
        page_->eqWaveColorsByPath_.clear();
        page_->manualCategoryOverridesByPath_.clear();
        colour ("tomA", 0xffffff00);
        colour ("tomB", 0xffccaa00);
        colour ("hat", 0xff00ff66);
        colour ("cymbal", 0xff66ff00);
        colour ("kickMarkedSnare", 0xffff0066);
        // The stored colour says Kick and the override says Snare, which lets a test see which of
        // the two wins.
        page_->manualCategoryOverridesByPath_[path ("kickMarkedSnare")] = DrumCategory::Snare;
        page_->manualCategoryOverridesByPath_[path ("clap")] = DrumCategory::Clap;
        colour ("loop", 0xffffffff);
        colour ("kickGone", 0xffff0000);
        // Deleted only after loading, so the page still lists the file and its Kick colour while
        // the disk no longer has it.
        ASSERT_TRUE (juce::File (path ("kickGone")).deleteFile());
    }

    // Looks the name up in the page's own list, so the result is the same string the page uses as
    // a key. An unknown name gives an empty string.
    juce::String path (const juce::String& name) const
    {
        for (const auto& file : page_->getAllFiles())
            if (file.getFileNameWithoutExtension() == name)
                return file.getFullPathName();
        return {};
    }

    void colour (const juce::String& name, juce::uint32 argb) { page_->eqWaveColorsByPath_[path (name)] = juce::Colour (argb); }

    /** The distinct names picked in many requests. */
    std::set<juce::String> namesPickedFor (DrumCategory category, int requests = 40)
    {
        std::set<juce::String> names;
        for (int i = 0; i < requests; ++i)
            names.insert (page_->pickSampleForCategory (category).getFileNameWithoutExtension());
        return names;
    }
};

TEST_F (BrowserSampleForCategory, EachRequestDrawsOnlyFromItsMatches)
{
    using Names = std::set<juce::String>;
    // Fixes the random draws for the whole test, so the sets below come out the same on each run.
    const ScopedRandomSeed seed (11);
    EXPECT_EQ (namesPickedFor (DrumCategory::Perc), (Names { "tomA", "tomB" })) << "toms stand in for percussion";
    EXPECT_EQ (namesPickedFor (DrumCategory::HiHat), (Names { "hat", "cymbal" }));
    EXPECT_EQ (namesPickedFor (DrumCategory::Cymbal), (Names { "hat", "cymbal" }));
    EXPECT_EQ (namesPickedFor (DrumCategory::Clap), (Names { "clap" })) << "only what the user marked as Clap";
    EXPECT_EQ (namesPickedFor (DrumCategory::Snare), (Names { "kickMarkedSnare" })) << "the override beats the colour";
    EXPECT_EQ (namesPickedFor (DrumCategory::Other), (Names { "loop" })) << "white counts as Other; no category, never picked";
}

TEST_F (BrowserSampleForCategory, NoMatchAnswersAnEmptyFileAndTheSequencerAsksThePage)
{
    // Two files carry a Kick colour: "kickGone" is no longer on disk and "kickMarkedSnare" is
    // overridden to Snare, so neither qualifies.
    EXPECT_EQ (page_->pickSampleForCategory (DrumCategory::Kick), juce::File()) << "the only kick file is gone";
    EXPECT_EQ (page_->pickSampleForCategory (DrumCategory::Ride), juce::File());
    EXPECT_TRUE (logs_.contains ("No sample found for category Kick"));

    // This is the callback the page installed on its sequencer. Clap has a single match, so the
    // answer is known without a seed.
    auto& ask = page_->getStepSequencer()->onRequestSampleForCategory;
    ASSERT_TRUE (ask);
    EXPECT_EQ (ask (DrumCategory::Clap).getFullPathName(), path ("clap"));
}

TEST_F (BrowserSampleForCategory, AFixedSeedGivesTheSameDraws)
{
    auto draws = [&]
    {
        // Seeded inside the lambda so that each call starts the sequence afresh; one seed outside
        // would let the second run continue where the first stopped.
        const ScopedRandomSeed seed (5);
        juce::StringArray names;
        for (int i = 0; i < 12; ++i)
            names.add (page_->pickSampleForCategory (DrumCategory::HiHat).getFileName());
        return names;
    };
    const auto first = draws();
    EXPECT_EQ (draws(), first);
    // Both matches must appear among the 12 draws, otherwise equal lists could simply mean that
    // the same file is picked each time.
    EXPECT_TRUE (first.contains ("hat.wav") && first.contains ("cymbal.wav")) << first.joinIntoString (",");
}

class BrowserPopulate : public test::LoggedBrowserPageFixture
{
};

TEST_F (BrowserPopulate, ARowStaysEmptyWhenItsCategorysOnlySampleIsSilent)
{
    auto folder = test::makeTempFolder ("silent_snare");
    test::writeAudioFile (folder.getChildFile ("kick.wav"), test::makeSine (55.0, 44100.0, 0.3, 1, 0.9f), 44100.0);
    test::writeAudioFile (folder.getChildFile ("quiet.wav"), test::makeSilence (1, 4410), 44100.0);
    loadAndWait (folder, 2, true);
    // The silent file has to be known before the rows are filled, because that knowledge is what
    // keeps it out of the Snare row.
    ASSERT_TRUE (pumpUntil ([&] { return page_->getSilentIndices().size() == 1; }, 10000));
    waitForAnalysisEnd();

    // Whatever colour the analysis gave the silent file, it stands as the only snare.
    const auto& files = page_->getAllFiles();
    // Silent indices count into the page's file list, whose order is not assumed here; the kick is
    // whichever of the two files is left.
    const auto quiet = files[*page_->getSilentIndices().begin()];
    ASSERT_EQ (quiet.getFileName(), "quiet.wav");
    const auto kick = files[files.indexOf (quiet) == 0 ? 1 : 0];
    page_->eqWaveColorsByPath_.clear();
    page_->eqWaveColorsByPath_[quiet.getFullPathName()] = juce::Colour (0xff00ffff);
    page_->eqWaveColorsByPath_[kick.getFullPathName()] = juce::Colour (0xffff0066);

    auto& sequencer = *page_->getStepSequencer();
    // The expectations below rely on row 0 asking for a Kick and row 1 for a Snare, so a changed
    // default layout stops the test here.
    ASSERT_EQ (sequencer.getRowCategory (0), DrumCategory::Kick);
    ASSERT_EQ (sequencer.getRowCategory (1), DrumCategory::Snare);
    sequencer.populateTracks();
    EXPECT_EQ (sequencer.getRowFile (0), kick);
    EXPECT_EQ (sequencer.getRowFile (1), juce::File()) << "the silent file would give the row no sound";
    EXPECT_TRUE (logs_.contains ("No sample found for category Snare"));
}

// The sequencer's grid for the audio source --------------------------------------------------------------

class SequencerPatternFromGrid : public ::testing::Test
{
protected:
    SequencerPatternFromGrid() { registerBasicFormats (formats_); }

    // Declared before the cache, which is constructed from it; members are built in declaration
    // order. The formats themselves are registered afterwards, in the constructor body.
    juce::AudioFormatManager formats_;
    SamplePreviewCache cache_ { formats_, SamplePreviewCache::Config {} };
    StepSequencerComponent sequencer_ { ServiceLocator::getRegistry() };
};

TEST_F (SequencerPatternFromGrid, EveryRowGetsBarsTimesStepsWithSamplesOnlyFromTheCache)
{
    auto folder = test::makeOneShotFolder ("grid", 4);
    const auto cached = folder.getChildFile ("hit_00.wav");
    const auto onDiskOnly = folder.getChildFile ("hit_01.wav");
    const auto original = folder.getChildFile ("hit_02.wav");
    const auto edited = folder.getChildFile ("hit_03.wav");
    // The two cached sounds have different sample rates, so the rate found in a row also tells
    // which sound it took. Rows 0 and 3 should show 48000 and 22050.
    cache_.cacheBuffer (cached, test::makeSine (440.0, 48000.0, 0.01, 2, 0.5f), 48000.0);
    cache_.cacheBuffer (edited, test::makeSine (440.0, 22050.0, 0.01, 1, 0.5f), 22050.0);

    sequencer_.setBars (2);
    ASSERT_EQ (sequencer_.getStepsPerBar(), 16);
    sequencer_.assignSampleToRow (0, cached);
    sequencer_.assignSampleToRow (1, onDiskOnly);
    sequencer_.assignSampleToRow (3, original);
    sequencer_.updateThumbnailForFile (original.getFullPathName(), edited); // the row now plays an edit
    // Steps count from zero across the bars: with two bars of 16, step 31 is the last one and step
    // 17 is the second of the second bar.
    sequencer_.setStep (0, 0, true, false);
    sequencer_.setStep (1, 31, true, false);
    StepData roll;
    roll.active = true;
    roll.rollStyle = 2;
    roll.rollCount = 3;
    sequencer_.applyRollToCell (2, 17, roll);
    sequencer_.toggleRowSolo (2);
    sequencer_.getVolumeKnob (1)->setValueDb (-6.0f);
    // The synchronous notification makes the sequencer take the new swing before the next line
    // reads it. The assertion then proves that the zero swing expected in the pattern is not just
    // an untouched default.
    sequencer_.getSwingSlider().setValue (40.0, juce::sendNotificationSync);
    ASSERT_GT (sequencer_.getSwing(), 0.0);

    const auto pattern = buildSequencerPattern (sequencer_, &cache_);
    ASSERT_EQ (pattern.rows.size(), (size_t) sequencer_.getGrid().getNumRows());
    for (const auto& row : pattern.rows)
    {
        EXPECT_EQ (row.steps.size(), 32u);
        EXPECT_EQ (row.stepData.size(), 32u);
        // Row 2 is soloed, yet no other row is reported as muted: solo travels as its own flag and
        // is not turned into mutes.
        EXPECT_FALSE (row.muted);
        EXPECT_FLOAT_EQ (row.pan, 0.5f);
    }
    EXPECT_TRUE (pattern.rows[0].steps[0]);
    EXPECT_TRUE (pattern.rows[1].steps[31]);
    EXPECT_EQ (pattern.rows[2].stepData[17].rollStyle, 2);
    EXPECT_EQ (pattern.rows[2].stepData[17].rollCount, 3);
    EXPECT_TRUE (pattern.rows[2].soloed);
    EXPECT_FALSE (pattern.rows[0].soloed);
    // A knob value in decibels becomes a linear gain: -6 dB gives 10^(-0.3), about 0.501.
    EXPECT_NEAR (pattern.rows[1].volume, std::pow (10.0f, -6.0f / 20.0f), 1.0e-4f);

    EXPECT_EQ (pattern.rows[0].sample.get(), cache_.getSharedBuffer (cached).buffer.get()) << "the cache's own buffer, not a copy";
    EXPECT_DOUBLE_EQ (pattern.rows[0].sampleRate, 48000.0);
    EXPECT_EQ (pattern.rows[1].sample, nullptr) << "on disk but not cached: silent, nothing decoded";
    // A row without a sample still gets a usable rate, 44100, instead of zero.
    EXPECT_DOUBLE_EQ (pattern.rows[1].sampleRate, 44100.0);
    // Building the pattern must not pull the file into the cache as a side effect.
    EXPECT_FALSE (cache_.isCached (onDiskOnly));
    EXPECT_EQ (pattern.rows[3].sample.get(), cache_.getSharedBuffer (edited).buffer.get()) << "the row's play file";
    EXPECT_DOUBLE_EQ (pattern.rows[3].sampleRate, 22050.0);

    EXPECT_EQ (pattern.timing.stepsPerBar, 16);
    EXPECT_EQ (pattern.timing.beatsPerBar, 4);
    EXPECT_EQ (pattern.timing.bars, 2);
    EXPECT_DOUBLE_EQ (pattern.timing.swing, 0.0) << "the sequencer's swing stays out of the audio source";
}

// The page's sync and edit requests ---------------------------------------------------------------------

using BrowserSequencerSync = test::LoggedBrowserPageFixture;

// Bars, swing and the step are set first, and the tempo change last carries them to the engine.
// The assertion on swing matters: were it zero, the unshifted position below would prove nothing.
TEST_F (BrowserSequencerSync, AGridChangeReachesTheAudioSourceUnswungAtTheSequencersTempo)
{
    auto& sequencer = *page_->getStepSequencer();
    sequencer.setBars (2);
    sequencer.getSwingSlider().setValue (50.0, juce::sendNotificationSync);
    ASSERT_GT (sequencer.getSwing(), 0.0);
    sequencer.setStep (0, 17, true, false);
    sequencer.setTempo (100.0); // a tempo change syncs

    auto* engine = page_->getSequencerEngine();
    EXPECT_DOUBLE_EQ (engine->getTempo(), 100.0);
    const auto schedule = engine->getSchedule();
    ASSERT_EQ (schedule.size(), 1u);
    EXPECT_EQ (schedule[0].row, 0);
    EXPECT_EQ (schedule[0].position, 17 * engine->getSamplesPerStep()) << "an odd step not pushed late: swing 0";
    // Two bars of 16 steps make a loop of 32 steps.
    EXPECT_EQ (engine->getLoopLengthSamples() / engine->getSamplesPerStep(), 32);
}

TEST_F (BrowserSequencerSync, ARowSampleIsPreloadedAndSyncedAndAMissingOneOnlySynced)
{
    const auto file = test::makeOneShotFolder ("rowsample", 1).getChildFile ("hit_00.wav");
    page_->getStepSequencer()->assignSampleToRow (0, file);
    EXPECT_TRUE (logs_.contains ("[StepSequencer] Preloading sample: hit_00.wav"));
    // The first sync comes straight from the assignment, before the sound is waited for. The
    // second follows once the sound is cached, and the test waits for it so that the missing file
    // below accounts for the third alone.
    EXPECT_EQ (logs_.count ("Syncing pattern to audio engine"), 1);
    ASSERT_TRUE (pumpUntil ([&] { return page_->getPreviewCache()->isCached (file); }));
    // The sound landing in the cache syncs the row that plays it.
    ASSERT_TRUE (pumpUntil ([&] { return logs_.count ("Syncing pattern to audio engine") == 2; }));

    page_->getStepSequencer()->assignSampleToRow (1, file.getSiblingFile ("missing.wav"));
    // Still one preload in total, so the missing file was not queued for loading, although its row
    // change was synced.
    EXPECT_EQ (logs_.count ("[StepSequencer] Preloading sample:"), 1);
    EXPECT_EQ (logs_.count ("Syncing pattern to audio engine"), 3);
}

TEST_F (BrowserSequencerSync, EditingARowSampleOpensTheBrowserEditorOrFallsBack)
{
    const auto folder = test::makeOneShotFolder ("edit", 3);
    loadAndWait (folder, 3);
    std::vector<juce::var> opened;
    const auto id = bus_.subscribe ("wave_editor.open", [&] (const juce::var& payload) { opened.push_back (payload); });
    std::vector<juce::File> fallback;

    auto& edit = page_->getStepSequencer()->onEditSample;
    ASSERT_TRUE (edit);
    // The last of three files is used because its index, 2, cannot be confused with a default of
    // zero in the payload.
    const auto loaded = page_->getAllFiles()[2];
    edit (loaded);
    ASSERT_EQ (opened.size(), 1u);
    EXPECT_EQ (opened[0]["file"].toString(), loaded.getFullPathName());
    EXPECT_EQ ((int) opened[0]["index"], 2);

    const auto elsewhere = test::makeOneShotFolder ("elsewhere", 1).getChildFile ("hit_00.wav");
    // A file outside the browser's list has no index to send, so nothing is published on the bus.
    // The request must also cope with an unset onOpenInEditor.
    edit (elsewhere); // no fallback set: only the warning
    EXPECT_TRUE (logs_.contains ("WARNING: Sample not found in browser files, using fallback path"));
    page_->onOpenInEditor = [&] (const juce::File& file) { fallback.push_back (file); };
    edit (elsewhere);
    EXPECT_EQ (fallback, std::vector<juce::File> { elsewhere });
    // Still the single event from the loaded file: the fallback replaces the bus message and is
    // not sent in addition to it.
    EXPECT_EQ (opened.size(), 1u);
    // The handler holds a reference to the local vector above, so it must be off the bus before
    // this test returns.
    bus_.unsubscribe ("wave_editor.open", id);
}

} // namespace
} // namespace tx5
