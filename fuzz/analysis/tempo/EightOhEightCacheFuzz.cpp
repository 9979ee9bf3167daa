#include "analysis/tempo/EightOhEightDetector.h"
#include "audio/EightOhEightSliceExport.h"
#include "core/AudioFiles.h"
#include "support/FuzzEnvironment.h"

// A stem folder's "808.json", as the 808 slice export and the separation service read it, then its bass
// onsets cut a short bass stem into slices as the export does.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment().getChildFile ("stems");
    tx5::fuzz::writeInput (folder.getChildFile ("808.json"), data, size);

    tx5::EightOhEightDetector::Result result;
    if (! tx5::EightOhEightDetector::Result::loadFromCacheDir (folder, result))
        return 0;
    result.toJson();

    // 64 samples at 1 kHz: every onset past 64 ms cuts nothing.
    const auto bass = folder.getChildFile ("song_Bass.wav");
    if (! bass.existsAsFile())
    {
        juce::AudioBuffer<float> audio (1, 64);
        audio.clear();
        if (! tx5::writeWavFile (bass, audio, 1000.0, 16))
            __builtin_trap();
    }
    const auto slices = folder.getChildFile ("slices");
    slices.createDirectory();
    juce::Array<juce::File> written;
    if (! tx5::eightOhEightSlices::writeSlices (bass, result.bassOnsetsSec, slices, written) || written.size() > 64)
        __builtin_trap();
    slices.deleteRecursively();
    return 0;
}
