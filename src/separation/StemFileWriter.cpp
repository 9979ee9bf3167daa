#include "separation/StemFileWriter.h"

#include "separation/SeparationChunks.h"

namespace tx5
{

namespace
{
constexpr int streamBufferBytes = 32768;
}

StemFileWriter::StemFileWriter (juce::File target)
    : target_ (std::move (target)),
      partial_ (target_.getSiblingFile ("." + target_.getFileName() + ".partial"))
{
}

StemFileWriter::~StemFileWriter()
{
    writer_.reset();
    if (! committed_)
        partial_.deleteFile();
}

bool StemFileWriter::open (juce::String& error)
{
    partial_.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (partial_, streamBufferBytes);
    if (! stream->openedOk())
    {
        error = "Cannot open stem file for writing: " + target_.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    writer_.reset (wav.createWriterFor (stream.get(), separation::modelSampleRate, separation::numChannels, 16, {}, 0));
    if (writer_ == nullptr)
    {
        error = "Cannot create WAV writer for: " + target_.getFullPathName();
        return false;
    }
    stream.release(); // the writer owns it now
    return true;
}

bool StemFileWriter::write (const float* left, const float* right, int numSamples, juce::String& error)
{
    const float* channels[] { left, right };
    if (writer_ == nullptr || ! writer_->writeFromFloatArrays (channels, 2, numSamples))
    {
        error = "Failed to write WAV samples to: " + target_.getFullPathName();
        return false;
    }
    return true;
}

bool StemFileWriter::commit (juce::String& error)
{
    writer_.reset(); // finishes the header and closes the file
    target_.deleteFile();
    if (! partial_.moveFileTo (target_))
    {
        error = "Failed to write WAV samples to: " + target_.getFullPathName();
        return false;
    }
    committed_ = true;
    return true;
}

} // namespace tx5
