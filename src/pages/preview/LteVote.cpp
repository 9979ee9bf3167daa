/*
 * Estimates one tempo from many loops by letting each loop vote. startLteVote decodes the file in
 * a detached job and hands the audio to runLteVote, which analyses each loop, folds the tempos
 * into one range, bins them by whole BPM and averages the strongest neighbourhood. The label
 * functions turn that result into text and a colour, treating a voted tempo of 0 as no result.
 */
#include "pages/preview/LteVote.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tx5
{

namespace
{
void log (const char* utf8) { juce::Logger::writeToLog (juce::String::fromUTF8 (utf8)); }

// Halves or doubles until the tempo fits, so octave errors vote together: 240 becomes 120 and 45
// becomes 90. Halving ends above 100 and doubling below 120, so neither step undoes the other. The
// t > 0 test keeps 0 from looping forever.
float foldTempo (float t)
{
    while (t > 200.0f)
        t *= 0.5f;
    while (t < 60.0f && t > 0.0f)
        t *= 2.0f;
    return t;
}
} // namespace

LteVoteResult runLteVote (const juce::AudioBuffer<float>& buffer, double sampleRate,
                          const std::vector<std::pair<double, double>>& loops, LteAnalysisFn analysis)
{
    LteVoteResult result;
    if (loops.empty() || buffer.getNumSamples() == 0 || sampleRate <= 0.0)
    {
        log ("\xe2\x9d\x8c [LTE-Vote] No loops to analyze");
        return result;
    }
    // An empty function would throw when called, so the default estimator is put in before the
    // loop.
    if (! analysis)
        analysis = [] (const juce::AudioBuffer<float>& b, double r) { return runLteAnalysis (b, r, {}); };

    const int minLength = (int) (sampleRate * 0.5);
    std::vector<float> tempos, scores;
    for (size_t i = 0; i < loops.size(); ++i)
    {
        const int first = std::max (0, (int) (sampleRate * loops[i].first));
        const int last = (int) (sampleRate * loops[i].second);
        // The end is cut to the buffer. A range that starts past the buffer gives a negative n and
        // is dropped by the length test below, before a buffer of that size could be made.
        const int n = std::min (buffer.getNumSamples(), last) - first;
        if (n < minLength)
        {
            juce::Logger::writeToLog ("   Loop " + juce::String ((int) i) + ": Too short, skipping");
            continue;
        }
        juce::AudioBuffer<float> loop (buffer.getNumChannels(), n);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            loop.copyFrom (ch, 0, buffer, ch, first, n);
        const auto lte = analysis (loop, sampleRate);
        if (lte.bpm > 0.0f)
        {
            tempos.push_back (lte.bpm);
            scores.push_back (lte.score);
            if (lte.isLoop)
                ++result.loopsClassified;
        }
        else
        {
            juce::Logger::writeToLog ("   Loop " + juce::String ((int) i) + ": No BPM detected");
        }
    }
    // Counts the skipped loops as well, while confidence is a share of the loops that gave a
    // tempo. With 4 loops, 3 tempos and 2 votes the label reads "2/4 loops, 66%".
    result.loopCount = (int) loops.size();
    if (tempos.empty())
    {
        log ("\xe2\x9d\x8c [LTE-Vote] No valid BPM results from any loop");
        return result;
    }

    float scoreSum = 0.0f;
    for (auto s : scores)
        scoreSum += s;
    result.averageScore = scoreSum / (float) scores.size();

    std::map<int, std::vector<float>> bins;
    for (auto t : tempos)
    {
        const float folded = foldTempo (t);
        // The bin key is the rounded tempo, but the bin keeps the exact folded values for the
        // final average.
        bins[(int) std::round (folded)].push_back (folded);
    }
    const auto countAt = [&bins] (int key)
    {
        const auto it = bins.find (key);
        return it == bins.end() ? 0 : (int) it->second.size();
    };
    int winner = bins.begin()->first, bestWeight = -1;
    // Tempos near a rounding edge split over two bins, so each bin is weighed with its neighbours.
    // For 119.6, 120.2 and 120.9, bins 120 and 121 both weigh 3; the strict comparison and the
    // map's ascending order let the lower key, 120, win.
    for (const auto& [key, values] : bins)
    {
        const int weight = countAt (key - 1) + countAt (key) + countAt (key + 1);
        if (weight > bestWeight)
        {
            bestWeight = weight;
            winner = key;
        }
    }
    float sum = 0.0f;
    for (int key = winner - 1; key <= winner + 1; ++key)
        if (const auto it = bins.find (key); it != bins.end())
            for (auto v : it->second)
            {
                sum += v;
                ++result.votes;
            }
    // The mean of the exact values, here 360.7 / 3 = 120.23. The winner is an existing bin, so
    // votes is at least 1.
    result.votedBpm = sum / (float) result.votes;
    result.confidence = (float) result.votes / (float) tempos.size();

    juce::Logger::writeToLog (juce::String::fromUTF8 ("\xe2\x9c\x85 [LTE-Vote] Voting Complete: ")
                              + juce::String (result.votedBpm, 2) + " BPM, " + juce::String (result.votes)
                              + " votes, " + juce::String (result.loopsClassified) + " loops classified, avg score "
                              + juce::String (result.averageScore, 3));
    return result;
}

void startLteVote (const ServiceRegistry* owner, const juce::File& file, std::vector<std::pair<double, double>> loops,
                   std::function<void (std::optional<LteVoteResult>)> done, LteAnalysisFn analysis)
{
    runDetached (owner, [path = file.getFullPathName(), loops = std::move (loops), done = std::move (done),
                  analysis = std::move (analysis)]
    {
        std::optional<LteVoteResult> result;
        try
        {
            juce::AudioFormatManager formats;
            registerBasicFormats (formats);
            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            // An unreadable file leaves the result empty, which differs from a vote that ran and
            // found no tempo: that one is present with votedBpm 0.
            if (readWholeFile (formats, juce::File (path), audio, rate, DecodeBudget::loop()))
                result = runLteVote (audio, rate, loops, analysis);
            else
                log ("\xe2\x9d\x8c [LTE-Vote] ERROR: Could not create reader");
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog ("[LTE-Vote] ERROR: vote failed: " + juce::String (e.what()));
            result.reset();
        }
        catch (...)
        {
            log ("[LTE-Vote] ERROR: vote failed");
            result.reset();
        }
        // Stands after the try block, so read failures and caught exceptions also reach the
        // caller, and an exception from done itself is not taken for a failed vote.
        done (result);
    });
}

juce::String lteVoteLabelText (const LteVoteResult& result)
{
    if (result.votedBpm <= 0.0f)
        return "Tempo 2: --";
    return "Tempo 2: " + juce::String (result.votedBpm, 2) + " (" + juce::String (result.votes) + "/"
           + juce::String (result.loopCount) + " loops, " + juce::String ((int) (result.confidence * 100.0f)) + "%)";
}

// Confidence picks the colour: 3 of 4 tempos (0.75) gives green, 2 of 4 (0.5) the colour shared
// with the analyzing state, and 1 of 3 (0.33) red.
juce::Colour lteVoteLabelColour (const LteVoteResult& result)
{
    if (result.votedBpm <= 0.0f)
        return juce::Colour (lteVoteNoneArgb);
    if (result.confidence >= 0.7f)
        return juce::Colour (0xff88FF88);
    if (result.confidence >= 0.4f)
        return juce::Colour (lteVoteAnalyzingArgb);
    return juce::Colour (0xffFF8888);
}

} // namespace tx5
