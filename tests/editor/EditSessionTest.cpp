/*
 * Checks that each sample's edits are stored in a file of their own and come back when that sample
 * is opened again. The first tests cover the file names and the move of a session between paths;
 * the others drive a whole editor through the fixture. There setSampleInfo has to come before
 * loadSession, because the path given there selects the file, and applying an edit writes that
 * file. A separate default session file takes the autosave, and a newly built editor restores from
 * it. Loading a stored session also switches the defaults that effects added later receive, which
 * the last tests compare with the panel and the chain.
 */
#include "MainComponentFixture.h"

#include "editor/EffectParameterDescriptors.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{

using EditSession = test::MainComponentFixture;

const juce::String sampleA = "/tmp/a/kick.wav"; // a negative hash
const juce::String sampleB = "/samples/snare.wav";

// The hash is taken over the path text, not over the file it leads to, so letter case and doubled
// slashes change the name.
TEST (EditSessionFiles, NamedByTheSignedHashOfThePathAsGiven)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                            .getChildFile ("Tobrix/edit_sessions");
    EXPECT_EQ (getEditSessionFolder(), folder);

    struct NameCase
    {
        const char* path;
        const char* name;
    };
    // "abc" can be worked out by hand with a hash that multiplies by 31: 97 * 31 + 98 = 3105, then
    // 3105 * 31 + 99 = 96354. Longer paths overflow 32 bits and wrap, which is how a minus sign
    // can get into a file name.
    const NameCase cases[] = {
        { "abc", "sample_96354.json" },
        { "/tmp/a/kick.wav", "sample_-1373542631.json" },
        { "/tmp/a//kick.wav", "sample_1488792382.json" }, // the same file written another way
        { "/samples/Kick.wav", "sample_2007407833.json" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (getEditSessionFile (c.path), folder.getChildFile (c.name)) << c.path;
}

// A moved sample takes its session to its new path; the new path never keeps another file's session.
TEST (EditSessionFiles, AMoveCarriesTheSessionAndDropsOneLeftAtTheNewPath)
{
    // A plain TEST has no fixture to tidy up for it, so stored sessions are removed here and again
    // at the end.
    test::MainComponentFixture::forgetStoredSessions();
    ASSERT_TRUE (getEditSessionFolder().createDirectory());
    const juce::String from = "/samples/kick.wav";
    const juce::String to = "/samples/Kicks/kick.wav";

    struct CarryCase
    {
        const char* name;
        bool sessionAtFrom;
        bool staleAtTo;
    };
    const CarryCase cases[] = {
        { "a session to carry", true, false },
        { "a session over a stale one", true, true },
        { "no session, a stale one at the new path", false, true },
        { "no session anywhere", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both files are removed first, so a case cannot pass on what the case before it left
        // behind.
        getEditSessionFile (from).deleteFile();
        getEditSessionFile (to).deleteFile();
        if (c.sessionAtFrom)
        {
            ASSERT_TRUE (getEditSessionFile (from).replaceWithText ("moved"));
        }
        if (c.staleAtTo)
        {
            ASSERT_TRUE (getEditSessionFile (to).replaceWithText ("stale"));
        }

        // Having nothing to carry also counts as success; only a move that could not be done
        // returns false.
        EXPECT_TRUE (carryEditSession (from, to));
        EXPECT_FALSE (getEditSessionFile (from).exists());
        // The new path has a session afterwards exactly when the old path had one. In the third
        // case, for example, the stale file is deleted although nothing takes its place.
        EXPECT_EQ (getEditSessionFile (to).existsAsFile(), c.sessionAtFrom);
        if (c.sessionAtFrom)
        {
            EXPECT_EQ (getEditSessionFile (to).loadFileAsString(), "moved");
        }
    }

    // The same path: the session stays. A session that cannot be moved (a folder in its place) says so and
    // stays where it was.
    ASSERT_TRUE (getEditSessionFile (from).replaceWithText ("kept"));
    // Equal paths need care: clearing the target before the move would delete the very session
    // that is to be kept.
    EXPECT_TRUE (carryEditSession (from, from));
    EXPECT_EQ (getEditSessionFile (from).loadFileAsString(), "kept");
    getEditSessionFile (to).deleteFile();
    // Creating a file below the session's path turns that path into a folder with content, which
    // the move cannot replace.
    ASSERT_TRUE (getEditSessionFile (to).getChildFile ("blocker").create());
    EXPECT_FALSE (carryEditSession (from, to));
    EXPECT_EQ (getEditSessionFile (from).loadFileAsString(), "kept");
    test::MainComponentFixture::forgetStoredSessions();
}

// Goes from sample A to B and back to A. A's file must not change while B is edited, and
// everything stored in it must return on the second visit.
TEST_F (EditSession, SessionsFollowTheSampleAndNeverLeakIntoAnother)
{
    load (constant (2, 4410, 0.5f));
    editor->setSampleInfo (sampleA, 7);
    EXPECT_EQ (trace.count ("[MainComponent] Set sample info - path: /tmp/a/kick.wav, index: 7"), 1);
    editor->loadSession();
    EXPECT_EQ (trace.count ("[MainComponent] No previous edit session found for sample: /tmp/a/kick.wav"), 1);
    EXPECT_EQ (trace.count ("[MainComponent] Reset ALL edit state (fade/trim/effects) for new sample"), 1);

    // Edit A and leave.
    effects().addEffect ("compressor", "Compressor", "c1");
    // Has to come before the reverb is added: the panel shows the effect added last, and the value
    // goes to the one shown.
    panel().setParameterValue ("threshold", -30.0f);
    effects().addEffect ("reverb", "Reverb", "r1");
    // Result 1 of the row's menu toggles bypass, so the reverb is stored as bypassed.
    effects().handleEffectMenuResult (effects().getEffectItems()[1].button.get(), 1);
    viewer().setFadeIn (0.1f);
    viewer().setFadeOut (0.8f);
    viewer().setTrimEnd (0.9f);
    viewer().setTrimStart (0.6f);
    // Applying returns the edited sample and also writes the session file that the rest of the
    // test relies on.
    const auto edited = applyAndWait();
    ASSERT_TRUE (edited.has_value());
    EXPECT_EQ (edited->path, sampleA);
    EXPECT_EQ (edited->index, 7);
    const auto fileA = getEditSessionFile (sampleA);
    ASSERT_TRUE (fileA.existsAsFile());
    EXPECT_EQ (trace.count ("[MainComponent] Saved edit session for sample: /tmp/a/kick.wav"), 1);
    EXPECT_EQ (trace.count ("[MainComponent] Session file: " + fileA.getFullPathName().toStdString()), 1);
    // Kept as text, so that any later write to A's file with other content would be noticed.
    const auto savedA = fileA.loadFileAsString();

    // Open B: every edit resets; what happens on B never reaches A's file.
    editor->setSampleInfo (sampleB, 8);
    editor->loadSession();
    EXPECT_TRUE (effects().getEffectItems().empty());
    EXPECT_TRUE (chainEntries().empty());
    EXPECT_EQ (editor->findEffectParameters ("c1"), nullptr);
    EXPECT_FALSE (panel().isShowingEffect());
    EXPECT_TRUE (editor->getSelectedEffectId().isEmpty());
    EXPECT_TRUE (editor->getSessionState()->getEffects().empty());
    EXPECT_EQ (viewer().getFadeIn(), 0.0f);
    EXPECT_EQ (viewer().getFadeOut(), 1.0f);
    EXPECT_EQ (viewer().getTrimStart(), 0.0f);
    EXPECT_EQ (viewer().getTrimEnd(), 1.0f);
    EXPECT_EQ (editor->getSessionState()->getTrimPositions(), std::make_pair (0.0, 1.0));
    effects().addEffect ("eq", "3-Band EQ", "e1");
    // Leaves B's trim end at 0.3, below the start of 0.6 stored for A. Restoring A further down
    // depends on this to show that the old end does not limit the new start.
    viewer().setTrimEnd (0.3f);
    // Called directly instead of waiting for the timer. The autosave must go to the default
    // session file and leave A's file alone.
    editor->getSessionState()->timerCallback(); // the autosave, due 500 ms after the last change
    EXPECT_EQ (fileA.loadFileAsString(), savedA);
    EXPECT_TRUE (WaveEditorState::getDefaultSessionFile().existsAsFile());

    // Reopen A: chain, bypass flags, parameters, fades and trim come back.
    settle();
    // The "Session file" line was already written once on the first visit, so the trace is emptied
    // for the counts below to start at zero.
    trace.clear();
    editor->setSampleInfo (sampleA, 7);
    editor->loadSession();
    EXPECT_EQ (trace.count ("[MainComponent] Loaded previous edit session for sample: /tmp/a/kick.wav"), 1);
    EXPECT_EQ (trace.count ("[MainComponent] Session file: " + fileA.getFullPathName().toStdString()), 1);
    const auto& rows = effects().getEffectItems();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0].type, "compressor");
    EXPECT_FALSE (rows[0].isBypassed);
    EXPECT_EQ (rows[1].type, "reverb");
    EXPECT_TRUE (rows[1].isBypassed);
    // Ids are read from the restored rows; the test does not assume that "c1" and "r1" are still
    // in use.
    const auto compressorId = rows[0].instanceId;
    const auto reverbId = rows[1].instanceId;
    // The last value of each entry is the enabled flag, the opposite of isBypassed: the bypassed
    // reverb shows up as false.
    EXPECT_EQ (chainEntries(), (std::vector<std::tuple<std::string, std::string, bool>> {
                                   { compressorId.toStdString(), "compressor", true },
                                   { reverbId.toStdString(), "reverb", false } }));
    EXPECT_EQ (chainParameter (compressorId, "threshold"), -30.0f);
    EXPECT_EQ (editor->findEffectParameters (compressorId)->at ("threshold"), -30.0f);
    // After loadSession the first row is selected, so the panel shows the compressor.
    EXPECT_EQ (editor->getSelectedEffectId(), compressorId);
    EXPECT_EQ (shownText ("threshold"), "-30.00 dB");
    // The display name is not brought back: the restored state holds "compressor" as the name
    // where "Compressor" was given.
    for (const auto& effect : editor->getSessionState()->getEffects())
        EXPECT_EQ (effect.name, effect.type);
    EXPECT_NEAR (viewer().getFadeIn(), 0.1f, 1.0e-6f);
    EXPECT_NEAR (viewer().getFadeOut(), 0.8f, 1.0e-6f);
    // The stored start lies past the end B left: it must not be held below that end.
    EXPECT_NEAR (viewer().getTrimStart(), 0.6f, 1.0e-6f);
    EXPECT_NEAR (viewer().getTrimEnd(), 0.9f, 1.0e-6f);
    settle();
    // The restored edits are rendered again without any user action, so the source ends up playing
    // the preview.
    EXPECT_TRUE (source.previewMode.load());
}

// A session with an empty effect list must still clear the chain, or the effects of the sample
// opened before would stay.
TEST_F (EditSession, ASessionWithoutEffectsRestoresFadesAndTrimOnly)
{
    load (constant (2, 4410, 0.5f));
    editor->setSampleInfo (sampleB, 1);
    editor->loadSession();
    viewer().setFadeIn (0.25f);
    viewer().setTrimStart (0.2f);
    ASSERT_TRUE (applyAndWait().has_value());

    editor->setSampleInfo (sampleA, 2);
    editor->loadSession();
    // Added on sample A and not applied there, so it is still in the chain when B is opened again.
    effects().addEffect ("eq", "3-Band EQ", "e1");
    editor->setSampleInfo (sampleB, 1);
    editor->loadSession();
    EXPECT_TRUE (effects().getEffectItems().empty());
    EXPECT_TRUE (chainEntries().empty());
    EXPECT_NEAR (viewer().getFadeIn(), 0.25f, 1.0e-6f);
    EXPECT_NEAR (viewer().getTrimStart(), 0.2f, 1.0e-6f);
    EXPECT_EQ (viewer().getTrimEnd(), 1.0f);
}

// Parsing fails after the sample has changed: fades and trim go back to their defaults, while the
// effect added earlier stays in the rows, the chain and the panel.
TEST_F (EditSession, AnUnreadableSessionResetsOnlyFadesAndTrimAndIsKeptBeforeASave)
{
    load (constant (2, 4410, 0.5f));
    effects().addEffect ("compressor", "Compressor", "c1");
    viewer().setFadeIn (0.3f);
    viewer().setTrimStart (0.4f);
    // Sets the state itself as well, so the check for (0.0, 1.0) below proves a reset and not just
    // an untouched default.
    editor->getSessionState()->setFadePositions (0.3, 1.0);

    const auto fileA = getEditSessionFile (sampleA);
    fileA.getParentDirectory().createDirectory();
    ASSERT_TRUE (fileA.replaceWithText ("{ not json"));
    editor->setSampleInfo (sampleA, 3);
    editor->loadSession();

    EXPECT_EQ (trace.count ("[MainComponent] Failed to load session file: " + fileA.getFullPathName().toStdString()), 1);
    EXPECT_EQ (viewer().getFadeIn(), 0.0f);
    EXPECT_EQ (viewer().getTrimStart(), 0.0f);
    EXPECT_EQ (editor->getSessionState()->getFadePositions(), std::make_pair (0.0, 1.0));
    EXPECT_EQ (effects().getEffectItems().size(), 1u);
    EXPECT_EQ (chainEntries().size(), 1u);
    EXPECT_NE (editor->findEffectParameters ("c1"), nullptr);
    EXPECT_TRUE (panel().isShowingEffect());
    // After the failed load the state is tied to no file.
    EXPECT_EQ (editor->getSessionState()->getSessionFile(), juce::File());

    // What the user had in the file survives the save that replaces it.
    const auto backups = fileA.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.bak*");
    // The backup is already there before saveSession is called, so the unreadable text is safe
    // from the save that follows.
    ASSERT_EQ (backups.size(), 1);
    EXPECT_EQ (backups[0].loadFileAsString(), "{ not json");
    editor->saveSession();
    EXPECT_TRUE (juce::JSON::parse (fileA.loadFileAsString()).isObject());
    // Read again after the save, to show that the save replaced the session file and left the
    // backup untouched.
    EXPECT_EQ (backups[0].loadFileAsString(), "{ not json");
}

TEST_F (EditSession, AFailedSaveSaysSoAndTheEditIsStillHandedBack)
{
    load (constant (2, 4410, 0.5f));
    editor->setSampleInfo (sampleA, 4);
    // A file where the session folder should be.
    ASSERT_TRUE (getEditSessionFolder().create());
    // With a plain file in place of the folder, the session file cannot be created. The edit must
    // be returned all the same, since the failure concerns only the stored session.
    const auto edited = applyAndWait();
    ASSERT_TRUE (edited.has_value());
    EXPECT_EQ (trace.count ("[MainComponent] Failed to save edit session for sample: /tmp/a/kick.wav"), 1);
    EXPECT_EQ (trace.count ("[MainComponent] Saved edit session"), 0);
}

TEST_F (EditSession, EditsAutosave500MillisecondsAfterTheLastChange)
{
    const auto autosave = WaveEditorState::getDefaultSessionFile();
    settle();
    // Stops a pending autosave and deletes its file, so that a file found later can only come from
    // the edit below.
    editor->getSessionState()->stopTimer();
    autosave.deleteFile();

    effects().addEffect ("eq", "3-Band EQ", "e1");
    auto* state = editor->getSessionState();
    EXPECT_TRUE (state->isTimerRunning());
    EXPECT_EQ (state->getTimerInterval(), 500);
    // No messages have been pumped since the edit, so the timer has had no chance to fire.
    EXPECT_FALSE (autosave.existsAsFile());
    // 3000 ms is only the upper limit of the wait; it ends as soon as the file appears.
    ASSERT_TRUE (test::pumpUntil ([&] { return autosave.existsAsFile(); }, 3000));
    EXPECT_TRUE (autosave.getFullPathName().endsWith ("Tobrix4/WaveEditor/Session/session.json"));
    EXPECT_TRUE (autosave.loadFileAsString().contains ("\"eq\""));
}

TEST_F (EditSession, TheAutosavedSessionComesBackAtConstructionAndReachesTheChainOnceThereIsASource)
{
    {
        // Writes the default session file by hand, with a bypassed compressor and an active
        // reverse, before an editor is built that reads it.
        WaveEditorState stored;
        stored.addEffect ("x", "compressor", "Compressor");
        stored.setEffectBypassed ("x", true);
        stored.setEffectParameter ("x", "threshold", -30.0f);
        stored.addEffect ("y", "reverse", "Reverse");
        stored.setEffectParameter ("y", "mode", 2.0f);
        ASSERT_TRUE (stored.saveToFile (WaveEditorState::getDefaultSessionFile()));
        stored.stopTimer();
    }
    trace.clear();
    // Built without an audio source. The rows and the panel are filled at once, while the chain
    // has to wait for attachSource below.
    auto restored = makeEditor (false);
    EXPECT_EQ (trace.count ("Loaded session with 2 effects"), 1);

    const auto& rows = restored->getEffectsSection()->getEffectItems();
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_TRUE (rows[0].isBypassed);
    EXPECT_FALSE (rows[1].isBypassed);
    // Exactly the stored parameter comes back; the compressor's other defaults are not filled in.
    EXPECT_EQ (*restored->findEffectParameters (rows[0].instanceId), (std::map<juce::String, float> { { "threshold", -30.0f } }));
    // The last row is selected here, whereas loadSession selects the first.
    EXPECT_EQ (restored->getSelectedEffectId(), rows[1].instanceId);
    auto& restoredPanel = *restored->getParameterPanel();
    // The dropdown value is a zero-based index: 0 is "Full", 1 is "Region" and the stored 2 is
    // "Ping-Pong".
    EXPECT_EQ (restoredPanel.getGroup (0).findControl ("mode")->getValueLabel().getText(), "Ping-Pong");
    // Not applied by this restore.
    EXPECT_EQ (restored->getWaveformSection().getWaveformViewer().getTrimEnd(), 1.0f);

    // The fixture's own editor is removed first, so what the chain holds afterwards comes from the
    // restored editor.
    editor.reset();
    attachSource (*restored);
    EXPECT_EQ (chainEntries(), (std::vector<std::tuple<std::string, std::string, bool>> {
                                   { rows[0].instanceId.toStdString(), "compressor", false },
                                   { rows[1].instanceId.toStdString(), "reverse", true } }));
    EXPECT_EQ (chainParameter (rows[0].instanceId, "threshold"), -30.0f);
    EXPECT_EQ (chainParameter (rows[1].instanceId, "mode"), 2.0f);
}

TEST_F (EditSession, RowsOfALoadedSessionTakeTheSecondDefaultTable)
{
    struct DefaultsCase
    {
        const char* type;
        size_t before, after;    // number of stored defaults
        const char* shownId;      // shown once the effect is selected again
        const char* shownBefore;
        const char* shownAfter;
    };
    // A changed count need not change the display. Reverb loses its stored width but the panel
    // falls back to the same 1.00, and tapestop gains eight values yet still shows 1/4. Stutter
    // goes from no stored index to index 3, and so from 1/4 to 1/16.
    const DefaultsCase cases[] = {
        { "reverb", 5, 4, "width", "1.00 %", "1.00 %" },
        { "stutter", 0, 8, "note_division_index", "1/4", "1/16" },
        { "reverse", 0, 5, "mode", "Full", "Region" },
        { "tapestop", 0, 8, "note_division_index", "1/4", "1/4" },
        { "noise_gate", 0, 0, "reduction", "2.00 ", "2.00 " },
    };
    // Selecting another effect and coming back makes the panel show the stored values rather than
    // what it displayed right after the add.
    const auto addAndReselect = [this] (const char* type, int n)
    {
        const auto id = juce::String (type) + juce::String (n);
        effects().addEffect (type, type, id);
        effects().addEffect ("eq", "3-Band EQ", "other" + juce::String (n));
        effects().selectEffect (id);
        return id;
    };

    for (const auto& c : cases)
    {
        const auto id = addAndReselect (c.type, 1);
        EXPECT_EQ (editor->findEffectParameters (id)->size(), c.before) << c.type;
        EXPECT_EQ (shownText (c.shownId), c.shownBefore) << c.type;
    }

    editor->setSampleInfo (sampleB, 1);
    // The save is needed so that loadSession finds a file: it is the loading of a stored session
    // that switches to the second table.
    editor->saveSession();
    editor->loadSession();
    trace.clear();
    for (const auto& c : cases)
    {
        const auto id = addAndReselect (c.type, 2);
        EXPECT_EQ (editor->findEffectParameters (id)->size(), c.after) << c.type;
        EXPECT_EQ (shownText (c.shownId), c.shownAfter) << c.type;
    }
    EXPECT_EQ (editor->findEffectParameters ("reverb2")->count ("width"), 0u);

    // The callbacks of a loaded session's row write no bypass line.
    effects().handleEffectMenuResult (effects().getEffectItems()[0].button.get(), 1);
    EXPECT_EQ (trace.count ("bypass changed"), 0);
}

/** One effect added, before any session load (first table) or after one (second table), left as the panel
    shows it, saved by HOME and reopened after another sample. */
class ReloadedEffect : public test::MainComponentFixture,
                       public ::testing::WithParamInterface<std::tuple<bool, const char*>>
{
};

// Compares three things after a reload: the text shown, the text shown before the save, and the
// value the chain really uses.
TEST_P (ReloadedEffect, PlaysWhatItsPanelShowsAndShowsWhatItShowedWhenSaved)
{
    const auto [afterSessionLoad, type] = GetParam();
    load (constant (2, 4410, 0.5f));
    editor->setSampleInfo (sampleA, 1);
    // Gives loadSession a file to find, which selects the second table. Without it no session is
    // found and the first table stays in use.
    if (afterSessionLoad)
        editor->saveSession();
    editor->loadSession();
    effects().addEffect (type, type, "fx");
    // Taken before applying, so it records what the user saw at the moment of the save.
    std::map<juce::String, juce::String> shownWhenSaved;
    for (const auto& descriptor : getEffectParameterDescriptors (type))
        shownWhenSaved[descriptor.paramId] = shownText (descriptor.paramId);
    ASSERT_TRUE (applyAndWait().has_value());

    editor->setSampleInfo (sampleB, 2);
    editor->loadSession();
    editor->setSampleInfo (sampleA, 1);
    editor->loadSession();
    ASSERT_EQ (effects().getEffectItems().size(), 1u);
    // The row is asked for its id, because the "fx" given above is not taken for granted after a
    // reload.
    const auto id = effects().getEffectItems()[0].instanceId;
    ASSERT_EQ (panel().getNumGroups(), 1);
    for (const auto& descriptor : getEffectParameterDescriptors (type))
    {
        SCOPED_TRACE (descriptor.paramId.toStdString());
        auto* control = panel().getGroup (0).findControl (descriptor.paramId);
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (shownText (descriptor.paramId), shownWhenSaved[descriptor.paramId]);
        // The control and the chain are compared as numbers, since two different values could
        // round to the same text.
        EXPECT_NEAR (chainParameter (id, descriptor.paramId), control->getValue(), 1.0e-4f);
    }
}

// Runs each effect type with both tables, under names such as initial_reverb and afterLoad_reverb.
INSTANTIATE_TEST_SUITE_P (BothTables, ReloadedEffect,
                          ::testing::Combine (::testing::Bool(), ::testing::ValuesIn (test::allEffectTypes)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param) ? "afterLoad_" : "initial_")
                                     + std::get<1> (info.param);
                          });

} // namespace
} // namespace tx5::tx4juce
