#pragma once

#include "core/DelayedCalls.h"
#include "pages/shell/LearningModelFigures.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace tx5
{

class EventBus;
class ServiceRegistry;

/** The "Learning Model" tab of the settings dialog: what the learning classifier has learned, its plot of the
    labelled hits, its confidence threshold, a forced retraining, export and import of the labelled-hit
    database and three confirmed clean-ups. Reads the process-wide classifier, hit database and custom
    categories. Message thread, except the retraining, which runs on a detached job. */
class LearningModelPanel final : public juce::Component, private juce::Timer
{
public:
    enum Tab
    {
        Status = 0,
        Visual = 1,
        Config = 2,
        Data = 3,
        Manual = 4,
        Custom = 5
    };

    LearningModelPanel (ServiceRegistry* registry, EventBus* bus);
    ~LearningModelPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void setTab (int tab);
    int getTab() const noexcept { return currentTab_; }

    /** Rebuilds the rows, the total, the model state and the points, then repaints. */
    void refreshData();
    void refreshCustomCategories();
    void refreshManualClassificationCount();

    void onForceRetrain();
    void onExportDatabase();
    void onImportDatabase();
    void onClear();
    void onClearManual();
    void onClearCustom();

    /** The ends of the export and import choosers. */
    void exportDatabaseTo (const juce::File& target);
    void importDatabaseFrom (const juce::File& source);

    const LearningFigures& getFigures() const noexcept { return figures_; }
    juce::ComboBox& getConfidenceSelector() noexcept { return confidenceSelector_; }
    juce::ComboBox& getRetrainSelector() noexcept { return retrainSelector_; }

private:
    ServiceRegistry* registry_; // owns the retrain job
    EventBus* bus_;
    void timerCallback() override;
    void onRetrainComplete (int sampleCount, bool trained);
    void confirm (const juce::String& startLine, const juce::String& title, const juce::String& message,
                  const juce::String& confirmText, const juce::String& cancelLine,
                  std::function<void (LearningModelPanel&)> action);
    void launchChooser (const juce::String& title, bool forSaving);
    void clearAllConfirmed();
    void clearManualConfirmed();
    void clearCustomConfirmed();

    int currentTab_ = Status;
    std::array<juce::TextButton, 6> tabButtons_;
    LearningFigures figures_;

    juce::Label confidenceLabel_ { {}, "Confidence Threshold" };
    juce::ComboBox confidenceSelector_;
    juce::Label confidenceHint_ { {}, "ML predictions below this threshold fall back to rules." };
    juce::Label retrainLabel_ { {}, "Auto-Retrain After" };
    juce::ComboBox retrainSelector_;
    juce::Label retrainHint_ { {}, "Model retrains automatically after this many corrections." };
    juce::TextButton forceRetrainButton_ { "Force Retrain Now" };

    juce::TextButton exportButton_ { "Export Database" };
    juce::TextButton importButton_ { "Import Database" };
    juce::TextButton clearButton_ { "Clear All Training Data" };
    std::unique_ptr<juce::FileChooser> chooser_;

    juce::TextButton clearManualButton_ { "Clear All Manual Classifications" };
    juce::TextButton clearCustomButton_ { "Delete All Custom Categories" };
    DelayedCalls delayedCalls_; // last: the calls go before anything they touch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LearningModelPanel)
};

} // namespace tx5
