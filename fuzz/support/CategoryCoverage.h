#pragma once

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/editor/CategoryEditorDialog.h"

#include <cmath>

namespace tx5::fuzz
{

/** Opens the category editor on what the per-user files hold and paints it, coverage strip included; traps
    when a band's edge lies off the strip or at no finite x. */
inline void paintCategoryEditor()
{
    static const auto* messages = juce::MessageManager::getInstance(); // for the dialog's components
    juce::ignoreUnused (messages);

    CategoryEditorDialog dialog (CustomCategoryManager::getInstance());
    const auto bars = dialog.getCoverageBars();
    const CategoryBandScale scale (bars);
    for (const auto* rows : { &dialog.getBuiltInRows(), &dialog.getCustomRows() })
        for (const auto& row : *rows)
            for (const auto hz : { row->getMinHz(), row->getMaxHz() })
            {
                const auto x = scale.frequencyToX (hz);
                if (! std::isfinite (x) || x < bars.getX() || x > bars.getRight())
                    __builtin_trap();
            }

    juce::Image image (juce::Image::ARGB, dialog.getWidth(), dialog.getHeight(), true);
    juce::Graphics g (image);
    dialog.paintEntireComponent (g, false);
}

} // namespace tx5::fuzz
