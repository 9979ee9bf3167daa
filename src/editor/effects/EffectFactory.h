#pragma once

#include "editor/effects/EffectProcessor.h"

#include <memory>

namespace tx5::tx4juce
{

/** A new processor of the type id (exact, case-sensitive), with its defaults and disabled; null for any
    other text. Message thread. */
std::unique_ptr<EffectProcessor> createEffectProcessor (const juce::String& type);

} // namespace tx5::tx4juce
