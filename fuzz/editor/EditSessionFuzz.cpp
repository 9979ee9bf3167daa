#include "editor/WaveEditorState.h"
#include "support/FuzzEnvironment.h"

// An edit-session file: read it into a state, write the state back and read that again.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto folder = tx5::fuzz::prepareEnvironment();
    static const auto* messages = juce::MessageManager::getInstance(); // for the state's autosave timer
    juce::ignoreUnused (messages);

    const auto input = folder.getChildFile ("edit_sessions/sample_1.json");
    tx5::fuzz::writeInput (input, data, size);

    tx5::tx4juce::WaveEditorState state;
    state.loadFromFile (input);
    input.getSiblingFile (input.getFileName() + ".bak").deleteFile();

    const auto written = folder.getChildFile ("edit_sessions/written.json");
    tx5::tx4juce::WaveEditorState reread;
    if (! state.saveToFile (written) || ! reread.loadFromFile (written)
        || reread.getEffects().size() != state.getEffects().size())
        __builtin_trap(); // what the writer wrote must read back
    return 0;
}
