/*
 * Takes a song from its file to drum hits: separateDrums and process both go through
 * runSeparation, which answers from the stem cache or runs the model and stores the outcome.
 * process then hands the drum stem to processDrumStem, which slices it and adds 808 slices. The
 * two halves meet on disk: the 808 verdict is a JSON file beside the stems, written during
 * separation and read back during slicing. Failure travels as a non-empty error string in the
 * result, so callers test error before using the paths.
 */
#include "separation/FullSongService.h"

#include "audio/DrumSliceService.h"
#include "audio/EightOhEightSliceExport.h"
#include "core/FileUtils.h"
#include "core/platform/UserFolders.h"
#include "separation/ModelLocator.h"
#include "separation/OnnxSeparationProvider.h"
#include "separation/StemCache.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace tx5
{

namespace
{
const char* const eightOhEightFile = "808.json";

void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String yesNo (bool value)
{
    return value ? "true" : "false";
}

} // namespace

// The analysis object is dereferenced without a null check further down, so eightOhEight_ has to
// stay non-null, also when it is replaced through setEightOhEightAnalysis.
FullSongService::FullSongService (EventBus* bus) : bus_ (bus), eightOhEight_ (makeEightOhEightAnalysis()) {}

// Defined here because the header only forward-declares OnnxSeparationProvider, and the unique_ptr
// that owns it needs the complete type to delete it.
FullSongService::~FullSongService() = default;

// No model is loaded here: locateModelFile creates the provider on the first cache miss, so songs
// found in the cache do not pay for it.
void FullSongService::initialise()
{
    log ("[FullSongService] initialise (ONNX backend)");
}

void FullSongService::shutdown()
{
    log ("[FullSongService] shutdown");
    // Frees the ONNX session. A later separation can still run, since locateModelFile builds a new
    // provider when it finds none.
    provider_.reset();
}

void FullSongService::reportProgress (int percentage, const juce::String& text, const SeparationRequest& request)
{
    if (request.onProgress)
        request.onProgress (percentage, text);
    // The text is appended after formatting, so a percent sign in it is not taken as a format
    // specifier.
    log (juce::String::formatted ("[FullSongService] %d%% - ", percentage) + text);
}

SeparationResult FullSongService::separateDrums (const juce::File& song, const SeparationRequest& request,
                                                 const juce::String& folderPrefix)
{
    SeparationResult result;
    if (! song.existsAsFile())
    {
        result.error = "Input file not found";
        log ("[FullSongService] " + result.error);
        return result;
    }

    log ("[FullSongService] === separateDrums START: " + song.getFileName() + " ===");
    reportProgress (0, "Queued", request);
    reportProgress (5, "Loading ONNX model", request);
    result = runSeparation (song, request, folderPrefix);
    if (result.error.isNotEmpty())
    {
        log ("[FullSongService] separateDrums FAILED: " + result.error);
        return result;
    }
    reportProgress (100, "Separation complete", request);
    log ("[FullSongService] === separateDrums DONE: " + result.drumStem.getFullPathName() + " ===");
    return result;
}

SeparationResult FullSongService::process (const juce::File& song, const SeparationRequest& request,
                                           const juce::String& folderPrefix)
{
    SeparationResult result;
    if (! song.existsAsFile())
    {
        result.error = "Input file not found";
        log ("[FullSongService] " + result.error);
        return result;
    }

    log ("[FullSongService] === process START: " + song.getFileName() + " ===");
    reportProgress (0, "Queued", request);
    reportProgress (5, "Loading ONNX model", request);
    result = runSeparation (song, request, folderPrefix);
    if (result.error.isNotEmpty())
        return result;

    reportProgress (80, "Detecting drum samples...", request);
    // The argument refers into result itself, which works because the assignment happens only
    // after the call has returned. The new result replaces the old one whole, so outputFolder now
    // names the slice folder instead of the stem folder.
    result = processDrumStem (result.drumStem, request, folderPrefix);
    if (result.error.isNotEmpty())
        return result;

    reportProgress (100, "Complete", request);
    log ("[FullSongService] === process DONE: " + result.outputFolder.getFullPathName() + " ===");
    return result;
}

SeparationResult FullSongService::runSeparation (const juce::File& song, const SeparationRequest& request,
                                                 const juce::String& folderPrefix)
{
    SeparationResult result;
    getUserDataFolder();
    const auto cache = StemCache::openDefault();
    const auto key = StemCache::makeKey (StemCache::makeKeyText (song, request.modelFileName));
    const auto shortKey = key.substring (0, 12);
    const auto cacheFolder = cache.folderFor (key);

    {
        // Held only while the entry is inspected and its verdict brought up to date. The scope
        // closes before the model lookup and the inference, so the entry is not locked during the
        // long part; a second lock is taken for storing.
        const StemCache::ScopedEntryLock lock (cache, key);
        if (cacheFolder.isDirectory())
        {
            const auto contents = StemCache::inspect (cacheFolder);
            const auto count = contents.audioFiles.size();
            // A drum stem alone satisfies a drums-only request; otherwise at least two files are
            // needed. An entry with one file and drumsOnly=false counts as partial, falls through
            // and is separated again.
            if (contents.allComplete && contents.drumStem.existsAsFile() && (request.drumsOnly || count >= 2))
            {
                log ("[FullSongService] STEM CACHE HIT: " + shortKey + " (" + juce::String (count)
                     + " stems available; drumsOnly=" + yesNo (request.drumsOnly) + ")" + "  dir="
                     + cacheFolder.getFullPathName());
                result.outputFolder = cacheFolder;
                result.drumStem = contents.drumStem;
                // Done on a hit too, because the wish for 808s can differ from that of the run
                // that filled the entry.
                ensureEightOhEightAnalyzed (cacheFolder, StemCache::findBassStem (cacheFolder), contents.drumStem,
                                            request.wants808s);
                reportProgress (10, "Stem cache hit", request);
                reportProgress (80, "Stem cache hit", request);
                return result;
            }
            if (count >= 1)
                log ("[FullSongService] STEM CACHE PARTIAL: " + shortKey + " has " + juce::String (count)
                     + " file(s) but cannot satisfy drumsOnly=" + yesNo (request.drumsOnly)
                     + juce::String::fromUTF8 (" \xe2\x80\x94 re-running and overwriting"));
        }
    }

    if (! locateModelFile (request.modelFileName, result.error))
        return result;

    juce::File outputFolder;
    if (! createFreshFolder (getPrivateTempFolder(), folderPrefix + juce::String (juce::Time::currentTimeMillis()),
                             outputFolder))
    {
        result.error = "Failed to create output dir: " + outputFolder.getFullPathName();
        return result;
    }

    // Maps the provider's 0 to 1 onto 10 to 80 percent, leaving both ends of the scale to the
    // callers: 0.5 gives 10 + 35 = 45, and 1.0 gives 80.
    const auto onProviderProgress = [this, &request] (float fraction, const juce::String& text) {
        const auto percentage = juce::jlimit (10, 80, 10 + (int) std::lround (fraction * 70.0f));
        reportProgress (percentage, text, request);
    };
    const auto cancelQuery = isCancelled_;
    // The false asks for all stems even when the request is drums only: the bass path read from
    // stems[1] below would otherwise stay empty.
    if (! provider_->separate (song, outputFolder, false, onProviderProgress, cancelQuery))
    {
        result.error = provider_->getLastError().isNotEmpty() ? provider_->getLastError()
                                                              : juce::String ("ONNX separation failed (unknown error)");
        return result;
    }

    const auto& stems = provider_->getStemPaths();
    result.drumStem = juce::File (stems[0]);
    result.outputFolder = outputFolder;
    if (! result.drumStem.existsAsFile())
    {
        result.error = "ONNX completed but drum stem missing: " + result.drumStem.getFullPathName();
        return result;
    }

    // Held to the end of the function, so that storing, the 808 analysis and the copy of its
    // verdict happen as one step for this entry.
    const StemCache::ScopedEntryLock lock (cache, key);
    const auto saved = cache.store (key, outputFolder);
    log ("[FullSongService] STEM CACHE SAVE: " + shortKey + " (" + juce::String (saved) + " stems saved)");
    if (cacheFolder.isDirectory())
    {
        ensureEightOhEightAnalyzed (cacheFolder, juce::File (stems[1]), result.drumStem, request.wants808s);
        const auto cached808 = cacheFolder.getChildFile (eightOhEightFile);
        const auto output808 = outputFolder.getChildFile (eightOhEightFile);
        // exportEightOhEightSlices looks for the verdict beside the drum stem, which after a miss
        // is the temporary folder. Without this copy the first run of a song would export no 808
        // slices. A failed copy is only logged.
        if (cached808.existsAsFile() && ! output808.exists() && ! copyFileChecked (cached808, output808, ExistingTarget::keep))
            log ("[FullSongService] WARNING: could not copy the 808 file to " + output808.getFullPathName());
    }
    return result;
}

// Brings the cached verdict in line with the user's wish: opting out removes it, a cached one is
// reused with userChoice set to 1 (Show), and otherwise the detector runs on the bass and drum
// stems. Nothing is returned, so trouble here is logged and the separation goes on.
void FullSongService::ensureEightOhEightAnalyzed (const juce::File& cacheFolder, const juce::File& bassStem,
                                                  const juce::File& drumStem, bool wants808s)
{
    log ("[FullSongService] === ensureEightOhEightAnalyzed START ===");
    log ("[FullSongService]   cacheDir: " + cacheFolder.getFullPathName());
    log ("[FullSongService]   userWants808s=" + yesNo (wants808s));

    const auto cached = cacheFolder.getChildFile (eightOhEightFile);
    if (! wants808s)
    {
        if (cached.existsAsFile())
        {
            log (juce::String::fromUTF8 ("[FullSongService]   user opted out \xe2\x80\x94 deleting stale 808.json from prior session"));
            cached.deleteFile();
        }
        log ("[FullSongService]   skipping detector (user opted out)");
        return;
    }

    EightOhEightAnalysis::Result verdict;
    if (cached.existsAsFile() && eightOhEight_->loadFromCacheDir (cacheFolder, verdict))
    {
        if (verdict.userChoice == 1)
        {
            log ("[FullSongService]   808.json already cached with Show, no change");
            return;
        }
        verdict.userChoice = 1;
        eightOhEight_->saveToCacheDir (cacheFolder, verdict);
        log ("[FullSongService]   cached 808.json found; userChoice updated -> Show");
        return;
    }

    if (! bassStem.existsAsFile() || ! drumStem.existsAsFile())
    {
        log ("[FullSongService]   bass or drums stem missing, skipping 808 analysis");
        return;
    }

    verdict = eightOhEight_->analyze (bassStem, drumStem);
    // An invalid verdict is not saved, so the next request that wants 808s tries the detector
    // again.
    if (! verdict.valid)
    {
        log ("[FullSongService]   808 detector returned invalid: " + verdict.error);
        return;
    }
    verdict.userChoice = 1;
    log ("[FullSongService]   808 confidence=" + juce::String (verdict.confidence, 3)
         + " (informational; gating is now user-driven)");
    eightOhEight_->saveToCacheDir (cacheFolder, verdict);
    log ("[FullSongService] === ensureEightOhEightAnalyzed END ===");
}

SeparationResult FullSongService::processDrumStem (const juce::File& drumStem, const SeparationRequest& request,
                                                   const juce::String& folderPrefix)
{
    SeparationResult result;
    log ("[FullSongService] Processing drum stem: " + drumStem.getFileName());

    DrumSliceService slicer;
    if (onViz_)
        slicer.vizCallback_ = [this] (const juce::var& payload) {
            // Checked again because the lambda reads the member at call time, when it may have
            // been cleared.
            if (onViz_)
                onViz_ (payload);
        };
    const auto sliced = slicer.sliceFile (drumStem, request.sliceOptions, folderPrefix);
    if (sliced.error.isNotEmpty())
    {
        result.error = "Drum slicing failed: " + sliced.error;
        log ("[FullSongService] " + result.error);
        return result;
    }

    result.outputFolder = sliced.outputDir;
    for (const auto& path : sliced.files)
        result.files.add (juce::File (path));
    result.drumStem = drumStem;

    // Must follow the lines that fill outputFolder and files: the 808 slices are written into that
    // folder and appended to that list. It sets no error, so missing 808s still leave a successful
    // result.
    exportEightOhEightSlices (drumStem, request, result);
    log ("[FullSongService] Drum stem processing complete: " + juce::String (result.files.size()) + " samples generated");
    return result;
}

void FullSongService::exportEightOhEightSlices (const juce::File& drumStem, const SeparationRequest& request,
                                                SeparationResult& result)
{
    const auto stemFolder = drumStem.getParentDirectory();
    EightOhEightAnalysis::Result verdict;
    // The drum stem's folder is the cache entry on a hit and the temporary folder on a miss, and
    // both can hold the verdict. The order of the tests matters: the load fills verdict before
    // analyzed is read.
    if (! request.wants808s || ! eightOhEight_->loadFromCacheDir (stemFolder, verdict) || ! verdict.analyzed)
    {
        log ("[FullSongService] 808 export skipped (no 808s detected or user said Hide)");
        return;
    }

    const auto bass = StemCache::findBassStem (stemFolder);
    if (! bass.existsAsFile() || verdict.bassOnsetsSec.empty())
    {
        log ("[FullSongService] 808 export: bass WAV missing or no onsets");
        return;
    }
    log ("[FullSongService] Exporting " + juce::String ((int) verdict.bassOnsetsSec.size()) + " 808 slices (conf="
         + juce::String (verdict.confidence, 3) + ")");

    const auto before = result.files.size();
    if (! eightOhEightSlices::writeSlices (bass, verdict.bassOnsetsSec, result.outputFolder, result.files))
    {
        log ("[FullSongService] 808 export: could not read bass WAV");
        return;
    }
    log ("[FullSongService] 808 slices written: " + juce::String (result.files.size() - before));
}

bool FullSongService::locateModelFile (const juce::String& modelFileName, juce::String& error)
{
    if (provider_ != nullptr && provider_->isReady())
        return true;

    const auto model = findModelFile (modelFileName);
    log ("[FullSongService] === locateModelFile diag ===");
    log ("[FullSongService]   currentApplicationFile: "
         + juce::File::getSpecialLocation (juce::File::currentApplicationFile).getFullPathName());
    log ("[FullSongService]   currentExecutableFile : "
         + juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName());
    log ("[FullSongService]   model lookup result   : " + (model.existsAsFile() ? model.getFullPathName() : "<not found>"));

    if (! model.existsAsFile())
    {
        error = "ONNX model not found: " + modelFileName
                + " (searched next to app/exe, bundle Contents, AppData/models, ProgramData, dev paths)";
        log ("[FullSongService] " + error);
        return false;
    }

    provider_ = std::make_unique<OnnxSeparationProvider> (model);
    ++providerCreations_;
    if (provider_->isReady())
    {
        log ("[FullSongService] ONNX provider ready (EP=" + provider_->getProviderName() + ")");
        return true;
    }
    // The message has to be read before the reset destroys the provider. Leaving provider_ null
    // makes the next call search and try again.
    error = "ONNX session init failed: " + provider_->getLastError();
    provider_.reset();
    return false;
}

} // namespace tx5
