#include "core/AudioFormats.h"
#include "core/root/RootComponent.h"
#include "pages/smode/SModePage.h"
#include "plugin/TX5AudioProcessor.h"
#include "support/FuzzEnvironment.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
constexpr int blockSize = 256;
constexpr double stemRate = 11025.0;

/** The files the seeds name: a song, its four stems, a MIDI slot's sample and a folder of hits. The folder's
    name is fixed so that seeds can name it; every run writes the same bytes there, and leaves them. */
const juce::File& mediaFolder()
{
    static const juce::File folder ("/tmp/tx5-fuzz-plugin-media");
    return folder;
}

void writeSine (const juce::File& file, double frequency, double rate, double seconds, int channels)
{
    const auto frames = (int) (rate * seconds);
    juce::AudioBuffer<float> audio (channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            audio.setSample (c, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * (float) (frequency * i / rate)));

    // Written beside and moved in: another run of the target may be reading the file.
    juce::TemporaryFile temporary (file);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (temporary.getFile()), rate, (unsigned int) channels, 16, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, frames))
            std::abort();
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        std::abort();
}

void writeMedia()
{
    const auto& folder = mediaFolder();
    folder.getChildFile ("hits").createDirectory();
    writeSine (folder.getChildFile ("song.wav"), 220.0, stemRate, 2.0, 2);
    int n = 1;
    for (const char* name : { "Vocals", "Bass", "Drums", "Other" })
        writeSine (folder.getChildFile (juce::String ("song_") + name + ".wav"), 110.0 * n++, stemRate, 2.0, 2);
    writeSine (folder.getChildFile ("slot.wav"), 440.0, 22050.0, 0.25, 1);
    for (int i = 0; i < 3; ++i)
        writeSine (folder.getChildFile ("hits").getChildFile ("hit_" + juce::String (i) + ".wav"), 200.0 + 100.0 * i, 44100.0, 0.05, 2);
}

/** One instance for the whole run with the pages the editor builds, so that their bindings restore too. */
struct Instance
{
    Instance()
    {
        writeMedia();
        processor.prepareToPlay (44100.0, blockSize);
        processor.claimProcessWidePointers();
        root = std::make_unique<tx5::RootComponent> (processor.getServices(), &processor.getEditedSamples());
        root->attachEventBus();
        root->setSize (1000, 700);
        smode = dynamic_cast<tx5::SModePage*> (root->getPage (tx5::RootComponent::smodePage));
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tx5::TX5AudioProcessor processor;
    std::unique_ptr<tx5::RootComponent> root;
    tx5::SModePage* smode = nullptr;
};

void render (tx5::TX5AudioProcessor& processor, juce::MidiBuffer& notes, int blocks)
{
    juce::AudioBuffer<float> out (2, blockSize);
    for (int block = 0; block < blocks; ++block)
    {
        out.clear();
        processor.processBlock (out, notes);
        notes.clear();
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < blockSize; ++i)
                if (! std::isfinite (out.getSample (c, i)))
                    std::abort(); // nothing but finite numbers may reach the host
    }
}
} // namespace

// The host's state block restored through the instance's own bindings, then what a user does next: the
// pages painted, every note and Play All played for a few blocks, and the state saved again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    static Instance instance;
    auto& processor = instance.processor;

    processor.setStateInformation (data, (int) size);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20); // "state.restored" and what it starts

    for (const auto page : { tx5::RootComponent::browserPage, tx5::RootComponent::smodePage })
        if (auto* shown = instance.root->getPage (page))
        {
            shown->setBounds (instance.root->getLocalBounds());
            shown->createComponentSnapshot (shown->getLocalBounds());
        }

    juce::MidiBuffer notes;
    for (int note = 0; note < 128; ++note)
        notes.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), note % blockSize);
    render (processor, notes, 4);

    if (instance.smode != nullptr)
    {
        instance.smode->playAllLanes();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        render (processor, notes, 4);
        instance.smode->stopPlayback();
    }

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    return 0;
}
