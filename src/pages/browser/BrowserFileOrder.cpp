/*
 * Lists a folder's audio files in an order that looks random yet repeats on each visit. The names
 * are sorted into a fixed starting order, the folder path is hashed to a seed, and a shuffle
 * driven by that seed rearranges them. A change to the hash, the draw or the comparison changes
 * the order users see.
 */
#include "pages/browser/BrowserFileOrder.h"

#include "core/FileUtils.h"

#include <algorithm>

namespace tx5
{

std::uint64_t fnv1a64 (const void* data, size_t numBytes) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    for (size_t i = 0; i < numBytes; ++i)
    {
        // FNV-1a needs the XOR before the multiplication; the unsigned product wraps modulo 2^64
        // by design.
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::uint32_t displayOrderSeed (const juce::String& folderPath)
{
    const auto utf8 = folderPath.toUTF8();
    // sizeInBytes counts the terminating zero, which must stay out of the hash.
    return static_cast<std::uint32_t> (fnv1a64 (utf8.getAddress(), utf8.sizeInBytes() - 1) & 0xffffffffULL);
}

std::uint32_t drawUpTo (std::mt19937& generator, std::uint32_t upper)
{
    // Computed in 64 bits so that the largest upper does not wrap to 0 and divide by zero.
    const auto range = static_cast<std::uint64_t> (upper) + 1;
    constexpr std::uint64_t maxOutput = 0xffffffffULL;
    for (;;)
    {
        const auto r = static_cast<std::uint64_t> (generator());
        // Outputs in an incomplete last block are redrawn to keep the remainders evenly likely.
        // For upper 2 the range is 3 and only 4294967295 is rejected; for range 4 every output is
        // accepted.
        if (r / range < maxOutput / range || maxOutput % range == range - 1)
            return static_cast<std::uint32_t> (r % range);
    }
}

void shuffleInDisplayOrder (juce::Array<juce::File>& files, std::uint32_t seed)
{
    std::mt19937 generator (seed);
    for (int i = 1; i < files.size(); ++i)
    {
        const auto j = static_cast<int> (drawUpTo (generator, static_cast<std::uint32_t> (i)));
        if (j != i)
            files.swap (i, j);
    }
}

namespace
{
int compareUpperCased (const juce::String& a, const juce::String& b)
{
    auto pa = a.getCharPointer();
    auto pb = b.getCharPointer();
    for (;;)
    {
        const auto ca = juce::CharacterFunctions::toUpperCase (pa.getAndAdvance());
        const auto cb = juce::CharacterFunctions::toUpperCase (pb.getAndAdvance());
        if (ca != cb)
            return ca < cb ? -1 : 1;
        // Both strings ended together. A shorter name has already lost its last comparison as 0
        // against a character, so "a" sorts before "ab" and neither pointer runs past its end.
        if (ca == 0)
            return 0;
    }
}
} // namespace

void sortByNameIgnoringCase (juce::Array<juce::File>& files)
{
    std::stable_sort (files.begin(), files.end(),
                      [] (const juce::File& a, const juce::File& b)
                      {
                          const auto nameA = a.getFileName();
                          const auto nameB = b.getFileName();
                          const auto folded = compareUpperCased (nameA, nameB);
                          if (folded != 0)
                              return folded < 0;
                          return nameA.compare (nameB) < 0;
                      });
}

juce::Array<juce::File> listFolderInDisplayOrder (const juce::File& folder)
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
    {
        const auto& file = entry.getFile();
        if (hasExtensionIgnoringCase (file, { "wav", "aif", "aiff" }) && isRegularFile (file))
            files.add (file);
    }

    // The shuffle moves positions, not names, so without this sort the result would follow the
    // listing order of the file system.
    sortByNameIgnoringCase (files);
    shuffleInDisplayOrder (files, displayOrderSeed (folder.getFullPathName()));
    return files;
}

} // namespace tx5
