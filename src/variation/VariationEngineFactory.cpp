#include "variation/VariationEngineFactory.h"

#include "variation/CreativeVariationEngine.h"
#include "variation/FastSimpleVariationEngine.h"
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
        case VariationEngineId::creative:
            return std::make_unique<CreativeVariationEngine>();
        case VariationEngineId::impact:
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
