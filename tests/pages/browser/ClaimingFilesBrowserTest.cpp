#include "DrumLibraryTestSupport.h"
#include "pages/browser/SampleBrowserTile.h"
#include "support/ClaimingFiles.h"
#include "support/MemoryLimit.h"

#include <limits>

namespace tx5
{
namespace
{

// Each crafted file in a library folder (which lists every format) the browser lists beside a real sample, in a process that could not hold its
// claim: the listing ends, the file's tile shows what it holds (or no waveform), with memory far below the claim.
class ClaimingFilesListed : public test::DrumLibraryFixture, public ::testing::WithParamInterface<test::ClaimingFile>
{
};

TEST_P (ClaimingFilesListed, TheirTilesShowWhatTheyHold)
{
    const auto& c = GetParam();
    const auto bytes = c.bytes();
    const auto folder = test::makeTempFolder ("claimedListing");
    const auto file = folder.getChildFile (juce::String ("claim.") + c.extension);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    const auto real = folder.getChildFile ("real.wav");
    ASSERT_TRUE (test::writeAudioFile (real, test::makeSine (220.0, 44100.0, 0.1), 44100.0));

    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        const auto changesBefore = pageChanges_.size();
        page_->loadLibraryFolder (folder);
        ASSERT_TRUE (test::pumpUntil ([&] {
            return ! page_->getAllFiles().isEmpty() && ! page_->isProgressiveBuildActive() && pageChanges_.size() > changesBefore;
        }));
        SampleBrowserPage::Tile* claimed = nullptr;
        SampleBrowserPage::Tile* realTile = nullptr;
        for (int i = 0; i < page_->getNumTiles(); ++i)
            if (auto* tile = page_->getTile (i); tile != nullptr && tile->file_ == file)
                claimed = tile;
            else if (tile != nullptr && tile->file_ == real)
                realTile = tile;
        ASSERT_NE (realTile, nullptr);
        ASSERT_TRUE (test::pumpUntil ([&] { return realTile->getThumbnail().isFullyLoaded(); }));
        if (c.heldSamples >= 0)
        {
            ASSERT_NE (claimed, nullptr);
            ASSERT_TRUE (test::pumpUntil ([&] { return claimed->getThumbnail().isFullyLoaded(); }));
            EXPECT_GE (claimed->getThumbnail().getNumSamplesFinished(), c.heldSamples);
            EXPECT_LE (claimed->getThumbnail().getNumSamplesFinished(), c.heldSamples + c.slack);
        }
        else if (claimed != nullptr)
        {
            EXPECT_EQ (claimed->getLengthSeconds(), 0.0);
        }
    }
    EXPECT_LT (peak.bytes(), test::claimingFilePeakBytes);
}

INSTANTIATE_TEST_SUITE_P (Files, ClaimingFilesListed, ::testing::ValuesIn (test::claimingFiles()), test::claimingFileName);

class ManyChannelsListed : public test::DrumLibraryFixture
{
};

// A listed file of 255 channels is analysed to its end, its silence pass included, in blocks of a bounded number
// of samples over all channels: its channel count sizes no block (65536 samples a channel took 67 MB).
TEST_F (ManyChannelsListed, AreAnalysedInBlocksTheirChannelCountDoesNotSize)
{
    const auto folder = test::makeTempFolder ("manyChannels");
    const auto bytes = test::makeOggClaimingChannels (255, 2000, std::numeric_limits<int>::max());
    ASSERT_TRUE (folder.getChildFile ("wide.ogg").replaceWithData (bytes.getData(), bytes.getSize()));

    const test::PeakMemoryGrowth peak;
    page_->loadLibraryFolder (folder);
    ASSERT_TRUE (test::pumpUntil ([&] { return page_->getAllFiles().size() == 1; }));
    waitForAnalysisEnd();
    ASSERT_TRUE (peak.isAvailable());
    // The decoders' own state for 255 channels takes about 40 MB; a block of 65536 samples a channel took 88.
    EXPECT_LT (peak.bytes(), (std::size_t (64) << 20) * test::residentMemoryScale);
}

} // namespace
} // namespace tx5
