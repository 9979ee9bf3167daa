#pragma once

#include "core/root/RootComponent.h"
#include "pages/smode/SModePage.h"
#include "plugin/TX5AudioProcessor.h"
#include "plugin/TX5AudioProcessorEditor.h"

#include <memory>

namespace tx5::test
{

/** An editor in a window, as a host opens it, and its S-Mode page. */
struct OpenEditor
{
    explicit OpenEditor (TX5AudioProcessor& processor) : editor (processor.createEditor())
    {
        editor->addToDesktop (0);
        if (auto* root = static_cast<TX5AudioProcessorEditor&> (*editor).getRootComponent())
            page = dynamic_cast<SModePage*> (root->getPage (RootComponent::smodePage));
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    SModePage* page = nullptr;
};

} // namespace tx5::test
