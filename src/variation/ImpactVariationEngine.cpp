/*
 * Renders a batch of variations of one stored hit. setTarget must come first, as it stores the
 * audio and rate that everything else reads. For each variation generate draws a new map into
 * params_, decides on the reversal, and calls createVariation, which combines that map with
 * toggles_ and makes further random choices of its own. The same map can therefore give different
 * results. Random numbers come from two generators shared by all instances in the process.
 */
#include "variation/ImpactVariationEngine.h"

#include "variation/EngineSeed.h"
#include "variation/PeakGuard.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[TARGET] [Impact] " + line);
}

juce::String onOff (bool on)
{
    return on ? "ON" : "OFF";
}

// Built on the first call, which C++ makes safe across threads, and then shared by every engine,
// so successive jobs continue one sequence instead of restarting it.
SharedEngineGenerator& impactGenerator()
{
    static SharedEngineGenerator generator;
    return generator;
}

// Kept apart from impactGenerator so that drawing a pitch doesn't advance the sequence behind the
// other parameters.
SharedEngineGenerator& pitchChoiceGenerator()
{
    static SharedEngineGenerator generator;
    return generator;
}

// One of the seven pitch ratios, each with chance 1/7.
double drawPitchRatio()
{
    static constexpr std::array<double, 7> ratios { 0.5, 0.707, 0.75, 1.0, 1.333, 1.5, 2.0 };
    // Outputs at or above the largest multiple of 7 are drawn again, so the remainder is unbiased.
    constexpr auto limit = 0xffffffffu - 0xffffffffu % 7u;
    // The limit is 4294967292, so just the top four 32-bit values are redrawn and the loop nearly
    // always runs once.
    std::uint32_t x = 0;
    do
        x = pitchChoiceGenerator().next();
    while (x >= limit);
    // For x = 10 the remainder 3 picks ratio 1.0, which createVariation treats as no pitch change.
    return ratios[x % 7u];
}
} // namespace

ImpactVariationEngine::ImpactVariationEngine()
{
    log ("Impact Variation Engine initialized");
}

// Takes its own copy, so the caller's buffer need not outlive the call. The copy comes before the
// analysis, which reads target_ and fills the three results that the getters return.
void ImpactVariationEngine::setTarget (const juce::AudioBuffer<float>& target, double sampleRate)
{
    target_.makeCopyOf (target);
    sampleRate_ = sampleRate;
    log ("setTarget: " + juce::String (target_.getNumSamples()) + " samples @ " + juce::String (sampleRate_) + " Hz");
    log ("========== AUDIO ANALYSIS ==========");
    AudioQualityAnalyzer::analyze (target_, sampleRate_, transient_, frequency_, envelope_);
    log ("============================================");
}

// Maps a unit draw linearly onto the range: a draw of 0.5 between 0.7 and 1.0 gives 0.85.
double ImpactVariationEngine::randomRange (double min, double max)
{
    return min + impactGenerator().nextUnitDouble() * (max - min);
}

// Looks the name up without inserting it, so a partial map passed to setParameters works. A
// misspelt name silently yields the fallback.
double ImpactVariationEngine::getParameter (const std::string& name, double fallback) const
{
    const auto it = params_.find (name);
    return it == params_.end() ? fallback : it->second;
}

std::vector<juce::AudioBuffer<float>> ImpactVariationEngine::generate (int count, std::optional<float>,
                                                                       std::optional<float>)
{
    std::vector<juce::AudioBuffer<float>> variations;
    // This check comes before the one on count, so without a target even a negative count returns
    // an empty list.
    if (target_.getNumSamples() == 0)
    {
        log ("ERROR: No target audio set!");
        return variations;
    }

    log ("Generating " + juce::String (count) + " IMPACT variations (BIG REVERBS, BIG DELAYS, MASSIVE SPATIAL)");
    // Cast to size_t, a negative count would turn into an enormous reservation below.
    if (count < 0)
        throw std::length_error ("negative variation count");
    variations.reserve ((size_t) count);

    // The candidates are index 0 and index count / 2. With count 10 both 0 and 5 are reversed;
    // with count 6 the first uses up the quota of one, and index 3 plays forwards.
    const auto forcedReversals = count >= 10 ? 2 : 1;
    auto reversalsMade = 0;
    // Fading reverb and feedback tails sink into denormal numbers, which are slow to compute; they
    // are flushed to zero until generate returns.
    const juce::ScopedNoDenormals noDenormals;
    for (int i = 0; i < count; ++i)
    {
        if (isCancelled())
            break;
        // Replaces the whole map, so the reversal decision has to be written after this line and
        // before createVariation reads it.
        params_ = generateParameters();
        if (toggles_.impactReverse)
        {
            auto reverse = 0.0;
            if (reversalsMade < forcedReversals && (i == 0 || i == count / 2))
            {
                reverse = 1.0;
                ++reversalsMade;
                log ("GUARANTEED REVERSE #" + juce::String (reversalsMade) + " on variation " + juce::String (i + 1));
            }
            // The value is exactly 0 or 1 here, so the roll in createVariation can't change the
            // outcome.
            params_["reverse_probability"] = reverse;
        }
        variations.push_back (createVariation());
        log ("Generated variation " + juce::String (i + 1) + "/" + juce::String (count));
    }
    return variations;
}

// Draws every value whatever the toggles say; the toggles are applied in createVariation.
ImpactVariationEngine::Parameters ImpactVariationEngine::generateParameters() const
{
    Parameters p;
    log ("========== GENERATING IMPACT PARAMETERS ==========");
    p["reverse_probability"] = 0.0;
    p["reverb_size"] = randomRange (0.7, 1.0);
    p["reverb_decay"] = randomRange (0.7, 0.95);
    p["reverb_mix"] = randomRange (0.5, 0.95);
    log ("MASSIVE REVERB (ALWAYS): size=" + juce::String (p["reverb_size"], 2) + ", decay="
         + juce::String (p["reverb_decay"], 2) + ", mix=" + juce::String (p["reverb_mix"], 2) + " (will use slider value)");
    p["delay_time"] = randomRange (0.15, 0.9);
    p["delay_feedback"] = randomRange (0.4, 0.85);
    p["delay_mix"] = randomRange (0.3, 0.75);
    log ("LONG DELAY (ALWAYS): time=" + juce::String (p["delay_time"], 2) + ", feedback="
         + juce::String (p["delay_feedback"], 2) + ", mix=" + juce::String (p["delay_mix"], 2));
    p["pitch_shift"] = drawPitchRatio();
    log ("PITCH SHIFT: " + juce::String (p["pitch_shift"], 3) + "x");
    p["stereo_width"] = randomRange (1.3, 3.5);
    log ("MASSIVE STEREO WIDTH (ALWAYS): " + juce::String (p["stereo_width"], 2));
    // These are chances that createVariation rolls against, themselves random: a value drawn from
    // 0 to 0.3 makes shimmer happen in about 15% of variations on average.
    p["shimmer_probability"] = randomRange (0.0, 0.3);
    p["gate_reverb_probability"] = randomRange (0.0, 0.25);
    p["reverse_delay_probability"] = randomRange (0.0, 0.2);
    p["ping_pong_probability"] = randomRange (0.0, 0.35);
    p["swell_probability"] = randomRange (0.0, 0.25);
    log ("=========================================================");
    return p;
}

// Lengthens the hit with silence and runs the effects in a fixed order: reverse, pitch, swell,
// reverb, delay, width, peak level. Each works on the previous one's output, so moving a step
// changes the sound.
juce::AudioBuffer<float> ImpactVariationEngine::createVariation() const
{
    const auto& t = toggles_;
    const auto n = target_.getNumSamples();
    const auto channels = target_.getNumChannels();
    const auto decay = getParameter ("reverb_decay", 0.8);
    const auto delayTime = getParameter ("delay_time", 0.5);
    const auto feedback = getParameter ("delay_feedback", 0.6);

    // Decay 0.8 asks for 7.4 s.
    const auto reverbTail = t.impactReverb ? 3.0 * decay + 5.0 : 0.0;
    // Room for a whole number of repeats: feedback 0.5 gives (int) 7.5 = 7 repeats, which at 0.5 s
    // each take 3.5 s.
    const auto delayTail = t.impactDelay ? (int) (15.0 * feedback) * delayTime : 0.0;
    // Reverb and delay ring out over the same silence, so the longer tail is enough. With both off
    // there is no tail and the length stays n.
    const auto tail = std::max (reverbTail, delayTail);
    const auto tailSamples = (int) (tail * sampleRate_);
    log ("TAIL EXTENSION: reverb=" + juce::String (reverbTail, 2) + "s, delay=" + juce::String (delayTail, 2)
         + "s, total=" + juce::String (tail, 2) + "s (" + juce::String (tailSamples) + " samples)");

    juce::AudioBuffer<float> out (channels, n + tailSamples);
    // A new AudioBuffer holds undefined samples, so the tail has to be cleared before the effects
    // read it.
    out.clear();
    if (! target_.hasBeenCleared())
        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, 0, target_, c, 0, n);
    log ("Buffer extended from " + juce::String (n) + " to " + juce::String (n + tailSamples) + " samples");

    log ("========== CREATING IMPACT VARIATION ==========");
    log ("Effect Toggles - Reverb:" + onOff (t.impactReverb) + ", Delay:" + onOff (t.impactDelay) + ", StereoWidth:"
         + onOff (t.impactStereoWidth) + ", PitchShift:" + onOff (t.impactPitchShift) + ", Reverse:"
         + onOff (t.impactReverse) + ", Swell:" + onOff (t.impactSwell));

    if (t.impactReverse)
    {
        // The roll is drawn even when p already settles the matter. A p of 0 never reverses, as no
        // roll is below 0.
        const auto p = getParameter ("reverse_probability", 0.0);
        const auto roll = randomRange (0.0, 1.0);
        if (p >= 0.99 || roll < p)
        {
            log ("Applying REVERSE to ORIGINAL audio only (not tail) - " + juce::String (n) + " samples (prob="
                 + juce::String (p, 2) + ", roll=" + juce::String (roll, 2) + ")");
            // Turning the whole buffer round would put seconds of silent tail in front of the hit.
            for (int c = 0; c < channels; ++c)
                std::reverse (out.getWritePointer (c), out.getWritePointer (c) + n);
        }
        else
        {
            log ("REVERSE skipped (prob=" + juce::String (p, 2) + ", roll=" + juce::String (roll, 2) + ")");
        }
    }
    else
    {
        log ("REVERSE disabled by user");
    }

    if (t.impactPitchShift)
    {
        const auto ratio = getParameter ("pitch_shift", 1.0);
        // Of the ratios in drawPitchRatio, 1.0 alone falls inside this margin.
        if (std::abs (ratio - 1.0) > 0.05)
        {
            log ("Applying DRAMATIC PITCH SHIFT");
            // Works on the lengthened buffer: at ratio 0.5 the hit lasts twice as long and runs on
            // into the tail. Without a tail that long, its end is cut off.
            applyPitchShift (out, ratio);
        }
    }
    else
    {
        log ("PITCH SHIFT disabled by user");
    }

    if (t.impactSwell)
    {
        if (getParameter ("swell_probability", 0.0) > randomRange (0.0, 1.0))
        {
            log ("Applying SWELL EFFECT");
            const auto swellMix = randomRange (0.5, 0.9);
            const auto fraction = randomRange (0.3, 0.7);
            // The fraction is of the full length including the tail, so the fade can reach well
            // past the hit itself.
            const auto fadeLength = (int) (out.getNumSamples() * fraction);
            for (int c = 0; c < channels; ++c)
            {
                auto* data = out.getWritePointer (c);
                for (int j = 0; j < fadeLength; ++j)
                {
                    const auto g = (float) j / (float) fadeLength;
                    // The squared ramp rises slowly at first: halfway through the fade the gain is
                    // 0.25.
                    data[j] *= g * g;
                }
            }
            // The swell brings its own reverb, which runs even with the reverb toggle off and
            // before the main reverb when it is on.
            applyMassiveReverb (out, 0.9, 0.9, swellMix);
        }
    }
    else
    {
        log ("SWELL disabled by user");
    }

    if (t.impactReverb)
    {
        // The mix comes from the toggles, not from the drawn reverb_mix.
        const auto mix = t.impactReverbMix;
        const auto size = getParameter ("reverb_size", 0.8);
        juce::Logger::writeToLog ("[TARGET][TARGET][TARGET] [Impact] REVERB PARAMS: mix=" + juce::String (mix, 3)
                                  + " (from slider), size=" + juce::String (size, 3) + ", decay="
                                  + juce::String (decay, 3));
        const auto shimmer = getParameter ("shimmer_probability", 0.0);
        const auto gate = getParameter ("gate_reverb_probability", 0.0);
        // Exactly one variant runs, and the gate is rolled for only when shimmer misses. With
        // shimmer 0.2 and gate 0.1 the chances are 20% shimmer, 8% gate and 72% plain.
        if (shimmer > randomRange (0.0, 1.0))
        {
            log ("Applying SHIMMER REVERB");
            applyShimmerReverb (out, size, mix, randomRange (1.5, 2.0));
        }
        else if (gate <= randomRange (0.0, 1.0))
        {
            log ("Applying MASSIVE REVERB (calling function now...)");
            applyMassiveReverb (out, size, decay, mix);
        }
        else
        {
            log ("Applying GATE REVERB");
            applyGateReverb (out, size, randomRange (0.1, 0.3), mix);
        }
    }
    else
    {
        log ("REVERB disabled by user");
    }

    if (t.impactDelay)
    {
        const auto mix = getParameter ("delay_mix", 0.5);
        juce::Logger::writeToLog ("[TARGET][TARGET][TARGET] [Impact] DELAY PARAMS: mix=" + juce::String (mix, 3)
                                  + ", time=" + juce::String (delayTime, 3) + ", feedback="
                                  + juce::String (feedback, 3));
        const auto pingPong = getParameter ("ping_pong_probability", 0.0);
        const auto reverseDelay = getParameter ("reverse_delay_probability", 0.0);
        // Chosen the same way: ping-pong 0.3 and reverse delay 0.1 give 30% ping-pong, 7% reverse
        // and 63% long delay. Coming after the reverb, the echoes repeat the reverberated sound.
        if (pingPong > randomRange (0.0, 1.0))
        {
            log ("Applying PING-PONG DELAY");
            applyPingPongDelay (out, delayTime, feedback, mix);
        }
        else if (reverseDelay <= randomRange (0.0, 1.0))
        {
            log ("Applying LONG DELAY (calling function now...)");
            applyLongDelay (out, delayTime, feedback, mix);
        }
        else
        {
            log ("Applying REVERSE DELAY");
            applyReverseDelay (out, delayTime, mix);
        }
    }
    else
    {
        log ("DELAY disabled by user");
    }

    if (t.impactStereoWidth)
    {
        log ("Applying MASSIVE STEREO WIDTH");
        applyStereoWidth (out, getParameter ("stereo_width", 2.0));
    }
    else
    {
        log ("STEREO WIDTH disabled by user");
    }

    log ("Applying IMPACT NORMALIZATION");
    // Has to come last, because the stereo width before it can push the peak above full scale.
    applyImpactNormalization (out);
    log ("======================================================");
    return out;
}

void ImpactVariationEngine::applyImpactNormalization (juce::AudioBuffer<float>& buffer)
{
    // A buffer flagged as cleared is all silence, which no gain could raise.
    if (buffer.hasBeenCleared())
        return;
    guardPeak (buffer, 0.7f, 0.5f);
}

} // namespace tx5
