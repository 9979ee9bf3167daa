#include "DrumLibraryTestSupport.h"

#include "core/DetachedJobs.h"
#include "core/midi/MidiMappingService.h"
#include "support/ClaimingFiles.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"

namespace tx5
{
namespace
{

/** A library page with the MIDI mapping registered, as both deliverables have it: the visible tiles are
    mapped to notes as they are listed. */
class LongSamplesInALibrary : public test::DrumLibraryFixture
{
protected:
    void SetUp() override
    {
        registry_.registerService ("midi.mapping", std::make_unique<MidiMappingService> (&bus_));
        midi_ = registry_.getAs<MidiMappingService> ("midi.mapping");
        midi_->initialise();
        midi_->prepareToPlay (blockSize, 44100.0);
        DrumLibraryFixture::SetUp();
    }

    void TearDown() override
    {
        DrumLibraryFixture::TearDown(); // the page goes before the service
        midi_->shutdown();
        waitForDetachedJobs (5000);
    }

    float playNote (int note)
    {
        midi_->handleNoteOn (1, note, 1.0f);
        juce::AudioBuffer<float> out (2, blockSize);
        out.clear();
        midi_->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, blockSize));
        midi_->handleNoteOff (1, note);
        return out.getMagnitude (0, blockSize);
    }

    static constexpr int blockSize = 512;
    test::LogCapture logs_;
    MidiMappingService* midi_ = nullptr;
};

// A sample just over the bound (61 s of 8 kHz mono) and an honest 4 GB WAV beside a one-shot, in a process that
// could not hold the big one: the folder lists, the one-shot plays from its note, the long ones are mapped
// with their notes silent and logged, and no memory is taken for their length.
TEST_F (LongSamplesInALibrary, ListAndMapWithTheirNotesSilent)
{
    const auto folder = test::makeTempFolder ("longLibrary");
    const auto over = folder.getChildFile ("over.wav");
    const auto huge = folder.getChildFile ("huge.wav");
    const auto hit = folder.getChildFile ("hit.wav");
    ASSERT_TRUE (test::writeSparseWav (over, 1, 8000, 61 * 8000));
    ASSERT_TRUE (test::writeSparseWav (huge, 2, 44100, test::largestStereoWavFrames));
    ASSERT_TRUE (test::writeAudioFile (hit, test::makeSine (220.0, 44100.0, 0.1, 1, 0.5f), 44100.0));

    const test::PeakMemoryGrowth peak;
    {
        const test::ScopedMemoryLimit limit (1u << 30);
        loadLibraryAndWait (folder, 3);
        const auto hitNote = midi_->getNoteForFile (hit);
        ASSERT_GE (hitNote, 48);
        ASSERT_TRUE (test::pumpUntil ([&] { return midi_->getSlot (hitNote).buffer != nullptr; }));

        for (const auto& [file, seconds] : { std::pair { over, juce::String ("61.0") }, std::pair { huge, juce::String ("24347.9") } })
        {
            SCOPED_TRACE (file.getFileName());
            ASSERT_TRUE (test::pumpUntil ([&] {
                return logs_.contains ("[MidiMappingService]   Sample too long, note stays silent: " + file.getFileName() + " ("
                                       + seconds + "s)");
            }));
            const auto note = midi_->getNoteForFile (file);
            ASSERT_GE (note, 48);
            EXPECT_EQ (midi_->getSlot (note).buffer, nullptr);
            EXPECT_EQ (playNote (note), 0.0f);
        }
        EXPECT_GT (playNote (hitNote), 0.1f);
    }
    EXPECT_LT (peak.bytes(), test::claimingFilePeakBytes);
}

} // namespace
} // namespace tx5
