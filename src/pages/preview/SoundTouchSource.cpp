/*
 * Plays an upstream source at a changed tempo and pitch by running it through SoundTouch. Each
 * output block first applies pending settings, then takes finished frames from the stretcher and
 * pulls fixed-size upstream blocks whenever it has none. Setters only store atomics and raise a
 * flag, so the stretcher's tempo and pitch are changed from getNextAudioBlock alone. Calling
 * prepareToPlay first sizes the buffers and sets the real sample rate.
 */
#include "pages/preview/SoundTouchSource.h"

namespace tx5
{

SoundTouchSource::SoundTouchSource (juce::PositionableAudioSource* upstream, bool ownsUpstream)
    : upstream_ (upstream), ownsUpstream_ (ownsUpstream)
{
    stretcher_.setChannels (2);
    // A starting rate only; prepareToPlay replaces it.
    stretcher_.setSampleRate (48000);
    stretcher_.setSetting (SETTING_USE_QUICKSEEK, 1);
    stretcher_.setSetting (SETTING_SEQUENCE_MS, 40);
    stretcher_.setSetting (SETTING_SEEKWINDOW_MS, 20);
    stretcher_.setSetting (SETTING_OVERLAP_MS, 8);
}

SoundTouchSource::~SoundTouchSource()
{
    if (ownsUpstream_)
        delete upstream_;
}

void SoundTouchSource::prepareToPlay (int samplesPerBlockExpected, double sampleRate)
{
    juce::Logger::writeToLog ("[SoundTouchSource] prepareToPlay called - sampleRate: " + juce::String (sampleRate) + " Hz");
    stretcher_.setSampleRate ((unsigned int) juce::jmax (1, (int) sampleRate));
    if (upstream_ != nullptr)
        upstream_->prepareToPlay (samplesPerBlockExpected, sampleRate);

    inputBlock_.setSize (2, inputBlockFrames);
    interleaveScratch_.assign ((size_t) inputBlockFrames * 2, 0.0f);
    // Sized ahead so that the audio callback need not allocate as long as blocks stay within the
    // announced size.
    receiveScratch_.assign ((size_t) juce::jmax (inputBlockFrames, samplesPerBlockExpected) * 2, 0.0f);
    // Drops audio left from earlier playback; raising the flag then has tempo and pitch set again
    // before the next block.
    stretcher_.clear();
    settingsChanged_.store (true);
}

void SoundTouchSource::releaseResources()
{
    if (upstream_ != nullptr)
        upstream_->releaseResources();
    // A later pull still works after this, because the size checks in the audio path grow the
    // buffers again.
    inputBlock_.setSize (0, 0);
    interleaveScratch_ = {};
    receiveScratch_ = {};
    stretcher_.clear();
}

void SoundTouchSource::setTempo (double tempo)
{
    // The value is stored before the flag is raised, so whoever sees the flag also sees the new
    // value.
    tempo_.store (tempo);
    settingsChanged_.store (true);
}

void SoundTouchSource::setPitchSemitones (double semitones)
{
    pitchSemitones_.store (semitones);
    settingsChanged_.store (true);
}

void SoundTouchSource::applyPendingSettings()
{
    // The flag is cleared before the values are read. A setter that runs in between raises it
    // again, so its value is picked up in the next block at the latest.
    if (! settingsChanged_.exchange (false))
        return;
    stretcher_.setTempo ((float) tempo_.load());
    stretcher_.setPitchSemiTones ((float) pitchSemitones_.load());
}

// The caller must have checked that upstream_ is not null.
void SoundTouchSource::pullUpstreamIntoStretcher()
{
    if (inputBlock_.getNumChannels() < 2 || inputBlock_.getNumSamples() < inputBlockFrames)
        inputBlock_.setSize (2, inputBlockFrames); // only when pulled without prepareToPlay
    // An upstream that leaves part of the block unwritten then yields silence there rather than
    // the previous block's audio.
    inputBlock_.clear();
    juce::AudioSourceChannelInfo upstreamInfo (&inputBlock_, 0, inputBlockFrames);
    upstream_->getNextAudioBlock (upstreamInfo);

    if (interleaveScratch_.size() < (size_t) inputBlockFrames * 2)
        interleaveScratch_.resize ((size_t) inputBlockFrames * 2);

    const auto* left = inputBlock_.getReadPointer (0);
    const auto* right = inputBlock_.getReadPointer (1);
    for (int i = 0; i < inputBlockFrames; ++i)
    {
        interleaveScratch_[(size_t) (2 * i)] = left[i];
        interleaveScratch_[(size_t) (2 * i + 1)] = right[i];
    }
    stretcher_.putSamples (interleaveScratch_.data(), (unsigned int) inputBlockFrames);
}

void SoundTouchSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    auto* buffer = info.buffer;
    const int n = info.numSamples;
    // Nothing can be written in these cases, so pending settings and the stretcher's contents stay
    // as they are.
    if (buffer == nullptr || n <= 0 || buffer->getNumChannels() == 0)
        return;

    applyPendingSettings();

    // At most the first two channels are written; further channels of the buffer keep their
    // contents.
    const bool stereoOut = buffer->getNumChannels() >= 2;
    auto* outLeft = buffer->getWritePointer (0, info.startSample);
    auto* outRight = stereoOut ? buffer->getWritePointer (1, info.startSample) : nullptr;

    int produced = 0;
    // One pull may yield no output yet, since SoundTouch needs some input before it delivers, so
    // the loop pulls until the block is full. With n 512 and 300 frames ready, it takes 300, pulls
    // 2048 upstream frames, and takes the other 212 once enough are ready.
    while (produced < n)
    {
        const int ready = (int) stretcher_.numSamples();
        if (ready > 0)
        {
            const int k = juce::jmin (n - produced, ready);
            if (receiveScratch_.size() < (size_t) k * 2)
                receiveScratch_.resize ((size_t) k * 2);
            const int got = (int) stretcher_.receiveSamples (receiveScratch_.data(), (unsigned int) k);
            for (int i = 0; i < got; ++i)
            {
                const float l = receiveScratch_[(size_t) (2 * i)];
                const float r = receiveScratch_[(size_t) (2 * i + 1)];
                if (stereoOut)
                {
                    outLeft[produced + i] = l;
                    outRight[produced + i] = r;
                }
                else
                {
                    // Mono output takes the average of both sides, which cannot be louder than the
                    // louder one.
                    outLeft[produced + i] = (l + r) * 0.5f;
                }
            }
            produced += got;
            // Without this, a stretcher that reports frames but delivers none would keep the audio
            // thread here forever.
            if (got <= 0)
                break;
        }
        else if (upstream_ != nullptr)
        {
            pullUpstreamIntoStretcher();
        }
        else
        {
            // With no upstream nothing more can arrive, so the rest of the block becomes silence.
            stretcher_.clear();
            for (int c = 0; c < (stereoOut ? 2 : 1); ++c)
                buffer->clear (c, info.startSample + produced, n - produced);
            return;
        }
    }

    // Reached with frames missing only after the break above; they must not keep the buffer's old
    // contents.
    if (produced < n)
        for (int c = 0; c < (stereoOut ? 2 : 1); ++c)
            buffer->clear (c, info.startSample + produced, n - produced);
}

} // namespace tx5
