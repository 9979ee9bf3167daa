/*
 * Fills a map of drum sounds, one buffer per category, while the object is being constructed.
 * loadSamples walks the table of file names; tryLoadSample looks a name up with findSampleFile and
 * decodes what it finds, and the first name that decodes settles the category. When none does, a
 * synthesised sound takes its place. After that getSample only looks the map up and never changes
 * it.
 */
#include "patterns/GMSampleGenerator.h"

#include "core/AudioFormats.h"
#include "core/ResourcesRoot.h"
#include "core/platform/UserFolders.h"
#include "patterns/GMDrumSynthesis.h"
#include "patterns/PreviewSampleDecoding.h"

#include <initializer_list>

namespace tx5
{

namespace
{
constexpr int programFolderLevels = 10; // the program's own folder and nine above it

struct CategoryFiles
{
    DrumCategory category;
    std::initializer_list<const char*> names;
};

// Tried in this order, category by category and name by name.
const CategoryFiles categoryFiles[] = {
    { DrumCategory::Kick, { "808_kick.wav", "Bass Drum 1.wav", "Acoustic Bass Drum.wav", "kick.wav" } },
    { DrumCategory::Snare, { "808_snare.wav", "Acoustic Snare.wav", "Electric Snare.wav", "snare.wav" } },
    { DrumCategory::HiHat,
      { "808_closed_hat.wav", "808_open_hat.wav", "Closed Hi-hat.wav", "Open Hi-hat.wav", "hihat.wav" } },
    { DrumCategory::Perc,
      { "808_clap.wav", "808_cowbell.wav", "808_rimshot.wav", "808_clave.wav", "Open Hi Conga.wav", "Low Conga.wav",
        "Hi Bongo.wav", "Claves.wav", "hand clap.wav", "perc.wav" } },
    { DrumCategory::Tom,
      { "808_lo_tom.wav", "808_mid_tom.wav", "808_hi_tom.wav", "Low Tom.wav", "High Tom.wav", "Hi Mid Tom.wav",
        "tom.wav" } },
    { DrumCategory::Cymbal,
      { "808_cymbal.wav", "Crash Cymbal 1.wav", "Crash Cymbal 2.wav", "Ride Cymbal 1.wav", "cymbal.wav" } },
};

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[GMSampleGenerator] " + text);
}
} // namespace

GMSampleGenerator& GMSampleGenerator::getInstance()
{
    // The initialiser runs on the first call only, with the whole file search and decoding inside
    // it; later calls just return the reference.
    static GMSampleGenerator instance (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory());
    return instance;
}

GMSampleGenerator::GMSampleGenerator (const juce::File& programFolder) : programFolder_ (programFolder)
{
    // The formats must be registered before loading, because createReaderFor can only open files
    // of formats the manager knows.
    registerBasicFormats (formatManager_);
    loadSamples();
}

const juce::AudioBuffer<float>& GMSampleGenerator::getSample (DrumCategory category) const
{
    // find is used instead of operator[], which would insert an entry for an unknown category and
    // so modify the map while it is being read.
    const auto found = samples_.find ((int) category);
    return found != samples_.end() ? found->second : empty_;
}

juce::File GMSampleGenerator::findSampleFile (const juce::String& name, const juce::File& programFolder)
{
    const auto root = findResourcesRoot();
    const auto candidate = root.getChildFile ("Samples").getChildFile (name);
    if (candidate.existsAsFile())
        return candidate;

    auto folder = programFolder;
    for (int level = 0; level < programFolderLevels; ++level)
    {
        const auto file = folder.getChildFile ("Samples").getChildFile (name);
        if (file.existsAsFile())
            return file;
        // At the root of the file system the parent is the root itself, so a shallow program
        // folder only repeats the last lookup until the levels run out.
        folder = folder.getParentDirectory();
    }

    const auto user = getUserDataFolder().getChildFile ("Samples").getChildFile (name);
    if (user.existsAsFile())
        return user;

    const auto drums = root.getChildFile ("data").getChildFile ("drums").getChildFile (name);
    if (drums.existsAsFile())
        return drums;

    log ("WAV not found: " + name);
    return {};
}

void GMSampleGenerator::loadSamples()
{
    log ("=== Loading GM drum samples ===");
    for (const auto& entry : categoryFiles)
    {
        bool loaded = false;
        // Each name is searched through all folders before the next name is tried, so an
        // "808_kick.wav" in the last folder still beats a "Bass Drum 1.wav" in the first.
        for (const auto* name : entry.names)
            if ((loaded = tryLoadSample (entry.category, name)))
                break;

        if (! loaded)
        {
            samples_[(int) entry.category] = synthesiseDrum (entry.category);
            log ("Using synthesized " + synthesisedDrumName (entry.category));
        }
    }
    log ("=== Done loading GM samples ===");
}

bool GMSampleGenerator::tryLoadSample (DrumCategory category, const juce::String& name)
{
    const auto file = findSampleFile (name, programFolder_);
    if (file == juce::File())
        return false;

    log ("Found WAV: " + file.getFullPathName());
    std::unique_ptr<juce::AudioFormatReader> reader (formatManager_.createReaderFor (file));
    juce::AudioBuffer<float> mono;
    // A file that can't be opened or decoded counts like a missing one: the map is left untouched
    // and the caller goes on to the next name.
    if (reader == nullptr || ! decodePreviewSample (*reader, mono, DecodeBudget::ownFile(), file))
    {
        log ("Failed to read WAV: " + file.getFullPathName());
        return false;
    }

    // The length is read here because the buffer is moved into the map on the next line.
    const auto length = mono.getNumSamples();
    samples_[(int) category] = std::move (mono);
    log ("Loaded WAV: " + name + " (" + juce::String (length) + " samples)");
    return true;
}

} // namespace tx5
