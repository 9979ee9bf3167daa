/*
 * Collects log lines from other threads and shows them in a read-only code editor. appendLine()
 * only queues under the mutex and posts an async update; flushPendingLines(), run by that update,
 * takes the queue and writes it to the document. The mutex does not cover the document, the editor
 * or the menu actions, so they must stay on the message thread.
 */
#include "core/DebugConsole.h"

#include "core/FileUtils.h"

namespace tx5
{

namespace
{
// Update at most this often unless more lines pile up.
constexpr double flushIntervalMs = 50.0;
constexpr int maxPendingBeforeFlush = 4;
constexpr int margin = 4;
constexpr int stripHeight = 24;
constexpr int clearButtonWidth = 60;
constexpr int gapBelowStrip = 2;
constexpr int scrollBarThickness = 12;
} // namespace

DebugConsole::DebugConsole()
{
    setOpaque (true);
    editor_ = std::make_unique<juce::CodeEditorComponent> (document_, nullptr);
    editor_->setReadOnly (true);
    editor_->setScrollbarThickness (scrollBarThickness);
    addAndMakeVisible (*editor_);

    clearButton_.onClick = [this] { clear(); };
    addAndMakeVisible (clearButton_);
}

DebugConsole::~DebugConsole()
{
    cancelPendingUpdate();
}

void DebugConsole::appendLine (const juce::String& line)
{
    const std::lock_guard<std::mutex> lock (mutex_);
    pending_.add (line);

    const auto now = juce::Time::getMillisecondCounterHiRes();
    // The fifth queued line posts an update at once, as does one arriving more than 50 ms after
    // the last post. Logging threads share lastFlushMs_, so it is read and set under the lock.
    if (pending_.size() > maxPendingBeforeFlush || now - lastFlushMs_ > flushIntervalMs)
    {
        triggerAsyncUpdate();
        lastFlushMs_ = now;
    }
}

void DebugConsole::handleAsyncUpdate()
{
    flushPendingLines();
}

void DebugConsole::flushPendingLines()
{
    juce::StringArray lines;
    {
        const std::lock_guard<std::mutex> lock (mutex_);
        // The swap empties the queue and ends the locked part, so threads that log do not wait for
        // the document and editor work below.
        lines.swapWith (pending_);
    }
    if (lines.isEmpty())
        return;

    juce::StringArray shown;
    shown.addLines (document_.getAllContent());
    // The text ends in a line break, which addLines reports as one empty last line.
    if (! shown.isEmpty() && shown[shown.size() - 1].isEmpty())
        shown.remove (shown.size() - 1);

    // Checked before the new batch goes in: 1001 shown lines lose the first 201, and the batch is
    // added after the 800 kept.
    if (shown.size() > maxLinesBeforeTrim)
    {
        shown.removeRange (0, shown.size() - linesKeptAfterTrim);
        document_.replaceAllContent (shown.joinIntoString ("\n") + "\n");
    }

    document_.insertText (document_.getNumCharacters(), lines.joinIntoString ("\n") + "\n");

    if (autoScroll_)
        editor_->scrollToLine (juce::jmax (0, document_.getNumLines() - editor_->getNumLinesOnScreen()));
}

juce::String DebugConsole::getText() const
{
    return document_.getAllContent();
}

void DebugConsole::clear()
{
    document_.replaceAllContent ({});
}

void DebugConsole::selectAll()
{
    editor_->selectAll();
}

void DebugConsole::copyToClipboard()
{
    const auto selected = editor_->getTextInRange (editor_->getHighlightedRegion());
    juce::SystemClipboard::copyTextToClipboard (selected.isNotEmpty() ? selected : document_.getAllContent());
}

void DebugConsole::saveLogFile()
{
    const auto initial = juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("tx5_log.txt");
    // Kept in a member because the dialog runs on after this method returns and needs its chooser
    // alive.
    chooser_ = std::make_unique<juce::FileChooser> ("Save log", initial, juce::String());
    // Copied now, so the callback needs nothing of the console; lines logged while the dialog is
    // open are not in the file.
    const auto text = document_.getAllContent();
    chooser_->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                           [text] (const juce::FileChooser& chooser)
                           {
                               const auto file = chooser.getResult();
                               if (file != juce::File())
                                   writeLogText (file, text);
                           });
}

bool DebugConsole::writeLogText (const juce::File& file, const juce::String& text)
{
    // Line ends are first brought to LF; otherwise a CR LF already there would become CR CR LF.
    const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return writeFileAtomically (file, crlf);
}

juce::PopupMenu DebugConsole::buildMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (selectAllItem, "Select All");
    menu.addItem (copyItem, "Copy");
    menu.addSeparator();
    menu.addItem (autoScrollItem, autoScroll_ ? "Disable Auto-Scroll" : "Enable Auto-Scroll");
    menu.addSeparator();
    menu.addItem (saveItem, "Save Log File...");
    menu.addItem (clearItem, "Clear");
    return menu;
}

void DebugConsole::performMenuItem (int itemId)
{
    switch (itemId)
    {
        case selectAllItem: selectAll(); break;
        case copyItem: copyToClipboard(); break;
        case autoScrollItem: autoScroll_ = ! autoScroll_; break;
        case saveItem: saveLogFile(); break;
        case clearItem: clear(); break;
        // A menu closed without a choice reports 0 and lands here.
        default: break;
    }
}

void DebugConsole::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    // The choice arrives after this method has returned, when the console may already be deleted,
    // hence the safe pointer.
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                               [safeThis = juce::Component::SafePointer<DebugConsole> (this)] (int itemId)
                               {
                                   if (safeThis != nullptr)
                                       safeThis->performMenuItem (itemId);
                               });
}

void DebugConsole::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF555555).darker (0.6f));
}

void DebugConsole::resized()
{
    // A 400 by 300 console leaves 392 by 292 inside the margin: the button takes the right 60 of
    // the top 24, and the editor gets 392 by 266 from y = 30.
    auto inner = getLocalBounds().reduced (margin);
    auto strip = inner.removeFromTop (juce::jmin (stripHeight, inner.getHeight()));
    clearButton_.setBounds (strip.removeFromRight (juce::jmin (clearButtonWidth, strip.getWidth())));
    inner.removeFromTop (juce::jmin (gapBelowStrip, inner.getHeight()));
    editor_->setBounds (inner);
}

} // namespace tx5
