#pragma once

#include "editor/EditorTrace.h"
#include "editor/effects/EffectProcessor.h"

#include <array>

namespace tx5::tx4juce
{

/** One float parameter with its range; the value is always inside it. */
struct RangedParameter
{
    const char* id;
    float minValue, maxValue, value;

    float clamp (float v) const noexcept { return juce::jlimit (minValue, maxValue, v); }
};

/** The five parameters of the chorus, the flanger and the phaser, in the order getParameter tests them. */
using ModulationParameters = std::array<RangedParameter, 5>;

/** How a chorus, flanger or phaser was last prepared, and whether a buffer fits that. */
struct ModulationFit
{
    bool prepared = false;
    double sampleRate = 44100.0;
    juce::uint32 maxBlockSize = 0;
    int numChannels = 0;

    void store (const juce::dsp::ProcessSpec& spec) noexcept;

    /** Whole-buffer test: the prepared channel count and at most the prepared block. */
    bool fits (const juce::AudioBuffer<float>& buffer) const noexcept;

    /** Audio-thread test: some channels but no more than prepared, at most the prepared block. */
    bool fitsBlock (const juce::AudioBuffer<float>& buffer) const noexcept;
};

/** Base of the chorus, flanger and phaser: they prepare themselves again when a whole buffer does not fit. */
class SelfPreparingModulation : public EffectProcessor
{
public:
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;

    bool isPrepared() const noexcept { return fit_.prepared; }

protected:
    SelfPreparingModulation (const char* tag, const char* lowerName, ModulationParameters parameters);

    /** The fit check: prepares again, with its trace line, when the buffer does not fit. False, with the
        "Prepare failed" line, when the processor is still unprepared afterwards. Message thread. */
    bool prepareToFit (const juce::AudioBuffer<float>& buffer);

    /** Writes the "prepare() called" line and runs the steps; a throw is reported, leaves the processor
        unprepared and goes on to the caller. The steps call preparedWith once their JUCE object is prepared. */
    template <typename Steps>
    void prepareReporting (const juce::dsp::ProcessSpec& spec, Steps&& steps)
    {
        try
        {
            tracePrepareStart (spec);
            steps();
        }
        catch (const std::exception& error)
        {
            prepareFailed (&error);
            throw;
        }
        catch (...)
        {
            prepareFailed (nullptr);
            throw;
        }
    }

    void preparedWith (const juce::dsp::ProcessSpec& spec) noexcept { fit_.store (spec); }

    /** The flanger's and the phaser's prepare: their JUCE object, then the parameters. */
    template <typename Engine>
    void prepareAndHandParameters (const juce::dsp::ProcessSpec& spec, Engine& engine)
    {
        prepareReporting (spec,
                          [&]
                          {
                              engine.prepare (spec);
                              preparedWith (spec);
                              trace ("[", tag_, "] prepare() completed, updating parameters...");
                              handParameters();
                          });
    }

    /** The flanger's and the phaser's reset. */
    template <typename Engine>
    void resetIfPrepared (Engine& engine)
    {
        if (fit_.prepared)
            engine.reset();
        else
            trace ("[", tag_, "] reset() called but ", lowerName_, " not prepared");
    }

    /** Called after every setParameter, also for unknown ids. The base hands the values on when prepared
        (handParameters) or writes the deferred line. */
    virtual void afterParameterChange (RangedParameter* changed, float previous);
    virtual void handParameters() = 0;

    float value (size_t index) const noexcept { return parameters_[index].value; }

    const char* const tag_;
    const char* const lowerName_;
    ModulationParameters parameters_;
    ModulationFit fit_;

private:
    void tracePrepareStart (const juce::dsp::ProcessSpec& spec) const;
    void prepareFailed (const std::exception* error);
};

/** "chorus": JUCE's chorus with a trace of every step on standard output (the audio-thread form writes none).
    Feedback is kept within ±0.95. */
class ChorusProcessor final : public SelfPreparingModulation
{
public:
    ChorusProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Chorus"; }
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    void afterParameterChange (RangedParameter* changed, float previous) override;
    void handParameters() override { updateChorusParams(); }
    void updateChorusParams();

    juce::dsp::Chorus<float> chorus_;
};

/** "flanger": JUCE's chorus with short delays and feedback up to ±1. */
class FlangerProcessor final : public SelfPreparingModulation
{
public:
    FlangerProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Flanger"; }
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    void handParameters() override;

    juce::dsp::Chorus<float> chorus_;
};

/** "phaser": JUCE's phaser behind a guard that removes invalid samples and runaway levels and then resets it. */
class PhaserProcessor final : public SelfPreparingModulation
{
public:
    PhaserProcessor();

    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Phaser"; }
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    struct GuardResult
    {
        bool triggered, bad;
        float peak;
    };

    void handParameters() override;
    /** Runs the JUCE phaser over the buffer, then the guard. */
    GuardResult run (juce::AudioBuffer<float>& buffer) noexcept;

    juce::dsp::Phaser<float> phaser_;
};

/** "tremolo": an LFO on the gain (double precision) that only ever attenuates, down to 1 - depth / 2. */
class TremoloProcessor final : public EffectProcessor
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec) override;
    void process (juce::AudioBuffer<float>& buffer) override;
    void reset() override;
    juce::String getName() const override { return "Tremolo"; }
    void setParameter (const juce::String& parameterId, float value) override;
    float getParameter (const juce::String& parameterId) const override;
    void processRealtime (juce::AudioBuffer<float>& buffer) noexcept override;

private:
    double lfoValue (double angle) const noexcept;

    double sampleRate_ = 44100.0;
    double phaseRadians_ = 0.0;
    float rateHz_ = 4.0f;
    float depth_ = 0.5f;
    float startPhase_ = 0.0f;
    float stereoPhase_ = 0.0f;
    int waveform_ = 0;
};

} // namespace tx5::tx4juce
