#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

/** The plug-in's state document: a value tree of type "TX5AppState" in which every state binding owns one
    child, written into the host's state block as "TXAS", a 16-bit version and the tree in JUCE's binary
    form (older JSON state is still read). Only the plug-in creates one. Message thread only. */
class AppState
{
public:
    struct Binding
    {
        juce::Identifier id;
        int version = 1;
        std::function<void (juce::ValueTree&)> save;          // may be empty: never saved
        std::function<void (const juce::ValueTree&)> restore; // may be empty: never restored
    };

    /** Registers a binding for as long as it lives. */
    class ScopedBinding
    {
    public:
        ScopedBinding (AppState& owner, Binding binding);
        ~ScopedBinding();

        int getToken() const noexcept { return token_; }

    private:
        AppState& owner_;
        const int token_;

        JUCE_DECLARE_NON_COPYABLE (ScopedBinding)
    };

    static constexpr std::uint16_t formatVersion = 1;

    /** Deepest nesting of trees and arrays a state block may hold, in the binary and the JSON form. */
    static constexpr int maxNestingDepth = 64;

    /** onTreeChanged is called on whichever thread changes the tree (the processor tells the host). */
    explicit AppState (std::function<void()> onTreeChanged = {});
    ~AppState();

    int registerBinding (Binding binding);
    void unregisterBinding (int token);

    /** Lets every binding write its child, then fills the block. */
    void serialize (juce::MemoryBlock& block);

    /** Reads a state block (any content, also none) and restores every binding; never fails. */
    void deserialize (const void* data, int sizeInBytes);

    void snapshotAllBindings();
    void importLegacyJson (const juce::String& text);
    void ensureVersionProperty();

    bool isRestoreReady() const noexcept { return restoreReady_; }
    const juce::ValueTree& getRoot() const noexcept { return root_; }
    int getNumBindings() const noexcept { return (int) bindings_.size(); }

    /** True when the bytes hold one value tree that JUCE's reader takes without trusting a count beyond the
        data or nesting deeper than maxNestingDepth. */
    static bool isReadableTree (const void* data, size_t size);


private:
    struct BindingEntry
    {
        int token = 0;
        juce::Identifier id;
        int version = 1;
        std::function<void (juce::ValueTree&)> save;
        std::function<void (const juce::ValueTree&)> restore;
    };

    struct RootListener final : juce::ValueTree::Listener
    {
        explicit RootListener (AppState& owner) : owner_ (owner) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { owner_.treeChanged(); }
        void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { owner_.treeChanged(); }
        void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { owner_.treeChanged(); }
        void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { owner_.treeChanged(); }

        AppState& owner_;
    };

    void treeChanged();
    void drainLateBinding (int token, const juce::Identifier& id, const juce::ValueTree& child);
    void restoreAllBindings();
    juce::ValueTree getOrCreateChild (const juce::Identifier& type);

    std::function<void()> onTreeChanged_;
    juce::ValueTree root_;
    std::vector<BindingEntry> bindings_;
    int nextToken_ = 1;
    bool restoreReady_ = false;
    RootListener rootListener_ { *this };

    // Posted late drains hold this weakly, so one that fires after the state is gone does nothing.
    std::shared_ptr<AppState*> self_ = std::make_shared<AppState*> (this);

    JUCE_DECLARE_NON_COPYABLE (AppState)
};

} // namespace tx5
