/*
 * Shows the step pattern extracted from a piece of audio as an editable grid, lets the user play,
 * correct and name it, and hands the kept rows back to the caller. showDialogAsync creates the
 * dialog and gives it to a window that runs on its own, so the outcome arrives later through a
 * callback. Play, edits and saving work on shared state: categoryRows_ holds the steps, gridSize_,
 * subdivision_ and cellSize_ shape the grid, and result_ gathers what is saved. Save and Cancel
 * both go through closeCallback to finish, which stops playback, ends the modal window and answers
 * the caller. The controls must exist before the first setSize, because resized places them and
 * sizes the scrolling grid.
 */
#include "patterns/PatternPreviewDialog.h"

#include "patterns/PatternPreviewPalette.h"
#include "patterns/SpectralSeparateDialog.h"

#include <algorithm>
#include <utility>

namespace tx5
{

namespace
{
using namespace patternPalette;
// Both are bound by reference, so they are other names for the palette's own colours, not copies.
// textColour also stays usable where a parameter or binding called text hides the palette's colour
// of that name, as in setUpLabel.
const juce::Colour& editorBackground = cellOff;
const juce::Colour& textColour = text;

// Call this before setText: a TextEditor applies its font and text colour to text added
// afterwards, not to what it already holds.
void styleEditor (juce::TextEditor& editor, float fontHeight)
{
    editor.setFont (plain (fontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, editorBackground);
    editor.setColour (juce::TextEditor::textColourId, textColour);
    editor.setColour (juce::TextEditor::outlineColourId, outline);
}
} // namespace

void PatternPreviewDialog::log (const juce::String& text)
{
    juce::Logger::writeToLog ("[PatternPreviewDialog] " + text);
}

// Rounds for display only, so 128 reads "128.0" and 123.46 reads "123.5"; bpm_ itself keeps its
// full precision.
juce::String PatternPreviewDialog::oneDecimal (float value)
{
    return juce::String (value, 1);
}

// Any non-zero byte counts as a hit, whatever its value. An empty row has none.
bool PatternPreviewDialog::hasHits (const std::vector<std::uint8_t>& steps)
{
    return std::any_of (steps.begin(), steps.end(), [] (std::uint8_t v) { return v != 0; });
}

// Allows 26 px a step, the same as the initial cell of 24 px plus its 2 px gap in resized, and 155
// px for the rest. 16 steps give 571, raised to 750; 32 give 987; 64 give 1819, cut to 1400, and
// the grid then scrolls sideways.
int PatternPreviewDialog::windowWidthForSteps (int gridSteps)
{
    return juce::jlimit (750, 1400, 26 * gridSteps + 155);
}

// Returns as soon as the window is launched; onResult is called later, from finish. The audio is
// shared with the caller through its shared_ptr, and the three playback callbacks may be empty,
// since the dialog's own members are replaced only by callbacks that hold something.
void PatternPreviewDialog::showDialogAsync (ServiceRegistry* registry, juce::Component* parent,
                                            const MultiBandExtractor::Result& extraction,
                                            const juce::String& sourceName,
                                            std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                            double sampleRate, const juce::StringArray& genres,
                                            ResultCallback onResult, HitTriggerCallback onHitTrigger,
                                            StepAudioCallback onAudioPlay, StopAudioCallback onAudioStop)
{
    const int width = windowWidthForSteps (extraction.gridSteps);
    log ("showDialogAsync: " + juce::String (width) + " x " + juce::String (windowHeight)
         + (extraction.gridSteps > 64 ? " (scrolling enabled)" : ""));

    // A raw pointer until setOwned below passes it to the launched window, which then deletes it.
    // The closing lambda can hold the same raw pointer because the dialog itself stores that
    // lambda.
    auto* dialog = new PatternPreviewDialog (registry, extraction, sourceName, std::move (audio), sampleRate);
    dialog->setOpener (parent);
    dialog->setGenres (genres);
    // Setting the size runs resized, so it has to follow the constructor, which creates the
    // viewport and the controls that are placed there.
    dialog->setSize (width, windowHeight);
    if (onHitTrigger)
        dialog->hitTriggerCallback = std::move (onHitTrigger);
    if (onAudioPlay)
        dialog->stepAudioCallback = std::move (onAudioPlay);
    if (onAudioStop)
        dialog->stopAudioCallback = std::move (onAudioStop);
    // A second click before the window is gone must not answer the caller again.
    dialog->closeCallback = [dialog, onResult = std::move (onResult), done = false] (bool accepted) mutable
    {
        // exchange returns the old flag while setting it: the first call sees false and runs
        // finish, a second sees true and does nothing.
        if (! std::exchange (done, true))
            dialog->finish (accepted, onResult);
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Learn Pattern from Audio";
    options.dialogBackgroundColour = background;
    options.content.setOwned (dialog);
    options.componentToCentreAround = parent;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    options.launchAsync();
}

// Null audio is replaced by an empty buffer, so the rest of the class can ask sourceBuffer_ for
// its length without a null check. Members are initialised in the order the class declares them,
// so sourceBuffer_ must be declared before stepAnalysis_, which is built from it.
PatternPreviewDialog::PatternPreviewDialog (ServiceRegistry* registry, const MultiBandExtractor::Result& extraction,
                                            const juce::String& sourceName,
                                            std::shared_ptr<const juce::AudioBuffer<float>> audio, double sampleRate)
    : registry_ (registry),
      sourceName_ (sourceName),
      sourceBuffer_ (audio != nullptr ? std::move (audio) : std::make_shared<const juce::AudioBuffer<float>>()),
      sampleRate_ (sampleRate),
      analysis_ (extraction),
      gridSize_ (extraction.gridSteps),
      bpm_ (extraction.bpm),
      bars_ (extraction.bars),
      stepAnalysis_ (sourceBuffer_, sampleRate, sourceName)
{
    // The guard avoids dividing by a zero rate and leaves the duration at its initial value when
    // there is no audio. For example, 96000 samples at 48000 Hz last 2 seconds.
    if (sourceBuffer_->getNumSamples() > 0 && sampleRate > 0.0)
        durationSeconds_ = (float) ((double) sourceBuffer_->getNumSamples() / sampleRate);

    // A tempo found in the file name takes precedence over the extracted one. This has to come
    // before the tempo field is filled from bpm_ further down.
    if (const auto named = bpmFromFileName (sourceName_); named > 0.0f)
        bpm_ = named;

    updateWaveformThumbnail();
    // The rows must be in categoryRows_ before the loop below that makes a save toggle for each of
    // them.
    addFixedRows();

    setUpLabel (bpmLabel_, "BPM:", plain (14.0f), textColour.withAlpha (0.7f));
    bpmEditor_.setFont (plain (14.0f));
    bpmEditor_.setJustification (juce::Justification::centred);
    bpmEditor_.setInputRestrictions (6, "0123456789.");
    bpmEditor_.setColour (juce::TextEditor::backgroundColourId, editorBackground);
    bpmEditor_.setColour (juce::TextEditor::textColourId, textColour);
    bpmEditor_.setColour (juce::TextEditor::outlineColourId, outline);
    bpmEditor_.setColour (juce::TextEditor::focusedOutlineColourId, accent);
    bpmEditor_.setText (oneDecimal (bpm_), false);
    bpmEditor_.onReturnKey = [this] { reanalyzeWithBpm (bpmEditor_.getText().getFloatValue()); };
    // Leaving the field starts a new analysis only for a tempo from 50 to 300 that differs from
    // bpm_; otherwise the text goes back to the current tempo. An emptied field reads as 0, falls
    // below the range and is restored in this way.
    bpmEditor_.onFocusLost = [this] {
        const auto typed = bpmEditor_.getText().getFloatValue();
        if (typed != bpm_ && typed >= 50.0f && typed <= 300.0f)
            reanalyzeWithBpm (typed);
        else
            bpmEditor_.setText (oneDecimal (bpm_), false);
    };
    addAndMakeVisible (bpmEditor_);

    setUpLabel (gridInfoLabel_, gridInfoText(), plain (14.0f), textColour.withAlpha (0.7f));

    setUpButton (playButton_, 0xff2a4858);
    // A loop pass asks for the whole source, from 0 to its full duration. The callback is tested
    // when the pass happens, because showDialogAsync sets it only after this constructor has
    // finished.
    audition_.onLoopPass = [this] {
        if (stepAudioCallback)
            stepAudioCallback (0.0f, durationSeconds_);
    };
    audition_.onStep = [this] (int step) { soundStep (step); };
    // Passed as a function rather than a number, so the audition reads the current step count each
    // time it asks, even after the grid has been resized.
    audition_.gridSize = [this] { return gridSize_; };
    playButton_.onClick = [this] {
        if (audition_.isPlaying())
            stopPreview();
        else
            startPreview();
    };
    setUpButton (clearAllButton_, 0xff583030);
    clearAllButton_.onClick = [this] { clearAllSteps(); };
    setUpButton (spectralButton_, 0xff408060);
    spectralButton_.setTooltip ("Split audio into 5 frequency bands and detect patterns");
    spectralButton_.onClick = [this] { openSpectralSeparation(); };
    setUpButton (saveButton_, 0xff285848);
    saveButton_.onClick = [this] { saveAndClose(); };
    setUpButton (cancelButton_, 0xff484848);
    cancelButton_.onClick = [this] {
        result_.accepted = false;
        if (closeCallback)
            closeCallback (false);
    };

    setUpLabel (patternNameLabel_, "Pattern Name:", plain (13.0f), textColour);
    styleEditor (patternNameEditor_, 13.0f);
    // Cuts at the first dot, so "loop.v2.wav" becomes "loop"; a name without a dot is kept whole.
    patternNameEditor_.setText (sourceName_.upToFirstOccurrenceOf (".", false, false), false);
    addAndMakeVisible (patternNameEditor_);

    setUpLabel (genreLabel_, "Genre:", plain (13.0f), textColour);
    genreCombo_.setEditableText (true);
    genreCombo_.setColour (juce::ComboBox::backgroundColourId, editorBackground);
    genreCombo_.setColour (juce::ComboBox::textColourId, textColour);
    genreCombo_.setColour (juce::ComboBox::outlineColourId, outline);
    genreCombo_.setTextWhenNothingSelected ("(optional)");
    addAndMakeVisible (genreCombo_);

    setUpLabel (customGenreLabel_, "Custom:", plain (13.0f), textColour.withAlpha (0.7f));
    styleEditor (customGenreEditor_, 13.0f);
    customGenreEditor_.setTextToShowWhenEmpty ("(optional)", textColour.withAlpha (0.4f));
    addAndMakeVisible (customGenreEditor_);

    // Each item's id is its step count, so the selected id can be read as a number of steps.
    setUpLabel (stepsLabel_, "Steps:", plain (13.0f), textColour);
    for (const int steps : { 16, 32, 64 })
        stepsCombo_.addItem (juce::String (steps), steps);
    // Picks the largest offered size that fits in the grid, and 16 for anything below 32: 48 steps
    // select 32, 128 select 64. Only the box is set here; gridSize_ keeps the extracted count.
    stepsCombo_.setSelectedId (gridSize_ >= 64 ? 64 : gridSize_ >= 32 ? 32 : 16, juce::dontSendNotification);
    stepsCombo_.onChange = [this] { onStepsChanged(); };
    addAndMakeVisible (stepsCombo_);

    setUpLabel (subdivisionLabel_, "Subdiv:", plain (13.0f), textColour);
    // The second number is the item's id and uses the same scale as subdivision_. Ids must be
    // unique and non-zero, since a ComboBox uses 0 for no selection.
    static const std::pair<const char*, int> subdivisions[] = { { "1/4", 4 },  { "1/8", 8 },   { "1/16", 16 },
                                                                { "1/32", 32 }, { "1/4T", 3 },  { "1/8T", 6 },
                                                                { "1/12", 12 }, { "1/16T", 24 } };
    for (const auto& [text, id] : subdivisions)
        subdivisionCombo_.addItem (text, id);
    // The selection is made silently and before onChange is set, so onSubdivisionChanged does not
    // run and the matching subdivision and cell size are set by hand below. The three have to
    // agree.
    subdivisionCombo_.setSelectedId (16, juce::dontSendNotification);
    subdivision_ = 16;
    cellSize_ = 24;
    subdivisionCombo_.onChange = [this] { onSubdivisionChanged(); };
    addAndMakeVisible (subdivisionCombo_);

    setUpLabel (gridTypeLabel_, "Type:", plain (13.0f), textColour);
    gridTypeCombo_.addItem ("Binary", 1);
    gridTypeCombo_.addItem ("Triplet", 2);
    gridTypeCombo_.setSelectedId (1, juce::dontSendNotification);
    gridTypeCombo_.onChange = [this] { onGridTypeChanged(); };
    addAndMakeVisible (gridTypeCombo_);

    setUpLabel (swingLabel_, "Swing:", plain (12.0f), textColour.withAlpha (0.7f));
    setUpLabel (swingValueLabel_, "50%", bold (12.0f), accent);

    for (auto* button : { &waveformButton_, &spectralViewButton_ })
    {
        // A click flips the button's own state before onClick runs. showViewMode then sets both
        // buttons from the mode, so clicking the view already shown leaves its button on.
        button->setClickingTogglesState (true);
        button->setColour (juce::TextButton::buttonColourId, juce::Colour (0xff405060));
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff4488aa));
        addAndMakeVisible (*button);
    }
    waveformButton_.setToggleState (true, juce::dontSendNotification);
    waveformButton_.onClick = [this] { showViewMode (0); };
    spectralViewButton_.onClick = [this] { showViewMode (1); };

    rebuildHitMarkers();

    for (const auto& row : categoryRows_)
        addSaveToggle (row);

    setUpButton (addCategoryButton_, 0xff404858);
    addCategoryButton_.onClick = [this] { openAddCategoryDialog(); };

    setUpLabel (stepTitleLabel_, "STEP ANALYSIS", bold (14.0f), accent);
    stepTitleLabel_.setJustificationType (juce::Justification::centredLeft);
    stepTitleLabel_.setText ("Click a waveform column to analyze", juce::dontSendNotification);
    setUpLabel (stepTimeLabel_, {}, plain (12.0f), textColour.withAlpha (0.8f));
    setUpLabel (stepPredictionLabel_, {}, plain (11.0f), textColour.withAlpha (0.6f));

    setUpButton (applySimilarButton_, 0xff404858);
    applySimilarButton_.onClick = [this] { applyToSimilar(); };

    content_ = std::make_unique<ScrollableContent> (*this);
    viewport_ = std::make_unique<juce::Viewport>();
    // The false keeps ownership with content_; with true the viewport would delete it as well.
    viewport_->setViewedComponent (content_.get(), false);
    // Starts with the horizontal bar only, shown when needed. resized turns the vertical one on
    // once it knows whether the rows fit.
    viewport_->setScrollBarsShown (false, true, false, false);
    viewport_->setScrollBarThickness (12);
    addAndMakeVisible (*viewport_);
}

// The worker and the preview are stopped while the dialog's members still exist. The viewport,
// which shows content_ without owning it, goes before content_.
PatternPreviewDialog::~PatternPreviewDialog()
{
    worker_.stop();
    stopPreview();
    viewport_.reset();
    content_.reset();
}

void PatternPreviewDialog::setUpLabel (juce::Label& label, const juce::String& text, const juce::Font& font,
                                       juce::Colour colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (font);
    label.setColour (juce::Label::textColourId, colour);
    addAndMakeVisible (label);
}

void PatternPreviewDialog::setUpButton (juce::TextButton& button, juce::uint32 colour)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    addAndMakeVisible (button);
}

// opener_ turns null when the opener is deleted, so hasOpener_ records separately that there was
// one. getRegistry needs both to tell a deleted opener from a dialog that was opened without any.
void PatternPreviewDialog::setOpener (juce::Component* opener)
{
    opener_ = opener;
    hasOpener_ = opener != nullptr;
}

// Gives null once the opener has been deleted, and registry_ while it lives or when none was ever
// set. Ask again at each use instead of keeping the pointer, and expect null.
ServiceRegistry* PatternPreviewDialog::getRegistry() const noexcept
{
    return hasOpener_ && opener_ == nullptr ? nullptr : registry_;
}

// Ids start at 1 because a ComboBox reserves 0 for no selection. The first genre is preselected
// and is therefore saved unless the user changes it or fills in the custom field; with an empty
// list nothing is selected.
void PatternPreviewDialog::setGenres (const juce::StringArray& genres)
{
    genreCombo_.clear (juce::dontSendNotification);
    for (int i = 0; i < genres.size(); ++i)
        genreCombo_.addItem (genres[i], i + 1);
    if (! genres.isEmpty())
        genreCombo_.setSelectedId (1, juce::dontSendNotification);
}

// content_ is created near the end of the constructor and released in the destructor, hence the
// null test.
void PatternPreviewDialog::repaintAll()
{
    repaint();
    if (content_ != nullptr)
        content_->repaint();
}

// Mode 0 is the waveform and 1 the spectral view. The spectral data is computed when that view is
// shown and not yet ready, so a user who stays with the waveform does not pay for it.
void PatternPreviewDialog::showViewMode (int mode)
{
    viewMode_ = mode;
    waveformButton_.setToggleState (mode == 0, juce::dontSendNotification);
    spectralViewButton_.setToggleState (mode == 1, juce::dontSendNotification);
    if (mode == 1 && ! spectralDataReady_)
        computeSpectralData();
    repaintAll();
}

// Zeroes the steps but keeps each row and its length, so the rows still match the grid. gridEdited
// is told only after every row has changed.
void PatternPreviewDialog::clearAllSteps()
{
    for (auto& row : categoryRows_)
        std::fill (row.steps.begin(), row.steps.end(), std::uint8_t (0));
    gridEdited();
    repaintAll();
}

// Does nothing without audio. The current step count and beat grouping are passed along, and the
// patterns come back through applySpectralSeparationResult.
void PatternPreviewDialog::openSpectralSeparation()
{
    if (sourceBuffer_->getNumSamples() == 0)
        return;

    // Band patterns at this window's own steps, so each lines up with the grid it comes back into.
    // The separation plays through the registry's outlet and so goes with the page as well as with this window.
    SpectralSeparateDialog::showDialogAsync (
        getRegistry(), { this, opener_.getComponent() }, *sourceBuffer_, sampleRate_, gridSize_,
        patternGrid::beatGroup (gridType_, subdivision_),
        [safe = juce::Component::SafePointer<PatternPreviewDialog> (this)] (const std::vector<std::vector<bool>>& patterns,
                                                                           const std::vector<std::string>& names)
        {
            // The message carries its own copies, since the references are only good during the
            // callback. safe is tested when the message is delivered, so a result that arrives
            // after this dialog is gone is dropped.
            juce::MessageManager::callAsync ([safe, patterns, names] {
                if (safe != nullptr)
                    safe->applySpectralSeparationResult (patterns, names);
            });
        });
}

// Fills result_ completely before calling closeCallback, because finish copies it from there. The
// tempo saved is bpm_, not the text standing in the field.
void PatternPreviewDialog::saveAndClose()
{
    result_.accepted = true;

    // A name of nothing but spaces is empty after trimming and falls back to the source name up to
    // its first dot.
    result_.patternName = patternNameEditor_.getText().trim();
    if (result_.patternName.isEmpty())
        result_.patternName = sourceName_.upToFirstOccurrenceOf (".", false, false);

    const auto custom = customGenreEditor_.getText().trim();
    // Custom text wins over the box, and either is stored in lower case, so "Techno" becomes
    // "techno". With both blank the genre is empty.
    result_.genre = custom.isNotEmpty() ? custom.toLowerCase() : genreCombo_.getText().toLowerCase();
    result_.bpm = bpm_;

    // A row is left out only when its category's save toggle is unticked.
    result_.patterns.clear();
    for (const auto& row : categoryRows_)
    {
        // Rows without a hit are skipped before any toggle is looked at.
        if (! hasHits (row.steps))
            continue;
        // Toggles are kept by category, so one toggle decides for all rows of that category,
        // sub-categories included. A category that has no toggle is saved.
        const auto toggle = saveButtons_.find (row.category);
        if (toggle != saveButtons_.end() && ! toggle->second->getToggleState())
            continue;

        result_.patterns.push_back ({ row.category, row.name, row.subName, row.steps, row.isSubcategory });
        const auto hits = std::count_if (row.steps.begin(), row.steps.end(), [] (std::uint8_t v) { return v != 0; });
        log ("Saving pattern: " + row.name + (row.subName.isNotEmpty() ? " (" + row.subName + ")" : juce::String())
             + " with " + juce::String ((int) hits) + " hits");
    }

    if (closeCallback)
        closeCallback (true);
}

// Shared ending of Save and Cancel, reached at most once through the closeCallback set in
// showDialogAsync. Playback stops first, so nothing sounds on while the caller handles the answer.
void PatternPreviewDialog::finish (bool accepted, const ResultCallback& onResult)
{
    if (audition_.isPlaying())
        stopPreview();

    // The caller gets a copy whose accepted flag comes from the argument, whatever result_ holds.
    // After a cancel the other fields carry no promise, so the caller should look at accepted
    // first.
    auto copy = result_;
    copy.accepted = accepted;

    // The modal manager deletes the window (and this dialog) on a later message.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (accepted ? 1 : 0);

    if (onResult)
        onResult (copy);
}

// The analysis panel is drawn here rather than built from components, in the area that resized
// last stored.
void PatternPreviewDialog::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (outline);
    g.drawRect (getLocalBounds(), 2);
    drawStepAnalysisPanel (g, analysisPanelArea_);
}

// Cuts strips off the remaining area from top to bottom, so the order of the calls is the layout:
// moving one shifts everything after it.
void PatternPreviewDialog::resized()
{
    auto area = getLocalBounds().reduced (15);

    auto header = area.removeFromTop (28);
    bpmLabel_.setBorderSize ({ 1, 2, 1, 2 }); // "BPM:" whole in its 35 px
    bpmLabel_.setBounds (header.removeFromLeft (35));
    bpmEditor_.setBounds (header.removeFromLeft (60));
    header.removeFromLeft (5);
    gridInfoLabel_.setBounds (header.removeFromLeft (150));
    // 175 is the two 85 px view buttons with 5 px between them; half of what is left over centres
    // the pair. In a 750 px window 470 px remain, r is 295, and the pair starts 147 px after the
    // grid info.
    const int r = header.getWidth() - 175;
    const int viewX = gridInfoLabel_.getRight() + r / 2;
    waveformButton_.setBounds (viewX, header.getY(), 85, header.getHeight());
    spectralViewButton_.setBounds (viewX + 90, header.getY(), 85, header.getHeight());

    area.removeFromTop (5);
    const int pitch = cellSize_ + 2;
    // With 24 px cells the pitch is 26, so 16 steps make the content 511 px wide, and nine rows
    // make it 9 * 26 + 145 = 379 px high.
    contentWidth_ = pitch * gridSize_ + 95;
    const int contentHeight = pitch * (int) categoryRows_.size() + 145;
    if (content_ != nullptr)
        content_->setSize (contentWidth_, contentHeight);
    // The grid gives way to the controls below it, which must stay inside the window; a taller grid scrolls.
    constexpr int controlsBelowGrid = 5 + 32 + 8 + 28 + 10 + 130 + 10 + 120 + 36;
    if (viewport_ != nullptr)
    {
        // The sum above comes to 379 and must match the strips cut below, so change both together.
        // With 600 px left the grid gets 221: content of 379 px then scrolls vertically, while
        // content of 200 px takes just its own height.
        const int room = juce::jmax (0, area.getHeight() - controlsBelowGrid);
        viewport_->setScrollBarsShown (contentHeight > room, true, false, false);
        viewport_->setBounds (area.removeFromTop (juce::jmin (contentHeight, room)));
    }

    area.removeFromTop (5);
    auto buttons = area.removeFromTop (32);
    playButton_.setBounds (buttons.removeFromLeft (70));
    buttons.removeFromLeft (8);
    spectralButton_.setBounds (buttons.removeFromLeft (100));
    buttons.removeFromLeft (8);
    clearAllButton_.setBounds (buttons.removeFromLeft (80));
    buttons.removeFromLeft (15);
    addCategoryButton_.setBounds (buttons.removeFromLeft (130));
    // Inside the analysis panel it covered the DEC and TCTR bars, and a narrow window leaves no room beside
    // the panel: it closes this line of actions instead.
    const int applyWidth = juce::jmin (120, buttons.getWidth());
    applySimilarButton_.setBounds (buttons.removeFromRight (applyWidth).withSizeKeepingCentre (applyWidth, 22));

    area.removeFromTop (8);
    auto grid = area.removeFromTop (28);
    // The type and subdivision boxes are wide enough for "Triplet" and "1/16T" beside their arrows.
    stepsLabel_.setBounds (grid.removeFromLeft (45));
    stepsCombo_.setBounds (grid.removeFromLeft (60));
    grid.removeFromLeft (15);
    gridTypeLabel_.setBounds (grid.removeFromLeft (40));
    gridTypeCombo_.setBounds (grid.removeFromLeft (90));
    grid.removeFromLeft (15);
    subdivisionLabel_.setBounds (grid.removeFromLeft (55));
    subdivisionCombo_.setBounds (grid.removeFromLeft (85));
    grid.removeFromLeft (20);
    swingLabel_.setBounds (grid.removeFromLeft (48));
    swingValueLabel_.setBounds (grid.removeFromLeft (45));

    area.removeFromTop (10);
    analysisPanelArea_ = area.removeFromTop (130);
    // Empty bounds keep these labels off the screen, leaving the area to the panel drawn in paint.
    for (auto* label : { &stepTitleLabel_, &stepTimeLabel_, &stepPredictionLabel_ })
        label->setBounds ({});

    area.removeFromTop (10);
    auto block = area.removeFromTop (120);
    auto nameLine = block.removeFromTop (28);
    patternNameLabel_.setBounds (nameLine.removeFromLeft (100));
    patternNameEditor_.setBounds (nameLine.removeFromLeft (250));
    block.removeFromTop (5);
    auto genreLine = block.removeFromTop (28);
    genreLabel_.setBounds (genreLine.removeFromLeft (100));
    genreCombo_.setBounds (genreLine.removeFromLeft (150));
    genreLine.removeFromLeft (15);
    customGenreLabel_.setBounds (genreLine.removeFromLeft (60));
    customGenreEditor_.setBounds (genreLine.removeFromLeft (150));
    block.removeFromTop (5);
    layoutSaveToggles (block);

    auto bottom = area.removeFromBottom (juce::jmin (36, area.getHeight()));
    cancelButton_.setBounds (bottom.removeFromRight (100));
    bottom.removeFromRight (15);
    saveButton_.setBounds (bottom.removeFromRight (130));
}

// The block handed over is 54 px high, what the name and genre lines leave of 120, so each of the
// two lines gets (54 - 5) / 2 = 24 px.
void PatternPreviewDialog::layoutSaveToggles (juce::Rectangle<int> block)
{
    // Nine toggles of the Part's 100 px neither fit the window's width nor show their names: each takes the
    // width of its text and they wrap onto a second line.
    constexpr int gap = 5;
    const int lineHeight = juce::jmax (0, (block.getHeight() - gap) / 2);
    auto line = block.removeFromTop (lineHeight);
    for (auto& [category, toggle] : saveButtons_)
    {
        const int width = fonts::toggleWidthFor (toggle->getButtonText(), lineHeight);
        // Wraps only when something already stands on the line. A toggle wider than an empty line
        // would gain nothing from a new one, so it stays and is cut to the width there is.
        if (width > line.getWidth() && line.getX() != block.getX())
        {
            block.removeFromTop (gap);
            line = block.removeFromTop (lineHeight);
        }
        toggle->setBounds (line.removeFromLeft (width));
        line.removeFromLeft (gap);
    }
}

juce::String tagsToText (HitTags tags)
{
    return tagMaskToString (tags);
}

} // namespace tx5
