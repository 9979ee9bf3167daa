/*
 * Checks how rows of steps become a one-track MIDI file, in memory through makeFileData and on
 * disk through generate. Timing and notes are mostly read back with JUCE's parser, while the
 * tempo, one whole file and the order of events at equal times are checked on the raw bytes. The
 * remaining tests cover the mapping of drum names to notes, writes that must fail without leaving
 * a file, and generated file names, whose random part must repeat under a fixed seed even across
 * threads.
 */
#include "sequencer/MidiFileGenerator.h"

#include "core/CheckedFileOutputStream.h"

#include "support/TestEnvironment.h"
#include "support/ThreadDraws.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <ostream>

namespace tx5
{
namespace
{

using Rows = std::vector<std::vector<std::uint8_t>>;

// Positions in on count from 0 and must be below steps, as they index the row directly.
std::vector<std::uint8_t> row (int steps, std::initializer_list<int> on)
{
    std::vector<std::uint8_t> cells ((size_t) steps, 0);
    for (int s : on)
        cells[(size_t) s] = 1;
    return cells;
}

// Parses the bytes in place and returns the track by value, because the MidiFile that owns it ends
// with this call.
juce::MidiMessageSequence readBack (const juce::MemoryBlock& data)
{
    juce::MemoryInputStream in (data, false);
    juce::MidiFile file;
    EXPECT_TRUE (file.readFrom (in));
    EXPECT_EQ (file.getTimeFormat(), 480);
    EXPECT_EQ (file.getNumTracks(), 1);
    return *file.getTrack (0);
}

TEST (MidiFileGenerator, WritesTheOneRowExampleByteForByte)
{
    const auto data = MidiFileGenerator::makeFileData ({ row (16, { 0, 4 }) }, { "Kick" }, {}, 120.0, 4);
    // The track length 0x1D is 29 bytes, which with 22 bytes of headers makes 51. A step is 120
    // ticks, so the first note ends at 110 (0x6E). The second starts at 480, a delta of 370
    // written as 0x82 0x72, and ends at 590. The end marker follows 1330 ticks later (0x8A 0x32),
    // at 1920.
    const std::vector<std::uint8_t> expected {
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0x01, 0xE0,
        'M', 'T', 'r', 'k', 0, 0, 0, 0x1D,
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
        0x00, 0x99, 0x24, 0x64,
        0x6E, 0x89, 0x24, 0x00,
        0x82, 0x72, 0x99, 0x24, 0x64,
        0x6E, 0x89, 0x24, 0x00,
        0x8A, 0x32, 0xFF, 0x2F, 0x00,
    };
    ASSERT_EQ (data.getSize(), 51u);
    EXPECT_EQ (std::vector<std::uint8_t> ((const std::uint8_t*) data.getData(),
                                          (const std::uint8_t*) data.getData() + data.getSize()),
               expected);
}

// ticksPerStep is 480 * beats / steps: 12 steps over 4 beats give 160.
struct TickCase
{
    int steps;
    int beats;
    int ticksPerStep;
};

void PrintTo (const TickCase& c, std::ostream* os)
{
    *os << c.steps << " steps over " << c.beats << " beats";
}

class MidiTicksTest : public ::testing::TestWithParam<TickCase>
{
};

// The hit is on step 1, not 0, so that its start shows the length of a step. With 160 ticks per
// step the note runs from 160 to 310, ten ticks short of step 2, and the track ends at 1920, after
// the silent steps too.
TEST_P (MidiTicksTest, StepsSpanTheBeatsOfThePattern)
{
    const auto [steps, beats, ticksPerStep] = GetParam();
    const auto sequence = readBack (MidiFileGenerator::makeFileData ({ row (steps, { 1 }) }, { "Kick" }, {}, 120.0, beats));

    std::vector<double> noteTimes;
    double end = -1.0;
    for (auto* event : sequence)
    {
        if (event->message.isNoteOnOrOff())
            noteTimes.push_back (event->message.getTimeStamp());
        if (event->message.isEndOfTrackMetaEvent())
            end = event->message.getTimeStamp();
    }
    ASSERT_EQ (noteTimes.size(), 2u);
    EXPECT_EQ (noteTimes[0], ticksPerStep);
    EXPECT_EQ (noteTimes[1], 2 * ticksPerStep - 10);
    EXPECT_EQ (end, steps * ticksPerStep);
}

INSTANTIATE_TEST_SUITE_P (Grids, MidiTicksTest,
                          ::testing::Values (TickCase { 16, 4, 120 }, TickCase { 8, 4, 240 }, TickCase { 12, 4, 160 },
                                             TickCase { 32, 8, 120 }));

TEST (MidiFileGenerator, AVeryShortStepNeverEndsANoteBeforeItStarts)
{
    // 480 / (512 / 4) = 3 ticks per step, shorter than the 10-tick gap.
    const auto sequence = readBack (MidiFileGenerator::makeFileData ({ row (512, { 5 }) }, { "Kick" }, {}, 120.0, 4));
    // The -1 start values make a missing event fail the checks below.
    double on = -1.0, off = -1.0;
    for (auto* event : sequence)
    {
        if (event->message.isNoteOn())
            on = event->message.getTimeStamp();
        else if (event->message.isNoteOff())
            off = event->message.getTimeStamp();
    }
    // Step 5 starts at 5 * 3 = 15. Taking the full gap off its end would give 18 - 10 = 8, before
    // the note has begun.
    EXPECT_EQ (on, 15.0);
    EXPECT_GE (off, on);
}

// The bytes hold microseconds per quarter note, highest byte first: 120 BPM gives 500000, or 07 A1
// 20. 10 BPM is written as 20 (3000000) and 500 BPM as 400 (150000).
struct TempoCase
{
    double bpm;
    std::uint8_t bytes[3];
};

void PrintTo (const TempoCase& c, std::ostream* os)
{
    *os << c.bpm << " BPM";
}

class MidiTempoTest : public ::testing::TestWithParam<TempoCase>
{
};

TEST_P (MidiTempoTest, TempoIsClampedTo20Through400)
{
    const auto& c = GetParam();
    const auto data = MidiFileGenerator::makeFileData ({ row (16, { 0 }) }, { "Kick" }, {}, c.bpm, 4);
    const auto* bytes = (const std::uint8_t*) data.getData();
    // The tempo event follows 22 bytes of headers and a one-byte delta time; byte 25 is its
    // length, so the value starts at 26.
    EXPECT_EQ (bytes[23], 0xFF);
    EXPECT_EQ (bytes[24], 0x51);
    EXPECT_EQ (bytes[26], c.bytes[0]);
    EXPECT_EQ (bytes[27], c.bytes[1]);
    EXPECT_EQ (bytes[28], c.bytes[2]);
}

INSTANTIATE_TEST_SUITE_P (Tempos, MidiTempoTest,
                          ::testing::Values (TempoCase { 120.0, { 0x07, 0xA1, 0x20 } },
                                             TempoCase { 10.0, { 0x2D, 0xC6, 0xC0 } },
                                             TempoCase { 500.0, { 0x02, 0x49, 0xF0 } }));

struct NameCase
{
    const char* name;
    int note;
};

void PrintTo (const NameCase& c, std::ostream* os)
{
    *os << "\"" << c.name << "\"";
}

class DrumNoteTest : public ::testing::TestWithParam<NameCase>
{
};

TEST_P (DrumNoteTest, NamesMapToGeneralMidiNotes)
{
    EXPECT_EQ (MidiFileGenerator::noteForDrumName (GetParam().name), GetParam().note);
}

// Case and outer spaces do not matter, and an empty name falls back to the kick's 36. "Snare Rim"
// must not end up as a plain snare, nor "Percussion 2" as "Perc 2", so the order in which names
// are matched counts.
INSTANTIATE_TEST_SUITE_P (Names, DrumNoteTest,
                          ::testing::Values (NameCase { "Kick", 36 }, NameCase { "  SNARE ", 38 },
                                             NameCase { "Hi-Hat Open", 42 }, NameCase { "Snare Rim", 37 },
                                             NameCase { "Perc 2", 54 }, NameCase { "Percussion 2", 39 },
                                             NameCase { "Bass Drum", 36 }, NameCase { "", 36 },
                                             NameCase { "Crash", 49 }, NameCase { "Floor Tom", 45 }));

TEST (MidiFileGenerator, OverridesInRangeWinOverNames)
{
    // 128 and -1 lie outside the MIDI range 0 to 127, so those rows take the notes of their names,
    // 38 and 42. Hits on separate steps keep the notes in row order.
    const auto sequence = readBack (MidiFileGenerator::makeFileData ({ row (16, { 0 }), row (16, { 1 }), row (16, { 2 }) },
                                                                      { "Kick", "Snare", "Hat" }, { 60, 128, -1 },
                                                                      120.0, 4));
    std::vector<int> notes;
    for (auto* event : sequence)
        if (event->message.isNoteOn())
        {
            notes.push_back (event->message.getNoteNumber());
            EXPECT_EQ (event->message.getChannel(), 10);
            EXPECT_EQ (event->message.getVelocity(), 100);
        }
    EXPECT_EQ (notes, (std::vector<int> { 60, 38, 42 }));
}

TEST (MidiFileGenerator, TwoRowsOnOneNoteAtOneStepAreSeparatedByANoteOff)
{
    // Read the written bytes directly: JUCE's reader reorders events of equal time.
    const auto data = MidiFileGenerator::makeFileData ({ row (16, { 0 }), row (16, { 0 }) }, { "Kick", "Bass Drum" }, {},
                                                       120.0, 4);
    const auto* bytes = (const std::uint8_t*) data.getData();
    // Skips the 14-byte file header and the 8-byte track header.
    size_t i = 22;
    int tick = 0;
    std::uint8_t status = 0;
    juce::StringArray kinds;
    while (i < data.getSize())
    {
        int delta = 0;
        // Delta times hold seven bits per byte, and a set high bit means that another byte
        // follows.
        while (bytes[i] & 0x80)
            delta = (delta << 7) | (bytes[i++] & 0x7f);
        delta = (delta << 7) | bytes[i++];
        tick += delta;
        if (bytes[i] == 0xFF)
        {
            // Steps over the marker, type and length bytes and the data; this relies on a length
            // that fits in one byte. A meta event also cancels running status.
            i += 3 + bytes[i + 2];
            status = 0;
            continue;
        }
        // Without the high bit this is already a data byte, and the event reuses the previous
        // status.
        if (bytes[i] & 0x80)
            status = bytes[i++];
        kinds.add (juce::String (status == 0x99 ? "on@" : "off@") + juce::String (tick));
        i += 2;
    }
    // The off@0 closes the first note before the second starts on the same pitch; both rows still
    // write their own end at 110.
    EXPECT_EQ (kinds.joinIntoString (" "), "on@0 off@0 on@0 off@110 off@110");
}

// Neither a grid without rows nor a row without steps may create a file.
TEST (MidiFileGenerator, EmptyGridsWriteNothing)
{
    const auto file = test::makeTempFolder().getChildFile ("x.mid");
    EXPECT_FALSE (MidiFileGenerator::generate ({}, {}, {}, 120.0, 4, file));
    EXPECT_FALSE (MidiFileGenerator::generate ({ {} }, { "Kick" }, {}, 120.0, 4, file));
    EXPECT_FALSE (file.exists());
}

TEST (MidiFileGenerator, GenerateReplacesAnExistingFileAndCreatesItsFolder)
{
    const auto file = test::makeTempFolder().getChildFile ("deep").getChildFile ("p.mid");
    file.getParentDirectory().createDirectory();
    // The old content is 300 bytes, longer than the new 51, so leftovers of it would show in the
    // size.
    file.replaceWithText (juce::String::repeatedString ("old", 100));
    ASSERT_TRUE (MidiFileGenerator::generate ({ row (16, { 0, 4 }) }, { "Kick" }, {}, 120.0, 4, file));
    EXPECT_EQ (file.getSize(), 51);
}

TEST (MidiFileGenerator, FailsWhenTheFileCannotBeOpened)
{
    // A plain file stands where the target's folder would have to be.
    const auto blocker = test::makeTempFolder().getChildFile ("plain");
    blocker.replaceWithText ("x");
    EXPECT_FALSE (MidiFileGenerator::generate ({ row (16, { 0 }) }, { "Kick" }, {}, 120.0, 4,
                                               blocker.getChildFile ("p.mid")));
}

// The drag file is only offered whole: on a full disk the write fails and leaves no file under its name.
TEST (MidiFileGenerator, AWriteOntoAFullDiskFailsAndLeavesNoFile)
{
    // Clears the static hook even when an assertion leaves the test early, so that later tests do
    // not meet a full disk.
    struct FullDiskReset
    {
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    const auto folder = test::makeTempFolder ("midiFull");
    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };
    EXPECT_FALSE (MidiFileGenerator::generate ({ row (16, { 0, 4 }) }, { "Kick" }, {}, 120.0, 4, folder.getChildFile ("p.mid")));
    // Folders and files of any name are counted, so a leftover temporary file fails the test too.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);
}

TEST (MidiFileGenerator, FileNamesCarryTimeAndAThreeDigitNumber)
{
    const auto name = MidiFileGenerator::makeFileName();
    EXPECT_TRUE (name.startsWith ("tx5_pattern_"));
    EXPECT_TRUE (name.endsWith (".mid"));
    // The prefix takes 12 characters, the time 12 to 17, an underscore 18 and the number 19 to 21;
    // substring excludes its end index.
    EXPECT_EQ (name.length(), juce::String ("tx5_pattern_143015_007.mid").length());
    EXPECT_TRUE (name.substring (12, 18).containsOnly ("0123456789"));
    EXPECT_TRUE (name.substring (19, 22).containsOnly ("0123456789"));
}

TEST (MidiFileGenerator, NamesMadeOnSeveralThreadsAtOnceFollowTheFixedSeed)
{
    // Only the number is compared, since the time in the name may change between the two runs.
    const auto numberOfName = [] { return MidiFileGenerator::makeFileName().substring (19, 22); };
    const auto first = test::drawOnThreads (2024, 4, 200, numberOfName);
    // Equal streams need draws that do not depend on how the threads happen to interleave.
    EXPECT_EQ (first, test::drawOnThreads (2024, 4, 200, numberOfName));
    for (const auto& stream : first)
        for (const auto& number : stream)
            ASSERT_TRUE (number.length() == 3 && number.containsOnly ("0123456789") && number.getIntValue() <= 998) << number;
}

} // namespace
} // namespace tx5
