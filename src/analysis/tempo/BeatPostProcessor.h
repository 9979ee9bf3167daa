#pragma once

#include <vector>

namespace tx5
{

/** Beat and downbeat times from per-frame logits: peaks within +-3 frames above probability 0.5, neighbouring
    peaks merged, every downbeat moved onto its nearest beat. */
class BeatPostProcessor
{
public:
    struct Times
    {
        std::vector<float> beats;
        std::vector<float> downbeats;
    };

    explicit BeatPostProcessor (float framesPerSecond = 50.0f) : fps_ (framesPerSecond) {}

    /** Both sequences hold one logit per frame; they are peak-picked independently. */
    Times process (const std::vector<float>& beatLogits, const std::vector<float>& downbeatLogits) const;

private:
    float fps_;
};

/** For each position the maximum over the kernel centred on it; the window shrinks at both ends. */
std::vector<float> maxPool1d (const std::vector<float>& values, int kernelSize);

} // namespace tx5
