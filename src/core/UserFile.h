#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tx5
{

/** How a read of a per-user file ended. */
enum class UserFileRead
{
    missing,    // nothing at the path, or an empty file
    read,       // the content is there
    movedAside, // not a regular file (also behind a link), over its bound or not parsing: kept as "<name>.bak"
    unreadable  // could not be read (permissions, an I/O error): left as it is, and nothing replaces it
};

/** The one reader and writer of the per-user files (stores, caches, presets, sessions) and of what comes from
    outside in their formats (an imported file, a network answer). A read opens without blocking and refuses
    anything but a regular file, checks the size bound before a byte is read, and parses JSON only after the
    nesting guard; what it refuses is moved aside before anything can be written in its place. A file that
    could not be read is held: no write of this process replaces it until a later read succeeds. Any thread. */
struct UserFile
{
    /** Bounds with room over measured large files: a store of 10^5 classified samples (training data about
        70 MB, the analysis and folder caches less) and the small stores, presets and sessions. */
    static constexpr juce::int64 largeFileBytes = 256ll * 1024 * 1024;
    static constexpr juce::int64 smallFileBytes = 16ll * 1024 * 1024;
    /** Property files: "Tobrix5.settings" holds the classifications by hand (10^5 samples about 10 MB);
        "Tobrix5.ini" a few recent files and options. */
    static constexpr juce::int64 settingsFileBytes = 64ll * 1024 * 1024;
    static constexpr juce::int64 optionsFileBytes = 1024 * 1024;
    /** JSON nested deeper than this is refused before the parser, which recurses once per level. */
    static constexpr int maxJsonDepth = 64;

    struct Bytes
    {
        UserFileRead outcome = UserFileRead::missing;
        juce::MemoryBlock data;
    };

    struct Json
    {
        UserFileRead outcome = UserFileRead::missing;
        juce::var value; // void unless read
    };

    /** The file's bytes, or why there are none. */
    static Bytes readBytes (const juce::File& file, juce::int64 maxBytes);

    /** A file the user chose (an import): the same checks and bound, but nothing is moved aside or held. */
    static Bytes readChosen (const juce::File& file, juce::int64 maxBytes);

    /** The file's JSON: an empty file reads as missing, one that does not parse (or nests too deep) is moved
        aside. */
    static Json readJson (const juce::File& file, juce::int64 maxBytes);

    /** Only the checks before the read: the file is there, regular, within its bound and readable. A property
        file goes through this before JUCE parses it. */
    static UserFileRead check (const juce::File& file, juce::int64 maxBytes);

    /** JSON from elsewhere (a network answer, a value inside a property file): void when longer than maxBytes,
        nested too deep or not parsing. */
    static juce::var parseJson (const juce::String& text, juce::int64 maxBytes);

    /** A network answer, read in pieces while keepReading (when set) holds: false when it ends early or is
        longer than maxBytes, which is not read past. */
    static bool readStream (juce::InputStream& in, juce::int64 maxBytes, juce::MemoryBlock& data,
                            const std::function<bool()>& keepReading = {});

    /** Moves aside a file whose content its store refused although it parsed (another shape). */
    static void refuse (const juce::File& file);

    /** Writes the whole file through a temporary sibling, under the settings lock. False when the write failed
        or the file is held because it could not be read. */
    static bool write (const juce::File& file, const juce::String& text);
    static bool write (const juce::File& file, const juce::MemoryBlock& data);

    /** True when the last read of the file in this process could not read it. */
    static bool isHeld (const juce::File& file);
};

/** True when the text nests JSON arrays and objects no deeper than maxDepth (strings are skipped). */
bool isShallowJson (const juce::String& text, int maxDepth = UserFile::maxJsonDepth);

/** Seams for tests: root may read and write anywhere. */
struct UserFileTestHooks
{
    /** When set and true for a file, its read fails as an I/O error would. */
    static inline std::function<bool (const juce::File& file)> failRead;
    /** When set and false for a file, its write fails as a full disk would. */
    static inline std::function<bool (const juce::File& file)> allowWrite;
};

} // namespace tx5
