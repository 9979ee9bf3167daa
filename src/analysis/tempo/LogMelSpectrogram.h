#pragma once

#include <vector>

namespace tx5
{

/** The input features of the neural beat tracker: 128 log-compressed mel bands (30 Hz to 11 kHz) of 22050 Hz
    audio at 50 frames per second. Reentrant: compute() keeps nothing between calls. */
class LogMelSpectrogram
{
public:
    using Frame = std::vector<float>;

    LogMelSpectrogram();

    /** n / 441 + 1 frames for n samples at 22050 Hz, frame t centred on sample t * 441. Throws
        std::invalid_argument for 512 samples or fewer, which the edge reflection cannot pad. */
    std::vector<Frame> compute (const std::vector<float>& samples) const;

    /** Weight of FFT bin k (0 .. 512) in mel band b (0 .. 127). */
    double weight (int bin, int band) const;

    /** The periodic Hann window. */
    static std::vector<float> makeHannWindow (int length);

    static constexpr int sampleRate = 22050;
    static constexpr int fftSize = 1024;
    static constexpr int windowLength = 1024;
    static constexpr int hopLength = 441; // 50 frames per second
    static constexpr int minFrequency = 30;
    static constexpr int maxFrequency = 11000;
    static constexpr int melBands = 128;
    static constexpr float logMultiplier = 1000.0f;
    static constexpr double energyFloor = 1e-10;

private:
    /** The nonzero run of one band's triangle: bins firstBin .. firstBin + weights.size() - 1. Unlike the
        area-normalised float bank of audio/, these are plain triangles applied in double precision. */
    struct Band
    {
        int firstBin = 0;
        std::vector<double> weights;
    };

    void buildFilterbank();

    std::vector<std::vector<double>> filterbank_; // [bin][band]
    std::vector<Band> bands_;                     // the same weights without the zeros
    std::vector<float> window_;
};

} // namespace tx5
