#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <optional>

namespace tx5
{

/** Registers WAV, AIFF, FLAC, Ogg Vorbis and MP3 with the manager. MP3 files are trimmed by the encoder
    delay and padding of their LAME/Xing tag, so an MP3 reads with the length and timing of its source. A
    reader is made only for a regular file: a fifo, socket or device, also behind a link, would block its open. */
void registerBasicFormats (juce::AudioFormatManager& manager);

/** True for the sample files the program lists and takes: ".wav", ".aif", ".aiff", ".flac", ".mp3" and ".ogg",
    in any case. */
bool isSampleAudioFile (const juce::File& file);

/** Those extensions as a file chooser's pattern, each in lower and in upper case: the chooser matches case. */
juce::String sampleAudioFilePattern();

/** Whether an audio device could play this rate (1 kHz to 768 kHz). The program's formats refuse a file of any
    other rate as unreadable, so no read, resample or analysis is ever sized by such a rate. */
bool isPlayableSampleRate (double sampleRate);

/** True for a reader of a compressed format (FLAC, Ogg Vorbis, MP3) whose length is still its header's claim:
    the bytes cannot confirm it, so a whole-file read grows with what the decoder gives, and the length is lowered
    to where the decoder ran out, once a read from the start has got there. Until then it is no more than the
    file's bytes could hold at the most samples per byte its format codes. */
bool lengthIsUnconfirmed (const juce::AudioFormatReader& reader);

/** Gapless information of an MP3 file's LAME tag. */
struct Mp3GaplessInfo
{
    juce::int64 leadingSamplesToSkip = 0; // encoder delay plus the decoder's own delay
    juce::int64 lengthInSamples = 0;      // the source's length
};

/** Reads the LAME tag at the stream's start; leaves the stream at position 0. */
std::optional<Mp3GaplessInfo> readMp3GaplessInfo (juce::InputStream& stream);

/** JUCE's MP3 decoder with the gapless trim applied. */
class TrimmedMp3AudioFormat final : public juce::MP3AudioFormat
{
public:
    bool canHandleFile (const juce::File& file) override;
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
};

} // namespace tx5
