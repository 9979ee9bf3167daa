/*
 * Mixes two sources into one stream: the drum renders straight into the caller's block, then the
 * bass renders into a scratch buffer and is added on top. Either pointer may be null, and the
 * other source still plays. Seeks go to both sources, while position, length and looping are
 * answered from the drum, or as 0 and false without one.
 */
#include "pages/preview/DualReaderSource.h"

namespace tx5
{

DualReaderSource::DualReaderSource (juce::PositionableAudioSource* drum, juce::AudioFormatReaderSource* bass)
    : drum_ (drum), bass_ (bass)
{
}

void DualReaderSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    juce::Logger::writeToLog ("[DualReaderSource] prepareToPlay block=" + juce::String (samplesPerBlockExpected)
                              + " sr=" + juce::String (sampleRate));
    if (drum_ != nullptr)
        drum_->prepareToPlay (samplesPerBlockExpected, sampleRate);
    if (bass_ != nullptr)
        bass_->prepareToPlay (samplesPerBlockExpected, sampleRate);
    scratch_.setSize (2, juce::jmax (1, samplesPerBlockExpected));
}

void DualReaderSource::releaseResources()
{
    if (drum_ != nullptr)
        drum_->releaseResources();
    if (bass_ != nullptr)
        bass_->releaseResources();
}

void DualReaderSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // The drum must come first because it fills the region that the bass is added to. Without a
    // drum the region is cleared, so the bass is not summed onto old samples.
    if (drum_ != nullptr)
        drum_->getNextAudioBlock (info);
    else
        info.clearActiveBufferRegion();

    if (bass_ == nullptr || info.buffer == nullptr)
        return;

    const int channels = info.buffer->getNumChannels();
    const int n = info.numSamples;
    // A block larger than the prepared size grows the scratch buffer; jmax keeps either dimension
    // from shrinking.
    if (scratch_.getNumChannels() < channels || scratch_.getNumSamples() < n)
        scratch_.setSize (juce::jmax (channels, scratch_.getNumChannels()), juce::jmax (n, scratch_.getNumSamples()),
                          false, false, true);
    scratch_.clear (0, n);

    juce::AudioSourceChannelInfo bassInfo (&scratch_, 0, n);
    bass_->getNextAudioBlock (bassInfo);

    // The bass sits at sample 0 of the scratch buffer but lands at startSample of the output: with
    // startSample 64 and n 128, samples 0..127 go to 64..191.
    for (int c = 0; c < juce::jmin (channels, scratch_.getNumChannels()); ++c)
        info.buffer->addFrom (c, info.startSample, scratch_, c, 0, n, 1.0f);
}

void DualReaderSource::setNextReadPosition (juce::int64 newPosition)
{
    if (drum_ != nullptr)
        drum_->setNextReadPosition (newPosition);
    if (bass_ != nullptr)
        bass_->setNextReadPosition (newPosition);
}

juce::int64 DualReaderSource::getNextReadPosition() const
{
    return drum_ != nullptr ? drum_->getNextReadPosition() : 0;
}

juce::int64 DualReaderSource::getTotalLength() const
{
    return drum_ != nullptr ? drum_->getTotalLength() : 0;
}

bool DualReaderSource::isLooping() const
{
    return drum_ != nullptr && drum_->isLooping();
}

} // namespace tx5
