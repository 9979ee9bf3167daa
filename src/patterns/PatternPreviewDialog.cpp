#include "patterns/PatternPreviewDialog.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "patterns/PatternPreviewPalette.h"
#include "patterns/SpectralSeparateDialog.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[PatternPreviewDialog] " + text);
}

using namespace patternPalette;
const juce::Colour& editorBackground = cellOff;
const juce::Colour& textColour = text;

struct FixedRow
{
    const char* name;
    DrumCategory category;
};

const FixedRow fixedRows[] = { { "KICK", DrumCategory::Kick },     { "SNARE", DrumCategory::Snare },
                               { "HIHAT", DrumCategory::HiHat },   { "TOM", DrumCategory::Tom },
                               { "CYMBAL", DrumCategory::Cymbal }, { "PERC", DrumCategory::Perc },
                               { "RIDE", DrumCategory::Ride },     { "CLAP", DrumCategory::Clap },
                               { "DISCARD", DrumCategory::Discard } };

/** Colour, range and letters of a row the dialog adds itself. */
struct AddedRowStyle
{
    juce::uint32 argb;
    float minHz, maxHz;
    const char* letter;
};

AddedRowStyle addedRowStyle (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick: return { 0xffff4444, 20.0f, 250.0f, "KB" };
        case DrumCategory::Snare: return { 0xff00ffff, 250.0f, 800.0f, "SN" };
        case DrumCategory::HiHat: return { 0xff44ff44, 3000.0f, 16000.0f, "HH" };
        case DrumCategory::Tom: return { 0xff88ff88, 100.0f, 500.0f, "TM" };
        case DrumCategory::Cymbal: return { 0xffffcc44, 2000.0f, 16000.0f, "CY" };
        case DrumCategory::Perc: return { 0xffaa88ff, 500.0f, 3000.0f, "PC" };
        default: return { 0xffaaaaaa, 500.0f, 3000.0f, "PC" };
    }
}

void styleEditor (juce::TextEditor& editor, float fontHeight)
{
    editor.setFont (plain (fontHeight));
    editor.setColour (juce::TextEditor::backgroundColourId, editorBackground);
    editor.setColour (juce::TextEditor::textColourId, textColour);
    editor.setColour (juce::TextEditor::outlineColourId, outline);
}

bool hasHits (const std::vector<std::uint8_t>& steps)
{
    return std::any_of (steps.begin(), steps.end(), [] (std::uint8_t v) { return v != 0; });
}

juce::String oneDecimal (float value)
{
    return juce::String (value, 1);
}
} // namespace

int PatternPreviewDialog::windowWidthForSteps (int gridSteps)
{
    return juce::jlimit (750, 1400, 26 * gridSteps + 155);
}

void PatternPreviewDialog::showDialogAsync (juce::Component* parent, const MultiBandExtractor::Result& extraction,
                                            const juce::String& sourceName, const juce::AudioBuffer<float>& audio,
                                            double sampleRate, const juce::StringArray& genres,
                                            ResultCallback onResult, HitTriggerCallback onHitTrigger,
                                            StepAudioCallback onAudioPlay, StopAudioCallback onAudioStop)
{
    const int width = windowWidthForSteps (extraction.gridSteps);
    log ("showDialogAsync: " + juce::String (width) + " x " + juce::String (windowHeight)
         + (extraction.gridSteps > 64 ? " (scrolling enabled)" : ""));

    auto* dialog = new PatternPreviewDialog (extraction, sourceName, audio, sampleRate);
    dialog->setGenres (genres);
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

PatternPreviewDialog::PatternPreviewDialog (const MultiBandExtractor::Result& extraction,
                                            const juce::String& sourceName, const juce::AudioBuffer<float>& audio,
                                            double sampleRate)
    : sourceName_ (sourceName),
      sourceBuffer_ (std::make_shared<const juce::AudioBuffer<float>> (audio)),
      sampleRate_ (sampleRate),
      analysis_ (extraction),
      gridSize_ (extraction.gridSteps),
      bpm_ (extraction.bpm),
      bars_ (extraction.bars),
      stepAnalysis_ (sourceBuffer_, sampleRate, sourceName)
{
    if (audio.getNumSamples() > 0 && sampleRate > 0.0)
        durationSeconds_ = (float) ((double) audio.getNumSamples() / sampleRate);

    if (const auto named = bpmFromFileName (sourceName_); named > 0.0f)
        bpm_ = named;

    updateWaveformThumbnail();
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
    bpmEditor_.onFocusLost = [this] {
        const auto typed = bpmEditor_.getText().getFloatValue();
        if (typed != bpm_ && typed >= 50.0f && typed <= 300.0f)
            reanalyzeWithBpm (typed);
        else
            bpmEditor_.setText (oneDecimal (bpm_), false);
    };
    addAndMakeVisible (bpmEditor_);

    setUpLabel (gridInfoLabel_, "|  " + juce::String (bars_) + " bar(s)  |  " + juce::String (gridSize_) + " steps",
                plain (14.0f), textColour.withAlpha (0.7f));

    setUpButton (playButton_, 0xff2a4858);
    audition_.onLoopPass = [this] {
        if (stepAudioCallback)
            stepAudioCallback (0.0f, durationSeconds_);
    };
    audition_.onStep = [this] (int step) { soundStep (step); };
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

    setUpLabel (stepsLabel_, "Steps:", plain (13.0f), textColour);
    for (const int steps : { 16, 32, 64 })
        stepsCombo_.addItem (juce::String (steps), steps);
    stepsCombo_.setSelectedId (gridSize_ >= 64 ? 64 : gridSize_ >= 32 ? 32 : 16, juce::dontSendNotification);
    stepsCombo_.onChange = [this] { onStepsChanged(); };
    addAndMakeVisible (stepsCombo_);

    setUpLabel (subdivisionLabel_, "Subdiv:", plain (13.0f), textColour);
    static const std::pair<const char*, int> subdivisions[] = { { "1/4", 4 },  { "1/8", 8 },   { "1/16", 16 },
                                                                { "1/32", 32 }, { "1/4T", 3 },  { "1/8T", 6 },
                                                                { "1/12", 12 }, { "1/16T", 24 } };
    for (const auto& [text, id] : subdivisions)
        subdivisionCombo_.addItem (text, id);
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
    setUpLabel (stepDescriptorsLabel_, {}, plain (11.0f), textColour.withAlpha (0.6f));

    setUpButton (applySimilarButton_, 0xff404858);
    applySimilarButton_.onClick = [this] { applyToSimilar(); };

    content_ = std::make_unique<ScrollableContent> (*this);
    viewport_ = std::make_unique<juce::Viewport>();
    viewport_->setViewedComponent (content_.get(), false);
    viewport_->setScrollBarsShown (false, true, false, false);
    viewport_->setScrollBarThickness (12);
    addAndMakeVisible (*viewport_);
}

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

void PatternPreviewDialog::addFixedRows()
{
    for (const auto& fixed : fixedRows)
    {
        CategoryRow row;
        row.category = fixed.category;
        row.name = fixed.name;
        row.colour = getDrumCategoryColour (fixed.category);
        row.steps.assign ((size_t) juce::jmax (0, gridSize_), 0);
        categoryRows_.push_back (std::move (row));
    }
}

void PatternPreviewDialog::addSaveToggle (const CategoryRow& row, bool ticked)
{
    auto toggle = std::make_unique<juce::ToggleButton> ("Save " + row.name);
    toggle->setToggleState (ticked, juce::dontSendNotification);
    toggle->setColour (juce::ToggleButton::textColourId, row.colour);
    toggle->setColour (juce::ToggleButton::tickColourId, row.colour);
    const auto category = row.category;
    toggle->onClick = [this, category, button = toggle.get()] {
        const bool on = button->getToggleState();
        for (auto& r : categoryRows_)
            if (r.category == category)
                r.saveEnabled = on;
    };
    addAndMakeVisible (*toggle);
    saveButtons_[category] = std::move (toggle);
}

void PatternPreviewDialog::removeSaveToggles()
{
    for (auto& [category, toggle] : saveButtons_)
        removeChildComponent (toggle.get());
    saveButtons_.clear();
}

void PatternPreviewDialog::setGenres (const juce::StringArray& genres)
{
    genreCombo_.clear (juce::dontSendNotification);
    for (int i = 0; i < genres.size(); ++i)
        genreCombo_.addItem (genres[i], i + 1);
    if (! genres.isEmpty())
        genreCombo_.setSelectedId (1, juce::dontSendNotification);
}

void PatternPreviewDialog::repaintAll()
{
    repaint();
    if (content_ != nullptr)
        content_->repaint();
}

void PatternPreviewDialog::showViewMode (int mode)
{
    viewMode_ = mode;
    waveformButton_.setToggleState (mode == 0, juce::dontSendNotification);
    spectralViewButton_.setToggleState (mode == 1, juce::dontSendNotification);
    if (mode == 1 && ! spectralDataReady_)
        computeSpectralData();
    repaintAll();
}

void PatternPreviewDialog::clearAllSteps()
{
    for (auto& row : categoryRows_)
        std::fill (row.steps.begin(), row.steps.end(), std::uint8_t (0));
    repaintAll();
}

void PatternPreviewDialog::openSpectralSeparation()
{
    if (sourceBuffer_->getNumSamples() == 0)
        return;

    SpectralSeparateDialog::showDialogAsync (
        *sourceBuffer_, sampleRate_, bars_, 4,
        [safe = juce::Component::SafePointer<PatternPreviewDialog> (this)] (const std::vector<std::vector<bool>>& patterns,
                                                                           const std::vector<std::string>& names)
        {
            juce::MessageManager::callAsync ([safe, patterns, names] {
                if (safe != nullptr)
                    safe->applySpectralSeparationResult (patterns, names);
            });
        });
}

void PatternPreviewDialog::saveAndClose()
{
    result_.accepted = true;

    result_.patternName = patternNameEditor_.getText().trim();
    if (result_.patternName.isEmpty())
        result_.patternName = sourceName_.upToFirstOccurrenceOf (".", false, false);

    const auto custom = customGenreEditor_.getText().trim();
    result_.genre = custom.isNotEmpty() ? custom.toLowerCase() : genreCombo_.getText().toLowerCase();
    result_.bpm = bpm_;

    // A row is left out only when its category's save toggle is unticked.
    result_.patterns.clear();
    for (const auto& row : categoryRows_)
    {
        if (! hasHits (row.steps))
            continue;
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

void PatternPreviewDialog::finish (bool accepted, const ResultCallback& onResult)
{
    if (audition_.isPlaying())
        stopPreview();

    auto copy = result_;
    copy.accepted = accepted;

    // The modal manager deletes the window (and this dialog) on a later message.
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (accepted ? 1 : 0);

    if (onResult)
        onResult (copy);
}

void PatternPreviewDialog::openAddCategoryDialog()
{
    AddCategoryDialog::showDialog (this, [safe = juce::Component::SafePointer<PatternPreviewDialog> (this)] (
                                             const AddCategoryDialog::Result& result) {
        if (safe != nullptr)
            safe->onAddCategoryResult (result);
    });
}

void PatternPreviewDialog::onAddCategoryResult (const AddCategoryDialog::Result& r)
{
    if (! r.confirmed)
    {
        log ("Add Category dialog cancelled");
        return;
    }

    if (r.isSubcategory && ! r.customCategoryId.isNull())
    {
        CategoryRow row;
        row.category = r.category;
        row.name = r.name;
        row.subName = r.subcategoryName;
        row.colour = r.colour;
        row.steps.assign ((size_t) juce::jmax (0, gridSize_), 0);
        row.saveEnabled = true;
        row.isSubcategory = true;
        categoryRows_.push_back (std::move (row));
    }
    else if (r.isSubcategory)
    {
        addCategoryRow (r.category, r.name, r.subcategoryName, true);
        categoryRows_.back().colour = r.colour;
    }
    else
    {
        addCategoryRow (r.category, r.name, {}, false);
        categoryRows_.back().colour = r.name.contains ("DISCARD") ? juce::Colour (0xff666666) : r.colour;
    }
    resized();
    repaintAll();
}

void PatternPreviewDialog::addCategoryRow (DrumCategory category, const juce::String& name,
                                           const juce::String& subName, bool isSubcategory)
{
    const auto style = addedRowStyle (category);
    auto colour = juce::Colour (style.argb);
    if (isSubcategory)
        colour = colour.brighter (0.2f);

    if (isSubcategory && subName.isNotEmpty())
    {
        const auto id = CustomCategoryManager::getInstance().addCategory (name, style.minHz, style.maxHz, colour, 100,
                                                                          style.letter, DrumCategory::Perc);
        log ("Stored custom category " + name + " with id " + id.toString());
    }

    CategoryRow row;
    row.category = category;
    row.name = name;
    row.subName = subName;
    row.colour = colour;
    row.steps.assign ((size_t) juce::jmax (0, gridSize_), 0);
    row.saveEnabled = true;
    row.isSubcategory = isSubcategory;
    categoryRows_.push_back (std::move (row));
    resized();
    repaintAll();
}

void PatternPreviewDialog::mouseDown (const juce::MouseEvent&) {}

void PatternPreviewDialog::paint (juce::Graphics& g)
{
    g.fillAll (background);
    g.setColour (outline);
    g.drawRect (getLocalBounds(), 2);
    drawStepAnalysisPanel (g, analysisPanelArea_);
}

void PatternPreviewDialog::resized()
{
    auto area = getLocalBounds().reduced (15);

    auto header = area.removeFromTop (28);
    bpmLabel_.setBounds (header.removeFromLeft (35));
    bpmEditor_.setBounds (header.removeFromLeft (60));
    header.removeFromLeft (5);
    gridInfoLabel_.setBounds (header.removeFromLeft (150));
    const int r = header.getWidth() - 175;
    const int viewX = gridInfoLabel_.getRight() + r / 2;
    waveformButton_.setBounds (viewX, header.getY(), 85, header.getHeight());
    spectralViewButton_.setBounds (viewX + 90, header.getY(), 85, header.getHeight());

    area.removeFromTop (5);
    const int pitch = cellSize_ + 2;
    contentWidth_ = pitch * gridSize_ + 95;
    const int contentHeight = pitch * (int) categoryRows_.size() + 145;
    if (content_ != nullptr)
        content_->setSize (contentWidth_, contentHeight);
    if (viewport_ != nullptr)
        viewport_->setBounds (area.removeFromTop (juce::jmin (contentHeight, area.getHeight())));

    area.removeFromTop (5);
    auto buttons = area.removeFromTop (32);
    playButton_.setBounds (buttons.removeFromLeft (70));
    buttons.removeFromLeft (8);
    spectralButton_.setBounds (buttons.removeFromLeft (100));
    buttons.removeFromLeft (8);
    clearAllButton_.setBounds (buttons.removeFromLeft (80));
    buttons.removeFromLeft (15);
    addCategoryButton_.setBounds (buttons.removeFromLeft (130));

    area.removeFromTop (8);
    auto grid = area.removeFromTop (28);
    stepsLabel_.setBounds (grid.removeFromLeft (45));
    stepsCombo_.setBounds (grid.removeFromLeft (60));
    grid.removeFromLeft (15);
    gridTypeLabel_.setBounds (grid.removeFromLeft (35));
    gridTypeCombo_.setBounds (grid.removeFromLeft (65));
    grid.removeFromLeft (15);
    subdivisionLabel_.setBounds (grid.removeFromLeft (50));
    subdivisionCombo_.setBounds (grid.removeFromLeft (65));
    grid.removeFromLeft (20);
    swingLabel_.setBounds (grid.removeFromLeft (42));
    swingValueLabel_.setBounds (grid.removeFromLeft (40));

    area.removeFromTop (10);
    analysisPanelArea_ = area.removeFromTop (130);
    for (auto* label : { &stepTitleLabel_, &stepTimeLabel_, &stepPredictionLabel_, &stepDescriptorsLabel_ })
        label->setBounds ({});
    const int panelWidth = juce::jmin (area.getWidth(), 500);
    const int panelHeight = juce::jmin (analysisPanelArea_.getHeight(), 120);
    const juce::Rectangle<int> panel (area.getX() + juce::jmax (0, (area.getWidth() - panelWidth) / 2),
                                      analysisPanelArea_.getY()
                                          + juce::jmax (0, (analysisPanelArea_.getHeight() - panelHeight) / 2),
                                      panelWidth, panelHeight);
    const int applyWidth = juce::jmax (0, juce::jmin (panel.getWidth() - 20, 120));
    const int applyHeight = juce::jmax (0, juce::jmin (panel.getHeight() - 16, 22));
    applySimilarButton_.setBounds (panel.getRight() - 10 - applyWidth, panel.getBottom() - 8 - applyHeight, applyWidth,
                                   applyHeight);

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
    auto toggleLine = block.removeFromTop (28);
    for (auto& [category, toggle] : saveButtons_)
    {
        toggle->setBounds (toggleLine.removeFromLeft (100));
        toggleLine.removeFromLeft (5);
    }

    auto bottom = area.removeFromBottom (juce::jmin (36, area.getHeight()));
    cancelButton_.setBounds (bottom.removeFromRight (100));
    bottom.removeFromRight (15);
    saveButton_.setBounds (bottom.removeFromRight (130));
}

// Grid and tempo.

void PatternPreviewDialog::reanalyzeWithBpm (float bpm)
{
    if (! (bpm >= 50.0f && bpm <= 300.0f))
    {
        log ("BPM out of range (50-300), reverting");
        bpmEditor_.setText (oneDecimal (bpm_), false);
        return;
    }
    if (std::abs (bpm - bpm_) < 0.01f)
    {
        log ("BPM unchanged (" + oneDecimal (bpm) + ")");
        return;
    }
    if (sourceBuffer_->getNumSamples() == 0)
    {
        log ("ERROR: No audio data for re-analysis");
        return;
    }

    log ("Re-analysing at " + oneDecimal (bpm) + " BPM");
    const auto job = ++reanalysisJob_;
    reanalysisPending_ = true;
    worker_.requestReanalysis (sourceBuffer_, sampleRate_, bpm,
                               [safe = juce::Component::SafePointer<PatternPreviewDialog> (this), job] (const auto& result) {
                                   if (safe != nullptr)
                                       safe->onReanalysis (job, result);
                               });
}

void PatternPreviewDialog::onReanalysis (std::uint64_t job, const MultiBandExtractor::Result& result)
{
    if (job != reanalysisJob_)
        return; // a later tempo was typed meanwhile
    reanalysisPending_ = false;
    if (! result.success)
    {
        log ("Re-analysis failed: " + result.errorMessage);
        bpmEditor_.setText (oneDecimal (bpm_), false);
        return;
    }

    analysis_ = result;
    bpm_ = result.bpm;
    bars_ = result.bars;
    gridSize_ = result.gridSteps;
    categoryRows_.clear();
    removeSaveToggles();
    addFixedRows();
    stepsCombo_.setSelectedId (gridSize_ < 32 ? 16 : gridSize_ < 64 ? 32 : 64, juce::dontSendNotification);
    updateGridInfo();
    rebuildHitMarkers();
    if (viewMode_ == 1)
    {
        spectralDataReady_ = false;
        computeSpectralData();
    }
    resized();
    repaintAll();
}

void PatternPreviewDialog::requantize()
{
    patternGrid::requantize (categoryRows_, analysis_.hits, durationSeconds_, gridSize_);
}

void PatternPreviewDialog::resizeForGrid()
{
    setSize (patternGrid::dialogWidthForGrid (cellSize_, gridSize_), getHeight());
    resized();
    repaintAll();
}

void PatternPreviewDialog::onStepsChanged()
{
    const int steps = stepsCombo_.getSelectedId();
    if (steps <= 0)
        return;
    gridSize_ = steps;
    bars_ = juce::jmax (1, steps / 16);
    requantize();
    updateGridInfo();
    resizeForGrid();
}

void PatternPreviewDialog::onSubdivisionChanged()
{
    const int perBar = subdivisionCombo_.getSelectedId();
    if (perBar <= 0)
        return;
    subdivision_ = perBar;
    gridSize_ = perBar * bars_;
    cellSize_ = patternGrid::cellSizeForSteps (gridSize_);
    if (gridSize_ == 16 || gridSize_ == 32 || gridSize_ == 64)
        stepsCombo_.setSelectedId (gridSize_, juce::dontSendNotification);
    requantize();
    updateGridInfo();
    resizeForGrid();
}

void PatternPreviewDialog::onGridTypeChanged()
{
    const bool triplet = gridTypeCombo_.getSelectedId() == 2;
    gridType_ = triplet ? 1 : 0;
    subdivisionCombo_.setSelectedId (triplet ? 12 : 16, juce::sendNotificationSync);
    swingValueLabel_.setColour (juce::Label::textColourId, triplet ? tripletAccent : accent);
    content_->repaint();
}

void PatternPreviewDialog::updateGridInfo()
{
    bpmEditor_.setText (oneDecimal (bpm_), false);
    gridInfoLabel_.setText ("|  " + juce::String (bars_) + " bar(s)  |  " + juce::String (gridSize_) + " steps",
                            juce::dontSendNotification);

    const auto swing = patternGrid::estimateSwing (analysis_.hits, bpm_, durationSeconds_);
    using Feel = patternGrid::SwingEstimate::Feel;
    if (swing.feel == Feel::triplet && gridType_ == 1)
        swingValueLabel_.setColour (juce::Label::textColourId, tripletAccent);
    else if (swing.feel == Feel::binary)
        swingValueLabel_.setColour (juce::Label::textColourId, accent);
    else if (swing.feel == Feel::undecided)
        swingValueLabel_.setColour (juce::Label::textColourId, textColour.withAlpha (0.8f));
    swingValueLabel_.setText (juce::String ((int) swing.swingPercent) + "%", juce::dontSendNotification);
    log ("Swing analysis: Binary=" + juce::String (swing.binaryScore, 1) + " Triplet="
         + juce::String (swing.tripletScore, 1) + " -> " + juce::String ((int) swing.swingPercent) + "%");
}

void PatternPreviewDialog::updateWaveformThumbnail()
{
    waveformPeaks_ = patternGrid::waveformPeaks (*sourceBuffer_);
}

void PatternPreviewDialog::rebuildHitMarkers()
{
    hitMarkers_ = patternGrid::markersFromHits (analysis_.hits);
}

void PatternPreviewDialog::addHitMarker (int row, int step)
{
    if (row < 0 || row >= (int) categoryRows_.size() || gridSize_ <= 0)
        return;
    const auto& r = categoryRows_[(size_t) row];
    hitMarkers_.push_back ({ ((float) step + 0.5f) * (durationSeconds_ / (float) gridSize_), r.category, r.colour });
}

void PatternPreviewDialog::removeHitMarker (int row, int step)
{
    if (row >= 0 && row < (int) categoryRows_.size())
        patternGrid::removeMarkersInStep (hitMarkers_, step, durationSeconds_, gridSize_);
}

void PatternPreviewDialog::toggleCell (int row, int step)
{
    if (row < 0 || row >= (int) categoryRows_.size())
        return;
    auto& steps = categoryRows_[(size_t) row].steps;
    if (step < 0 || step >= (int) steps.size())
        return;
    const bool on = steps[(size_t) step] == 0;
    steps[(size_t) step] = on ? 100 : 0;
    if (on)
        addHitMarker (row, step);
    else
        removeHitMarker (row, step);
}

void PatternPreviewDialog::toggleRowAtSelectedStep (int row)
{
    if (row < 0 || row >= (int) categoryRows_.size() || selectedStep_ < 0 || selectedStep_ >= gridSize_
        || selectedStep_ >= (int) categoryRows_[(size_t) row].steps.size())
        return;
    auto& r = categoryRows_[(size_t) row];
    auto& cell = r.steps[(size_t) selectedStep_];
    if (cell == 0)
    {
        cell = 127;
        saveStepToClassifier (selectedStep_, row);
        categoryRows_[(size_t) row].saveEnabled = true;
    }
    else
    {
        cell = 0;
        r.saveEnabled = hasHits (r.steps);
    }
    repaintAll();
}

std::pair<int, int> PatternPreviewDialog::cellAt (juce::Point<int> point, int top) const
{
    return patternGrid::Layout (cellSize_, gridSize_, (int) categoryRows_.size()).cellAt (point, top);
}

void PatternPreviewDialog::contentMouseDown (const juce::MouseEvent& e)
{
    const patternGrid::Layout layout (cellSize_, gridSize_, (int) categoryRows_.size());
    const auto position = e.getPosition();
    if (e.mods.isLeftButtonDown())
    {
        if (const auto strip = layout.stripArea(); strip.contains (position))
        {
            onStepSelected (layout.stripStepAt (position.x, strip));
            content_->repaint();
            return;
        }
        if (const int row = layout.labelRowAt (position); row >= 0 && selectedStep_ >= 0)
        {
            toggleRowAtSelectedStep (row);
            content_->repaint();
            return;
        }
    }

    const auto [row, step] = layout.cellAt (position);
    if (row < 0 || step < 0)
        return;
    if (step != selectedStep_)
        onStepSelected (step);
    if (! e.mods.isRightButtonDown())
        toggleCell (row, step);
    content_->repaint();
}

void PatternPreviewDialog::contentMouseUp (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        return;
    const auto [row, step] = cellAt (e.getPosition(), patternGrid::Layout::headerTop);
    if (row < 0 || step < 0)
        return;
    toggleCell (row, step);
    content_->repaint();
}

void PatternPreviewDialog::contentMouseMove (const juce::MouseEvent& e)
{
    const auto cell = cellAt (e.getPosition(), patternGrid::Layout::headerTop);
    if (cell == std::pair (hoveredRow_, hoveredStep_))
        return;
    std::tie (hoveredRow_, hoveredStep_) = cell;
    content_->repaint();
}

void PatternPreviewDialog::mouseMove (const juce::MouseEvent& e)
{
    if (viewport_->getBounds().contains (e.getPosition()) || (hoveredRow_ < 0 && hoveredStep_ < 0))
        return;
    hoveredRow_ = hoveredStep_ = -1;
    content_->repaint();
}

// Audition.

void PatternPreviewDialog::startPreview()
{
    playButton_.setButtonText ("Stop");
    audition_.start (durationSeconds_);
    repaintAll();
}

void PatternPreviewDialog::stopPreview()
{
    audition_.stop();
    if (stopAudioCallback)
        stopAudioCallback();
    playButton_.setButtonText ("Play Both");
    repaintAll();
}

void PatternPreviewDialog::soundStep (int step)
{
    for (const auto& row : categoryRows_)
        if (step < (int) row.steps.size() && row.steps[(size_t) step] != 0 && hitTriggerCallback)
            hitTriggerCallback (row.category, step);
    repaintAll();
}

// Step analysis.

void PatternPreviewDialog::computeFingerprintForStep (int step)
{
    stepAnalysis_.setGrid (durationSeconds_, gridSize_);
    stepAnalysis_.computeFingerprintForStep (step);
}

void PatternPreviewDialog::onStepSelected (int step)
{
    if (step < 0 || step >= gridSize_)
    {
        selectedStep_ = -1;
        stepTimeLabel_.setText ({}, juce::dontSendNotification);
        stepPredictionLabel_.setText ({}, juce::dontSendNotification);
        repaintAll();
        return;
    }

    selectedStep_ = step;
    computeFingerprintForStep (step);
    const float start = stepAnalysis_.stepStartSeconds (step);
    stepTimeLabel_.setText ("@ " + juce::String (start, 3) + "s", juce::dontSendNotification);
    stepPredictionLabel_.setText (stepAnalysis_.predictionText(), juce::dontSendNotification);
    if (stepAudioCallback && durationSeconds_ > 0.0f)
        stepAudioCallback (start, start + stepAnalysis_.stepDuration());
    repaintAll();
}

void PatternPreviewDialog::applyToSimilar()
{
    stepAnalysis_.setGrid (durationSeconds_, gridSize_);
    if (stepAnalysis_.applyToSimilar (categoryRows_, selectedStep_) > 0)
        repaintAll();
}

void PatternPreviewDialog::saveStepToClassifier (int step, int rowIndex)
{
    if (rowIndex < 0 || rowIndex >= (int) categoryRows_.size())
        return;
    stepAnalysis_.setGrid (durationSeconds_, gridSize_);
    stepAnalysis_.saveStepToClassifier (step, categoryRows_[(size_t) rowIndex], selectedStep_);
}

void PatternPreviewDialog::applySpectralSeparationResult (const std::vector<std::vector<bool>>& bandPatterns,
                                                         const std::vector<std::string>& categoryNames)
{
    log ("Spectral separation result with " + juce::String ((int) bandPatterns.size()) + " bands");
    categoryRows_ = patternGrid::rowsFromSpectralBands (bandPatterns, categoryNames, gridSize_);
    removeSaveToggles();
    for (const auto& row : categoryRows_)
        addSaveToggle (row, row.saveEnabled);
    rebuildHitMarkers();
    updateGridInfo();
    resized();
    repaintAll();
}

// Spectral image and drawing.

void PatternPreviewDialog::computeSpectralData()
{
    if (sourceBuffer_->getNumSamples() == 0 || sampleRate_ <= 0.0)
    {
        log ("  No audio data!");
        return;
    }
    if (spectralPending_)
        return;
    spectralPending_ = true;
    worker_.requestSpectralData (sourceBuffer_, sampleRate_,
                                 [safe = juce::Component::SafePointer<PatternPreviewDialog> (this)] (const auto& slices) {
                                     if (safe != nullptr)
                                         safe->onSpectralData (slices);
                                 });
}

void PatternPreviewDialog::onSpectralData (const std::optional<std::vector<SpectralSlice>>& slices)
{
    spectralPending_ = false;
    if (! slices.has_value())
        return; // logged at the worker; the strip keeps waiting and the next switch tries again
    spectralSlices_ = *slices;
    spectralDataReady_ = true;
    repaintAll();
}

PatternPreviewView PatternPreviewDialog::makeView() const
{
    return { categoryRows_, waveformPeaks_, hitMarkers_, spectralSlices_, stepAnalysis_.getFingerprint(),
             stepTimeLabel_.getText(), stepPredictionLabel_.getText(), durationSeconds_, gridSize_, selectedStep_,
             hoveredRow_, hoveredStep_, cellSize_, subdivision_, gridType_, audition_.isPlaying(), audition_.getPlayStep() };
}

void PatternPreviewDialog::paintContent (juce::Graphics& g)
{
    g.fillAll (background);
    const auto view = makeView();
    const PatternPreviewPainter painter (view);
    const auto strip = patternGrid::Layout (cellSize_, gridSize_, (int) categoryRows_.size()).stripArea();
    if (viewMode_ == 1)
        painter.drawSpectralStrip (g, strip);
    else
        painter.drawWaveformStrip (g, strip);
    painter.drawStepGridLines (g, strip);
    painter.drawSelectedStepOverlay (g, strip);
    painter.drawPatternRows (g, patternGrid::Layout::headerTop);
}

void PatternPreviewDialog::drawStepAnalysisPanel (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto view = makeView();
    PatternPreviewPainter (view).drawStepAnalysisPanel (g, area);
}

juce::String tagsToText (HitTags tags)
{
    return tagMaskToString (tags);
}

ClassificationService& sharedClassificationService()
{
    static ClassificationService service;
    return service;
}

} // namespace tx5
