/*
 * Drives a whole MainComponent through its sections, panel and keys, and checks that an edit
 * reaches all the places that hold it: the parameter map per effect instance, the source's effect
 * chain, the session state and the panel. Renders are asynchronous, so tests call settle() before
 * they read a preview and applyAndWait() to get the edited audio. An apply runs the chain over the
 * whole sample, then trims and fades, and hands the result to onEditsApplied. The last tests
 * compare the defaults before and after a session load and a preset's round trip.
 */
#include "MainComponentFixture.h"

#include "core/ClockSeed.h"

#include "editor/EffectParameterDescriptors.h"
#include "editor/FinalEdit.h"
#include "editor/PresetManager.h"
#include "editor/effects/DynamicEffectsProcessor.h"

#include <gtest/gtest.h>

namespace tx5::tx4juce
{
namespace
{

using MainComponentTest = test::MainComponentFixture;

// Keeps the lines that begin with one of the prefixes, in their order, so that output of other
// components doesn't disturb an exact comparison. The break keeps a line that matches two prefixes
// from being added twice.
std::vector<std::string> linesStartingWith (const std::vector<std::string>& lines, const std::vector<std::string>& prefixes)
{
    std::vector<std::string> kept;
    for (const auto& line : lines)
        for (const auto& prefix : prefixes)
            if (line.rfind (prefix, 0) == 0)
            {
                kept.push_back (line);
                break;
            }
    return kept;
}

/** Clicks at 100 and 2000 in 4410 samples, on both channels. */
std::vector<std::vector<float>> clicks()
{
    // Single samples in silence make echoes and cuts easy to tell apart, and 4410 samples are a
    // tenth of a second at 44100 Hz.
    std::vector<std::vector<float>> audio (2, std::vector<float> (4410, 0.0f));
    for (auto& channel : audio)
    {
        channel[100] = 0.8f;
        channel[2000] = -0.5f;
    }
    return audio;
}

TEST (MainComponent, ConstructionWritesItsStepsInOrder)
{
    // This is a plain TEST without the fixture's SetUp, so it has to remove stored sessions
    // itself; a file left by another test could change the "0 effects" line. The capture must also
    // come before the editor, whose constructor writes the lines.
    test::MainComponentFixture::forgetStoredSessions();
    test::TraceCapture trace;
    MainComponent editor;
    EXPECT_EQ (linesStartingWith (trace.lines(), { "[MainComponent]", "Loaded session" }),
               (std::vector<std::string> { "[MainComponent] ctor: begin",
                                           "[MainComponent] sessionState created successfully",
                                           "[MainComponent] presetManager created successfully",
                                           "[MainComponent] waveform added",
                                           "[MainComponent] effects added",
                                           "[MainComponent] parameter panel added",
                                           "[MainComponent] enabling effects callbacks",
                                           "[MainComponent] effects callbacks enabled",
                                           "[MainComponent] before loadSession",
                                           "Loaded session with 0 effects",
                                           "[MainComponent] keyboard focus enabled",
                                           "[MainComponent] ctor: end" }));
    EXPECT_TRUE (editor.getWantsKeyboardFocus());
    EXPECT_EQ (editor.getBufferSource(), nullptr);
    // -1 stands for "no sample" until setSampleInfo gives an index.
    EXPECT_EQ (editor.getSampleIndex(), -1);
    EXPECT_NE (editor.getPresetManager(), nullptr);
}

TEST_F (MainComponentTest, LayoutHalvesTheAreaAndGivesTheEffectsAQuarterOfTheRest)
{
    struct LayoutCase
    {
        int width, height;
        juce::Rectangle<int> waveform, effects, parameters;
    };
    // The outer margin is 10, and the strip and the panel are each inset by 6 more. In the first
    // row the rest starts at y 101; the strip takes 44 of it, less 12 leaves 32 at y 107. The
    // panel gets the remaining 46, less 12 is 34 at y 151. In the second row nothing remains for
    // the panel, and its height stops at 0 instead of going negative.
    const LayoutCase cases[] = {
        // inner 580 x 181; waveform round (90.5) = 91; rest 90, strip max (44, 23) = 44
        { 600, 201, { 10, 10, 580, 91 }, { 16, 107, 568, 32 }, { 16, 151, 568, 34 } },
        // inner 180 x 60; rest 30 is below the minimum strip, which takes all of it
        { 200, 80, { 10, 10, 180, 30 }, { 16, 46, 168, 18 }, { 16, 76, 168, 0 } },
        // inner 980 x 780; waveform 390; rest 390, strip max (44, 98) = 98
        { 1000, 800, { 10, 10, 980, 390 }, { 16, 406, 968, 86 }, { 16, 504, 968, 280 } },
    };
    for (const auto& c : cases)
    {
        // The fixture's own setSize and the earlier rows have written bounds lines too, so the
        // capture is emptied before each count. Each row also has a size other than the one before
        // it, since JUCE doesn't call resized() for an unchanged size.
        trace.clear();
        editor->setSize (c.width, c.height);
        EXPECT_EQ (editor->getWaveformSection().getBounds(), c.waveform) << c.width;
        EXPECT_EQ (effects().getBounds(), c.effects) << c.width;
        EXPECT_EQ (panel().getBounds(), c.parameters) << c.width;
        const auto text = [] (juce::Rectangle<int> r)
        { return std::to_string (r.getX()) + " " + std::to_string (r.getY()) + " " + std::to_string (r.getWidth()) + " "
                 + std::to_string (r.getHeight()); };
        EXPECT_EQ (trace.count ("[MainComponent] effects bounds: " + text (c.effects)), 1) << c.width;
        EXPECT_EQ (trace.count ("[MainComponent] parameters bounds: " + text (c.parameters)), 1) << c.width;
    }
}

TEST_F (MainComponentTest, HandleDragsGoIntoTheSessionState)
{
    auto* state = editor->getSessionState();
    viewer().setFadeIn (0.2f);
    viewer().setFadeOut (0.7f);
    viewer().onFadeOutChanged (0.7f); // as a drag of the fade-out handle reports it
    // Just the fade-out was reported by hand, yet the state must hold the fade-in as well: the two
    // are stored as a pair.
    EXPECT_NEAR (state->getFadePositions().first, 0.2, 1.0e-6);
    EXPECT_NEAR (state->getFadePositions().second, 0.7, 1.0e-6);
    viewer().setTrimEnd (0.5f);
    viewer().setTrimStart (0.1f);
    // One callback carries both ends of the range.
    viewer().onTrimRangeChanged (0.1f, 0.5f);
    EXPECT_NEAR (state->getTrimPositions().first, 0.1, 1.0e-6);
    EXPECT_NEAR (state->getTrimPositions().second, 0.5, 1.0e-6);
    EXPECT_TRUE (state->isTimerRunning());
}

TEST_F (MainComponentTest, ApplyRefusesWithoutSourceCallbackOrAudio)
{
    {
        // makeEditor sets the callback even without a source, so the source is what is missing in
        // this first refusal.
        auto bare = makeEditor (false);
        trace.clear();
        bare->applyEditsAndReturn();
        EXPECT_EQ (trace.count ("[MainComponent] Cannot apply edits - missing buffer source or callback"), 1);

        // A source without audio (the waveform section never loaded its test sound into it).
        BufferSource empty;
        bare->setBufferSource (&empty);
        bare->applyEditsAndReturn();
        // With source and callback both there, the check moves on to the audio and gives a
        // different message.
        EXPECT_EQ (trace.count ("[MainComponent] No audio data to process"), 1);

        bare->onEditsApplied = nullptr;
        bare->applyEditsAndReturn();
        // The count is 2 because the capture still holds the line from the first refusal.
        EXPECT_EQ (trace.count ("[MainComponent] Cannot apply edits - missing buffer source or callback"), 2);
        // "empty" is declared after the editor and so is destroyed before it; the editor must let
        // go of the pointer first.
        bare->setBufferSource (nullptr);
    }
    // Gives a wrongly started render the time to deliver before the list is checked.
    test::pumpMessages (50);
    EXPECT_TRUE (handedBack.empty());
}

TEST_F (MainComponentTest, ApplyRunsTheChainBeforeTrimAndFadesAndNeverTheGain)
{
    source.prepareToPlay (512, 44100.0);
    load (clicks());
    effects().addEffect ("delay", "Delay", "d1");
    // With tempo sync on, the delay time would come from bpm and note division, so it is turned
    // off for delay_ms to count.
    panel().setParameterValue ("tempo_sync", 0.0f);
    panel().setParameterValue ("mix", 0.5f);
    source.effects.setEffectParameter ("d1", "delay_ms", 20.0f); // 882 samples: echoes of the first click inside
    // The trim keeps samples 1103 to 3307. The click at 100 is cut away, but its echoes at 1864
    // and 2746 are inside. They exist only if the chain ran before the trim, which is what makes
    // the two orders differ.
    viewer().setTrimStart (0.25f);
    viewer().setTrimEnd (0.75f);
    viewer().setFadeIn (0.1f);
    // The gain belongs to playback: if it got into the edit, the result would be a quarter of the
    // expected level.
    source.gain = 0.25f;
    // The changes above have started preview renders; they must be done before the apply, so that
    // waiting for "no render pending" refers to the apply alone.
    settle();

    const auto edited = applyAndWait();
    ASSERT_TRUE (edited.has_value());

    // The same chain over the whole sample, then the trim and fades.
    const auto render = [&] (bool chainFirst)
    {
        const auto input = clicks();
        juce::AudioBuffer<float> audio (2, (int) input[0].size());
        for (int c = 0; c < 2; ++c)
            audio.copyFrom (c, 0, input[(size_t) c].data(), audio.getNumSamples());
        auto chain = source.effects.makeRenderCopy();
        const EditFractions edits { viewer().getFadeIn(), viewer().getFadeOut(), viewer().getTrimStart(),
                                    viewer().getTrimEnd() };
        if (chainFirst)
        {
            chain->process (audio);
            applyTrimAndFades (audio, edits);
        }
        else
        {
            applyTrimAndFades (audio, edits);
            chain->process (audio);
        }
        return audio;
    };
    const auto expected = render (true);
    const auto trimFirst = render (false);

    ASSERT_EQ (edited->audio.getNumChannels(), 2);
    ASSERT_EQ (edited->audio.getNumSamples(), expected.getNumSamples());
    // Summed over both channels to show that the test can tell the orders apart. Without this
    // check it would also pass on material where the order makes no difference.
    float differenceToTrimFirst = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            ASSERT_NEAR (edited->audio.getSample (c, i), expected.getSample (c, i), 1.0e-6f) << c << " " << i;
            if (i < trimFirst.getNumSamples())
                differenceToTrimFirst += std::abs (expected.getSample (c, i) - trimFirst.getSample (c, i));
        }
    EXPECT_GT (differenceToTrimFirst, 0.1f); // the order shows in the result
    EXPECT_EQ (trace.count ("[MainComponent] Applied 1 effects + fades/trims to audio"), 1);
    // No setSampleInfo was called, so the path is empty and the index is still -1.
    EXPECT_EQ (edited->path, juce::String());
    EXPECT_EQ (edited->index, -1);
}

/** Energy of the channel's first 2^15 samples below the frequency, by FFT. */
double energyBelow (const juce::AudioBuffer<float>& audio, int channel, double frequency, double sampleRate)
{
    constexpr int order = 15, size = 1 << order;
    // The JUCE call works in place and needs twice the transform size. Shorter audio leaves zeros
    // behind it, which pads the transform.
    std::vector<float> data (2 * size, 0.0f);
    std::copy (audio.getReadPointer (channel), audio.getReadPointer (channel) + juce::jmin (size, audio.getNumSamples()),
               data.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (data.data());
    double energy = 0.0;
    // Starts at bin 1 to leave out the constant part. At 44100 Hz a bin is about 1.35 Hz wide, so
    // 2000 Hz gives 1486 and bins 1 to 1485 are summed.
    for (int k = 1; k < (int) (frequency / sampleRate * size); ++k)
        energy += (double) data[(size_t) k] * data[(size_t) k];
    return energy;
}

TEST_F (MainComponentTest, VoViriCutoffKnobTakesTheLowNoiseOut)
{
    const ScopedClockSeed seed (7u);
    constexpr int length = 1 << 15;
    // The length equals the size of the transform in energyBelow, so the whole result is measured.
    load (constant (2, length, 0.5f)); // a steady envelope, so the noise is all that changes
    effects().addEffect ("voviri", "VoViri+", "v1");
    panel().setParameterValue ("noise_volume", 1.0f);
    auto* knob = dynamic_cast<juce::Slider*> (&panel().getGroup (0).findControl ("cutoff_freq")->getControl());
    ASSERT_NE (knob, nullptr);

    std::vector<double> low;
    for (const double cutoff : { 1000.0, 4000.0, 12000.0 })
    {
        // The notification is synchronous, so the new value has gone through the panel and the
        // editor into the chain before the next check reads it.
        knob->setValue (cutoff, juce::sendNotificationSync); // as a drag leaves it
        EXPECT_EQ (chainParameter ("v1", "cutoff_freq"), (float) cutoff);
        settle();
        const auto edited = applyAndWait();
        ASSERT_TRUE (edited.has_value());
        // Works on a copy and takes the steady 0.5 away from it, which leaves just the added
        // noise.
        auto noise = edited->audio;
        ASSERT_EQ (noise.getNumSamples(), length);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::add (noise.getWritePointer (c), -0.5f, length);
        // Guards the comparison below: with silence, all the energies would be close to 0 and tell
        // nothing.
        ASSERT_GT (noise.getMagnitude (0, 0, length), 0.01f) << "noise is added";
        low.push_back (energyBelow (noise, 0, 2000.0, 44100.0) + energyBelow (noise, 1, 2000.0, 44100.0));
    }
    // Below 2 kHz: half passes a 1 kHz cutoff; the higher cutoffs take 12 dB an octave off it.
    EXPECT_LT (low[1], 0.1 * low[0]);
    // From 4 to 12 kHz the cutoff rises by a factor of 3. At 12 dB an octave the energy falls with
    // the fourth power, to 1/81 or about 0.012, well inside the limit of 0.05.
    EXPECT_LT (low[2], 0.05 * low[1]);
}

TEST_F (MainComponentTest, EscapeAndHomeHandBackTheSameEditAndNothingWhileTheEditsStayAsHandedBack)
{
    load (clicks());
    effects().addEffect ("distortion", "Distortion", "x1");
    viewer().setTrimStart (0.1f);
    viewer().setFadeOut (0.6f);
    settle();

    const auto home = applyAndWait();
    ASSERT_TRUE (home.has_value());
    ASSERT_GT (home->audio.getNumSamples(), 0);

    // Presses ESC, waits, and returns the audio handed back last. back() has an element to return
    // because the HOME above has already delivered one.
    const auto escape = [this]
    {
        EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        settle();
        return handedBack.back().audio;
    };
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a')));
    // An empty buffer is how the editor reports "nothing changed": the callback still runs, so the
    // caller can go back, but there is no audio to store.
    EXPECT_EQ (escape().getNumSamples(), 0) << "the sample already sounds so: nothing rendered";
    EXPECT_EQ (trace.count ("[MainComponent] No edit changed - nothing rendered or handed back"), 1);
    ASSERT_EQ (handedBack.size(), 2u);

    // A changed fade makes the next ESC render again. Going back to 0.6 afterwards counts as a
    // change too, because the comparison is with the edit handed back last, at 0.5, and not with
    // the first one.
    viewer().setFadeOut (0.5f);
    EXPECT_GT (escape().getNumSamples(), 0);
    viewer().setFadeOut (0.6f);
    const auto again = escape();
    EXPECT_EQ (trace.count ("[MainComponent] ESC key pressed - applying edits and returning to browser"), 3);
    ASSERT_EQ (handedBack.size(), 4u);
    ASSERT_EQ (again.getNumSamples(), home->audio.getNumSamples());
    ASSERT_EQ (again.getNumChannels(), home->audio.getNumChannels());
    // The samples must be exactly equal: the third render starts from the loaded audio and not
    // from an edit already handed back, which would carry its fade twice.
    for (int c = 0; c < again.getNumChannels(); ++c)
        for (int i = 0; i < again.getNumSamples(); ++i)
            ASSERT_EQ (again.getSample (c, i), home->audio.getSample (c, i));
}

TEST_F (MainComponentTest, AHomePressWhileTheEditRendersHandsBackOnce)
{
    load (clicks());
    editor->applyEditsAndReturn();
    // Comes while the first render is still pending, so it must not start a second hand-back.
    editor->applyEditsAndReturn();
    settle();
    // settle() ends when no render is pending; the extra pumping would let a late second delivery
    // arrive and be counted.
    test::pumpMessages (20);
    EXPECT_EQ (handedBack.size(), 1u);
}

TEST_F (MainComponentTest, AnAddedEffectGetsDefaultsAStateEntryAndAnEnabledChainEntry)
{
    effects().addEffect ("compressor", "Compressor", "c1");
    ASSERT_NE (editor->findEffectParameters ("c1"), nullptr);
    // The map holds a value for each control right after adding, before anyone has touched a knob.
    EXPECT_EQ (*editor->findEffectParameters ("c1"), (std::map<juce::String, float> {
                                                         { "attack", 10.0f }, { "ratio", 4.0f },
                                                         { "release", 100.0f }, { "threshold", -12.0f } }));
    const auto state = editor->getSessionState()->getEffects();
    ASSERT_EQ (state.size(), 1u);
    EXPECT_EQ (state[0].id, "c1");
    EXPECT_EQ (state[0].name, "compressor"); // the type, not the row's name
    EXPECT_EQ (chainEntries(), (std::vector<std::tuple<std::string, std::string, bool>> { { "c1", "compressor", true } }));
    EXPECT_EQ (editor->getSelectedEffectId(), "c1");
    EXPECT_EQ (editor->getSelectedEffectType(), "compressor");
    ASSERT_EQ (panel().getNumGroups(), 1);
    EXPECT_EQ (panel().getGroup (0).getTitle(), "COMPRESSOR PARAMETERS");
    EXPECT_EQ (shownText ("threshold"), "-12.00 dB");
    EXPECT_EQ (shownText ("ratio"), "4.00 :1");
    EXPECT_EQ (shownText ("attack"), "10.00 ms");
    EXPECT_EQ (shownText ("release"), "100.00 ms");

    // Added again under its id: one entry with fresh defaults.
    panel().setParameterValue ("threshold", -30.0f);
    EXPECT_EQ (editor->findEffectParameters ("c1")->at ("threshold"), -30.0f);
    editor->addEffectWithDefaults ("c1", "compressor");
    EXPECT_EQ (editor->findEffectParameters ("c1")->at ("threshold"), -12.0f);
    // The same id must replace the entry in both state and chain; a second one would process the
    // audio twice.
    EXPECT_EQ (editor->getSessionState()->getEffects().size(), 1u);
    EXPECT_EQ (chainEntries().size(), 1u);

    // An unknown type still gets an (empty) map and a state entry.
    effects().addEffect ("Delay", "Odd", "u1");
    ASSERT_NE (editor->findEffectParameters ("u1"), nullptr);
    EXPECT_TRUE (editor->findEffectParameters ("u1")->empty());
    EXPECT_EQ (editor->getSessionState()->getEffects().size(), 2u);
    EXPECT_EQ (panel().getGroup (0).getTitle(), "COMPRESSOR PARAMETERS"); // "Delay" is no type: panel unchanged
}

TEST_F (MainComponentTest, BypassAndRemoveReachMapPanelChainAndState)
{
    effects().addEffect ("reverb", "Reverb", "r1");
    effects().addEffect ("eq", "3-Band EQ", "e1");
    // Points into the first row and is valid while that row exists. It may be used for the removal
    // below but not after it.
    auto* reverbButton = effects().getEffectItems()[0].button.get();

    // Menu result 1 toggles the bypass, 2 removes the effect.
    effects().handleEffectMenuResult (reverbButton, 1);
    EXPECT_EQ (trace.count ("[MainComponent] Effect r1 bypass changed to ON - waveform updated"), 1);
    // A bypassed effect stays in the chain at its place with its processor disabled, so that
    // switching it back needs no new entry and keeps the order.
    EXPECT_EQ (chainEntries(), (std::vector<std::tuple<std::string, std::string, bool>> {
                                   { "r1", "reverb", false }, { "e1", "eq", true } }));
    EXPECT_TRUE (editor->getSessionState()->getEffects()[0].bypassed);
    effects().handleEffectMenuResult (reverbButton, 1);
    EXPECT_EQ (trace.count ("[MainComponent] Effect r1 bypass changed to OFF - waveform updated"), 1);
    EXPECT_FALSE (editor->getSessionState()->getEffects()[0].bypassed);

    // Removing one that is not selected keeps the panel.
    effects().handleEffectMenuResult (reverbButton, 2);
    EXPECT_EQ (editor->findEffectParameters ("r1"), nullptr);
    // The EQ was added last and is therefore the selected one; removing the reverb must not touch
    // that selection.
    EXPECT_EQ (editor->getSelectedEffectId(), "e1");
    EXPECT_TRUE (panel().isShowingEffect());
    EXPECT_EQ (chainEntries(), (std::vector<std::tuple<std::string, std::string, bool>> { { "e1", "eq", true } }));
    ASSERT_EQ (editor->getSessionState()->getEffects().size(), 1u);

    // Removing the selected one clears the panel and the selection.
    effects().handleEffectMenuResult (effects().getEffectItems()[0].button.get(), 2);
    EXPECT_FALSE (panel().isShowingEffect());
    EXPECT_TRUE (editor->getSelectedEffectId().isEmpty());
    EXPECT_TRUE (editor->getSelectedEffectType().isEmpty());
    EXPECT_TRUE (chainEntries().empty());
    EXPECT_TRUE (editor->getSessionState()->getEffects().empty());
}

TEST_F (MainComponentTest, ParametersRequestedAndAppliedUseTheInstanceMap)
{
    effects().addEffect ("limiter", "Limiter", "l1");
    effects().addEffect ("compressor", "Compressor", "c1");

    EXPECT_TRUE (effects().getEffectParameters ("nobody").isVoid());
    const auto limiter = effects().getEffectParameters ("l1");
    ASSERT_TRUE (limiter.isObject());
    // The values are kept as float, and -0.1f widened to double isn't equal to -0.1, so the
    // expected value takes the same way.
    EXPECT_EQ ((double) limiter["ceiling"], (double) -0.1f);
    EXPECT_EQ ((double) limiter["auto_gain"], 1.0);
    EXPECT_EQ (effects().getPresetManager(), editor->getPresetManager());

    // A preset's values: map, chain, session state and, for the selected effect, the panel.
    auto* values = new juce::DynamicObject();
    values->setProperty ("threshold", -20.0);
    values->setProperty ("ratio", 8.0);
    // Called directly, as the section does when it loads a preset. The selected effect is the
    // compressor, added last.
    effects().onPresetEffectLoaded ("c1", "compressor", juce::var (values));
    EXPECT_EQ (editor->findEffectParameters ("c1")->at ("threshold"), -20.0f);
    EXPECT_EQ (chainParameter ("c1", "threshold"), -20.0f);
    EXPECT_EQ (chainParameter ("c1", "ratio"), 8.0f);
    // The preset named two values; attack and release keep their defaults, so values are merged
    // into the map and don't replace it. The index is 1 because the limiter was added first.
    EXPECT_EQ (editor->getSessionState()->getEffects()[1].params, (std::map<juce::String, float> {
                                                                      { "attack", 10.0f }, { "ratio", 8.0f },
                                                                      { "release", 100.0f }, { "threshold", -20.0f } }));
    EXPECT_EQ (shownText ("threshold"), "-20.00 dB");
    EXPECT_EQ (shownText ("ratio"), "8.00 :1");

    // Not selected: the panel keeps showing the compressor.
    auto* ceiling = new juce::DynamicObject();
    ceiling->setProperty ("ceiling", -3.0);
    effects().onPresetEffectLoaded ("l1", "limiter", juce::var (ceiling));
    EXPECT_EQ (editor->findEffectParameters ("l1")->at ("ceiling"), -3.0f);
    EXPECT_EQ (panel().getGroup (0).getTitle(), "COMPRESSOR PARAMETERS");

    // Not an object: nothing.
    effects().onPresetEffectLoaded ("c1", "compressor", juce::var (3));
    // All four values are still there: a value that is no object must not clear the map.
    EXPECT_EQ (editor->findEffectParameters ("c1")->size(), 4u);

    // The preview plays them.
    settle();
    EXPECT_TRUE (source.previewMode.load());
}

TEST_F (MainComponentTest, TwoEffectsOfOneTypeKeepTheirOwnValues)
{
    effects().addEffect ("reverb", "Reverb", "r1");
    panel().setParameterValue ("room_size", 0.8f);
    effects().addEffect ("reverb", "Reverb", "r2");
    // The second reverb shows the default although the first is at 0.8: values belong to the
    // instance and not to the type.
    EXPECT_EQ (shownText ("room_size"), "0.50 %");
    panel().setParameterValue ("damping", 0.1f);

    EXPECT_FLOAT_EQ (editor->findEffectParameters ("r1")->at ("room_size"), 0.8f);
    EXPECT_FLOAT_EQ (editor->findEffectParameters ("r1")->at ("damping"), 0.5f);
    EXPECT_FLOAT_EQ (editor->findEffectParameters ("r2")->at ("room_size"), 0.5f);
    EXPECT_FLOAT_EQ (editor->findEffectParameters ("r2")->at ("damping"), 0.1f);
    EXPECT_FLOAT_EQ (chainParameter ("r1", "room_size"), 0.8f);
    EXPECT_FLOAT_EQ (chainParameter ("r2", "damping"), 0.1f);

    // Selecting the first one again must bring back its own values in the panel.
    effects().selectEffect ("r1");
    EXPECT_EQ (shownText ("room_size"), "0.80 %");
    EXPECT_EQ (shownText ("damping"), "0.50 %");
    // One line comes from the edit of r1. The other comes from selecting r1 again: its new control
    // starts at 0.5 and is moved to the stored 0.8, which runs the same callback.
    EXPECT_EQ (trace.count ("[MainComponent] Parameter room_size changed to 0.8 - waveform updated"), 2);
}

TEST_F (MainComponentTest, WithoutASourceAChangedParameterIsNotEvenRecorded)
{
    auto bare = makeEditor (false);
    bare->getEffectsSection()->addEffect ("compressor", "Compressor", "c1");
    // The bare editor has no source. The change stops before the map and the session state, so
    // both still hold -12.
    bare->getParameterPanel()->setParameterValue ("threshold", -30.0f);
    EXPECT_EQ (bare->findEffectParameters ("c1")->at ("threshold"), -12.0f);
    EXPECT_EQ (bare->getSessionState()->getEffects()[0].params.at ("threshold"), -12.0f);
    EXPECT_FALSE (bare->isRenderPending());
}

TEST_F (MainComponentTest, ShowingAnEffectRestoresTheSelectedInstanceInIdOrderBeforeTakingOverTheCallback)
{
    effects().addEffect ("delay", "Delay", "d1");
    EXPECT_EQ (shownText ("tempo_sync"), "ON");
    EXPECT_EQ (shownText ("bpm"), "120.00 ");
    EXPECT_EQ (shownText ("note_division_index"), "1/4");
    EXPECT_EQ (shownText ("feedback"), "0.30 %");
    EXPECT_EQ (shownText ("mix"), "0.30 %");

    // Takes the selection away from the delay, so that the values loaded next go into its map but
    // not into the panel.
    effects().addEffect ("compressor", "Compressor", "c1");
    auto* stored = new juce::DynamicObject();
    stored->setProperty ("tempo_sync", 0.4);
    stored->setProperty ("note_division_index", 3.0);
    stored->setProperty ("bpm", 90.0);
    effects().onPresetEffectLoaded ("d1", "delay", juce::var (stored));

    std::vector<std::string> reached;
    // Replaces the editor's callback with a recorder. It sees the restoring of values, because the
    // editor installs its own callback only after that.
    panel().onParameterChanged = [&] (const juce::String& id, float) { reached.push_back (id.toStdString()); };
    effects().selectEffect ("d1");
    // bpm, feedback, mix, note_division_index, tempo_sync; feedback and mix are at the control's value already
    EXPECT_EQ (reached, (std::vector<std::string> { "bpm", "note_division_index", "tempo_sync" }));
    EXPECT_EQ (shownText ("tempo_sync"), "OFF");
    EXPECT_EQ (shownText ("note_division_index"), "1/16");
    EXPECT_EQ (shownText ("bpm"), "90.00 ");

    // From now on changes reach the editor, not the earlier callback.
    panel().setParameterValue ("feedback", 0.5f);
    // Still 3: the recorder was replaced when the restoring ended.
    EXPECT_EQ (reached.size(), 3u);
    EXPECT_FLOAT_EQ (editor->findEffectParameters ("d1")->at ("feedback"), 0.5f);

    // A type in another case changes nothing.
    editor->showEffectParameters ("Delay");
    EXPECT_EQ (panel().getGroup (0).getTitle(), "DELAY PARAMETERS");
    EXPECT_EQ (shownText ("feedback"), "0.50 %");
}

struct PreviewCase
{
    const char* name;
    int channels;
};

TEST_F (MainComponentTest, RefreshWritesAPreviewOfTheSourcesChannelsAndSwitchesToIt)
{
    const PreviewCase cases[] = { { "mono", 1 }, { "stereo", 2 } };
    for (const auto& c : cases)
    {
        load (constant (c.channels, 1000, 0.5f));
        // Set back for each case, so that a true below can only come from this refresh.
        source.previewMode = false;
        source.position = 5000; // past the end
        editor->refreshEffectedWaveform();
        EXPECT_TRUE (editor->isRenderPending()) << c.name;
        settle();

        const auto& preview = source.getPreviewBuffer();
        EXPECT_EQ (preview.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ (preview.getNumSamples(), 1000) << c.name;
        EXPECT_EQ (preview.getSample (0, 500), 0.5f) << c.name;
        EXPECT_TRUE (source.previewMode.load()) << c.name;
        // The position was 5000 in a preview of 1000 samples, so it is moved to the last valid
        // index, 999.
        EXPECT_EQ (source.position.load(), 999) << c.name;
    }

    // A position inside stays where it is.
    source.position = 10;
    editor->refreshEffectedWaveform();
    settle();
    EXPECT_EQ (source.position.load(), 10);
}

TEST_F (MainComponentTest, APreviewOfAudioReplacedMeanwhileIsDropped)
{
    load (constant (2, 1000, 0.5f));
    editor->refreshEffectedWaveform();
    // No messages are pumped between the two calls, so the result for the 1000 samples can come
    // back only after this load has replaced them.
    load (constant (2, 300, 0.25f)); // as a new file would, before the render is back
    settle();
    // Length 0 shows that the late result was dropped and not stored as the preview of the new
    // audio.
    EXPECT_EQ (source.getPreviewBuffer().getNumSamples(), 0);

    // Several changes in a row: only the last render is shown.
    effects().addEffect ("compressor", "Compressor", "c1");
    panel().setParameterValue ("threshold", -30.0f);
    panel().setParameterValue ("threshold", -40.0f);
    settle();
    // 300 is the length of the second load, so the preview belongs to the audio now in the source.
    EXPECT_EQ (source.getPreviewBuffer().getNumSamples(), 300);
    EXPECT_TRUE (source.previewMode.load());
}

TEST_F (MainComponentTest, AnEditorGoneBeforeItsRendersCameBackIsLeftAlone)
{
    load (constant (2, 20000, 0.5f));
    effects().addEffect ("reverb", "Reverb", "r1");
    editor->refreshEffectedWaveform();
    editor->applyEditsAndReturn();
    // Destroys the editor with a preview and an apply still out. Their results arrive during the
    // pumping and must find that the editor is gone. settle() can't be used here, since it asks
    // the editor.
    editor.reset();
    test::pumpMessages (100);
    EXPECT_TRUE (handedBack.empty());
    EXPECT_EQ (source.getPreviewBuffer().getNumSamples(), 0);
}

TEST_F (MainComponentTest, RefreshWithoutAudioOrSourceDoesNothing)
{
    auto bare = makeEditor (false);
    bare->refreshEffectedWaveform();
    EXPECT_FALSE (bare->isRenderPending());

    BufferSource empty;
    // A source without audio passes the first check, so this reaches the one for samples.
    bare->setBufferSource (&empty);
    bare->refreshEffectedWaveform();
    EXPECT_FALSE (bare->isRenderPending());
    EXPECT_FALSE (empty.previewMode.load());
    // The source goes out of scope before the editor does, so it is taken away first.
    bare->setBufferSource (nullptr);
}

using test::allEffectTypes;

/** One added effect, before any session load (first table) or after one (second table). */
class AddedEffect : public test::MainComponentFixture,
                    public ::testing::WithParamInterface<std::tuple<bool, const char*>>
{
};

TEST_P (AddedEffect, PlaysWhatThePanelShowsAndSaveStores)
{
    const auto [afterSessionLoad, type] = GetParam();
    // Saving an empty session and loading it brings the editor to the state after a session load,
    // where an added effect gets its defaults from the other table.
    if (afterSessionLoad)
    {
        editor->setSampleInfo ("/samples/empty-session.wav", 1);
        editor->saveSession();
        editor->loadSession();
    }
    effects().addEffect (type, type, "fx");
    ASSERT_EQ (panel().getNumGroups(), 1);
    ASSERT_EQ (panel().getEffectType(), juce::String (type));

    // Compares three holders of the values with the chain, which is what is heard: the panel's
    // control, the object SAVE writes and the session entry.
    const auto saved = effects().getEffectParameters ("fx"); // what SAVE writes for the row
    const auto entries = editor->getSessionState()->getEffects();
    ASSERT_EQ (entries.size(), 1u);
    for (const auto& descriptor : getEffectParameterDescriptors (type))
    {
        SCOPED_TRACE (descriptor.paramId.toStdString());
        auto* control = panel().getGroup (0).findControl (descriptor.paramId);
        ASSERT_NE (control, nullptr);
        // The panel's sliders snap to their step with a rounding error far below what they show.
        EXPECT_NEAR (chainParameter ("fx", descriptor.paramId), control->getValue(), 1.0e-4f);
        // SAVE and the session entry hold every value shown, so that other defaults never stand in for them.
        ASSERT_TRUE (saved.hasProperty (descriptor.paramId));
        // Compared exactly: a float stored as a double and cast back is the same float, so a
        // difference means a different value.
        EXPECT_EQ (chainParameter ("fx", descriptor.paramId), (float) saved[descriptor.paramId.toRawUTF8()]);
        ASSERT_EQ (entries[0].params.count (descriptor.paramId), 1u);
        EXPECT_EQ (chainParameter ("fx", descriptor.paramId), entries[0].params.at (descriptor.paramId));
    }
}

// Runs each of the twenty types once per table, 40 tests in all.
INSTANTIATE_TEST_SUITE_P (BothTables, AddedEffect,
                          ::testing::Combine (::testing::Bool(), ::testing::ValuesIn (allEffectTypes)),
                          [] (const auto& info)
                          {
                              // Gives names such as "afterLoad_delay". googletest allows just
                              // letters, digits and underscores here, which the type ids keep to;
                              // a new id with another character would need replacing.
                              return std::string (std::get<0> (info.param) ? "afterLoad_" : "initial_")
                                     + std::get<1> (info.param);
                          });

TEST_F (MainComponentTest, AChainSavedAsPresetSoundsTheSameWhenLoadedUnderTheOtherDefaults)
{
    // Every type, added before any session load and left as the panel shows it, then saved; loaded again after
    // a session load, whose defaults differ for several of them.
    const auto folder = test::makeTempFolder ("chain_presets");
    // A manager on a temporary folder keeps the test's preset out of the editor's own presets, and
    // its list holds just the one saved below.
    PresetManager manager (folder.getFullPathName());
    for (const auto* type : allEffectTypes)
        effects().addEffect (type, type, juce::String ("saved_") + type);
    // Reads the values from the chain and not from the panel, so the comparison is about what is
    // heard.
    const auto chainValues = [this] (const juce::String& instanceId, const juce::String& type)
    {
        std::map<juce::String, float> values;
        for (const auto& descriptor : getEffectParameterDescriptors (type))
            values[descriptor.paramId] = chainParameter (instanceId, descriptor.paramId);
        return values;
    };
    std::vector<std::map<juce::String, float>> whenSaved;
    for (const auto& item : effects().getEffectItems())
        whenSaved.push_back (chainValues (item.instanceId, item.type));
    // The section asks this callback for the manager it works with, so replacing it sends the save
    // to the temporary folder.
    effects().getPresetManager = [&manager] { return &manager; };
    effects().saveChainAsPreset();

    editor->setSampleInfo ("/samples/preset-target.wav", 2);
    editor->saveSession();
    editor->loadSession();
    effects().getPresetManager = [&manager] { return &manager; };
    // Menu result 1 is the first entry of the list passed in.
    effects().loadPresetFromMenu (1, manager.getPresetList(), &manager);

    const auto& rows = effects().getEffectItems();
    // The count must equal the number of types, so loading a preset replaces the rows and doesn't
    // add to them.
    ASSERT_EQ (rows.size(), std::size (allEffectTypes));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (rows[i].type.toStdString());
        // Rows are matched by position, since the ids given when saving aren't what the test
        // relies on; this also checks that the order of the chain is kept.
        EXPECT_EQ (rows[i].type, juce::String (allEffectTypes[i]));
        // All values must be exactly those at the time of saving. One left out of the preset would
        // be filled from the other defaults table and show up here wherever the two tables differ.
        EXPECT_EQ (chainValues (rows[i].instanceId, rows[i].type), whenSaved[i]);
    }
}

} // namespace
} // namespace tx5::tx4juce
