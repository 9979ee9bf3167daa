/*
 * Runs the shared-store checks on the user pattern database. PatternSide adapts the database to
 * the interface of those checks, and kinds() describes its file and how to reset and open it. The
 * tests and the child role both work from that one description.
 */
#include "sequencer/UserPatternDatabase.h"

#include "support/SharedStoreSides.h"

namespace tx5
{

namespace
{
struct PatternSide final : test::StoreSide
{
    void add (const juce::String& tag) override
    {
        db.learnPattern (tag, DrumCategory::Kick, { 1, 0, 0, 0, 1, 0, 0, 0 }, "House", {}, false);
    }
    void clear() override
    {
        // Covers the Kick category alone, which is where add() puts its patterns.
        for (const auto& pattern : db.getPatternsForCategory (DrumCategory::Kick))
            db.deletePattern (pattern.id);
    }
    UserPatternDatabase db { UserPatternDatabase::getDefaultFile() };
};

const std::vector<test::SharedStoreKind>& kinds()
{
    static const std::vector<test::SharedStoreKind> all {
        { "userPatterns", &UserPatternDatabase::getDefaultFile, "patterns", "name",
          [] { UserPatternDatabase::getDefaultFile().deleteFile(); }, [] { return std::make_unique<PatternSide>(); } },
    };
    return all;
}

// Built during static initialisation; kinds() holds its list in a function-local static, so the
// list exists whenever it is first asked for.
const test::ChildRole storeSide (test::storeSideRole, [] (const juce::StringArray& args) { return test::playStoreSide (kinds(), args); });

class SharedPatternFile : public ::testing::Test
{
protected:
    // Deletes the pattern file, so that no test starts with the patterns of the one before.
    void TearDown() override { kinds().front().reset(); }
};
} // namespace

TEST_F (SharedPatternFile, SavesOfTwoProcessesAtOnceKeepBothSidesPatterns)
{
    test::expectSavesAtOnceKeepBothSides (kinds().front());
}

TEST_F (SharedPatternFile, PatternsDeletedInOneProcessAreNotWrittenBackByTheOther)
{
    test::expectAClearIsNotUndone (kinds().front());
}

} // namespace tx5
