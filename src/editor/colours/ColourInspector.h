#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5
{

/** One widget of the page as the debug colour tool sees it. The widget may go while the record lives. */
struct UiElementRecord
{
    juce::Component::SafePointer<juce::Component> component;
    juce::Rectangle<int> bounds; // in the page's coordinates
    juce::String label;
};

/** A colour id of a widget and the name the colour tool shows for it. */
struct ColourIdEntry
{
    int colourId = 0;
    juce::String name;
};

/** The run-time class name of the component, demangled ("juce::Label"). */
juce::String demangledClassName (const juce::Component& component);

/** Appends a record for every component below parent (depth first, each before its children) except skip
    and what lies below it, with bounds in page's coordinates. */
void appendUiElementRecords (juce::Component& page, juce::Component& parent, const juce::Component* skip,
                             std::vector<UiElementRecord>& records);

/** The ids set on the component itself (0 to 255) first, then the named ids of every class it is. */
std::vector<ColourIdEntry> getColourIdsForComponent (const juce::Component& component);

/** The colour the colour panel edits: its class's main id, else the smallest id set on it, else 0. */
int mainColourIdFor (const juce::Component& component);

/** The colours of the page and everything below it (but skip and its children) as the export's object. */
juce::var buildUiColoursExport (juce::Component& page, const juce::Component* skip);

/** "wave_editor_ui_colours.json" on the user's desktop. */
juce::File uiColoursExportFile();

/** Writes the export's object on one line, UTF-8, CR LF, replacing the file. False when it could not. */
bool writeUiColoursJson (const juce::var& exported, const juce::File& file);

} // namespace tx5
