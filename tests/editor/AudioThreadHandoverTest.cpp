/*
 * Checks when AudioThreadHandover deletes the objects published through it. Each Tracked enters
 * its id in a std::set when constructed and removes it when destroyed, so comparing the set after
 * a step shows which objects still exist. The set is held by reference and must outlive the
 * handover, which is why it is declared first.
 */
#include "editor/AudioThreadHandover.h"

#include <gtest/gtest.h>

#include <set>

namespace tx5::tx4juce
{
namespace
{

/** Records which objects are alive. */
struct Tracked
{
    // Ids must differ between living objects: destroying one of two duplicates would remove the id
    // for both.
    Tracked (int idToUse, std::set<int>& aliveSet) : id (idToUse), alive (aliveSet) { alive.insert (id); }
    ~Tracked() { alive.erase (id); }

    int id;
    std::set<int>& alive;
};

TEST (AudioThreadHandover, AnObjectLivesUntilTheAudioThreadHasTakenANewerOne)
{
    std::set<int> alive;
    AudioThreadHandover<Tracked> handover;
    EXPECT_EQ (handover.acquire(), nullptr);

    handover.publish (std::make_unique<Tracked> (1, alive));
    EXPECT_EQ (handover.acquire()->id, 1);
    EXPECT_EQ (handover.acquire()->id, 1);

    // 2 is replaced before the audio thread saw it; 1 is still in use.
    handover.publish (std::make_unique<Tracked> (2, alive));
    handover.publish (std::make_unique<Tracked> (3, alive));
    EXPECT_EQ (alive, (std::set<int> { 1, 3 }));
    EXPECT_EQ (handover.latest()->id, 3);

    EXPECT_EQ (handover.acquire()->id, 3);
    EXPECT_EQ (alive, (std::set<int> { 1, 3 })); // the audio side frees nothing
    // Taking 3 only retired object 1; this call is what deletes it.
    handover.collectGarbage();
    EXPECT_EQ (alive, (std::set<int> { 3 }));
}

TEST (AudioThreadHandover, WithoutAnAudioThreadOnlyTheNewestIsKept)
{
    std::set<int> alive;
    {
        AudioThreadHandover<Tracked> handover;
        // Nothing is acquired between the calls, so each publish can drop its predecessor.
        for (int id = 0; id < 100; ++id)
            handover.publish (std::make_unique<Tracked> (id, alive));
        EXPECT_EQ (alive, (std::set<int> { 99 }));
    }
    EXPECT_TRUE (alive.empty());
}

} // namespace
} // namespace tx5::tx4juce
