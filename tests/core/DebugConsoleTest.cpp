/*
 * Drives DebugConsole without a window: lines go in through appendLine, wait, and reach the text
 * when the message loop runs an update or flushPendingLines is called. The tests read the result
 * back through getText, the menu commands, the child bounds or a written file. The last test sends
 * the process log through a MultiLogger, which copies it to a console for as long as it lives.
 */
#include "core/DebugConsole.h"

#include "core/MultiLogger.h"
#include "core/ProcessLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <thread>

namespace tx5
{

namespace
{
juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    // Lines that end in a newline leave an empty string at the end, which must not count. With
    // false, a line of spaces alone is kept.
    lines.removeEmptyStrings (false);
    return lines;
}
} // namespace

TEST (DebugConsole, BurstFromAWorkerShowsAfterOneUpdate)
{
    DebugConsole console;
    std::thread worker ([&] {
        for (int i = 0; i < 5; ++i)
            console.appendLine ("[Worker] line " + juce::String (i));
    });
    // The burst is over before this thread pumps its first message, so all five lines are waiting
    // by then.
    worker.join();

    // More than four waiting lines always ask for an update, so pumping is enough.
    ASSERT_TRUE (test::pumpUntil ([&] { return linesOf (console.getText()).size() == 5; }, 2000));
    EXPECT_EQ (linesOf (console.getText())[4], "[Worker] line 4");
}

TEST (DebugConsole, TrimsToTheLast800LinesOncePast1000)
{
    DebugConsole console;
    for (int i = 0; i < 1200; ++i)
        console.appendLine ("old " + juce::String (i));
    console.flushPendingLines();
    EXPECT_EQ (linesOf (console.getText()).size(), 1200); // nothing shown yet was over the limit

    // The trim comes before the new lines are added: this flush finds 1200 lines shown, more than
    // 1000, keeps the last 800 (old 400 to old 1199) and then adds two, which makes 802.
    console.appendLine ("new 0");
    console.appendLine ("new 1");
    console.flushPendingLines();

    const auto lines = linesOf (console.getText());
    ASSERT_EQ (lines.size(), DebugConsole::linesKeptAfterTrim + 2);
    EXPECT_EQ (lines[0], "old 400");
    EXPECT_EQ (lines[799], "old 1199");
    EXPECT_EQ (lines[801], "new 1");
}

TEST (DebugConsole, CopyWithoutSelectionTakesEverything)
{
    TX5_SKIP_WITHOUT_DISPLAY(); // the clipboard needs the X server
    DebugConsole console;
    console.setSize (400, 300);
    console.appendLine ("[A] one");
    console.appendLine ("[B] two");
    console.flushPendingLines();

    // A known text goes in first, so the check below passes only if the copy item wrote to the
    // clipboard itself.
    juce::SystemClipboard::copyTextToClipboard ("unchanged");
    console.performMenuItem (DebugConsole::copyItem);
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), "[A] one\n[B] two\n");

    console.performMenuItem (DebugConsole::clearItem);
    EXPECT_TRUE (console.getText().isEmpty());
}

TEST (DebugConsole, MenuTogglesFlipTheirState)
{
    DebugConsole console;
    EXPECT_FALSE (console.isAutoScrollOn());
    console.performMenuItem (DebugConsole::autoScrollItem);
    EXPECT_TRUE (console.isAutoScrollOn());
}

TEST (DebugConsole, TheMenuOffersOnlyWhatTheConsoleDoes)
{
    DebugConsole console;
    // Builds the menu anew on each call, because its auto-scroll text follows the current state.
    // Ids are listed with the texts, so a renumbered item fails as well as a renamed one.
    const auto texts = [&console]
    {
        juce::StringArray found;
        const auto menu = console.buildMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                found.add (juce::String (it.getItem().itemID) + " " + it.getItem().text);
        return found.joinIntoString ("|");
    };
    // No wrap item: the console's editor has no line wrapping to switch.
    EXPECT_EQ (texts(), "1 Select All|2 Copy|4 Enable Auto-Scroll|5 Save Log File...|6 Clear");
    console.performMenuItem (DebugConsole::autoScrollItem);
    EXPECT_EQ (texts(), "1 Select All|2 Copy|4 Disable Auto-Scroll|5 Save Log File...|6 Clear");
    console.performMenuItem (3); // the id wrap had: nothing
    EXPECT_TRUE (console.isAutoScrollOn());
}

TEST (DebugConsole, SavedLogUsesCrLfWithoutByteOrderMark)
{
    const auto file = test::makeTempFolder ("save").getChildFile ("tx5_log.txt");
    file.replaceWithText ("a much longer earlier file that must vanish completely");
    ASSERT_TRUE (DebugConsole::writeLogText (file, juce::String (juce::CharPointer_UTF8 ("[A] caf\xc3\xa9\n[B] two\n"))));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (juce::CharPointer_UTF8 ("[A] caf\xc3\xa9\r\n[B] two\r\n")));
    // The first line is 7 bytes of ASCII and 2 for the accented letter, the second is 7, and two
    // CR LF pairs add 4: 20 in all. A UTF-8 byte order mark would add 3.
    EXPECT_EQ (bytes.getSize(), (size_t) 20);
}

TEST (DebugConsole, LayoutFollowsTheMarginsAndStrip)
{
    DebugConsole console;
    console.setSize (500, 300);
    // Children are fetched by index, so this relies on the editor being child 0 and the clear
    // button child 1.
    auto* clear = console.getChildComponent (1);
    auto* editor = console.getChildComponent (0);
    ASSERT_NE (clear, nullptr);
    // With a margin of 4, the 60 wide button starts at 500 - 4 - 60 = 436. The editor gets 500 - 8
    // = 492 across and, from y = 30, 300 - 30 - 4 = 266 down.
    EXPECT_EQ (clear->getBounds(), juce::Rectangle<int> (436, 4, 60, 24));
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (4, 30, 492, 266));
}

// The process logger writes the file; a root's MultiLogger copies every line into its console while it lives.
TEST (MultiLogger, CopiesTheProcessLogIntoTheConsoleWhileItLives)
{
    const auto file = test::makeTempFolder ("multi").getChildFile ("tx5_console.log");
    auto fileLogger = std::make_unique<juce::FileLogger> (file, juce::String(), -1);
    setProcessLogger (fileLogger.get());
    DebugConsole console;
    {
        MultiLogger logger (console);
        juce::Logger::writeToLog ("[Test] both");
    }
    juce::Logger::writeToLog ("[Test] file only");
    // The process logger was set from a raw pointer, so it is taken out before the object behind
    // it is deleted.
    clearProcessLoggerIf (fileLogger.get());
    fileLogger.reset();

    console.flushPendingLines();
    EXPECT_EQ (linesOf (console.getText()), juce::StringArray ("[Test] both"));
    const auto written = file.loadFileAsString();
    EXPECT_TRUE (written.contains ("[Test] both"));
    EXPECT_TRUE (written.contains ("[Test] file only"));
}

} // namespace tx5
