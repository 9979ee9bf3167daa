#include "separation/StemFileWriter.h"

#include "core/CheckedFileOutputStream.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <vector>

namespace tx5
{
namespace
{

// A stem reaches its name only when every write, the header, the sync and the close got through: on a full
// disk the commit fails and leaves neither the stem nor its partial file.
TEST (StemFileWriter, OnlyAStemWrittenToItsEndIsCommitted)
{
    struct FullDiskReset
    {
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    const std::vector<float> left (1000, 0.25f), right (1000, -0.25f);
    for (const auto full : { false, true })
    {
        SCOPED_TRACE (full ? "full disk" : "room");
        const auto folder = test::makeTempFolder (full ? "stemsFull" : "stemsRoom");
        const auto target = folder.getChildFile ("song_Drums.wav");
        CheckedFileOutputStream::fullDiskIn = [folder, full] (const juce::File& where) { return full && where == folder; };

        juce::String error;
        {
            StemFileWriter writer (target);
            ASSERT_TRUE (writer.open (error)) << error;
            writer.write (left.data(), right.data(), (int) left.size(), error); // a full disk may fail here or at the close
            EXPECT_EQ (writer.commit (error), ! full) << error;
        }
        EXPECT_EQ (target.existsAsFile(), ! full);
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*") , full ? 0 : 1);
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, ".*").size(), 0u) << "no partial file";
        if (! full)
        {
            juce::AudioBuffer<float> audio;
            double rate = 0.0;
            ASSERT_TRUE (test::readAudioFile (target, audio, rate));
            EXPECT_EQ (audio.getNumSamples(), 1000);
            EXPECT_EQ (audio.getNumChannels(), 2);
        }
        else
        {
            EXPECT_TRUE (error.startsWith ("Failed to write WAV samples to: ")) << error;
        }
    }
}

} // namespace
} // namespace tx5
