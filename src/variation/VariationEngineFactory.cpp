/*
 * Turns an engine id into a freshly built engine that the caller owns, and tells which ids make
 * use of the effect switches; neither function keeps any state.
 */
#include "variation/VariationEngineFactory.h"

#include "variation/CreativeVariationEngine.h"
#include "variation/DDSPNoiseEngine.h"
#include "variation/DirectMorphEngine.h"
#include "variation/FastSimpleVariationEngine.h"
#include "variation/ImpactVariationEngine.h"
#include "variation/PowerSynthEngine.h"
#include "variation/SimpleVariationEngine.h"
#include "variation/SpectralCloneEngine.h"

namespace tx5
{

std::unique_ptr<IVariationEngine> createVariationEngine (VariationEngineId id)
{
    // There is no default case, so a compiler that checks enum switches can warn when an id is
    // added without an engine here.
    switch (id)
    {
        case VariationEngineId::simple:
            return std::make_unique<SimpleVariationEngine>();
        case VariationEngineId::dynamic:
            return std::make_unique<FastSimpleVariationEngine>();
        case VariationEngineId::creative:
            return std::make_unique<CreativeVariationEngine>();
        case VariationEngineId::impact:
            return std::make_unique<ImpactVariationEngine>();
        case VariationEngineId::directMorph:
            return std::make_unique<DirectMorphEngine>();
        case VariationEngineId::spectralClone:
            return std::make_unique<SpectralCloneEngine>();
        case VariationEngineId::powerSynth:
            return std::make_unique<PowerSynthEngine>();
        case VariationEngineId::ddspNoise:
            return std::make_unique<DDSPNoiseEngine>();
    }
    // Reached only by a number outside the enum, such as 9 cast to VariationEngineId, so callers
    // have to test for null before use.
    return nullptr;
}

bool engineReadsEffectToggles (VariationEngineId id)
{
    return id == VariationEngineId::dynamic || id == VariationEngineId::creative || id == VariationEngineId::impact;
}

} // namespace tx5
