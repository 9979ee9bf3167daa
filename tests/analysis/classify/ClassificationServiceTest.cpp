/*
 * Checks the labelled-hit store and the classifier built on it. ClassificationService adds hits to
 * a LabeledHitDB and classifies a fingerprint by a vote of its nearest tagged hits, or by its
 * strongest frequency band when the vote cannot be used. The result's method tells the path: 0 for
 * the vote, 1 for too few tagged hits, 2 for neighbours too far away. The later tests cover the
 * file: its format, tolerant reading, backups, the move to a user copy, and use from several
 * threads.
 */
#include "analysis/classify/ClassificationService.h"

#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <thread>

namespace tx5
{

namespace
{
HitFingerprint fingerprintWithBands (std::array<float, 6> bands)
{
    HitFingerprint f;
    f.bandEnergies = bands;
    return f;
}

// A fingerprint at exactly the given distance from the all-zero one (through the first band).
HitFingerprint atDistance (float distance)
{
    return fingerprintWithBands ({ distance, 0, 0, 0, 0, 0 });
}

class LabeledHitTest : public ::testing::Test
{
protected:
    // Declared first because the two paths below are built from it, and members are initialised in
    // declaration order.
    juce::File folder_ = test::makeTempFolder ("hits");
    juce::File installFile_ = folder_.getChildFile ("program/data/labeled_hits.json");
    juce::File userFile_ = folder_.getChildFile ("user/labeled_hits.json");

    // Each call opens a new database on the same two files, so a second call acts like a restart
    // of the program.
    std::unique_ptr<LabeledHitDB> makeDb() { return std::make_unique<LabeledHitDB> (installFile_, userFile_); }

    // Stores identical hits, so a test can give the vote an exact count at an exact distance.
    static void addHits (ClassificationService& service, int count, HitTags tags, float distance)
    {
        for (int i = 0; i < count; ++i)
            service.addLabeledHit (atDistance (distance), tags, "/loops/a.wav", 0.5f);
    }
};
} // namespace

TEST (HitTagText, TagsToStringIgnoresTheCustomBit)
{
    // The numbers are sums of single bits: 3 is 1 + 2, K and S. 257 is 256 + 1, where the discard
    // bit hides the K; 513 is 512 + 1, where the custom bit is ignored and K remains. With 512
    // alone nothing is left to show, so it reads like 0.
    EXPECT_EQ (ClassificationService::tagsToString (3), "K&S");
    EXPECT_EQ (ClassificationService::tagsToString (0), "?");
    EXPECT_EQ (ClassificationService::tagsToString (257), "DISCARD");
    EXPECT_EQ (ClassificationService::tagsToString (513), "K");
    EXPECT_EQ (ClassificationService::tagsToString (512), "?");
    EXPECT_EQ (ClassificationService::tagsToString (64 | 128 | 4), "H&CL&T");
}

TEST (HitTagText, TagMaskToStringShowsCustom)
{
    // Here the custom bit hides the drum tags, so 513 no longer shows its K, but discard still
    // wins over custom.
    EXPECT_EQ (tagMaskToString (512), "CUSTOM");
    EXPECT_EQ (tagMaskToString (513), "CUSTOM");
    EXPECT_EQ (tagMaskToString (256 | 512), "DISCARD");
    EXPECT_EQ (tagMaskToString (3), "K&S");
    EXPECT_EQ (tagMaskToString (0), "?");
    EXPECT_EQ (tagMaskToString (8 | 16 | 32), "C&P&R");
}

TEST (HitCategoryNames, NamesAndUnknown)
{
    EXPECT_EQ (ClassificationService::categoryName (HitCategory::Kick), "KICK");
    EXPECT_EQ (ClassificationService::categoryName (HitCategory::OpenHat), "OPEN HAT");
    EXPECT_EQ (ClassificationService::categoryName (HitCategory::Fill), "FILL");
    EXPECT_EQ (ClassificationService::categoryName (HitCategory::Unknown), "???");
    EXPECT_EQ (ClassificationService::categoryName (static_cast<HitCategory> (13)), "???");
}

TEST_F (LabeledHitTest, WorkedVoteAnswersKickByTheNeighbours)
{
    auto db = makeDb();
    ClassificationService service (*db);
    addHits (service, 3, hitTag::kick, 0.1f);
    addHits (service, 2, hitTag::snare, 0.2f);

    const auto result = service.classify (atDistance (0.0f));
    EXPECT_EQ (result.method, 0);
    EXPECT_EQ (result.category, HitCategory::Kick);
    EXPECT_EQ (result.tags, hitTag::kick);
    EXPECT_EQ (result.neighbourCount, 5);
    // The average is (3 * 0.1 + 2 * 0.2) / 5 = 0.14.
    EXPECT_NEAR (result.averageDistance, 0.14f, 1e-5f);
    // Confidence is closeness times the winner's share of the votes. The weights match 1 /
    // (distance + 0.01): kick has 3 / 0.11 = 27.27 and snare 2 / 0.21 = 9.52, a share of 0.741.
    // Closeness is 1 - 0.14 / 0.5 = 0.72, and 0.72 * 0.741 gives 0.534.
    EXPECT_NEAR (result.confidence, (1.0f - 0.28f) * (27.2727f / (27.2727f + 9.5238f)), 1e-4f);
    EXPECT_NEAR (result.confidence, 0.534f, 1e-3f);
}

TEST_F (LabeledHitTest, FourTaggedHitsUseTheBandHeuristic)
{
    auto db = makeDb();
    ClassificationService service (*db);
    // Seven hits are stored but four carry a tag, one short of the five the vote needs.
    addHits (service, 4, hitTag::snare, 0.0f);
    addHits (service, 3, 0, 0.0f); // untagged hits do not count

    const auto result = service.classify (fingerprintWithBands ({ 0, 0, 0, 0, 1, 0 }));
    EXPECT_EQ (result.method, 1);
    EXPECT_EQ (result.category, HitCategory::HiHat);
    EXPECT_EQ (result.tags, hitTag::hiHat);
    // No neighbours were used, so the distance is the placeholder 999 and must not be read as a
    // measurement.
    EXPECT_FLOAT_EQ (result.averageDistance, 999.0f);
    EXPECT_EQ (result.neighbourCount, 0);
    EXPECT_EQ (result.dominantBand, 4);
    // Confidence on this path is the strongest band's share of the total, here 1 of 1.
    EXPECT_FLOAT_EQ (result.confidence, 1.0f);
    EXPECT_FALSE (service.hasEnoughLabeledHits (5));

    // The fifth tagged hit is enough to switch the same service to the vote.
    addHits (service, 1, hitTag::snare, 0.0f);
    EXPECT_TRUE (service.hasEnoughLabeledHits (5));
    EXPECT_EQ (service.classify (atDistance (0.0f)).method, 0);
}

TEST_F (LabeledHitTest, IdenticalNeighboursAreFullyConfident)
{
    auto db = makeDb();
    ClassificationService service (*db);
    addHits (service, 5, hitTag::tom, 0.3f);
    const auto result = service.classify (atDistance (0.3f));
    EXPECT_EQ (result.method, 0);
    // The average distance is 0 and one tag holds all the weight, so both factors are 1. The
    // weight must stay finite at distance 0.
    EXPECT_FLOAT_EQ (result.confidence, 1.0f);
    EXPECT_EQ (result.category, HitCategory::Tom);
}

TEST_F (LabeledHitTest, DistantNeighboursFallBackToTheBands)
{
    auto db = makeDb();
    ClassificationService service (*db);
    addHits (service, 5, hitTag::kick, 0.5f);
    const auto result = service.classify (fingerprintWithBands ({ 0, 0, 0, 0, 0, 0 }));
    // At an average of 0.5 the closeness factor reaches 0, so the bands decide. The neighbour
    // count and distance are still reported, unlike with method 1.
    EXPECT_EQ (result.method, 2);
    EXPECT_EQ (result.neighbourCount, 5);
    EXPECT_NEAR (result.averageDistance, 0.5f, 1e-6f);
    // All-zero bands: band 0 with no share.
    EXPECT_EQ (result.category, HitCategory::Kick);
    EXPECT_EQ (result.dominantBand, 0);
    // The band total is 0 as well, so the share has to be a plain 0 and not the NaN of 0 / 0.
    EXPECT_FLOAT_EQ (result.confidence, 0.0f);
}

TEST_F (LabeledHitTest, EqualWeightsGoToTheSmallerTagValue)
{
    auto db = makeDb();
    ClassificationService service (*db);
    // Snare is stored first, so a tie settled by insertion order would fail. Both tags weigh the
    // same, and kick wins as 1 against 2.
    addHits (service, 2, hitTag::snare, 0.1f);
    addHits (service, 2, hitTag::kick, 0.1f);
    // Calls the classifier directly with four neighbours, because the service would not vote on so
    // few hits.
    EXPECT_EQ (HitClassifier::predict (*db, atDistance (0.0f), 4).tags, hitTag::kick);
}

TEST_F (LabeledHitTest, DiscardAndUnpairedMultiTagsHaveNoCategory)
{
    for (const HitTags tags : { (HitTags) (hitTag::discard | hitTag::kick), (HitTags) (hitTag::ride | hitTag::clap) })
    {
        auto db = makeDb();
        ClassificationService service (*db);
        addHits (service, 5, tags, 0.0f);
        const auto result = service.classify (atDistance (0.0f));
        EXPECT_EQ (result.method, 0);
        EXPECT_EQ (result.category, HitCategory::Unknown);
        // The winning tags are returned whole even though no single category fits them.
        EXPECT_EQ (result.tags, tags);
        installFile_.deleteFile();
    }
    EXPECT_EQ (ClassificationService::tagsToString (hitTag::discard | hitTag::kick), "DISCARD");
}

TEST_F (LabeledHitTest, MultiTagVoteTakesTheFirstDrumOfTheOrder)
{
    auto db = makeDb();
    ClassificationService service (*db);
    // The combination is voted on as one value; Snare comes before HiHat when it is reduced to a
    // category.
    addHits (service, 5, hitTag::snare | hitTag::hiHat, 0.0f);
    EXPECT_EQ (service.classify (atDistance (0.0f)).category, HitCategory::Snare);
}

struct BandCase
{
    std::array<float, 6> bands;
    HitCategory category;
    HitTags tags;
    // The expected band index is kept apart from the category because two bands can share one:
    // bands 2 and 3 both mean Snare.
    int band;
};

class BandHeuristic : public ::testing::TestWithParam<BandCase>
{
};

TEST_P (BandHeuristic, StrongestBandDecides)
{
    const auto folder = test::makeTempFolder ("bands");
    // Neither file exists, so the database is empty and the service has to use the bands.
    LabeledHitDB db (folder.getChildFile ("a.json"), folder.getChildFile ("b.json"));
    ClassificationService service (db);
    const auto c = GetParam();
    const auto result = service.classify (fingerprintWithBands (c.bands));
    EXPECT_EQ (result.category, c.category);
    EXPECT_EQ (result.tags, c.tags);
    EXPECT_EQ (result.dominantBand, c.band);
}

// In the first case bands 2 and 5 tie at 2, and the lower index wins.
INSTANTIATE_TEST_SUITE_P (Bands, BandHeuristic,
                          ::testing::Values (BandCase { { 0, 0, 2, 0, 0, 2 }, HitCategory::Snare, hitTag::snare, 2 },
                                             BandCase { { 0, 0, 0, 0, 0, 3 }, HitCategory::Crash, hitTag::crash, 5 },
                                             BandCase { { 0, 0, 0, 3, 0, 0 }, HitCategory::Snare, hitTag::snare, 3 },
                                             BandCase { { 0, 4, 0, 0, 0, 0 }, HitCategory::Kick, hitTag::kick, 1 }));

TEST_F (LabeledHitTest, FileIsOneCrLfLineWithVersionText)
{
    {
        auto db = makeDb();
        LabeledHit hit;
        hit.id = "abc";
        hit.fingerprint = fingerprintWithBands ({ 1, 2, 3, 4, 5, 6 });
        hit.fingerprint.temporalCentroid = 0.25f;
        hit.userTags = 3;
        hit.timeSeconds = 1.5f;
        hit.strength = 0.75f;
        hit.sourceFile = "/loops/b.wav";
        // This value does not fit in 32 bits, so the round trip also shows that the time is stored
        // as a 64-bit number.
        hit.labeledAt = 1700000000123;
        db->addHit (hit);
        // Saved at once, not only at exit.
        ASSERT_TRUE (installFile_.existsAsFile());
    }

    const auto text = installFile_.loadFileAsString();
    EXPECT_TRUE (text.endsWith ("}\r\n"));
    // The first line feed is also the last character, which proves that the whole file is a single
    // line.
    EXPECT_EQ (text.indexOfChar ('\n'), text.length() - 1);
    // The version is text, not a number; either spacing after the colon is accepted.
    EXPECT_TRUE (text.contains ("\"version\": \"1.0\"") || text.contains ("\"version\":\"1.0\""));

    auto db = makeDb();
    const auto hits = db->getAllHits();
    ASSERT_EQ (hits.size(), 1u);
    EXPECT_EQ (hits[0].id, "abc");
    EXPECT_EQ (hits[0].userTags, 3);
    EXPECT_FLOAT_EQ (hits[0].fingerprint.bandEnergies[5], 6.0f);
    EXPECT_FLOAT_EQ (hits[0].fingerprint.temporalCentroid, 0.25f);
    EXPECT_FLOAT_EQ (hits[0].timeSeconds, 1.5f);
    EXPECT_FLOAT_EQ (hits[0].strength, 0.75f);
    EXPECT_EQ (hits[0].sourceFile, "/loops/b.wav");
    EXPECT_EQ (hits[0].labeledAt, 1700000000123);
}

TEST_F (LabeledHitTest, ReadingIsTolerant)
{
    ASSERT_TRUE (installFile_.getParentDirectory().createDirectory());
    // A numeric version is accepted too. The hits cover tags wider than the field, too many bands,
    // too few bands, and an object with nothing in it.
    ASSERT_TRUE (installFile_.replaceWithText (
        R"({"version": 2, "hits": [
            {"id": "x", "userTags": 65537, "fingerprint": {"bandEnergies": [1, 2, 3, 4, 5, 6, 7, 8]}},
            {"id": "y", "fingerprint": {"bandEnergies": [9]}},
            {}]})"));
    auto db = makeDb();
    const auto hits = db->getAllHits();
    ASSERT_EQ (hits.size(), 3u);
    // 65537 is 65536 + 1, so the low 16 bits leave 1.
    EXPECT_EQ (hits[0].userTags, 1); // cut to 16 bits
    // Of the eight values the first six are used; in the next hit, the bands that the file does
    // not give stay 0.
    EXPECT_FLOAT_EQ (hits[0].fingerprint.bandEnergies[5], 6.0f);
    EXPECT_FLOAT_EQ (hits[1].fingerprint.bandEnergies[0], 9.0f);
    EXPECT_FLOAT_EQ (hits[1].fingerprint.bandEnergies[1], 0.0f);
    EXPECT_EQ (hits[2].id, "");
    EXPECT_EQ (hits[2].labeledAt, 0);
    // Hits without tags are loaded but not counted, so one of the three remains.
    EXPECT_EQ (db->countTaggedHits(), 1);

    // No version and no hits: an empty store.
    ASSERT_TRUE (installFile_.replaceWithText ("{}"));
    // A successful load replaces the content, so the three hits from before are gone.
    EXPECT_TRUE (db->load());
    EXPECT_TRUE (db->getAllHits().empty());
}

TEST_F (LabeledHitTest, UnreadableFilesLeaveTheStoreAndAreEachKept)
{
    auto db = makeDb();
    db->addHit (LabeledHit { "a", {}, 1, 0.0f, 0.0f, "s", 0 });
    const juce::StringArray texts { "{ broken", "[{\"hits\": []}]" }; // an array is not the store's object
    for (const auto& text : texts)
    {
        ASSERT_TRUE (installFile_.replaceWithText (text));
        test::LogCapture logs;
        // A failed load returns false and leaves the hits in memory as they were, so the one added
        // above survives both rounds.
        EXPECT_FALSE (db->load()) << text;
        EXPECT_TRUE (logs.contains ("[LabeledHitDB] ERROR: Failed to parse database JSON"));
        EXPECT_EQ (db->getAllHits().size(), 1u);
    }
    // The second failure takes the next free backup name instead of overwriting the first, so both
    // texts can still be recovered.
    EXPECT_EQ (installFile_.getSiblingFile ("labeled_hits.json.bak").loadFileAsString(), texts[0]);
    EXPECT_EQ (installFile_.getSiblingFile ("labeled_hits.json.bak2").loadFileAsString(), texts[1]);
}

TEST_F (LabeledHitTest, DeletedFileReloadsEmpty)
{
    auto db = makeDb();
    db->addHit (LabeledHit { "a", {}, 1, 0.0f, 0.0f, "s", 0 });
    ASSERT_TRUE (installFile_.deleteFile());
    // A missing file is a valid empty store: the load succeeds and drops the hit in memory, while
    // an unreadable file keeps it.
    EXPECT_TRUE (db->load());
    EXPECT_TRUE (db->getAllHits().empty());
}

TEST_F (LabeledHitTest, UnwritableInstallFolderMovesToTheUserCopy)
{
    // A plain file where the program's folder should be: the "data" folder cannot be made there.
    ASSERT_TRUE (folder_.getChildFile ("program").replaceWithText ("in the way"));
    auto db = makeDb();
    // Opening the database does not test the folder; the path changes once a save there has
    // failed.
    EXPECT_EQ (db->getDatabaseFile(), installFile_);

    db->addHit (LabeledHit { "a", {}, 2, 0.0f, 0.0f, "s", 0 });
    EXPECT_TRUE (userFile_.existsAsFile());
    EXPECT_EQ (db->getDatabaseFile(), userFile_);

    auto reopened = makeDb();
    // The install file was never created, so a new database has to find the hit in the user copy.
    EXPECT_EQ (reopened->countTaggedHits(), 1);
}

TEST_F (LabeledHitTest, ConcurrentAddsAndClassificationsAllLand)
{
    auto db = makeDb();
    ClassificationService service (*db);
    std::vector<std::thread> threads;
    // The tags 1, 2, 4 and 8 are all non-zero, so each added hit counts as tagged and the total is
    // 4 * 20 = 80.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&service, t]
                              {
                                  for (int i = 0; i < 20; ++i)
                                  {
                                      service.addLabeledHit (atDistance ((float) t), (HitTags) (1 << t), "s", 0.0f);
                                      // The answer depends on timing and is ignored; the call is
                                      // there to read the store while other threads add to it.
                                      service.classify (atDistance (0.0f));
                                  }
                              });
    // The threads hold a reference to the service, so they must end before it goes out of scope
    // and before the totals are read.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ (db->countTaggedHits(), 80);
    // A second database reads the hits from disk while the first is still open, so each add must
    // have reached the file and not just memory.
    EXPECT_EQ (makeDb()->getAllHits().size(), 80u);
}

} // namespace tx5
