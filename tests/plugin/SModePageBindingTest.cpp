#include "plugin/TX5AudioProcessor.h"

#include "core/RootComponent.h"
#include "core/ServiceLocator.h"
#include "pages/smode/SModePage.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (SModePageBinding, ThePluginsSModePageSavesItsLanesChildAndLetsGoWithTheEditor)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    TX5AudioProcessor processor;
    ServiceLocator::shutdown();
    const int before = processor.getAppState().getNumBindings();
    juce::MemoryBlock state;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (0);
        auto* root = static_cast<TX5AudioProcessorEditor&> (*editor).getRootComponent();
        ASSERT_NE (root, nullptr);
        auto* page = dynamic_cast<SModePage*> (root->getPage (RootComponent::smodePage));
        ASSERT_NE (page, nullptr);
        EXPECT_TRUE (page->hasStateBinding());
        processor.getStateInformation (state);
        const auto child = processor.getAppState().getRoot().getChildWithName ("smodePage");
        ASSERT_TRUE (child.isValid());
        EXPECT_EQ ((int) child["version"], 1);
        EXPECT_EQ ((int) child.getProperty ("laneCount", -1), 0);
    }
    test::pumpMessages (20);
    EXPECT_EQ (processor.getAppState().getNumBindings(), before);

    // A second instance reads the block without the page: nothing to restore, nothing lost.
    TX5AudioProcessor second;
    second.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (second.getAppState().getRoot().getChildWithName ("smodePage").isValid());
}

} // namespace tx5
