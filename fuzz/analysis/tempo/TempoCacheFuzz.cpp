#include "analysis/tempo/TempoCache.h"
#include "pages/preview/BeatGridOverlay.h"
#include "pages/preview/TempoResultApply.h"
#include "support/FuzzEnvironment.h"

// A cached tempo as the pages apply it: the wave preview's grid laid over eight seconds and painted, and the
// S-Mode rows' beat length. A tempo the cache gives stays within what a user can type.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    static const auto* messages = juce::MessageManager::getInstance(); // for the overlay's components
    juce::ignoreUnused (messages);

    const juce::String key ("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    tx5::fuzz::writeInput (tx5::TempoCache::getCacheFolder().getChildFile (key + ".json"), data, size);
    const auto result = tx5::TempoCache::load (key);
    if (! result.has_value())
        return 0;
    tx5::TempoCache::toJson (*result);
    if (result->bpm != 0.0f && ! (result->bpm >= tx5::BPMResult::minTypedBpm && result->bpm <= tx5::BPMResult::maxTypedBpm))
        __builtin_trap();

    constexpr double seconds = 8.0;
    tx5::TempoApplyRecord record;
    record.result = *result;
    record.durationSec = seconds;
    tx5::BeatGridInfo grid;
    std::vector<std::pair<double, double>> loops;
    tx5::tempoResultApply::applyToGrid (record, grid, loops);
    tx5::tempoResultApply::candidatesFor (record);
    // At most one beat per 60 / 300 s, and one before the downbeat.
    if ((double) grid.beats.size() > seconds * tx5::BPMResult::maxTypedBpm / 60.0 + 2.0)
        __builtin_trap();

    tx5::BeatGridOverlay overlay;
    overlay.setBounds (0, 0, 400, 60);
    overlay.setVisibleRange (0.0, seconds);
    overlay.setGridVisible (true);
    overlay.setBeatGrid (grid);
    juce::Image image (juce::Image::ARGB, 400, 60, true);
    juce::Graphics g (image);
    overlay.paintEntireComponent (g, false);
    return 0;
}
