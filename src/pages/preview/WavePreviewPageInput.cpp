// The wave preview page's view mapping, timer, mouse and keys.

#include "pages/preview/WavePreviewPage.h"

#include "core/BackdropImage.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}
} // namespace

// The zoom controller, when set, is the authority on the view. Without one, the view is computed
// from the page's own zoom level and anchor, so those fields have to stay current for the fallback
// to be right. The end time below follows the same scheme, and both must use the same source or
// the span between them is meaningless.
double WavePreviewPage::getVisibleStartTime() const
{
    if (zoomController_ != nullptr)
        return zoomController_->getVisibleStart();
    return ZoomController::visibleStartFor (thumbnail_.getTotalLength(), zoomLevel_, zoomAnchorTime_, zoomAnchorFraction_);
}

double WavePreviewPage::getVisibleEndTime() const
{
    if (zoomController_ != nullptr)
        return zoomController_->getVisibleEnd();
    return ZoomController::visibleEndFor (thumbnail_.getTotalLength(), zoomLevel_, zoomAnchorTime_, zoomAnchorFraction_);
}

// Without a controller, an x outside the waveform clamps to the nearest visible edge, so a drag
// that leaves the area still gives a usable time. With the area at x 20 and 400 wide, showing 2 s
// to 10 s, x 120 is a fraction of 0.25 and gives 4 s.
double WavePreviewPage::xToTime (int x) const
{
    if (zoomController_ != nullptr)
        return zoomController_->screenXToTime (x);
    if (waveformArea_.getWidth() <= 0)
        return 0.0;
    const double fraction = juce::jlimit (0.0, 1.0, (double) (x - waveformArea_.getX()) / waveformArea_.getWidth());
    return getVisibleStartTime() + fraction * (getVisibleEndTime() - getVisibleStartTime());
}

// Unlike xToTime(), the fallback does not clamp: a time outside the view maps to an x outside the
// waveform area. An empty span returns the left edge, which avoids dividing by zero.
int WavePreviewPage::timeToX (double seconds) const
{
    if (zoomController_ != nullptr)
        return zoomController_->timeToScreenX (seconds);
    const double duration = getVisibleEndTime() - getVisibleStartTime();
    if (duration <= 0.0)
        return waveformArea_.getX();
    return waveformArea_.getX() + (int) ((seconds - getVisibleStartTime()) / duration * waveformArea_.getWidth());
}

void WavePreviewPage::setHorizontalZoom (float level)
{
    if (zoomController_ != nullptr)
    {
        zoomController_->setZoomLevel (level);
        // Read back rather than copied from the argument, so the page holds the level the
        // controller settled on.
        zoomLevel_ = zoomController_->getZoomLevel();
    }
    else
    {
        zoomLevel_ = juce::jlimit (ZoomController::minZoom, ZoomController::maxZoom, level);
        repaint();
    }
    log ("[Preview] Horizontal zoom: " + juce::String (zoomLevel_) + "x");
}

// ---------------------------------------------------------------------------------------------- timer

void WavePreviewPage::visibilityChanged()
{
    if (isShowing())
    {
        startTimerHz (timerHz);
        showPendingTooltip();
    }
    else
    {
        stopTimer();
    }
}

// Both thumbnails report here when their contents change, so a repaint picks up whatever has been
// loaded so far.
void WavePreviewPage::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &thumbnail_ || source == &bassThumbnail_)
        repaint();
}

void WavePreviewPage::timerCallback()
{
    // Both tests must fail before the timer stops: a page that is visible itself but sits in a
    // hidden parent keeps ticking.
    if (! isShowing() && ! isVisible())
    {
        stopTimer();
        return;
    }

    // Taken before the drift so that the whole-pixel positions before and after can be compared.
    // An offset going from 3.2 to 3.7 is still pixel 3 and needs no repaint, while 3.7 to 4.2
    // does.
    const auto drawnAt = std::make_pair ((int) backdropOffsetX_, (int) backdropOffsetY_);
    driftBackdrop (backdropTile_, backdropOffsetX_, backdropOffsetY_);
    // The backdrop is drawn at whole pixels and moves one at least every other tick (which also carries
    // the waiting dots); the playhead and the processing pulse move on every tick.
    const bool moved = ! backdropTile_.isValid() || std::make_pair ((int) backdropOffsetX_, (int) backdropOffsetY_) != drawnAt
                       || transportSource_.isPlaying() || processingInProgress_;

    try
    {
        // Both knobs share this one time stamp, so a newly recorded change postpones the return to
        // the name for both. The flags make each text refresh happen once and not on every tick.
        const double sinceChange = juce::Time::getMillisecondCounterHiRes() - lastKnobChangeMs_;
        if (! pitchShowsName_ && sinceChange > knobNameDelayMs)
        {
            pitchShowsName_ = true;
            refreshKnobText (pitchSlider_, pitchShowsName_, "Pitch", " st");
        }
        if (! speedShowsName_ && sinceChange > knobNameDelayMs)
        {
            speedShowsName_ = true;
            refreshKnobText (speedSlider_, speedShowsName_, "Speed", " x");
        }
    }
    catch (...)
    {
        log ("[ERROR] [WavePreviewPage] Exception in timer callback - stopping timer");
        stopTimer();
        return;
    }

    // Ranges are ended here and not by the audio source, so playback can run past the stop time by
    // about one tick.
    if (transportSource_.isPlaying() && rangePlaying_ && playStopTime_ > 0.0
        && transportSource_.getCurrentPosition() >= playStopTime_)
    {
        transportSource_.stop();
        rangePlaying_ = false;
    }
    if (moved)
        repaint();
}

// ---------------------------------------------------------------------------------------------- mouse and keys

void WavePreviewPage::playRange (double startSeconds, double stopSeconds)
{
    if (readerSource_ == nullptr)
        return;
    transportSource_.setPosition (startSeconds);
    transportSource_.start();
    rangePlaying_ = stopSeconds > 0.0;
    playStopTime_ = stopSeconds;
    // The stop time is only checked in timerCallback(), so the timer has to be running whenever
    // playback starts.
    startTimerHz (timerHz);
}

void WavePreviewPage::mouseDown (const juce::MouseEvent& event)
{
    // A press on a tempo label is handled first and always returns, even outside the tempo step or
    // without a candidate, so it never moves the selection underneath.
    for (int i = 0; i < (int) tempo_.tempoLabels.size(); ++i)
        if (event.eventComponent == tempo_.tempoLabels[(size_t) i].get())
        {
            const float candidates[] { tempoCandidates_.tempo1Bpm, tempoCandidates_.tempo2Bpm, tempoCandidates_.tempo3Bpm };
            if (currentStep_ == stepTempo && candidates[i] > 0.0f)
                applyTempoFromLabel (candidates[i], TempoControls::labelSourceName (i));
            return;
        }
    // Events can come from child components, so x is converted to page coordinates before it is
    // mapped to a time.
    const int x = event.getEventRelativeTo (this).x;
    if (event.mods.isRightButtonDown() && currentStep_ == stepSlice)
    {
        eraseDragActive_ = true;
        eraseStartX_ = x;
        setMouseCursor (juce::MouseCursor::CrosshairCursor);
        return;
    }
    // Takes the left button, and also the right one outside the slice step. With a locked
    // selection the press plays from the clicked time for as long as it is held; otherwise it
    // collapses the selection to a point that mouseDrag() stretches.
    if (! event.mods.isMiddleButtonDown())
    {
        if (selectionLocked_)
        {
            playRange (xToTime (x), juce::jmax (lockedSelectionStart_, lockedSelectionEnd_));
            clickHoldPlaying_ = true;
            repaint();
        }
        else
        {
            selectionStart_ = selectionEnd_ = xToTime (x);
            // A selection made by hand replaces a waiting select-all, which takeAudioLength()
            // would otherwise apply over it.
            selectAllPending_ = false;
            repaint();
            updateSelectionState();
        }
        return;
    }
    if (zoomLevel_ > 1.0f)
    {
        panning_ = true;
        panStartX_ = x;
        // The drag is measured from this fixed anchor and not from the previous event, so rounding
        // does not build up.
        panStartAnchor_ = zoomAnchorTime_;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    }
}

void WavePreviewPage::mouseDrag (const juce::MouseEvent& event)
{
    const int x = event.getEventRelativeTo (this).x;
    if (eraseDragActive_)
    {
        repaint();
        return;
    }
    if (panning_)
    {
        const int width = juce::jmax (1, waveformArea_.getWidth());
        const double visible = getVisibleEndTime() - getVisibleStartTime();
        // Dragging left moves the view later. With 4 s shown across 800 pixels, a drag of 200
        // pixels to the left moves the centre 1 s later.
        const double centre = panStartAnchor_ + (panStartX_ - x) * visible / width;
        if (zoomController_ != nullptr)
            zoomController_->centerOnTime (centre);
        zoomAnchorTime_ = centre;
        repaint();
        return;
    }
    if (! selectionLocked_)
    {
        // The end may lie before the start when dragging left; code that plays the selection
        // orders the two first.
        selectionEnd_ = xToTime (x);
        repaint();
        updateSelectionState();
    }
}

void WavePreviewPage::mouseUp (const juce::MouseEvent& event)
{
    // The gestures are tested in the same order as in mouseDrag(), and each returns, so ending an
    // erase or a pan never starts playback.
    if (eraseDragActive_)
    {
        eraseSlicesInRange (eraseStartX_, event.getEventRelativeTo (this).x);
        eraseDragActive_ = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        repaint();
        return;
    }
    if (panning_)
    {
        panning_ = false;
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }
    if (clickHoldPlaying_)
    {
        transportSource_.stop();
        rangePlaying_ = false;
        clickHoldPlaying_ = false;
        repaint();
        return;
    }
    if (! isFileLoaded())
        return;
    // A click without a drag leaves both ends equal and plays nothing; a real drag plays the
    // chosen range at once.
    if (selectionStart_ != selectionEnd_)
    {
        const double lo = juce::jmin (selectionStart_, selectionEnd_), hi = juce::jmax (selectionStart_, selectionEnd_);
        if (lo >= 0.0 && lo < hi)
            playRange (lo, hi);
    }
    updateSelectionState();
}

void WavePreviewPage::mouseDoubleClick (const juce::MouseEvent& event)
{
    const double t = xToTime (event.getEventRelativeTo (this).x);
    if (selectionStart_ != selectionEnd_)
        playRange (t, juce::jmax (selectionStart_, selectionEnd_));
    else
        playRange (t, -1.0);
}

void WavePreviewPage::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // Never passed on: the wheel must not scroll a parent.
    if (currentStep_ == stepLength || std::abs (wheel.deltaY) < 0.001f || zoomController_ == nullptr)
        return;
    // The wheel scales the current zoom instead of adding to it: a delta of 0.5 gives a factor of
    // 1.2, taking 2x to 2.4x, and -0.5 gives 0.8.
    const float factor = 1.0f + 0.4f * wheel.deltaY;
    zoomController_->zoomToCursor (zoomController_->getZoomLevel() * factor, event.getEventRelativeTo (this).x);
    zoomLevel_ = zoomController_->getZoomLevel();
    // The anchor follows the controller's centre because a middle-button pan starts from it. The
    // slider is then set without notification, so it does not send the same zoom back.
    zoomAnchorTime_ = zoomController_->getCenterTime();
    zoomSlider_.setValue (zoomLevel_, juce::dontSendNotification);
}

bool WavePreviewPage::keyPressed (const juce::KeyPress& key)
{
    // Returning false leaves the key to other components. The space bar is claimed only while a
    // file is loaded.
    if (key.getKeyCode() != juce::KeyPress::spaceKey || ! isFileLoaded())
        return false;

    if (transportSource_.isPlaying())
    {
        transportSource_.stop();
        rangePlaying_ = false;
    }
    else if (selectionStart_ != selectionEnd_)
    {
        playRange (juce::jmin (selectionStart_, selectionEnd_), juce::jmax (selectionStart_, selectionEnd_));
    }
    else
    {
        playRange (0.0, -1.0);
    }
    return true;
}

} // namespace tx5
