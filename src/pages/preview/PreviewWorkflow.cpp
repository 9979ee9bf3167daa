/*
 * Turns the preview page's workflow state into what the user reads: pill, button and label texts
 * with their colours, hints, card texts and a zoom factor. The functions hold no state and do not
 * call each other, so the caller passes the current step and flags to each one again after a
 * change. Steps count from 0 to 3, and in the switches a step outside 0 to 2 falls to the SLICE
 * branch.
 */
#include "pages/preview/PreviewWorkflow.h"

#include "pages/preview/ZoomController.h"

namespace tx5::previewWorkflow
{

namespace
{
const char* const stepNames[] { "LENGTH", "TEMPO", "PROCESS", "SLICE" };

juce::String seconds2 (double value)
{
    return juce::String (value, 2);
}
} // namespace

PillLook pillLook (int pillStep, int currentStep)
{
    // The clamp only guards the array access, while the comparisons below use pillStep as given.
    // With currentStep 2, pill 1 reads "TEMPO [OK]" and is clickable, pill 2 is the bright current
    // one, and pill 3 is dimmed and not clickable.
    const juce::String name = stepNames[juce::jlimit (0, 3, pillStep)];
    if (pillStep == currentStep)
        return { name, juce::Colour (0xff00FF88), juce::Colour (0xff000000), true };
    if (pillStep < currentStep)
        return { name + " [OK]", juce::Colour (0xff3d4f3d), juce::Colour (0xff8b9a8b), true };
    return { name, juce::Colour (0xff21262d), juce::Colour (0xff484f58), false };
}

ContinueLook continueLook (int currentStep, bool hasSelection, bool tempoReady, bool coloursReady)
{
    const juce::Colour green (0xff238636);
    switch (currentStep)
    {
        // Without a selection only the enabled flag changes; the text and the green stay the same.
        case 0: return { "Continue", hasSelection, green };
        case 1:
            // Both analyses must be ready, so TEMPO cannot be left while either is still pending.
            if (tempoReady && coloursReady)
                return { "Continue", true, green };
            return { "Continue (waiting...)", false, juce::Colour (0xff404040) };
        case 2: return { "Continue", true, green };
        default: return { "PROCESS", true, juce::Colour (0xff00FF88) };
    }
}

LabelText selectionLabel (int currentStep, double start, double end, bool locked, double lockedStart, double lockedEnd)
{
    // Exactly equal ends count as no selection. The live ends matter only in step 0; later steps
    // look at the locked pair.
    if (currentStep == 0 && start != end)
    {
        // The ends may come in either order: start 2.5 and end 1.0 give "1.00s -> 2.50s  (1.50s)".
        // The length is rounded on its own, so it can differ by 0.01 from the difference of the
        // two printed ends.
        const double lo = juce::jmin (start, end), hi = juce::jmax (start, end);
        const juce::String text = "Selection: " + seconds2 (lo) + "s -> " + seconds2 (hi) + "s  (" + seconds2 (hi - lo) + "s)";
        // Under 0.1 s the label turns red, but this function blocks nothing: continueLook relies
        // on the hasSelection flag its caller passes.
        if (hi - lo >= 0.1)
            return { text + " OK", juce::Colour (0xff00FF88) };
        return { text + " (too short)", juce::Colour (0xffFF6B6B) };
    }
    if (currentStep > 0 && locked)
    {
        const double lo = juce::jmin (lockedStart, lockedEnd), hi = juce::jmax (lockedStart, lockedEnd);
        return { "Selection: " + seconds2 (lo) + "s -> " + seconds2 (hi) + "s  (" + seconds2 (hi - lo) + "s) [locked]",
                 juce::Colour (0xff00FFFF) };
    }
    // Reached in step 0 with equal ends and in later steps with nothing locked.
    return {};
}

juce::String stepHint (int currentStep, bool hasSelection, bool sliceModeAuto)
{
    switch (currentStep)
    {
        case 0:
            return hasSelection ? "TIP: Click 'Continue' when ready, or adjust your selection"
                                : "TIP: Click and drag on the waveform to select a region, or use 'Select All'";
        case 1: return "TIP: Scroll to zoom, middle-click to pan. Click 'Detect Loops' to find repeating sections";
        case 2: return "TIP: Apply EQ, compression, and other effects before slicing. Use presets for quick setup";
        default:
            return sliceModeAuto ? "AUTO mode uses detected loops from Step 2. Right-click drag to erase unwanted slices"
                                 : "MANUAL mode: Choose granularity, right-click drag to erase slices";
    }
}

juce::String panelTitle (int currentStep)
{
    switch (currentStep)
    {
        case 0: return "SELECT SAMPLE LENGTH";
        case 1: return "SET TEMPO & BEAT GRID";
        case 2: return "PRE-SLICE PROCESSING";
        default: return "CHOOSE SLICE MODE";
    }
}

juce::String panelDescription (int currentStep)
{
    switch (currentStep)
    {
        case 0:
            return "Drag on the waveform below to select the portion of audio you want to process.\n"
                   "You can also use 'Select All' to use the entire sample.";
        case 1:
            return "Adjust BPM using the slider or type a value. Use Tap Tempo for manual timing.\n"
                   "Click 'Detect Loops' to automatically find loop regions based on the beat grid.";
        case 2:
            return "Apply effects to the audio BEFORE slicing. These effects will be baked into each slice.\n"
                   "Use presets for common processing chains (e.g., 'Clean Drums', 'Lo-Fi').";
        default: return {};
    }
}

juce::String analysisChips (bool tempoReady, float detectedBpm, bool coloursReady, bool coloursFound, int dots)
{
    // Both symbols are built from their code points, so they do not depend on the encoding of this
    // source file.
    const auto check = juce::String::charToString ((juce::juce_wchar) 0x2713);
    const auto waiting = juce::String::charToString ((juce::juce_wchar) 0x27F3);
    const auto dotText = juce::String::repeatedString (".", dots);
    // Readiness is tested before the value, so a BPM passed along while the tempo is still pending
    // is not shown. The dots appear only on a waiting chip: with dots 2 it ends in "Tempo..".
    const auto tempo = ! tempoReady         ? waiting + " Tempo" + dotText
                       : detectedBpm > 0.0f ? check + " " + juce::String (detectedBpm, 1) + " BPM"
                                            : juce::String ("-- BPM");
    const auto colours = ! coloursReady ? waiting + " Colors" + dotText
                         : coloursFound ? check + " Colors ready"
                                        : juce::String ("-- Colors");
    return tempo + "   " + colours;
}

float zoomForSelection (double selectionSeconds, double fileSeconds)
{
    // The selection fills 1/1.2 of the view.
    const auto zoom = (float) (0.8333333333333334 * fileSeconds / selectionSeconds);
    return juce::jlimit (ZoomController::minZoom, ZoomController::maxZoom, zoom);
}

} // namespace tx5::previewWorkflow
