#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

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

/** Reads every sample of every channel; false when the stream is longer than a buffer holds or the read fails.
    A compressed file's claimed length is read no further than its decoder gives, so a few bytes claiming
    billions of samples take no more memory than the audio they hold. */
bool readWholeFile (juce::AudioFormatReader& reader, juce::AudioBuffer<float>& audio);

/** Reads count samples of every channel from first on, or as many as the stream holds; the buffer grows with
    what is read, so a claimed length costs no memory the audio does not fill. False when the read fails or the
    section is longer than a buffer holds. */
bool readSection (juce::AudioFormatReader& reader, juce::int64 first, juce::int64 count, juce::AudioBuffer<float>& audio);

/** Whether the stream runs longer than maxMs milliseconds by its length (a sample of exactly maxMs does not);
    a reader of no rate counts as longer. Decodes nothing. */
bool isLongerThan (const juce::AudioFormatReader& reader, int maxMs);

/** Opens the file with the manager's formats and reads it whole; false when no format reads it. */
bool readWholeFile (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& audio,
                    double& sampleRate);

/** Reads the whole stream when it lasts no longer than maxSeconds. A longer one is refused before any decode
    when its length is bounded by its bytes (PCM), and as soon as more than that is decoded otherwise, so a
    long file never costs more than the bound. False too when the read fails or the reader has no rate. */
bool readWholeFileWithin (juce::AudioFormatReader& reader, double maxSeconds, juce::AudioBuffer<float>& audio);

/** Reads the whole stream, no longer than maxSeconds as readWholeFileWithin, and resamples it to the target rate
    (Lagrange interpolation) when the stream's own rate differs by half a hertz or more. False as readWholeFile,
    and when either rate is one no device plays. */
bool readWholeFileAtRate (juce::AudioFormatReader& reader, double targetRate, juce::AudioBuffer<float>& audio,
                          double maxSeconds = std::numeric_limits<double>::infinity());

} // namespace tx5
