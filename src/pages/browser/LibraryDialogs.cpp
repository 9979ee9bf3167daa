#include "pages/browser/LibraryDialogs.h"

#include <memory>

namespace tx5
{

LibraryDialogs LibraryDialogs::native()
{
    LibraryDialogs dialogs;
    // The open chooser lives as long as these dialogs (its owner's page) or until the next one replaces it.
    auto chooser = std::make_shared<std::unique_ptr<juce::FileChooser>>();
    dialogs.chooseFolder = [chooser] (const juce::String& title, std::function<void (const juce::File&)> chosen)
    {
        *chooser = std::make_unique<juce::FileChooser> (title, juce::File::getSpecialLocation (juce::File::userHomeDirectory), "");
        (*chooser)->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                 [chosen = std::move (chosen)] (const juce::FileChooser& result)
                                 {
                                     const auto folder = result.getResult();
                                     if (folder.isDirectory())
                                         chosen (folder);
                                 });
    };
    dialogs.askNewFolderName = [] (std::function<void (const juce::String&)> created)
    {
        auto* window = new juce::AlertWindow ("Create New Folder", "Enter a name for the new folder:", juce::MessageBoxIconType::NoIcon);
        window->addTextEditor ("folderName", "New Folder", "Folder name:");
        window->addButton ("Create", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // The window is deleted after the callback has read its text.
        window->enterModalState (true,
                                 juce::ModalCallbackFunction::create (
                                     [window, created = std::move (created)] (int result)
                                     {
                                         if (result == 1)
                                             created (window->getTextEditorContents ("folderName"));
                                     }),
                                 true);
    };
    dialogs.showWarning = [] (const juce::String& title, const juce::String& message)
    { juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK"); };
    return dialogs;
}

} // namespace tx5
