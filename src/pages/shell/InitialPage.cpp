/*
 * Runs the start page, where the user picks a processing mode and hands over audio by drop, file
 * chooser or recent-files menu. These routes drop files that no longer exist, put the rest on the
 * stored recent list and report through onFileSelected for one file or onFilesSelected for
 * several. A timer moves phase_, from which paint() derives the backdrop's picture size and veil;
 * paint() keeps that pair in backdropKey_, and the timer asks for a new paint only when the pair
 * changes. The still children are either merged into the backdrop as pictures or draw themselves,
 * as paint() decides on each pass. Mode and recents are kept in the settings file, and recents are
 * re-read from it before each edit.
 */
#include "pages/shell/InitialPage.h"

#include "core/DropZoneLookAndFeel.h"
#include "core/FileUtils.h"
#include "core/ResourcesRoot.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"

#include <cmath>

namespace tx5
{

namespace
{
// Decides which dropped paths count as audio. browseForFiles() spells out the same types as a
// wildcard pattern, so a new extension has to be added in both places.
const juce::StringArray audioExtensions { "wav", "aif", "aiff", "mp3", "flac", "ogg" };
const juce::Colour cyan (0xFF00FFFF);
constexpr int animationHz = 60;
// Radians per timer tick: a full breath of 2 pi takes about 314 ticks, a little over 5 seconds at
// 60 Hz.
constexpr double phaseStep = 0.02;
// How many folders loadReferenceImage() tries on its way up, counting the resources root itself as
// the first.
constexpr int devTreeLevels = 8;
// Menu id of the first recent file; entry i has id 100 + i. It must stay above the two command ids
// below, because handleRecentMenuResult() tells files from commands by range.
constexpr int recentItemBase = 100;
constexpr int refreshItem = 1;
constexpr int clearItem = 2;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

bool isAudioPath (const juce::String& path)
{
    return hasExtensionIgnoringCase (juce::File (path), audioExtensions);
}

// Text for the log only. Any value other than the first two modes reads as SMode, whereas
// promptForMode() falls back to the drum stem text.
const char* modeName (int mode)
{
    return mode == InitialPage::drumStem ? "DrumStem" : mode == InitialPage::fullSong ? "FullSong" : "SMode";
}
} // namespace

/** A still child's picture, re-drawn only when the child repaints or the pixel grid it is drawn on changes
    (made at the screen's scale, so it is as sharp as the child drawing itself). The page draws it as a
    layer of its backdrop, and the child then draws nothing; while the page draws over its backdrop (the
    drag glow, the hint), the child draws the picture itself, over them. */
class InitialPage::StillChild final : public juce::CachedComponentImage
{
public:
    explicit StillChild (juce::Component& child) : child_ (child) {}

    // The page sets this in its own paint(), which JUCE runs before the children's, so it already
    // holds for the same pass.
    void setDrawnByPage (bool drawnByPage) { drawnByPage_ = drawnByPage; }
    void paint (juce::Graphics& g) override
    {
        // The page has already blended this picture into the backdrop; drawing it again would
        // blend its translucent pixels twice.
        if (drawnByPage_)
            return;
        // The grid is read while the context still has the child's logical coordinates. After the
        // switch to pixels the picture is drawn one to one, without resampling.
        const auto grid = PixelGrid::of (g);
        const auto& image = pictureOn (grid);
        const PixelSpace pixels (g, grid);
        g.drawImageAt (image, 0, 0);
    }
    bool invalidateAll() override
    {
        stale_ = true;
        // True lets JUCE pass the repaint on to the parent and the window. The page needs that,
        // since the child's old picture may be part of its backdrop.
        return true;
    }
    // The picture is always redrawn as a whole, so a repaint of any part of the child discards all
    // of it.
    bool invalidate (const juce::Rectangle<int>&) override { return invalidateAll(); }
    void releaseResources() override
    {
        picture_ = {};
        // Without this mark pictureOn() could find grid and size unchanged and return the empty
        // image.
        stale_ = true;
    }

    // JUCE skips hidden children when it paints them, but a layer is drawn by the page, which has
    // to leave them out itself.
    bool isShown() const { return child_.isVisible() && ! child_.getBounds().isEmpty(); }
    /** The child's picture as a layer of a page drawn on that grid. */
    HomeBackdrop::Layer layerOn (const PixelGrid& pageGrid)
    {
        // The picture is made for the page's grid as seen from the child's corner, and the
        // position comes from that same grid, so the layer lands on the pixels the child would
        // have covered itself.
        return { pictureOn (pageGrid.at (child_.getPosition())), pageGrid.pixelOf (child_.getPosition()) };
    }

private:
    /** The picture for the child's own grid: its pixels from the one that holds its top-left corner. */
    const juce::Image& pictureOn (const PixelGrid& grid)
    {
        // Redrawn after a repaint request, on another grid (a different screen scale, for example)
        // or at a new size; otherwise the kept picture is returned.
        if (stale_ || grid != grid_ || size_ != child_.getLocalBounds())
        {
            const auto pixels = grid.pixelsCovering (child_.getLocalBounds());
            // A new image is made each time instead of clearing the old one, because a layer in
            // the backdrop may still share the old pixels. It starts transparent, so whatever the
            // child leaves unpainted shows the backdrop. The minimum of 1 is needed because JUCE
            // does not allow images without area.
            picture_ = juce::Image (juce::Image::ARGB, juce::jmax (1, pixels.getWidth()), juce::jmax (1, pixels.getHeight()), true);
            juce::Graphics g (picture_);
            g.addTransform (grid.logicalToPixels());
            // Paints the child and its own children directly, bypassing the cached image; going
            // through that would lead back into paint() above. With true, the component's alpha
            // setting is not drawn into the picture.
            child_.paintEntireComponent (g, true);
            stale_ = false;
            grid_ = grid;
            size_ = child_.getLocalBounds();
        }
        return picture_;
    }

    // The child owns this object as its cached image, so the reference stays valid for the
    // object's whole life.
    juce::Component& child_;
    juce::Image picture_;
    // The grid and size that picture_ was drawn for, compared in pictureOn().
    PixelGrid grid_;
    juce::Rectangle<int> size_;
    bool stale_ = true;
    // Until the page's first paint the child draws itself.
    bool drawnByPage_ = false;
};

void InitialPage::ModeButtonLnF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                                       bool highlighted, bool down)
{
    // The fill is inset by half a pixel on each side. A 180 x 36 button is filled from 0.5 to
    // 179.5 across and from 0.5 to 35.5 down.
    const auto bounds = button.getLocalBounds().toFloat();
    const juce::Rectangle<float> area (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                       juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    g.setColour (down ? backgroundColour.darker (0.2f) : highlighted ? backgroundColour.brighter (0.1f) : backgroundColour);
    g.fillRoundedRectangle (area, 4.0f);

    if (button.getToggleState())
    {
        // The 2-pixel stroke is centred one pixel inside the fill, so its outer edge meets the
        // fill's edge: on the left it covers 0.5 to 2.5. The limits at 0 keep a tiny button from
        // getting a negative size.
        g.setColour (cyan);
        g.drawRoundedRectangle ({ area.getX() + 1.0f, area.getY() + 1.0f, juce::jmax (0.0f, area.getWidth() - 2.0f),
                                  juce::jmax (0.0f, area.getHeight() - 2.0f) },
                                4.0f, 2.0f);
    }
}

InitialPage::InitialPage (ServiceRegistry* registry) : banner_ (registry)
{
    modeButtons_[0].setTooltip ("Drum Stem - Load a drums-only file (loop or stem) and go straight to slicing.");
    modeButtons_[1].setTooltip ("Full Song - Load a full track; TX extracts the drum stem, then opens the slicer.");
    modeButtons_[2].setTooltip ("S-Mode - Separate audio into Vocals, Drums, Bass and Melody, and play them on a built-in sampler + step sequencer.");

    libraryButton_.loadBackdrop();

    const auto settings = openSettings (".ini");
    recentFiles_ = storedLines (*settings, "recent_files");
    recentFolders_ = storedLines (*settings, "recent_folders");

    // Only plain digits are accepted, since getIntValue() would read "2x" as 2. Missing, malformed
    // or out-of-range values leave processMode_ at its default.
    const auto storedMode = settings->getValue ("processMode");
    if (storedMode.containsOnly ("0123456789") && storedMode.isNotEmpty())
    {
        const auto mode = storedMode.getIntValue();
        if (mode >= drumStem && mode <= sMode)
            processMode_ = mode;
    }

    for (int i = 0; i < 3; ++i)
    {
        auto& button = modeButtons_[i];
        addAndMakeVisible (button);
        button.setLookAndFeel (modeButtonLookAndFeel_.get());
        // A click must not flip the button itself: clicking the selected mode again would switch
        // it off. The toggle state is set only in updateModeButtonStates().
        button.setClickingTogglesState (false);
        // Button i stands for mode i + 1; updateModeButtonStates() relies on the same numbering.
        button.onClick = [this, mode = i + 1] { selectProcessMode (mode); };
    }

    dropZone_.setButtonText (promptForMode (processMode_));
    updateModeButtonStates();
    addAndMakeVisible (dropZone_);
    dropZone_.onClick = [this]
    {
        // The right button opens the recent files instead.
        if (! dropZonePressedWithPopupButton_)
            browseForFiles();
    };
    dropZone_.setLookAndFeel (&DropZoneLookAndFeel::shared());
    dropZone_.setInterceptsMouseClicks (true, false);
    // Sends the drop zone's mouse events to this page's mouseEnter(), mouseExit() and mouseDown()
    // as well, which drive the hint and the recent-files menu.
    dropZone_.addMouseListener (this, false);

    loadReferenceImage();

    addAndMakeVisible (libraryButton_);
    libraryButton_.onClick = [this]
    {
        if (onBrowseLibrary)
            onBrowseLibrary();
    };

    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (true);

    addAndMakeVisible (banner_);
    banner_.onClick = [this]
    {
        if (onOpenCommunity)
            onOpenCommunity();
    };
    banner_.startFetch (getWebServiceUrl ("/api/community/slides"));

    // The sine is -1 here, so t is 0: the breath starts with the smallest picture and the darkest
    // veil.
    phase_ = -juce::MathConstants<double>::halfPi;
    setOpaque (true); // the backdrop covers every pixel
    // The backdrop under them changes 60 times a second; what they draw changes only when they repaint themselves.
    for (juce::Component* still : { (juce::Component*) &modeButtons_[0], (juce::Component*) &modeButtons_[1],
                                    (juce::Component*) &modeButtons_[2], (juce::Component*) &dropZone_, (juce::Component*) &banner_ })
    {
        // The component takes ownership at release(), and stillChildren_ keeps a plain pointer for
        // paint(). That pointer is valid only while the component keeps this cached image. The
        // library button, which the timer advances on each tick, gets none and paints in the usual
        // way.
        auto stillChild = std::make_unique<StillChild> (*still);
        stillChildren_.push_back (stillChild.get());
        still->setCachedComponentImage (stillChild.release());
    }
    banner_.stopAnimation(); // the animations run while the page is shown (visibilityChanged)
}

InitialPage::~InitialPage()
{
    stopTimer();
    // Deletes the StillChild objects, after which the pointers in stillChildren_ must not be used.
    for (juce::Component* still : { (juce::Component*) &modeButtons_[0], (juce::Component*) &modeButtons_[1],
                                    (juce::Component*) &modeButtons_[2], (juce::Component*) &dropZone_, (juce::Component*) &banner_ })
        still->setCachedComponentImage (nullptr);
    dropZone_.removeMouseListener (this);
    // JUCE asserts when a look-and-feel is destroyed while a component still refers to it, so they
    // are detached before the members go.
    dropZone_.setLookAndFeel (nullptr);
    for (auto& button : modeButtons_)
        button.setLookAndFeel (nullptr);
}

juce::String InitialPage::promptForMode (int mode) const
{
    if (mode == fullSong)
        return "DROP FULL SONG OR CLICK TO BROWSE";
    if (mode == sMode)
        return "DROP SONG FOR S-MODE OR CLICK TO BROWSE";
    return "DROP DRUM STEM OR CLICK TO BROWSE";
}

// Switches the page first and saves afterwards: if saving fails, the chosen mode still applies to
// this page and only the log tells of the failure.
void InitialPage::selectProcessMode (int mode)
{
    log ("[InitialPage] === selectProcessMode START ===");
    log ("[InitialPage]   requested: " + juce::String (mode));
    log ("[InitialPage]   previous: " + juce::String (processMode_));
    processMode_ = mode;
    dropZone_.setButtonText (promptForMode (mode));
    updateModeButtonStates();
    if (updateSettings (".ini", [mode] (juce::PropertiesFile& settings) { settings.setValue ("processMode", mode); }))
        log ("[InitialPage]   persisted processMode -> settings");
    else
        log ("[InitialPage] ERROR: Could not save settings: " + getSettingsFile (".ini").getFullPathName());
    log (juce::String ("[InitialPage] ProcessMode changed to: ") + modeName (mode));
    log ("[InitialPage] === selectProcessMode END ===");
}

void InitialPage::updateModeButtonStates()
{
    log ("[InitialPage] === updateModeButtonStates START ===");
    log ("[InitialPage]   current mode: " + juce::String (processMode_));
    for (int i = 0; i < 3; ++i)
    {
        auto& button = modeButtons_[i];
        const bool selected = i + 1 == processMode_;
        // On and off get the same background, so the selected button stands out only by its text
        // colour and the outline from drawButtonBackground().
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF2A2A2A));
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xFF2A2A2A));
        const auto text = selected ? cyan : juce::Colour (0xFFB0B0B0);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::textColourOnId, text);
        // With a notification JUCE would treat this as a click, and onClick would call
        // selectProcessMode() and come back here.
        button.setToggleState (selected, juce::dontSendNotification);
        button.repaint();
    }
    log ("[InitialPage] === updateModeButtonStates END ===");
}

// One audio name is enough to accept the whole drag, judged by extension alone; filesDropped()
// sorts out the rest. Dragging a.wav with notes.txt is accepted, and the drop then counts as the
// single file a.wav.
bool InitialPage::isInterestedInFileDrag (const juce::StringArray& files)
{
    log ("[InitialPage] isInterestedInFileDrag called with " + juce::String (files.size()) + " files");
    for (const auto& path : files)
    {
        log ("[InitialPage] Checking file: " + path);
        if (isAudioPath (path))
        {
            log ("[InitialPage] INTERESTED in drag - returning true");
            return true;
        }
    }
    log ("[InitialPage] NOT interested in drag - returning false");
    return false;
}

void InitialPage::fileDragEnter (const juce::StringArray&, int, int)
{
    // Besides the glow, this makes the next paint() leave the still children out of the backdrop,
    // so that they draw themselves over the glow.
    dragOver_ = true;
    repaint();
}

void InitialPage::fileDragExit (const juce::StringArray&)
{
    dragOver_ = false;
    repaint();
}

void InitialPage::filesDropped (const juce::StringArray& files, int, int)
{
    log ("[InitialPage] filesDropped called with " + juce::String (files.size()) + " files");
    // JUCE ends a drag with either a drop or an exit, not both, so the glow has to be switched off
    // here too.
    dragOver_ = false;
    repaint();

    juce::Array<juce::File> accepted;
    for (const auto& path : files)
    {
        const juce::File file (path);
        // The existence test also turns away a folder whose name ends like an audio file.
        if (file.existsAsFile() && isAudioPath (path))
        {
            accepted.add (file);
            // Each file goes to the top in turn, so dropping a.wav and then b.wav leaves b.wav
            // first in the recent list.
            addRecentFile (file);
        }
    }

    if (accepted.size() == 1)
    {
        if (onFileSelected)
            onFileSelected (accepted.getFirst());
    }
    else if (accepted.size() > 1)
    {
        log ("[InitialPage] Multiple files detected: " + juce::String (accepted.size()) + " files - entering batch mode");
        if (onFilesSelected)
            onFilesSelected (accepted);
    }
}

void InitialPage::browseForFiles()
{
    // The chooser is a member because launchAsync() returns at once and the object has to live as
    // long as the dialog is open.
    chooser_ = std::make_unique<juce::FileChooser> ("Open audio files", juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                    "*.wav;*.aif;*.aiff;*.mp3;*.flac;*.ogg");
    chooser_->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                               | juce::FileBrowserComponent::canSelectMultipleItems,
                           [safeThis = juce::Component::SafePointer<InitialPage> (this)] (const juce::FileChooser& chooser)
                           {
                               // The page may have been closed while the dialog was open; the
                               // pointer is then null and the result is dropped.
                               if (safeThis != nullptr)
                                   safeThis->handleChosenFiles (chooser.getResults());
                           });
}

// Takes the chooser's result, which is empty after a cancel, in which case nothing is called. Only
// existence is tested here; the file type is left to the dialog's pattern.
void InitialPage::handleChosenFiles (const juce::Array<juce::File>& files)
{
    juce::Array<juce::File> existing;
    for (const auto& file : files)
    {
        if (file.existsAsFile())
        {
            existing.add (file);
            addRecentFile (file);
        }
    }

    if (existing.size() > 1)
    {
        if (onFilesSelected)
        {
            log ("[InitialPage] Browser: Multiple files selected (" + juce::String (existing.size()) + ") - entering batch mode");
            onFilesSelected (existing);
        }
    }
    else if (existing.size() == 1 && onFileSelected)
    {
        onFileSelected (existing.getFirst());
    }
}

void InitialPage::addRecentFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    updateRecents ([&path] (juce::StringArray& files, juce::StringArray&)
                   {
                       // Removing before inserting moves a known path to the top instead of
                       // listing it twice: A, B, C with C added becomes C, A, B. The comparison is
                       // case-sensitive, so paths that differ only in case stay separate entries.
                       files.removeString (path, false);
                       files.insert (0, path);
                       while (files.size() > maxRecentFiles)
                           files.remove (files.size() - 1);
                   });
}

// Reads a list stored as one path per line, the form updateRecents() writes. A missing key gives
// an empty list.
juce::StringArray InitialPage::storedLines (const juce::PropertiesFile& settings, const juce::String& key)
{
    juce::StringArray lines;
    lines.addLines (settings.getValue (key));
    lines.removeEmptyStrings();
    return lines;
}

void InitialPage::updateRecents (const std::function<void (juce::StringArray& files, juce::StringArray& folders)>& edit)
{
    // Another page (another plug-in editor, the program) may have saved its recents meanwhile: the edit goes
    // onto the lists as stored now.
    const auto saved = updateSettings (".ini", [&] (juce::PropertiesFile& settings)
    {
        auto files = storedLines (settings, "recent_files");
        auto folders = storedLines (settings, "recent_folders");
        edit (files, folders);
        settings.setValue ("recent_files", files.joinIntoString ("\n"));
        settings.setValue ("recent_folders", folders.joinIntoString ("\n"));
        // The page's copies take over the merged result, so entries saved by another page also
        // appear in this page's next menu.
        recentFiles_ = files;
        recentFolders_ = folders;
    });
    if (! saved)
        log ("[InitialPage] ERROR: Could not save settings: " + getSettingsFile (".ini").getFullPathName());
}

// Item ids carry the choice to handleRecentMenuResult(): the third file has id 102. Id 0 is not
// used, as JUCE returns it when the menu is dismissed. "Clear All" depends on the files alone,
// though it clears the stored folders too.
juce::PopupMenu InitialPage::buildRecentMenu() const
{
    juce::PopupMenu menu;
    if (recentFiles_.isEmpty())
    {
        menu.addItem (-1, "(No recent files)", false);
    }
    else
    {
        menu.addSectionHeader ("Recent Files");
        for (int i = 0; i < juce::jmin (maxRecentFiles, recentFiles_.size()); ++i)
            menu.addItem (recentItemBase + i, juce::File (recentFiles_[i]).getFileName());
    }
    menu.addSeparator();
    menu.addItem (refreshItem, "Refresh List");
    menu.addItem (clearItem, "Clear All", ! recentFiles_.isEmpty());
    return menu;
}

void InitialPage::showRecentMenu()
{
    const auto mouse = juce::Desktop::getMousePosition();
    buildRecentMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ mouse.x, mouse.y, 1, 1 }),
                                     [safeThis = juce::Component::SafePointer<InitialPage> (this)] (int result)
                                     {
                                         if (safeThis != nullptr)
                                             safeThis->handleRecentMenuResult (result);
                                     });
}

// A dismissed menu gives 0, which matches no branch. The upper bound is checked against the list
// as it is now, since the menu is asynchronous and the list may have become shorter while it was
// open.
void InitialPage::handleRecentMenuResult (int result)
{
    if (result == refreshItem)
    {
        refreshRecents();
    }
    else if (result == clearItem)
    {
        log ("[InitialPage] Clearing all recent files and folders");
        updateRecents ([] (juce::StringArray& files, juce::StringArray& folders)
                       {
                           files.clear();
                           folders.clear();
                       });
        repaint();
        log ("[InitialPage] Recents cleared successfully");
    }
    else if (result >= recentItemBase && result - recentItemBase < recentFiles_.size())
    {
        // The path is taken out of the list first, because addRecentFile() below moves it to the
        // top and shifts the indices. A file that has since disappeared is ignored and stays
        // listed until a refresh.
        const juce::File file (recentFiles_[result - recentItemBase]);
        if (file.existsAsFile() && onFileSelected)
        {
            onFileSelected (file);
            addRecentFile (file);
        }
    }
}

void InitialPage::refreshRecents()
{
    log ("[InitialPage] Refreshing recents list - validating files exist...");
    int removed = 0;
    updateRecents ([&removed] (juce::StringArray& files, juce::StringArray& folders)
                   {
                       // Runs from the end so that a removal does not shift entries still to be
                       // checked: with three files it visits 2, 1, 0. Files on a drive that is not
                       // mounted count as missing and are removed too.
                       for (int i = files.size(); --i >= 0;)
                       {
                           if (! juce::File (files[i]).existsAsFile())
                           {
                               log ("[InitialPage] Removing missing file: " + files[i]);
                               files.remove (i);
                               ++removed;
                           }
                       }
                       for (int i = folders.size(); --i >= 0;)
                       {
                           if (! juce::File (folders[i]).isDirectory())
                           {
                               log ("[InitialPage] Removing missing folder: " + folders[i]);
                               folders.remove (i);
                               ++removed;
                           }
                       }
                   });
    log ("[InitialPage] Refresh complete - removed " + juce::String (removed) + " invalid entries");
}

// Takes the first match in a fixed order: the resources root, its plugins folder, the folders
// above it and, last, the user data folder.
void InitialPage::loadReferenceImage()
{
    const auto root = findResourcesRoot();
    juce::File found;
    juce::String how;

    if (root.getChildFile ("REF.png").existsAsFile())
    {
        found = root.getChildFile ("REF.png");
        how = "[InitialPage] Found REF.png in portable location: ";
    }
    else if (root.getChildFile ("plugins/REF.png").existsAsFile())
    {
        found = root.getChildFile ("plugins/REF.png");
        how = "[InitialPage] Found REF.png in plugins subfolder: ";
    }
    else
    {
        // The climb starts at the root itself. Its plugins/REF.png has already been ruled out, but
        // the lower-case name is tried there for the first time. A default-constructed File means
        // that nothing has been found yet.
        auto folder = root;
        for (int level = 0; level < devTreeLevels && found == juce::File(); ++level)
        {
            if (folder.getChildFile ("plugins/REF.png").existsAsFile())
            {
                found = folder.getChildFile ("plugins/REF.png");
                how = "[InitialPage] Found REF.png in dev tree: ";
            }
            else if (folder.getChildFile ("plugins/ref.png").existsAsFile())
            {
                found = folder.getChildFile ("plugins/ref.png");
                how = "[InitialPage] Found ref.png in dev tree: ";
            }
            folder = folder.getParentDirectory();
        }
        if (found == juce::File() && getUserDataFolder().getChildFile ("REF.png").existsAsFile())
        {
            found = getUserDataFolder().getChildFile ("REF.png");
            how = "[InitialPage] Found REF.png in UserData: ";
        }
    }

    if (found == juce::File())
    {
        // Without a picture the backdrop still draws its fill, dots, veil and layers.
        log ("[InitialPage] WARNING: REF.png not found in any location!");
        return;
    }
    log (how + found.getFullPathName());
    // If the file cannot be decoded this is an invalid image, which setPicture() turns into no
    // picture.
    referenceImage_ = juce::ImageFileFormat::loadFrom (found);
    backdrop_.setPicture (referenceImage_);
}

void InitialPage::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // The banner keeps a 16-pixel margin on each side until it reaches its full width of 720.
    const int b = juce::jmin (w - 32, 720);
    banner_.setBounds ((w - b) / 2, 50, b, 100);

    // 564 is the width of the button row: three times 180 plus two gaps of 12. On a page 1000 wide
    // the row starts at 218 and the buttons lie at 218, 410 and 602.
    const int m = (w - 564) / 2;
    for (int i = 0; i < 3; ++i)
        modeButtons_[i].setBounds (m + 192 * i, 166, 180, 36);

    // On a 1000 x 700 page the zone is 550 wide and 404 high, ending at 622, 16 above the library
    // button at 638. Below a page height of 456 the minimum of 160 applies and that gap shrinks.
    const int d = juce::jmax ((int) (w * 0.55), 320);
    dropZone_.setBounds ((w - d) / 2, 218, d, juce::jmax (h - 296, 160));
    libraryButton_.setBounds ((w - 564) / 2, h - 62, 564, 42);
    // Comes last because the backdrop places its dots around the drop zone's final bounds.
    backdrop_.setLayout (w, h, dropZone_.getBounds());
}

void InitialPage::paint (juce::Graphics& g)
{
    const double t = (std::sin (phase_) + 1.0) / 2.0;
    // Records what this paint shows, so that timerCallback() can tell whether a later phase would
    // look any different.
    backdropKey_ = std::make_pair (HomeBackdrop::pictureSize (getWidth(), getHeight(), t), HomeBackdrop::veilAlpha (t));
    // The children lie over the glow and the hint: with either showing they draw themselves.
    const bool hint = dropZoneHovered_ && ! recentFiles_.isEmpty();
    const bool childrenInBackdrop = ! dragOver_ && ! hint;
    const auto grid = PixelGrid::of (g);
    std::vector<HomeBackdrop::Layer> layers;
    for (auto* still : stillChildren_)
    {
        // Set for every still child on each pass, so a child is drawn either by the page or by
        // itself, also right after the glow or hint appears or goes.
        still->setDrawnByPage (childrenInBackdrop);
        if (childrenInBackdrop && still->isShown())
            layers.push_back (still->layerOn (grid));
    }
    backdrop_.setLayers (std::move (layers));
    // Only the clip is redrawn, so a small repaint by one child does not recompose the whole page.
    backdrop_.draw (g, t, g.getClipBounds());

    if (dragOver_)
    {
        const auto glow = dropZone_.getBounds().expanded (6).toFloat();
        g.setColour (cyan.withAlpha (0.25f));
        g.fillRoundedRectangle (glow, 10.0f);
        g.setColour (cyan);
        g.drawRoundedRectangle (glow, 10.0f, 2.0f);
    }
    else if (hint)
    {
        g.setColour (cyan.withAlpha (0.65f));
        g.setFont (juce::Font (13.0f));
        g.drawText ("right-click for recent files", dropZone_.getX(), dropZone_.getBottom() - 32, dropZone_.getWidth(), 20,
                    juce::Justification::centred, true);
    }
}

void InitialPage::visibilityChanged()
{
    // phase_ is left alone while hidden, so the breathing resumes where it stopped. A minimised
    // window does not change this flag, which is why timerCallback() also asks isShowing().
    if (isVisible())
    {
        startTimerHz (animationHz);
        banner_.startAnimation();
    }
    else
    {
        stopTimer();
        banner_.stopAnimation();
    }
}

void InitialPage::timerCallback()
{
    phase_ += phaseStep;
    // Taking off a full turn leaves the sine unchanged, so there is no jump, and phase_ stays
    // small however long the page is open.
    if (phase_ > juce::MathConstants<double>::twoPi)
        phase_ -= juce::MathConstants<double>::twoPi;
    libraryButton_.advanceScroll();
    // Only a new picture size or veil level changes the page's own pixels; a minimised window shows none.
    const double t = (std::sin (phase_) + 1.0) / 2.0;
    // Both values are whole numbers, so ticks that change neither cost no repaint. On a 1000 x 800
    // page the size runs from 1452 to 1708 pixels, and near either end several ticks in a row
    // share one key.
    if (std::make_pair (HomeBackdrop::pictureSize (getWidth(), getHeight(), t), HomeBackdrop::veilAlpha (t)) != backdropKey_ && isShowing())
        repaint();
}

void InitialPage::mouseEnter (const juce::MouseEvent& event)
{
    // The page receives its own mouse events here as well, so the source has to be checked.
    if (event.eventComponent == &dropZone_)
    {
        dropZoneHovered_ = true;
        // The whole page is repainted, not just the drop zone: the page draws the hint, and the
        // still children change between layer and self-drawn.
        repaint();
    }
}

void InitialPage::mouseExit (const juce::MouseEvent& event)
{
    if (event.eventComponent == &dropZone_)
    {
        dropZoneHovered_ = false;
        repaint();
    }
}

void InitialPage::mouseDown (const juce::MouseEvent& event)
{
    if (event.eventComponent != &dropZone_)
        return;
    // Set on every press, so a left press clears what an earlier right press left. The button's
    // onClick runs later, on release, and reads it to avoid opening the file chooser behind the
    // menu.
    dropZonePressedWithPopupButton_ = event.mods.isRightButtonDown();
    if (dropZonePressedWithPopupButton_)
        showRecentMenu();
}

} // namespace tx5
