/*
 * Carries the engine lab's settings from one plug-in instance to another through a saved state
 * block. The first half opens an editor, picks a file and an engine, saves and checks the
 * "engineLab" child. The second half restores the block before any editor exists, then pumps
 * messages until a new editor shows the engine and plays the file.
 */
#include "plugin/TX5AudioProcessor.h"

#include "core/ServiceLocator.h"
#include "core/root/RootComponent.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
/** The engine lab page of an editor opened in a window. */
EngineLabPage& labOf (juce::AudioProcessorEditor& editor)
{
    editor.addToDesktop (0);
    auto* root = static_cast<TX5AudioProcessorEditor&> (editor).getRootComponent();
    EXPECT_NE (root, nullptr);
    auto* lab = dynamic_cast<EngineLabPage*> (root->getPage (RootComponent::engineLabPage));
    EXPECT_NE (lab, nullptr);
    return *lab;
}
} // namespace

TEST (EngineLabBinding, TheLabsEngineAndFileComeBackInAnotherInstance)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    const auto input = test::makeTempFolder ("pluginlab").getChildFile ("tom.wav");
    ASSERT_TRUE (test::writeAudioFile (input, test::makeSine (120.0, 44100.0, 0.3), 44100.0));

    juce::MemoryBlock state;
    {
        TX5AudioProcessor first;
        ServiceLocator::shutdown();
        std::unique_ptr<juce::AudioProcessorEditor> editor (first.createEditor());
        auto& lab = labOf (*editor);
        lab.fileChosen (input);
        // The synchronous notification lets the change be handled before the state is read on the
        // next line.
        lab.getEngineBox().setSelectedId (7, juce::sendNotificationSync); // power_synth
        first.getStateInformation (state);
        const auto child = first.getAppState().getRoot().getChildWithName ("engineLab");
        EXPECT_EQ ((int) child["version"], 1);
        EXPECT_EQ (child["file"].toString(), input.getFullPathName());
        EXPECT_EQ (child["engine"].toString(), "power_synth");
        // The editor has to go before the processor that made it, which is destroyed at the
        // closing brace.
        editor.reset();
    }

    TX5AudioProcessor second;
    second.setStateInformation (state.getData(), (int) state.getSize());
    ServiceLocator::shutdown();
    std::unique_ptr<juce::AudioProcessorEditor> editor (second.createEditor());
    auto& lab = labOf (*editor);
    // Polled rather than read once, since the restored choice may appear only after messages have
    // run.
    ASSERT_TRUE (test::pumpUntil ([&] { return lab.getEngineBox().getText() == "power_synth"; }));
    EXPECT_FALSE (lab.getSimpleParamsPanel().isVisible());
    EXPECT_TRUE (test::pumpUntil ([&] { return lab.getPreviewSource().isPlaying(); }));
    // The sine lasts 0.3 s at 44100 Hz, and 0.3 * 44100 = 13230 samples.
    EXPECT_EQ (lab.getPreviewSource().getLengthInSamples(), 13230);
    EXPECT_EQ (lab.getCurrentFile(), juce::File()) << "a restored file is previewed, not taken as the input";
    EXPECT_FALSE (lab.getAudioEngine().isConnected()) << "the plug-in has no \"audio\" service";
    editor.reset();
}

} // namespace tx5
