#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

namespace tx5::test
{

/** Silence of the given length. */
juce::AudioBuffer<float> makeSilence (int numChannels, int numSamples);

/** Single-sample clicks (a short decaying burst when burstSamples > 1) at the given times in seconds. */
juce::AudioBuffer<float> makeClicks (const std::vector<double>& timesSeconds, double sampleRate, double lengthSeconds,
                                     int numChannels = 1, float amplitude = 0.9f, int burstSamples = 1);

/** A click track: one click every 60 / bpm seconds, starting at offsetSeconds. */
juce::AudioBuffer<float> makeClickTrack (double bpm, double sampleRate, double lengthSeconds, int numChannels = 1,
                                         double offsetSeconds = 0.0, int burstSamples = 64);

/** A sine tone, optionally only between startSeconds and startSeconds + burstSeconds. */
juce::AudioBuffer<float> makeSine (double frequency, double sampleRate, double lengthSeconds, int numChannels = 1,
                                   float amplitude = 0.5f, double startSeconds = 0.0, double burstSeconds = -1.0);

/** White noise bursts of the given length at the given times (fixed seed). */
juce::AudioBuffer<float> makeNoiseBursts (const std::vector<double>& timesSeconds, double burstSeconds,
                                          double sampleRate, double lengthSeconds, int numChannels = 1,
                                          float amplitude = 0.5f);

enum class FixtureFormat
{
    wav,
    aiff,
    flac,
    mp3,
    ogg
};

/** Writes the buffer as a file (integer PCM of the given bits; MP3 through the lame encoder at 192 kbit/s, Ogg
    Vorbis through sox at quality 5). Returns false when writing fails. */
bool writeAudioFile (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate,
                     FixtureFormat format = FixtureFormat::wav, int bitsPerSample = 16);

/** Reads a file through the program's audio-format helper. */
bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& buffer, double& sampleRate);

/** True when both have the same shape and bit-identical samples. */
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

/** The mean distance in samples between the rising zero crossings of the channel within [start, end): the
    period of a tone. 0 with fewer than two crossings. */
double risingZeroCrossingPeriod (const juce::AudioBuffer<float>& audio, int channel, int start, int end);

/** A 16-bit stereo WAV file's bytes, eight silent frames, whose one chunk claims declaredLength bytes: "data"
    for the sample data itself, any other name for a 16-byte chunk before it. */
juce::MemoryBlock makeWavClaimingChunk (const char* chunk, std::uint32_t declaredLength);

/** A real mono 16-bit FLAC of the given length whose STREAMINFO claims claimedSamples. */
juce::MemoryBlock makeFlacClaimingSamples (int realSamples, juce::int64 claimedSamples);

/** A real mono MP3 of a few frames (LAME, about 2 KB) whose "Info" tag claims claimedFrames frames. Empty when
    the encoder fails. */
juce::MemoryBlock makeMp3ClaimingFrames (std::uint32_t claimedFrames);

/** A mono 16-bit WAV of the given frames (a quiet tone) whose header gives the sample rate. */
juce::MemoryBlock makeWavAtRate (int sampleRate, int frames);

/** A real Ogg Vorbis of the given channels and samples at 44.1 kHz whose last page's granule position claims
    claimedSamples (its CRC made right again). */
juce::MemoryBlock makeOggClaimingChannels (int channels, int realSamples, juce::int64 claimedSamples);

/** An honest Ogg Vorbis of the given channels and length at 44.1 kHz, a tone on its first two channels and silence
    on the others, a few kilobytes however long: one encoded block repeated. */
juce::MemoryBlock makeLongOgg (int channels, double seconds);
/** An RF64 WAV whose "ds64" gives the data chunk's real length, followed by a "smpl" chunk claiming 4 GB. */
juce::MemoryBlock makeRf64WithHugeSamplerChunk();

/** An RF64 WAV of 100 bytes of mono 16-bit data whose "ds64" claims dataLength bytes of it. */
juce::MemoryBlock makeRf64ClaimingData (juce::int64 dataLength);

/** An honest 16-bit PCM WAV of frames frames whose sample data, all zeros, is a hole of the file (made with
    truncate after its header): gigabytes that take no disk. False when the file cannot be made. */
bool writeSparseWav (const juce::File& file, int channels, int sampleRate, juce::int64 frames);

/** The largest honest 16-bit stereo WAV: 4 GB of sample data, 6.8 hours at 44.1 kHz. */
constexpr juce::int64 largestStereoWavFrames = (0xffffffffLL - 36) / 4;

} // namespace tx5::test
