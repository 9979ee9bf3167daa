#include "editor/effects/EffectFactory.h"

#include "editor/effects/DelayReverb.h"
#include "editor/effects/Dynamics.h"
#include "editor/effects/Equalisers.h"
#include "editor/effects/Filters.h"
#include "editor/effects/Modulation.h"

namespace tx5::tx4juce
{
namespace
{
using Maker = std::unique_ptr<EffectProcessor> (*)();

template <typename Processor>
std::unique_ptr<EffectProcessor> make()
{
    return std::make_unique<Processor>();
}

struct FactoryRow
{
    const char* type;
    Maker maker; // null while the type is not built
};

// One row per type id; a family not yet built keeps its null makers.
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
    { "bitcrusher", nullptr },
    { "voviri", nullptr },
    { "distortion", nullptr },
    { "tremolo", &make<TremoloProcessor> },
    { "pitch_shift", nullptr },
    { "stutter", nullptr },
    { "tapestop", nullptr },
    { "reverse", nullptr },
    { "noise_gate", &make<NoiseGateProcessor> },
    { "highpass_filter", &make<HighPassFilterProcessor> },
    { "lowpass_filter", &make<LowPassFilterProcessor> },
};
} // namespace

std::unique_ptr<EffectProcessor> createEffectProcessor (const juce::String& type)
{
    for (const auto& row : factoryRows)
        if (type == row.type)
            return row.maker != nullptr ? row.maker() : nullptr;
    return nullptr;
}

} // namespace tx5::tx4juce
