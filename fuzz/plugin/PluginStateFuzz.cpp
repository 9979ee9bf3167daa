#include "plugin/TX5AudioProcessor.h"
#include "support/FuzzEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
constexpr int blockSize = 256;

/** One instance for the whole run, with its editor (never shown), so that the pages' bindings restore too. */
struct Instance
{
    Instance()
    {
        processor.prepareToPlay (44100.0, blockSize);
        editor.reset (processor.createEditor());
    }

    juce::ScopedJuceInitialiser_GUI gui;
    tx5::TX5AudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};
} // namespace

// The host's state block restored through the instance's own bindings, then what a user does next: the
// editor painted, every note played for a few blocks, and the state saved again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    static Instance instance;
    auto& processor = instance.processor;

    processor.setStateInformation (data, (int) size);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5); // "state.restored" and what it starts

    if (instance.editor != nullptr)
    {
        instance.editor->setSize (1000, 700);
        instance.editor->createComponentSnapshot ({ 0, 0, 1000, 700 });
    }

    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer notes;
    for (int note = 0; note < 128; ++note)
        notes.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), note % blockSize);
    for (int block = 0; block < 4; ++block)
    {
        out.clear();
        processor.processBlock (out, notes);
        notes.clear();
    }

    juce::MemoryBlock written;
    processor.getStateInformation (written);
    return 0;
}
