#pragma once

#include "pages/shell/AnimatedBackdropButton.h"
#include "pages/shell/CommunityBanner.h"
#include "pages/shell/HomeBackdrop.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tx5
{

class ServiceRegistry;

/** Page 0, the home page: three process modes, the drop zone with its file chooser and recent files,
    the library button and the community banner. It starts no work: choices go to the owner's callbacks.
    Message thread. */
class InitialPage final : public juce::Component, public juce::FileDragAndDropTarget, private juce::Timer
{
public:
    using CommunityBanner = tx5::CommunityBanner;

    enum ProcessMode
    {
        drumStem = 1,
        fullSong = 2,
        sMode = 3
    };

    /** The registry owns the banner's fetch. */
    explicit InitialPage (ServiceRegistry* registry);
    ~InitialPage() override;

    std::function<void()> onOpenFolder;
    std::function<void (const juce::File&)> onFileSelected;
    std::function<void (const juce::Array<juce::File>&)> onFilesSelected;
    std::function<void()> onShowProcessing;
    std::function<void()> onGoToBrowser;
    std::function<void()> onBrowseLibrary;
    std::function<void()> onOpenCommunity;

    int getProcessMode() const { return processMode_; }
    void selectProcessMode (int mode);
    void updateModeButtonStates();

    void addRecentFile (const juce::File& file);
    const juce::StringArray& getRecentFiles() const { return recentFiles_; }
    const juce::StringArray& getRecentFolders() const { return recentFolders_; }

    /** The recent-files menu and what each of its results does. */
    juce::PopupMenu buildRecentMenu() const;
    void handleRecentMenuResult (int result);

    /** What the file chooser's result does with the chosen files. */
    void handleChosenFiles (const juce::Array<juce::File>& files);

    juce::String getDropZoneText() const { return dropZone_.getButtonText(); }
    juce::TextButton& getModeButton (int mode) { return modeButtons_[juce::jlimit (1, 3, mode) - 1]; }
    juce::TextButton& getDropZone() { return dropZone_; }
    AnimatedBackdropButton& getLibraryButton() { return libraryButton_; }
    CommunityBanner& getBanner() { return banner_; }
    bool hasBackgroundPicture() const { return referenceImage_.isValid(); }
    const juce::Image& getBackgroundPicture() const { return referenceImage_; }

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    /** A hidden page runs no timers: its own and the banner's stop until it is shown again. */
    void visibilityChanged() override;

    bool isAnimating() const { return isTimerRunning(); }

    /** One 60 Hz animation step. */
    void timerCallback() override;

    static constexpr int maxRecentFiles = 5;

    class ModeButtonLnF final : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool highlighted,
                                   bool down) override;
    };

private:
    void browseForFiles();
    void showRecentMenu();
    void refreshRecents();
    /** Applies the edit to the recent lists as stored now, inside one settings update, and shows the result. */
    void updateRecents (const std::function<void (juce::StringArray& files, juce::StringArray& folders)>& edit);
    static juce::StringArray storedLines (const juce::PropertiesFile& settings, const juce::String& key);
    void loadReferenceImage();
    juce::String promptForMode (int mode) const;

    juce::TextButton dropZone_;
    juce::Image referenceImage_;
    HomeBackdrop backdrop_;
    std::pair<int, juce::uint8> backdropKey_ { -1, 0 };
    /** The still children's pictures, drawn by the page into its backdrop instead of over it. */
    class StillChild;
    std::vector<StillChild*> stillChildren_;
    juce::StringArray recentFiles_;
    juce::StringArray recentFolders_;
    juce::TextButton modeButtons_[3] { juce::TextButton ("DRUM STEM"), juce::TextButton ("FULL SONG"), juce::TextButton ("S-MODE") };
    int processMode_ = fullSong;
    std::unique_ptr<ModeButtonLnF> modeButtonLookAndFeel_ = std::make_unique<ModeButtonLnF>();
    AnimatedBackdropButton libraryButton_ { "BROWSE DRUM LIBRARY" };
    CommunityBanner banner_;
    bool dragOver_ = false;
    bool dropZoneHovered_ = false;
    bool dropZonePressedWithPopupButton_ = false;
    double phase_ = -juce::MathConstants<double>::halfPi;
    std::unique_ptr<juce::FileChooser> chooser_;
};

} // namespace tx5
