/*
 * Measures one sample string in a fixed table of font heights and styles on a worker thread. start
 * launches the worker and join waits for it. The destructor joins as well, because destroying a
 * std::thread that is still joinable ends the program.
 */
#include "app/FontWarmer.h"

#include <juce_graphics/juce_graphics.h>

namespace tx5
{

FontWarmer::~FontWarmer()
{
    join();
}

void FontWarmer::start()
{
    // Assigning over a joinable std::thread would end the program, so an earlier run is waited for
    // first.
    join();
    thread_ = std::thread (&FontWarmer::warmFonts);
}

void FontWarmer::join()
{
    if (thread_.joinable())
        thread_.join();
}

void FontWarmer::warmFonts()
{
    static const juce::String sampleText ("AaBbCcDd 0123456789 !?,.-");
    static constexpr struct
    {
        float height;
        int style;
    } combos[numFontCombos] = { { 10.0f, juce::Font::plain }, { 12.0f, juce::Font::plain }, { 12.0f, juce::Font::bold },
                                { 14.0f, juce::Font::plain }, { 14.0f, juce::Font::bold },  { 16.0f, juce::Font::plain },
                                { 16.0f, juce::Font::bold },  { 18.0f, juce::Font::bold },  { 22.0f, juce::Font::bold } };

    // An exception that left the thread function would end the process, so all of them stop here.
    try
    {
        for (const auto& combo : combos)
            juce::ignoreUnused (juce::Font (combo.height, combo.style).getStringWidthFloat (sampleText));
    }
    catch (...)
    {
        // Warming is an optimisation; the fonts then load on first paint.
        juce::Logger::writeToLog ("[FontWarmer] Pre-warm failed");
        return;
    }

    juce::Logger::writeToLog ("[FontWarmer] Pre-warm complete (" + juce::String (numFontCombos) + " font combos)");
}

} // namespace tx5
