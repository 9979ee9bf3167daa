#pragma once

#include "analysis/classify/CustomCategory.h"
#include "analysis/classify/HitTags.h"
#include "analysis/classify/LabeledHitDB.h"

#include <map>
#include <vector>

namespace tx5
{

namespace learningColours
{
constexpr juce::uint32 tabButton = 0xff2a2a4a;
constexpr juce::uint32 tabSelected = 0xff3a3a6a;
constexpr juce::uint32 kick = 0xffff4444;
constexpr juce::uint32 snare = 0xff4488ff;
constexpr juce::uint32 hiHat = 0xff44ff44;
constexpr juce::uint32 tom = 0xffff8844;
constexpr juce::uint32 perc = 0xffffaa00;
constexpr juce::uint32 crash = 0xffffff44;
constexpr juce::uint32 discard = 0xff666666;
constexpr juce::uint32 deletedCategory = 0xff555555;
constexpr juce::uint32 unassigned = 0xff808090;
} // namespace learningColours

struct CategoryCountRow
{
    juce::String name;
    int count = 0;
    juce::uint32 colour = 0;
    float fraction = 0.0f; // count / the largest count
};

struct FeaturePoint
{
    float x = 0.0f; // share of high-band energy, 0 to 1
    float y = 0.0f; // 1 - decay factor, 0 to 1
    HitTags tags = 0;
    juce::uint32 colour = 0;
};

/** Everything the learning model panel draws. */
struct LearningFigures
{
    std::vector<CategoryCountRow> rows;
    int totalSamples = 0;
    bool modelReady = false;
    juce::String statusText;
    std::vector<FeaturePoint> points;
    int manualClassificationCount = 0;
    std::vector<CustomCategory> customCategories;
};

/** The seven built-in rows (KICK ... DISCARD, always present) with the counts of their exact tag key, then a
    row per custom category id in id order, "[Deleted]" for an id no category has. The built-in fractions are
    taken against the largest built-in count, the custom ones against the largest of all. */
std::vector<CategoryCountRow> buildCategoryRows (const std::map<HitTags, int>& classCounts,
                                                 const std::map<juce::String, int>& customCounts,
                                                 const std::vector<CustomCategory>& categories);

/** The plotted point of a hit; its colour is that of its first built-in tag in row order. */
FeaturePoint makeFeaturePoint (const LabeledHit& hit);

/** Points of the hits that carry a tag. */
std::vector<FeaturePoint> buildFeaturePoints (const std::vector<LabeledHit>& hits);

/** Non-empty "|"-separated entries of the settings value sampleClassifications. */
int countManualClassifications (const juce::String& value);

} // namespace tx5
