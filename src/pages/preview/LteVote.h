#pragma once

#include "analysis/tempo/LteAnalysis.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tx5
{

class ServiceRegistry;

/** The outcome of the loop tempo vote; all zeros when no loop produced a tempo. */
struct LteVoteResult
{
    float votedBpm = 0.0f;
    float confidence = 0.0f;
    int loopCount = 0;
    int loopsClassified = 0;
    int votes = 0;
    float averageScore = 0.0f;
};

using LteAnalysisFn = std::function<LteAnalysisResult (const juce::AudioBuffer<float>&, double)>;

/** Runs the loop tempo estimator on every loop (start, end in seconds) of half a second or more, folds the
    tempos into 60..200 and votes by whole-BPM bins with their neighbours. Pure; a worker thread. `analysis`
    defaults to runLteAnalysis without progress. */
LteVoteResult runLteVote (const juce::AudioBuffer<float>& buffer, double sampleRate,
                          const std::vector<std::pair<double, double>>& loops, LteAnalysisFn analysis = {});

/** Decodes the file on a detached worker and votes on its loops; `done` runs on that worker with the result,
    or with nothing when the file cannot be read or the vote fails. */
void startLteVote (const ServiceRegistry* owner, const juce::File& file, std::vector<std::pair<double, double>> loops,
                   std::function<void (std::optional<LteVoteResult>)> done, LteAnalysisFn analysis = {});

/** The second tempo label for a vote: "Tempo 2: 120.05 (4/4 loops, 100%)" or "Tempo 2: --". */
juce::String lteVoteLabelText (const LteVoteResult& result);
juce::Colour lteVoteLabelColour (const LteVoteResult& result);

inline const char* const lteVoteAnalyzingText = "Tempo 2: analyzing...";
inline const char* const lteVoteErrorText = "Tempo 2: error";
inline const juce::uint32 lteVoteAnalyzingArgb = 0xffFFCC88;
inline const juce::uint32 lteVoteNoneArgb = 0xff888888;

} // namespace tx5
