/*
 * Renders the chosen range of a source file into a temporary WAV, or hands back the source when
 * nothing would change. The range is read either in one piece through the offline dynamics or
 * block by block straight from the reader. Both ways then feed the same loop, which interleaves
 * each block, pushes it into SoundTouch and drains the finished frames into the writer. Failures
 * are reported only through the returned file, which then does not hold a usable render.
 */
#include "pages/preview/SelectionExport.h"

#include "audio/PreSliceProcessingPair.h"
#include "core/AudioFiles.h"
#include "core/RandomSeed.h"
#include "core/platform/UserFolders.h"

#include <SoundTouch.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog (text);
}

constexpr int blockFrames = 4096;

/** Drains every frame the stretcher has ready into the writer; false when a write fails. */
bool drain (soundtouch::SoundTouch& stretcher, int channels, std::vector<float>& interleaved, juce::AudioBuffer<float>& out,
            juce::AudioFormatWriter& writer)
{
    for (;;)
    {
        const int got = (int) stretcher.receiveSamples (interleaved.data(), (unsigned int) blockFrames);
        if (got <= 0)
            return true;
        for (int c = 0; c < channels; ++c)
        {
            auto* dest = out.getWritePointer (c);
            for (int i = 0; i < got; ++i)
                dest[i] = interleaved[(size_t) (i * channels + c)];
        }
        // Only the first `got` frames are fresh; the rest of `out` still holds older audio.
        if (! writer.writeFromAudioSampleBuffer (out, 0, got))
            return false;
    }
}
} // namespace

juce::File SelectionExport::makeTempFile()
{
    const auto folder = getPrivateTempFolder();
    // Draws new numbers until a name is free. The file is not created here, so the name is not
    // reserved.
    for (;;)
    {
        const auto number = threadRandomEngine().get()();
        const auto file = folder.getChildFile ("temp_" + juce::String::toHexString ((juce::int64) number) + ".tx5_selection.wav");
        if (! file.exists())
            return file;
    }
}

juce::File SelectionExport::run (juce::AudioFormatManager& formats) const
{
    // Chosen before any check, so each early return below can hand back a path where nothing has
    // been written.
    const auto target = makeTempFile();
    if (! source.existsAsFile())
        return target;
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return target;

    const double rate = reader->sampleRate;
    const double duration = (double) reader->lengthInSamples / rate;
    double s = 0.0, e = duration;
    // Equal ends keep the defaults of 0 and the full duration. Otherwise the ends are sorted first
    // and then clamped, so a reversed or overlong range still gives s <= e.
    if (startSeconds != endSeconds)
    {
        s = juce::jlimit (0.0, duration, juce::jmin (startSeconds, endSeconds));
        e = juce::jlimit (0.0, duration, juce::jmax (startSeconds, endSeconds));
    }

    // Ends within 1 ms of the file's own count as the whole file, so rounding in the selection
    // does not force a render.
    const bool wholeFile = s <= 0.001 && std::abs (e - duration) <= 0.001;
    const bool soundUnchanged = std::abs (speed - 1.0) < 0.000001 && std::abs (pitchSemitones) < 0.000001;
    if (wholeFile && soundUnchanged && ! dynamicsActive)
    {
        log ("[Preview] Select All with no edits: using original file directly (no temp render)");
        return source;
    }

    // Seconds become frames by rounding: 1.0 s to 3.0 s at 44100 Hz gives first 44100 and count
    // 88200.
    const auto first = (juce::int64) std::llround (s * rate);
    auto count = (juce::int64) std::llround ((e - s) * rate);
    log (juce::String::formatted ("[Preview] Export selection start=%.3fs end=%.3fs sr=%.1f samples=%lld", s, e, rate,
                                  (long long) count));

    // The output is mono or stereo; a source with more channels is cut to two.
    const int channels = juce::jmin (juce::jmax ((int) reader->numChannels, 1), 2);
    juce::AudioBuffer<float> processed;
    // With dynamicsActive set but no processor given, the export still renders, just without
    // dynamics.
    const bool useDynamics = dynamicsActive && dynamics != nullptr;
    if (useDynamics)
    {
        // The range as the file really holds it: a compressed header may claim far more than its audio.
        auto budget = DecodeBudget::song();
        budget.maxChannels = channels;
        if (! readSection (*reader, first, count, processed, budget, source) || processed.getNumChannels() < channels)
            return target;
        // The section may come back shorter than asked, and the loop below must not copy past its
        // end.
        count = processed.getNumSamples();
        dynamics->processOffline (processed, rate);
    }
    log (juce::String ("[Preview]   Step 2.5 chain: ") + (useDynamics ? "ON" : "OFF"));

    auto writer = createWavWriter (target, rate, channels, 16);
    if (writer == nullptr)
        return target;

    soundtouch::SoundTouch stretcher;
    stretcher.setSampleRate ((unsigned int) rate);
    stretcher.setChannels ((unsigned int) channels);
    stretcher.setSetting (SETTING_USE_QUICKSEEK, 1);
    stretcher.setSetting (SETTING_SEQUENCE_MS, 40);
    stretcher.setSetting (SETTING_SEEKWINDOW_MS, 20);
    stretcher.setSetting (SETTING_OVERLAP_MS, 8);
    stretcher.setTempo ((float) speed);
    stretcher.setPitchSemiTones ((float) pitchSemitones);

    juce::AudioBuffer<float> block (channels, blockFrames), out (channels, blockFrames);
    // Shared by the input side and by drain(). That works because putSamples copies the frames
    // into SoundTouch before drain() overwrites them.
    std::vector<float> interleaved ((size_t) (blockFrames * channels));
    auto written = true;
    for (juce::int64 done = 0; written && done < count;)
    {
        // A compressed file's reader lowers its length where the decoder runs out.
        count = juce::jmin (count, reader->lengthInSamples - first);
        const int n = (int) std::min<juce::int64> (count - done, (juce::int64) blockFrames);
        // The count may have just dropped to or below what is already done, and a block of zero or
        // negative size must not be processed.
        if (n <= 0)
            break;
        if (useDynamics)
        {
            for (int c = 0; c < channels; ++c)
                block.copyFrom (c, 0, processed, c, (int) done, n);
        }
        else
        {
            block.clear();
            readBlock (*reader, block, 0, n, first + done);
        }
        for (int c = 0; c < channels; ++c)
        {
            const auto* src = block.getReadPointer (c);
            for (int i = 0; i < n; ++i)
                interleaved[(size_t) (i * channels + c)] = src[i];
        }
        stretcher.putSamples (interleaved.data(), (unsigned int) n);
        // Draining after each block keeps finished audio from piling up inside SoundTouch during a
        // long export.
        written = drain (stretcher, channels, interleaved, out, writer->get());
        done += n;
    }
    // SoundTouch holds back the last frames until it gets more input. Without the flush and the
    // second drain the end of the selection would be missing.
    stretcher.flush();
    written = written && drain (stretcher, channels, interleaved, out, writer->get());

    // The expected length comes from the requested range, so 2 s at speed 2 logs 1.000 s even if
    // the decoder ran out earlier.
    log ("[Preview] Export: source " + juce::String (s, 3) + " - " + juce::String (e, 3) + " s, Speed " + juce::String (speed, 2)
         + ", Pitch " + juce::String (pitchSemitones, 1) + " st, expected " + juce::String ((e - s) / speed, 3) + " s");
    // A failed write leaves no file, so the slicing job finds no usable input.
    if (! writer->finish() || ! written)
    {
        target.deleteFile();
        log ("[Preview] Failed to write temp selection: " + target.getFullPathName());
        return target;
    }
    log ("[Preview] Wrote temp selection: " + target.getFullPathName());
    return target;
}

} // namespace tx5
