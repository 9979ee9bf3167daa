#include "separation/SModeService.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/EventBus.h"
#include "separation/SModeLogText.h"
#include "separation/StemDiscovery.h"

namespace tx5
{

using smodeLog::write;

namespace
{
const juce::String tag = "[SModeService] ";
constexpr double defaultSampleRate = 44100.0;
} // namespace

SModeService::SModeService (EventBus* bus) : bus_ (bus), separation_ (bus) {}

SModeService::~SModeService() = default;

void SModeService::initialise()
{
    write (smodeLog::music() + tag + "=== initialise ===");
    separation_.initialise();
    if (bus_ != nullptr)
    {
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
    if (bus_ != nullptr)
    {
        if (completeToken_ != 0)
            bus_->unsubscribe ("smode.separation.complete", completeToken_);
        if (errorToken_ != 0)
            bus_->unsubscribe ("smode.separation.error", errorToken_);
    }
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

    for (int i = 0; i < count; ++i)
    {
        const auto& file = files.getReference (i);
        auto& stem = model.stems[(size_t) i];
        const auto matched = stemDiscovery::matchedStemName (file);
        stem.name = matched.isNotEmpty() ? matched : stemDiscovery::positionalStemName (i);

        // Read straight into the buffer the model shares with playback: the audio is held once.
        auto audio = std::make_shared<juce::AudioBuffer<float>>();
        double fileRate = 0.0;
        if (std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file)); reader == nullptr)
            write (smodeLog::failed() + tag + "Cannot create reader for: " + file.getFullPathName());
        else if (readWholeFile (*reader, *audio, DecodeBudget::song(), {}))
            fileRate = reader->sampleRate;
        else
            audio->setSize (0, 0);

        if (audio->getNumSamples() == 0)
        {
            write ("  " + smodeLog::failed() + stem.name + ": failed to load " + file.getFullPathName());
            continue;
        }

        write ("  " + smodeLog::done() + stem.name + ": " + juce::String (audio->getNumSamples()) + " samples, "
               + juce::String (audio->getNumChannels()) + " ch");
        model.setStemAudio (i, std::move (audio));
        if (fileRate > 0.0)
            rate = fileRate;
        ++loaded;
    }

    model.sampleRate = rate;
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
    publish ("smode.workflow.ready", count);
}

void SModeService::reset()
{
    write (smodeLog::music() + tag + "=== reset ===");
    model.clear();
    sourceFile = juce::File();
    hasAudio = false;
    loadedStemFiles_.clear();
}

} // namespace tx5
