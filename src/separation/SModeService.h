#pragma once

#include "core/IService.h"
#include "core/midi/SModePlaybackSource.h"
#include "separation/SModeSegmentModel.h"
#include "separation/SModeSeparationService.h"

#include <atomic>
#include <cstdint>

namespace tx5
{

class EventBus;

/** The S-Mode session, registered as "smode": owns the segment model, starts the four-stem separation of a
    song, loads the stem files into the model and announces the result with "smode.workflow.ready" (the
    number of stems) or "smode.workflow.error" (the text). The MIDI mapping service plays the model.

    Everything runs on the message thread, loadStemAudio included (it reads the files there). */
class SModeService final : public IService, public SModePlaybackProvider
{
public:
    explicit SModeService (EventBus* bus);
    ~SModeService() override;

    void initialise() override;
    void shutdown() override;

    /** Clears the session and separates the song; false, with a log line and nothing changed, while a
        separation runs (so the stems loaded always belong to sourceFile). */
    bool startWorkflow (const juce::File& song);

    /** Handler of "smode.separation.complete": the payload is the array of stem paths. */
    void onSeparationComplete (const juce::var& payload);

    /** Reads every distinct file whole into the model once, the stems that name it sharing its audio, within one
        bound for all stems together (a stem that fails, or would go past that bound, keeps no new audio and
        logs why), sets the rate, and
        publishes "smode.workflow.ready" before it returns; "smode.workflow.error" "No stems produced" instead
        when no file gave audio. Also called by a session restore. */
    void loadStemAudio (const juce::Array<juce::File>& files);

    /** Back to the empty session. */
    void reset();

    /** The files the stems were last loaded from (a separation's or a restore's), in stem order. */
    const juce::Array<juce::File>& getLoadedStemFiles() const noexcept { return loadedStemFiles_; }

    SModeSeparationService& getSeparation() noexcept { return separation_; }

    SModePlaybackSource* getPlaybackSource() override { return &model; }

    SModeSegmentModel model;
    juce::File sourceFile;                // the song of the current session
    std::atomic<bool> hasAudio { false }; // stems are loaded into the model

private:
    void onSeparationError (const juce::var& payload);
    void publish (const char* topic, const juce::var& payload);

    EventBus* bus_ = nullptr;
    SModeSeparationService separation_; // destroyed (and joined) before the model
    std::uint64_t completeToken_ = 0;
    std::uint64_t errorToken_ = 0;
    juce::Array<juce::File> loadedStemFiles_;

    JUCE_DECLARE_NON_COPYABLE (SModeService)
};

} // namespace tx5
