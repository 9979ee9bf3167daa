/*
 * Keeps stems and their note segments in memory and serves them through the playback source
 * interface. A test adds stems first, then uses the returned index to add segments or change a
 * stem. Every edit raises the revision, which is how a reader can notice a change without being
 * told. Nothing is locked, so edits must not overlap with reads on another thread.
 */
#pragma once

#include "core/midi/SModePlaybackSource.h"

#include <vector>

namespace tx5::test
{

/** A small S-Mode document for tests: stems with audio, gain, mute and solo, and note segments. */
class SModeTestModel final : public SModePlaybackSource
{
public:
    explicit SModeTestModel (double sampleRate) : sampleRate_ (sampleRate) {}

    // Stems are not removed, so the returned index stays valid for the life of the model. The
    // first stem gets 0.
    int addStem (std::shared_ptr<const juce::AudioBuffer<float>> audio)
    {
        Stem stem;
        stem.audio = std::move (audio);
        stems_.push_back (std::move (stem));
        ++revision_;
        return (int) stems_.size() - 1;
    }

    // The stem must exist: the index is not checked here, unlike in the stem getters.
    void addSegment (int stem, juce::int64 start, juce::int64 end, int note, bool loop = false)
    {
        stems_[(size_t) stem].segments.push_back ({ start, end, note, loop });
        ++revision_;
    }

    void setMuted (int stem, bool muted) { stems_[(size_t) stem].muted = muted; ++revision_; }
    void setSoloed (int stem, bool soloed) { stems_[(size_t) stem].soloed = soloed; ++revision_; }
    void setGain (int stem, float gain) { stems_[(size_t) stem].gain = gain; ++revision_; }
    void setSampleRate (double rate) { sampleRate_ = rate; ++revision_; }

    double getSampleRate() const override { return sampleRate_; }
    int getNumStems() const override { return (int) stems_.size(); }

    std::shared_ptr<const juce::AudioBuffer<float>> getStemAudio (int stem) const override
    {
        return isStem (stem) ? stems_[(size_t) stem].audio : nullptr;
    }

    float getStemGain (int stem) const override { return isStem (stem) ? stems_[(size_t) stem].gain : 0.0f; }

    // Mute wins over solo. A stem that is both is silent, yet its solo still silences the stems
    // that are not soloed.
    bool isStemAudible (int stem) const override
    {
        if (! isStem (stem) || stems_[(size_t) stem].muted)
            return false;
        for (const auto& other : stems_)
            if (other.soloed)
                return stems_[(size_t) stem].soloed;
        return true;
    }

    int getNumSegments (int stem) const override { return isStem (stem) ? (int) stems_[(size_t) stem].segments.size() : 0; }
    // Unchecked, so the caller keeps segment below getNumSegments(), which is 0 for an unknown
    // stem.
    Segment getPlaybackSegment (int stem, int segment) const override { return stems_[(size_t) stem].segments[(size_t) segment]; }
    std::uint64_t getRevision() const override { return revision_; }

private:
    struct Stem
    {
        std::shared_ptr<const juce::AudioBuffer<float>> audio;
        float gain = 1.0f;
        bool muted = false;
        bool soloed = false;
        std::vector<Segment> segments;
    };

    bool isStem (int stem) const { return stem >= 0 && stem < (int) stems_.size(); }

    double sampleRate_;
    std::vector<Stem> stems_;
    // Starts at 1, so a reader that begins with 0 sees a new model as changed.
    std::uint64_t revision_ = 1;
};

} // namespace tx5::test
