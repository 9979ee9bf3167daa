/*
 * Joins a waveform view, a gain slider and a loop toggle to a playback source that it points to
 * but does not own. Gain, loop, fade and trim changes go from the widgets into the source's
 * fields, and a timer carries the play position back to the view. Sound enters through
 * setBufferSource or loadExternalStereo, which give the same buffer to the view and the source.
 * renderProcessedPreview supplies the view with the sound after effects. Without a source, play
 * requests, fades and trims change nothing in playback.
 */
#include "editor/sections/WaveformSection.h"

#include "core/WallClock.h"
#include "editor/BufferSource.h"
#include "editor/EditorTrace.h"
#include "editor/sections/TestSound.h"
#include "editor/viewer/WaveformViewer.h"

#include <algorithm>
#include <cmath>

namespace tx5::tx4juce
{
namespace
{
constexpr int animationIntervalMs = 50;
constexpr int controlBand = 44;
const juce::Colour whitesmoke (0xfff5f5f5);
const juce::Colour cyan (0, 255, 255);
} // namespace

WaveformSection::WaveformSection (PlayRequestDebounce& debounce)
    : BaseSection ({}),
      debounce_ (debounce)
{
    // The fill is translucent and its corners are rounded, so the parent has to be drawn behind
    // this component.
    setOpaque (false);
    trace ("[WaveformSection] ctor: begin");

    waveformViewer_ = std::make_unique<WaveformViewer>();
    waveformViewer_->setOpaque (true); // its paint fills the whole of it
    trace ("[WaveformSection] waveformViewer created");
    addAndMakeVisible (*waveformViewer_);
    trace ("[WaveformSection] waveformViewer added");
    trace ("[WaveformSection] breadcrumb functionality disabled");

    gainSlider_ = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
    gainSlider_->setRange (-20.0, 20.0, 0.1);
    gainSlider_->setValue (0.0, juce::dontSendNotification);
    // Set after the viewer exists, because gainChanged uses it, and after the starting value,
    // which therefore reports nothing.
    gainSlider_->onValueChange = [this] { gainChanged(); };
    gainSlider_->setTextValueSuffix (" dB");
    addAndMakeVisible (*gainSlider_);
    trace ("[WaveformSection] gainSlider created+added");

    gainLabel_ = std::make_unique<juce::Label> ("Gain", "Gain:");
    gainLabel_->setFont (juce::Font (12.0f));
    gainLabel_->setColour (juce::Label::textColourId, juce::Colours::white);
    addAndMakeVisible (*gainLabel_);
    trace ("[WaveformSection] gainLabel created+added");
    trace ("[WaveformSection] proceeding past basic UI");

    loopButton_ = std::make_unique<juce::ToggleButton> ("Loop");
    loopButton_->setToggleState (loopEnabled_, juce::dontSendNotification);
    loopButton_->onClick = [this] { loopClicked(); };
    addAndMakeVisible (*loopButton_);
    trace ("[WaveformSection] loopButton (ToggleButton) created+added");

    trace ("[WaveformSection] wiring callbacks");
    // Moves the slider silently: a gain reported by the viewer must not run gainChanged and be
    // sent back to the viewer.
    waveformViewer_->onGainChanged = [this] (float gainDb)
    { gainSlider_->setValue (gainDb, juce::dontSendNotification); };
    // The editor's main component replaces these three with its own.
    waveformViewer_->onFadeInChanged = [] (float) {};
    waveformViewer_->onFadeOutChanged = [] (float) {};
    waveformViewer_->onTrimRangeChanged = [] (float, float) {};
    trace ("[WaveformSection] callbacks wired");
    waveformViewer_->onPlayRequested = [this] { handlePlayRequest(); };
    trace ("[WaveformSection] onPlayRequested callback set");
    // These two callbacks carry no values; the sync methods read the current ones from the viewer.
    waveformViewer_->onFadesUpdated = [this] { syncFades(); };
    waveformViewer_->onTrimsUpdated = [this] { syncTrims(); };
    waveformViewer_->audioProvider = [this] { return renderProcessedPreview(); };
    trace ("[WaveformSection] ctor: end");
}

// The timer stops first, so no tick can reach a widget that is already gone. The viewer goes last
// because the slider's callback uses it.
WaveformSection::~WaveformSection()
{
    stopTimer();
    loopButton_.reset();
    gainLabel_.reset();
    gainSlider_.reset();
    waveformViewer_.reset();
}

// Attaching a source replaces the sound in both the viewer and the source with the test sound, so
// attach it before loading a real sample. Null only detaches: the viewer keeps what it shows.
void WaveformSection::setBufferSource (BufferSource* source)
{
    bufferSource_ = source;
    if (bufferSource_ == nullptr)
        return;

    const auto sound = makeTestSound();
    waveformViewer_->setAudioBuffer (sound, (double) testSoundRate);
    bufferSource_->loadAudio (sound, testSoundRate);
    trace ("WaveformSection: Loaded test audio - ", testSoundLength, " samples at ", testSoundRate, "Hz");
}

// The first channel sets the length, and a channel of another length stays silent: channels of
// 1000 and 800 samples give two channels of 1000, the second all zeros. An empty list or an empty
// first channel leaves the current sound in place.
void WaveformSection::loadExternalStereo (const std::vector<std::vector<float>>& channels, int sampleRate,
                                          const juce::String& sourceName)
{
    if (channels.empty() || channels.front().empty())
    {
        trace ("[FAILED] WaveformSection: Cannot load empty stereo audio data");
        return;
    }

    const auto length = (int) channels.front().size();
    const auto channelCount = (int) channels.size();
    juce::AudioBuffer<float> buffer (channelCount, length);
    // A new AudioBuffer's memory is not initialised, so a channel skipped below would otherwise
    // hold garbage.
    buffer.clear();
    for (int channel = 0; channel < channelCount; ++channel)
        if ((int) channels[(size_t) channel].size() == length)
            buffer.copyFrom (channel, 0, channels[(size_t) channel].data(), length);

    waveformViewer_->setAudioBuffer (buffer, (double) sampleRate);
    if (bufferSource_ != nullptr)
        bufferSource_->loadAudio (buffer, sampleRate);

    trace ("[OK] WaveformSection: Loaded external stereo audio - ", length, " samples, ", channelCount,
           " channels at ", sampleRate, "Hz from ", sourceName.toStdString());
}

// Starts playback from the beginning, also when it is already running. Dropped requests do not
// move the debounce's reference time: of requests at 1000, 1060 and 1100 ms the second is dropped
// (60 ms) and the third accepted (100 ms after the first).
void WaveformSection::handlePlayRequest()
{
    trace ("[WaveformSection] onPlayRequested");
    const auto decision = debounce_.request (wallClockMillis());
    trace ("WaveformSection: onPlayRequested called (time since last: ", decision.elapsedMillis, "ms)");
    if (! decision.accepted)
    {
        trace ("WaveformSection: IGNORING duplicate call (debounced)");
        return;
    }
    if (bufferSource_ == nullptr)
    {
        trace ("WaveformSection: bufferSource is null!");
        return;
    }

    trace ("WaveformSection: wasPlaying = ", bufferSource_->playing.load() ? "true" : "false");
    // Rewound before the flag is raised, so that playback starting on the flag does not begin at
    // the old position.
    bufferSource_->position = 0;
    trace ("WaveformSection: Rewound to start");
    bufferSource_->playing = true;
    trace ("WaveformSection: Set playing to true (restart)");
    waveformViewer_->play();
    trace ("WaveformSection: Called waveformViewer->play()");
    startTimer (animationIntervalMs);
}

// Returns a buffer of its own in every case: empty without a source, a copy of the ready preview
// if that holds samples, or else the loaded sound run through a copy of the effect chain. The
// loaded buffer itself is never altered.
juce::AudioBuffer<float> WaveformSection::renderProcessedPreview()
{
    if (bufferSource_ == nullptr)
        return {};

    // The main component renders the preview after every chain change: drawing from it spares a whole-sample
    // render on every drag step of a handle.
    const auto& preview = bufferSource_->getPreviewBuffer();
    if (preview.getNumChannels() > 0 && preview.getNumSamples() > 0)
        return preview;

    const auto& loaded = bufferSource_->getBuffer();
    juce::AudioBuffer<float> copy (loaded.getNumChannels(), loaded.getNumSamples());
    for (int channel = 0; channel < copy.getNumChannels(); ++channel)
    {
        // Either branch has to write the whole channel, since the new buffer starts uninitialised;
        // a source flagged as cleared holds only zeros.
        if (loaded.hasBeenCleared())
            copy.clear (channel, 0, copy.getNumSamples());
        else
            copy.copyFrom (channel, 0, loaded, channel, 0, loaded.getNumSamples());
    }
    // A fresh copy of the chain, as every whole-sample render takes: the message thread's own chain would carry
    // its delay lines and reverb tails from the last render into this one.
    if (auto chain = bufferSource_->effects.makeRenderCopy())
        chain->process (copy);
    return copy;
}

// Runs every 50 ms once a play request has started the timer. It follows the source's playing
// flag: while that is set the viewer's position is updated, and once it has dropped the viewer is
// stopped too and the timer ends.
void WaveformSection::timerCallback()
{
    if (bufferSource_ == nullptr)
        return;

    if (bufferSource_->playing.load())
    {
        const auto rate = bufferSource_->sampleRate.load();
        // Samples to seconds: position 22050 at 44100 Hz gives 0.5. A rate of zero gives 0 instead
        // of a division by zero.
        const auto seconds = rate > 0.0 ? (double) bufferSource_->position.load() / rate : 0.0;
        trace ("[WAVEFORM_SECTION] [AUDIO] Updating waveform position: ", seconds, "s");
        waveformViewer_->setPlayPosition (seconds);
    }
    else if (waveformViewer_->isPlaying())
    {
        trace ("WaveformSection: Sample finished, stopping animation");
        waveformViewer_->stop();
        stopTimer();
    }
}

// The source takes a linear factor and the viewer decibels: 0 dB becomes 1, 20 dB becomes 10 and
// -20 dB becomes 0.1.
void WaveformSection::gainChanged()
{
    const auto gainDb = (float) gainSlider_->getValue();
    if (bufferSource_ != nullptr)
        bufferSource_->gain = gainDb <= -100.0f ? 0.0f : std::pow (10.0f, gainDb / 20.0f);
    waveformViewer_->setGainDb (gainDb);
}

void WaveformSection::loopClicked()
{
    loopEnabled_ = loopButton_->getToggleState();
    loopButton_->setColour (juce::ToggleButton::textColourId, whitesmoke);
    // The cast selects the overload that takes alpha as a byte, here 200 of 255, rather than as a
    // fraction.
    loopButton_->setColour (juce::ToggleButton::tickColourId, cyan.withAlpha ((juce::uint8) 200));
    if (bufferSource_ != nullptr)
        bufferSource_->looping = loopEnabled_;
}

// Copies the viewer's fades into the source, limited to 0..1, so that 1.2 would be stored as 1.
void WaveformSection::syncFades()
{
    if (bufferSource_ == nullptr)
        return;

    const auto fadeIn = juce::jlimit (0.0f, 1.0f, waveformViewer_->getFadeIn());
    const auto fadeOut = juce::jlimit (0.0f, 1.0f, waveformViewer_->getFadeOut());
    bufferSource_->fadeIn = fadeIn;
    bufferSource_->fadeOut = fadeOut;
    trace ("WaveformSection: Synced fades to BufferSource (fadeIn=", fadeIn, ", fadeOut=", fadeOut, ")");
}

void WaveformSection::syncTrims()
{
    if (bufferSource_ == nullptr)
        return;

    bufferSource_->trimStart = juce::jlimit (0.0f, 1.0f, waveformViewer_->getTrimStart());
    bufferSource_->trimEnd = juce::jlimit (0.0f, 1.0f, waveformViewer_->getTrimEnd());
    trace ("WaveformSection: Synced trims to BufferSource");
}

void WaveformSection::resized()
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;

    auto area = getLocalBounds().reduced (16);
    area.removeFromTop (12);
    area.removeFromTop (6);
    // The viewer takes all but the control band. At a height of 300 the margins and top gaps leave
    // 250, so it gets 206; the 44 below hold a gap of 10, the row of 24 and 10 spare. With less
    // than 44 left its height is 0.
    waveformViewer_->setBounds (area.removeFromTop (std::max (0, area.getHeight() - controlBand)));

    area.removeFromTop (10);
    auto row = area.removeFromTop (24);
    gainLabel_->setBounds (row.removeFromLeft (60));
    row.removeFromLeft (12);
    gainSlider_->setBounds (row.removeFromLeft (220));
    row.removeFromLeft (16);
    // Centred in what the slider leaves and at most 90 wide: a section 600 wide leaves 260, so the
    // button gets 90; one 400 wide leaves 60, and it shrinks to that.
    loopButton_->setBounds (row.withSizeKeepingCentre (std::min (90, row.getWidth()), row.getHeight()));
}

void WaveformSection::paint (juce::Graphics& g)
{
    // The inset keeps the whole 1.4 wide outline inside the component, where it is not clipped.
    const auto bounds = getLocalBounds().toFloat().reduced (4.0f);
    juce::ColourGradient gradient (juce::Colour ((juce::uint8) 40, 44, 52, (juce::uint8) 184), bounds.getX(),
                                   bounds.getY(), juce::Colour ((juce::uint8) 22, 24, 30, (juce::uint8) 148),
                                   bounds.getX(), bounds.getBottom(), false);
    // Both ends share one x, so the gradient runs straight down. Alpha falls from about 0.72 at
    // the top through 0.67 here to about 0.58 at the bottom.
    gradient.addColour (0.35, juce::Colour ((juce::uint8) 40, 44, 52, 0.67f));
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (bounds, 14.0f);
    g.setColour (cyan.withAlpha ((juce::uint8) 90));
    g.drawRoundedRectangle (bounds, 14.0f, 1.4f);
}

} // namespace tx5::tx4juce
