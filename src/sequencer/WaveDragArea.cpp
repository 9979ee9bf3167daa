/*
 * Renders the pattern to a temporary WAV file on a background thread and lets the user drag or
 * copy that file out. A click moves state_ from Idle to Rendering, the worker writes the file and
 * posts its result, and onPrepareComplete moves on to Ready, or back to Idle on failure. Only in
 * Ready do a drag and the context menu work. The worker itself touches just progress_ and the
 * render callback; state, path and repainting are left to the message thread. invalidate() returns
 * a finished area to Idle so that the next click renders again.
 */
#include "sequencer/WaveDragArea.h"

#include "core/AudioFiles.h"
#include "core/FileUtils.h"
#include "core/platform/UserFolders.h"
#include "sequencer/MidiDragArea.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace tx5
{

namespace
{
juce::String yesNo (bool value)
{
    return value ? "YES" : "NO";
}

// One clock for all areas: the canRender line is written at most once a second.
std::atomic<juce::uint32> lastCanRenderLogMs { 0 };
} // namespace

// The area starts without a file; nothing is rendered until the first click.
WaveDragArea::WaveDragArea()
{
    juce::Logger::writeToLog ("[WaveDragArea] === CONSTRUCTOR ===");
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

WaveDragArea::~WaveDragArea()
{
    juce::Logger::writeToLog ("[WaveDragArea] === DESTRUCTOR ===");
    stopTimer();
    // A render is never cancelled: wait for it; its posted completion finds this area gone and is dropped.
    if (renderThread_ != nullptr && renderThread_->joinable())
        renderThread_->join();
    // The order matters: the worker uses this object through a plain pointer, so it must have
    // ended before the members go, and destroying a std::thread that is still joinable would end
    // the program.
    renderThread_.reset();
}

void WaveDragArea::setHasContent (bool hasContent)
{
    juce::Logger::writeToLog ("[WaveDragArea] setHasContent: " + juce::String (hasContent ? "true" : "false"));
    hasContent_ = hasContent;
    repaint();
}

void WaveDragArea::invalidate()
{
    juce::Logger::writeToLog ("[WaveDragArea] invalidate - clearing prepared file");
    // state_ has to stay Rendering until the completion has joined the thread. Otherwise a click
    // could start a second render and replace a thread object that is still running.
    if (state_ == State::Rendering)
        return;

    fileReady_ = false;
    preparedFilePath_.clear();
    state_ = State::Idle;
    repaint();
}

bool WaveDragArea::canRender() const
{
    // The callback, when set, decides alone; hasContent_ counts only without one.
    const bool result = onCanRender ? onCanRender() : hasContent_;

    const auto now = juce::Time::getMillisecondCounter();
    auto last = lastCanRenderLogMs.load();
    // The unsigned difference stays right when the millisecond counter wraps: from 4294967000 to
    // 800 is 1096 ms. The exchange lets one caller through if several arrive together. The limit
    // matters because paint() asks on every repaint.
    if (now - last >= 1000 && lastCanRenderLogMs.compare_exchange_strong (last, now))
        juce::Logger::writeToLog ("[WaveDragArea] canRender: hasCallback=" + yesNo ((bool) onCanRender)
                                  + ", hasContent_=" + yesNo (hasContent_) + ", result=" + yesNo (result));
    return result;
}

void WaveDragArea::startRender()
{
    if (state_ == State::Rendering)
    {
        juce::Logger::writeToLog ("[WaveDragArea] Already preparing, ignoring");
        return;
    }
    if (! onRenderPattern)
    {
        juce::Logger::writeToLog ("[WaveDragArea] No render callback set!");
        return;
    }

    // Called after both checks, so the owner hears of it only when a render really follows.
    if (onRenderStarting)
        onRenderStarting();

    state_ = State::Rendering;
    progress_.exchange (0.0f);
    // The worker only stores progress and never repaints, so this timer redraws the bar about 20
    // times a second until completion stops it.
    startTimer (50);
    repaint();

    // Created here on the message thread; the worker only passes it on. The plain this is for the
    // work itself and stays valid because the destructor waits for the thread.
    juce::Component::SafePointer<WaveDragArea> self (this);
    renderThread_ = std::make_unique<std::thread> ([this, self] { renderAndPrepareWavFile (self); });
}

void WaveDragArea::postCompletion (juce::Component::SafePointer<WaveDragArea> self, bool success,
                                   const juce::String& path)
{
    // The check and the call both run on the message thread, where components are also deleted, so
    // the area can't vanish between them.
    juce::MessageManager::callAsync ([self, success, path]
    {
        if (auto* area = self.getComponent())
            area->onPrepareComplete (success, path);
    });
}

void WaveDragArea::renderAndPrepareWavFile (juce::Component::SafePointer<WaveDragArea> self)
{
    juce::Logger::writeToLog ("[WaveDragArea] === renderAndPrepareWavFile START ===");
    // One variable serves both the render call and the WAV writer, so the file states the rate
    // that the render was given.
    double sampleRate = 44100.0;

    std::unique_ptr<juce::AudioBuffer<float>> buffer;
    // An exception that left a thread function would end the whole program. One caught here leaves
    // the buffer null, which the next check reports as a failed render.
    try
    {
        // The render fills the first 80 percent of the bar, so half of it shows as 0.4; the rest
        // is left for writing the file.
        buffer = onRenderPattern (sampleRate, [this] (float value) { progress_.exchange (0.8f * value); });
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("[WaveDragArea] ERROR: render threw: " + juce::String (e.what()));
    }

    if (buffer == nullptr || buffer->getNumSamples() == 0)
    {
        juce::Logger::writeToLog ("[WaveDragArea] ERROR: Render returned empty buffer");
        postCompletion (self, false, {});
        return;
    }

    juce::Logger::writeToLog ("[WaveDragArea] Render complete: " + juce::String (buffer->getNumSamples()) + " samples, "
                              + juce::String (buffer->getNumChannels()) + " channels, " + juce::String (sampleRate)
                              + " Hz");
    progress_.exchange (0.7f);

    // The time in milliseconds gives a later render a new name, so a WAV already dragged elsewhere
    // is not overwritten.
    const auto file = getPrivateTempFolder().getChildFile ("tx5_pattern_" + juce::String (juce::Time::currentTimeMillis())
                                                       + ".wav");
    juce::Logger::writeToLog ("[WaveDragArea] Writing to: " + file.getFullPathName());
    // Every write, the header, the sync and the close are checked; a file that failed is not left behind.
    progress_.exchange (0.85f);
    // The reason only selects the log text; either way the area is told that the preparation
    // failed.
    AudioWriteFailure failure {};
    if (! writeWavFile (file, *buffer, sampleRate, 16, &failure))
    {
        juce::Logger::writeToLog (failure == AudioWriteFailure::writeFailed ? "[WaveDragArea] ERROR: Write failed"
                                                                            : "[WaveDragArea] ERROR: Failed to create WAV writer");
        postCompletion (self, false, {});
        return;
    }

    // The samples are on disk now, so their memory is released before the completion is posted.
    buffer.reset();
    progress_.exchange (1.0f);
    juce::Logger::writeToLog ("[WaveDragArea] === renderAndPrepareWavFile COMPLETE ===");
    juce::Logger::writeToLog ("[WaveDragArea] File size: " + juce::String (file.getSize() / 1024) + " KB");
    // Posted as the last step, so the join in onPrepareComplete has next to nothing left to wait
    // for.
    postCompletion (self, true, file.getFullPathName());
}

// Runs on the message thread, once for each render, on success and failure alike. It ends what
// startRender began: the timer, the thread and the Rendering state.
void WaveDragArea::onPrepareComplete (bool success, const juce::String& path)
{
    juce::Logger::writeToLog ("[WaveDragArea] onPrepareComplete - success: " + juce::String (success ? "true" : "false"));
    stopTimer();
    if (renderThread_ != nullptr && renderThread_->joinable())
        renderThread_->join();
    renderThread_.reset();

    if (success)
    {
        preparedFilePath_ = path;
        // Checked on disk and kept apart from state_, because dragging, the menu and saving each
        // ask for fileReady_ as well.
        fileReady_ = juce::File (path).existsAsFile();
        state_ = State::Ready;
        juce::Logger::writeToLog ("[WaveDragArea] File ready for drag: " + path);
    }
    else
    {
        preparedFilePath_.clear();
        fileReady_ = false;
        // Back in Idle, the next click tries the render again.
        state_ = State::Idle;
        juce::Logger::writeToLog ("[WaveDragArea] Render/preparation failed");
    }
    progress_.exchange (0.0f);
    repaint();
}

void WaveDragArea::timerCallback()
{
    repaint();
}

void WaveDragArea::mouseEnter (const juce::MouseEvent&)
{
    isHovered_ = true;
    repaint();
}

void WaveDragArea::mouseExit (const juce::MouseEvent&)
{
    isHovered_ = false;
    repaint();
}

// A plain press starts a render when there is no file yet, and a popup press only opens the menu.
// In Ready a plain press does nothing by itself; mouseDrag takes over.
void WaveDragArea::mouseDown (const juce::MouseEvent& e)
{
    const bool renderable = canRender();
    juce::Logger::writeToLog ("[WaveDragArea] mouseDown - state: " + juce::String ((int) state_) + ", canRender: "
                              + juce::String (renderable ? "true" : "false"));
    // Cleared on each press, so that one press exports the file at most once.
    dragStarted_ = false;

    if (e.mods.isPopupMenu())
    {
        if (state_ == State::Ready && fileReady_)
            showContextMenu();
        return;
    }

    if (state_ == State::Idle && renderable)
    {
        juce::Logger::writeToLog ("[WaveDragArea] Starting render...");
        startRender();
    }
}

void WaveDragArea::mouseDrag (const juce::MouseEvent& e)
{
    // The state is read on every event, so if the button is held until the render completes, the
    // same gesture can go on to drag the file out.
    if (state_ != State::Ready || ! fileReady_ || preparedFilePath_.isEmpty())
        return;
    // Less than 5 pixels of movement still counts as a click, so a shaky press does not start a
    // drag.
    if (dragStarted_ || e.getDistanceFromDragStart() < 5)
        return;

    dragStarted_ = true;
    detail::dragFileOut ("[WaveDragArea]", preparedFilePath_, "WAV file not found: ");
}

// The ids 1 and 2 are the ones handleContextMenuResult acts on. A dismissed menu gives 0, which
// matches neither.
juce::PopupMenu WaveDragArea::makeContextMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Save As...");
    menu.addSeparator();
    menu.addItem (2, "Re-render", canRender());
    return menu;
}

void WaveDragArea::showContextMenu()
{
    juce::Logger::writeToLog ("[WaveDragArea] showContextMenu");
    juce::Component::SafePointer<WaveDragArea> self (this);
    // The menu returns at once and answers later, when the area may already be gone; hence the
    // safe pointer in place of this.
    makeContextMenu().showMenuAsync (juce::PopupMenu::Options().withMousePosition(), [self] (int result)
    {
        if (auto* area = self.getComponent())
            area->handleContextMenuResult (result);
    });
}

void WaveDragArea::handleContextMenuResult (int result)
{
    if (result == 1)
    {
        saveAs();
    }
    else if (result == 2)
    {
        // Drops the old file first, which takes state_ from Ready to Idle. Whether rendering is
        // possible is asked again, because that may have changed while the menu was open.
        invalidate();
        if (canRender())
            startRender();
    }
}

void WaveDragArea::saveAs()
{
    juce::Logger::writeToLog ("[WaveDragArea] saveAs");
    if (! fileReady_ || preparedFilePath_.isEmpty())
    {
        juce::Logger::writeToLog ("[WaveDragArea] No file to save");
        return;
    }
    // The file is in a temporary folder and may have been removed since it was rendered.
    if (! juce::File (preparedFilePath_).existsAsFile())
    {
        juce::Logger::writeToLog ("[WaveDragArea] Source file not found: " + preparedFilePath_);
        return;
    }

    // Kept in a member because the dialog is asynchronous: a local chooser would be destroyed on
    // return and take the dialog with it.
    chooser_ = std::make_unique<juce::FileChooser> (
        "Save Pattern as Wave",
        juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("pattern_render.wav"),
        "*.wav", true);

    juce::Component::SafePointer<WaveDragArea> self (this);
    chooser_->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                           [self] (const juce::FileChooser& chooser)
    {
        auto* area = self.getComponent();
        // A cancelled dialog yields an empty File, which is treated as no choice.
        const auto target = chooser.getResult();
        if (area == nullptr || target == juce::File())
            return;
        area->saveCopyTo (target);
    });
}

bool WaveDragArea::saveCopyTo (juce::File target) const
{
    juce::Logger::writeToLog ("[WaveDragArea] Saving to: " + target.getFullPathName());
    // Replaces another extension or adds a missing one: "beat" and "beat.mp3" both become
    // "beat.wav".
    if (! target.hasFileExtension (".wav"))
        target = target.withFileExtension (".wav");

    const bool ok = copyFileChecked (juce::File (preparedFilePath_), target, ExistingTarget::replace);
    juce::Logger::writeToLog (ok ? "[WaveDragArea] Save successful" : "[WaveDragArea] Save failed!");
    return ok;
}

void WaveDragArea::paint (juce::Graphics& g)
{
    const auto inner = detail::dragAreaInnerBounds (getLocalBounds().toFloat());
    const bool renderable = canRender();

    juce::Colour fill, outline, glyphColour, textColour;
    switch (state_)
    {
        case State::Ready:
            fill = juce::Colour (0xff1a2e1a);
            outline = juce::Colour (0xff00ff88).withAlpha (0.6f);
            glyphColour = juce::Colour (0xff00ff88);
            textColour = juce::Colours::white.withAlpha (0.9f);
            break;
        case State::Rendering:
            fill = juce::Colour (0xff1a1a2e);
            outline = juce::Colour (0xff00ffff).withAlpha (0.6f);
            glyphColour = juce::Colour (0xff00ffff);
            textColour = juce::Colours::white.withAlpha (0.9f);
            break;
        case State::Idle:
            // Idle has two looks: cyan tones when a click would render, grey when there is nothing
            // to render.
            fill = juce::Colour (renderable ? 0xff1a1a2e : 0xff1a1a1a);
            outline = renderable ? juce::Colour (0xff00ffff).withAlpha (0.4f) : juce::Colour (0xff808080).withAlpha (0.3f);
            glyphColour = renderable ? juce::Colour (0xff00ffff).withAlpha (0.6f) : juce::Colour (0xff808080).withAlpha (0.5f);
            textColour = renderable ? juce::Colours::white.withAlpha (0.7f) : juce::Colour (0xff808080).withAlpha (0.6f);
            break;
    }
    // Brightens only when the area can be used. In Ready that holds even if rendering is no longer
    // possible, since the finished file can still be dragged.
    if (isHovered_ && (state_ == State::Ready || renderable))
        fill = fill.brighter (0.15f);

    g.setColour (fill);
    g.fillRoundedRectangle (inner, 4.0f);

    if (state_ == State::Rendering)
    {
        // Read once, so that the bar and its edge line agree even if the worker stores a new value
        // meanwhile.
        const auto progress = progress_.load();
        // One pixel is left free on each side for the outline. An inner width of 102 at progress
        // 0.4 gives a bar of 40, and the max keeps a tiny area from getting a negative size.
        const juce::Rectangle<float> bar (inner.getX() + 1.0f, inner.getY() + 1.0f,
                                          std::max (inner.getWidth() - 2.0f, 0.0f) * progress,
                                          std::max (inner.getHeight() - 2.0f, 0.0f));
        g.setColour (juce::Colour (0xff00ffff).withAlpha (0.25f));
        g.fillRoundedRectangle (bar, 3.0f);
        // The bright edge is left out near both ends, where it would sit on the outline.
        if (progress > 0.01f && progress < 0.99f)
        {
            g.setColour (juce::Colour (0xff00ffff).withAlpha (0.7f));
            g.drawLine (bar.getRight(), bar.getY() + 2.0f, bar.getRight(), bar.getBottom() - 2.0f, 2.0f);
        }
    }

    g.setColour (outline);
    g.drawRoundedRectangle (inner, 4.0f, 1.0f);

    // Two periods of a sine under a half-sine envelope.
    const auto box = detail::dragAreaGlyphBounds (inner);
    // The wave takes 80 percent of the box's width and is centred in it.
    const auto width = 0.8f * box.getWidth();
    const auto x0 = box.getX() + 0.5f * box.getWidth() - 0.5f * width;
    const auto yc = box.getY() + 0.5f * box.getHeight();
    juce::Path wave;
    wave.startNewSubPath (x0, yc);
    for (int i = 1; i <= 12; ++i)
    {
        // The factors are 1/12 and 4 pi, so t runs from 0 to 1 in 12 steps with 6 segments per
        // period. At i = 3, t is 0.25, the sine is 0 and the line crosses the centre; the envelope
        // brings both ends back to it.
        const auto t = (float) i * 0.083333336f;
        wave.lineTo (x0 + t * width, yc + std::sin (t * 12.566371f) * 0.3f * box.getHeight()
                                              * std::sin (t * juce::MathConstants<float>::pi));
    }
    g.setColour (glyphColour);
    g.strokePath (wave, juce::PathStrokeType (1.5f));

    g.setColour (textColour);
    detail::dragAreaText (state_ == State::Rendering ? "Rendering..." : "Drag all waves", inner).draw (g);
}

} // namespace tx5
