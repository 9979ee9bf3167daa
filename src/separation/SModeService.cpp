/*
 * Drives a stem session from song to loaded model. startWorkflow empties the model and starts the
 * separation, whose outcome comes back as bus events rather than as a return value. The completion
 * handler turns the paths into files and loadStemAudio decodes them into the model, within a byte
 * total shared by all stems. The session ends in "smode.workflow.ready" or "smode.workflow.error",
 * with hasAudio set to match before either goes out.
 */
#include "separation/SModeService.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/EventBus.h"
#include "separation/SModeLogText.h"
#include "separation/StemDiscovery.h"

#include <map>

namespace tx5
{

using smodeLog::write;

namespace
{
const juce::String tag = "[SModeService] ";
// The model's rate when no loaded stem reports one above 0.
constexpr double defaultSampleRate = 44100.0;
// All stems of a session together: four stems of a song at its longest.
const juce::int64 totalStemBytes = 4 * DecodeBudget::song().maxBytes;
} // namespace

// Both sides share one bus: the separation publishes on it and this service listens on it.
SModeService::SModeService (EventBus* bus) : bus_ (bus), separation_ (bus) {}

SModeService::~SModeService() = default;

void SModeService::initialise()
{
    write (smodeLog::music() + tag + "=== initialise ===");
    separation_.initialise();
    if (bus_ != nullptr)
    {
        // The handlers capture this, so the tokens are kept for shutdown() to remove them; 0 means
        // not subscribed.
        completeToken_ = bus_->subscribe ("smode.separation.complete", [this] (const juce::var& payload) {
            onSeparationComplete (payload);
        });
        errorToken_ = bus_->subscribe ("smode.separation.error", [this] (const juce::var& payload) {
            onSeparationError (payload);
        });
    }
    write (smodeLog::done() + tag + "Initialised, subscribed to separation events");
}

void SModeService::shutdown()
{
    write (smodeLog::music() + tag + "=== shutdown ===");
    // Unsubscribed before the separation is stopped: its "Cancelled" error is posted to the
    // message thread and delivered later, when no handler of this service should react to it.
    if (bus_ != nullptr)
    {
        if (completeToken_ != 0)
            bus_->unsubscribe ("smode.separation.complete", completeToken_);
        if (errorToken_ != 0)
            bus_->unsubscribe ("smode.separation.error", errorToken_);
    }
    // Zeroed so that a second shutdown() does not unsubscribe again.
    completeToken_ = 0;
    errorToken_ = 0;
    separation_.shutdown();
    model.clear();
    hasAudio = false;
}

void SModeService::publish (const char* topic, const juce::var& payload)
{
    if (bus_ != nullptr)
        bus_->publish (topic, payload);
}

bool SModeService::startWorkflow (const juce::File& song)
{
    write (smodeLog::music() + tag + "=== startWorkflow (4-stem htdemucs.onnx) ===");
    write (smodeLog::folder() + tag + "Source: " + song.getFullPathName());
    // Checked before anything is cleared, so a refused start leaves the source file, model and
    // stem list as they were.
    if (separation_.isRunning())
    {
        write (smodeLog::failed() + tag + "A separation is running; " + song.getFileName() + " is not started");
        return false;
    }

    sourceFile = song;
    model.clear();
    hasAudio = false;
    loadedStemFiles_.clear();
    return separation_.startSeparation (song);
}

void SModeService::onSeparationComplete (const juce::var& payload)
{
    write (smodeLog::music() + tag + "=== onSeparationComplete ===");
    juce::Array<juce::File> files;
    // getArray() gives null for a payload that is not an array, which then ends as an empty list
    // and the error below.
    if (const auto* paths = payload.getArray())
        for (const auto& path : *paths)
            files.add (juce::File (path.toString()));

    if (files.isEmpty())
    {
        write (smodeLog::failed() + tag + "No stem files in completion event");
        publish ("smode.workflow.error", "No stems produced");
        return;
    }
    loadStemAudio (files);
}

void SModeService::onSeparationError (const juce::var& payload)
{
    write (smodeLog::failed() + tag + "Separation error: " + payload.toString());
    hasAudio = false;
    publish ("smode.workflow.error", payload);
}

// Stem i belongs to files[i] throughout. A file that cannot be loaded is skipped but its stem
// stays, named, so later stems keep their positions.
void SModeService::loadStemAudio (const juce::Array<juce::File>& files)
{
    const auto count = files.size();
    write (smodeLog::music() + tag + "=== loadStemAudio ===");
    write (smodeLog::music() + tag + "Loading " + juce::String (count) + " stems");

    // Stems that exist keep their segments, flags and colour cache; names and audio are replaced below.
    model.setStemCount (count);
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    auto rate = defaultSampleRate;
    int loaded = 0;

    // Each distinct file is decoded once and its audio shared by every stem that names it; every stem's audio
    // counts against one total, as the page works on each stem on its own, so a list that names a file over and
    // over holds and analyses no more than a real session.
    struct Decoded
    {
        std::shared_ptr<juce::AudioBuffer<float>> audio; // null: the file gave nothing
        double rate = 0.0;
    };
    std::map<juce::String, Decoded> decoded;
    juce::int64 usedBytes = 0;

    for (int i = 0; i < count; ++i)
    {
        const auto& file = files.getReference (i);
        auto& stem = model.stems[(size_t) i];
        const auto matched = stemDiscovery::matchedStemName (file);
        // The file name decides; the position is used only when it matches no stem.
        stem.name = matched.isNotEmpty() ? matched : stemDiscovery::positionalStemName (i);

        // Keyed by full path. A failed decode is stored too, with null audio, so a repeated bad
        // file is not opened again.
        auto known = decoded.find (file.getFullPathName());
        if (known == decoded.end())
        {
            // Read straight into the buffer the model shares with playback: the audio is held once.
            auto budget = DecodeBudget::song();
            // A file may use one song's limit or what is left of the total, whichever is less.
            // With 3.5 songs' worth used, the next decode is held to half a song.
            budget.maxBytes = juce::jmin (budget.maxBytes, totalStemBytes - usedBytes);
            Decoded entry;
            auto audio = std::make_shared<juce::AudioBuffer<float>>();
            // A reader declared in the if condition lives through the else branches, so its sample
            // rate can still be read after the decode.
            if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file)); reader == nullptr)
                write (smodeLog::failed() + tag + "Cannot create reader for: " + file.getFullPathName());
            else if (readWholeFile (*reader, *audio, budget, file) && audio->getNumSamples() > 0)
                entry = { std::move (audio), reader->sampleRate };
            known = decoded.emplace (file.getFullPathName(), std::move (entry)).first;
        }

        const auto& audio = known->second.audio;
        // Widened before multiplying, since int would overflow: 2 channels of 300,000,000 samples
        // at 4 bytes make 2,400,000,000, above the int limit of 2,147,483,647.
        const auto bytes = audio != nullptr
                               ? (juce::int64) audio->getNumChannels() * audio->getNumSamples() * (juce::int64) sizeof (float)
                               : 0;
        if (audio != nullptr && bytes > totalStemBytes - usedBytes)
            write (smodeLog::failed() + tag + "Past the stems' total bound of " + juce::String (totalStemBytes)
                   + " bytes: " + file.getFullPathName());
        // The decode budget does not cover a repeated file, whose audio comes from the map, so the
        // total is tested again here. Audio that exactly fills the remainder is accepted.
        if (audio == nullptr || bytes > totalStemBytes - usedBytes)
        {
            write ("  " + smodeLog::failed() + stem.name + ": failed to load " + file.getFullPathName());
            // Goes on rather than stopping, as a smaller file later in the list may still fit.
            continue;
        }

        usedBytes += bytes;
        write ("  " + smodeLog::done() + stem.name + ": " + juce::String (audio->getNumSamples()) + " samples, "
               + juce::String (audio->getNumChannels()) + " ch");
        model.setStemAudio (i, audio);
        // The model has a single rate, so the last loaded stem with a rate above 0 sets it.
        if (known->second.rate > 0.0)
            rate = known->second.rate;
        ++loaded;
    }

    model.sampleRate = rate;
    // sampleRate was written directly, which by itself does not move the revision that playback
    // watches.
    model.markChanged();
    loadedStemFiles_ = files;

    if (loaded == 0)
    {
        hasAudio = false;
        write (smodeLog::failed() + tag + "No stem gave audio");
        publish ("smode.workflow.error", "No stems produced");
        return;
    }

    hasAudio = true;
    write (smodeLog::done() + tag + "All stems loaded, sampleRate=" + juce::String (rate));
    // Carries the number of stems, not of those loaded: with four files and one unreadable it is
    // still 4.
    publish ("smode.workflow.ready", count);
}

// The bus subscriptions stay, so startWorkflow can follow without another initialise().
void SModeService::reset()
{
    write (smodeLog::music() + tag + "=== reset ===");
    model.clear();
    sourceFile = juce::File();
    hasAudio = false;
    loadedStemFiles_.clear();
}

} // namespace tx5
