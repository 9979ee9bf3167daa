#pragma once

#include "variation/AudioQualityAnalyzer.h"

#include <string>
#include <unordered_map>

namespace tx5
{

/** The dynamic engine's parameters of one variation, by name. */
using ParameterMap = std::unordered_map<std::string, double>;

/** Narrows the named parameters of one variation to ranges that suit the hit's drum type and attack. Changes
    present values only; never adds or removes a name. Stateless; any thread. */
class IntelligentConstraints
{
public:
    static void apply (ParameterMap& parameters, const TransientInfo& transient, const FrequencyProfile& frequency);
};

} // namespace tx5
