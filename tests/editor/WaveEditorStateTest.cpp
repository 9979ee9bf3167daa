/*
 * Exercises the state behind the wave editor: fade and trim positions, an effect list, a trail of
 * breadcrumbs and the JSON session file that holds them. The tests change the state through its
 * setters, read the result back through small helpers, and call timerCallback() by hand rather
 * than wait for the autosave timer. The wall clock is frozen, so timestamps can be compared
 * exactly and ids made at the same moment must differ by something other than the time. A table of
 * JSON snippets shows how a load treats missing, mistyped and surplus members.
 */
#include "editor/WaveEditorState.h"

#include "core/WallClock.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace tx5::tx4juce
{
namespace
{

// The time the fixture's clock reports, in milliseconds. Timestamps are compared with it for
// equality, but id numbers with greater-or-equal, because several ids made at this one moment have
// to run past it to stay distinct.
constexpr std::int64_t frozenNow = 1'766'000'000'000;

// A typed copy of one trail entry, so that a test holds plain values and not the live tree.
// trailOf fills it by position: the members must stay in the order of its initialisers, since two
// swapped doubles would still compile and mix up the values.
struct Crumb
{
    juce::String id;
    juce::String description;
    double fadeIn, fadeOut, trimStart, trimEnd;
    juce::int64 timestamp;
};

// Copies the trail in tree order. If the child is absent, getChildWithName gives an invalid tree,
// the loop runs zero times and the result is empty, so callers assert the size before they index.
std::vector<Crumb> trailOf (const WaveEditorState& state)
{
    std::vector<Crumb> crumbs;
    for (const auto& entry : state.getTree().getChildWithName ("breadcrumbTrail"))
        crumbs.push_back ({ entry["id"].toString(), entry["description"].toString(), entry["fadeInPos"],
                            entry["fadeOutPos"], entry["trimStartPos"], entry["trimEndPos"], entry["timestamp"] });
    return crumbs;
}

// A missing property reads as a void var, whose text is empty, so a state without a current entry
// gives an empty string rather than an error.
juce::String currentIdOf (const WaveEditorState& state)
{
    return state.getTree()["currentStateId"].toString();
}

// Takes the digits after the prefix: "state_1766000000005" gives 1766000000005. Text without the
// prefix gives 0, which then fails the comparison with the frozen time.
juce::int64 idNumber (const juce::String& id)
{
    return id.fromFirstOccurrenceOf ("state_", false, false).getLargeIntValue();
}

// Needs all three checks. containsOnly is true for an empty string, so "state_" alone would pass
// without isNotEmpty, and the prefix is found anywhere in the text, so "xstate_1" would pass
// without startsWith.
bool isStateId (const juce::String& id)
{
    const auto digits = id.fromFirstOccurrenceOf ("state_", false, false);
    return id.startsWith ("state_") && digits.isNotEmpty() && digits.containsOnly ("0123456789");
}

// GoogleTest builds a new fixture object for each test, so a test gets its own frozen clock and
// temporary folder. The states are locals of the test bodies and are therefore gone before the
// clock is released.
class WaveEditorStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The default file is shared by the tests, unlike folder_. One left by an earlier test
        // would break the check that a loaded session leaves the autosave file alone.
        WaveEditorState::getDefaultSessionFile().deleteFile();
    }

    // The two false arguments and the explicit line ending put the text on disk as given, with no
    // byte-order mark and no added carriage returns. The check is an EXPECT because GoogleTest's
    // ASSERT macros cannot be used in a function that returns a value.
    juce::File write (const juce::String& name, const juce::String& text)
    {
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
        return file;
    }

    // A member, so the time is already fixed when a test body constructs a state, whose original
    // entry is stamped at once.
    ScopedFixedWallClock clock_ { frozenNow };
    juce::File folder_ = test::makeTempFolder ("edit_session");
};

TEST_F (WaveEditorStateTest, ANewStateHasItsOriginalEntryAndItsFirstAutosaveFindsTheDocumentsFile)
{
    WaveEditorState state;
    EXPECT_EQ (state.getFadePositions(), std::make_pair (0.0, 1.0));
    EXPECT_EQ (state.getTrimPositions(), std::make_pair (0.0, 1.0));
    EXPECT_TRUE (state.getEffects().empty());

    const auto crumbs = trailOf (state);
    ASSERT_EQ (crumbs.size(), 1u);
    EXPECT_EQ (crumbs[0].description, "Original");
    EXPECT_EQ (std::vector<double> ({ crumbs[0].fadeIn, crumbs[0].fadeOut, crumbs[0].trimStart, crumbs[0].trimEnd }),
               std::vector<double> ({ 0.0, 1.0, 0.0, 1.0 }));
    EXPECT_TRUE (isStateId (crumbs[0].id));
    EXPECT_GE (idNumber (crumbs[0].id), frozenNow);
    EXPECT_EQ (crumbs[0].timestamp, frozenNow);
    EXPECT_EQ (currentIdOf (state), crumbs[0].id);

    const auto autosave = WaveEditorState::getDefaultSessionFile();
    EXPECT_EQ (autosave, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                             .getChildFile ("Tobrix4/WaveEditor/Session/session.json"));
    // The documents folder has to resolve inside the sandbox. Otherwise the delete in SetUp and
    // the autosave below would act on the session of whoever runs the tests.
    EXPECT_TRUE (autosave.isAChildOf (test::sandboxHome()));
    EXPECT_TRUE (state.isTimerRunning());
    // Until the first autosave no file has been chosen, which shows as a default-constructed File.
    EXPECT_EQ (state.getSessionFile(), juce::File());

    // Called directly, so no message loop is needed. The callback stops the timer, so one schedule
    // gives one save, and with no session file set it adopts the default one.
    state.timerCallback();
    EXPECT_FALSE (state.isTimerRunning());
    EXPECT_TRUE (autosave.existsAsFile());
    EXPECT_EQ (state.getSessionFile(), autosave);
}

TEST_F (WaveEditorStateTest, ElevenBreadcrumbSavesKeepTheTenNewestAndTheLastIsCurrent)
{
    WaveEditorState state;
    // With the original entry, these eleven saves make twelve. Keeping ten drops "Original" and
    // "step 1", so index 0 holds step 2 and index 9 holds step 11, whose trim end is 1.0 - 11 *
    // 0.02 = 0.78.
    for (int n = 1; n <= 11; ++n)
        state.saveBreadcrumbState ("step " + juce::String (n), n * 0.01, 1.0 - n * 0.01, n * 0.02, 1.0 - n * 0.02);

    const auto crumbs = trailOf (state);
    ASSERT_EQ (crumbs.size(), 10u);
    // A set collapses duplicates, so it reaches ten members only if all ten ids differ although
    // their timestamps are equal.
    std::set<juce::String> ids;
    for (size_t i = 0; i < crumbs.size(); ++i)
    {
        EXPECT_EQ (crumbs[i].description, "step " + juce::String ((int) i + 2));
        EXPECT_DOUBLE_EQ (crumbs[i].trimEnd, 1.0 - ((int) i + 2) * 0.02);
        EXPECT_EQ (crumbs[i].timestamp, frozenNow);
        ids.insert (crumbs[i].id);
    }
    EXPECT_EQ (ids.size(), 10u) << "ids made within one millisecond stay distinct";
    EXPECT_EQ (currentIdOf (state), crumbs.back().id);
}

TEST_F (WaveEditorStateTest, RestoringAnEntryAppliesItsPositionsAndAnUnknownIdDoesNothing)
{
    WaveEditorState state;
    state.saveBreadcrumbState ("wide", 0.1, 0.9, 0.2, 0.8);
    const auto wide = currentIdOf (state);
    state.saveBreadcrumbState ("narrow", 0.3, 0.7, 0.4, 0.6);
    // Moves the fades away from both saved entries, so a restore that wrongly happens and one that
    // is wrongly skipped both show in the checks below.
    state.setFadePositions (0.5, 0.5);

    // Well formed, but its number lies far below the frozen time, so no entry made in this test
    // can have it.
    state.restoreBreadcrumbState ("state_1");
    EXPECT_EQ (state.getFadePositions(), std::make_pair (0.5, 0.5));
    EXPECT_NE (currentIdOf (state), wide);

    state.restoreBreadcrumbState (wide);
    EXPECT_EQ (currentIdOf (state), wide);
    EXPECT_EQ (state.getFadePositions(), std::make_pair (0.1, 0.9));
    EXPECT_EQ (state.getTrimPositions(), std::make_pair (0.2, 0.8));
}

TEST_F (WaveEditorStateTest, AddingAKnownIdChangesOnlyTypeAndName)
{
    WaveEditorState state;
    state.addEffect ("a", "compressor", "compressor");
    state.addEffect ("b", "reverb", "reverb");
    state.setEffectBypassed ("a", true);
    state.setEffectParameter ("a", "threshold", -18.0f);

    // The second add with id "a" acts as an update: the effect keeps its place in the list, its
    // bypass flag and its parameters, and no third effect appears.
    state.addEffect ("a", "delay", "Delay");

    const auto effects = state.getEffects();
    ASSERT_EQ (effects.size(), 2u);
    EXPECT_EQ (effects[0].id, "a");
    EXPECT_EQ (effects[0].type, "delay");
    EXPECT_EQ (effects[0].name, "Delay");
    EXPECT_TRUE (effects[0].bypassed);
    EXPECT_EQ (effects[0].params, (std::map<juce::String, float> { { "threshold", -18.0f } }));
    EXPECT_EQ (effects[1].id, "b");
    EXPECT_FALSE (effects[1].bypassed);
    EXPECT_TRUE (effects[1].params.empty());
}

TEST_F (WaveEditorStateTest, AParameterSetAsFloatReadsBackAsTheSameFloat)
{
    WaveEditorState state;
    state.addEffect ("x", "delay", "delay");
    // An effect starts without a params property. The first parameter that is set creates it.
    EXPECT_FALSE (state.findEffect ("x").hasProperty ("params"));

    state.setEffectParameter ("x", "mix", 0.3f);
    state.setEffectParameter ("x", "feedback", 0.7f);
    state.setEffectParameter ("x", "mix", 0.1f);
    // Exact comparison works because a float widened to double and narrowed again is the same
    // float. The second value for "mix" replaces the first, and std::map sorts by key, so the
    // order of the calls does not matter.
    EXPECT_EQ (state.getEffects().at (0).params, (std::map<juce::String, float> { { "feedback", 0.7f }, { "mix", 0.1f } }));

    // A ValueTree is a handle to shared data, so setting the property on the tree that findEffect
    // returns changes the state itself. This plants a value of the wrong kind to see how the next
    // set copes with it.
    state.findEffect ("x").setProperty ("params", juce::Array<juce::var> { 1, 2 }, nullptr);
    state.setEffectParameter ("x", "mix", 0.3f);
    EXPECT_EQ (state.getEffects().at (0).params, (std::map<juce::String, float> { { "mix", 0.3f } }))
        << "an array under params is replaced by an object";
}

TEST_F (WaveEditorStateTest, UnknownEffectIdsChangeNothingAndOnlyARemoveSchedulesTheAutosave)
{
    WaveEditorState state;
    state.addEffect ("a", "delay", "delay");
    // Differs from the first id in case alone. If ids were matched without regard to case, this
    // add would update "a" and the list would hold one effect.
    state.addEffect ("A", "reverb", "reverb");
    // The adds above may have scheduled an autosave. Stopping it means that a running timer below
    // can come only from the calls that follow.
    state.stopTimer();

    state.setEffectBypassed ("nope", true);
    state.setEffectParameter ("nope", "mix", 1.0f);
    EXPECT_FALSE (state.isTimerRunning());

    state.removeEffect ("nope");
    EXPECT_TRUE (state.isTimerRunning());
    EXPECT_EQ (state.getEffects().size(), 2u);

    state.removeEffect ("A");
    ASSERT_EQ (state.getEffects().size(), 1u);
    EXPECT_EQ (state.getEffects()[0].id, "a") << "ids compare case-sensitively";
}

TEST_F (WaveEditorStateTest, TheSessionFileHasTheWritersLayoutAndKeyOrder)
{
    WaveEditorState state;
    // These positions, and the 0.5 set below, are exact in binary, so their decimal text is short
    // and can be written out in the expected file.
    state.setFadePositions (0.25, 0.75);
    state.setTrimPositions (0.125, 0.875);
    state.addEffect ("a", "compressor", "compressor");
    state.setEffectBypassed ("a", true);
    state.addEffect ("b", "delay", "delay");
    state.setEffectParameter ("b", "mix", 0.5f);
    // The id depends on how many were issued before, so it is read from the state and spliced into
    // the expected text.
    const auto crumb = trailOf (state).at (0);

    // Neither parent folder exists yet, so the save has to create both.
    const auto file = folder_.getChildFile ("nested/folders/session.json");
    ASSERT_TRUE (state.saveToFile (file));
    EXPECT_EQ (state.getSessionFile(), file);

    // Raw bytes keep the line endings and any byte-order mark visible. Reading the file as a
    // string could hide the mark.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    const auto text = bytes.toString();
    // The whole text is compared, so key order, indentation, line endings and the lack of a final
    // line break all count. The bypass flag is written twice, as "bypass" and inverted as
    // "enabled". An effect's id and name are not written, which is why a load makes new ids and
    // uses the type as the name.
    const juce::String expected =
        "{\r\n"
        "  \"version\": 1,\r\n"
        "  \"fade\": [\r\n    0.25,\r\n    0.75\r\n  ],\r\n"
        "  \"trim\": [\r\n    0.125,\r\n    0.875\r\n  ],\r\n"
        "  \"effects\": [\r\n"
        "    {\r\n"
        "      \"type\": \"compressor\",\r\n"
        "      \"enabled\": false,\r\n"
        "      \"bypass\": true,\r\n"
        "      \"parameters\": {\r\n      }\r\n"
        "    },\r\n"
        "    {\r\n"
        "      \"type\": \"delay\",\r\n"
        "      \"enabled\": true,\r\n"
        "      \"bypass\": false,\r\n"
        "      \"parameters\": {\r\n"
        "        \"mix\": 0.5\r\n"
        "      }\r\n"
        "    }\r\n"
        "  ],\r\n"
        "  \"breadcrumb_states\": [\r\n"
        "    {\r\n"
        "      \"state_id\": \"" + crumb.id + "\",\r\n"
        "      \"description\": \"Original\",\r\n"
        "      \"fade_in_position\": 0.0,\r\n"
        "      \"fade_out_position\": 1.0,\r\n"
        "      \"trim_start\": 0.0,\r\n"
        "      \"trim_end\": 1.0,\r\n"
        "      \"timestamp\": " + juce::String (frozenNow) + "\r\n"
        "    }\r\n"
        "  ],\r\n"
        "  \"current_breadcrumb_state\": \"" + crumb.id + "\"\r\n"
        "}";
    EXPECT_EQ (text, expected);
    EXPECT_NE ((std::uint8_t) bytes[0], 0xef) << "no byte-order mark";
}

TEST_F (WaveEditorStateTest, AFailedWriteKeepsTheSessionFile)
{
    WaveEditorState state;
    const auto good = folder_.getChildFile ("good.json");
    ASSERT_TRUE (state.saveToFile (good));

    // A plain file cannot contain another file, so a save to a path below it is bound to fail.
    const auto blocker = write ("blocker", "a file, not a folder");
    EXPECT_FALSE (state.saveToFile (blocker.getChildFile ("session.json")));
    EXPECT_EQ (state.getSessionFile(), good);

    state.stopTimer();
    // The text 0.5 does not occur in the first save, whose positions are 0.0 and 1.0. Finding it
    // after the callback proves that the autosave still went to the good file.
    state.setFadePositions (0.5, 1.0);
    state.timerCallback();
    EXPECT_TRUE (good.loadFileAsString().contains ("0.5"));
}

// One row of the load table. The three vectors run in parallel, entry i describing effect i, and
// must have equal lengths: the test compares only the length of types with the result and then
// indexes all three.
struct ReadCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    const char* text;
    std::pair<double, double> fades;
    std::vector<juce::String> types;   // of the effect list afterwards
    std::vector<bool> bypassed;
    std::vector<std::map<juce::String, float>> params;
};

// The fixture's state starts with fades (0.2, 0.8) and one effect "keep" (reverb, bypassed, size 0.5).
const ReadCase readCases[] = {
    { "OneElementFadeIsIgnored", R"({"fade": [0.4]})", { 0.2, 0.8 }, { "reverb" }, { true }, { { { "size", 0.5f } } } },
    { "FadeOfAnotherKindIsIgnored", R"({"fade": {"0": 0.4, "1": 0.6}})", { 0.2, 0.8 }, { "reverb" }, { true },
      { { { "size", 0.5f } } } },
    { "LongerFadeUsesTheFirstTwo", R"({"fade": [0.4, 0.6, 0.9]})", { 0.4, 0.6 }, { "reverb" }, { true },
      { { { "size", 0.5f } } } },
    { "NoEffectsKeepsTheList", R"({"version": 7})", { 0.2, 0.8 }, { "reverb" }, { true }, { { { "size", 0.5f } } } },
    { "EffectsOfAnotherKindKeepTheList", R"({"effects": {"type": "delay"}})", { 0.2, 0.8 }, { "reverb" }, { true },
      { { { "size", 0.5f } } } },
    { "EmptyEffectsEmptyTheList", R"({"effects": []})", { 0.2, 0.8 }, {}, {}, {} },
    { "EnabledFalseWithoutBypassIsNotBypassed", R"({"effects": [{"type": "delay", "enabled": false}]})", { 0.2, 0.8 },
      { "delay" }, { false }, { {} } },
    { "ParamsRestoreNothing", R"({"effects": [{"type": "delay", "bypass": true, "params": {"mix": 0.9}}]})",
      { 0.2, 0.8 }, { "delay" }, { true }, { {} } },
    { "NonObjectElementsAreSkipped", R"({"effects": [3, "delay", [1], {"type": "chorus", "parameters": {"rate": 2}}]})",
      { 0.2, 0.8 }, { "chorus" }, { false }, { { { "rate", 2.0f } } } },
    { "MistypedMembersReadAsEmptyOrZero",
      R"({"effects": [{"type": 5, "bypass": "yes", "parameters": {"mix": "0.9", "rate": true, "depth": 0.25}}]})",
      { 0.2, 0.8 }, { "" }, { false }, { { { "depth", 0.25f }, { "mix", 0.0f }, { "rate", 0.0f } } } },
};

class WaveEditorStateReadTest : public WaveEditorStateTest, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P (WaveEditorStateReadTest, AppliesTheMembersItKnows)
{
    const auto& c = GetParam();
    WaveEditorState state;
    // Differs from the defaults 0.0 and 1.0, so a row that should leave the fades alone can be
    // told from one that resets them.
    state.setFadePositions (0.2, 0.8);
    state.addEffect ("keep", "reverb", "reverb");
    state.setEffectBypassed ("keep", true);
    state.setEffectParameter ("keep", "size", 0.5f);
    state.stopTimer();

    const auto file = write ("case.json", c.text);
    ASSERT_TRUE (state.loadFromFile (file));
    EXPECT_EQ (state.getSessionFile(), file);
    EXPECT_EQ (state.getFadePositions(), c.fades);
    // No row contains a trim member, so the trim has to stay at its initial values in every case.
    EXPECT_EQ (state.getTrimPositions(), std::make_pair (0.0, 1.0));

    const auto effects = state.getEffects();
    ASSERT_EQ (effects.size(), c.types.size());
    for (size_t i = 0; i < effects.size(); ++i)
    {
        EXPECT_EQ (effects[i].type, c.types[i]);
        // The file carries no names, so an effect that was read is named after its type. Rows that
        // keep the list pass as well, because "keep" was added with "reverb" as both type and
        // name.
        EXPECT_EQ (effects[i].name, c.types[i]);
        EXPECT_EQ (effects[i].bypassed, c.bypassed[i]);
        EXPECT_EQ (effects[i].params, c.params[i]);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, WaveEditorStateReadTest, ::testing::ValuesIn (readCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (WaveEditorStateTest, AMissingFileOrTextThatIsNoObjectFailsAndChangesNothing)
{
    WaveEditorState state;
    state.setFadePositions (0.2, 0.8);
    state.addEffect ("keep", "reverb", "reverb");
    const auto session = folder_.getChildFile ("session.json");
    ASSERT_TRUE (state.saveToFile (session));
    // A deep copy. Assigning the tree would share its data, and the comparisons below would then
    // compare the state with itself.
    const auto before = state.getTree().createCopy();

    EXPECT_FALSE (state.loadFromFile (folder_.getChildFile ("missing.json")));
    // Exists, but is a folder, so the check for a missing file is not enough to turn it away.
    EXPECT_FALSE (state.loadFromFile (folder_));

    // Covers valid JSON that is no object, an object cut off before its closing brace, plain text,
    // and files that are empty or hold white space alone.
    for (const auto* text : { "[1, 2]", "{\"fade\": [0.5, 0.6]", "not json", "42", "\"text\"", "", "  \n" })
    {
        const auto file = write ("bad.json", text);
        EXPECT_FALSE (state.loadFromFile (file)) << text;
        EXPECT_TRUE (state.getTree().isEquivalentTo (before)) << text;
        EXPECT_EQ (state.getSessionFile(), session) << text;

        const auto backup = file.getSiblingFile ("bad.json.bak");
        if (juce::String (text).trim().isEmpty())
        {
            EXPECT_FALSE (backup.exists()) << "an empty file holds nothing to keep";
        }
        else
        {
            EXPECT_FALSE (file.exists()) << text;
            EXPECT_EQ (backup.loadFileAsString(), text) << "kept, so no later save drops it";
        }
        // The empty cases come last and expect no backup, so one left behind by an earlier text
        // would make them fail.
        backup.deleteFile();
        file.deleteFile();
    }
}

TEST_F (WaveEditorStateTest, ThreeEffectsReadInOneMillisecondGetTheirOwnIds)
{
    const auto file = write ("three.json", R"({"effects": [
        {"type": "delay", "bypass": false, "parameters": {"mix": 0.25}},
        {"type": "delay", "bypass": true},
        {"type": "reverb"}]})");

    WaveEditorState state;
    ASSERT_TRUE (state.loadFromFile (file));
    const auto effects = state.getEffects();
    ASSERT_EQ (effects.size(), 3u);
    // Joining the types checks their values and their order in one comparison.
    EXPECT_EQ (effects[0].type + effects[1].type + effects[2].type, "delaydelayreverb");
    EXPECT_EQ (effects[0].params.at ("mix"), 0.25f);
    EXPECT_TRUE (effects[1].bypassed);
    std::set<juce::String> ids;
    for (const auto& effect : effects)
    {
        EXPECT_TRUE (isStateId (effect.id)) << effect.id;
        EXPECT_GE (idNumber (effect.id), frozenNow);
        ids.insert (effect.id);
    }
    EXPECT_EQ (ids.size(), 3u);

    // The set still holds the ids of the first read, so an id that was reused would be counted
    // here.
    ASSERT_TRUE (state.loadFromFile (file));
    for (const auto& effect : state.getEffects())
        EXPECT_EQ (ids.count (effect.id), 0u) << "a second read makes new ids";
}

TEST_F (WaveEditorStateTest, TwelveBreadcrumbsKeepTheLastTenWithNewIdsAndTheFilesCurrentIdMovesNothing)
{
    juce::String crumbs;
    // Writes n straight after "0.", so entry 12 gets a fade-in of 0.12. The file's ids 1 to 12 and
    // its timestamp 5 lie far below the frozen time, so any of them taken over unchanged would
    // fail the checks below.
    for (int n = 1; n <= 12; ++n)
        crumbs << (n > 1 ? "," : "") << R"({"state_id": "state_)" << n << R"(", "description": "c)" << n
               << R"(", "fade_in_position": 0.)" << n << R"(, "fade_out_position": 0.9, "trim_start": 0.3, "trim_end": 0.7, "timestamp": 5})";
    const auto file = write ("crumbs.json", R"({"fade": [0.05, 0.95], "trim": [0.1, 0.9], "breadcrumb_states": [)" + crumbs
                                                + R"(], "current_breadcrumb_state": "state_12"})");

    WaveEditorState state;
    const auto originalId = currentIdOf (state);
    ASSERT_TRUE (state.loadFromFile (file));
    const auto trail = trailOf (state);
    ASSERT_EQ (trail.size(), 10u);
    EXPECT_EQ (trail.front().description, "c3");
    EXPECT_EQ (trail.back().description, "c12");
    EXPECT_DOUBLE_EQ (trail.back().fadeIn, 0.12);
    for (const auto& crumb : trail)
    {
        EXPECT_GT (idNumber (crumb.id), idNumber (originalId)) << "new ids";
        EXPECT_EQ (crumb.timestamp, frozenNow) << "new timestamps";
    }
    EXPECT_EQ (currentIdOf (state), trail.back().id);
    // These come from the file's own fade and trim members. Had the current entry been applied,
    // the fade-in would be 0.12 and not 0.05.
    EXPECT_EQ (state.getFadePositions(), std::make_pair (0.05, 0.95));
    EXPECT_EQ (state.getTrimPositions(), std::make_pair (0.1, 0.9));

    // The same holds for a file this process wrote: its ids were issued before the re-created ones.
    WaveEditorState writer;
    writer.saveBreadcrumbState ("marked", 0.4, 0.6, 0.4, 0.6);
    // Makes the written file disagree with itself: its current entry says 0.4 and 0.6, its fade
    // member 0.0 and 1.0. The reader has to follow the fade member.
    writer.setFadePositions (0.0, 1.0);
    const auto written = folder_.getChildFile ("written.json");
    ASSERT_TRUE (writer.saveToFile (written));
    WaveEditorState reader;
    ASSERT_TRUE (reader.loadFromFile (written));
    EXPECT_EQ (reader.getFadePositions(), std::make_pair (0.0, 1.0));
    EXPECT_EQ (trailOf (reader).back().description, "marked");
}

TEST_F (WaveEditorStateTest, ASaveAndLoadRoundTripKeepsTheEdits)
{
    WaveEditorState source;
    source.setFadePositions (0.1, 0.85);
    source.setTrimPositions (0.05, 0.95);
    source.addEffect ("3f2a", "compressor", "My compressor");
    source.setEffectParameter ("3f2a", "threshold", -12.3f);
    source.setEffectParameter ("3f2a", "ratio", 4.0f);
    source.addEffect ("9b1c", "delay", "delay");
    source.setEffectBypassed ("9b1c", true);
    source.setEffectParameter ("9b1c", "mix", 0.3f);
    // One third has no finite decimal form, so this value comes back equal only if the file holds
    // enough digits for a float.
    source.setEffectParameter ("9b1c", "feedback", 1.0f / 3.0f);
    source.addEffect ("77aa", "reverb", "reverb");
    const auto file = folder_.getChildFile ("roundtrip.json");
    ASSERT_TRUE (source.saveToFile (file));

    WaveEditorState target;
    // Present before the load and absent from the file, so the size check below fails if a load
    // adds to the list and does not replace it.
    target.addEffect ("old", "chorus", "chorus");
    ASSERT_TRUE (target.loadFromFile (file));
    EXPECT_EQ (target.getFadePositions(), source.getFadePositions());
    EXPECT_EQ (target.getTrimPositions(), source.getTrimPositions());

    const auto written = source.getEffects();
    const auto read = target.getEffects();
    ASSERT_EQ (read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_EQ (read[i].type, written[i].type);
        EXPECT_EQ (read[i].name, written[i].type) << "names become the type ids";
        EXPECT_EQ (read[i].bypassed, written[i].bypassed);
        EXPECT_EQ (read[i].params, written[i].params);
    }
}

TEST_F (WaveEditorStateTest, TheAutosaveFollowsTheSessionFileUntilTheStateGivesItUp)
{
    const auto sampleA = folder_.getChildFile ("sample_A.json");
    {
        WaveEditorState seed;
        seed.addEffect ("a", "delay", "delay");
        ASSERT_TRUE (seed.saveToFile (sampleA));
        // Drops the autosave that the seed's add scheduled, so from here on the test's own state
        // is what writes to sample A.
        seed.stopTimer();
    }
    const auto autosave = WaveEditorState::getDefaultSessionFile();

    WaveEditorState state;
    ASSERT_TRUE (state.loadFromFile (sampleA));
    EXPECT_TRUE (state.isTimerRunning()) << "a load schedules the autosave";
    // The id is looked up because the load issued a new one. The "a" given to the seed is not in
    // the file.
    state.setEffectParameter (state.getEffects().at (0).id, "mix", 0.75f);
    state.timerCallback();
    EXPECT_TRUE (sampleA.loadFileAsString().contains ("\"mix\": 0.75"));
    EXPECT_FALSE (autosave.exists());

    // Moving to a sample without a session: the reset goes to the autosave file, never into A's.
    const auto savedA = sampleA.loadFileAsString();
    state.useAutosaveFile();
    EXPECT_EQ (state.getSessionFile(), juce::File());
    state.setFadePositions (0.0, 1.0);
    state.setTrimPositions (0.0, 1.0);
    for (const auto& effect : state.getEffects())
        state.removeEffect (effect.id);
    state.timerCallback();
    EXPECT_EQ (sampleA.loadFileAsString(), savedA);
    ASSERT_TRUE (autosave.existsAsFile());
    EXPECT_TRUE (autosave.loadFileAsString().contains ("\"effects\": []"));
    EXPECT_EQ (state.getSessionFile(), autosave);

    // Gives up the default file that the last autosave adopted. The explicit save then makes
    // sample B the session file, and the next autosave must follow it there and leave sample A as
    // it was.
    state.useAutosaveFile();
    const auto sampleB = folder_.getChildFile ("sample_B.json");
    ASSERT_TRUE (state.saveToFile (sampleB));
    state.addEffect ("b", "reverb", "reverb");
    state.timerCallback();
    EXPECT_TRUE (sampleB.loadFileAsString().contains ("reverb"));
    EXPECT_FALSE (sampleA.loadFileAsString().contains ("reverb"));
}

} // namespace
} // namespace tx5::tx4juce
