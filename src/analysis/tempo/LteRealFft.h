#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace tx5::LTE
{

/** Forward real FFT of one power-of-two size, unnormalised, leaving the spectrum in the ordered real layout:
    element 0 holds X[0], element 1 holds X[size / 2], elements 2j and 2j + 1 the real and imaginary parts of
    X[j] for 0 < j < size / 2.

    It runs on FFTW through juce::dsp::FFT: FFTW's planner is not thread-safe, and JUCE makes its plans under
    a lock of its own that no other code can take, so every single-precision plan in the program is made
    through juce::dsp::FFT. Setups may be made and used on several threads at once; one setup serves one
    thread at a time. */
class RealFft
{
public:
    /** `size` is a power of two, at least 2. */
    explicit RealFft (int size);

    int getSize() const noexcept { return size_; }

    /** Transforms `size` samples in place. */
    void forward (float* samples) noexcept;

private:
    int size_;
    juce::dsp::FFT fft_;
    std::vector<float> work_; // JUCE's real transform needs 2 x size floats
};

} // namespace tx5::LTE
