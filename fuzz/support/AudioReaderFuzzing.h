#pragma once

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tx5::fuzz
{

/** Opens the bytes as a file of the given extension through the program's audio-format helper, reads it whole
    as the program's whole-file readers do, then reads the start, the end and a seek into the middle, as the
    streaming readers do. */
inline int readAudioFile (const char* extension, const std::uint8_t* data, std::size_t size)
{
    static auto* const manager = []
    {
        auto* m = new juce::AudioFormatManager();
        registerBasicFormats (*m);
        return m;
    }();

    auto* format = manager->findFormatForFileExtension (extension);
    std::unique_ptr<juce::AudioFormatReader> reader (
        format->createReaderFor (new juce::MemoryInputStream (data, size, false), true));
    if (reader == nullptr)
        return 0;

    juce::AudioBuffer<float> whole;
    readWholeFile (*reader, whole, DecodeBudget::ownFile(), {});

    // Enough to run every decoding path without letting a header's claimed length turn into a slow run.
    constexpr int maxChannels = 8;
    constexpr int blockSamples = 4096;
    const auto channels = (int) juce::jmin ((juce::uint32) maxChannels, reader->numChannels);
    juce::AudioBuffer<float> buffer (juce::jmax (1, channels), blockSamples);

    const auto length = reader->lengthInSamples;
    for (const auto start : { juce::int64 (0), length / 2, length - blockSamples, length - 1 })
        reader->read (buffer.getArrayOfWritePointers(), channels, start, blockSamples);
    return 0;
}

} // namespace tx5::fuzz
