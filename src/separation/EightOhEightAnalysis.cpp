#include "separation/EightOhEightAnalysis.h"

namespace tx5
{

namespace
{
/** Stands in until the 808 detector exists: never analyses, reads or writes a verdict. */
class UnavailableEightOhEightAnalysis final : public EightOhEightAnalysis
{
public:
    EightOhEightVerdict analyze (const juce::File&, const juce::File&) override
    {
        EightOhEightVerdict verdict;
        verdict.error = "808 detector not available";
        return verdict;
    }

    bool loadFromCacheDir (const juce::File&, EightOhEightVerdict&) override { return false; }
    bool saveToCacheDir (const juce::File&, const EightOhEightVerdict&) override { return false; }
};
} // namespace

std::unique_ptr<EightOhEightAnalysis> makeEightOhEightAnalysis()
{
    return std::make_unique<UnavailableEightOhEightAnalysis>();
}

} // namespace tx5
