/*
 * Turns a step grid and one sample file per row into a finished stereo mix. The tempo and beat
 * count fix the length, and the first row's cell count fixes the step length used for every row.
 * Rows are then decoded one at a time and added into the shared output, so a row that cannot be
 * read costs only its own sound. Levelling comes last, because the peak is known only once the
 * rows are summed.
 */
#include "sequencer/PatternRender.h"

#include "audio/SamplePreviewCache.h"
#include "core/AudioFiles.h"
#include "core/AudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <exception>

namespace tx5
{

namespace
{
constexpr double renderRate = 44100.0;

bool rowHasHit (const std::vector<std::uint8_t>& row)
{
    return std::any_of (row.begin(), row.end(), [] (std::uint8_t c) { return c != 0; });
}

/** The row's sample at the render's rate; false when it cannot be read, lasts longer than the preview cache holds
    (it is not decoded then) or its decode fails, for want of memory among other reasons. */
bool readRowSample (juce::AudioFormatManager& formats, const juce::File& file, juce::AudioBuffer<float>& sample)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    try
    {
        // The channel count is looked at only after a successful read, so the caller can rely on
        // at least one channel.
        return readWholeFileAtRate (*reader, renderRate, sample, DecodeBudget::oneShot(), file)
               && sample.getNumChannels() > 0;
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog ("[StepSequencer] Decoding " + file.getFileName() + " threw: " + e.what());
        return false;
    }
}
} // namespace

// Tests the same three conditions by which renderPattern() skips a row, but does not open the
// file: a true result does not promise that the sample decodes.
bool canRenderPattern (const std::vector<std::vector<std::uint8_t>>& cells, const std::vector<juce::File>& rowFiles)
{
    for (size_t i = 0; i < cells.size(); ++i)
        if (i < rowFiles.size() && rowFiles[i].existsAsFile() && rowHasHit (cells[i]))
            return true;
    return false;
}

std::unique_ptr<juce::AudioBuffer<float>> renderPattern (const PatternRenderInput& input, double& sampleRate,
                                                         const std::function<void (float)>& progress)
{
    sampleRate = renderRate;
    const int steps = input.cells.empty() ? input.totalSteps : (int) input.cells.front().size();
    const int rows = (int) input.cells.size();
    const double tempo = std::max (input.tempoBpm, 1.0);
    const double duration = (double) std::max (input.beats, 1) * 60.0 / tempo;
    // Four beats at 120 BPM last 2 s, giving 88200 samples plus the 22050 of tail, 110250 in all;
    // 16 steps are then 5512.5 samples each.
    const int total = 22050 + (int) (duration * renderRate);
    const double samplesPerStep = steps > 0 ? duration * renderRate / steps : 0.0;

    auto output = std::make_unique<juce::AudioBuffer<float>> (2, total);
    // The rows are added to what is there, so the buffer has to start silent.
    output->clear();

    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    int rendered = 0;

    for (int i = 0; i < rows; ++i)
    {
        const auto& cells = input.cells[(size_t) i];
        if (i >= (int) input.rowFiles.size() || ! input.rowFiles[(size_t) i].existsAsFile() || ! rowHasHit (cells))
        {
            juce::Logger::writeToLog ("[StepSequencer] Row " + juce::String (i) + ": skipped (no sample or no hits)");
            continue;
        }

        const auto& file = input.rowFiles[(size_t) i];
        juce::AudioBuffer<float> sample;
        if (! readRowSample (formats, file, sample))
        {
            juce::Logger::writeToLog ("[StepSequencer] Row " + juce::String (i) + ": Failed to load sample: "
                                      + file.getFileName());
            continue;
        }

        const int sampleLength = sample.getNumSamples();
        // A mono sample gives channel 0 here and so plays on both sides.
        const int rightChannel = std::min (1, sample.getNumChannels() - 1);
        // The cap of 0.75 and the factor 0.5 keep the delay within 0.375 of a step; 50 percent at
        // 5512.5 samples per step gives 1378.125.
        const double swing = juce::jlimit (0.0, 0.75, input.swingPercent * 0.01) * 0.5 * samplesPerStep;

        for (int m = 0; m < (int) cells.size(); ++m)
        {
            if (cells[(size_t) m] == 0)
                continue;

            // Counted from 0, odd steps are the delayed ones: with those numbers step 1 starts at
            // 6890 instead of 5512.
            const int offset = (int) (m * samplesPerStep + ((m % 2) == 1 ? swing : 0.0));
            // Cuts a sample that would ring past the end; a hit starting beyond the buffer gives a
            // negative n and is skipped.
            const int n = std::min (total - offset, sampleLength);
            if (n > 0 && offset < total)
            {
                output->addFrom (0, offset, sample, 0, 0, n);
                output->addFrom (1, offset, sample, rightChannel, 0, n);
            }
        }

        ++rendered;
        if (progress)
            progress ((float) rendered / (float) rows);
    }

    const float peak = std::max (output->getMagnitude (0, 0, total), output->getMagnitude (1, 0, total));
    // One gain for both channels keeps the stereo balance: a peak of 1.9 is scaled by 0.5, a peak
    // of exactly 1 is left alone.
    if (peak > 1.0f)
    {
        juce::Logger::writeToLog ("[StepSequencer] Render peak " + juce::String (peak, 3) + " - normalising to 0.95");
        output->applyGain (0.95f / peak);
    }
    return output;
}

} // namespace tx5
