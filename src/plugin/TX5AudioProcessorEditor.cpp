#include "plugin/TX5AudioProcessorEditor.h"

#include "core/ServiceLocator.h"
#include "core/midi/MidiMappingService.h"
#include "core/root/RootComponent.h"
#include "plugin/TX5AudioProcessor.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[TX5AudioProcessorEditor] " + line);
}
} // namespace

TX5AudioProcessorEditor::TX5AudioProcessorEditor (TX5AudioProcessor& processor)
    : AudioProcessorEditor (processor), processor_ (processor)
{
    setResizable (true, true);
    setResizeLimits (800, 500, 2560, 1600);
    setSize (defaultWidth, defaultHeight);
}

TX5AudioProcessorEditor::~TX5AudioProcessorEditor()
{
    if (rootComponent_ == nullptr)
        return; // never opened: a host's probe

    log ("Destructor START");
    processor_.getAppState().snapshotAllBindings();
    juce::PopupMenu::dismissAllActiveMenus();
    setLookAndFeel (nullptr);
    log ("Destructor END");
    rootComponent_.reset();

    // The browser page unhooked its cache and sounds: slots, and a pad decode still in flight, keep the
    // instance's edits.
    if (auto* midi = processor_.getMidiMapping())
        midi->setSamplePreviewCache (nullptr, &processor_.getEditedSamples());
}

void TX5AudioProcessorEditor::parentHierarchyChanged()
{
    // Hosts create a view to ask whether there is an editor and release it unseen; the pages are built
    // only once the editor is in a window.
    if (rootComponent_ == nullptr && getPeer() != nullptr)
        open();
}

void TX5AudioProcessorEditor::open()
{
    log ("=== CONSTRUCTOR START ===");
    processor_.claimProcessWidePointers();

    rootComponent_ = createRootComponent();
    addAndMakeVisible (*rootComponent_);
    resized();
    log ("=== CONSTRUCTOR END ===");
}

std::unique_ptr<RootComponent> TX5AudioProcessorEditor::createRootComponent()
{
    auto root = std::make_unique<RootComponent> (processor_.getServices(), &processor_.getEditedSamples());
    root->attachEventBus();
    return root;
}

void TX5AudioProcessorEditor::resized()
{
    if (rootComponent_ != nullptr)
        rootComponent_->setBounds (getLocalBounds());
}

void TX5AudioProcessorEditor::visibilityChanged()
{
    if (isVisible() && rootComponent_ != nullptr)
    {
        log (juce::String (juce::CharPointer_UTF8 ("visibilityChanged \xe2\x86\x92 re-claim ServiceLocator")));
        ServiceLocator::initialise (processor_.getRegistry(), &processor_.getBus());
    }
}

void TX5AudioProcessorEditor::broughtToFront()
{
    if (rootComponent_ != nullptr)
    {
        log (juce::String (juce::CharPointer_UTF8 ("broughtToFront \xe2\x86\x92 re-claim ServiceLocator")));
        ServiceLocator::initialise (processor_.getRegistry(), &processor_.getBus());
    }
}

} // namespace tx5
