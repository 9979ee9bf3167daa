#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <mutex>

namespace tx5
{

/** The in-window log console: lines arrive from any thread, are queued under a short lock and shown in
    batches on the message thread. The shown text is cut to its last 800 lines once it passes 1000. */
class DebugConsole final : public juce::Component, private juce::AsyncUpdater
{
public:
    DebugConsole();
    ~DebugConsole() override;

    /** Any thread. */
    void appendLine (const juce::String& line);

    /** Message thread: shows every queued line now (what the posted update does). */
    void flushPendingLines();

    /** Message thread. */
    juce::String getText() const;
    void clear();
    void selectAll();

    /** The selection, or the whole text when nothing is selected, to the clipboard. Message thread. */
    void copyToClipboard();

    /** Asks for a file (initially "tx5_log.txt" on the desktop) and saves the text there. Message thread. */
    void saveLogFile();

    /** Replaces the file with the text as UTF-8 with CR LF line ends; false when writing failed. */
    static bool writeLogText (const juce::File& file, const juce::String& text);

    bool isAutoScrollOn() const { return autoScroll_; }

    // The code editor cannot wrap its lines, so the menu offers no wrap item (its id 3 stays unused).
    enum MenuItem
    {
        selectAllItem = 1,
        copyItem = 2,
        autoScrollItem = 4,
        saveItem,
        clearItem
    };

    /** The context menu a right-button press shows. Message thread. */
    juce::PopupMenu buildMenu() const;
    /** The context menu's actions by item id. Message thread. */
    void performMenuItem (int itemId);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& event) override;

    static constexpr int maxLinesBeforeTrim = 1000;
    static constexpr int linesKeptAfterTrim = 800;

private:
    void handleAsyncUpdate() override;

    juce::CodeDocument document_;
    std::unique_ptr<juce::CodeEditorComponent> editor_;
    juce::TextButton clearButton_ { "Clear" };
    std::mutex mutex_;
    juce::StringArray pending_;
    double lastFlushMs_ = 0.0;
    bool autoScroll_ = false;
    std::unique_ptr<juce::FileChooser> chooser_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DebugConsole)
};

} // namespace tx5
