#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace tx5::fuzz
{

/** Once per process: HOME and TMPDIR point at a fresh folder (removed at exit), so the per-user folder is
    a scratch one, and log lines go nowhere. Returns that folder. */
inline juce::File prepareEnvironment()
{
    struct Sandbox
    {
        struct SilentLogger final : juce::Logger
        {
            void logMessage (const juce::String&) override {}
        };

        Sandbox()
        {
            // mkdtemp: fuzz targets run side by side, and a folder name taken by check-then-create could be
            // shared by two of them, one deleting it at exit while the other still writes there.
            const auto parent = juce::String (std::getenv ("TMPDIR") != nullptr ? std::getenv ("TMPDIR") : "/tmp");
            auto pattern = (parent + "/tx5-fuzz-XXXXXX").toStdString();
            if (mkdtemp (pattern.data()) == nullptr)
                std::abort();
            folder = juce::File (juce::String (pattern));
            setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
            setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
            juce::Logger::setCurrentLogger (&logger);
        }

        ~Sandbox()
        {
            juce::Logger::setCurrentLogger (nullptr);
            folder.deleteRecursively();
        }

        juce::File folder;
        SilentLogger logger;
    };

    static Sandbox sandbox;
    return sandbox.folder;
}

/** Replaces the file with exactly the input's bytes. */
inline void writeInput (const juce::File& file, const std::uint8_t* data, std::size_t size)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithData (data, size);
}

} // namespace tx5::fuzz
