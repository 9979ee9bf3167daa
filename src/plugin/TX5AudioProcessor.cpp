#include "plugin/TX5AudioProcessor.h"

namespace tx5
{

namespace
{
class ShellEditor final : public juce::AudioProcessorEditor
{
public:
    explicit ShellEditor (juce::AudioProcessor& processor) : AudioProcessorEditor (processor)
    {
        setSize (1100, 750);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};
} // namespace

TX5AudioProcessor::TX5AudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

void TX5AudioProcessor::prepareToPlay (double, int) {}

void TX5AudioProcessor::releaseResources() {}

void TX5AudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;
    buffer.clear();
}

bool TX5AudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
           && (input.isDisabled() || input == juce::AudioChannelSet::stereo());
}

juce::AudioProcessorEditor* TX5AudioProcessor::createEditor()
{
    return new ShellEditor (*this);
}

void TX5AudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    destData.reset();
}

void TX5AudioProcessor::setStateInformation (const void*, int) {}

} // namespace tx5
