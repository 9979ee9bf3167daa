#pragma once

#include "separation/SModeSegmentModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tx5
{

class ServiceRegistry;

/** One stem row of the S-Mode page: the stem's waveform in spectral colours, its segments with their notes,
    the tempo grid, the playhead and the play progress of sounding segments. Edits its own stem's segments,
    solo and mute in the model (with undo entries) and reports everything else through the callbacks.
    Message thread, except the colour worker, which works on the stem's shared audio and posts its result. */
class StemWaveformComponent final : public juce::Component, private juce::Timer
{
public:
    /** The registry owns the row's colour job. */
    StemWaveformComponent (SModeSegmentModel* model, int stemIndex, juce::Colour stemColour, ServiceRegistry* registry);
    ~StemWaveformComponent() override;

    // Callbacks, each called only when set.
    std::function<void (int stem, int segment)> onSegmentSelected;
    std::function<void (int stem, int segment)> onSegmentClicked;
    std::function<void (int stem, int segment)> onSegmentAltClicked;
    std::function<void (int stem, int segment)> onSegmentDragOut;
    std::function<void (int stem, int segment)> onMultiDragOut;
    std::function<void()> onSegmentsChanged;
    std::function<void (int segment)> onSegmentDeleted;
    std::function<void (int stem, int segment)> onMidiLearnRequested;
    std::function<void (double startSeconds, double endSeconds)> onViewRangeChanged;
    std::function<void (int stem, double beatsPerSegment)> onQuickAssignByGrid;
    std::function<void (int stem, double offsetSeconds)> onGridOffsetChanged;
    std::function<void (int stem)> onFocusClicked;
    std::function<void (int stem)> onRemoveRequested;
    std::function<void (int stem, bool excluded)> onQuickAssignToggled;
    std::function<void (int stem)> onLinkClicked;

    enum class DragMode
    {
        None = 0,
        CreateSegment,
        ResizeStart,
        ResizeEnd,
        GridOffset
    };

    struct SegmentHighlight
    {
        double startMs = 0.0;
        double durationSeconds = 0.05;
        float progress = 0.0f;
        bool active = false;
        bool loop = false;
    };

    // Menu ids.
    static constexpr int headerToggleQuickAssignId = 1, headerRemoveId = 2;
    static constexpr int gridHalfNoteId = 101, gridQuarterNoteId = 102, gridEighthNoteId = 103, gridSixteenthNoteId = 104;
    static constexpr int segmentAssignId = 1, segmentDeleteId = 2, segmentSelectId = 3, segmentClearNoteId = 4;

    static constexpr int headerWidth = 32;
    static constexpr double minimumViewSeconds = 0.05;
    static constexpr int highlightIntervalMs = 30;

    // Grid and snap, written by the page.
    double bpm = 0.0;
    double gridOffset = 0.0;
    int gridDivision = 4;
    bool snapEnabled = true;
    bool freeDraw = false;
    bool hintsEnabled = true;
    double playheadSeconds = -1.0;
    bool quickAssignExcluded = false;

    int getStemIndex() const noexcept { return stemIndex_; }
    void setViewRange (double startSeconds, double endSeconds);
    double getViewStart() const noexcept { return viewStart_; }
    double getViewEnd() const noexcept { return viewEnd_; }

    void refreshLinkButton();

    /** The colours from the stem record's cache, else from a worker whose result comes back posted. */
    void startSpectralAnalysis();
    bool isSpectralReady() const noexcept { return spectralReady_; }
    const std::vector<juce::Colour>& getSpectralColours() const noexcept { return spectralColours_; }

    void highlightSegment (int segment, double seconds, bool loop);
    void clearSegmentHighlight (int segment);
    const std::map<int, SegmentHighlight>& getHighlights() const noexcept { return segmentHighlights_; }

    /** "C4" for 60. */
    static juce::String noteName (int note);

    double xToSeconds (int x) const;
    juce::int64 xToSample (int x) const;
    int secondsToX (double seconds) const;
    juce::int64 snapSample (juce::int64 sample) const;
    int segmentAtX (int x) const;
    /** 1 near a start edge, 2 near an end edge, 0 elsewhere. */
    int segmentEdgeAtX (int x) const;

    /** Seconds between grid lines; 0 without a tempo. */
    double gridStepSeconds() const;
    /** The first grid line of the series at or after the offset that reaches the view. */
    double firstGridLine (double step) const;

    // What the painter reads.
    const SModeStem* getStem() const { return stem(); }
    double getSampleRate() const noexcept { return model_ != nullptr ? model_->sampleRate : 0.0; }
    juce::Colour getStemColour() const noexcept { return stemColour_; }
    int getDragStartX() const noexcept { return dragStartX_; }
    int getDragCurrentX() const noexcept { return dragCurrentX_; }
    juce::Point<int> getGridHoverAnchor() const noexcept { return gridHoverAnchor_; }
    juce::Point<int> getHintAnchor() const noexcept { return hintAnchor_; }
    const juce::String& getHintText() const noexcept { return hintText_; }
    juce::Rectangle<int> getWaveArea() const noexcept { return waveArea_; }
    DragMode getDragMode() const noexcept { return dragMode_; }
    bool isHintVisible() const noexcept { return hintVisible_; }
    bool isGridHoverVisible() const noexcept { return gridHover_; }

    /** The menu results, as the asynchronous menus deliver them. */
    void handleHeaderMenuResult (int id);
    void handleGridMenuResult (int id);
    void handleSegmentMenuResult (int segment, int id);

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextButton& getSoloButton() noexcept { return soloButton_; }
    juce::TextButton& getMuteButton() noexcept { return muteButton_; }
    juce::TextButton& getLinkButton() noexcept { return linkButton_; }
    juce::DrawableButton& getFocusButton() noexcept { return focusButton_; }

private:
    ServiceRegistry* const registry_;

    void timerCallback() override;

    const SModeStem* stem() const;
    double stemLengthSeconds() const;
    double viewLength() const noexcept { return viewEnd_ - viewStart_; }
    /** The segment whose edge segmentEdgeAtX found, or -1. */
    int edgeSegmentAtX (int x) const;
    bool gridLineNear (int x) const;
    void deselectAll();
    /** Moves the view to start with the length, kept inside [0, stemLength]; reports it. */
    void moveViewInside (double start, double length, double stemLength);
    void showHeaderMenu();
    void showGridMenu();
    void showSegmentMenu (int segment);
    void hideHovers();


    SModeSegmentModel* model_ = nullptr;
    int stemIndex_ = 0;
    juce::Colour stemColour_;

    std::map<int, SegmentHighlight> segmentHighlights_;
    std::vector<juce::Colour> spectralColours_;
    bool spectralReady_ = false;

    double viewStart_ = 0.0, viewEnd_ = 0.0;
    juce::Rectangle<int> headerArea_, waveArea_;

    juce::TextButton soloButton_ { "S" }, muteButton_ { "M" }, linkButton_ { "L" };
    juce::DrawableButton focusButton_ { "Focus", juce::DrawableButton::ImageFitted };
    std::unique_ptr<juce::DrawablePath> focusIcon_, focusIconOver_;

    DragMode dragMode_ = DragMode::None;
    int dragStartX_ = 0;
    int dragCurrentX_ = 0;
    int resizeSegment_ = -1;
    int pressedSegment_ = -1;
    bool dragOutStarted_ = false;
    bool multiDragArmed_ = false;
    double gridOffsetAtDragStart_ = 0.0;
    bool panning_ = false;
    int panStartX_ = 0;
    double panStartView_[2] { 0.0, 0.0 };

    bool gridHover_ = false;
    juce::Point<int> gridHoverAnchor_;
    bool hintVisible_ = false;
    juce::Point<int> hintAnchor_;
    juce::String hintText_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StemWaveformComponent)
};

} // namespace tx5
