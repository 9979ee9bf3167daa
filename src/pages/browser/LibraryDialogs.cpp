/*
 * Supplies the drum library's dialogs as a bundle of callable members, so callers never touch
 * JUCE's chooser or alert windows themselves. Everything here returns at once; an answer arrives
 * later through the callback handed in, which is moved into the dialog's own closure and so
 * survives the caller's scope. Folder choosers share one slot that keeps the current chooser
 * alive, while text-entry windows are owned by their modal state and delete themselves. Callbacks
 * run when the dialog closes, so whatever they capture must still exist by then.
 */
#include "pages/browser/LibraryDialogs.h"

#include <memory>

namespace tx5
{

LibraryDialogs LibraryDialogs::native()
{
    LibraryDialogs dialogs;
    // The open chooser lives as long as these dialogs (its owner's page) or until the next one replaces it.
    auto chooser = std::make_shared<std::unique_ptr<juce::FileChooser>>();
    // The slot is a shared pointer captured by value, so every copy of this function refers to the
    // same chooser. Opening a second one destroys the first, whose callback is then dropped.
    dialogs.chooseFolderIn = [chooser] (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> chosen)
    {
        *chooser = std::make_unique<juce::FileChooser> (title, start, "");
        (*chooser)->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                 [chosen = std::move (chosen)] (const juce::FileChooser& result)
                                 {
                                     const auto folder = result.getResult();
                                     // A cancelled chooser yields an empty File, which is no
                                     // directory, so cancelling ends here without a call.
                                     if (folder.isDirectory())
                                         chosen (folder);
                                 });
    };
    // Copies chooseFolderIn as it is now, so it has to be assigned after it. Replacing
    // chooseFolderIn later leaves this copy on the earlier function, and both share one chooser
    // slot.
    dialogs.chooseFolder = [in = dialogs.chooseFolderIn] (const juce::String& title, std::function<void (const juce::File&)> chosen)
    { in (title, juce::File::getSpecialLocation (juce::File::userHomeDirectory), std::move (chosen)); };
    dialogs.askNewFolderName = [] (std::function<void (const juce::String&)> created)
    {
        // A plain new without a delete: the final true passed to enterModalState() hands the
        // window over to be deleted when it is dismissed.
        auto* window = new juce::AlertWindow ("Create New Folder", "Enter a name for the new folder:", juce::MessageBoxIconType::NoIcon);
        window->addTextEditor ("folderName", "New Folder", "Folder name:");
        window->addButton ("Create", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // The window is deleted after the callback has read its text.
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [window, created = std::move (created)] (int result)
                                     {
                                         // Button values come back as the result: 1 for Create or
                                         // Return, 0 for Cancel or Escape. Blank text is passed on
                                         // too, so the receiver must check it.
                                         if (result == 1)
                                             created (window->getTextEditorContents ("folderName"));
                                     }),
                                 true);
    };
    dialogs.showWarning = [] (const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK"); };
    dialogs.showInformation = [] (const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, title, message, "OK"); };
    // Unlike askNewFolderName, this calls back on Cancel as well, with false and whatever text is
    // in the field.
    dialogs.askKitName = [] (std::function<void (bool, const juce::String&)> answered)
    {
        auto* window = new juce::AlertWindow ("Export to Drum Library", "Enter a name for the new library folder:",
                                              juce::MessageBoxIconType::QuestionIcon);
        window->addTextEditor ("folderName", "My Kit", "Folder Name:");
        window->addButton ("Next", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [window, answered = std::move (answered)] (int result)
                                     { answered (result == 1, window->getTextEditorContents ("folderName")); }),
                                 true);
    };
    dialogs.askToContinue = [] (const juce::String& title, const juce::String& message, std::function<void (bool)> answered)
    {
        // With a callback given, showOkCancelBox() returns immediately and its own return value
        // means nothing; the choice comes as 1 for the first button and 0 for the second.
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, title, message, "Continue", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([answered = std::move (answered)] (int result)
                                                                                 { answered (result == 1); }));
    };
    dialogs.askToReplace = [] (const juce::String& title, const juce::String& message, std::function<void (bool)> answered)
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, title, message, "Replace", "Cancel", nullptr,
                                            juce::ModalCallbackFunction::create ([answered = std::move (answered)] (int result)
                                                                                 { answered (result == 1); }));
    };
    return dialogs;
}

} // namespace tx5
