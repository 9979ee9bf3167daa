/*
 * Plays the loaded sample, or its rendered preview, block by block on the audio thread, applying
 * trim, gain and fades and then, for the unrendered sample, the effect chain. The message thread
 * does not change a published buffer: a load or a new preview publishes a fresh PlaySet, which the
 * next block adopts, and a 100 ms timer frees the sets left behind. The scalar controls are read
 * once per block, so a change made during a block is heard in the next. Status lines travel the
 * other way, through a fifo that the audio thread fills and the timer empties.
 */
#include "editor/BufferSource.h"

#include "editor/EditorTrace.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tx5::tx4juce
{
namespace
{
// Blocks played by every buffer source of the process; each 200th writes the status lines.
std::atomic<std::uint64_t> playedBlocks { 0 };
constexpr std::uint64_t statusInterval = 200;

// The writers keep the fractions in 0..1; a value outside (or not a number) must still index the buffer.
float fraction (float value, float fallback) noexcept
{
    // jlimit's comparisons are false for NaN and would return it, hence the isfinite test; an
    // infinite value gets the fallback too.
    return std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : fallback;
}

bool hasSamples (const juce::AudioBuffer<float>* buffer) noexcept
{
    return buffer != nullptr && buffer->getNumChannels() > 0 && buffer->getNumSamples() > 0;
}

const char* onOff (bool on)
{
    return on ? "ON" : "OFF";
}
} // namespace

BufferSource::BufferSource()
{
    // An empty set is published first so that latest(), which the getters and setPreviewBuffer
    // dereference unchecked, is not null.
    auto empty = std::make_unique<PlaySet>();
    empty->source = std::make_shared<const Buffer>();
    empty->preview = empty->source;
    playSets_.publish (std::move (empty));
    startTimer (100);
}

BufferSource::~BufferSource()
{
    stopTimer();
    // Lines queued since the last timer tick would otherwise be lost.
    writeAudioThreadLines();
}

void BufferSource::prepareToPlay (int samplesPerBlockExpected, double)
{
    position = 0;
    effects.prepare (samplesPerBlockExpected, 2);
}

void BufferSource::loadMonoAudio (const std::vector<float>& samples, int newSampleRate)
{
    Buffer source (2, (int) samples.size());
    for (int channel = 0; channel < 2; ++channel)
        std::copy (samples.begin(), samples.end(), source.getWritePointer (channel));
    loadSource (std::move (source), newSampleRate);
}

void BufferSource::loadAudio (const juce::AudioBuffer<float>& audio, int newSampleRate)
{
    // Audio without channels still gives one channel, which the loop fills with zeros because a
    // new buffer's memory is uninitialised.
    const auto channels = juce::jlimit (1, 2, audio.getNumChannels());
    Buffer source (channels, audio.getNumSamples());
    for (int channel = 0; channel < channels; ++channel)
    {
        if (channel < audio.getNumChannels() && ! audio.hasBeenCleared())
            source.copyFrom (channel, 0, audio, channel, 0, audio.getNumSamples());
        else
            source.clear (channel, 0, audio.getNumSamples());
    }
    loadSource (std::move (source), newSampleRate);
}

void BufferSource::loadSource (Buffer source, int newSampleRate)
{
    sampleRate = (double) newSampleRate;
    effects.setSampleRate ((double) newSampleRate);
    auto set = std::make_unique<PlaySet>();
    set->source = std::make_shared<const Buffer> (std::move (source));
    set->preview = std::make_shared<const Buffer>();
    playSets_.publish (std::move (set));
    // Rewound after the publish: if done earlier, a block still playing the old buffer could move
    // the position on before the new one arrives.
    position = 0;
}

void BufferSource::setPreviewBuffer (juce::AudioBuffer<float> preview)
{
    auto set = std::make_unique<PlaySet>();
    // The loaded audio is shared with the set before, so a new preview does not copy it.
    set->source = playSets_.latest()->source;
    set->preview = std::make_shared<const Buffer> (std::move (preview));
    playSets_.publish (std::move (set));
}

void BufferSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The play set and the chain are adopted before any early return, so a stopped source also
    // lets go of replaced objects and the timer can free them.
    const auto* playSet = playSets_.acquire();
    auto* chain = effects.adoptRealtimeChain();

    auto* output = info.buffer;
    const auto numSamples = std::max (info.numSamples, 0);
    if (output == nullptr || output->getNumChannels() == 0)
        return;

    auto* left = output->getWritePointer (0, info.startSample);
    auto* right = output->getNumChannels() >= 2 ? output->getWritePointer (1, info.startSample) : nullptr;
    const auto silenceFrom = [&] (int from)
    {
        juce::FloatVectorOperations::clear (left + from, numSamples - from);
        if (right != nullptr)
            juce::FloatVectorOperations::clear (right + from, numSamples - from);
    };

    if (! playing.load())
    {
        silenceFrom (0);
        return;
    }

    const auto previewOn = previewMode.load();
    const auto* source = playSet != nullptr ? playSet->source.get() : nullptr;
    const auto* preview = playSet != nullptr ? playSet->preview.get() : nullptr;
    const auto playPreview = previewOn && hasSamples (preview);
    const auto* play = playPreview ? preview : source;
    if (! hasSamples (play))
    {
        queueLine ({ AudioThreadLine::Kind::noAudio });
        silenceFrom (0);
        return;
    }

    const auto length = play->getNumSamples();
    const auto* sourceLeft = play->getReadPointer (0);
    const auto* sourceRight = play->getNumChannels() >= 2 ? play->getReadPointer (1) : sourceLeft;

    // Single-precision products, truncated (the final edit rounds its region; the preview does not).
    const auto startIndex = (int) ((float) length * fraction (trimStart.load(), 0.0f));
    const auto endIndex = (int) ((float) length * fraction (trimEnd.load(), 1.0f));
    // For 1000 samples with trimStart 0.25 and trimEnd 0.75, the region runs from 250 up to but
    // not including 750, so it is 500 long. The minimum of 1 keeps the fade arithmetic usable when
    // the trims meet or cross.
    const auto regionLength = std::max (endIndex - startIndex, 1);

    const auto blockGain = gain.load();
    const auto fadeInAt = fadeIn.load();
    const auto fadeOutAt = fadeOut.load();
    const auto loop = looping.load();
    const auto startPosition = position.load();
    auto current = std::max (startPosition, 0);
    auto ended = false;

    for (int i = 0; i < numSamples; ++i)
    {
        // index = startIndex + current, compared without overflow
        if (current >= endIndex - startIndex || current >= length - startIndex)
        {
            // With trimStart at 1, startIndex equals length, so there is nothing to loop over and
            // playback ends. An empty region elsewhere, when looping, repeats the one sample at
            // startIndex.
            if (! loop || startIndex >= length)
            {
                ended = true;
                silenceFrom (i);
                break;
            }
            current = 0;
        }

        const auto index = startIndex + current;
        auto l = blockGain * sourceLeft[index];
        auto r = blockGain * sourceRight[index];

        // The gain rises from 0 at the region's start: 500 samples with fadeIn 0.25 give fadeEnd
        // 125, so current 25 plays at factor 0.2.
        if (fadeInAt > 0.001f)
        {
            const auto fadeEnd = (float) regionLength * fadeInAt;
            if (current < (int) fadeEnd)
            {
                const auto factor = fadeEnd > 0.0f ? (float) current / fadeEnd : 1.0f;
                l *= factor;
                r *= factor;
            }
        }

        // In the same region, fadeOut 0.75 puts fadeStart at 375, so current 425 plays at 1 - 50 /
        // 125 = 0.6. Where the two fades overlap, their factors multiply.
        if (fadeOutAt < 0.999f)
        {
            const auto fadeStart = (float) regionLength * fadeOutAt;
            const auto fadeStartIndex = (int) fadeStart;
            if (current > fadeStartIndex)
            {
                const auto factor = juce::jlimit (0.0f, 1.0f, 1.0f - (float) (current - fadeStartIndex)
                                                                          / std::max ((float) regionLength - fadeStart, 1.0f));
                l *= factor;
                r *= factor;
            }
        }

        left[i] = l;
        if (right != nullptr)
            right[i] = r;
        ++current;
    }

    // A rewind the message thread made during the block wins over this block's position and stop.
    auto expected = startPosition;
    // If the block began at 1000 and the position was set to 0 meanwhile, the exchange fails: 0
    // stays, and reaching the end does not clear playing.
    if (position.compare_exchange_strong (expected, current) && ended)
        playing = false;

    const auto report = ++playedBlocks % statusInterval == 0;
    if (report)
        queueLine ({ AudioThreadLine::Kind::status, previewOn, length, source != nullptr ? source->getNumSamples() : 0 });

    if (playPreview)
        return; // the preview has been through the chain already

    if (report)
    {
        AudioThreadLine line { AudioThreadLine::Kind::realtime };
        line.compressorOn = chain != nullptr && chain->getCompressor()->isEnabled();
        line.eqOn = chain != nullptr && chain->getEQ()->isEnabled();
        line.fadeIn = fadeInAt;
        line.fadeOut = fadeOutAt;
        queueLine (line);
    }
    // Also covers the silence written after the region's end, because the sample loop breaks
    // rather than returns.
    effects.processRealtime (output->getArrayOfWritePointers(), output->getNumChannels(), info.startSample,
                             numSamples);
}

void BufferSource::queueLine (const AudioThreadLine& line) noexcept
{
    // Dropped when the message thread has fallen this far behind.
    int start1, size1, start2, size2;
    // A request for one slot cannot wrap, so only the first range counts; its size is 0 when the
    // fifo is full.
    lineFifo_.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 > 0)
        lines_[(size_t) start1] = line;
    lineFifo_.finishedWrite (size1);
}

void BufferSource::writeAudioThreadLines()
{
    int start1, size1, start2, size2;
    // The ready lines may wrap round the ring: 5 lines from slot 254 of 256 come as 254 to 255 and
    // then 0 to 2. The slots are handed back only after writing, so the audio thread cannot
    // overwrite them before.
    lineFifo_.prepareToRead (lineFifo_.getNumReady(), start1, size1, start2, size2);
    const auto writeLine = [] (const AudioThreadLine& line)
    {
        switch (line.kind)
        {
            case AudioThreadLine::Kind::noAudio:
                trace ("BufferSource: No audio data loaded!");
                break;
            case AudioThreadLine::Kind::status:
                trace ("BufferSource: previewMode=", onOff (line.previewMode), ", srcLen=", line.length,
                       ", origLen=", line.sourceLength);
                break;
            case AudioThreadLine::Kind::realtime:
                trace ("BufferSource: RT processing - Comp=", onOff (line.compressorOn), ", EQ=", onOff (line.eqOn),
                       ", fadeIn=", line.fadeIn, ", fadeOut=", line.fadeOut);
                break;
        }
    };
    for (int i = 0; i < size1; ++i)
        writeLine (lines_[(size_t) (start1 + i)]);
    for (int i = 0; i < size2; ++i)
        writeLine (lines_[(size_t) (start2 + i)]);
    lineFifo_.finishedRead (size1 + size2);
}

void BufferSource::timerCallback()
{
    writeAudioThreadLines();
    // publish collects too, but a set adopted away after the last publish would stay in memory
    // until the next one without this call.
    playSets_.collectGarbage();
    effects.collectGarbage();
}

} // namespace tx5::tx4juce
