/*
 * Plays a looping step pattern by turning rows and timing into a sorted list of sample positions
 * and mixing the voices they trigger. An edit builds a complete new snapshot under buildMutex_ and
 * hands its pointer to the audio callback through pending_; the callback itself takes no lock. It
 * reports the oldest generation still in use through releasedBelow_, and the editing side then
 * deletes what is older. start() and stop() set flags that the next block acts on.
 */
#include "audio/SequencerAudioSource.h"

#include <algorithm>
#include <cmath>

namespace tx5
{

// Offsets are fractions of a step, measured from its start. An unknown style or a count below 1
// gives an empty list. The length need not equal rollCount: style 0 returns one offset, and style
// 3 returns two for a count of 1.
std::vector<float> generateRollOffsets (std::uint8_t rollStyle, int rollCount)
{
    std::vector<float> offsets;
    const int n = rollCount;
    if (n < 1 || rollStyle > 5)
        return offsets;

    const float step = 1.0f / (float) n;

    switch (rollStyle)
    {
        case 0:
            offsets.push_back (0.0f);
            break;

        case 1:
            for (int i = 0; i < n; ++i)
                offsets.push_back ((float) i * step);
            break;

        // With n = 4 the spacing is 0.25 and odd hits move late by 0.17 * 0.25 = 0.0425, which
        // gives 0, 0.2925, 0.5, 0.7925. The cap of 0.99 keeps a late hit inside the step.
        case 2: // triplet feel: odd hits pushed late
            if (n == 2)
                offsets = { 0.0f, 0.67f };
            else if (n == 3)
                offsets = { 0.0f, 0.33f, 0.67f };
            else
                for (int i = 0; i < n; ++i)
                    offsets.push_back (std::min (0.99f, (float) i * step + ((i % 2) == 1 ? 0.17f * step : 0.0f)));
            break;

        case 3: // flam: grace hits packed right after the first
            if (n <= 2)
            {
                offsets = { 0.0f, 0.08f };
            }
            else
            {
                offsets.push_back (0.0f);
                // Using i + 1 makes the first gap twice the others: n = 4 gives 0, 0.10, 0.15,
                // 0.20.
                for (int i = 1; i < n; ++i)
                    offsets.push_back ((float) (i + 1) * 0.05f);
                std::sort (offsets.begin(), offsets.end());
            }
            break;

        case 4: // drag: accelerating from the step start
            if (n == 2 || n == 3)
                offsets.assign ((size_t) n, 0.0f);
            else
                for (int i = 0; i < n; ++i)
                {
                    // With n = 4, t is 0, 0.25, 0.5, 0.75 and the offsets are 0, 0.031, 0.125,
                    // 0.281. Halving the square keeps the hits in the first half of the step.
                    const float t = (float) i * step;
                    offsets.push_back (t * t * 0.5f);
                }
            break;

        case 5: // buzz: widening gaps
        {
            float sum = 0.0f;
            for (int i = 0; i < n; ++i)
            {
                // Gaps grow by 0.01 each time: 0, 0.03, 0.07, 0.12 and so on. From the thirteenth
                // hit the sum would pass 1, so the hits from there on share 0.95.
                offsets.push_back (std::min (sum, 0.95f));
                sum += 0.03f + 0.01f * (float) i;
            }
            break;
        }

        default:
            break;
    }
    return offsets;
}

// Pairs each offset with a velocity, in time order. Style 0 or a count of 1 or less gives one hit
// at the step start with the velocity unchanged; an unknown style with a higher count gives no
// hits.
std::vector<std::pair<float, float>> generateRollHits (std::uint8_t rollStyle, int rollCount, float velocity,
                                                        std::uint8_t velocityShape, float rollIntensity)
{
    if (rollStyle == 0 || rollCount <= 1)
        return { { 0.0f, velocity } };

    const auto offsets = generateRollOffsets (rollStyle, rollCount);
    std::vector<std::pair<float, float>> hits;
    const auto count = std::min ((size_t) rollCount, offsets.size());
    hits.reserve (count);

    for (size_t i = 0; i < count; ++i)
    {
        // c climbs from 0 at the first hit to 0.6 * rollIntensity at the last. With four hits,
        // intensity 1 and velocity 1 it is 0, 0.2, 0.4, 0.6, so shape 1 falls through 1, 0.8, 0.6,
        // 0.4 and shape 2 rises through 0.4, 0.6, 0.8, 1.
        const float c = (float) i / (float) std::max (rollCount - 1, 1) * 0.6f * rollIntensity;
        float v = velocity;
        switch (velocityShape)
        {
            case 1: v = (1.0f - c) * velocity; break;
            case 2: v = (c + 0.4f) * velocity; break;
            case 3: v = i == 0 ? std::min ((rollIntensity * 0.2f + 1.0f) * velocity, 1.0f) : velocity * 0.7f; break;
            default: break;
        }
        hits.emplace_back (offsets[i], juce::jlimit (0.0f, 1.0f, v));
    }

    std::stable_sort (hits.begin(), hits.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    return hits;
}

SequencerAudioSource::SequencerAudioSource()
{
    juce::Logger::writeToLog ("[SequencerAudioSource] === CREATED ===");
}

SequencerAudioSource::~SequencerAudioSource()
{
    juce::Logger::writeToLog ("[SequencerAudioSource] === DESTROYED ===");
}

void SequencerAudioSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    juce::Logger::writeToLog ("[SequencerAudioSource] prepareToPlay: " + juce::String (sampleRate) + " Hz, block="
                              + juce::String (samplesPerBlockExpected));
    std::lock_guard<std::mutex> lock (buildMutex_);
    sampleRate_ = sampleRate;
    blockSize_ = samplesPerBlockExpected;
    // Trigger positions and resampling increments both depend on the device rate, so a new rate
    // needs a new snapshot.
    publishSnapshot (true);
}

void SequencerAudioSource::releaseResources()
{
    juce::Logger::writeToLog ("[SequencerAudioSource] releaseResources");
    // Voices go first, so that reportUse no longer counts the generations they held.
    freeVoices();
    reportUse();
}

void SequencerAudioSource::setPattern (const std::vector<SequencerRow>& rows, const SequencerTiming& timing)
{
    juce::Logger::writeToLog ("[SequencerAudioSource] setPattern: " + juce::String ((int) rows.size()) + " rows, "
                              + juce::String (timing.stepsPerBar * timing.bars) + " steps");
    std::lock_guard<std::mutex> lock (buildMutex_);
    rows_ = rows;
    timing_ = timing;
    publishSnapshot (true);
}

void SequencerAudioSource::setRowVolume (int row, float gain)
{
    std::lock_guard<std::mutex> lock (buildMutex_);
    if (row < 0 || row >= (int) rows_.size())
        return;

    // A sounding voice keeps the gain it copied when triggered; the new volume is heard from the
    // row's next trigger.
    rows_[(size_t) row].volume = gain;
    juce::Logger::writeToLog ("[SequencerAudioSource] setRowVolume: row " + juce::String (row) + " = "
                              + juce::String (gain, 2));
    publishSnapshot (false);
}

void SequencerAudioSource::setTempo (double bpm)
{
    juce::Logger::writeToLog ("[SequencerAudioSource] setTempo: " + juce::String (bpm) + " BPM");
    std::lock_guard<std::mutex> lock (buildMutex_);
    // The lower limit also keeps the tempo that buildSnapshot divides by above zero.
    tempo_ = juce::jlimit (20.0, 400.0, bpm);
    publishSnapshot (false);
}

void SequencerAudioSource::start()
{
    juce::Logger::writeToLog ("[SequencerAudioSource] START");
    {
        std::lock_guard<std::mutex> lock (buildMutex_);
        publishSnapshot (false);
    }
    currentStep_ = 0;
    stepPhase_ = 0.0f;
    // Set before playing_, so a block that sees playing_ also sees the request and begins at
    // position 0 rather than at the old place.
    startRequested_ = true;
    playing_ = true;
}

void SequencerAudioSource::stop()
{
    juce::Logger::writeToLog ("[SequencerAudioSource] STOP");
    playing_ = false;
    // Sounding voices are cut at the next block, not left to ring out.
    stopRequested_ = true;
}

std::vector<SequencerAudioSource::Trigger> SequencerAudioSource::getSchedule() const
{
    std::lock_guard<std::mutex> lock (buildMutex_);
    // This is the newest snapshot, which the audio callback may not have taken up yet.
    return snapshots_.empty() ? std::vector<Trigger>() : snapshots_.back()->schedule;
}

int SequencerAudioSource::getLoopLengthSamples() const
{
    std::lock_guard<std::mutex> lock (buildMutex_);
    return snapshots_.empty() ? 0 : snapshots_.back()->loopLengthSamples;
}

int SequencerAudioSource::getSamplesPerStep() const
{
    std::lock_guard<std::mutex> lock (buildMutex_);
    return snapshots_.empty() ? 0 : snapshots_.back()->samplesPerStep;
}

double SequencerAudioSource::getTempo() const
{
    std::lock_guard<std::mutex> lock (buildMutex_);
    return tempo_;
}

SequencerAudioSource::VoiceInfo SequencerAudioSource::getVoice (int index) const
{
    if (index < 0 || index >= numVoices)
        return {};
    const auto& v = voices_[index];
    return { v.row, v.position, v.increment, v.active, v.gain, v.pan };
}

// The callback may report that it has moved on only after the last edit. Calling this later frees
// the snapshots that publishSnapshot still had to keep.
void SequencerAudioSource::collectGarbage()
{
    std::lock_guard<std::mutex> lock (buildMutex_);
    const auto releasedBelow = releasedBelow_.load();
    // The newest snapshot is kept: it is pending or in use.
    while (snapshots_.size() > 1 && snapshots_.front()->generation < releasedBelow)
        snapshots_.pop_front();
}

// Reads the rows, timing, tempo and device rate, so the caller holds buildMutex_. logRowRates is
// set for a new pattern or device rate only, which keeps volume and tempo changes from repeating
// the resampling lines.
std::unique_ptr<SequencerAudioSource::Snapshot> SequencerAudioSource::buildSnapshot (bool logRowRates) const
{
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->deviceRate = sampleRate_;
    snapshot->totalSteps = timing_.stepsPerBar * timing_.bars;

    for (size_t r = 0; r < rows_.size(); ++r)
    {
        const auto& row = rows_[r];
        RowPlayback playback;
        // Copying the smart pointer keeps the audio alive as long as the snapshot, even after
        // setPattern has replaced rows_.
        playback.sample = row.sample;
        playback.gain = row.volume;
        playback.pan = row.pan;
        playback.muted = row.muted;
        playback.soloed = row.soloed;

        // A row without a rate is taken to be at the device rate and gets increment 1. A 44100 Hz
        // sample on a 48000 Hz device gets 0.91875 source samples per output sample.
        const double rowRate = row.sampleRate > 0.0 ? row.sampleRate : sampleRate_;
        playback.increment = sampleRate_ > 0.0 ? rowRate / sampleRate_ : 1.0;
        if (logRowRates && row.sample != nullptr && std::abs (playback.increment - 1.0) > 0.001)
            juce::Logger::writeToLog ("[SequencerAudioSource] Row " + juce::String ((int) r) + " resample: "
                                      + juce::String (rowRate) + "Hz -> " + juce::String (sampleRate_)
                                      + "Hz (ratio=" + juce::String (playback.increment, 4) + ") vol="
                                      + juce::String (row.volume, 2));

        snapshot->anySolo = snapshot->anySolo || row.soloed;
        snapshot->rows.push_back (std::move (playback));
    }

    const int totalSteps = snapshot->totalSteps;
    // A pattern that cannot be timed returns here with its rows but an empty schedule, before any
    // division by these values.
    if (totalSteps <= 0 || sampleRate_ <= 0.0 || tempo_ <= 0.0 || timing_.stepsPerBar <= 0)
        return snapshot;

    // One bar of 4 beats in 16 steps at 120 BPM lasts 4 * 16 / 16 * 60 / 120 = 2 s, which is 96000
    // samples at 48000 Hz.
    const double loopSeconds = (double) timing_.beatsPerBar * totalSteps / timing_.stepsPerBar * 60.0 / tempo_;
    snapshot->loopLengthSamples = (int) (sampleRate_ * loopSeconds);
    juce::Logger::writeToLog ("[SequencerAudioSource] rebuildSchedule: " + juce::String (totalSteps) + " steps, "
                              + juce::String (snapshot->loopLengthSamples) + " samples ("
                              + juce::String (loopSeconds, 3) + "s)");

    // Rounded down: at 44100 Hz those 2 s give 88200 / 16 = 5512, so the last 8 samples of the
    // loop lie after the last step.
    const int samplesPerStep = snapshot->loopLengthSamples / totalSteps;
    snapshot->samplesPerStep = samplesPerStep;

    for (int i = 0; i < totalSteps; ++i)
    {
        int stepStart = i * samplesPerStep;
        // Every second step starts late, by at most 0.375 of a step. Swing 50 with 6000 samples
        // per step delays it by 6000 * 0.5 * 0.5 = 1500 samples.
        if ((i % 2) == 1 && timing_.swing > 0.0)
            stepStart += (int) (samplesPerStep * std::min (timing_.swing * 0.01, 0.75) * 0.5);

        for (size_t r = 0; r < rows_.size(); ++r)
        {
            const auto& row = rows_[r];
            if (i >= (int) row.steps.size() || ! row.steps[(size_t) i])
                continue;

            // stepData may be shorter than steps; an active step without an entry plays as one
            // plain hit.
            if (i < (int) row.stepData.size()
                && (row.stepData[(size_t) i].rollCount > 1 || row.stepData[(size_t) i].rollStyle != 0))
            {
                const auto& d = row.stepData[(size_t) i];
                for (const auto& hit : generateRollHits (d.rollStyle, d.rollCount, d.velocity, d.velocityShape,
                                                         d.rollIntensity))
                    snapshot->schedule.push_back ({ stepStart + (int) ((float) samplesPerStep * hit.first), (int) r });
            }
            else
            {
                snapshot->schedule.push_back ({ stepStart, (int) r });
            }
        }
    }

    // The callback walks the schedule forwards and adoptSnapshot searches it by halves, so it must
    // be in order of position. Swing and rolls can put triggers out of order; the stable sort
    // keeps equal positions in the order they were added.
    std::stable_sort (snapshot->schedule.begin(), snapshot->schedule.end(),
                      [] (const Trigger& a, const Trigger& b) { return a.position < b.position; });
    juce::Logger::writeToLog ("[SequencerAudioSource] Schedule: " + juce::String ((int) snapshot->schedule.size())
                              + " triggers");
    return snapshot;
}

void SequencerAudioSource::publishSnapshot (bool logRowRates)
{
    auto snapshot = buildSnapshot (logRowRates);
    snapshot->generation = nextGeneration_++;
    auto* raw = snapshot.get();
    // snapshots_ must own the snapshot before its pointer is stored in pending_, because the
    // callback can pick it up at once. If it replaces one that was not picked up, that one stays
    // in snapshots_ until a newer generation is reported.
    snapshots_.push_back (std::move (snapshot));
    pending_.store (raw);

    // Old snapshots are deleted here, on the editing thread, so the audio callback never has to
    // free memory.
    const auto releasedBelow = releasedBelow_.load();
    while (snapshots_.size() > 1 && snapshots_.front()->generation < releasedBelow)
        snapshots_.pop_front();
}

void SequencerAudioSource::adoptSnapshot (const Snapshot* snapshot) noexcept
{
    current_ = snapshot;
    // Keep the place in the loop: every trigger before the next sample has sounded or been passed.
    if (snapshot->loopLengthSamples < 1 || position_ <= 0)
    {
        nextTrigger_ = 0;
        return;
    }
    // position_ counts on from the start and is not wrapped at the loop end, so a new loop length
    // just gives a new remainder: 100000 samples in, a loop of 96000 goes on at 4000.
    const auto loopPos = (int) (position_ % snapshot->loopLengthSamples);
    const auto& schedule = snapshot->schedule;
    nextTrigger_ = (size_t) (std::lower_bound (schedule.begin(), schedule.end(), loopPos,
                                               [] (const Trigger& t, int pos) { return t.position < pos; })
                             - schedule.begin());
}

void SequencerAudioSource::freeVoices() noexcept
{
    for (auto& voice : voices_)
    {
        voice.active = false;
        voice.sample = nullptr;
    }
}

void SequencerAudioSource::reportUse() noexcept
{
    // Before the first snapshot is taken up there is nothing to report.
    if (current_ == nullptr)
        return;

    auto oldest = current_->generation;
    // A voice can outlast the snapshot that started it and still reads that snapshot's sample, so
    // its generation holds back deletion.
    for (const auto& voice : voices_)
        if (voice.active)
            oldest = std::min (oldest, voice.generation);
    releasedBelow_.store (oldest);
}

void SequencerAudioSource::triggerRow (int row) noexcept
{
    if (row < 0 || row >= (int) current_->rows.size())
        return;

    const auto& playback = current_->rows[(size_t) row];
    if (playback.sample == nullptr)
        return;

    // With every voice busy, index stays 0 and the new trigger takes over voice 0.
    int index = 0;
    for (int i = 0; i < numVoices; ++i)
        if (! voices_[i].active)
        {
            index = i;
            break;
        }

    auto& voice = voices_[index];
    voice.row = row;
    voice.position = 0.0;
    voice.increment = playback.increment;
    // Only a bare pointer is kept; the generation stored next to it is what makes reportUse keep
    // the owning snapshot alive.
    voice.sample = playback.sample.get();
    voice.generation = current_->generation;
    voice.gain = playback.gain;
    voice.pan = playback.pan;
    voice.active = true;
}

void SequencerAudioSource::mixVoices (const juce::AudioSourceChannelInfo& info, int from, int to) noexcept
{
    // Happens when a second trigger falls on the same sample, or a trigger on the first sample of
    // the block.
    if (to <= from)
        return;

    auto& out = *info.buffer;
    const int outChannels = out.getNumChannels();
    const bool useFade = microFadeEnabled.load (std::memory_order_relaxed);
    // 2 ms in samples, 96 at 48000 Hz. Samples no longer than two fades are played without any,
    // since the fades would overlap.
    const int fadeLength = current_ != nullptr ? (int) (current_->deviceRate * 0.002) : 0;

    for (auto& voice : voices_)
    {
        if (! voice.active || voice.sample == nullptr)
            continue;

        const auto& sample = *voice.sample;
        const int length = sample.getNumSamples();
        const int sourceChannels = sample.getNumChannels();
        const bool fadeThisVoice = useFade && fadeLength > 0 && 2 * fadeLength < length;
        // Equal-power panning: pan 0 is left only, 1 is right only, and 0.5 gives both sides 0.707
        // of the gain.
        const float left = std::cos (voice.pan * juce::MathConstants<float>::halfPi) * voice.gain;
        const float right = std::sin (voice.pan * juce::MathConstants<float>::halfPi) * voice.gain;

        for (int i = from; i < to; ++i)
        {
            // Interpolation below reads index + 1, so a voice ends before the last source sample.
            // An empty sample has length - 1 = -1 and ends here at once.
            if (voice.position >= (double) (length - 1) || sourceChannels == 0)
            {
                voice.active = false;
                voice.sample = nullptr;
                break;
            }

            const auto index = (int) voice.position;
            // The share of the next source sample: position 10.25 mixes 0.75 of sample 10 with
            // 0.25 of sample 11.
            const auto frac = (float) (voice.position - index);

            float fade = 1.0f;
            if (fadeThisVoice)
            {
                // Fades follow the position in the source, so a voice with increment 2 passes
                // through them in half as many output samples.
                if (voice.position < fadeLength)
                    fade = (float) (voice.position / fadeLength);
                else if (voice.position > length - fadeLength)
                    fade = juce::jlimit (0.0f, 1.0f, (float) ((length - voice.position) / fadeLength));
            }

            for (int c = 0; c < outChannels; ++c)
            {
                // Outputs beyond the source's channels repeat its last one, so a mono sample feeds
                // both sides.
                const auto* src = sample.getReadPointer (std::min (c, sourceChannels - 1));
                const float value = src[index] + frac * (src[index + 1] - src[index]);
                float gain = voice.gain;
                // Mono output ignores pan and uses the plain gain.
                if (outChannels >= 2)
                    gain = c == 0 ? left : right;
                out.addSample (c, info.startSample + i, value * gain * fade);
            }

            voice.position += voice.increment;
        }
    }
}

void SequencerAudioSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // mixVoices adds to the buffer, so it must start out silent; the early return below then
    // leaves silence.
    info.clearActiveBufferRegion();

    // Taken at the start of a block only, so the whole block works with one snapshot.
    if (auto* incoming = pending_.exchange (nullptr))
        adoptSnapshot (incoming);

    if (startRequested_.exchange (false))
    {
        position_ = 0;
        nextTrigger_ = 0;
        freeVoices();
    }
    // A quick stop() then start() leaves both requests set. Voices are freed here before the loop
    // triggers new ones, so the restart still sounds from its first step.
    if (stopRequested_.exchange (false))
        freeVoices();

    if (! playing_.load() || current_ == nullptr || current_->loopLengthSamples < 1)
    {
        reportUse();
        return;
    }

    const auto& schedule = current_->schedule;
    const auto loopLength = current_->loopLengthSamples;
    const auto samplesPerStep = std::max (current_->samplesPerStep, 1);
    const auto totalSteps = std::max (current_->totalSteps, 1);
    int segmentStart = 0;
    int loopPos = 0;

    for (int i = 0; i < info.numSamples; ++i)
    {
        loopPos = (int) (position_ % loopLength);
        // The loop has come round, or has just begun, so its triggers start over.
        if (loopPos == 0)
            nextTrigger_ = 0;

        // Several triggers can share a sample, and each is used up before the mute check, so a
        // silenced row does not hold back the rest.
        while (nextTrigger_ < schedule.size() && schedule[nextTrigger_].position <= loopPos)
        {
            const auto row = schedule[nextTrigger_].row;
            ++nextTrigger_;

            if (row < 0 || row >= (int) current_->rows.size())
                continue;
            const auto& playback = current_->rows[(size_t) row];
            // Mute wins over solo: a row that is both stays silent.
            if (playback.muted || (current_->anySolo && ! playback.soloed))
                continue;

            // Voices sounding so far play up to this sample; the new one starts exactly here.
            mixVoices (info, segmentStart, i);
            segmentStart = i;
            triggerRow (row);
        }

        ++position_;
    }

    // Plays the voices from the last trigger to the end of the block, or through the whole block
    // if nothing was triggered.
    mixVoices (info, segmentStart, info.numSamples);
    // The remainder keeps the step in range in the samples left over after the last step: with
    // 5512 per step, position 88192 gives 16, which is shown as step 0.
    currentStep_.store ((loopPos / samplesPerStep) % totalSteps);
    stepPhase_.store ((float) (loopPos % samplesPerStep) / (float) samplesPerStep);
    // Done after mixing, so voices that ended in this block no longer hold back old snapshots.
    reportUse();
}

} // namespace tx5
