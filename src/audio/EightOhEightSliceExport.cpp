/*
 * Cuts a bass stem into one WAV file per stored onset when a cached verdict allows it. exportTo
 * drives the work: it loads the verdict from the input's own folder or else from a remembered hint
 * folder, finds the bass stem in whichever folder supplied it, and passes stem and onsets to
 * writeSlices. The hint is the only state kept between calls, so setStemHint must run before
 * exportTo for the fallback to work.
 */
#include "audio/EightOhEightSliceExport.h"

#include "analysis/tempo/EightOhEightDetector.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/FileUtils.h"

#include <cmath>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[Processing] " + text);
}

juce::CriticalSection& hintLock()
{
    static juce::CriticalSection lock;
    return lock;
}

// Hands out a reference to the shared object itself, so callers must hold hintLock() for as long
// as they use it.
juce::File& hintFolder()
{
    static juce::File folder;
    return folder;
}

juce::Array<juce::File> wavFilesIn (const juce::File& folder)
{
    juce::Array<juce::File> wavs;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (hasExtensionIgnoringCase (file, { "wav" }))
            wavs.add (file);
    // Directory listing order is not guaranteed; sorting makes findBassStem pick the same file
    // each time when several match.
    wavs.sort();
    return wavs;
}
} // namespace

namespace eightOhEightSlices
{
void setStemHint (const juce::File& folder)
{
    log ("setEightOhEightStemHint = " + folder.getFullPathName());
    const juce::ScopedLock lock (hintLock());
    hintFolder() = folder;
}

juce::File getStemHint()
{
    const juce::ScopedLock lock (hintLock());
    // The copy for the caller is made before the lock is released.
    return hintFolder();
}

juce::File findBassStem (const juce::File& folder)
{
    const auto wavs = wavFilesIn (folder);
    // "_Bass" first: a song whose own name holds "bass" ("Drum and Bass Mix_Drums.wav") must not win.
    for (const auto& wav : wavs)
        if (wav.getFileNameWithoutExtension().endsWith ("_Bass"))
            return wav;
    for (const auto& wav : wavs)
        if (wav.getFileName().containsIgnoreCase ("bass"))
            return wav;
    return {};
}

// Returns false only if the stem cannot be read; true may still mean that nothing was added to
// written.
bool writeSlices (const juce::File& bassStem, const std::vector<double>& onsetsSec, const juce::File& outputFolder,
                  juce::Array<juce::File>& written)
{
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    juce::AudioBuffer<float> stem;
    double sampleRate = 0.0;
    if (! readWholeFile (formats, bassStem, stem, sampleRate, DecodeBudget::ownFile()))
        return false;

    const auto total = (juce::int64) stem.getNumSamples();
    // The onsets come from "808.json": a time before the stem is -1, one past its end (or no number) its end.
    const auto sampleAt = [sampleRate, total] (double seconds) -> juce::int64
    {
        const auto position = sampleRate * seconds;
        // Range and NaN are checked while still in double, because casting such values to an
        // integer is undefined.
        if (std::isnan (position) || position >= (double) total)
            return total;
        return position < 0.0 ? -1 : (juce::int64) position;
    };
    for (size_t i = 0; i < onsetsSec.size(); ++i)
    {
        const auto start = sampleAt (onsetsSec[i]);
        // At 44100 Hz, onsets 0.5 and 1.0 in a 3 s stem give samples 22050 to 44100 and 44100 to
        // 132300.
        const auto end = i + 1 < onsetsSec.size() ? sampleAt (onsetsSec[i + 1]) : total;
        // Drops onsets outside the stem and empty or backward ranges: of 1.0, 1.0, 2.0 the first
        // is skipped and the second runs to 2.0.
        if (start < 0 || start >= end)
            continue;

        // Numbered by onset position, so a skipped onset leaves a gap in the names.
        const auto file = outputFolder.getChildFile ("808 #" + juce::String ((int) i + 1) + ".wav");
        if (writeWavSection (file, stem, start, end - start, sampleRate, 16))
            written.add (file);
    }
    return true;
}

int exportTo (const juce::File& input, const juce::File& outputFolder, juce::StringArray& outputs)
{
    log ("=== exportEightOhEightSlicesTo START ===");
    auto folder = input.getParentDirectory();
    EightOhEightDetector::Result verdict;
    auto loaded = EightOhEightDetector::Result::loadFromCacheDir (folder, verdict);
    if (! loaded)
    {
        const auto hint = getStemHint();
        if (hint.isDirectory())
        {
            log (juce::String::fromUTF8 ("  no 808.json in ") + folder.getFullPathName()
                 + juce::String::fromUTF8 (" \xe2\x80\x94 trying hint dir ") + hint.getFullPathName());
            loaded = EightOhEightDetector::Result::loadFromCacheDir (hint, verdict);
            // The stem must come from the folder that held the verdict, or the onsets would not
            // fit it.
            if (loaded)
                folder = hint;
        }
    }
    if (! loaded)
    {
        log ("  no 808.json found, skipping 808 export");
        return 0;
    }
    if (verdict.userChoice != 1)
    {
        log (juce::String::fromUTF8 ("  userChoice != Show \xe2\x80\x94 skipping 808 export"));
        return 0;
    }
    if (verdict.bassOnsetsSec.empty())
    {
        log (juce::String::fromUTF8 ("  no bass onsets \xe2\x80\x94 skipping 808 export"));
        return 0;
    }

    const auto bass = findBassStem (folder);
    if (! bass.existsAsFile())
    {
        log ("  bass.wav not found in " + folder.getFullPathName());
        return 0;
    }

    juce::Array<juce::File> files;
    if (! writeSlices (bass, verdict.bassOnsetsSec, outputFolder, files))
    {
        log ("  could not create reader for bass.wav");
        return 0;
    }
    for (const auto& file : files)
        outputs.add (file.getFullPathName());
    const auto written = files.size();

    log ("  wrote " + juce::String (written) + " 808 slices into " + outputFolder.getFullPathName());
    log ("=== exportEightOhEightSlicesTo END ===");
    return written;
}
} // namespace eightOhEightSlices

} // namespace tx5
