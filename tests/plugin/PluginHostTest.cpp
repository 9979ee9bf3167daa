#include "support/AudioFixtures.h"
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

/** A host state holding a block as the plug-in writes it, whose "midi" binding maps the file to the note. */
juce::MemoryBlock makeStateMappingNote (const juce::File& file, int note)
{
    juce::ValueTree root ("TX5AppState", { { "version", 1 } });
    juce::ValueTree midi ("midi", { { "version", 1 } });
    midi.appendChild (juce::ValueTree ("slot", { { "note", note }, { "file", file.getFullPathName() },
                                                 { "sampleRate", 0.0 }, { "locked", true } }),
                      nullptr);
    root.appendChild (midi, nullptr);

    juce::MemoryOutputStream stream;
    stream.write ("TXAS\x01\x00", 6);
    root.writeToStream (stream);

    // JUCE's VST3 host keeps the component's block base64-encoded in its own XML.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (stream.getMemoryBlock().toBase64Encoding());
    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (hostState, wrapped);
    return wrapped;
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
    EXPECT_EQ (description.category, "Instrument|Sampler|Drum");
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_LE (plugin->getParameters().size(), 1) << "at most the bypass switch JUCE's VST3 wrapper adds";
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

TEST (PluginHost, PlaysTheSampleThatItsRestoredStateMapsToANote)
{
    juce::String error;
    auto plugin = loadBuiltPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto file = test::makeTempFolder ("host").getChildFile ("clap.wav");
    ASSERT_TRUE (test::writeAudioFile (file, test::makeSine (440.0, 44100.0, 0.5, 2, 0.5f), 44100.0));

    const auto state = makeStateMappingNote (file, 62);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    test::pumpMessages (50);

    plugin->setPlayConfigDetails (2, 2, 44100.0, 512);
    plugin->prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127), 256);
    plugin->processBlock (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (0, 0, 256), 0.0f) << "the note starts at its own sample";
    EXPECT_GT (buffer.getMagnitude (0, 256, 256), 0.3f);
    EXPECT_GT (buffer.getMagnitude (1, 256, 256), 0.3f);

    // The slot travels with the next save and comes back in a new instance.
    juce::MemoryBlock saved;
    plugin->getStateInformation (saved);
    plugin->releaseResources();
    plugin.reset();

    auto again = loadBuiltPlugin (error);
    ASSERT_NE (again, nullptr) << error;
    again->setStateInformation (saved.getData(), (int) saved.getSize());
    again->setPlayConfigDetails (2, 2, 44100.0, 512);
    again->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> second (2, 512);
    juce::MidiBuffer secondMidi;
    secondMidi.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 127), 0);
    again->processBlock (second, secondMidi);
    EXPECT_GT (second.getMagnitude (0, 512), 0.3f);
    again->releaseResources();
}

TEST (PluginHost, OpensAndClosesItsEditorTwiceInAHostWindow)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    juce::String error;
    auto plugin = loadBuiltPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());

    for (int round = 0; round < 2; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getWidth(), 1100);
        EXPECT_EQ (editor->getHeight(), 750);

        {
            juce::DocumentWindow window ("Host", juce::Colours::black, juce::DocumentWindow::closeButton);
            window.setContentNonOwned (editor.get(), true);
            window.setVisible (true);
            test::pumpMessages (200);
            EXPECT_TRUE (editor->isShowing());
            window.clearContentComponent();
        }

        plugin->editorBeingDeleted (editor.get());
        editor.reset();
        test::pumpMessages (50);
    }

    // The instance keeps working after its editor went.
    plugin->setPlayConfigDetails (2, 2, 44100.0, 512);
    plugin->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);
    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    EXPECT_GT (state.getSize(), 6u);
    plugin->releaseResources();
}

} // namespace tx5
