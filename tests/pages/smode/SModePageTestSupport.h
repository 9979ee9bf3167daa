#pragma once

#include "core/DetachedJobs.h"
#include "core/EventBus.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/midi/MidiMappingService.h"
#include "pages/smode/SModePage.h"
#include "separation/SModeService.h"
#include "support/AudioFixtures.h"
#include "support/SyntheticMouse.h"
#include "support/TestEnvironment.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tx5::test
{

/** Four generated stems at a low rate: "Vocals" (a 440 Hz tone), "Bass" (60 Hz), "Drums" (clicks at 120 BPM)
    and "Melody" (2 kHz). */
inline void fillFourStems (SModeSegmentModel& model, double rate = 22050.0, double seconds = 8.0)
{
    model.sampleRate = rate;
    model.setStemCount (4);
    const char* names[] = { "Vocals", "Bass", "Drums", "Melody" };
    const juce::AudioBuffer<float> audio[] = { makeSine (440.0, rate, seconds, 2, 0.5f), makeSine (60.0, rate, seconds, 2, 0.5f),
                                              makeClickTrack (120.0, rate, seconds, 2),
                                              makeSine (2000.0, rate, seconds, 2, 0.5f) };
    for (int i = 0; i < 4; ++i)
    {
        model.stems[(size_t) i].name = names[i];
        model.setStemAudio (i, std::make_shared<const juce::AudioBuffer<float>> (audio[i]));
    }
    model.markChanged();
}

/** A non-empty lane slot of a stem's segment over the cells [cell, cell + span). */
inline LaneSlot placedSlot (int cell, int span, int stem = 0, int segment = 0)
{
    LaneSlot s;
    s.empty = false;
    s.stemIndex = stem;
    s.segmentIndex = segment;
    s.gridCell = cell;
    s.cellSpan = span;
    return s;
}

/** Every stem cut into four loud one-second segments (at the 22050 Hz of fillFourStems). */
inline void cutIntoSeconds (SModeSegmentModel& model)
{
    for (int s = 0; s < (int) model.stems.size(); ++s)
        for (int k = 0; k < 4; ++k)
            model.addSegment (s, k * 22050, (k + 1) * 22050);
}

/** A left click in the middle of the view's segment, as the mouse gives it. */
inline void clickSegment (StemWaveformComponent& view, int segment)
{
    const auto* seg = view.getStem() != nullptr && juce::isPositiveAndBelow (segment, (int) view.getStem()->segments.size())
                          ? &view.getStem()->segments[(size_t) segment]
                          : nullptr;
    ASSERT_NE (seg, nullptr);
    const int x = view.secondsToX ((double) (seg->startSample + seg->endSample) / 2.0 / view.getSampleRate());
    click (view, { x, view.getWaveArea().getCentreY() });
}

/** Renders one block of 512 by hand and returns the active voices. */
inline std::vector<VoiceEngine::Voice> renderVoices (MidiMappingService& midi)
{
    constexpr int block = 512;
    juce::AudioBuffer<float> out (2, block);
    out.clear();
    midi.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, block));
    std::vector<VoiceEngine::Voice> active;
    for (int v = 0; v < VoiceEngine::numVoices; ++v)
        if (midi.getVoiceEngine().getVoice (v).active)
            active.push_back (midi.getVoiceEngine().getVoice (v));
    return active;
}

/** The real MIDI mapping service (no device) registered, initialised, prepared for 44.1 kHz and made current
    with the bus; undone by ServiceLocator::shutdown and the registry's shutdownAll. */
inline MidiMappingService* startMidiService (ServiceRegistry& registry, EventBus& bus)
{
    auto midi = std::make_unique<MidiMappingService> (&bus);
    auto* service = midi.get();
    registry.registerService ("midi.mapping", std::move (midi));
    registry.initialiseAll();
    service->prepareToPlay (512, 44100.0);
    ServiceLocator::initialise (&registry, &bus);
    return service;
}

/** A lane over four stems cut into seconds, 900 x 80 pixels, counting its change reports. */
class LaneFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fillFourStems (model);
        cutIntoSeconds (model);
        lane = std::make_unique<SequencerLaneComponent> (&model, 0, laneRegistry);
        lane->setStems (4, &SModePage::stemColour);
        lane->onChanged = [this] { ++changes; };
        lane->setSize (900, 80);
    }

    SModeSegmentModel model;
    ServiceRegistry* laneRegistry = nullptr; // the tiles audition through its "midi.mapping"; set before SetUp
    std::unique_ptr<SequencerLaneComponent> lane;
    int changes = 0;
};

/** A bus, a registry with the real MIDI mapping service (no device), an S-Mode service and a page. */
class SModePageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        midi_ = startMidiService (registry, bus);
        page = std::make_unique<SModePage> (test::locatorServicesWith (bus));
        page->setSize (1100, 700);
    }

    void TearDown() override
    {
        page.reset();
        // The page's tempo and colour workers use the bus and the model: they end before either goes.
        EXPECT_TRUE (waitForDetachedJobs (20000));
        pumpMessages (10);
        midi_->setSModeModel (nullptr);
        ServiceLocator::shutdown();
        registry.shutdownAll();
    }

    /** Stems in the model, then the page told; waits for the detected tempo when it must. */
    void loadStems (bool waitForTempo = true)
    {
        fillFourStems (service.model);
        service.sourceFile = juce::File ("/songs/song.wav");
        page->onStemsReady (&service);
        if (waitForTempo)
        {
            ASSERT_TRUE (pumpUntil ([this] { return page->getBpm() > 0.0; }, 20000));
        }
    }

    /** Waits until every row has its colours, so no worker outlives the test. */
    void waitForColours()
    {
        ASSERT_TRUE (pumpUntil ([this]
                                {
                                    for (int i = 0; i < page->getNumStemViews(); ++i)
                                        if (! page->getStemView (i)->isSpectralReady())
                                            return false;
                                    return true;
                                },
                                20000));
    }

    /** Renders one block of 512 by hand and returns the active voices. */
    std::vector<VoiceEngine::Voice> voices() { return renderVoices (*midi_); }

    EventBus bus;
    ServiceRegistry registry;
    MidiMappingService* midi_ = nullptr;
    SModeService service { &bus };
    std::unique_ptr<SModePage> page;
};

/** The page with its stems cut into seconds, at 240 BPM: a cell is 5512.5 samples at 22050 Hz. */
class SModeLanePageFixture : public SModePageFixture
{
protected:
    void SetUp() override
    {
        SModePageFixture::SetUp();
        loadStems();
        cutIntoSeconds (service.model);
        page->applyBpm (240.0);
    }

    SModeSegmentModel& model() { return service.model; }
    static double cellSamples() { return SequencerLaneState::cellSamples (240.0, 22050.0); }
};

} // namespace tx5::test
