#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <memory>

namespace tx5
{

/** What the MIDI mapping service plays of an S-Mode document: its stems with their audio, gain and
    audibility, and the segments that MIDI notes trigger. The S-Mode document implements it. All members are
    called on the message thread; the service copies what it needs before the audio thread sees it. */
class SModePlaybackSource
{
public:
    struct Segment
    {
        juce::int64 startSample = 0;
        juce::int64 endSample = 0; // exclusive
        int midiNote = -1;         // -1: no note
        bool loop = false;
    };

    virtual ~SModePlaybackSource() = default;

    /** 0 or less: no rate was set. */
    virtual double getSampleRate() const = 0;

    virtual int getNumStems() const = 0;

    /** The stem's audio, shared and never changed in place (new audio comes as a new buffer); null when the
        index is outside the stem list. */
    virtual std::shared_ptr<const juce::AudioBuffer<float>> getStemAudio (int stemIndex) const = 0;

    virtual float getStemGain (int stemIndex) const = 0;

    /** False outside the stem list and for a muted stem; while any stem is soloed, true only for soloed ones. */
    virtual bool isStemAudible (int stemIndex) const = 0;

    virtual int getNumSegments (int stemIndex) const = 0;
    virtual Segment getPlaybackSegment (int stemIndex, int segmentIndex) const = 0;

    /** Changes whenever anything above changes, so the service knows when to take a fresh copy. */
    virtual std::uint64_t getRevision() const = 0;
};

/** Implemented by the S-Mode service: the document the MIDI mapping service plays once the stems are loaded. */
class SModePlaybackProvider
{
public:
    virtual ~SModePlaybackProvider() = default;

    /** Message thread; null while no document exists. */
    virtual SModePlaybackSource* getPlaybackSource() = 0;
};

} // namespace tx5
