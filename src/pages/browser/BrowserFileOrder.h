#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <random>

namespace tx5
{

/** 64-bit FNV-1a of the bytes. */
std::uint64_t fnv1a64 (const void* data, size_t numBytes) noexcept;

/** The low 32 bits of the FNV-1a hash of the path's UTF-8 bytes: the seed of a folder's display order. */
std::uint32_t displayOrderSeed (const juce::String& folderPath);

/** Draws from 0..upper (inclusive) by rejection on the generator's raw 32-bit outputs. The draw is part of
    the stored display order, so it is written out rather than left to a library distribution. */
std::uint32_t drawUpTo (std::mt19937& generator, std::uint32_t upper);

/** Swaps position i (from 1 up) with a draw from 0..i; the same seed always gives the same order. */
void shuffleInDisplayOrder (juce::Array<juce::File>& files, std::uint32_t seed);

/** Ascending by file name with each character upper-cased; equal names fall back to the exact name, so the
    order never depends on the listing order. */
void sortByNameIgnoringCase (juce::Array<juce::File>& files);

/** The folder's own audio files (".wav", ".aif", ".aiff" in any case; regular files only, also behind links),
    sorted and shuffled by the folder's path. Any thread. */
juce::Array<juce::File> listFolderInDisplayOrder (const juce::File& folder);

} // namespace tx5
