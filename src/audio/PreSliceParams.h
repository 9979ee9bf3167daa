#pragma once

namespace tx5
{

/** Settings of the pre-slice dynamics chain. Times in ms, levels in dB. */
struct PreSliceParams
{
    struct Gate
    {
        bool enabled = false;
        float threshold = -40.0f;
        float attack = 10.0f;
        float release = 50.0f;
        float hold = 10.0f;
    };

    struct Expander
    {
        bool enabled = false;
        float threshold = -36.0f;
        float ratio = 2.0f;
        float attack = 5.0f;
        float release = 50.0f;
    };

    /** Only `amount` shapes the parallel compression; the other fields travel through presets. */
    struct Compressor
    {
        bool enabled = false;
        float amount = 50.0f; // percent
        float threshold = -24.0f;
        float ratio = 4.0f;
        float attack = 5.0f;
        float release = 80.0f;
        float makeup = 6.0f;
        float drywet = 1.0f;
    };

    struct Limiter
    {
        bool enabled = false;
        float ceiling = -0.1f;
        float release = 10.0f;
    };

    struct Transient
    {
        bool enabled = false;
        float attack = 0.0f;  // fraction
        float sustain = 0.0f; // fraction
    };

    Gate gate;
    Expander expander;
    Compressor compressor;
    Limiter limiter;
    Transient transient;
};

} // namespace tx5
