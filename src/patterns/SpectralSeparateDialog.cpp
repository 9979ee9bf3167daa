/*
 * Runs the band-splitting dialog from source audio to the patterns handed to the callback.
 * runSeparation splits the source into each band's audio, updateBandDisplayBuffers renders that
 * with the band's settings into display, and drawing, audition and detection all work from
 * display. Envelopes are refreshed later through the async updater, so a burst of slider moves
 * costs one refresh. analyzePatterns stores the detected steps in the bands and enables Apply;
 * applyPatterns then passes on the chosen ones and closes the window. Both tabs share the bands
 * through the reference to the dialog they are given.
 */
#include "patterns/SpectralSeparateDialog.h"

#include "patterns/SpectralAnalysisTab.h"
#include "patterns/SpectralBandAnalysis.h"
#include "patterns/SpectralWaveformsTab.h"

#include <algorithm>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[SpectralSeparateDialog] " + text);
}

struct SliderSpec
{
    const char* label;
    double minimum, maximum, value;
};

// The default values must equal the initial crossovers_ in the class, because they are set without
// notification and so are not copied over at start. Neighbouring ranges overlap, so a crossover
// can be set below the one before it, such as 500 followed by 100.
constexpr SliderSpec sliderSpecs[4] = { { "Low-MidLow", 20.0, 500.0, 150.0 },
                                        { "MidLow-Mid", 100.0, 2000.0, 500.0 },
                                        { "Mid-MidHigh", 400.0, 6000.0, 2000.0 },
                                        { "MidHigh-High", 2000.0, 20000.0, 6000.0 } };

const char* const bandNames[] = { "LOW", "MID-LOW", "MID", "MID-HIGH", "HIGH" };
const juce::uint32 bandColours[] = { 0xffff6b6b, 0xffffa94d, 0xffffd43b, 0xff69db7c, 0xff74c0fc };
const char* const bandCategories[] = { "Kick", "Snare", "Perc", "Hi-Hat", "Cymbal" };
} // namespace

// Builds the controls, then the tabs, then the first separation, and sets the size last. showTab
// and resized dereference both tabs, so neither may run before the tabs exist. steps is held at 0
// or more and stepsPerBeat at 1 or more, so later code never sees a negative count or a zero beat
// length.
SpectralSeparateDialog::SpectralSeparateDialog (ServiceRegistry* registry, const juce::AudioBuffer<float>& source,
                                                double sampleRate, int steps, int stepsPerBeat, ApplyCallback onApply)
    : source_ (source),
      sampleRate_ (sampleRate),
      steps_ (juce::jmax (0, steps)),
      stepsPerBeat_ (juce::jmax (1, stepsPerBeat)),
      onApply_ (std::move (onApply)),
      engine_ ("SpectralSeparateDialog", registry)
{
    for (int b = 0; b < numBands; ++b)
    {
        auto& band = bands_[(size_t) b];
        band.name = bandNames[b];
        band.colour = juce::Colour (bandColours[b]);
        band.category = bandCategories[b];
        band.settings.floor = 0.1f;
        band.settings.ceil = 0.9f;
    }

    for (auto* button : { &waveformsButton_, &analysisButton_ })
        addAndMakeVisible (*button);
    waveformsButton_.onClick = [this] { showTab (0); };
    analysisButton_.onClick = [this] { showTab (1); };

    sectionLabel_.setText ("CROSSOVER FREQUENCIES", juce::dontSendNotification);
    sectionLabel_.setFont (juce::Font (12.0f, juce::Font::bold));
    sectionLabel_.setColour (juce::Label::textColourId, juce::Colour (0xff808090));
    addAndMakeVisible (sectionLabel_);

    for (size_t i = 0; i < 4; ++i)
    {
        auto slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
        slider->setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 18);
        slider->setTextValueSuffix (" Hz");
        slider->setRange (sliderSpecs[i].minimum, sliderSpecs[i].maximum, 1.0);
        slider->setValue (sliderSpecs[i].value, juce::dontSendNotification);
        // Assigned after setRange and setValue because it reads all four sliders, and the later
        // ones don't exist while this loop is still running.
        slider->onValueChange = [this]
        {
            for (size_t k = 0; k < 4; ++k)
                crossovers_[k] = (float) crossoverSliders_[k]->getValue();
            runSeparation();
        };
        addAndMakeVisible (*slider);
        crossoverSliders_[i] = std::move (slider);

        auto label = std::make_unique<juce::Label>();
        label->setText (sliderSpecs[i].label, juce::dontSendNotification);
        label->setFont (juce::Font (10.0f));
        label->setColour (juce::Label::textColourId, juce::Colour (0xff606070));
        addAndMakeVisible (*label);
        crossoverLabels_[i] = std::move (label);
    }

    analyzeButton_.onClick = [this] { analyzePatterns(); };
    applyButton_.onClick = [this] { applyPatterns(); };
    closeButton_.onClick = [this] { closeWindow(); };
    applyButton_.setEnabled (false);
    for (auto* button : { &analyzeButton_, &applyButton_, &closeButton_ })
        addAndMakeVisible (*button);

    statusLabel_.setText ("Ready - Separation is instant (FFT-based)", juce::dontSendNotification);
    statusLabel_.setJustificationType (juce::Justification::centred);
    statusLabel_.setColour (juce::Label::textColourId, juce::Colour (0xff808090));
    addAndMakeVisible (statusLabel_);

    waveformsTab_ = std::make_unique<WaveformsTab> (*this);
    analysisTab_ = std::make_unique<AnalysisTab> (*this);
    addAndMakeVisible (*waveformsTab_);
    addChildComponent (*analysisTab_);
    showTab (0);

    runSeparation();

    // Without an audio connection the dialog still separates, analyzes and applies; the audition
    // source is just not attached to the player.
    if (engine_.connect())
        engine_.player_.setSource (&auditionSource_);
    else
        log ("Could not get AudioDeviceService");

    setSize (900, 700);
}

// Cancels the pending refresh first so that no callback reaches a dialog being destroyed. The
// player then lets go of auditionSource_ before the engine disconnects and the members are
// destroyed.
SpectralSeparateDialog::~SpectralSeparateDialog()
{
    log ("Destroying");
    cancelPendingUpdate();
    auditionSource_.setPlaying (false);
    engine_.player_.setSource (nullptr);
    engine_.disconnect();
    playingBand_ = -1;
}

void SpectralSeparateDialog::showDialogAsync (ServiceRegistry* registry, std::initializer_list<juce::Component*> openers,
                                              const juce::AudioBuffer<float>& source, double sampleRate, int steps,
                                              int stepsPerBeat, ApplyCallback onApply)
{
    // The raw pointer is handed to the launch options, which make the window its owner. It is used
    // once more after the launch, to tie the new window to its openers.
    auto* dialog = new SpectralSeparateDialog (registry, source, sampleRate, steps, stepsPerBeat, std::move (onApply));
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Spectral Separate";
    options.dialogBackgroundColour = juce::Colour (0xff1a1a2e);
    options.content.setOwned (dialog);
    options.resizable = true;
    options.useNativeTitleBar = false;
    options.escapeKeyTriggersCloseButton = true;
    dialog->closesWithOpener_.tie (openers, options.launchAsync());
}

void SpectralSeparateDialog::showTab (int tab)
{
    currentTab_ = tab;
    // Both tabs exist all the time and share the same bounds; only their visibility changes, so
    // their state survives a switch.
    waveformsTab_->setVisible (tab == 0);
    analysisTab_->setVisible (tab == 1);
    waveformsButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (tab == 0 ? 0xff4a4a7a : 0xff2a2a4a));
    analysisButton_.setColour (juce::TextButton::buttonColourId, juce::Colour (tab == 1 ? 0xff4a4a7a : 0xff2a2a4a));
    repaint();
}

// Runs at construction and on each crossover change. An empty source or a failed separation
// returns early and leaves the bands as they were. Exceptions are logged here, so they don't
// escape into the slider callback that started the run.
void SpectralSeparateDialog::runSeparation()
{
    if (source_.getNumSamples() == 0)
    {
        log ("ERROR: No source audio to separate");
        return;
    }
    try
    {
        SpectralSeparator::Crossovers crossovers;
        crossovers.lowToMidLow = crossovers_[0];
        crossovers.midLowToMid = crossovers_[1];
        crossovers.midToMidHigh = crossovers_[2];
        crossovers.midHighToHigh = crossovers_[3];
        auto result = separator_.separate (source_, sampleRate_, crossovers);
        if (! result.success)
        {
            statusLabel_.setText ("Separation failed: " + result.errorMessage, juce::dontSendNotification);
            return;
        }
        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            // Moves the buffers out of result, which is not used again. The display rendering must
            // follow, since display would otherwise still hold the previous split.
            bands_[b].audio = std::move (result.bands[b]);
            bands_[b].displayCleared = false;
        }
        updateBandDisplayBuffers();
        triggerAsyncUpdate();
        statusLabel_.setText ("Separation complete - Click 'Analyze' to detect patterns", juce::dontSendNotification);
    }
    catch (const std::exception& e)
    {
        log ("Exception in runSeparation: " + juce::String (e.what()));
    }
}

// Always renders from the untouched audio into display, so repeated setting changes don't pile up
// on each other. Only the band's own settings and the current crossovers matter.
void SpectralSeparateDialog::updateBandDisplayBuffers()
{
    try
    {
        for (int b = 0; b < numBands; ++b)
        {
            auto& band = bands_[(size_t) b];
            if (band.audio.getNumSamples() > 0)
            {
                const auto [low, high] = bandEdges (b, crossovers_, sampleRate_);
                band.display = processor_.processBand (band.audio, sampleRate_, low, high, band.settings);
                band.displayCleared = false;
            }
            else if (! band.displayCleared)
            {
                band.display.setSize (0, 0);
                band.displayCleared = true;
            }
        }
    }
    catch (const std::exception& e)
    {
        log ("Exception in updateBandDisplayBuffers: " + juce::String (e.what()));
    }
}

void SpectralSeparateDialog::settingsChanged()
{
    updateBandDisplayBuffers();
    triggerAsyncUpdate();
}

// Several triggers before the message loop gets here collapse into one call, so the envelopes are
// computed once for the newest display buffers.
void SpectralSeparateDialog::handleAsyncUpdate()
{
    for (auto& band : bands_)
        band.peaks = BandProcessor::computeEnvelope (band.display, 300);
    waveformsTab_->repaint();
}

void SpectralSeparateDialog::detectBandPattern (int bandIndex)
{
    auto& band = bands_[(size_t) bandIndex];
    // The tx5 qualifier is needed: the member function of the same name hides the free one.
    // Detection reads display, so the band's settings affect which steps are found.
    auto result = tx5::detectBandPattern (band.display, getSteps(), bandIndex);
    band.pattern = std::move (result.pattern);
    band.rms = result.rms;
    band.hitCount = result.hitCount;
    band.hasActivity = result.hasActivity;
}

// Detection has to finish for all bands before the analysis tab is told to refresh. Apply stays
// disabled until this has run once.
void SpectralSeparateDialog::analyzePatterns()
{
    statusLabel_.setText ("Analyzing patterns...", juce::dontSendNotification);
    for (int b = 0; b < numBands; ++b)
        detectBandPattern (b);
    analysisTab_->patternsDetected();
    applyButton_.setEnabled (true);
    showTab (1);
    statusLabel_.setText ("Patterns detected! Click 'Apply' to use them.", juce::dontSendNotification);
}

// Builds two parallel lists, where entry i of categories belongs to entry i of patterns. Skipped
// bands leave no gap: if only bands 0 and 2 qualify, band 2 becomes entry 1. The callback is also
// called when both lists are empty, so the receiver must cope with that.
void SpectralSeparateDialog::applyPatterns()
{
    if (onApply_)
    {
        std::vector<std::vector<bool>> patterns;
        std::vector<std::string> categories;
        for (const auto& band : bands_)
        {
            if (! band.included)
                log (band.name + ": Excluded by user, skipping");
            else if (band.hasActivity && band.hitCount > 0)
            {
                patterns.push_back (band.pattern);
                categories.push_back (band.category.toStdString());
            }
            else
                log (band.name + ": No activity, skipping");
        }
        onApply_ (patterns, categories);
    }
    closeWindow();
}

// Does nothing when the dialog isn't inside a DialogWindow.
void SpectralSeparateDialog::closeWindow()
{
    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return;
    if (window->isCurrentlyModal())
        window->exitModalState (0); // the launched window deletes itself when dismissed
    else
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<juce::DialogWindow> (window)]
                                         { delete safe.getComponent(); });
}

void SpectralSeparateDialog::playBand (int bandIndex)
{
    if (bandIndex < 0 || bandIndex >= numBands)
    {
        log ("ERROR: Invalid band index " + juce::String (bandIndex));
        return;
    }
    // A second press on the playing band stops it. isPlaying is asked as well, so a band whose
    // sound is no longer playing starts again.
    if (bandIndex == playingBand_ && auditionSource_.isPlaying())
    {
        stopPlayback();
        return;
    }
    // Playback is stopped before the buffer is replaced and the position goes back to 0. This also
    // means that a band without audio leaves silence, not the previous band.
    stopPlayback();
    const auto& band = bands_[(size_t) bandIndex];
    const auto heard = auditionMix (bandIndex);
    if (heard.getNumSamples() == 0)
    {
        log ("ERROR: No audio buffer for band " + band.name);
        return;
    }
    auditionSource_.setBuffer (limitedForAudition (heard), sampleRate_);
    auditionSource_.setLooping (false);
    auditionSource_.setPosition (0);
    auditionSource_.setPlaying (true);
    // Holds the band whose button was pressed, even when the soloed bands are what is heard.
    playingBand_ = bandIndex;
}

bool SpectralSeparateDialog::anySoloed() const
{
    return std::any_of (bands_.begin(), bands_.end(), [] (const SpectralBand& b) { return b.solo; });
}

bool SpectralSeparateDialog::isBandAudible (int bandIndex) const
{
    return juce::isPositiveAndBelow (bandIndex, numBands) && (! anySoloed() || bands_[(size_t) bandIndex].solo);
}

// Expects a valid index, which playBand checks first. With bands 1 and 3 soloed, pressing band 0
// plays 1 and 3 together. The plain sum can go above full scale, so playBand passes it through
// limitedForAudition.
juce::AudioBuffer<float> SpectralSeparateDialog::auditionMix (int bandIndex) const
{
    if (! anySoloed())
        return bands_[(size_t) bandIndex].display;

    // The bands all come from one source, so their shapes agree; the sum takes the largest all the same.
    int channels = 0, samples = 0;
    for (const auto& band : bands_)
        if (band.solo)
        {
            channels = juce::jmax (channels, band.display.getNumChannels());
            samples = juce::jmax (samples, band.display.getNumSamples());
        }
    juce::AudioBuffer<float> mix (channels, samples);
    mix.clear();
    for (const auto& band : bands_)
        if (band.solo)
            for (int ch = 0; ch < band.display.getNumChannels(); ++ch)
                mix.addFrom (ch, 0, band.display, ch, 0, band.display.getNumSamples());
    return mix;
}

void SpectralSeparateDialog::stopPlayback()
{
    // The second condition resets playingBand_ even if the source is no longer playing. When idle,
    // the call changes and logs nothing.
    if (auditionSource_.isPlaying() || playingBand_ >= 0)
    {
        log ("Stop playback");
        auditionSource_.setPlaying (false);
        playingBand_ = -1;
    }
}

void SpectralSeparateDialog::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1a1a2e));
    g.setColour (juce::Colour (0xff252540));
    g.fillRect (0, 0, getWidth(), 40);
    g.setColour (juce::Colours::white);
    g.setFont (16.0f);
    g.drawText ("Spectral Separate", 15, 0, 200, 40, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xff202035));
    // The strips of 40 and 60 pixels must match the heights that resized takes off the top.
    g.fillRect (0, 40, getWidth(), 60);
}

// Cuts fixed strips off the bounds and gives both tabs the rest. At 900 by 700 the strips take 40,
// 60 and 50 pixels, which leaves each tab 890 by 540 after the margin.
void SpectralSeparateDialog::resized()
{
    auto area = getLocalBounds();
    auto header = area.removeFromTop (40);
    waveformsButton_.setBounds (185, header.getCentreY() - 15, 80, 30);
    analysisButton_.setBounds (185 + 80 + 10, header.getCentreY() - 15, 70, 30);

    auto section = area.removeFromTop (60);
    sectionLabel_.setBounds (section.removeFromTop (18).reduced (15, 0));
    const int columnWidth = section.getWidth() / 4;
    for (size_t i = 0; i < 4; ++i)
    {
        auto column = section.removeFromLeft (columnWidth).reduced (4, 0);
        crossoverLabels_[i]->setBounds (column.removeFromTop (14));
        crossoverSliders_[i]->setBounds (column);
    }

    auto footer = area.removeFromBottom (50);
    statusLabel_.setBounds (footer.removeFromTop (20));
    auto buttons = footer.withSizeKeepingCentre (footer.getWidth(), 20).reduced (10, 0);
    // Taken from the right, so the order on screen is Analyze, Apply, Close.
    closeButton_.setBounds (buttons.removeFromRight (70));
    buttons.removeFromRight (10);
    applyButton_.setBounds (buttons.removeFromRight (70));
    buttons.removeFromRight (10);
    analyzeButton_.setBounds (buttons.removeFromRight (70));

    const auto tabArea = area.reduced (5);
    waveformsTab_->setBounds (tabArea);
    analysisTab_->setBounds (tabArea);
}

} // namespace tx5
