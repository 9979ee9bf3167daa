#pragma once

namespace tx5::tx4juce
{

/** The four edit positions as fractions of the sample: where the fade-in ends and the fade-out starts, and the
    kept range. A value near its default counts as untouched ("at rest"). */
struct EditFractions
{
    float fadeIn = 0.0f;
    float fadeOut = 1.0f;
    float trimStart = 0.0f;
    float trimEnd = 1.0f;

    bool fadeInAtRest() const { return fadeIn <= 0.001f; }
    bool fadeOutAtRest() const { return fadeOut >= 0.999f; }
    bool trimStartAtRest() const { return trimStart <= 0.001f; }
    bool trimEndAtRest() const { return trimEnd >= 0.999f; }
};

} // namespace tx5::tx4juce
