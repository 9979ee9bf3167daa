#pragma once

#include "analysis/classify/CustomCategory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tx5
{

class StepSequencerComponent;

/** The two row menus of a step sequencer: the row menu (pattern role, remove, move) and the row sample menu
    (edit, classify, custom categories, remove, replace), built by item id and acted on. Holds nothing of its
    own; asynchronous results find the sequencer through a weak reference. Message thread. */
class SequencerRowMenus
{
public:
    explicit SequencerRowMenus (StepSequencerComponent& sequencer) : sequencer_ (sequencer) {}

    juce::PopupMenu buildRowMenu (int row) const;
    void handleRowMenuResult (int row, int result);
    void showRowMenu (int row, juce::Point<int> screenPosition);

    /** The enabled custom categories the sample menu lists from item 200 on. */
    static std::vector<CustomCategory> listedCustomCategories();
    juce::PopupMenu buildRowSampleMenu (int row, const std::vector<CustomCategory>& customCategories) const;
    void handleRowSampleMenuResult (int row, bool rowHadSample, int result,
                                    const std::vector<CustomCategory>& customCategories);
    void showRowContextMenu (int row, juce::Point<int> screenPosition);
    void chooseSampleForRow (int row);

private:
    StepSequencerComponent& sequencer_;
};

} // namespace tx5
