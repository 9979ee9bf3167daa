/*
 * Creates the main window around a root component and links it to the rest of the program. The
 * constructor hands over to build, which makes the content, sizes it, attaches the event bus and
 * then shows the window. File drags are passed on to the root component, and a close request goes
 * to the application, after a question when a batch is running. The content is reached through
 * getRootComponent, which may return null.
 */
#include "app/MainWindow.h"

#include "core/root/RootComponent.h"

#include <exception>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

void requestQuit()
{
    // No application object means nobody to ask, and the request is dropped. Otherwise the
    // application's own quit handling decides what happens next.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
} // namespace

MainWindow::MainWindow (const juce::String& title)
    : DocumentWindow (title, juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons, true)
{
    try
    {
        build();
    }
    catch (const std::exception& e)
    {
        log ("[MainWindow] EXCEPTION in constructor: " + juce::String (e.what()));
        // The log line only leaves a trace; rethrowing keeps a half-built window from being used.
        throw;
    }
    catch (...)
    {
        log ("[MainWindow] UNKNOWN EXCEPTION in constructor");
        throw;
    }
}

void MainWindow::build()
{
    log ("[MainWindow] Constructing window");
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setResizable (true, true);

    log ("[MainWindow] Creating RootComponent");
    // The window owns the root component and deletes it. The second argument makes the window
    // follow the content's size.
    setContentOwned (new RootComponent (InstanceServices::fromLocator()), true);
    setSize (defaultWidth, defaultHeight);

    // Found only once setContentOwned has run. The bus is attached before the window is shown.
    if (auto* root = getRootComponent())
    {
        log ("[MainWindow] Attaching event bus");
        root->attachEventBus();
    }

    centreWithSize (defaultWidth, defaultHeight);
    setVisible (true);
    log ("[MainWindow] Window visible");
}

juce::BorderSize<int> MainWindow::getBorderThickness()
{
    // With no border and a title bar height of 0, the content covers the whole window.
    return juce::BorderSize<int> (0);
}

RootComponent* MainWindow::getRootComponent() const
{
    // Null when there is no content or it is of another type, so callers check the result.
    return dynamic_cast<RootComponent*> (getContentComponent());
}

void MainWindow::closeButtonPressed()
{
    auto* root = getRootComponent();
    // Either flag is enough to ask first. Without a root component no batch can be seen, and the
    // quit goes ahead.
    if (root == nullptr || ! (root->batchSeparationActive_.load() || root->batchFinalActive_.load()))
    {
        requestQuit();
        return;
    }

    log ("[MainWindow] Close requested during batch processing - showing confirmation");
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle ("Batch Processing In Progress")
                                      .withMessage ("Batch processing is still running.\n\nClosing now will cancel processing and "
                                                    "samples may be incomplete.\n\nAre you sure you want to exit?")
                                      .withButton ("Exit Anyway")
                                      .withButton ("Continue Processing"),
                                  [] (int result)
                                  {
                                      // The first button reports 1; any other result keeps the
                                      // program running. showAsync returns at once, so this runs
                                      // later and captures nothing of the window.
                                      if (result == 1)
                                      {
                                          log ("[MainWindow] User confirmed exit during batch processing");
                                          requestQuit();
                                      }
                                      else
                                      {
                                          log ("[MainWindow] User chose to continue batch processing");
                                      }
                                  });
}

bool MainWindow::isInterestedInFileDrag (const juce::StringArray& files)
{
    auto* root = getRootComponent();
    if (root == nullptr)
        return false;
    log ("[MainWindow] isInterestedInFileDrag called - forwarding to RootComponent");
    return root->isInterestedInFileDrag (files);
}

// The content starts at the window's own origin, so x and y are passed on unchanged, here and in
// filesDropped.
void MainWindow::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    if (auto* root = getRootComponent())
    {
        log ("[MainWindow] fileDragEnter called - forwarding to RootComponent");
        root->fileDragEnter (files, x, y);
    }
}

void MainWindow::fileDragExit (const juce::StringArray& files)
{
    if (auto* root = getRootComponent())
    {
        log ("[MainWindow] fileDragExit called - forwarding to RootComponent");
        root->fileDragExit (files);
    }
}

void MainWindow::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (auto* root = getRootComponent())
    {
        log ("[MainWindow] filesDropped called - forwarding to RootComponent");
        root->filesDropped (files, x, y);
    }
}

} // namespace tx5
