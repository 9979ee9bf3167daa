#pragma once

#include "analysis/classify/DrumCategory.h"
#include "core/Fonts.h"

#include <juce_graphics/juce_graphics.h>

namespace tx5::patternPalette
{

inline const juce::Colour background { 0xff1a1a2e };
inline const juce::Colour dividerBase { 0xff2a2a3e };
/** Cells that are off; also editors and combos. */
inline const juce::Colour cellOff { 0xff252535 };
inline const juce::Colour cellHovered { 0xff353545 };
inline const juce::Colour text { 0xffe0e0e0 };
inline const juce::Colour accent { 0xff00ffff };
inline const juce::Colour waveform { 0xff4488ff };
inline const juce::Colour stripBackground { 0xff151525 };
inline const juce::Colour gridLineBase { 0x80ffffff };
inline const juce::Colour outline { 0xff3a3a4a };
inline const juce::Colour tripletAccent { 0xff00ff88 };

/** A category's colour in the pattern-from-audio window: the rows it adds itself, the default rows of a
    spectral result and the strip's markers. */
inline juce::Colour categoryColour (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick: return juce::Colour (0xffff4444);
        case DrumCategory::Snare: return juce::Colour (0xff00ffff);
        case DrumCategory::HiHat: return juce::Colour (0xff44ff44);
        case DrumCategory::Tom: return juce::Colour (0xff88ff88);
        case DrumCategory::Cymbal: return juce::Colour (0xffffcc44);
        case DrumCategory::Perc: return juce::Colour (0xffaa88ff);
        default: return juce::Colour (0xffaaaaaa);
    }
}

using fonts::bold;
using fonts::plain;

} // namespace tx5::patternPalette
