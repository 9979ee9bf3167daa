/*
 * Checks which page the root component shows, and what stays loaded or audible, as S-Mode sessions
 * start, fail, are restored and end. A stub runner writes sine stems instead of separating, and an
 * atomic flag can hold it so that a test can act in the middle of a run. Tests drive the root
 * directly or by publishing "state.restored" on the shared bus, then pump the message loop until
 * the outcome shows. The number of workflow subscriptions serves as a second witness: two while
 * the root follows a run, none once it has ended. Restore tests must set the state pointer before
 * they make the root.
 */
#include "RootWorkflowTestSupport.h"

#include "core/PluginUiState.h"
#include "pages/smode/SModePageTestSupport.h"
#include "separation/SModeService.h"

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

/** Writes four stems of a song into a folder of its own, once the hold is off; "fail" in the song's name fails. */
class StemRunner final : public SeparationJobRunner
{
public:
    StemRunner (juce::File outputRoot, const std::atomic<bool>& hold, std::function<bool()> isCancelled)
        : outputRoot_ (std::move (outputRoot)), hold_ (hold), isCancelled_ (std::move (isCancelled))
    {
    }

    SeparationResult separateDrums (const juce::File& song, const SeparationRequest&, const juce::String& prefix) override
    {
        // Cancellation is polled along with the hold, so a held run can still end when the service
        // gives up on it; with the hold alone it would wait until a test cleared the flag.
        while (hold_.load() && ! isCancelled_())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        SeparationResult result;
        if (song.getFileName().contains ("fail"))
        {
            // The stub reports failure through the error text alone and leaves the output folder
            // unset; the test expects this very text in the alert box.
            result.error = "model missing";
            return result;
        }
        // The folder takes the prefix but the files do not: "song.wav" gives a folder named prefix
        // plus "song", holding "song_Vocals.wav" and its three siblings.
        result.outputFolder = outputRoot_.getChildFile (prefix + song.getFileNameWithoutExtension());
        result.outputFolder.createDirectory();
        for (const auto* name : { "Vocals", "Bass", "Drums", "Other" })
            test::writeAudioFile (result.outputFolder.getChildFile (song.getFileNameWithoutExtension() + "_" + name + ".wav"),
                                  test::makeSine (220.0, 44100.0, 0.2, 2), 44100.0);
        return result;
    }

private:
    juce::File outputRoot_;
    // A reference to the fixture's flag, so that clearing it in the test releases a runner already
    // waiting. It is atomic because the runner polls it while the test goes on pumping messages.
    const std::atomic<bool>& hold_;
    std::function<bool()> isCancelled_;
};

class RootSMode : public test::RootWorkflowFixture
{
protected:
    void SetUp() override
    {
        RootWorkflowFixture::SetUp();
        auto service = std::make_unique<SModeService> (&bus_);
        // The factory must be in place before a song is started, or the run would not use the
        // stub. It captures the fixture, whose stems folder and hold flag every runner shares.
        service->getSeparation().setRunnerFactory ([this] (EventBus*, std::function<bool()> isCancelled) -> std::unique_ptr<SeparationJobRunner>
                                                   { return std::make_unique<StemRunner> (stemsRoot_, holdSeparation_, std::move (isCancelled)); });
        smode_ = service.get();
        registry_.registerService ("smode", std::move (service));
        smode_->initialise();
    }


    /** Four stems on disk, loaded into the service as a live session would have them. */
    juce::StringArray writeStems (const juce::String& song)
    {
        // This helper only writes the files and returns their paths, in the order Vocals, Bass,
        // Drums, Other; loadSession does the loading. The restore test relies on this order when
        // it deletes entry 1, the bass.
        juce::StringArray paths;
        for (const auto* name : { "Vocals", "Bass", "Drums", "Other" })
        {
            const auto file = folder_.getChildFile (song + "_" + name + ".wav");
            test::writeAudioFile (file, test::makeSine (330.0, 44100.0, 0.2, 2), 44100.0);
            paths.add (file.getFullPathName());
        }
        return paths;
    }

    // Loads the stems straight into the service, with no separation and no root component needed,
    // and the audio is there on return. A failed ASSERT leaves only this helper, so the calling
    // test would still go on.
    void loadSession()
    {
        juce::Array<juce::File> files;
        for (const auto& path : writeStems ("live"))
            files.add (juce::File (path));
        smode_->loadStemAudio (files);
        ASSERT_TRUE (smode_->hasAudio.load());
    }

    SModePage& pageOf (RootComponent& root) { return *dynamic_cast<SModePage*> (root.getPage (RootComponent::smodePage)); }

    // Counts every subscriber to both events, not just the root's. A root that follows one run
    // adds two, so 4 would mean it subscribed twice and 0 that it let go of both. A test that
    // subscribes recorders of its own has to subtract them.
    int workflowHandlers()
    {
        return (int) (bus_.countSubscribers ("smode.workflow.ready") + bus_.countSubscribers ("smode.workflow.error"));
    }

    // Not owned: the registry holds the service after SetUp.
    SModeService* smode_ = nullptr;
    juce::File stemsRoot_ = test::makeTempFolder ("smode_stems");
    std::atomic<bool> holdSeparation_ { false };
    // Reaches a root component only in tests that point pluginUiState_ at it before calling
    // makeRoot.
    PluginUiState state_;
};

TEST_F (RootSMode, ASongSeparatesIntoThePageOrFailsWithOneBoxAndBothSubscriptionsGo)
{
    auto root = makeRoot();
    test::AlertRecorder alerts;
    // The recorder is a local object, so the default must be set back before the test ends, after
    // open alerts are dismissed.
    juce::LookAndFeel::setDefaultLookAndFeel (&alerts);

    homeOf (*root).selectProcessMode (3);
    root->startWorkflowForFile (writeSong ("song.wav"));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
    // Mode 3 on the home page is mode 2 on the processing page; the two count differently.
    EXPECT_EQ (processingOf (*root).processingMode, 2);
    EXPECT_EQ (workflowHandlers(), 2);
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::smodePage; }, 5000));
    EXPECT_EQ (pageOf (*root).getNumStemViews(), 4);
    EXPECT_EQ (workflowHandlers(), 0);
    EXPECT_EQ (midi_->getSModeModel(), &smode_->model);

    // A failure after a success shows exactly one box, whatever the earlier run left.
    root->switchTo (RootComponent::initialPage);
    root->startWorkflowForFile (writeSong ("fail.wav"));
    root->startWorkflowForFile (writeSong ("fail.wav")); // refused while running, still one pair held
    EXPECT_EQ (workflowHandlers(), 2);
    ASSERT_TRUE (pumpUntil ([&] { return alerts.titles.size() > 0; }, 5000));
    // The wait above ends at the first box. These 50 ms give a second one time to appear, without
    // which the comparison with a single title would prove little.
    pumpMessages (50);
    EXPECT_EQ (alerts.titles, juce::StringArray ({ "S-Mode Failed" }));
    EXPECT_EQ (alerts.messages[0], "Could not separate stems:\nmodel missing");
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_EQ (workflowHandlers(), 0);

    test::dismissAlerts();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

// Ends a session in two ways, by the page's back callback and by a plain switch to the initial
// page. Both must detach the model from the MIDI engine as well as drop the audio, since the
// engine holds a pointer to the model.
TEST_F (RootSMode, BackAndReturningHomeEndTheSession)
{
    auto root = makeRoot();
    loadSession();
    root->switchTo (RootComponent::browserPage);
    pageOf (*root).onStemsReady (smode_);
    root->switchTo (RootComponent::smodePage);
    EXPECT_EQ (midi_->getSModeModel(), &smode_->model);

    ASSERT_TRUE (pageOf (*root).onBack);
    pageOf (*root).onBack();
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::initialPage);
    EXPECT_EQ (midi_->getSModeModel(), nullptr);
    EXPECT_FALSE (smode_->hasAudio.load());
    EXPECT_TRUE (smode_->model.stems.empty());

    // The first half emptied the service, so the second needs a session of its own.
    loadSession();
    pageOf (*root).onStemsReady (smode_);
    root->switchTo (RootComponent::smodePage);
    root->switchTo (RootComponent::initialPage); // history 9 -> 0 is a real return home
    EXPECT_EQ (midi_->getSModeModel(), nullptr);
    EXPECT_FALSE (smode_->hasAudio.load());
}

/** Renders one block by hand: whether any voice sounds. */
bool anyVoiceSounds (MidiMappingService& midi)
{
    juce::AudioBuffer<float> out (2, 512);
    out.clear();
    // Each call moves playback on by 512 samples, about 11.6 ms at 44100 Hz. The answer comes from
    // the voices' active flags and not from the samples, so an active voice counts even where its
    // audio is silent.
    midi.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, out.getNumSamples()));
    for (int v = 0; v < VoiceEngine::numVoices; ++v)
        if (midi.getVoiceEngine().getVoice (v).active)
            return true;
    return false;
}

/** Counts the message loop's timer ticks, so a test lets time pass by events rather than by sleeping. */
struct TickCounter final : juce::Timer
{
    // The ticks arrive through the message loop, so the count grows only while a test pumps
    // messages.
    explicit TickCounter (int periodMs) { startTimer (periodMs); }
    ~TickCounter() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};

// The home button ends the session, while the other two ways leave it loaded in the service. That
// is why the last check of the test below applies only to those two.
enum class Leave { homeButton, anotherPage, editorClosed };

/** What the page plays when it is left: the mix of all lanes, a click on a segment with the loop toggle
    on (a plain segment, or one with a note, whose segments then loop), or that note played from the
    computer keyboard and released again. */
enum class Playing { playAll, loopedClick, loopedNote, keyedNote };

constexpr int keyedNote = 48; // the computer keyboard's "Z"
// Differs from note 40 and from keyedNote, so when it sounds after the page is left, it cannot be
// a leftover assignment.
constexpr int hostNote = 50;

class RootSModeLeaving : public RootSMode, public ::testing::WithParamInterface<std::tuple<Playing, Leave>>
{
};

// Starts one kind of playback, proves that it keeps going by itself, leaves the page in one way,
// and then renders for a while to see that no voice comes back. Stopping the voices once would not
// be enough for the mix, because its loop starts them again.
TEST_P (RootSModeLeaving, LeavingTheSModePageLeavesNothingOfItsOwnPlaying)
{
    const auto [playing, leave] = GetParam();
    midi_->prepareToPlay (512, 44100.0);
    auto root = makeRoot();
    loadSession();
    smode_->model.bpm = 6000.0; // a cell of 10 ms: the mix loops every 160 ms
    // 4410 samples are 100 ms, the first half of each 0.2 s stem. Every stem gets this segment at
    // index 0, which the clicks and note assignments below refer to.
    for (int stem = 0; stem < 4; ++stem)
        smode_->model.addSegment (stem, 0, 4410);
    root->switchTo (RootComponent::browserPage);
    root->switchTo (RootComponent::smodePage);
    auto& page = pageOf (*root);
    page.onStemsReady (smode_);
    page.resized();

    if (playing == Playing::playAll)
    {
        page.getLane (0)->shuffle();
        page.getPlayAllButton().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return page.getPlayingLane() == -2; }, 5000));
        // The loop re-triggers the mix by itself: a silence it did not make is filled again.
        midi_->stopAllVoices();
        ASSERT_TRUE (pumpUntil ([&] { return anyVoiceSounds (*midi_); }, 5000));
    }
    else
    {
        // The note goes on stem 1, segment 0, the same segment that is clicked below, and it has
        // to be there before the click or key press.
        if (playing == Playing::loopedNote)
            smode_->model.assignMidiNote (1, 0, 40);
        if (playing == Playing::keyedNote)
            smode_->model.assignMidiNote (1, 0, keyedNote);
        page.getLoopToggle().triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return page.getLoopToggle().getToggleState(); }, 5000));
        if (playing == Playing::keyedNote)
        {
            // The page is told of a key press and then asks isKeyDown whether the key is still
            // held. Clearing zDown before handleKeyStateChange therefore acts out the release: the
            // held note is dropped from the page's list, yet the loop must keep sounding.
            bool zDown = true;
            midi_->isKeyDown = [&zDown] (int key) { return zDown && (key == 'Z' || key == 'z'); };
            ASSERT_TRUE (page.handleKey (juce::KeyPress ('z')));
            zDown = false;
            EXPECT_TRUE (page.handleKeyStateChange());
            EXPECT_TRUE (page.getHeldKeyNotes().empty());
            // The previous function refers to zDown, which ends with this block, so it must be
            // replaced before a later call can reach it.
            midi_->isKeyDown = [] (int) { return false; };
        }
        else
        {
            test::clickSegment (*page.getStemView (1), 0);
        }
        // A tenth of a second of stem, looping: a dozen blocks outlast it.
        for (int block = 0; block < 12; ++block)
            ASSERT_TRUE (anyVoiceSounds (*midi_)) << block;
        // The 12 blocks come to 6144 samples, more than the segment's 4410, so a voice active in
        // the last of them must have looped.
        EXPECT_TRUE (page.isPlaying());
    }

    switch (leave)
    {
        case Leave::homeButton:
            dynamic_cast<juce::Button*> (page.findControl ("HOME"))->triggerClick();
            ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::initialPage; }, 5000));
            break;
        case Leave::anotherPage:
            root->switchTo (RootComponent::browserPage);
            break;
        case Leave::editorClosed:
            // This destroys the page too, so the page reference above is dead from here on; the
            // null check below keeps this case away from pageOf.
            root.reset();
            break;
    }
    if (root != nullptr)
    {
        EXPECT_FALSE (pageOf (*root).isPlaying());
    }

    // Time passes: a dozen ticks of 30 ms cover a few loops of the mix, and nothing plays in any of them.
    TickCounter counter (LanePlayer::tickMs);
    int sounding = 0;
    // Every poll renders a block, so a voice that is started again between two ticks is counted as
    // well. Twelve ticks take about 360 ms, which is more than two loops of 160 ms.
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                sounding += anyVoiceSounds (*midi_) ? 1 : 0;
                                return counter.ticks >= 12;
                            },
                            10000));
    EXPECT_EQ (sounding, 0);

    // The page's stop is no mute: a note from the host still plays the session while it lives.
    if (leave != Leave::homeButton)
    {
        // Needs a session that is still loaded: stem 2 and its segment 0 must exist for the note
        // to have something to play.
        smode_->model.assignMidiNote (2, 0, hostNote);
        midi_->handleNoteOn (1, hostNote, 1.0f);
        EXPECT_TRUE (anyVoiceSounds (*midi_));
    }
}

// Builds the test's name suffix, for example "LoopedNote_AnotherPage". GoogleTest wants these
// names unique, so a new enum value needs a text of its own here; otherwise it would fall into the
// last branch and repeat "KeyedNote" or "EditorClosed".
std::string leavingName (const ::testing::TestParamInfo<std::tuple<Playing, Leave>>& info)
{
    const auto [playing, leave] = info.param;
    const std::string what = playing == Playing::playAll       ? "PlayAll"
                             : playing == Playing::loopedClick ? "LoopedClick"
                             : playing == Playing::loopedNote  ? "LoopedNote"
                                                               : "KeyedNote";
    return what + "_" + (leave == Leave::homeButton ? "HomeButton" : leave == Leave::anotherPage ? "AnotherPage" : "EditorClosed");
}

// Four kinds of playback times three ways out make 12 tests.
INSTANTIATE_TEST_SUITE_P (RootSMode, RootSModeLeaving,
                          ::testing::Combine (::testing::Values (Playing::playAll, Playing::loopedClick, Playing::loopedNote,
                                                                 Playing::keyedNote),
                                              ::testing::Values (Leave::homeButton, Leave::anotherPage, Leave::editorClosed)),
                          leavingName);

// The session has to be loaded before the root is made, because the page is expected right after
// construction, without any pumping. The switch to the preview page then shows that the later
// reconnect brings the S-Mode page back by itself.
TEST_F (RootSMode, ALiveSessionReopensThePageAtConstructionAndAfterTheReconnect)
{
    loadSession();
    auto root = makeRoot();
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::smodePage);
    EXPECT_EQ (pageOf (*root).getNumStemViews(), 4);

    root->switchTo (RootComponent::previewPage);
    // The reconnect 100 ms after construction; a loaded machine may deliver it late.
    EXPECT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::smodePage; }, 5000));
    EXPECT_TRUE (smode_->hasAudio.load());
}

TEST_F (RootSMode, TheFirstSwitchHomeOfANewRootKeepsTheSession)
{
    auto root = makeRoot();
    loadSession(); // arrives while the history is still 0 and 0
    ASSERT_EQ (root->getPreviousPage(), 0);
    // Current and previous page are both 0 here, so this switch is no return from another page and
    // must not end the session, unlike the switch from the S-Mode page in the test above.
    root->switchTo (RootComponent::initialPage);
    EXPECT_TRUE (smode_->hasAudio.load());
    EXPECT_FALSE (smode_->model.stems.empty());
}

// Runs one restore in three situations: all stems on disk load at once, a missing stem sends the
// source through separation again, and with neither stems nor source the pending session is
// dropped.
TEST_F (RootSMode, RestoreLoadsStemsAtOnceOrSeparatesAgainOrDropsTheSession)
{
    enum class Stems { allOnDisk, oneDeleted, noneAndNoSource };
    for (const auto stems : { Stems::allOnDisk, Stems::oneDeleted, Stems::noneAndNoSource })
    {
        SCOPED_TRACE ((int) stems);
        smode_->reset();
        state_ = {};
        pluginUiState_ = &state_;
        auto root = makeRoot();
        root->switchTo (RootComponent::browserPage);

        state_.restored = true;
        // No case below expects this page: a pending session takes precedence over it, and even
        // when the session is dropped the root stays on the browser page.
        state_.restoredPage = RootComponent::previewPage;
        state_.pendingSMode = true;
        state_.pendingSModeSource = writeSong ("restored.wav").getFullPathName();
        state_.pendingStemFiles = writeStems ("restored");
        if (stems == Stems::oneDeleted)
            juce::File (state_.pendingStemFiles[1]).deleteFile();
        if (stems == Stems::noneAndNoSource)
        {
            state_.pendingStemFiles.clear();
            // A path that was never written, so there is nothing to separate either.
            state_.pendingSModeSource = folder_.getChildFile ("gone.wav").getFullPathName();
        }

        bus_.publish ("state.restored", {});
        // Checked with no pumping in between: the root handles the event within publish, and the
        // request is used up in all three cases, even where nothing can be loaded.
        EXPECT_FALSE (state_.pendingSMode);
        switch (stems)
        {
            case Stems::allOnDisk:
                EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::smodePage);
                EXPECT_EQ (smode_->sourceFile.getFullPathName(), state_.pendingSModeSource);
                EXPECT_FALSE (state_.restored);
                break;
            case Stems::oneDeleted:
                // The separation has only begun, so the page has not changed yet, though the
                // restored flag is already cleared.
                EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::browserPage);
                EXPECT_FALSE (state_.restored);
                ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::smodePage; }, 5000));
                break;
            case Stems::noneAndNoSource:
                // Gives a late page change time to happen, so that staying on the browser page
                // means something.
                pumpMessages (50);
                EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::browserPage);
                break;
        }
        if (stems != Stems::noneAndNoSource)
        {
            EXPECT_EQ (pageOf (*root).getNumStemViews(), 4);
        }
        EXPECT_EQ (bus_.countSubscribers ("smode.workflow.ready"), 0u);
        // The root goes before the next round resets the service and the state it was given.
        root.reset();
    }
}

// The event is published before there is a root to hear it, so the state object alone carries the
// request. The root has to look at it when it attaches, and must clear both flags so that the next
// root does not apply them again.
TEST_F (RootSMode, ARestoreMadeBeforeTheRootComponentExistedIsAppliedOnceItAttaches)
{
    pluginUiState_ = &state_;
    state_.restored = true;
    state_.restoredPage = RootComponent::previewPage;
    state_.pendingSMode = true;
    state_.pendingSModeSource = writeSong ("earlier.wav").getFullPathName();
    state_.pendingStemFiles = writeStems ("earlier");
    bus_.publish ("state.restored", {}); // nobody listens yet

    auto root = makeRoot();
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::smodePage; }, 2000));
    EXPECT_EQ (pageOf (*root).getNumStemViews(), 4);
    EXPECT_EQ (smode_->sourceFile.getFullPathName(), state_.pendingSModeSource);
    EXPECT_FALSE (state_.pendingSMode);
    EXPECT_FALSE (state_.restored);
    EXPECT_EQ (bus_.countSubscribers ("smode.workflow.ready"), 0u);

    // Without a session the restored page is shown, once.
    root.reset();
    smode_->reset();
    // restoredPage still holds the preview page from above, and with no pending session it now
    // decides the page.
    state_.restored = true;
    root = makeRoot();
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::previewPage; }, 2000));
    EXPECT_FALSE (state_.restored);
    root->switchTo (RootComponent::browserPage);
    root.reset();
    root = makeRoot();
    // Longer than the 100 ms after which a new root reconnects, so a restore applied a second time
    // would show by now.
    pumpMessages (150);
    EXPECT_NE (root->getCurrentPage(), (int) RootComponent::previewPage);
}

TEST_F (RootSMode, ARestoreSetAgainWhileItsSongSeparatesStillShowsTheSession)
{
    pluginUiState_ = &state_;
    auto root = makeRoot();
    const auto song = writeSong ("again.wav");
    holdSeparation_ = true;
    // The hold keeps the first run going when the second request for the same song arrives. The
    // count must stay at 2: 4 would mean a second pair of handlers, 0 that the running song had
    // lost its own.
    for (int restore = 0; restore < 2; ++restore) // the host sets the same state twice
    {
        state_.restored = true;
        state_.pendingSMode = true;
        state_.pendingSModeSource = song.getFullPathName();
        bus_.publish ("state.restored", {});
        EXPECT_EQ (workflowHandlers(), 2) << restore;
    }
    holdSeparation_ = false;
    ASSERT_TRUE (pumpUntil ([&] { return root->getCurrentPage() == RootComponent::smodePage; }, 5000));
    EXPECT_EQ (pageOf (*root).getNumStemViews(), 4);
    EXPECT_EQ (workflowHandlers(), 0);

    // Another song cannot start while one separates: that restore waits, and the running one keeps its handlers.
    holdSeparation_ = true;
    state_.pendingSMode = true;
    state_.pendingSModeSource = writeSong ("first.wav").getFullPathName();
    bus_.publish ("state.restored", {});
    state_.pendingSMode = true;
    state_.pendingSModeSource = writeSong ("second.wav").getFullPathName();
    bus_.publish ("state.restored", {});
    EXPECT_EQ (workflowHandlers(), 2);
    // The flag is set again because the second song was not started; it is the only record that
    // this restore is still to come.
    EXPECT_TRUE (state_.pendingSMode);
    holdSeparation_ = false;
    // The S-Mode page is already showing from the earlier run, so the page cannot tell when this
    // is done. The name is needed too, since hasAudio alone would also be true for "first.wav".
    ASSERT_TRUE (pumpUntil ([&] { return smode_->sourceFile.getFileName() == "second.wav" && smode_->hasAudio.load(); }, 10000));
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::smodePage);
    EXPECT_FALSE (state_.pendingSMode);
    EXPECT_EQ (workflowHandlers(), 0);
}

// A restore that arrives while the user's own song separates must not cut that run short. The run
// ends first, on its page or in its alert box, and only then is the restore applied; both orders
// of events are recorded and compared.
TEST_F (RootSMode, ARestoreDuringARunningSeparationLetsItEndOnThePageOrInItsBoxThenApplies)
{
    for (const auto* song : { "song.wav", "fail.wav" })
    {
        SCOPED_TRACE (song);
        state_ = {};
        pluginUiState_ = &state_;
        smode_->reset();
        auto root = makeRoot();
        test::AlertRecorder alerts;
        juce::LookAndFeel::setDefaultLookAndFeel (&alerts);
        // Where each end of a workflow left the root component: looked at in a call posted before the root's
        // handlers run, so it comes after them and before anything they post.
        juce::StringArray ends;
        const auto readyId = bus_.subscribe ("smode.workflow.ready", [&] (const juce::var&)
                                             {
                                                 juce::MessageManager::callAsync ([&]
                                                                                  { ends.add ("ready " + smode_->sourceFile.getFileName() + " on "
                                                                                              + juce::String (root->getCurrentPage())); });
                                             });
        const auto errorId = bus_.subscribe ("smode.workflow.error", [&] (const juce::var&)
                                             {
                                                 juce::MessageManager::callAsync ([&]
                                                                                  { ends.add ("error on " + juce::String (root->getCurrentPage())); });
                                             });

        // Without the hold the song could finish before the restore is published, and nothing
        // would have to wait.
        holdSeparation_ = true;
        homeOf (*root).selectProcessMode (3);
        root->startWorkflowForFile (writeSong (song));
        ASSERT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
        state_.pendingSMode = true;
        state_.pendingSModeSource = writeSong ("restored.wav").getFullPathName();
        state_.pendingStemFiles = writeStems ("restored");
        bus_.publish ("state.restored", {});
        EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::processingPage);
        EXPECT_TRUE (state_.pendingSMode) << "the restore waits";
        const auto rootHandlers = [&] { return workflowHandlers() - 2; }; // less the two recorders
        EXPECT_EQ (rootHandlers(), 2);

        holdSeparation_ = false;
        // Two ends are expected: that of the song started by hand, then that of the restore.
        ASSERT_TRUE (pumpUntil ([&] { return ends.size() == 2; }, 10000));
        const juce::String smodePage (RootComponent::smodePage), homePage (RootComponent::initialPage);
        if (juce::String (song) == "song.wav")
        {
            // With the S-Mode page as 9, the recorded text reads "ready song.wav on 9"; an entry
            // for the failed song ends in 0, the home page.
            EXPECT_EQ (ends[0], "ready song.wav on " + smodePage);
        }
        else
        {
            EXPECT_EQ (ends[0], "error on " + homePage);
            EXPECT_EQ (alerts.titles, juce::StringArray ({ "S-Mode Failed" }));
        }
        // The same in both rounds: a failure of the running song must not take the waiting restore
        // with it.
        EXPECT_EQ (ends[1], "ready restored.wav on " + smodePage);
        EXPECT_FALSE (state_.pendingSMode);
        EXPECT_EQ (rootHandlers(), 0);
        EXPECT_EQ (pageOf (*root).getNumStemViews(), 4);

        // Both recorders refer to locals of this round, and the bus outlives them, so they must be
        // gone before the next round.
        bus_.unsubscribe ("smode.workflow.ready", readyId);
        bus_.unsubscribe ("smode.workflow.error", errorId);
        test::dismissAlerts();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        root.reset();
    }
}

// It is the restored flag that decides, not the event: the first publish shows the page and clears
// the flag, so a second one must leave the user on the page chosen since.
TEST_F (RootSMode, ARestoreWithoutSModeShowsTheRestoredPageOnce)
{
    pluginUiState_ = &state_;
    auto root = makeRoot();
    state_.restored = true;
    state_.restoredPage = RootComponent::previewPage;
    bus_.publish ("state.restored", {});
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::previewPage);
    EXPECT_FALSE (state_.restored);

    root->switchTo (RootComponent::browserPage);
    bus_.publish ("state.restored", {}); // nothing pending any more
    EXPECT_EQ (root->getCurrentPage(), (int) RootComponent::browserPage);
}

} // namespace
} // namespace tx5
