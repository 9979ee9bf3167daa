/*
 * Writes one stem as a 16-bit stereo WAV file under a temporary name and gives it the target name
 * only when it is complete. The order is open, then write as often as needed, then commit; each
 * returns false and fills in the error text on failure. Destroying the object without a successful
 * commit removes the temporary file.
 */
#include "separation/StemFileWriter.h"

#include "core/AudioFiles.h"
#include "separation/SeparationChunks.h"

namespace tx5
{

// "Drums.wav" is written as ".Drums.wav.partial" in the same folder, so commit only has to rename
// it. partial_ is built from target_, which must therefore be declared first.
StemFileWriter::StemFileWriter (juce::File target)
    : target_ (std::move (target)),
      partial_ (target_.getSiblingFile ("." + target_.getFileName() + ".partial"))
{
}

StemFileWriter::~StemFileWriter()
{
    writer_.reset(); // an unfinished writer deletes its partial file
    if (! committed_)
        partial_.deleteFile();
}

bool StemFileWriter::open (juce::String& error)
{
    AudioWriteFailure failure {};
    writer_ = createWavWriter (partial_, separation::modelSampleRate, separation::numChannels, 16, &failure);
    if (writer_ == nullptr)
    {
        error = (failure == AudioWriteFailure::cannotOpenFile ? "Cannot open stem file for writing: "
                                                                : "Cannot create WAV writer for: ")
                + target_.getFullPathName();
        return false;
    }
    return true;
}

bool StemFileWriter::write (const float* left, const float* right, int numSamples, juce::String& error)
{
    const float* channels[] { left, right };
    // Without a successful open, or after commit, there is no writer and the call fails with the
    // same text as a disk error.
    if (writer_ == nullptr || ! writer_->get().writeFromFloatArrays (channels, 2, numSamples))
    {
        error = "Failed to write WAV samples to: " + target_.getFullPathName();
        return false;
    }
    return true;
}

bool StemFileWriter::commit (juce::String& error)
{
    // A stem that did not reach the disk whole (the last buffer, the header, the sync) never takes the name.
    const auto complete = writer_ != nullptr && writer_->finish();
    // Released before the rename, whatever finish() returned; nothing more can be written after
    // this.
    writer_.reset();
    if (! complete || ! partial_.moveFileTo (target_))
    {
        error = "Failed to write WAV samples to: " + target_.getFullPathName();
        return false;
    }
    // Set only after the rename, so after any failure above the destructor still deletes the
    // partial file.
    committed_ = true;
    return true;
}

} // namespace tx5
