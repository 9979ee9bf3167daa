#pragma once

#include "support/AudioFixtures.h"
#include "support/MemoryLimit.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

namespace tx5::test
{

/** A small crafted file whose header claims far more than its bytes hold (length, rate or channels). */
struct ClaimingFile
{
    const char* name;
    const char* extension;
    juce::MemoryBlock (*bytes)();
    juce::int64 heldSamples; // -1: refused as unreadable
    juce::int64 slack;       // what its decoder may give past the end (a reservoir, the frames of an MP3's tail)
    int channels;
    bool readsWhole;         // false: its decoder fails where its audio stops short of the claim, as in a cut file
};

/** The crafted files every reader of the program meets: each claims gigabytes. */
inline std::vector<ClaimingFile> claimingFiles()
{
    return {
        // 0.05 s of LAME whose "Info" tag claims 1.2e9 frames (1.4e12 samples); the claimed end hides the
        // padding, so the encoder's last frames come through. Its decoder fails where its frames end.
        { "mp3_info_tag_claiming_1200m_frames", "mp3", [] { return makeMp3ClaimingFrames (1200000000u); }, 2205, 3 * 1152, 1, false },
        { "flac_claiming_2g_samples", "flac", [] { return makeFlacClaimingSamples (1000, std::numeric_limits<int>::max()); }, 1000, 0, 1, true },
        // 20000 samples at 1 Hz: 882 million at 44.1 kHz.
        { "wav_at_1_hz", "wav", [] { return makeWavAtRate (1, 20000); }, -1, 0, 1, false },
        // JUCE's Vorbis reader decodes ahead into a 4096-sample reservoir.
        { "ogg_255_channels_claiming_2g_samples", "ogg", [] { return makeOggClaimingChannels (255, 2000, std::numeric_limits<int>::max()); },
          2000, 2048 + 4096 + 256, 255, true },
    };
}

inline std::string claimingFileName (const ::testing::TestParamInfo<ClaimingFile>& info)
{
    return info.param.name;
}

/** Far below every claim (the least is 3.5 GB), above what a decode of these files takes. */
constexpr std::size_t claimingFilePeakBytes = (std::size_t (160) << 20) * residentMemoryScale;

} // namespace tx5::test
