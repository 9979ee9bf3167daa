/*
 * Tests how AppState saves its tree to a block and restores it, and how it behaves on blocks it
 * cannot use. Saving runs the bindings' save callbacks, which fill one child tree per id, and
 * writes a 6-byte header followed by the tree. Restoring replaces or merges the tree from that
 * format or from legacy JSON, then hands the children to the restore callbacks. A binding
 * registered after a save or restore gets its child later, through the message loop, so those
 * tests must pump messages. The last tests feed in oversized, deeply nested, cut and random data.
 */
#include "core/AppState.h"
#include "core/UserFile.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

namespace tx5
{

namespace
{
// The restore callback appends "id=value" to trace, so a test sees which bindings ran, in what
// order and with which data. trace is held by reference and value as a bare pointer, so both must
// outlive the binding.
AppState::Binding recordingBinding (const char* id, juce::StringArray& trace, const char* value = "saved")
{
    return { id, 1,
             [id, value] (juce::ValueTree& child) { child.setProperty ("value", value, nullptr); },
             [id, &trace] (const juce::ValueTree& child) { trace.add (juce::String (id) + "=" + child["value"].toString()); } };
}

juce::MemoryBlock blockOf (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (const auto b : bytes)
    {
        const auto byte = (char) b;
        block.append (&byte, 1);
    }
    return block;
}

// The block holds the UTF-8 bytes without a terminating zero, so a reader has to go by the size.
juce::MemoryBlock textBlock (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

void restore (AppState& state, const juce::MemoryBlock& block)
{
    state.deserialize (block.getData(), (int) block.getSize());
}

/** A saved state with a few bindings, nested children and every kind of property value. */
juce::MemoryBlock makeRichBlock()
{
    AppState state;
    AppState::ScopedBinding ui (state, { "ui", 1, [] (juce::ValueTree& child)
    {
        child.setProperty ("currentPage", 3, nullptr);
        child.setProperty ("loadedFolder", "/home/user/Drums", nullptr);
        child.setProperty ("big", (juce::int64) 1 << 40, nullptr);
        child.setProperty ("ratio", 0.25, nullptr);
        child.setProperty ("flag", true, nullptr);
        juce::Array<juce::var> list { 1, "two", juce::Array<juce::var> { 3.0 } };
        child.setProperty ("list", list, nullptr);
        child.setProperty ("blob", juce::var (juce::MemoryBlock ("abc", 3)), nullptr);
        juce::ValueTree nested ("stems");
        nested.appendChild (juce::ValueTree ("stem", { { "file", "/a.wav" } }), nullptr);
        child.appendChild (nested, nullptr);
    }, {} });

    juce::MemoryBlock block;
    state.serialize (block);
    return block;
}
} // namespace

TEST (AppState, TokensCountFromOneAndAreNeverReused)
{
    AppState state;
    EXPECT_EQ (state.registerBinding ({ "a", 1, {}, {} }), 1);
    EXPECT_EQ (state.registerBinding ({ "b", 1, {}, {} }), 2);
    state.unregisterBinding (1);
    // The id "a" is registered again, but gets token 3, not the freed 1. An old token can
    // therefore never remove a newer binding, as the repeated unregister below shows: it logs and
    // leaves both bindings in place.
    EXPECT_EQ (state.registerBinding ({ "a", 1, {}, {} }), 3);

    test::LogCapture log;
    state.unregisterBinding (1);
    EXPECT_TRUE (log.contains ("[AppState] unregisterBinding token=1 NOT FOUND"));
    EXPECT_EQ (state.getNumBindings(), 2);
}

TEST (AppState, ABlockReadsBackIntoAnEqualTreeAndRestoresEveryBindingInOrder)
{
    juce::StringArray trace;
    AppState source;
    AppState::ScopedBinding first (source, recordingBinding ("first", trace, "one"));
    AppState::ScopedBinding second (source, recordingBinding ("second", trace, "two"));
    juce::MemoryBlock block;
    source.serialize (block);

    // The header is the four letters TXAS, then two version bytes, 1 and 0. The tree's own data
    // starts at byte 6, an offset that later tests rely on.
    ASSERT_GE (block.getSize(), 6u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (block.getData()), 4), "TXAS");
    EXPECT_EQ (static_cast<const juce::uint8*> (block.getData())[4], 1);
    EXPECT_EQ (static_cast<const juce::uint8*> (block.getData())[5], 0);
    EXPECT_TRUE (source.isRestoreReady()) << "a save makes later bindings drain";

    AppState target;
    // Registered in the opposite order to the source, with one id the block does not have.
    // Callbacks follow the target's registration order, not the order in the tree, and "missing"
    // is counted as missed without being called.
    AppState::ScopedBinding targetSecond (target, recordingBinding ("second", trace));
    AppState::ScopedBinding targetFirst (target, recordingBinding ("first", trace));
    AppState::ScopedBinding missing (target, recordingBinding ("missing", trace));
    EXPECT_FALSE (target.isRestoreReady());

    test::LogCapture log;
    restore (target, block);
    EXPECT_TRUE (target.getRoot().isEquivalentTo (source.getRoot()));
    EXPECT_EQ (trace, juce::StringArray ({ "second=two", "first=one" }));
    EXPECT_TRUE (log.contains ("[AppState] === deserialize END (restored=2 missed=1) ==="));
    EXPECT_EQ ((int) target.getRoot()["version"], 1);
    // The child's version is the number given in the binding, not something its save callback
    // wrote.
    EXPECT_EQ ((int) target.getRoot().getChildWithName ("first")["version"], 1);
}

TEST (AppState, BindingsRegisteredAfterARestoreAreDrainedOnceAndOnlyAsynchronously)
{
    juce::MemoryBlock block;
    {
        AppState saved;
        juce::StringArray unused;
        AppState::ScopedBinding page (saved, recordingBinding ("page", unused, "kept"));
        saved.serialize (block);
    }

    AppState state;
    // No binding exists yet, so the data stays in the tree until one with a matching id is
    // registered.
    restore (state, block);

    juce::StringArray trace;
    auto late = std::make_unique<AppState::ScopedBinding> (state, recordingBinding ("page", trace));
    AppState::ScopedBinding twin (state, recordingBinding ("page", trace));
    // A binding without a restore callback must be accepted and skipped when the queue drains.
    AppState::ScopedBinding noRestore (state, { "page", 1, {}, {} });
    EXPECT_TRUE (trace.isEmpty()) << "never inside registerBinding";

    test::pumpMessages (20);
    // Both bindings with the id "page" get the value: reading a child does not use it up.
    EXPECT_EQ (trace, juce::StringArray ({ "page=kept", "page=kept" }));

    test::LogCapture log;
    auto gone = std::make_unique<AppState::ScopedBinding> (state, recordingBinding ("page", trace));
    // The token is read while the binding still exists, because the expected log line needs it.
    // The pending call looks its binding up by token and finds it gone, so the callback does not
    // run.
    const auto goneToken = gone->getToken();
    gone.reset();
    test::pumpMessages (20);
    EXPECT_EQ (trace.size(), 2);
    EXPECT_TRUE (log.contains ("late-drain skipped: binding token " + juce::String (goneToken)
                               + " unregistered before async fire"));
}

TEST (AppState, ALateDrainAfterTheStateIsGoneDoesNothing)
{
    juce::StringArray trace;
    {
        AppState state;
        AppState::ScopedBinding page (state, recordingBinding ("page", trace));
        // Makes the state ready, so that the next registration queues a drain. The scope then ends
        // before any message is pumped, and the queued call fires with the state already
        // destroyed. Only trace still exists by then.
        state.snapshotAllBindings();
        AppState::ScopedBinding late (state, recordingBinding ("page", trace));
    }
    test::pumpMessages (20);
    EXPECT_TRUE (trace.isEmpty());
}

TEST (AppState, AFailingCallbackIsLoggedAndTheOthersStillRun)
{
    AppState state;
    juce::StringArray trace;
    // Registered before "good", so an exception that escaped either loop would keep "good" from
    // running.
    AppState::ScopedBinding bad (state, { "bad", 1, [] (juce::ValueTree&) { throw std::runtime_error ("disk full"); },
                                          [] (const juce::ValueTree&) { throw std::runtime_error ("corrupt"); } });
    AppState::ScopedBinding good (state, recordingBinding ("good", trace));

    test::LogCapture log;
    juce::MemoryBlock block;
    state.serialize (block);
    EXPECT_TRUE (log.contains ("[AppState]   snapshot 'bad' FAILED: disk full"));
    restore (state, block);
    EXPECT_TRUE (log.contains ("[AppState]   binding 'bad' restore FAILED: corrupt"));
    EXPECT_EQ (trace, juce::StringArray ({ "good=saved" }));
    // A callback that throws counts neither as restored nor as missed: its child was found, but
    // the restore did not finish.
    EXPECT_TRUE (log.contains ("(restored=1 missed=0)"));
}

// One input block and what must hold after it. bindingsRun tells apart the blocks that end the
// restore early from those that fail later and still run the callbacks on the old tree.
struct BlockCase
{
    const char* name;
    juce::MemoryBlock block;
    bool treeKept;       // the tree keeps what it held before
    bool bindingsRun;
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo (const BlockCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppStateBlocks : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P (AppStateBlocks, FollowTheFailureTable)
{
    const auto& c = GetParam();
    AppState state;
    auto child = juce::ValueTree ("page");
    child.setProperty ("value", "before", nullptr);
    // getRoot() gives a const reference. A ValueTree is a handle to shared data, so the child
    // added here becomes part of the state's own tree.
    const_cast<juce::ValueTree&> (state.getRoot()).appendChild (child, nullptr);

    juce::StringArray trace;
    AppState::ScopedBinding page (state, recordingBinding ("page", trace));
    restore (state, c.block);

    // Even a block that is refused marks the state as ready, so bindings registered later still
    // get drained.
    EXPECT_TRUE (state.isRestoreReady());
    if (c.treeKept)
    {
        EXPECT_EQ (state.getRoot().getChildWithName ("page")["value"].toString(), "before");
    }
    EXPECT_EQ (! trace.isEmpty(), c.bindingsRun);
}

// Blocks with no bytes, or with the magic but fewer than 6 bytes, stop before the callbacks. The
// others run them on the unchanged tree. "threeBytes" is too short to hold the magic, so it goes
// the same way as unknown text.
INSTANTIATE_TEST_SUITE_P (
    Blocks, AppStateBlocks,
    ::testing::Values (BlockCase { "empty", {}, true, false },
                       BlockCase { "magicAndOneByte", blockOf ({ 'T', 'X', 'A', 'S', 1 }), true, false },
                       BlockCase { "magicWithGarbage", blockOf ({ 'T', 'X', 'A', 'S', 1, 0, 0x7f, 0x13 }), true, true },
                       BlockCase { "jsonArray", textBlock ("[1, 2]"), true, true },
                       BlockCase { "jsonNotAnObject", textBlock ("{ not json"), true, true },
                       BlockCase { "otherFirstByte", textBlock ("XYZ"), true, true },
                       BlockCase { "threeBytes", blockOf ({ 'T', 'X', 'A' }), true, true }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (AppState, AnyFormatVersionIsReadAndAnotherRootTypeIsRefused)
{
    auto block = makeRichBlock();
    // Byte 4 is the low version byte of the header; 7 is a value the writer does not produce.
    static_cast<juce::uint8*> (block.getData())[4] = 7;
    AppState state;
    restore (state, block);
    EXPECT_EQ ((int) state.getRoot().getChildWithName ("ui")["currentPage"], 3);
    EXPECT_EQ (state.getRoot().getChildWithName ("ui").getChildWithName ("stems").getNumChildren(), 1);

    juce::MemoryBlock other ("TXAS\x01\x00", 6);
    juce::MemoryOutputStream tree;
    // A well-formed tree under a valid header, so the root's type name is the one reason to refuse
    // it.
    juce::ValueTree ("SomethingElse").writeToStream (tree);
    other.append (tree.getData(), tree.getDataSize());
    restore (state, other);
    EXPECT_EQ ((int) state.getRoot().getChildWithName ("ui")["currentPage"], 3) << "wrong root type leaves the tree";
}

// A tree keeps its first 256 properties and the rest are skipped unread (JUCE's reader took minutes for a
// million); what follows them, children and siblings, reads as written. (Blocks within the bound read back
// equal: ABlockReadsBackIntoAnEqualTreeAndRestoresEveryBindingInOrder.)
TEST (AppState, ATreeKeepsItsFirst256PropertiesAndTheRestOfTheBlockReadsWhole)
{
    AppState writer;
    AppState::ScopedBinding ui (writer, { "ui", 1, [] (juce::ValueTree& child)
    {
        // Numbers and texts alternate, so the properties to be skipped differ in type and length.
        // A wrong step over one of them would misread the child and the sibling that follow.
        for (int i = 0; i < 300; ++i)
            child.setProperty ("p" + juce::String (i), i % 2 == 0 ? juce::var (i) : juce::var ("text " + juce::String (i)), nullptr);
        child.appendChild (juce::ValueTree ("stems", { { "count", 2 } }), nullptr);
    }, {} });
    AppState::ScopedBinding smode (writer, { "smode", 1, [] (juce::ValueTree& child) { child.setProperty ("bpm", 128.0, nullptr); }, {} });
    juce::MemoryBlock block;
    writer.serialize (block);

    AppState state;
    test::LogCapture log;
    restore (state, block);
    const auto restored = state.getRoot().getChildWithName ("ui");
    // "version" comes first and takes one of the 256 places, leaving 255 for p0 to p254. The tree
    // has 301 properties in all, so 301 - 256 = 45 are skipped, as the log line says.
    ASSERT_EQ (restored.getNumProperties(), 256);
    EXPECT_EQ ((int) restored["version"], 1) << "written first";
    EXPECT_EQ (restored["p1"].toString(), "text 1");
    EXPECT_EQ ((int) restored["p254"], 254);
    EXPECT_FALSE (restored.hasProperty ("p255"));
    EXPECT_EQ ((int) restored.getChildWithName ("stems")["count"], 2);
    EXPECT_EQ ((double) state.getRoot().getChildWithName ("smode")["bpm"], 128.0);
    EXPECT_TRUE (log.contains ("45 properties past 256 in one tree not read"));
}

TEST (AppState, LegacyJsonMergesUiSModeAndMidi)
{
    AppState state;
    juce::StringArray trace;
    AppState::ScopedBinding midi (state, { "midi", 1, {}, [&] (const juce::ValueTree& child)
                                           { trace.add (juce::String (child.getNumChildren())); } });

    // Leading white space must not hide the opening brace. The stemFiles array becomes a "stems"
    // child with one entry per path, the 7 in "midi" is dropped because it is not an object, and
    // the unknown key "other" is ignored.
    restore (state, textBlock ("  \n{ \"ui\": { \"currentPage\": 9 }, \"smode\": { \"sourceFile\": \"/song.wav\", "
                               "\"stemFiles\": [\"/d.wav\", \"/b.wav\"] }, \"midi\": [ 7, { \"note\": 60 }, { \"note\": 61 } ], "
                               "\"other\": 1 }"));

    const auto& root = state.getRoot();
    EXPECT_EQ ((int) root.getChildWithName ("ui")["currentPage"], 9);
    const auto smode = root.getChildWithName ("smode");
    EXPECT_FALSE (smode.hasProperty ("stemFiles"));
    EXPECT_EQ (smode.getChildWithName ("stems").getNumChildren(), 2);
    EXPECT_EQ (smode.getChildWithName ("stems").getChild (1)["file"].toString(), "/b.wav");
    EXPECT_EQ (root.getChildWithName ("midi").getNumChildren(), 2);
    EXPECT_EQ ((int) root.getChildWithName ("midi").getChild (1)["note"], 61);
    EXPECT_EQ (trace, juce::StringArray ({ "2" }));
    EXPECT_FALSE (root.getChildWithName ("other").isValid());
}

// The host's block ends mid-character: the reader must not look past it (the sanitizer run sees it if it
// does), and such text is no state this program wrote.
TEST (AppState, LegacyJsonCutInsideACharacterIsIgnoredWithinTheBlock)
{
    // The tails are one and two bytes of a three-byte character, and three bytes of a four-byte
    // one.
    for (const auto* tail : { "\xe2", "\xe2\x80", "\xf0\x9f\x8e" })
    {
        const auto text = std::string ("{ \"ui\": { \"currentPage\": 3 }, \"x\": \"") + tail;
        // An exact-size heap copy with no terminator. Passing text.data() would hide a read past
        // the end, since std::string keeps a zero there.
        const std::unique_ptr<char[]> block (new char[text.size()]);
        std::memcpy (block.get(), text.data(), text.size());

        AppState state;
        state.deserialize (block.get(), (int) text.size());
        EXPECT_TRUE (state.isRestoreReady());
        EXPECT_FALSE (state.getRoot().getChildWithName ("ui").isValid());
    }
}

TEST (AppState, EnsureVersionKeepsAnExistingValue)
{
    AppState state;
    const_cast<juce::ValueTree&> (state.getRoot()).setProperty ("version", 3, nullptr);
    state.ensureVersionProperty();
    EXPECT_EQ ((int) state.getRoot()["version"], 3);
}

TEST (AppState, TreeChangesAreReported)
{
    // Declared before the state, because the callback holds it by reference and has to find it
    // alive for as long as the state exists. The check asks for more than 0, not an exact count,
    // as one save may change the tree several times.
    int changes = 0;
    AppState state ([&] { ++changes; });
    AppState::ScopedBinding page (state, { "page", 1, [] (juce::ValueTree& child) { child.setProperty ("x", 1, nullptr); }, {} });
    juce::MemoryBlock block;
    state.serialize (block);
    EXPECT_GT (changes, 0);
}

// Hostile blocks: JUCE's reader trusts the counts in the data, so these must be refused before it runs.
TEST (AppState, BlocksThatAskForHugeCountsOrEndlessNestingAreRefused)
{
    const std::vector<juce::MemoryBlock> hostile {
        // root "TX5AppState", no properties, 0x7fffffff children
        juce::MemoryBlock ("TXAS\x01\x00TX5AppState\x00\x00\x04\xff\xff\xff\x7f", 22),
        // one property holding an array of 0x7fffffff elements
        juce::MemoryBlock ("TXAS\x01\x00TX5AppState\x00\x01" "a\x00\x01\x07\x04\xff\xff\xff\x7f", 26),
        // one property holding a 2 GB binary value
        juce::MemoryBlock ("TXAS\x01\x00TX5AppState\x00\x01" "a\x00\x04\xff\xff\xff\x7f\x08", 25),
    };
    // The checker gets the data behind the 6-byte header. The same blocks go through deserialize
    // below, which must leave the tree without children.
    for (const auto& block : hostile)
        EXPECT_FALSE (AppState::isReadableTree (static_cast<const char*> (block.getData()) + 6, block.getSize() - 6));

    // Arrays nested far deeper than any state: one property, then 100000 one-element arrays.
    juce::MemoryOutputStream deep;
    // The literal is split before the letter a because a is a hex digit: written together, \x01a
    // would be read as one escape.
    deep.write ("TXAS\x01\x00TX5AppState\x00\x01" "a\x00", 21);
    for (int i = 0; i < 100000; ++i)
    {
        deep.writeCompressedInt (2);
        deep.writeByte (7);
        deep.writeCompressedInt (1);
    }
    EXPECT_FALSE (AppState::isReadableTree (static_cast<const char*> (deep.getData()) + 6, deep.getDataSize() - 6));

    AppState state;
    for (const auto& block : hostile)
        restore (state, block);
    state.deserialize (deep.getData(), (int) deep.getDataSize());
    EXPECT_EQ (state.getRoot().getNumChildren(), 0);

    EXPECT_FALSE (isShallowJson (juce::String ("{\"a\":") + juce::String::repeatedString ("[", 100000)));
    // Brackets inside a quoted string are text and must not count as nesting.
    EXPECT_TRUE (isShallowJson ("{\"a\": \"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\"}"));
    // Nothing is asserted here: the check is that the call returns and does not run out of stack
    // on 200000 open brackets.
    state.importLegacyJson (juce::String ("{\"ui\":") + juce::String::repeatedString ("[", 200000));
}

TEST (AppState, TruncatedAndMutatedBlocksNeverCrashTheReader)
{
    const auto rich = makeRichBlock();
    const auto* bytes = static_cast<const juce::uint8*> (rich.getData());
    // The starting block must be acceptable. Otherwise the changed copies below might all be
    // refused early and test little of the reader.
    ASSERT_TRUE (AppState::isReadableTree (bytes + 6, rich.getSize() - 6));

    AppState state;
    // Tries each length from 0 to the full size, so the data ends once at every byte, inside the
    // header as well. One state takes all the blocks, so leftovers from an earlier one are covered
    // too.
    for (size_t length = 0; length <= rich.getSize(); ++length)
        state.deserialize (bytes, (int) length);

    // The fixed seed gives the same blocks on every run, so a failure can be repeated.
    std::mt19937 random (20261221);
    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock mutated (rich);
        auto* data = static_cast<juce::uint8*> (mutated.getData());
        const auto flips = 1 + (int) (random() % 4);
        // Overwrites one to four bytes, from offset 6 on. The header stays intact, or the block
        // would be taken for something other than a saved tree and miss the reader under test.
        for (int i = 0; i < flips; ++i)
            data[6 + random() % (mutated.getSize() - 6)] = (juce::uint8) random();
        state.deserialize (data, (int) mutated.getSize());
    }

    for (int round = 0; round < 500; ++round)
    {
        // Sizes run from 6 to 205 bytes; 6 is a header with no tree behind it.
        juce::MemoryBlock noise (6 + random() % 200);
        auto* data = static_cast<juce::uint8*> (noise.getData());
        std::memcpy (data, "TXAS\x01\x00", 6);
        for (size_t i = 6; i < noise.getSize(); ++i)
            data[i] = (juce::uint8) random();
        state.deserialize (data, (int) noise.getSize());
    }
    // Reaching this line is the result. What the state holds after random input is not checked.
    SUCCEED();
}

} // namespace tx5
