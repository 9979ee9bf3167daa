/*
 * Looks up the display name and colour of a drum category in one table whose rows are addressed by
 * the category's numeric value; both getters share that bounds-checked lookup.
 */
#include "analysis/classify/DrumCategory.h"

namespace tx5
{

namespace
{
struct CategoryLook
{
    const char* name;
    juce::uint32 argb;
};

// The row order must follow the enum values: category 9 reads the tenth row, "Ride". A row moved
// or left out relabels categories without a compile error.
constexpr CategoryLook categoryLooks[] = {
    { "Kick", 0xffff0066 },    { "Snare", 0xff00ffff }, { "Hi-Hat", 0xff00ff66 },  { "Tom", 0xffffff00 },
    { "Cymbal", 0xff66ff00 },  { "Perc", 0xffffdd44 },  { "Other", 0xff888888 },   { "Unknown", 0xff666666 },
    { "Custom", 0xffcd853f },  { "Ride", 0xffaa66ff },  { "Clap", 0xffff9966 },    { "Discard", 0xff444444 },
};

const CategoryLook* findLook (DrumCategory category)
{
    const auto index = static_cast<int> (category);
    if (index < 0 || index >= (int) std::size (categoryLooks))
        return nullptr;
    return &categoryLooks[index];
}
} // namespace

juce::String getDrumCategoryName (DrumCategory category)
{
    if (const auto* look = findLook (category))
        return look->name;
    return "Unknown";
}

juce::Colour getDrumCategoryColour (DrumCategory category)
{
    if (const auto* look = findLook (category))
        return juce::Colour (look->argb);
    return juce::Colour (0xffffffff);
}

} // namespace tx5
