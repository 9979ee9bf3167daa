/*
 * Loads the built VST3 bundle through JUCE's own hosting classes and treats it as a host would: it
 * processes blocks, saves and restores state, and opens and closes the editor. Audio is checked by
 * the level in the output buffer. What happens inside the editor and during shutdown is checked
 * through the log files, by counting the lines added after a PluginLogTail was constructed. The
 * editor tests are skipped when there is no display.
 */
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
// Scans the bundle for plug-in types, then creates the first one found, at 44100 Hz with
// 512-sample blocks. The result is null, with the reason in error, when there is no type or
// creation fails, so callers check the pointer first.
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
    {
        error = "no plug-in type found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::AudioPluginFormatManager manager;
    // The manager takes ownership of the format it is given, so it gets a heap object of its own
    // instead of the local one used for the scan.
    manager.addFormat (new juce::VST3PluginFormat());
    return manager.createPluginInstance (*types[0], 44100.0, 512, error);
}

std::unique_ptr<juce::AudioPluginInstance> loadBuiltPlugin (juce::String& error)
{
    return loadPlugin (juce::File (TX5_PLUGIN_BUNDLE), error);
}

/** What a plug-in logs from now on: the instance's log inside its bundle, and the log of its pages, which
    live beside the host program (or in the per-user folder). */
class PluginLogTail
{
public:
    // Notes the current size of each log as the place to start reading. A file that does not exist
    // has size 0, so a log created later is read from its beginning.
    explicit PluginLogTail (const juce::File& bundle)
    {
        const auto host = juce::File::getSpecialLocation (juce::File::hostApplicationPath);
        for (const auto& file : { bundle.getChildFile ("Contents/x86_64-linux/logs/tx5_console.log"),
                                  host.getSiblingFile ("logs").getChildFile ("tx5_console.log"),
                                  test::sandboxHome().getChildFile (".config/Tobrix5/logs/tx5_console.log") })
            files_.push_back ({ file, file.getSize() });
    }

    juce::StringArray lines() const
    {
        juce::StringArray result;
        for (const auto& [file, start] : files_)
        {
            juce::FileInputStream in (file);
            if (! in.openedOk())
                continue;
            in.setPosition (start);
            result.addLines (in.readEntireStreamAsString());
        }
        return result;
    }

    // Counts lines, not occurrences: a line holding the fragment twice adds 1. The files are read
    // again on each call, so the result covers everything since construction and can grow between
    // calls.
    int count (const juce::String& fragment) const
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.contains (fragment) ? 1 : 0;
        return n;
    }

private:
    std::vector<std::pair<juce::File, juce::int64>> files_;
};

/** Opens the editor in a host window the way a host does (asking first whether there is one), waits for
    the pages' deferred loading and closes it again. */
void openAndCloseEditor (juce::AudioPluginInstance& plugin)
{
    ASSERT_TRUE (plugin.hasEditor());
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    {
        juce::DocumentWindow window ("Host", juce::Colours::black, juce::DocumentWindow::closeButton);
        // The window only borrows the editor, which stays owned by the unique_ptr; true makes the
        // window fit the editor's size. The editor is detached again before the window is
        // destroyed.
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        test::pumpMessages (600);
        EXPECT_TRUE (editor->isShowing());
        window.clearContentComponent();
    }
    // The processor remembers its active editor and has to be told before that editor is deleted.
    // Otherwise the next createEditorIfNeeded would hand back the old pointer.
    plugin.editorBeingDeleted (editor.get());
    editor.reset();
    test::pumpMessages (50);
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
    // The length is passed explicitly because the header ends in a zero byte: four letters, 0x01
    // and 0x00 make 6 bytes.
    stream.write ("TXAS\x01\x00", 6);
    root.writeToStream (stream);

    // JUCE's VST3 host keeps the component's block base64-encoded in its own XML.
    juce::XmlElement hostState ("VST3PluginState");
    hostState.createNewChildElement ("IComponent")->addTextElement (stream.getMemoryBlock().toBase64Encoding());
    juce::MemoryBlock wrapped;
    // Packs the XML into the binary form that the hosted instance's setStateInformation can turn
    // back into XML.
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
    // Exactly zero is expected: the 0.5 in each input sample must be overwritten, and note 48 must
    // stay silent because no state with a slot was restored.
    EXPECT_FLOAT_EQ (buffer.getMagnitude (0, 512), 0.0f);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->setStateInformation (state.getData(), (int) state.getSize());
    test::pumpMessages (100);

    juce::MemoryBlock stateAgain;
    plugin->getStateInformation (stateAgain);
    // The blocks are compared byte for byte, so saving an unchanged state must give the same bytes
    // again.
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
    // The note sits in the middle of the block, so samples 0 to 255 must be silent and 256 to 511
    // must sound. At 440 Hz those 256 samples hold about 2.5 cycles (440 * 256 / 44100), enough to
    // include a peak above 0.3.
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
    // No messages are pumped between this restore and the block below, so the slot has to be
    // playable without that wait.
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
        // The second round gets a new editor only because the first was reported through
        // editorBeingDeleted before it was deleted.
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // Read before a window holds the editor, so this is the size the editor chose for itself.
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

TEST (PluginHost, AnOpeningBuildsTheEditorAndItsPagesOnceAndTearsThemDownOnce)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    juce::String error;
    auto plugin = loadBuiltPlugin (error);
    ASSERT_NE (plugin, nullptr) << error;

    // Created after loading and just before the opening, so lines from earlier tests or from the
    // load itself are not counted.
    const PluginLogTail log (juce::File (TX5_PLUGIN_BUNDLE));
    openAndCloseEditor (*plugin);
    EXPECT_EQ (log.count ("[TX5AudioProcessorEditor] === CONSTRUCTOR START ==="), 1);
    EXPECT_EQ (log.count ("[RootComponent] Constructor SUCCESS"), 1);
    EXPECT_EQ (log.count ("[TX5AudioProcessorEditor] Destructor START"), 1);
    EXPECT_EQ (log.count ("[RootComponent] Destructor complete"), 1);

    // The same tail is still in use, so it also picks up the lines logged while the instance is
    // destroyed.
    plugin.reset();
    EXPECT_EQ (log.count ("[TX5AudioProcessor] shutdownServices START"), 1);
    EXPECT_EQ (log.count ("[ProcessingCoordinator] === SHUTDOWN ==="), 1);
}

TEST (PluginHost, ABundleAloneInTheUsersVst3FolderFindsThePicturesItCarries)
{
    TX5_SKIP_WITHOUT_DISPLAY();

    const juce::File built (TX5_PLUGIN_BUNDLE);
    const auto copy = test::sandboxHome().getChildFile (".vst3").getChildFile (built.getFileName());
    copy.deleteRecursively();
    ASSERT_TRUE (built.copyDirectoryTo (copy));
    // Logs copied along with the built bundle are dropped, so the copy starts without any.
    copy.getChildFile ("Contents/x86_64-linux/logs").deleteRecursively();
    const auto resources = copy.getChildFile ("Contents/Resources");
    // Checked before loading, so a file missing from the bundle is reported by name and not just
    // as a missing log line.
    for (const auto* name : { "REF.png", "backdrop.png", "BACKGROUNDS/TILESET.png", "BACKGROUNDS/CAMPO_optimized.gif",
                              "BACKGROUNDS/LAVA_optimized.gif", "data/patterns_with_rolls.json" })
        EXPECT_TRUE (resources.getChildFile (name).existsAsFile()) << name;

    juce::String error;
    auto plugin = loadPlugin (copy, error);
    ASSERT_NE (plugin, nullptr) << error;

    const PluginLogTail log (copy);
    openAndCloseEditor (*plugin);
    // The full path in the expected line shows that the picture came from this copy and not from
    // the built bundle.
    EXPECT_EQ (log.count ("[InitialPage] Found REF.png in portable location: "
                          + resources.getChildFile ("REF.png").getFullPathName()), 1);
    EXPECT_EQ (log.count ("[GifBackground] Load result: SUCCESS"), 1);
    EXPECT_EQ (log.count ("[ProcessingPage] Tileset async-loaded: 1000x1000"), 1);
    EXPECT_EQ (log.count ("REF.png not found"), 0);
    EXPECT_EQ (log.count ("TILESET.png not found"), 0);
}

} // namespace tx5
