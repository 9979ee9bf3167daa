/*
 * Three effects that rewrite a whole buffer in place: a stutter that repeats the loudest chunk of
 * a region, a tape stop that reads a region ever more slowly, and a reverse. Each first works out
 * which run of samples it touches, then takes its source from samples not yet overwritten, using a
 * scratch buffer or a copy held in a member. Stutter and tape stop turn note lengths into samples
 * with the rate stored by prepare, so prepare has to come first. Setters limit what they store,
 * and the next process call picks it up.
 */
#include "editor/effects/TimeEffects.h"

#include "editor/EditorTrace.h"

#include <cmath>

namespace tx5::tx4juce
{
namespace
{
constexpr double pi = juce::MathConstants<double>::pi;

int roundToInt (double value) noexcept
{
    // Halves go away from zero, so 2.5 becomes 3 and -2.5 becomes -3.
    return (int) std::round (value);
}

// Keeps the stored index within 0 to 14, whatever the caller sends; 20 becomes 14.
int divisionIndex (float value) noexcept
{
    return juce::jlimit (0, 14, roundHalfToEven (value));
}
} // namespace

//==============================================================================
void StutterProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
}

void StutterProcessor::process (juce::AudioBuffer<float>& buffer)
{
    const auto intensity = juce::jlimit (0.0f, 1.0f, intensity_);
    if (! isEnabled() || intensity < 0.01f)
        return;

    const auto n = buffer.getNumSamples();
    // At least one sample, even for a tiny buffer. With 48000 samples and length 0.5 the region
    // has 24000, which leaves a rest of 24000 for placing it.
    const auto regionLength = std::max (1, (int) std::floor (n * (double) length_));
    const auto rest = std::max (0, n - regionLength);
    const auto h = (double) position_;
    const auto startShare = h <= 0.5 ? 2.0 * h : 2.0 * h - 0.5;
    // Limiting the start to the rest keeps the region's end inside the buffer, which the unchecked
    // reads and writes below rely on.
    const auto start = juce::jlimit (0, rest, (int) std::floor (startShare * rest));

    // Without sync, rate counts repeats per four beats: rate 16 at tempo 120 gives 60 / (16 * 0.25
    // * 120) = 0.125 s, or 5513 samples at 44100 Hz. The setters' lower limits keep this divisor
    // above zero.
    const auto periodSeconds = tempoSync_ ? noteDivisionToMs (noteDivision_, bpm_) * 0.001
                                          : 60.0 / (rate_ * 0.25 * tempo_);
    const auto period = roundToInt (periodSeconds * sampleRate_);
    const auto chunkGuess = roundToInt (std::max (period, 32) * (double) chunkSize_);
    // A period of 5513 with chunk size 0.1 gives 551 samples, capped at half the region so that it
    // can repeat at least twice. A guess below 8 becomes 8 without that cap, and a one-sample
    // region can yield 0, hence both tests that follow.
    const auto chunk = chunkGuess < 8 ? 8 : std::min (chunkGuess, regionLength / 2);
    // A chunk longer than the region would read past it, and past the buffer's end.
    if (chunk < 1 || chunk > regionLength)
        return;

    // Starting at -1 lets even a silent region choose offset 0, since its energy of 0 is still
    // larger. On a tie the earlier offset stays.
    auto loudestOffset = 0;
    auto loudestEnergy = -1.0;
    const auto searchStep = std::max (1, chunk / 4);
    // Offsets advance by a quarter chunk, which limits the cost of the search; the last one tried
    // still leaves a full chunk inside the region. Energy is summed over the channels so that they
    // share one offset and stay aligned with each other.
    for (int offset = 0; offset <= regionLength - chunk; offset += searchStep)
    {
        double energy = 0.0;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        {
            const auto* x = buffer.getReadPointer (channel, start + offset);
            for (int i = 0; i < chunk; ++i)
                energy += (double) x[i] * (double) x[i];
        }
        if (energy > loudestEnergy)
        {
            loudestEnergy = energy;
            loudestOffset = offset;
        }
    }

    region_.resize ((size_t) regionLength);
    // At most a quarter of the chunk, so the fades at the two ends of the region cannot overlap. A
    // chunk below 4 samples gives 0, and the fade loop, with its division by fade, does not run.
    const auto fade = std::min (chunk / 4, 256);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        // x starts at the region, not at the buffer, so the offsets below are relative to it. It
        // stays dry until the last loop, which both the repeats and the fades depend on.
        auto* x = buffer.getWritePointer (channel, start);
        for (int k = 0; k < regionLength; ++k)
            region_[(size_t) k] = x[loudestOffset + k % chunk];

        for (int k = 0; k < fade; ++k)
        {
            // The head goes from dry to repeated and the tail back again. With a fade of 4, the
            // repeated share is 0, 0.25, 0.5, 0.75 at the head and 1, 0.75, 0.5, 0.25 at the tail.
            const auto into = (float) k / (float) fade;
            region_[(size_t) k] = (1.0f - into) * x[k] + into * region_[(size_t) k];
            const auto end = regionLength - fade + k;
            const auto stay = (float) (fade - k) / (float) fade;
            region_[(size_t) end] = (1.0f - stay) * x[end] + stay * region_[(size_t) end];
        }

        for (int k = 0; k < regionLength; ++k)
            x[k] = intensity * region_[(size_t) k] + (1.0f - intensity) * x[k];
    }
}

void StutterProcessor::setParameter (const juce::String& parameterId, float value)
{
    // Values outside a range are pulled to its edge and unknown ids change nothing. Rate and tempo
    // count only without sync, bpm and the division only with it.
    if (parameterId == "rate")
        rate_ = juce::jlimit (1.0f, 64.0f, value);
    else if (parameterId == "tempo")
        tempo_ = juce::jlimit (60.0f, 200.0f, value);
    else if (parameterId == "tempo_sync")
        tempoSync_ = switchIsOn (value);
    else if (parameterId == "bpm")
        bpm_ = juce::jlimit (1.0f, 300.0f, value);
    else if (parameterId == "note_division_index")
        noteDivision_ = divisionIndex (value);
    else if (parameterId == "length")
        length_ = juce::jlimit (0.1f, 0.8f, value);
    else if (parameterId == "chunk_size")
        chunkSize_ = juce::jlimit (0.05f, 0.3f, value);
    else if (parameterId == "intensity")
        intensity_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "position")
        position_ = juce::jlimit (0.0f, 1.0f, value);
}

float StutterProcessor::getParameter (const juce::String& parameterId) const
{
    // Returns the stored, limited value, so a rate set to 100 reads back as 64; an unknown id
    // reads as 0.
    if (parameterId == "rate")
        return rate_;
    if (parameterId == "tempo")
        return tempo_;
    if (parameterId == "tempo_sync")
        return tempoSync_ ? 1.0f : 0.0f;
    if (parameterId == "bpm")
        return bpm_;
    if (parameterId == "note_division_index")
        return (float) noteDivision_;
    if (parameterId == "length")
        return length_;
    if (parameterId == "chunk_size")
        return chunkSize_;
    if (parameterId == "intensity")
        return intensity_;
    if (parameterId == "position")
        return position_;
    return 0.0f;
}

//==============================================================================
void TapestopProcessor::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate_ = spec.sampleRate;
    trace ("[TAPESTOP] Prepared with sampleRate=", sampleRate_);
}

void TapestopProcessor::process (juce::AudioBuffer<float>& buffer)
{
    if (! isEnabled())
    {
        trace ("[TAPESTOP] Effect disabled, bypassing");
        return;
    }
    const auto n = buffer.getNumSamples();
    trace ("[TAPESTOP] === STARTING TAPESTOP PROCESSING ===");
    trace ("[TAPESTOP] Buffer: channels=", buffer.getNumChannels(), ", samples=", n);

    const auto intensity = juce::jlimit (0.1f, 1.0f, intensity_);
    const auto startPosition = juce::jlimit (0.0f, 1.0f, startPosition_);
    const auto fadeIn = juce::jlimit (0.0f, 0.5f, fadeIn_);
    const auto onset = juce::jlimit (0.0f, 1.0f, onsetSmoothness_);
    trace ("[TAPESTOP] Parameters: intensity=", intensity, ", startPos=", startPosition, ", fadeIn=", fadeIn,
           ", onset=", onset);

    // The wanted length, which may exceed the buffer: a 500 ms note at 48000 Hz is 24000 samples,
    // however short the buffer is. The region is cut to fit below.
    int effectLength;
    if (tempoSync_)
    {
        const auto ms = noteDivisionToMs (noteDivision_, bpm_);
        effectLength = std::max (1, roundToInt (ms * 0.001 * sampleRate_));
        trace ("[TAPESTOP] Tempo sync: division=", noteDivision_, ", bpm=", bpm_, ", ms=", ms,
               ", effectLen=", effectLength);
    }
    else
    {
        const auto fraction = juce::jlimit (0.1f, 1.0f, duration_);
        effectLength = std::max (1, roundToInt (n * (double) fraction));
        trace ("[TAPESTOP] Duration mode: fraction=", fraction, ", effectLen=", effectLength);
    }

    // The start position slides the region over the room that is left: 48000 samples with an
    // effect of 24000 and position 0.5 give start 12000 and end 36000. An effect longer than the
    // buffer starts at 0 and ends with the buffer.
    const auto latestStart = std::max (0, n - effectLength);
    auto start = latestStart;
    if (startPosition < 1.0f)
        start = juce::jlimit (0, latestStart, roundToInt (latestStart * (double) startPosition));
    const auto end = std::min (start + effectLength, n);
    const auto length = end - start;
    trace ("[TAPESTOP] Effect region: start=", start, ", end=", end, ", length=", length);
    // Reached only for an empty buffer; the front() and back() calls below need at least one
    // element.
    if (length <= 0)
    {
        trace ("[TAPESTOP] [FAILED] Effect length is zero or negative, aborting");
        return;
    }

    // The slowest speed falls as intensity rises: 0.125 at 0.5 and 0.05 at 1.
    const auto minSpeed = (1.0f - intensity) * 0.15f + 0.05f;
    trace ("[TAPESTOP] Building speed curve: minSpeed=", minSpeed);
    speed_.resize ((size_t) length);
    volume_.resize ((size_t) length);
    const auto easeLength = roundToInt (length * (double) onset);
    for (int i = 0; i < length; ++i)
    {
        // The slowdown eases in from standstill over the onset.
        auto ease = 1.0;
        if (onset > 0.0f && i < easeLength)
            ease = (std::cos ((1.0 - (double) i / std::max (easeLength, 1)) * pi) + 1.0) / 2.0;
        // 0 / 0 for a one-sample region: the minimum speed.
        const auto speed = std::exp (-4.0 * intensity * i / (double) (length - 1)) * ease;
        // At intensity 1 the curve would end at exp(-4), about 0.018, so it is lifted to 0.05. The
        // lower limit also keeps the read position moving during the ease-in, which starts at 0.
        // The volume is the square root of the speed, so 0.25 plays at half level.
        speed_[(size_t) i] = std::isnan (speed) ? minSpeed : juce::jlimit (minSpeed, 1.0f, (float) speed);
        volume_[(size_t) i] = std::sqrt (speed_[(size_t) i]);
    }
    trace ("[TAPESTOP] Speed curve: start=", speed_.front(), ", mid=", speed_[(size_t) length / 2],
           ", end=", speed_.back());
    trace ("[TAPESTOP] Volume envelope: start=", volume_.front(), ", mid=", volume_[(size_t) length / 2],
           ", end=", volume_.back());

    // Reads come from the copy: a speed near 1 would otherwise read samples already written.
    trace ("[TAPESTOP] [TOOL] Saving original audio region to prevent buffer corruption...");
    dry_.makeCopyOf (buffer, true);
    trace ("[TAPESTOP] [OK] Original audio saved, now processing...");

    // At most half and a sixth of the region, so the fade-in and the fade-out never meet.
    const auto fadeInLength = std::min (length / 2, roundToInt (length * (double) fadeIn));
    const auto fadeOutLength = length / 6;
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        trace ("[TAPESTOP] Processing channel ", channel, "...");
        const auto* dry = dry_.getReadPointer (channel);
        auto* x = buffer.getWritePointer (channel);
        // Each channel restarts here and uses the same speed curve, so the channels stay in step.
        auto position = (double) start;
        for (int i = 0; i < length; ++i)
        {
            // Linear interpolation: position 100.25 takes 0.75 of sample 100 and 0.25 of sample
            // 101. At the buffer's last sample there is no right neighbour, so that sample is used
            // twice.
            const auto k = (int) position;
            const auto t = (float) (position - k);
            const auto a = k >= 0 && k < n ? dry[k] : 0.0f;
            const auto b = k + 1 >= 0 && k + 1 < n ? dry[k + 1] : a;
            x[start + i] = ((1.0f - t) * a + t * b) * volume_[(size_t) i];
            position += speed_[(size_t) i];
        }
        trace ("[TAPESTOP] Channel ", channel, " processed, final srcPos=", position);

        if (fadeInLength > 0)
        {
            trace ("[TAPESTOP] Applying fade-in: ", fadeInLength, " samples");
            for (int j = 0; j < fadeInLength; ++j)
            {
                // A raised cosine from 0 through 0.5 at the middle. It starts on the dry sample at
                // the same place, so the region joins the untouched sound before it.
                const auto w = (1.0f - std::cos ((float) j / (float) fadeInLength * (float) pi)) / 2.0f;
                x[start + j] = (1.0f - w) * dry[start + j] + w * x[start + j];
            }
        }
        if (fadeOutLength > 0)
        {
            trace ("[TAPESTOP] Applying fade-out: ", fadeOutLength, " samples");
            // The gain falls from 1 towards 0 over the region's last sixth; samples after the
            // region are not written.
            for (int j = 0; j < fadeOutLength; ++j)
                x[start + length - fadeOutLength + j]
                    *= (1.0f + std::cos ((float) j / (float) fadeOutLength * (float) pi)) / 2.0f;
        }
    }
    trace ("[TAPESTOP] [OK] === TAPESTOP PROCESSING COMPLETE ===");
}

void TapestopProcessor::setParameter (const juce::String& parameterId, float value)
{
    // Duration is used only while tempo sync is off, bpm and the note division only while it is
    // on.
    if (parameterId == "intensity")
        intensity_ = juce::jlimit (0.1f, 1.0f, value);
    else if (parameterId == "duration")
        duration_ = juce::jlimit (0.1f, 1.0f, value);
    else if (parameterId == "start_position")
        startPosition_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "fade_in")
        fadeIn_ = juce::jlimit (0.0f, 0.5f, value);
    else if (parameterId == "onset_smoothness")
        onsetSmoothness_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "tempo_sync")
        tempoSync_ = switchIsOn (value);
    else if (parameterId == "bpm")
        bpm_ = juce::jlimit (1.0f, 300.0f, value);
    else if (parameterId == "note_division_index")
        noteDivision_ = divisionIndex (value);
}

float TapestopProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "intensity")
        return intensity_;
    if (parameterId == "duration")
        return duration_;
    if (parameterId == "start_position")
        return startPosition_;
    if (parameterId == "fade_in")
        return fadeIn_;
    if (parameterId == "onset_smoothness")
        return onsetSmoothness_;
    if (parameterId == "tempo_sync")
        return tempoSync_ ? 1.0f : 0.0f;
    if (parameterId == "bpm")
        return bpm_;
    if (parameterId == "note_division_index")
        return (float) noteDivision_;
    return 0.0f;
}

//==============================================================================
namespace
{
/** Blends the first and last `fade` samples of the reversed run back into the dry ones, so both ends meet
    the dry sound. */
void crossfadeEnds (float* reversed, const float* dry, int length, int fade) noexcept
{
    // The outermost samples become fully dry and the reversed share grows inwards: a fade of 4
    // gives 0, 0.25, 0.5, 0.75. The fade must not exceed half the length, or the two ends would
    // blend the same samples twice.
    for (int k = 0; k < fade; ++k)
    {
        const auto w = (float) k / (float) fade;
        reversed[k] = (1.0f - w) * dry[k] + w * reversed[k];
        const auto last = length - 1 - k;
        reversed[last] = (1.0f - w) * dry[last] + w * reversed[last];
    }
}
} // namespace

void ReverseProcessor::process (juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    // An empty buffer has to leave here, because the limit n - 1 below would be -1.
    if (! isEnabled() || n == 0)
        return;
    const auto wet = juce::jlimit (0.0f, 1.0f, intensity_);

    // The run of samples that is reversed: all of them, the region, or (mode 2) the second half.
    auto first = 0, count = n;
    if (mode_ == 1)
    {
        // The end is exclusive: 1000 samples with 0.25 and 0.75 give first 250, last 750 and count
        // 500. An end at or before the start leaves the buffer as it is.
        first = juce::jlimit (0, n - 1, roundToInt (n * (double) regionStart_));
        const auto last = juce::jlimit (0, n, roundToInt (n * (double) regionEnd_));
        if (last <= first)
            return;
        count = last - first;
    }

    reversed_.resize ((size_t) n);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* x = buffer.getWritePointer (channel);
        auto* r = reversed_.data();
        if (mode_ == 2)
        {
            // For 10 samples the first five are copied, then sample 5 takes input 9 and sample 9
            // takes input 5.
            const auto half = n / 2;
            for (int k = 0; k < half; ++k)
            {
                r[k] = x[k];
                r[half + k] = x[2 * half - 1 - k];
            }
            // An odd length leaves the last sample without a partner; writing it keeps a value
            // from an earlier channel or call out of the mix.
            if (n % 2 != 0)
                r[n - 1] = 0.0f;
        }
        else
        {
            for (int k = 0; k < count; ++k)
                r[k] = x[first + count - 1 - k];
            // The full reverse fades over a sixteenth of the buffer, reaching the cap of 256 at
            // 4096 samples. The region uses its crossfade share instead: 500 samples at 0.05 give
            // 25. Both stay within the half that crossfadeEnds needs.
            const auto fade = mode_ == 0 ? std::min (n / 16, 256)
                                         : std::min (count / 4, roundToInt (count * (double) crossfade_));
            crossfadeEnds (r, x + first, count, fade);
        }

        // x is overwritten only now, once the reversed run no longer needs the dry samples.
        for (int k = 0; k < count; ++k)
            x[first + k] = wet * r[k] + (1.0f - wet) * x[first + k];
    }
}

void ReverseProcessor::setParameter (const juce::String& parameterId, float value)
{
    // The mode is truncated, not rounded, so 1.9 selects mode 1.
    if (parameterId == "intensity")
        intensity_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "region_start")
        regionStart_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "region_end")
        regionEnd_ = juce::jlimit (0.0f, 1.0f, value);
    else if (parameterId == "crossfade")
        crossfade_ = juce::jlimit (0.0f, 0.1f, value);
    else if (parameterId == "mode")
        mode_ = (int) juce::jlimit (0.0f, 2.0f, value);
}

float ReverseProcessor::getParameter (const juce::String& parameterId) const
{
    if (parameterId == "intensity")
        return intensity_;
    if (parameterId == "region_start")
        return regionStart_;
    if (parameterId == "region_end")
        return regionEnd_;
    if (parameterId == "crossfade")
        return crossfade_;
    if (parameterId == "mode")
        return (float) mode_;
    return 0.0f;
}

} // namespace tx5::tx4juce
