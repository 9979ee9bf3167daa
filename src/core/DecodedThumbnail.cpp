#include "core/DecodedThumbnail.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tx5
{

/** Decodes the file a block per time slice and keeps one minimum and maximum per thumbnail sample and channel,
    as the thumbnail's own levels are kept; once the decoder has given all it has, it puts them in the form a
    thumbnail loads (the form its cache keeps) and tells the thumbnail. */
class DecodedThumbnail::Read final : public juce::TimeSliceClient
{
public:
    Read (std::unique_ptr<juce::AudioFormatReader> readerToUse, int samplesPerThumbSample, juce::int64 sourceHash,
          juce::AsyncUpdater& ownerToTell)
        : hash (sourceHash), reader_ (std::move (readerToUse)), samplesPerThumbSample_ (samplesPerThumbSample),
          owner_ (ownerToTell)
    {
        // A block of about 64k values whatever the channel count, and no more than a bounded length needs.
        const auto channels = (int) reader_->numChannels;
        auto blockSamples = samplesPerThumbSample * juce::jmax (1, (1 << 16) / (samplesPerThumbSample * channels));
        if (! lengthIsUnconfirmed (*reader_))
            blockSamples = (int) juce::jmax ((juce::int64) 1, juce::jmin ((juce::int64) blockSamples, reader_->lengthInSamples));
        block_.setSize (channels, blockSamples);
    }

    const juce::int64 hash;

    bool isDone() const { return done_.load (std::memory_order_acquire); }

    /** The levels in the form AudioThumbnail::loadFrom reads; once done. */
    const juce::MemoryBlock& levels() const { return levels_; }

    int useTimeSlice() override
    {
        if (isDone())
            return -1;
        // A compressed format's reader lowers its length once its decoder has run out.
        const auto remaining = reader_->lengthInSamples - position_;
        if (remaining > 0)
        {
            const auto count = (int) juce::jmin ((juce::int64) block_.getNumSamples(), remaining);
            const auto readOk = readBlock (*reader_, block_, 0, count, position_);
            addLevels (count);
            position_ += count;
            if (readOk && position_ < reader_->lengthInSamples)
                return 0;
        }
        finish();
        owner_.triggerAsyncUpdate();
        return -1;
    }

private:
    void addLevels (int count)
    {
        for (int start = 0; start < count; start += samplesPerThumbSample_)
            for (int c = 0; c < block_.getNumChannels(); ++c)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (
                    block_.getReadPointer (c, start), juce::jmin (samplesPerThumbSample_, count - start));
                // As the thumbnail keeps a level: a byte each, never equal.
                auto low = (std::int8_t) juce::jlimit (-128, 127, juce::roundToInt (range.getStart() * 127.0f));
                auto high = (std::int8_t) juce::jlimit (-128, 127, juce::roundToInt (range.getEnd() * 127.0f));
                if (low == high)
                {
                    if (high == 127)
                        --low;
                    else
                        ++high;
                }
                values_.push_back (low);
                values_.push_back (high);
            }
    }

    void finish()
    {
        const auto length = juce::jmin (position_, juce::jmax ((juce::int64) 0, reader_->lengthInSamples));
        const auto channels = block_.getNumChannels();
        const auto thumbSamples = (int) ((length + samplesPerThumbSample_ - 1) / samplesPerThumbSample_);
        juce::MemoryOutputStream out (levels_, false);
        out.write ("jatm", 4);
        out.writeInt (samplesPerThumbSample_);
        out.writeInt64 (length); // the source's length
        out.writeInt64 (length); // of which read
        out.writeInt (thumbSamples);
        out.writeInt (channels);
        out.writeInt ((int) reader_->sampleRate);
        out.writeInt64 (0); // reserved
        out.writeInt64 (0);
        if (thumbSamples > 0)
            out.write (values_.data(), (size_t) thumbSamples * (size_t) channels * 2);
        out.flush();
        values_ = {};
        reader_.reset();
        done_.store (true, std::memory_order_release);
    }

    std::unique_ptr<juce::AudioFormatReader> reader_;
    const int samplesPerThumbSample_;
    juce::AsyncUpdater& owner_;
    juce::AudioBuffer<float> block_;
    juce::int64 position_ = 0;
    std::vector<std::int8_t> values_;
    juce::MemoryBlock levels_;
    std::atomic<bool> done_ { false };
};

DecodedThumbnail::DecodedThumbnail (int samplesPerThumbSample, juce::AudioFormatManager& formats,
                                    juce::AudioThumbnailCache& cache)
    : AudioThumbnail (samplesPerThumbSample, formats, cache),
      samplesPerThumbSample_ (samplesPerThumbSample),
      formats_ (formats),
      cache_ (cache)
{
}

DecodedThumbnail::~DecodedThumbnail()
{
    stopRead();
}

bool DecodedThumbnail::setFile (const juce::File& file)
{
    clear();
    const auto hash = file.hashCode64() ^ file.getLastModificationTime().toMilliseconds();
    if (cache_.loadThumb (*this, hash) && isFullyLoaded())
        return true;

    std::unique_ptr<juce::AudioFormatReader> reader (formats_.createReaderFor (file));
    if (reader == nullptr || reader->numChannels < 1)
    {
        clear();
        return false;
    }

    // A length the bytes bound is shown at once; a compressed file's only once its decoder has given it.
    reset ((int) reader->numChannels, reader->sampleRate, lengthIsUnconfirmed (*reader) ? 0 : reader->lengthInSamples);
    read_ = std::make_unique<Read> (std::move (reader), samplesPerThumbSample_, hash, static_cast<juce::AsyncUpdater&> (*this));
    cache_.getTimeSliceThread().addTimeSliceClient (read_.get());
    return true;
}

bool DecodedThumbnail::setSource (juce::InputSource* source)
{
    delete source;
    clear();
    return false;
}

void DecodedThumbnail::clear()
{
    stopRead();
    AudioThumbnail::clear();
}

bool DecodedThumbnail::isFullyLoaded() const noexcept
{
    return read_ == nullptr && AudioThumbnail::isFullyLoaded();
}

void DecodedThumbnail::stopRead()
{
    if (read_ == nullptr)
        return;
    // Waits for a slice that is running.
    cache_.getTimeSliceThread().removeTimeSliceClient (read_.get());
    read_.reset();
    cancelPendingUpdate();
}

void DecodedThumbnail::handleAsyncUpdate()
{
    if (read_ == nullptr || ! read_->isDone())
        return;
    const auto levels = read_->levels();
    const auto hash = read_->hash;
    stopRead();
    juce::MemoryInputStream in (levels, false);
    loadFrom (in);
    cache_.storeThumb (*this, hash);
    if (onLoaded)
        onLoaded();
}

} // namespace tx5
