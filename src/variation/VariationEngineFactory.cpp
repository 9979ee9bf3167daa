#include "variation/VariationEngineFactory.h"

#include "variation/FastSimpleVariationEngine.h"
#include "variation/ImpactVariationEngine.h"
#include "variation/SimpleVariationEngine.h"

namespace tx5
{

std::unique_ptr<IVariationEngine> createVariationEngine (VariationEngineId id)
{
    switch (id)
    {
        case VariationEngineId::simple:
            return std::make_unique<SimpleVariationEngine>();
        case VariationEngineId::dynamic:
            return std::make_unique<FastSimpleVariationEngine>();
        case VariationEngineId::impact:
            return std::make_unique<ImpactVariationEngine>();
        case VariationEngineId::creative:
        case VariationEngineId::directMorph:
        case VariationEngineId::spectralClone:
        case VariationEngineId::powerSynth:
        case VariationEngineId::ddspNoise:
            break;
    }
    return nullptr;
}

bool engineReadsEffectToggles (VariationEngineId id)
{
    return id == VariationEngineId::dynamic || id == VariationEngineId::creative || id == VariationEngineId::impact;
}

} // namespace tx5
