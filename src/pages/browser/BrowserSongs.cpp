/*
 * Cuts a song's name out of a file name at a marker and gives song indices a repeating colour.
 * Both name functions use the same marker list, but with several markers in a name the list's
 * order decides for the filter and the position in the name decides for the tile.
 */
#include "pages/browser/BrowserSongs.h"

namespace tx5
{

namespace
{
constexpr const char* songMarkers[] = { "_slice_", "_sample_", "_LOOP_" };
}

juce::String songNameForFilter (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    // For "a_LOOP_1_slice_2" this finds "_slice_" first and returns "a_LOOP_1", where
    // songNameForTile returns "a".
    for (const auto* marker : songMarkers)
    {
        const auto position = name.indexOf (marker);
        if (position >= 0)
            return position > 0 ? name.substring (0, position) : juce::String();
    }
    return {};
}

juce::String songNameForTile (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    int earliest = -1;
    for (const auto* marker : songMarkers)
    {
        const auto position = name.indexOf (marker);
        if (position >= 0 && (earliest < 0 || position < earliest))
            earliest = position;
    }
    return earliest > 0 ? name.substring (0, earliest) : juce::String();
}

juce::Colour songPaletteColour (int songIndex)
{
    static const juce::uint32 palette[] = { 0xffff6b6b, 0xff4ecdc4, 0xffffe66d, 0xff95e1d3,
                                            0xfff38181, 0xff6c5ce7, 0xfffd79a8, 0xff00cec9 };
    // The second modulo keeps negative indices in range: -1 gives -1, then 7, and 9 gives 1.
    const auto slot = ((songIndex % 8) + 8) % 8;
    return juce::Colour (palette[slot]);
}

} // namespace tx5
