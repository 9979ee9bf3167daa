// The impact engine's effects: pitch, the reverb variants, the delay variants and the stereo width.
#include "variation/ImpactVariationEngine.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

namespace
{
void logDetail (const juce::String& line)
{
    juce::Logger::writeToLog ("[TARGET][TARGET][TARGET] [Impact] " + line);
}

juce::String two (double x)
{
    return juce::String (x, 2);
}

void reverseChannel (juce::AudioBuffer<float>& buffer, int channel)
{
    auto* data = buffer.getWritePointer (channel);
    std::reverse (data, data + buffer.getNumSamples());
}
} // namespace

// Ratios within 0.01 of 1 leave the buffer untouched, which spares it an interpolation pass that
// would hardly be heard.
void ImpactVariationEngine::applyPitchShift (juce::AudioBuffer<float>& buffer, double ratio) const
{
    if (std::abs (ratio - 1.0) >= 0.01)
        resampleKeepingLength (buffer, ratio);
}

// Renders the reverb on a copy and blends it back, because the reverb overwrites its input and the
// dry signal is still needed. The reverb object is local, so no tail carries over from one call to
// the next.
void ImpactVariationEngine::applyMassiveReverb (juce::AudioBuffer<float>& buffer, double size, double decay,
                                                double mix) const
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    logDetail ("INSIDE applyMassiveReverb() - size=" + two (size) + ", decay=" + two (decay) + ", mix=" + two (mix));
    logDetail ("Processing " + juce::String (n) + " samples, " + juce::String (channels) + " channels");

    juce::AudioBuffer<float> wetSignal;
    wetSignal.makeCopyOf (buffer);

    // Tuned for 44.1 kHz whatever the buffer's rate.
    juce::Reverb reverb;
    juce::Reverb::Parameters parameters;
    parameters.roomSize = (float) size;
    // Damping is the inverse of decay: decay 0.9 gives damping 0.1, which keeps the high
    // frequencies ringing longer.
    parameters.damping = (float) (1.0 - decay);
    // The reverb gives only its wet signal here; the dry part is added once, in the blend below.
    parameters.wetLevel = 1.0f;
    parameters.dryLevel = 0.0f;
    parameters.width = 1.0f;
    parameters.freezeMode = 0.0f;
    reverb.setSampleRate (44100.0);
    reverb.setParameters (parameters);
    logDetail ("JUCE Reverb configured - roomSize=" + two (size) + ", damping=" + two (1.0 - decay)
               + ", wetLevel=1.0 (100% wet for manual blend)");

    // Just the first two channels go through the reverb. A further channel keeps its dry copy in
    // wetSignal, and since the two gains add up to 1 the blend returns it as it was.
    if (channels >= 2)
    {
        reverb.processStereo (wetSignal.getWritePointer (0), wetSignal.getWritePointer (1), n);
        logDetail ("Processed STEREO reverb");
    }
    else if (channels == 1)
    {
        reverb.processMono (wetSignal.getWritePointer (0), n);
        logDetail ("Processed MONO reverb");
    }

    // Mix is halved, so even a mix of 1 keeps half of the dry signal: mix 0.8 gives wet 0.4 and
    // dry 0.6.
    const auto wet = (float) mix * 0.5f;
    const auto dry = 1.0f - wet;
    for (int c = 0; c < channels; ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* processed = wetSignal.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            out[i] = dry * out[i] + wet * processed[i];
    }
    logDetail ("Applied 50/50 wet/dry blend - wetGain=" + two (wet) + ", dryGain=" + two (dry));
    logDetail ("MASSIVE REVERB COMPLETE!");
}

// Adds the reverb over the whole buffer first and then cuts the result, dry signal included, at a
// fraction of the buffer's length.
void ImpactVariationEngine::applyGateReverb (juce::AudioBuffer<float>& buffer, double size, double gatePosition,
                                             double mix) const
{
    applyMassiveReverb (buffer, size, 0.9, mix);
    const auto n = buffer.getNumSamples();
    // With n = 100000 and gatePosition 0.2 the sound is full up to sample 20000, fades out
    // linearly by 21000 and is silent from there. The limit to 0..n keeps the writes below inside
    // the buffer.
    const auto gate = juce::jlimit (0, n, (int) (n * gatePosition));
    // The fade shrinks when fewer than 1000 samples remain. At gate = n it is 0, and the loop that
    // divides by it does not run.
    const auto fade = std::min (n - gate, 1000);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int k = 0; k < fade; ++k)
            data[gate + k] *= 1.0f - (float) k / (float) fade;
        std::fill (data + gate + fade, data + n, 0.0f);
    }
}

// Layers a repitched copy of the already reverberated signal over itself. The copy is needed
// because applyPitchShift works in place.
void ImpactVariationEngine::applyShimmerReverb (juce::AudioBuffer<float>& buffer, double size, double mix,
                                                double shimmerRatio) const
{
    applyMassiveReverb (buffer, size, 0.9, mix);
    juce::AudioBuffer<float> pitched;
    pitched.makeCopyOf (buffer);
    applyPitchShift (pitched, shimmerRatio);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* up = pitched.getReadPointer (c);
        // A ratio above 1 makes the copy end early: at ratio 2 it fills the first half of the
        // buffer, and the second half is just the reverberated signal at 0.7.
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            out[i] = 0.3f * up[i] + 0.7f * out[i];
    }
}

void ImpactVariationEngine::applyLongDelay (juce::AudioBuffer<float>& buffer, double time, double feedback,
                                            double mix) const
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    logDetail ("INSIDE applyLongDelay() - time=" + two (time) + ", feedback=" + two (feedback) + ", mix=" + two (mix));

    const auto delayMs = juce::jlimit (10.0f, 900.0f, (float) (time * 1000.0));
    const auto limitedMix = juce::jlimit (0.0f, 1.0f, (float) mix);
    // Feedback stays below 1 so that each repeat is quieter than the one before and the line can't
    // build up without end.
    const auto limitedFeedback = juce::jlimit (0.0f, 0.85f, (float) feedback);
    logDetail ("Delay: " + juce::String (delayMs, 1) + "ms, feedback=" + two (limitedFeedback) + ", mix="
               + two (limitedMix));

    // At least one sample, since the ring buffer's length is also the divisor of the index. At
    // 44100 Hz a time of 0.5 s gives 22050 samples.
    const auto delaySamples = std::max (1, (int) std::round ((float) sampleRate_ * delayMs * 0.001f));
    logDetail ("Delay samples: " + juce::String (delaySamples) + " / " + juce::String (n));

    const auto wet = limitedMix * 0.5f;
    const auto dry = 1.0f - wet;
    std::vector<std::vector<float>> lines ((size_t) channels, std::vector<float> ((size_t) delaySamples, 0.0f));
    std::vector<int> indices ((size_t) channels, 0);
    for (int k = 0; k < n; ++k)
        for (int c = 0; c < channels; ++c)
        {
            auto& line = lines[(size_t) c];
            auto& index = indices[(size_t) c];
            auto* data = buffer.getWritePointer (c);
            // The slot at index was written delaySamples steps ago, so it has to be read before
            // this step overwrites it.
            const auto delayed = line[(size_t) index];
            const auto x = data[k];
            data[k] = juce::jlimit (-1.0f, 1.0f, x * dry + delayed * wet);
            // The line takes the input x, saved before data[k] was replaced, plus the fed-back
            // echo. Only the output is limited to -1..1, not what circulates in the line.
            line[(size_t) index] = (float) ((double) delayed * limitedFeedback + x);
            index = (index + 1) % delaySamples;
        }

    logDetail ("Applied 50/50 wet/dry blend - wetGain=" + two (wet) + ", dryGain=" + two (dry));
    logDetail ("LONG DELAY COMPLETE!");
}

void ImpactVariationEngine::applyPingPongDelay (juce::AudioBuffer<float>& buffer, double time, double feedback,
                                                double mix) const
{
    if (buffer.getNumChannels() < 2)
    {
        applyLongDelay (buffer, time, feedback, mix);
        return;
    }
    const auto n = buffer.getNumSamples();
    const auto echo = (int) (time * sampleRate_);
    // An echo of no length, or one starting past the end of the buffer, leaves the audio as it
    // was.
    if (echo <= 0 || echo >= n)
        return;

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    const auto fb = (float) feedback;
    std::vector<float> a ((size_t) n), b ((size_t) n);
    for (int i = 0; i < n; ++i)
    {
        a[(size_t) i] = left[i];
        b[(size_t) i] = right[i];
        if (i >= echo)
        {
            // Both lines read entries at least one sample back, which are already final, so the
            // order of the two updates doesn't matter.
            a[(size_t) i] += fb * b[(size_t) (i - echo)];
            b[(size_t) i] += fb * a[(size_t) (i - echo)];
        }
    }
    for (int i = 0; i < n; ++i)
    {
        // The line a holds the input as well as its echoes, so the first echo samples come out
        // unchanged at any mix, and the first repeat has the gain feedback × mix.
        left[i] = (float) ((double) left[i] * (1.0 - mix) + (double) a[(size_t) i] * mix);
        right[i] = (float) ((double) right[i] * (1.0 - mix) + (double) b[(size_t) i] * mix);
    }
}

// Delays the buffer, plays the result backwards and blends it with the saved original. The
// reversal spans the whole buffer, tail included, so a hit at the start swells up towards the end.
void ImpactVariationEngine::applyReverseDelay (juce::AudioBuffer<float>& buffer, double time, double mix) const
{
    juce::AudioBuffer<float> dry;
    dry.makeCopyOf (buffer);
    // A mix of 1.0 still means half dry and half echoes in applyLongDelay, so the reversed part
    // holds the hit itself too.
    applyLongDelay (buffer, time, 0.5, 1.0);
    for (int c = 0; c < std::min (2, buffer.getNumChannels()); ++c)
        reverseChannel (buffer, c);

    const auto dryGain = (float) (1.0 - mix);
    const auto wetGain = (float) mix;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* out = buffer.getWritePointer (c);
        const auto* original = dry.getReadPointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            out[i] = original[i] * dryGain + out[i] * wetGain;
    }
}

// Scales the difference between left and right and leaves their sum alone. Width 1 changes nothing
// and 0 gives mono. Left 0.8 and right 0.4 at width 2 have mid 0.6 and side 0.4, giving 1.0 and
// 0.2, so wide settings can raise the peak.
void ImpactVariationEngine::applyStereoWidth (juce::AudioBuffer<float>& buffer, double width) const
{
    if (buffer.getNumChannels() < 2)
        return;
    const auto w = juce::jlimit (0.0f, 5.0f, (float) width);
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f * w;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}

} // namespace tx5
