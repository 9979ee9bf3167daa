/*
 * Turns an effect's type id into a new processor object. Each row of a constant table pairs an id
 * with a pointer to an instance of make, and createEffectProcessor walks the rows until one
 * matches. The table holds functions, not processors, so every successful call builds a fresh
 * object and passes its ownership to the caller. A new effect needs its header and one row here.
 */
#include "editor/effects/EffectFactory.h"

#include "editor/effects/DelayReverb.h"
#include "editor/effects/Distortion.h"
#include "editor/effects/Dynamics.h"
#include "editor/effects/Equalisers.h"
#include "editor/effects/Filters.h"
#include "editor/effects/Modulation.h"
#include "editor/effects/PitchShift.h"
#include "editor/effects/TimeEffects.h"

namespace tx5::tx4juce
{
namespace
{
using Maker = std::unique_ptr<EffectProcessor> (*)();

// Gives the processor classes one common function signature, so that the address fits Maker;
// Processor needs a constructor that takes no arguments.
template <typename Processor>
std::unique_ptr<EffectProcessor> make()
{
    return std::make_unique<Processor>();
}

struct FactoryRow
{
    const char* type;
    Maker maker;
};

// One row per type id, matched exactly (case-sensitive).
constexpr FactoryRow factoryRows[] = {
    { "compressor", &make<CompressorProcessor> },
    { "eq", &make<EQProcessor> },
    { "eq6", &make<EQ6Processor> },
    { "limiter", &make<LimiterProcessor> },
    { "delay", &make<DelayProcessor> },
    { "reverb", &make<ReverbProcessor> },
    { "chorus", &make<ChorusProcessor> },
    { "flanger", &make<FlangerProcessor> },
    { "phaser", &make<PhaserProcessor> },
    { "bitcrusher", &make<BitcrusherProcessor> },
    { "voviri", &make<VoViriProcessor> },
    { "distortion", &make<DistortionProcessor> },
    { "tremolo", &make<TremoloProcessor> },
    { "pitch_shift", &make<PitchShiftProcessor> },
    { "stutter", &make<StutterProcessor> },
    { "tapestop", &make<TapestopProcessor> },
    { "reverse", &make<ReverseProcessor> },
    { "noise_gate", &make<NoiseGateProcessor> },
    { "highpass_filter", &make<HighPassFilterProcessor> },
    { "lowpass_filter", &make<LowPassFilterProcessor> },
};
} // namespace

std::unique_ptr<EffectProcessor> createEffectProcessor (const juce::String& type)
{
    for (const auto& row : factoryRows)
        if (type == row.type)
            return row.maker();
    // An id without a row, "EQ" for instance, ends here, so callers must check the result.
    return nullptr;
}

} // namespace tx5::tx4juce
