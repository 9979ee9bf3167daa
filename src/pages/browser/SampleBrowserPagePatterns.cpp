/*
 * Learns drum patterns from an audio loop and stores them or puts them into the step sequencer. A
 * bus event names the loop, a detached job extracts the hits, and the result returns to the
 * message thread, which opens the preview dialog. Its answer either stores the rows or, in the
 * apply flow, passes a possible replace question on the way to performPatternInjection().
 * learningJob_ keeps it to one extraction at a time and tells which result is still wanted. The
 * page can vanish during these waits, so the job and the dialog callbacks hold weak references to
 * it.
 */
#include "pages/browser/SampleBrowserPage.h"

#include "core/DetachedJobs.h"
#include "pages/browser/BrowserLoopExtraction.h"
#include "pages/browser/BrowserPatternLearning.h"
#include "pages/browser/BrowserPatternResults.h"
#include "core/EventBus.h"
#include "pages/browser/BrowserOneShot.h"
#include "sequencer/RhythmicPatternDatabase.h"
#include "sequencer/UserPatternDatabase.h"
#include "sequencer/UserPatternSaveFailure.h"
#include "pages/browser/SampleBrowserPageLog.h"

#include <new>
#include <optional>

namespace tx5
{

namespace
{
// Used both to subscribe and to unsubscribe, where topic and id must belong together.
constexpr const char* learnTopic = "sample_browser.learn_pattern_from_audio";
constexpr const char* learnAndApplyTopic = "sample_browser.learn_and_apply_to_sequencer";

// Returns at once without waiting for the OK, so callers must do their own return after a warning.
void showWarning (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK");
}

/** The existing file a learn event names; nothing for anything else. */
std::optional<juce::File> loopOfPayload (const juce::var& payload)
{
    if (! payload.isObject())
        return std::nullopt;
    // A missing property reads as an empty string, which is not an absolute path. The path is
    // tested before the juce::File is made because JUCE expects an absolute path there and asserts
    // on others in debug builds.
    const auto path = payload.getProperty ("file", {}).toString();
    if (! juce::File::isAbsolutePath (path))
        return std::nullopt;
    const juce::File file (path);
    if (! file.existsAsFile())
        return std::nullopt;
    return file;
}

/** Whether the rows just learned reached the store's file; when not, the user is warned and told they stay in
    memory only. */
bool learnedRowsWereSaved (int stored)
{
    // With 0 rows stored there was nothing to write, so the outcome of some earlier save is not
    // consulted and no warning appears.
    if (stored == 0 || UserPatternDatabase::getInstance().lastSaveSucceeded())
        return true;
    logSampleBrowserPage ("ERROR: " + juce::String (stored) + " learned patterns could not be written; they stay in memory only");
    showUserPatternSaveFailure();
    return false;
}

/** The injection on a page that still exists; with the page gone the rows are stored all the same. */
void injectOrStore (const PatternInjectionRequest& request)
{
    // The page is looked up now, not when the request was made, because the replace question may
    // have stayed open in between. Name and genre are normalised as in performPatternInjection(),
    // so the rows are stored alike on both paths.
    if (auto* page = request.page.get())
    {
        page->performPatternInjection (request);
        return;
    }
    const auto stored = BrowserPatternLearning::storeRows (
        UserPatternDatabase::getInstance(), request.rows,
        BrowserPatternLearning::baseName (request.patternName, request.loopName),
        BrowserPatternLearning::normaliseGenre (request.genre));
    logSampleBrowserPage ("Browser page gone: stored " + juce::String (stored) + " patterns, nothing injected");
    learnedRowsWereSaved (stored);
}
} // namespace

// Pairs with endPatternLearning(): the handlers hold the page's bare pointer, so they must be off
// the bus before the page is destroyed.
void SampleBrowserPage::subscribePatternLearningEvents()
{
    auto* bus = services_.bus;
    if (bus == nullptr)
        return;

    // The tile menu publishes on the message thread: the flows start inside the handlers.
    learnPatternSubscription_ = bus->subscribe (learnTopic, [this] (const juce::var& payload)
    {
        // A payload that names no existing file is ignored without a message.
        if (const auto loop = loopOfPayload (payload))
            learnPatternFromAudio (*loop);
    });
    learnAndApplySubscription_ = bus->subscribe (learnAndApplyTopic, [this] (const juce::var& payload)
    {
        if (const auto loop = loopOfPayload (payload))
            learnAndApplyToSequencer (*loop);
    });
}

// Has to run before the page goes. The flag is the one a running extraction was given to watch,
// and job id 0 makes its result fail the id test on arrival. Both are set before the bus is
// checked, so they take effect without a bus too.
void SampleBrowserPage::endPatternLearning()
{
    learningAbandoned_->store (true);
    learningJob_ = 0;
    auto* bus = services_.bus;
    if (bus == nullptr)
        return;
    if (learnPatternSubscription_ != 0)
        bus->unsubscribe (learnTopic, std::exchange (learnPatternSubscription_, 0));
    if (learnAndApplySubscription_ != 0)
        bus->unsubscribe (learnAndApplyTopic, std::exchange (learnAndApplySubscription_, 0));
}

void SampleBrowserPage::learnPatternFromAudio (const juce::File& loop)
{
    launchPatternLearning (loop, false);
}

void SampleBrowserPage::learnAndApplyToSequencer (const juce::File& loop)
{
    launchPatternLearning (loop, true);
}

// A request made while another loop is being learned is refused, not queued. The id is tested, set
// and cleared on the message thread, so it needs no lock.
void SampleBrowserPage::launchPatternLearning (const juce::File& loop, bool applyToSequencer)
{
    const juce::String flow = applyToSequencer ? "LEARN AND APPLY TO SEQUENCER" : "LEARN PATTERN FROM AUDIO";
    logSampleBrowserPage ("=== " + flow + " START ===");
    logSampleBrowserPage ("File: " + loop.getFullPathName());
    if (learningJob_ != 0)
    {
        logSampleBrowserPage ("Still learning from another loop: request ignored");
        return;
    }

    // Without a sequencer 0 goes in as the tempo. A knownBpm above 0 in the returned config means
    // the extraction works with the sequencer's tempo.
    const auto config = BrowserPatternLearning::extractionConfig (stepSequencer_ != nullptr ? stepSequencer_->getTempo() : 0.0);
    if (config.knownBpm > 0.0f)
        logSampleBrowserPage ("Using sequencer tempo: " + juce::String (config.knownBpm) + " BPM");

    // The counter keeps rising and is not reset when learning ends, so a late result cannot pass
    // for a newer one: job 1 arriving while job 2 runs does not match.
    const auto job = learningJob_ = ++lastLearningJob_;
    // The job copies its handle to the abandoned flag, so it can go on reading the flag without
    // going through the page.
    runDetached (services_.registry, [weakPage = juce::WeakReference<SampleBrowserPage> (this), abandoned = learningAbandoned_,
                                      job, loop, config, applyToSequencer]
    {
        // Null when even the result could not be held: the page is told the loop was unreadable.
        std::shared_ptr<const LoopExtraction> extracted;
        try
        {
            extracted = std::make_shared<const LoopExtraction> (BrowserLoopExtraction::run (loop, config, *abandoned));
        }
        catch (const std::bad_alloc&)
        {
        }
        // Posted after a failed allocation as well; otherwise learningJob_ would stay set and
        // later requests would be refused. The extraction travels as a shared pointer, so the
        // message does not copy it.
        juce::MessageManager::callAsync ([weakPage, job, loop, applyToSequencer, extracted]
        {
            auto* page = weakPage.get();
            if (page == nullptr || page->learningJob_ != job)
                return;
            // Cleared before the result is shown, so another loop can be learned while the dialog
            // is still open.
            page->learningJob_ = 0;
            page->showLearnedPattern (loop, applyToSequencer, extracted != nullptr ? *extracted : LoopExtraction {});
        });
    });
}

// Sorts out an unreadable file, a failed extraction and a loop without hits, in that order, each
// with its own warning. Only a result past all three reaches the dialog.
void SampleBrowserPage::showLearnedPattern (const juce::File& loop, bool applyToSequencer, const LoopExtraction& extracted)
{
    const juce::String flow = applyToSequencer ? "LEARN AND APPLY TO SEQUENCER" : "LEARN PATTERN FROM AUDIO";
    // Must come first: the audio pointer is dereferenced just below and is only relied on after a
    // completed extraction.
    if (extracted.outcome != LoopExtraction::Outcome::extracted)
    {
        logSampleBrowserPage ("ERROR: could not read " + loop.getFullPathName());
        showWarning ("Learn Pattern Failed", "Could not read audio file: " + loop.getFileName());
        return;
    }
    // The shared pointer is copied because extracted ends with this call's caller, while the
    // dialog's audition callback needs the samples later.
    const auto audio = extracted.audio;
    const auto sampleRate = extracted.sampleRate;
    logSampleBrowserPage ("Decoded " + juce::String (audio->getNumSamples()) + " samples @ " + juce::String (sampleRate) + " Hz");

    const auto& extraction = extracted.extraction;
    if (! extraction.success)
    {
        logSampleBrowserPage ("ERROR: extraction failed: " + extraction.errorMessage);
        showWarning ("Learn Pattern Failed", extraction.errorMessage);
        return;
    }
    logSampleBrowserPage ("Tempo: " + juce::String (extraction.bpm) + " BPM, bars: " + juce::String (extraction.bars)
         + ", grid: " + juce::String (extraction.gridSteps)
         + (applyToSequencer ? juce::String() : ", hits: " + juce::String (extraction.totalHits)));

    // An extraction can succeed and still hold no hit in any category, which would leave the
    // dialog with nothing to show.
    if (! BrowserPatternLearning::hasCategoryHit (extraction))
    {
        logSampleBrowserPage ("No drum hits detected");
        showWarning ("No Patterns Found",
                     "No drum hits were detected in this audio file.\nTry a different loop with clearer drum sounds.");
        return;
    }

    // While the sequencer loads the genre database, its genres are left out until the new one is in.
    const auto& genreDatabase = RhythmicPatternDatabase::getInstance();
    const auto databaseUsable = genreDatabase.isLoaded()
                                && (stepSequencer_ == nullptr || ! stepSequencer_->isRhythmicDatabaseLoading());
    const auto genres = BrowserPatternLearning::genreList (UserPatternDatabase::getInstance().getAllGenres(),
                                                           databaseUsable ? genreDatabase.getGenres() : juce::StringArray());

    const auto loopName = loop.getFileNameWithoutExtension();
    const juce::WeakReference<SampleBrowserPage> weakPage (this);
    PatternPreviewDialog::ResultCallback onResult;
    // The two flows differ only in this callback. Storing needs no page, so that one captures just
    // the loop name; applying passes the weak page on, to be checked when the answer comes.
    if (applyToSequencer)
        onResult = [weakPage, loopName] (const PatternPreviewDialog::Result& result)
        { BrowserPatternResults::onLearnAndApplyResult (weakPage, result, loopName); };
    else
        onResult = [loopName] (const PatternPreviewDialog::Result& result)
        { BrowserPatternResults::onPatternPreviewResult (result, loopName); };

    // Returns before the user has answered. The three audition callbacks look the page up on each
    // call and do nothing once it is gone, and the shared audio stays alive as long as the section
    // callback does.
    PatternPreviewDialog::showDialogAsync (
        services_.registry, this, extraction, loopName, audio, sampleRate, genres, std::move (onResult),
        [weakPage] (DrumCategory category, int step)
        {
            if (auto* page = weakPage.get())
                page->previewHitForCategory (category, step);
        },
        [weakPage, audio, sampleRate] (float startSeconds, float endSeconds)
        {
            if (auto* page = weakPage.get())
                page->playLoopSection (audio, sampleRate, startSeconds, endSeconds);
        },
        [weakPage]
        {
            if (auto* page = weakPage.get())
            {
                logSampleBrowserPage ("Stopping " + juce::String (page->getNumActiveOneShots()) + " active one-shots");
                page->stopAllOneShots();
            }
        });
    logSampleBrowserPage ("PatternPreviewDialog launched (async)");
    logSampleBrowserPage ("=== " + flow + " END ===");
}

// Stores the accepted rows and touches neither page nor sequencer. It is static in effect: all it
// needs comes in through the result and the loop name.
void BrowserPatternResults::onPatternPreviewResult (const PatternPreviewDialog::Result& result, const juce::String& loopName)
{
    if (! result.accepted)
    {
        logSampleBrowserPage ("User cancelled pattern learning");
        return;
    }

    const auto genre = BrowserPatternLearning::normaliseGenre (result.genre);
    const auto name = BrowserPatternLearning::baseName (result.patternName, loopName);
    const auto stored = BrowserPatternLearning::storeRows (UserPatternDatabase::getInstance(), result.patterns, name, genre);
    // Accepting the dialog does not guarantee rows: deselected categories and empty patterns can
    // leave 0 stored, which gets its own message instead of a success.
    if (stored == 0)
    {
        showWarning ("No Patterns Saved",
                     "No patterns were saved. Either no categories were selected or all patterns were empty.");
        return;
    }
    // A failed write has already shown its warning, so the success message is left out.
    if (! learnedRowsWereSaved (stored))
        return;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Patterns Saved",
                                            "Successfully learned " + juce::String (stored) + " patterns\n\nName: " + name
                                                + "\nGenre: " + genre
                                                + "\nThese patterns will now appear in pattern generation.",
                                            "OK");
}

void BrowserPatternResults::onLearnAndApplyResult (juce::WeakReference<SampleBrowserPage> page,
                                                   const PatternPreviewDialog::Result& result, const juce::String& loopName)
{
    if (! result.accepted)
    {
        logSampleBrowserPage ("User cancelled");
        return;
    }

    // A self-contained copy of the answer, since the replace question returns at once and its
    // callback runs after result has gone.
    PatternInjectionRequest request { page, true, result.patterns, result.genre, result.patternName, result.bpm, loopName };

    // Any cell counts, not only the first bar's: bars 2 to 4 are never replaced unasked.
    auto* self = page.get();
    // With no page or no sequencer there is no pattern to protect, so the question is skipped and
    // injectOrStore() still stores the rows.
    auto* sequencer = self != nullptr ? self->getStepSequencer() : nullptr;
    if (sequencer != nullptr && sequencer->getGrid().hasAnyActiveStep())
    {
        juce::AlertWindow::showOkCancelBox (
            juce::MessageBoxIconType::QuestionIcon, "Replace Existing Pattern?",
            "The step sequencer already has a pattern.\n\nDo you want to replace it with the learned pattern?", "Replace",
            "Cancel", nullptr, juce::ModalCallbackFunction::create ([request] (int choice)
            {
                // JUCE reports 1 for the first button, here Replace, and 0 for Cancel. Cancelling
                // here drops the learned rows without storing them.
                if (choice == 1)
                    injectOrStore (request);
                else
                    logSampleBrowserPage ("User cancelled pattern replacement");
            }));
        return;
    }
    injectOrStore (request);
}

// Stores the rows before looking at the sequencer, so they are kept even when they cannot be
// applied. The outcome of the save is reported last, once the pattern is in place, so a failed
// write does not stop the injection.
void SampleBrowserPage::performPatternInjection (const PatternInjectionRequest& request)
{
    logSampleBrowserPage ("=== PERFORMING PATTERN INJECTION ===");
    const auto genre = BrowserPatternLearning::normaliseGenre (request.genre);
    const auto name = BrowserPatternLearning::baseName (request.patternName, request.loopName);
    const auto stored = BrowserPatternLearning::storeRows (UserPatternDatabase::getInstance(), request.rows, name, genre);
    logSampleBrowserPage ("Stored " + juce::String (stored) + " patterns");

    if (stepSequencer_ == nullptr)
    {
        logSampleBrowserPage ("ERROR: no step sequencer: the learned rows are stored only");
        learnedRowsWereSaved (stored);
        return;
    }
    auto& sequencer = *stepSequencer_;

    // The tempo of the request wins, then the sequencer's own, then 120. The negated test below
    // also catches a NaN, which a plain check for 0 or less would let through.
    auto tempo = request.tempo > 0.0f ? (double) request.tempo : sequencer.getTempo();
    if (! (tempo > 0.0))
    {
        logSampleBrowserPage ("No tempo: falling back to 120 BPM");
        tempo = 120.0;
    }
    sequencer.setTempo (tempo);

    // Taken before rows are added, with entry i standing for grid row i. The plan uses it to see
    // which categories already have a row, and the highlighting uses it to find old rows without
    // counting new ones twice.
    std::vector<DrumCategory> oldCategories;
    for (int row = 0; row < sequencer.getGrid().getNumRows(); ++row)
        oldCategories.push_back (sequencer.getRowCategory (row));
    const auto plan = BrowserPatternLearning::planInjection (
        request.rows, name, genre, std::set<DrumCategory> (oldCategories.begin(), oldCategories.end()));

    std::vector<int> affected;
    for (const auto& spec : plan.newRows)
    {
        logSampleBrowserPage ("Adding row " + spec.name + " (note " + juce::String (spec.note) + ")");
        sequencer.addTrackRow (spec);
        // Relies on addTrackRow() appending at the end: when a grid of 8 rows grows to 9, index 8
        // is recorded.
        affected.push_back (sequencer.getGrid().getNumRows() - 1);
    }
    // Comes after the rows are added, so the patterns of new categories have a row to go to.
    sequencer.applyPatternSet (plan.set);
    for (const auto row : BrowserPatternLearning::rowsOfSetCategories (oldCategories, plan.set))
        affected.push_back (row);
    sequencer.highlightRows (affected);

    // The callback is optional, and calling an empty std::function would throw. It runs after
    // tempo, rows and patterns are set, so the engine is synced to the finished state.
    if (sequencer.onSyncToAudioEngine)
    {
        sequencer.onSyncToAudioEngine();
        logSampleBrowserPage ("Audio engine synced");
    }

    if (! learnedRowsWereSaved (stored))
        return;
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, "Pattern Applied",
                                            "Successfully learned and applied pattern to sequencer!\n\nPatterns saved: "
                                                + juce::String (stored)
                                                + "\nRows affected: " + juce::String ((int) affected.size()),
                                            "OK");
}

// Plays a stretch of the decoded loop as a one-shot. The buffer and the range are checked before
// ensureAudioReady(), so a request that cannot play leaves the audio chain alone.
void SampleBrowserPage::playLoopSection (const std::shared_ptr<const juce::AudioBuffer<float>>& loop, double sampleRate,
                                         float startSeconds, float endSeconds)
{
    if (loop == nullptr || loop->getNumSamples() == 0)
    {
        logSampleBrowserPage ("Audio section play: No cached buffer!");
        return;
    }
    // The section is a copy that the one-shot then owns, so the sound does not depend on the
    // dialog keeping the loop buffer alive. Null means the range gave nothing to play.
    auto section = BrowserPatternLearning::copySection (*loop, sampleRate, startSeconds, endSeconds);
    if (section == nullptr)
    {
        logSampleBrowserPage ("Audio section play: Invalid range!");
        return;
    }
    logSampleBrowserPage ("Playing audio section: " + juce::String (startSeconds * 1000.0f) + "ms - " + juce::String (endSeconds * 1000.0f)
         + "ms (" + juce::String (section->getNumSamples()) + " samples @ " + juce::String (sampleRate) + "Hz)");

    if (! ensureAudioReady())
    {
        logSampleBrowserPage ("Audio section play: Could not restore audio chain!");
        return;
    }
    const auto outputRate = getOutputSampleRate();
    // Only for the log, with both rates above 0 so the division is meaningful: a 44100 Hz file on
    // a 48000 Hz output gives 0.91875. The one-shot itself is given the file's rate.
    if (sampleRate > 0.0 && outputRate > 0.0)
        logSampleBrowserPage ("  Resample ratio: " + juce::String (sampleRate / outputRate) + " (file=" + juce::String (sampleRate)
             + "Hz, device=" + juce::String (outputRate) + "Hz)");
    addOneShot (std::make_unique<OneShot> (std::move (section), sampleRate, 1.0f, 0.5f));
}

void SampleBrowserPage::stopAllOneShots()
{
    // Each voice leaves the graph before the list is cleared, because the graph was handed a bare
    // pointer and clearing destroys the voices.
    for (auto& voice : activeOneShots_)
        graph_->removePreviewInput (voice.get());
    activeOneShots_.clear();
}

} // namespace tx5
