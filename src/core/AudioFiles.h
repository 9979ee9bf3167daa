#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <limits>
#include <memory>

namespace tx5
{

/** Why a write gave no file. */
enum class AudioWriteFailure
{
    none,
    cannotOpenFile, // the old file could not be removed or the new one not opened
    noWriter,       // the format refused the rate, channel count or bit depth
    writeFailed
};

/** A streaming writer of a new audio file whose every write, the header's last update, the sync and the close
    are checked. A file that did not get through to its end is deleted, so nothing half written is left under its
    name. One thread at a time. */
class CheckedAudioFileWriter
{
public:
    CheckedAudioFileWriter (std::unique_ptr<juce::AudioFormatWriter> writer, juce::File file,
                            std::shared_ptr<bool> streamOutcome);
    /** An unfinished file is closed and deleted. */
    ~CheckedAudioFileWriter();

    juce::AudioFormatWriter& get() const noexcept { return *writer_; }

    /** Writes the header's final sizes, syncs and closes; true when everything got through. False deletes the
        file. Once only. */
    bool finish();

private:
    std::unique_ptr<juce::AudioFormatWriter> writer_;
    juce::File file_;
    std::shared_ptr<bool> streamOutcome_;
    bool finished_ = false;

    JUCE_DECLARE_NON_COPYABLE (CheckedAudioFileWriter)
};

/** A writer of the format, without metadata, on a file written from empty: a file of that name is replaced.
    Null when the file cannot be opened or the format makes no writer; failure, when given, says which. The
    file gets 0666 less the umask, or the permission bits of permissionsOf when that names a file. */
std::unique_ptr<CheckedAudioFileWriter> createAudioFileWriter (juce::AudioFormat& format, const juce::File& file,
                                                               double sampleRate, int numChannels, int bitsPerSample,
                                                               AudioWriteFailure* failure = nullptr,
                                                               const juce::File& permissionsOf = {});

/** The same for an integer PCM WAV file (32 bits are float, as JUCE writes them). */
std::unique_ptr<CheckedAudioFileWriter> createWavWriter (const juce::File& file, double sampleRate, int numChannels,
                                                         int bitsPerSample, AudioWriteFailure* failure = nullptr,
                                                         const juce::File& permissionsOf = {});

/** Writes samples [startSample, startSample + numSamples) of every channel as a WAV file; false when the range
    lies outside the buffer or the file cannot be written to its end (every write, the sync and the close are
    checked), and then no file is left. */
bool writeWavSection (const juce::File& file, const juce::AudioBuffer<float>& source, juce::int64 startSample,
                      juce::int64 numSamples, double sampleRate, int bitsPerSample,
                      AudioWriteFailure* failure = nullptr);

/** Writes the whole buffer, even an empty one, as a WAV file; permissionsOf as createAudioFileWriter. */
bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample,
                   AudioWriteFailure* failure = nullptr, const juce::File& permissionsOf = {});

/** Whether encodeInFormatOf writes this file's format: WAV, AIFF, FLAC or Ogg Vorbis by extension, case ignored.
    MP3 is not written (no encoder here). */
bool canEncodeFormatOf (const juce::File& file);

/** The audio encoded in memory, without metadata, in the format the file's extension names (WAV, AIFF, FLAC or
    Ogg Vorbis, the latter at about the bit rate of the file that is there now). Empty for another format or when
    the format refuses the rate, channel count or bit depth. */
juce::MemoryBlock encodeInFormatOf (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                                    int bitsPerSample);

/** How much of a user's audio file one read may decode. A read keeps at most maxChannels channels (a file with
    more is read as its first ones, never sized by its channel count) and refuses what would hold more than
    maxBytes of float samples over the channels it keeps or, where the job has a length, last longer than
    maxSeconds. */
struct DecodeBudget
{
    juce::int64 maxBytes = 0;
    int maxChannels = 2;
    double maxSeconds = std::numeric_limits<double>::infinity();

    /** Auditions, pads, the hit preview, rows and pattern previews: 60 s, at most a minute of stereo at 96 kHz. */
    static DecodeBudget oneShot() noexcept;
    /** Loops (pattern learning, batch mode, tempo decodes): ten minutes, at most that of stereo at 48 kHz. */
    static DecodeBudget loop() noexcept;
    /** A song or its stem (separation, the processing jobs, a wave preview selection): 30 minutes, every channel,
        no more than 30 minutes of stereo at 48 kHz take. */
    static DecodeBudget song() noexcept;
    /** A file the program wrote itself (stems, slices, variations, edits): every channel, as long as a buffer
        holds. */
    static DecodeBudget ownFile() noexcept;

    /** The channels a read of this reader keeps. */
    int channelsFor (const juce::AudioFormatReader& reader) const noexcept;
    /** The most samples per channel a read of this reader may keep by both bounds (0 for a reader of no rate). */
    juce::int64 maxSamplesFor (const juce::AudioFormatReader& reader) const noexcept;
    /** Whether the reader's claimed length is past the budget, or the reader has no rate; decodes nothing. A
        compressed stream's claim is not proof of its length: a read may still refuse it. */
    bool refuses (const juce::AudioFormatReader& reader) const noexcept;
};

/** Reads the whole stream within the budget. A longer one is refused before any decode when its length is bounded
    by its bytes (PCM), and as soon as more than the budget is decoded otherwise, so a few bytes claiming billions of
    samples cost no more than the audio they hold. A refusal is logged with the source's name, its length and the
    bound. False too when the read fails or the reader has no channel or rate. */
bool readWholeFile (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio, const DecodeBudget& budget,
                    const juce::File& source);

/** Opens the file with the manager's formats and reads it whole within the budget; false when no format reads it. */
bool readWholeFile (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& audio,
                    double& sampleRate, const DecodeBudget& budget);

/** Reads the whole stream within the budget and resamples it to the target rate (Lagrange interpolation) when the
    stream's own rate differs by half a hertz or more; the result is held to the budget too. False as readWholeFile,
    and when either rate is one no device plays. */
bool readWholeFileAtRate (juce::AudioFormatReader& reader, double targetRate, juce::AudioBuffer<float>& audio,
                          const DecodeBudget& budget, const juce::File& source);

/** Reads count samples of the channels the budget keeps from first on, or as many as the stream holds; the buffer
    grows with what is read, so a claimed length costs no memory the audio does not fill. A section past the budget
    is refused (and logged) before it is decoded. False when the read fails. */
bool readSection (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count, juce::AudioBuffer<float>& audio,
                  const DecodeBudget& budget, const juce::File& source);

/** Reads count samples from first on (or as many as the stream holds) mixed to one channel, every channel at gain
    1 / channels, block by block: the channel count a header claims sizes one block, never the read. The result
    grows with what is decoded and is refused (and logged) past the budget's bytes or seconds for one channel.
    False when the read fails or the reader has no channel or rate. */
bool readMonoSection (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count, juce::AudioBuffer<float>& mono,
                      const DecodeBudget& budget, const juce::File& source);

/** Reads numSamples from readerStart into the block's channels from destStart on, for a caller that streams a file
    through a buffer of its own: nothing is allocated, and a file with more channels than the block is read as its
    first ones. False when the range does not fit the block or the read fails. */
bool readBlock (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& block, int destStart, int numSamples,
                juce::int64 readerStart);

/** Streams samples [first, first + count) of every channel of the reader block by block into a new file at work,
    in the format and quality encodeInFormatOf chooses for target, at the reader's rate and bit depth and with
    target's permission bits: the memory used is one block whatever the range. shouldStop, asked between blocks,
    ends the copy. False when the format makes no writer, a read or a write fails, the range lies outside the
    reader or the copy was stopped; then no work file is left. Any thread but the audio thread. */
bool writeRangeInFormatOf (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count,
                           const juce::File& target, const juce::File& work, const std::function<bool()>& shouldStop);

} // namespace tx5
