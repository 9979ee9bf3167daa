/*
 * Checks how free-form row names and drum categories are reduced to the few pattern roles, and how
 * roles turn back into categories and names. Names go through ordered rules, tested as a
 * parameterised table; categories go through a direct mapping, tested in one block together with
 * values outside the enum.
 */
#include "sequencer/PatternRole.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tx5
{
namespace
{

struct RoleCase
{
    const char* name;
    PatternRole role;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo (const RoleCase& c, std::ostream* os)
{
    *os << "\"" << c.name << "\"";
}

class PatternRoleFromNameTest : public ::testing::TestWithParam<RoleCase>
{
};

TEST_P (PatternRoleFromNameTest, FirstMatchingRuleWins)
{
    EXPECT_EQ (patternRoleFromName (GetParam().name), GetParam().role) << GetParam().name;
}

// "Snare Hat" gives Snare, so the snare rule comes before the hat rule, and "OPEN HH" shows that
// case is ignored. An empty name falls back to Kick.
INSTANTIATE_TEST_SUITE_P (Names, PatternRoleFromNameTest,
                          ::testing::Values (RoleCase { "Kick", PatternRole::Kick }, RoleCase { "Snare", PatternRole::Snare },
                                             RoleCase { "Hat", PatternRole::HiHat }, RoleCase { "Clap", PatternRole::Perc },
                                             RoleCase { "Bass Drum", PatternRole::Kick }, RoleCase { "808 bd", PatternRole::Kick },
                                             RoleCase { "Shaker", PatternRole::Perc }, RoleCase { "Ride", PatternRole::Kick },
                                             RoleCase { "", PatternRole::Kick }, RoleCase { "Snare Hat", PatternRole::Snare },
                                             RoleCase { "OPEN HH", PatternRole::HiHat }));

// Several categories share Perc, so the way back loses detail: Clap becomes Perc and returns as
// DrumCategory::Perc.
TEST (PatternRole, CategoriesMapToRolesAndBack)
{
    EXPECT_EQ (patternRoleFromCategory (DrumCategory::Kick), PatternRole::Kick);
    EXPECT_EQ (patternRoleFromCategory (DrumCategory::Snare), PatternRole::Snare);
    EXPECT_EQ (patternRoleFromCategory (DrumCategory::HiHat), PatternRole::HiHat);
    for (auto category : { DrumCategory::Tom, DrumCategory::Cymbal, DrumCategory::Ride, DrumCategory::Clap,
                           DrumCategory::Other })
        EXPECT_EQ (patternRoleFromCategory (category), PatternRole::Perc);

    EXPECT_EQ (patternRoleToCategory (PatternRole::Perc), DrumCategory::Perc);
    EXPECT_EQ (patternRoleToCategory (PatternRole::HiHat), DrumCategory::HiHat);
    // 9 is no declared role; it must give a defined fallback here and in patternRoleName.
    EXPECT_EQ (patternRoleToCategory ((PatternRole) 9), DrumCategory::Other);
    EXPECT_EQ (patternRoleName (PatternRole::HiHat), "HiHat");
    EXPECT_EQ (patternRoleName ((PatternRole) 9), "Unknown");
}

} // namespace
} // namespace tx5
