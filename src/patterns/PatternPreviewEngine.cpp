/*
 * Plays a pattern as a looping preview, with a timer thread and an audio thread that meet at the
 * voice table. start() decodes user samples, joins an audio route and starts the timer; a tick
 * activates free voices for the hits of the current step, and the audio callback mixes them and
 * frees them when their sample ends. voiceLock_ covers the voices and the user-sample tables. The
 * device route and the plug-in mixer route end in the same callback, so both render alike. stop()
 * halts the timer first, then clears the voices, then leaves the route.
 */
#include "patterns/PatternPreviewEngine.h"

#include "audio/SamplePreviewCache.h"
#include "core/AudioDeviceService.h"
#include "core/AudioFormats.h"
#include "core/PluginPreviewService.h"
#include "core/ServiceRegistry.h"
#include "patterns/GMSampleGenerator.h"
#include "patterns/PreviewSampleDecoding.h"

namespace tx5
{

namespace
{
constexpr int maxPluginChannels = 8;
constexpr float userSampleGain = 0.5f;

// The categories asked for a user sample, in this order.
constexpr DrumCategory preloadOrder[] = { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat,
                                          DrumCategory::Perc, DrumCategory::Tom, DrumCategory::Cymbal };

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[PatternPreviewEngine] " + text);
}

/** Level of a General MIDI sound in the preview mix. */
float generalMidiGain (int category)
{
    switch ((DrumCategory) category)
    {
        case DrumCategory::Snare:  return 0.748f;
        case DrumCategory::HiHat:  return 0.199f;
        case DrumCategory::Cymbal: return 0.3155f;
        case DrumCategory::Perc:   return 0.334f;
        default:                   return 0.5f;
    }
}

/** 15000 / bpm ms, truncated: one sixteenth note. */
int stepPeriodMs (double bpm)
{
    // A quarter note lasts 60000 / bpm ms and holds four steps. At 120 BPM the result is 125; at
    // 130 BPM 115.38 becomes 115. The limits in setBpm() keep it between 75 and 250.
    return (int) (15000.0 / bpm);
}
} // namespace

PatternPreviewEngine::PatternPreviewEngine (ServiceRegistry* registry) : registry_ (registry)
{
    registerBasicFormats (formatManager_);
}

PatternPreviewEngine::~PatternPreviewEngine()
{
    // The timer's own destructor stops it only after these members are gone.
    stop();
    disconnectFromAudio();
}

void PatternPreviewEngine::setPatternSet (const PatternSet* set)
{
    // Stopping waits out a running tick, which may still be reading the old set, before the
    // pointer goes null. Swapping in another set leaves the clock running.
    if (set == nullptr && isPlaying())
        stop();
    patternSet_.store (set);
    currentStep_.store (0);
}

void PatternPreviewEngine::setBpm (double bpm)
{
    bpm_ = juce::jlimit (60.0, 200.0, bpm);
}

// Without a pattern set nothing changes. Without an audio route the timer still runs, so onStep
// reports steps though no sound is heard.
void PatternPreviewEngine::start()
{
    const auto* set = patternSet_.load();
    if (set == nullptr)
    {
        log ("Cannot start - no pattern set");
        return;
    }

    log ("Starting preview at " + juce::String (bpm_) + " BPM");
    stopTimer(); // a restart begins one period from now, at step 0
    preloadUserSamples();
    // Built here, once per process, so the audio thread only reads it.
    gmSamples_.store (&GMSampleGenerator::getInstance());
    connectToAudio();

    currentStep_.store (0);
    isPlaying_.store (true);
    {
        // The audio callback may already be rendering, so the voices are reset under the lock. On
        // a restart this cuts off sounds left from the previous run.
        const std::lock_guard lock (voiceLock_);
        for (auto& voice : voices_)
        {
            voice.active = false;
            voice.useUserSample = false;
        }
    }

    const auto periodMs = stepPeriodMs (bpm_);
    log ("Step duration: " + juce::String (15000.0 / bpm_) + " ms, grid " + juce::String (set->gridSize) + " steps ("
         + juce::String (set->gridSize / 16) + " bars)");
    startTimer (periodMs);
}

void PatternPreviewEngine::stop()
{
    log ("Stopping preview");
    stopTimer(); // joins the timer thread, so a running tick has finished
    isPlaying_.store (false);
    {
        const std::lock_guard lock (voiceLock_);
        for (auto& voice : voices_)
            voice.active = false;
    }
    disconnectFromAudio();
}

void PatternPreviewEngine::hiResTimerCallback()
{
    const auto* set = patternSet_.load();
    if (! isPlaying() || set == nullptr)
        return;

    const auto step = currentStep_.load();
    triggerStep (step);
    if (onStep)
        onStep (step);

    const auto next = step + 1;
    // After step 15 of 16 comes 0. The >= also brings the index back when a shorter set has been
    // swapped in.
    currentStep_.store (next >= set->getStepCount() ? 0 : next);
}

void PatternPreviewEngine::triggerStep (int step)
{
    const auto* set = patternSet_.load();
    if (set == nullptr || step < 0)
        return;

    const std::lock_guard lock (voiceLock_);
    for (const auto& [category, pattern] : set->categoryPatterns)
    {
        // A category pattern shorter than the set is silent past its end and does not loop by
        // itself: eight steps in a sixteen-step set sound in the first half.
        if ((int) pattern.steps.size() <= step || pattern.steps[(size_t) step] == 0)
            continue;

        // Takes the first free voice. An earlier hit of the same category is not cut off; it rings
        // on in its own voice.
        for (auto& voice : voices_)
        {
            if (voice.active)
                continue;
            voice.category = (int) category;
            voice.position = 0.0;
            voice.active = true;
            voice.useUserSample = userSampleCategories_.count ((int) category) > 0;
            break;
        }
    }
}

void PatternPreviewEngine::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputChannelData,
                                                              int numOutputChannels, int numSamples,
                                                              const juce::AudioIODeviceCallbackContext&)
{
    // renderVoices() adds to the buffers, so they must start at zero; when stopped, this is what
    // leaves silence.
    for (int c = 0; c < numOutputChannels; ++c)
        if (outputChannelData[c] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[c], numSamples);

    if (isPlaying())
        renderVoices (outputChannelData, numOutputChannels, numSamples);
}

void PatternPreviewEngine::renderVoices (float* const* outputs, int numOutputs, int numSamples)
{
    // The audio thread must not wait for the timer or message thread. If the lock is taken, the
    // block stays silent and no position moves, so sounds resume where they were.
    std::unique_lock lock (voiceLock_, std::try_to_lock);
    const auto* generalMidi = gmSamples_.load();
    if (! lock.owns_lock() || generalMidi == nullptr)
        return;

    // Source frames advanced per output frame: on a device running at twice previewSampleRate it
    // is 0.5, which keeps pitch and length. User samples share it, so their buffers are expected
    // at previewSampleRate too.
    const double increment = previewSampleRate / deviceSampleRate_.load();
    for (auto& voice : voices_)
    {
        if (! voice.active)
            continue;

        const juce::AudioBuffer<float>* sample = nullptr;
        float gain = masterGain_;
        if (voice.useUserSample)
        {
            // useUserSample was settled at the hit, but the table may have been refilled since; a
            // missing or empty entry falls back to the General MIDI sound.
            const auto found = userSamples_.find (voice.category);
            if (found != userSamples_.end() && found->second.getNumSamples() >= 1)
            {
                sample = &found->second;
                gain *= userSampleGain;
            }
        }
        if (sample == nullptr)
        {
            sample = &generalMidi->getSample ((DrumCategory) voice.category);
            if (sample->getNumSamples() == 0)
            {
                voice.active = false;
                continue;
            }
            // Keeps the voice on this sound to its end, so a later table swap cannot change the
            // sample halfway.
            voice.useUserSample = false;
            gain *= generalMidiGain (voice.category);
        }

        const auto* s = sample->getReadPointer (0);
        const auto length = sample->getNumSamples();
        for (int i = 0; i < numSamples; ++i)
        {
            // Interpolation needs a following sample, so the voice ends on reaching the last one
            // and is free for another hit. A one-sample buffer ends at once.
            if (voice.position >= (double) (length - 1))
            {
                voice.active = false;
                break;
            }
            // Position 2.25 gives k = 2 and f = 0.25, so the value is three quarters of s[2] plus
            // a quarter of s[3].
            const auto k = (int) voice.position;
            const auto f = (float) (voice.position - (double) k);
            const auto next = k + 1 < length ? k + 1 : k;
            const auto value = (s[k] + (s[next] - s[k]) * f) * gain;
            for (int c = 0; c < numOutputs; ++c)
                if (outputs[c] != nullptr)
                    outputs[c][i] += value;
            voice.position += increment;
        }
    }
}

void PatternPreviewEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    deviceSampleRate_.store (device->getCurrentSampleRate());
    log ("Audio device starting at " + juce::String (device->getCurrentSampleRate()) + " Hz");
}

void PatternPreviewEngine::audioDeviceStopped()
{
    log ("Audio device stopped");
}

void PatternPreviewEngine::prepareToPlay (int, double sampleRate)
{
    // The rate is a divisor in renderVoices(), so zero or less is ignored and the previous one
    // kept.
    if (sampleRate > 0.0)
        deviceSampleRate_.store (sampleRate);
}

void PatternPreviewEngine::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    info.clearActiveBufferRegion();
    if (! isPlaying())
        return;

    std::array<float*, maxPluginChannels> channels {};
    const auto count = juce::jmin (maxPluginChannels, info.buffer->getNumChannels());
    // The pointers start at startSample, so frame 0 in the renderer is the first frame of the
    // region.
    for (int c = 0; c < count; ++c)
        channels[(size_t) c] = info.buffer->getWritePointer (c, info.startSample);
    audioDeviceIOCallbackWithContext (nullptr, 0, channels.data(), count, info.numSamples, {});
}

void PatternPreviewEngine::preloadUserSamples()
{
    log ("Preloading user samples");
    // Files are decoded into local tables without the lock, so playing voices are not held up.
    // Without a sampleSource the empty tables are still swapped in, which drops earlier samples.
    SampleTable samples;
    std::set<int> categories;

    if (! sampleSource)
    {
        log ("  No sample source callback set - using GM samples only");
    }
    else
    {
        for (const auto category : preloadOrder)
        {
            const auto number = juce::String ((int) category);
            const auto file = sampleSource (category);
            if (! file.existsAsFile())
            {
                log ("  Category " + number + ": No user sample -> using GM");
                continue;
            }

            log ("  Category " + number + ": " + file.getFullPathName());
            if (loadUserSample (category, file, samples))
            {
                categories.insert ((int) category);
                log ("    -> Loaded user sample");
            }
            else
            {
                log ("    -> Failed to load, using GM");
            }
        }
    }

    // Counted before the swap, after which categories holds the old set.
    const auto loaded = (int) categories.size();
    {
        const std::lock_guard lock (voiceLock_);
        userSamples_.swap (samples);
        userSampleCategories_.swap (categories);
    }
    // The old tables are freed on leaving, outside the lock: the audio thread looks samples up anew each block.
    log ("User samples loaded for " + juce::String (loaded) + " categories");
}

bool PatternPreviewEngine::loadUserSample (DrumCategory category, const juce::File& file, SampleTable& table)
{
    if (! file.existsAsFile())
        return false;

    std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
    if (reader == nullptr)
    {
        log ("Failed to create reader for: " + file.getFullPathName());
        return false;
    }

    // The preview cache's bound: a longer sample is not decoded, and a decode that fails, for want of memory or
    // otherwise, leaves the category to its General MIDI sound.
    try
    {
        juce::AudioBuffer<float> mono;
        if (! decodePreviewSample (*reader, mono, DecodeBudget::oneShot(), file))
            return false;
        table[(int) category] = std::move (mono);
        return true;
    }
    catch (const std::exception& e)
    {
        log ("Failed to decode " + file.getFullPathName() + ": " + e.what());
        return false;
    }
}

void PatternPreviewEngine::connectToAudio()
{
    // A restart comes through here with the route still joined; returning avoids a second
    // registration.
    if (isConnected_)
        return;

    log ("Connecting to audio");
    auto* registry = registry_;
    if (registry == nullptr)
    {
        log ("WARNING: no service registry");
        return;
    }

    if (auto* device = registry->getAs<AudioDeviceService> ("audio"))
    {
        device->addAudioCallback (this);
        isConnected_ = true;
        log ("Connected to the audio device service (standalone)");
        return;
    }

    if (auto* preview = registry->getAs<PluginPreviewService> ("preview_audio"))
    {
        const auto hostRate = preview->getHostSampleRate();
        // Set before the engine joins the mixer, so the first block finds the right rate. A host
        // rate of 0 falls back to previewSampleRate, which makes the increment 1.
        deviceSampleRate_.store (hostRate > 0.0 ? hostRate : previewSampleRate);
        // false keeps ownership out of the mixer, which must not delete the engine on removal.
        preview->getMixer().addInputSource (this, false);
        isConnected_ = true;
        usesPluginRoute_ = true;
        log ("Connected to the plug-in preview mixer at " + juce::String (deviceSampleRate_.load()) + " Hz");
        return;
    }

    log ("WARNING: no audio route found (neither 'audio' nor 'preview_audio' service)");
}

void PatternPreviewEngine::disconnectFromAudio()
{
    if (! isConnected_)
        return;

    log ("Disconnecting from audio");
    if (auto* registry = registry_)
    {
        // The flag recalls which service was joined; repeating the lookup order of
        // connectToAudio() could pick the other one.
        if (usesPluginRoute_)
        {
            if (auto* preview = registry->getAs<PluginPreviewService> ("preview_audio"))
                preview->getMixer().removeInputSource (this);
        }
        else if (auto* device = registry->getAs<AudioDeviceService> ("audio"))
        {
            device->removeAudioCallback (this);
        }
    }
    isConnected_ = false;
    usesPluginRoute_ = false;
}

} // namespace tx5
