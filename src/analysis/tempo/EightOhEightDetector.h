#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tx5
{

/** Judges whether a separated bass stem carries 808-style sub-bass hits: low, long notes that start with the
    kick. Stateless; runs wholly on the calling thread (a separation worker). */
class EightOhEightDetector
{
public:
    /** The verdict of one stem folder, kept there as "808.json". */
    struct Result
    {
        float confidence = 0.0f;
        float centroidHz = 0.0f;
        float kickCorrelation = 0.0f;
        float sustainMs = 0.0f;
        std::vector<double> bassOnsetsSec;
        bool valid = false;
        bool analyzed = false;
        int userChoice = 0; // 1: the user wants 808 slices; anything else hides them
        juce::String error;

        bool saveToCacheDir (const juce::File& folder) const;

        /** Fills the result only when the folder's "808.json" was read. */
        static bool loadFromCacheDir (const juce::File& folder, Result& result);

        juce::var toJson() const;
        static Result fromJson (const juce::var& json);
    };

    /** The onsets in seconds of an audio file, its channels averaged; empty on any failure. */
    using OnsetsOfFile = std::function<juce::Array<double> (const juce::File& file)>;

    /** analyze finds the onsets of both stems with the given detector (the drum slicer's, a layer above);
        the single measures need none. */
    explicit EightOhEightDetector (OnsetsOfFile onsetsOfFile = {}) : onsetsOfFile_ (std::move (onsetsOfFile)) {}

    /** Never throws; a missing, unreadable or too short bass stem, or a missing drum stem, gives an invalid
        result with its error set. */
    Result analyze (const juce::File& bassFile, const juce::File& drumFile) const;

    float computeSpectralCentroidHz (const juce::File& bassFile) const;
    float computeKickCorrelation (const std::vector<double>& bassOnsetsSec, const std::vector<double>& drumOnsetsSec) const;
    float computeAverageSustainMs (const juce::File& bassFile, const std::vector<double>& bassOnsetsSec) const;

    /** Weighted sum of the low-centroid, kick and sustain sub-scores. */
    static float computeConfidence (float centroidHz, float kickCorrelation, float sustainMs);

    static constexpr int minimumBassSamples = 4096;

private:
    OnsetsOfFile onsetsOfFile_;
};

} // namespace tx5
