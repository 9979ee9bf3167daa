/*
 * Checks how a segment of a stem becomes a WAV file that is handed to the system's file drag. The
 * fixture tests ask the page for a drag, let the background jobs write, and pump the message loop
 * until the request reaches DragRecorder, which takes the place of the platform's drag. They then
 * reopen the recorded paths and compare names, length, format and fade. File naming and the fade
 * are also tested alone, through static functions of the page. microFadeEnabled is global, so a
 * test that turns it off must see it restored.
 */
#include "SModePageTestSupport.h"

#include "audio/SequencerAudioSource.h"
#include "core/AudioFormats.h"
#include "core/DetachedJobs.h"
#include "core/platform/ExternalFileDrag.h"

namespace tx5
{
namespace
{

// Takes over the ExternalFileDrag instance for its lifetime and notes each request instead of
// starting a drag. Use one at a time: the destructor resets the instance to null, whichever
// recorder was set last.
class DragRecorder final : public ExternalFileDrag
{
public:
    DragRecorder() { ExternalFileDrag::setInstanceForTesting (this); }
    ~DragRecorder() override { ExternalFileDrag::setInstanceForTesting (nullptr); }

    bool dragFiles (const juce::StringArray& files, bool canMoveFiles, juce::Component*, std::function<void()>) override
    {
        drags.push_back (files);
        movesAllowed = canMoveFiles;
        // What a drop target would read at this moment.
        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (juce::File (files[0])));
        // Measured now because a later drag with the same file name may replace the file before
        // the test looks. -1 marks a file that no reader could open.
        lengthsAtDrag.push_back (reader != nullptr ? reader->lengthInSamples : -1);
        return true;
    }

    // One entry per drag, holding all its files. lengthsAtDrag runs parallel to it but covers just
    // the first file of each drag.
    std::vector<juce::StringArray> drags;
    std::vector<juce::int64> lengthsAtDrag;
    bool movesAllowed = false;
};

class SModeDragOut : public test::SModePageFixture
{
protected:
    void TearDown() override
    {
        // Writers are finished first, then the messages they may have posted, all before the base
        // fixture tears down. The recorder is a member, so it is still installed while late drags
        // arrive.
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
        microFadeEnabled = true;
        SModePageFixture::TearDown();
    }

    SModeSegmentModel& model() { return service.model; }

    /** Constant 0.5 on every channel, so the fades show as they are. */
    void flatStem (int stem, int samples)
    {
        auto audio = std::make_shared<juce::AudioBuffer<float>> (2, samples);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (audio->getWritePointer (ch), 0.5f, samples);
        model().setStemAudio (stem, audio);
    }

    // Succeeds with count drags or more, so a test that must rule out an extra one also compares
    // the exact size.
    bool waitForDrags (size_t count)
    {
        return test::pumpUntil ([&] { return recorder.drags.size() >= count; }, 5000);
    }

    static std::unique_ptr<juce::AudioFormatReader> open (const juce::String& path)
    {
        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (juce::File (path)));
    }

    DragRecorder recorder;
};

TEST (SModeDragNames, NoteNameOrIndexThenTheIndex)
{
    // A note of -1 means none: the index takes its place and so appears twice. Note 60 is C4,
    // which puts 63, three semitones up, at D#4.
    EXPECT_EQ (SModePage::dragFileName ("Bass", -1, 7), "Bass_7_seg7.wav");
    EXPECT_EQ (SModePage::dragFileName ("Bass", 63, 7), "Bass_D#4_seg7.wav");
    EXPECT_EQ (SModePage::dragFileName ("Drums", 60, 3), "Drums_C4_seg3.wav");
}

TEST (SModeMicroFade, FadeLengthIsTwoMillisecondsAtMostHalfTheBuffer)
{
    // 2 ms at 44100 Hz is 88.2 samples, cut to 88. A buffer of 100 leaves room for 50 at each end,
    // and a single sample for none.
    const struct
    {
        int length;
        bool on;
        int fade;
    } cases[] = { { 10000, true, 88 }, { 100, true, 50 }, { 1, true, 0 }, { 10000, false, 0 } };
    for (const auto& c : cases)
    {
        microFadeEnabled = c.on;
        juce::AudioBuffer<float> buffer (1, c.length);
        juce::FloatVectorOperations::fill (buffer.getWritePointer (0), 1.0f, c.length);
        SModePage::applyMicroFade (buffer, 44100.0, 2.0);
        int faded = 0;
        while (faded < c.length && buffer.getSample (0, faded) < 1.0f)
            ++faded;
        EXPECT_EQ (faded, c.fade) << c.length;
        if (c.fade > 0)
        {
            // The two ramps are not mirror images: the fade-in starts at 0, while the fade-out
            // starts at full gain and ends one step above 0, at 1/88 for the long buffer.
            EXPECT_FLOAT_EQ (buffer.getSample (0, 0), 0.0f);
            EXPECT_FLOAT_EQ (buffer.getSample (0, c.length - c.fade), 1.0f);
            EXPECT_NEAR (buffer.getSample (0, c.length - 1), 1.0f / (float) c.fade, 1e-5f);
        }
    }
    // The last row leaves the flag off, and this test has no fixture to restore it.
    microFadeEnabled = true;
}

TEST_F (SModeDragOut, OneSegmentIsWrittenAs24BitWavAndDragged)
{
    loadStems();
    flatStem (1, 22050);
    model().addSegment (1, 0, 100);
    const int seg = model().addSegment (1, 1000, 3000);
    model().assignMidiNote (1, seg, 63);
    model().addSegment (1, 5000, 40000); // runs past the stem's end

    page->dragOutSegment (1, seg);
    ASSERT_TRUE (waitForDrags (1));
    ASSERT_EQ (recorder.drags[0].size(), 1);
    EXPECT_TRUE (recorder.movesAllowed);
    const juce::File file (recorder.drags[0][0]);
    EXPECT_EQ (file.getFileName(), "Bass_D#4_seg1.wav");
    EXPECT_EQ (file.getParentDirectory(), SModePage::dragFolder());
    auto reader = open (file.getFullPathName());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, model().sampleRate);
    EXPECT_EQ (reader->lengthInSamples, 2000);
    juce::AudioBuffer<float> audio (2, 2000);
    reader->read (&audio, 0, 2000, 0, true, true);
    EXPECT_NEAR (audio.getSample (0, 0), 0.0f, 1e-4f); // int(0.002 * 22050) = 44 samples of fade
    // Far from both ramps, so the stem's own 0.5 must come through; the tolerance covers the
    // 24-bit rounding.
    EXPECT_NEAR (audio.getSample (1, 1000), 0.5f, 1e-4f);

    page->dragOutSegment (1, 2); // clamped to the stem: 17050 samples
    ASSERT_TRUE (waitForDrags (2));
    EXPECT_EQ (open (recorder.drags[1][0])->lengthInSamples, 17050);

    page->dragOutSegment (1, 9); // no such segment
    page->dragOutSegment (7, 0);
    // There is no event to wait for when no drag should come, so the jobs are finished and
    // messages pumped to give an unwanted one time to show up in the count.
    waitForDetachedJobs (2000);
    test::pumpMessages (30);
    EXPECT_EQ (recorder.drags.size(), 2u);
}

TEST_F (SModeDragOut, AnEditedSegmentDraggedAgainReplacesItsFileAndFadeOffWritesItPlain)
{
    loadStems();
    flatStem (0, 22050);
    model().addSegment (0, 0, 1000);
    page->dragOutSegment (0, 0);
    ASSERT_TRUE (waitForDrags (1));

    microFadeEnabled = false;
    model().setSegmentRange (0, 0, 0, 500);
    page->dragOutSegment (0, 0);
    ASSERT_TRUE (waitForDrags (2));
    // Stem, index and missing note are unchanged, so the second drag writes to the same path.
    // Reading 500 samples there, not 1000, shows that the first file was replaced.
    EXPECT_EQ (recorder.drags[0][0], recorder.drags[1][0]);
    auto reader = open (recorder.drags[1][0]);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->lengthInSamples, 500);
    juce::AudioBuffer<float> audio (2, 500);
    reader->read (&audio, 0, 500, 0, true, true);
    EXPECT_NEAR (audio.getSample (0, 0), 0.5f, 1e-4f);
    const auto folder = SModePage::dragFolder();
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*.part*").size(), 0);
}

TEST_F (SModeDragOut, DragsOfOneSegmentAtOnceEachHandOutTheWholeFile)
{
    loadStems();
    flatStem (0, 22050);
    model().addSegment (0, 0, 3000);
    constexpr int drags = 4;
    // Nothing is pumped between the calls, so all four requests are made before any drag can be
    // delivered through the message loop.
    for (int i = 0; i < drags; ++i)
        page->dragOutSegment (0, 0); // one file name, writers running side by side
    ASSERT_TRUE (waitForDrags (drags));
    for (int i = 0; i < drags; ++i)
    {
        EXPECT_EQ (recorder.drags[(size_t) i][0], recorder.drags[0][0]);
        // The length was taken as each drag was handed over, so a file half written by a
        // neighbouring job would show here even if it were complete by now.
        EXPECT_EQ (recorder.lengthsAtDrag[(size_t) i], 3000) << i;
    }
    EXPECT_EQ (SModePage::dragFolder().findChildFiles (juce::File::findFiles, false, "*.part*").size(), 0);
}

TEST_F (SModeDragOut, SelectedSegmentsGoInStemOrderInOneDrag)
{
    loadStems();
    page->dragOutSelectedSegments (0, 0); // nothing selected: no drag
    for (const auto& [stem, start] : { std::pair { 2, 4000 }, std::pair { 0, 2000 }, std::pair { 2, 0 }, std::pair { 1, 0 } })
        model().addSegment (stem, start, start + 1000);
    for (const auto& [stem, seg] : { std::pair { 0, 0 }, std::pair { 2, 0 }, std::pair { 2, 1 } })
        model().getSegment (stem, seg)->selected = true;

    // Segment 0 of stem 1 is passed in but not selected, and the expected names leave it out: the
    // selection alone decides what goes along.
    page->dragOutSelectedSegments (1, 0);
    ASSERT_TRUE (waitForDrags (1));
    ASSERT_EQ (recorder.drags.size(), 1u);
    juce::StringArray names;
    for (const auto& path : recorder.drags[0])
        names.add (juce::File (path).getFileName());
    EXPECT_EQ (names, juce::StringArray ({ "Vocals_0_seg0.wav", "Drums_0_seg0.wav", "Drums_1_seg1.wav" }));
}

} // namespace
} // namespace tx5
