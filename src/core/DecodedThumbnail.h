#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

#include <functional>
#include <memory>

namespace tx5
{

/** A thumbnail whose levels come from what a file's decoder really gives, read on the cache's thread: its tables
    grow with the decoded audio and never with the length, rate or channel count a header claims, and the message
    thread only opens the file and takes the finished levels. A file whose bytes bound its length (WAV, AIFF)
    shows that length as soon as its source is set; a compressed one shows its length once it has been decoded.
    A new source, clear() or the thumbnail's end stops the read before. It is drawn from its levels alone, never
    by reading the file while painting, so its samples per level must suit the finest view drawn. Must go before
    its cache. Message thread. */
class DecodedThumbnail final : public juce::AudioThumbnail, private juce::AsyncUpdater
{
public:
    /** The formats are read on the cache's thread. */
    DecodedThumbnail (int samplesPerThumbSample, juce::AudioFormatManager& formats, juce::AudioThumbnailCache& cache);
    ~DecodedThumbnail() override;

    /** Starts reading the file with the format its name gives, or takes its levels from the cache (a file
        changed since reads again); false (and an empty thumbnail) when no format reads it. */
    bool setFile (const juce::File& file);
    void clear() override;
    /** False while a read runs. */
    bool isFullyLoaded() const noexcept override;

    /** Called once the levels of a read are in. */
    std::function<void()> onLoaded;

private:
    class Read;

    /** Refused: a stream is tried against every format, so a file that its own format refuses would be read
        as another. */
    bool setSource (juce::InputSource* source) override;

    void stopRead();
    void handleAsyncUpdate() override;

    const int samplesPerThumbSample_;
    juce::AudioFormatManager& formats_;
    juce::AudioThumbnailCache& cache_;
    std::unique_ptr<Read> read_;
};

} // namespace tx5
