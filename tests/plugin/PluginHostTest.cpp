#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, TX5_PLUGIN_BUNDLE);
    if (types.isEmpty())
    {
        error = "no plug-in type found in " TX5_PLUGIN_BUNDLE;
        return nullptr;
    }

    juce::AudioPluginFormatManager manager;
    manager.addFormat (new juce::VST3PluginFormat());
    return manager.createPluginInstance (*types[0], 44100.0, 512, error);
}
} // namespace

TEST (PluginHost, LoadsTheBundleRunsABlockWithANoteAndRoundTripsItsState)
{
    ASSERT_TRUE (juce::File (TX5_PLUGIN_BUNDLE).isDirectory()) << TX5_PLUGIN_BUNDLE;

    juce::String error;
    auto plugin = loadBuiltPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (description.name, "Tobrix");
    EXPECT_EQ (description.manufacturerName, "Quellwerk");
    EXPECT_EQ (description.version, "1.5.0");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());

    plugin->setPlayConfigDetails (2, 2, 44100.0, 512);
    plugin->prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (c, i, 0.5f); // input audio must not pass through
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
    plugin->processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    test::pumpMessages (100);

    juce::MemoryBlock stateAgain;
    plugin->getStateInformation (stateAgain);
    EXPECT_EQ (state, stateAgain);

    plugin->releaseResources();
}

} // namespace tx5
