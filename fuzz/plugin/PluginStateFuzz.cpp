#include "core/AppState.h"
#include "support/FuzzEnvironment.h"

namespace
{
// What a binding's restore does with its child: read every property and walk every grandchild.
void readWhole (const juce::ValueTree& tree)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
        tree.getProperty (tree.getPropertyName (i)).toString();
    for (const auto& child : tree)
        readWhole (child);
}
} // namespace

// The host's state block: read it, restore the plug-in's bindings from it, and write it back.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    tx5::fuzz::prepareEnvironment();
    tx5::AppState state;
    std::vector<std::unique_ptr<tx5::AppState::ScopedBinding>> bindings;
    for (const auto* id : { "ui", "smode", "midi", "variation" })
        bindings.push_back (std::make_unique<tx5::AppState::ScopedBinding> (
            state, tx5::AppState::Binding { id, 1, [] (juce::ValueTree& child) { child.setProperty ("saved", true, nullptr); },
                                            [] (const juce::ValueTree& child) { readWhole (child); } }));

    state.deserialize (data, (int) size);
    juce::MemoryBlock written;
    state.serialize (written);
    return 0;
}
