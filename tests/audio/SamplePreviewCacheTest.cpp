/*
 * Tests the preview cache from two sides: buffers put in directly, and files loaded in the
 * background through a preload queue. Direct tests check byte accounting, eviction, replacement
 * and sharing. Queue tests use a WAV format whose gate can hold the loader while it opens a file,
 * which makes the order of loading predictable. Notifications reach the listener only when the
 * message loop is pumped, so tests pump before they look at the recorded events and pump a little
 * longer where they must show that nothing more arrives.
 */
#include "audio/SamplePreviewCache.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tx5
{

namespace
{
// 44100 frames times 2 channels times 4 bytes per float.
constexpr std::uint64_t oneSecondStereoBytes = 352800;

/** WAV reading that can be held at the reader's creation, so a test controls when the loader proceeds. */
class GatedWavFormat : public juce::WavAudioFormat
{
public:
    // Starts open, so files load freely unless a test resets the gate.
    GatedWavFormat() { gate.signal(); }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        // Raised before the wait, so a non-zero count tells a test that the loader has reached the
        // gate.
        ++readersRequested;
        gate.wait (-1);
        return juce::WavAudioFormat::createReaderFor (stream, deleteStreamIfOpeningFails);
    }

    juce::WaitableEvent gate { true };
    std::atomic<int> readersRequested { 0 };
};

// Records callbacks as text in arrival order. The thread flag is only ever combined with its old
// value, so a single callback off the message thread leaves it false for good.
struct RecordingListener : SamplePreviewCache::Listener
{
    void sampleCached (const juce::File& file) override
    {
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        events.add ("cached " + file.getFileName());
    }

    void batchLoaded (int count) override
    {
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        events.add ("batch " + juce::String (count));
    }

    juce::StringArray events;
    bool onMessageThread = true;
};

juce::AudioBuffer<float> oneSecondStereo()
{
    return test::makeSine (440.0, 44100.0, 1.0, 2);
}

class SamplePreviewCacheTest : public ::testing::Test
{
protected:
    // The format manager takes ownership of the format; the raw pointer is borrowed so that tests
    // can reach the gate and the counter.
    SamplePreviewCacheTest()
    {
        format_ = new GatedWavFormat();
        formats_.registerFormat (format_, true);
    }

    // The listener is registered here and not removed, so it has to outlive the cache. It does:
    // the cache is a local of the test, while the listener belongs to the fixture.
    std::unique_ptr<SamplePreviewCache> makeCache (std::int64_t budget = 512LL * 1024 * 1024)
    {
        auto cache = std::make_unique<SamplePreviewCache> (formats_, SamplePreviewCache::Config { budget, 60000 });
        cache->addListener (&listener_);
        return cache;
    }

    // Mono at 8000 Hz keeps even the one-minute files small: 60 s are 480000 samples.
    juce::File writeWav (const juce::String& name, double seconds, double rate = 8000.0)
    {
        const auto file = folder_.getChildFile (name);
        EXPECT_TRUE (test::writeAudioFile (file, test::makeSine (220.0, rate, seconds, 1), rate));
        return file;
    }

    // Only forms a path. Buffers can be cached under it without such a file on disk.
    juce::File file (const juce::String& name) const { return folder_.getChildFile (name); }

    juce::File folder_ = test::makeTempFolder ("preview_cache");
    juce::AudioFormatManager formats_;
    GatedWavFormat* format_ = nullptr;
    RecordingListener listener_;
};
} // namespace

TEST_F (SamplePreviewCacheTest, OneSecondOfStereoCostsItsFloatBytesUntilInvalidated)
{
    auto cache = makeCache();
    // A first entry of 22050 samples, or 88200 bytes, gives a baseline above zero, so the checks
    // show that only the other entry's share comes and goes.
    cache->cacheBuffer (file ("other.wav"), test::makeSine (440.0, 44100.0, 0.5, 1), 44100.0);
    const auto before = cache->getCurrentBytes();

    cache->cacheBuffer (file ("hit.wav"), oneSecondStereo(), 44100.0);
    EXPECT_EQ (cache->getCurrentBytes() - before, oneSecondStereoBytes);

    cache->invalidate (file ("hit.wav"));
    EXPECT_EQ (cache->getCurrentBytes(), before);
    EXPECT_FALSE (cache->isCached (file ("hit.wav")));
    // Invalidating a path that was never cached must leave the total alone.
    cache->invalidate (file ("never.wav"));
    EXPECT_EQ (cache->getCurrentBytes(), before);
}

TEST_F (SamplePreviewCacheTest, PathsThatDifferOnlyInLetterCaseAreDifferentFiles)
{
    auto cache = makeCache();
    cache->cacheBuffer (file ("KICK.WAV"), oneSecondStereo(), 44100.0);
    EXPECT_TRUE (cache->isCached (file ("KICK.WAV")));
    EXPECT_FALSE (cache->isCached (file ("kick.wav")));
    EXPECT_EQ (cache->getSharedBuffer (file ("kick.wav")).buffer, nullptr);
}

TEST_F (SamplePreviewCacheTest, ReadingAnEntryKeepsItWhenTheBudgetForcesAnEviction)
{
    // Room for exactly two entries, 705600 bytes, so the third one forces an eviction.
    auto cache = makeCache ((std::int64_t) (2 * oneSecondStereoBytes));
    cache->cacheBuffer (file ("A.wav"), oneSecondStereo(), 44100.0);
    cache->cacheBuffer (file ("B.wav"), oneSecondStereo(), 44100.0);
    // This read is what the test is about: it makes B the least recently used entry. Without it A,
    // the older one, would be the one to go.
    ASSERT_NE (cache->getCachedBuffer (file ("A.wav")), nullptr);
    cache->cacheBuffer (file ("C.wav"), oneSecondStereo(), 44100.0);

    EXPECT_TRUE (cache->isCached (file ("A.wav")));
    EXPECT_FALSE (cache->isCached (file ("B.wav")));
    EXPECT_TRUE (cache->isCached (file ("C.wav")));
    EXPECT_EQ (cache->getCurrentBytes(), 2 * oneSecondStereoBytes);
}

TEST_F (SamplePreviewCacheTest, BufferLargerThanTheBudgetEmptiesTheCacheAndIsRefused)
{
    auto cache = makeCache ((std::int64_t) (2 * oneSecondStereoBytes));
    cache->cacheBuffer (file ("A.wav"), oneSecondStereo(), 44100.0);
    // Three seconds of stereo take 1058400 bytes against a budget of 705600, so even evicting A
    // can't make room.
    cache->cacheBuffer (file ("huge.wav"), test::makeSine (440.0, 44100.0, 3.0, 2), 44100.0);

    EXPECT_EQ (cache->getNumEntries(), 0);
    EXPECT_EQ (cache->getCurrentBytes(), 0u);
    EXPECT_FALSE (cache->isCached (file ("huge.wav")));

    test::pumpMessages (20);
    // A's notification had been posted before its eviction and is still delivered; the refused
    // buffer produces none.
    EXPECT_EQ (listener_.events, juce::StringArray ("cached A.wav"));
}

TEST_F (SamplePreviewCacheTest, CachingAFileAgainReplacesItsEntryAndTellsListenersAgain)
{
    auto cache = makeCache();
    cache->cacheBuffer (file ("A.wav"), oneSecondStereo(), 44100.0);
    // Differs from the first version in length, rate and channel count: 24000 samples of 4 bytes
    // replace the 352800 bytes instead of adding to them.
    cache->cacheBuffer (file ("A.wav"), test::makeSine (440.0, 48000.0, 0.5, 1), 48000.0);
    // A buffer without samples is ignored, adding neither bytes nor an event.
    cache->cacheBuffer (file ("empty.wav"), juce::AudioBuffer<float> (2, 0), 44100.0);

    EXPECT_EQ (cache->getCurrentBytes(), 24000u * 4u);
    const auto shared = cache->getSharedBuffer (file ("A.wav"));
    ASSERT_NE (shared.buffer, nullptr);
    EXPECT_EQ (shared.buffer->getNumChannels(), 1);
    EXPECT_EQ (shared.sampleRate, 48000.0);

    ASSERT_TRUE (test::pumpUntil ([this] { return listener_.events.size() >= 2; }));
    // The expected events are already in; pumping on gives a surplus one the chance to show up.
    test::pumpMessages (20);
    EXPECT_EQ (listener_.events, juce::StringArray ({ "cached A.wav", "cached A.wav" }));
    EXPECT_TRUE (listener_.onMessageThread);
}

TEST_F (SamplePreviewCacheTest, SharedBufferStaysValidAfterItsEntryIsGoneAndCopiesAreIndependent)
{
    auto cache = makeCache();
    const auto source = oneSecondStereo();
    cache->cacheBuffer (file ("A.wav"), source, 44100.0);

    const auto shared = cache->getSharedBuffer (file ("A.wav"));
    // This call hands out a copy of its own. Clearing it must not reach the shared buffer, which
    // in turn must outlive the entry invalidated next.
    auto copy = cache->getCachedBuffer (file ("A.wav"));
    ASSERT_NE (copy, nullptr);
    copy->buffer.clear();
    cache->invalidate (file ("A.wav"));

    ASSERT_NE (shared.buffer, nullptr);
    EXPECT_EQ (shared.buffer->getSample (1, 100), source.getSample (1, 100));
    EXPECT_EQ (cache->getCachedBuffer (file ("A.wav")), nullptr);
}

TEST_F (SamplePreviewCacheTest, PriorityBatchIsLoadedAheadOfTheQueueInReverseOrder)
{
    const auto blocker = writeWav ("blocker.wav", 0.1);
    const auto x = writeWav ("x.wav", 0.1);
    const auto a = writeWav ("a.wav", 0.1);
    const auto b = writeWav ("b.wav", 0.1);
    const auto c = writeWav ("c.wav", 0.1);

    auto cache = makeCache();
    // Closed before anything is queued, so the loader is certain to stop at the first file.
    format_->gate.reset();
    cache->queuePreload ({ blocker }, false);
    // Once the loader is inside the blocker, the files queued next can only wait, and their order
    // is decided before any of them is opened.
    ASSERT_TRUE (test::pumpUntil ([this] { return format_->readersRequested > 0; }));

    cache->queuePreload ({ x }, false);
    // Each priority file goes to the very front in turn: x becomes a x, then b a x, then c b a x.
    // That is why the batch loads in reverse.
    cache->queuePreload ({ a, b, c }, true);
    cache->queuePreload ({ x }, true); // already waiting at the back: stays there
    format_->gate.signal();

    // The queue never ran empty between the calls, so they end in a single batch of five: the
    // blocker, the three priority files and x, which counts once although it was queued twice.
    ASSERT_TRUE (test::pumpUntil ([this] { return listener_.events.contains ("batch 5"); }));
    EXPECT_EQ (listener_.events, juce::StringArray ({ "cached blocker.wav", "cached c.wav", "cached b.wav",
                                                      "cached a.wav", "cached x.wav", "batch 5" }));
    EXPECT_TRUE (listener_.onMessageThread);
}

TEST_F (SamplePreviewCacheTest, BatchCountsOnlyTheFilesThatReallyLoaded)
{
    const auto one = writeWav ("one.wav", 0.2);
    const auto two = writeWav ("two.wav", 0.2);
    const auto three = writeWav ("three.wav", 0.2);
    const auto four = writeWav ("four.wav", 0.2);
    // Has the extension of a wave file but text as its content, so it fails at opening, unlike the
    // missing file, which isn't there at all.
    const auto notAudio = file ("notes.wav");
    notAudio.replaceWithText ("not a wave file");

    auto cache = makeCache();
    cache->queuePreload ({ one, two, file ("missing.wav"), notAudio, three, four }, false);

    // Of six queued files four load. The two failures neither stop the queue nor send an event.
    ASSERT_TRUE (test::pumpUntil ([this] { return listener_.events.contains ("batch 4"); }));
    test::pumpMessages (20);
    EXPECT_EQ (listener_.events, juce::StringArray ({ "cached one.wav", "cached two.wav", "cached three.wav",
                                                      "cached four.wav", "batch 4" }));
}

TEST_F (SamplePreviewCacheTest, SixtySecondsAreLoadedAndSixtyPointOneSkipped)
{
    // The limit is inclusive: 60.0 s is accepted and 60.1 s is not.
    const auto exact = writeWav ("sixty.wav", 60.0);
    const auto longer = writeWav ("longer.wav", 60.1);

    auto cache = makeCache();
    cache->queuePreload ({ exact, longer }, false);

    // The batch event comes at the end of the queue, so by now the longer file has been dealt with
    // as well.
    ASSERT_TRUE (test::pumpUntil ([this] { return listener_.events.contains ("batch 1"); }));
    EXPECT_TRUE (cache->isCached (exact));
    EXPECT_FALSE (cache->isCached (longer));
    const auto shared = cache->getSharedBuffer (exact);
    ASSERT_NE (shared.buffer, nullptr);
    EXPECT_EQ (shared.buffer->getNumSamples(), 480000);
    EXPECT_EQ (shared.sampleRate, 8000.0);
}

TEST_F (SamplePreviewCacheTest, QueuingACachedFileLoadsNothing)
{
    const auto one = writeWav ("one.wav", 0.1);
    auto cache = makeCache();
    cache->cacheBuffer (one, oneSecondStereo(), 44100.0);
    cache->queuePreload ({ one }, true);
    // There is no event to wait for when nothing should happen, so the test pumps for a fixed time
    // instead.
    test::pumpMessages (50);

    EXPECT_EQ (format_->readersRequested, 0);
    EXPECT_EQ (listener_.events, juce::StringArray ("cached one.wav"));
    // The file on disk has 8000 Hz; the 44100 Hz of the direct entry shows that it wasn't
    // reloaded.
    EXPECT_EQ (cache->getSharedBuffer (one).sampleRate, 44100.0);
}

TEST_F (SamplePreviewCacheTest, NotificationsPostedBeforeDestructionAreDropped)
{
    auto cache = makeCache();
    cache->cacheBuffer (file ("A.wav"), oneSecondStereo(), 44100.0);
    // The notification is still waiting in the message queue when the cache goes. Delivering it
    // afterwards must not reach the listener.
    cache.reset();
    test::pumpMessages (30);
    EXPECT_TRUE (listener_.events.isEmpty());
}

TEST_F (SamplePreviewCacheTest, DestructionWaitsForTheLoadInProgress)
{
    const auto one = writeWav ("one.wav", 0.1);
    auto cache = makeCache();
    format_->gate.reset();
    // The second file is there to show that destruction abandons the rest of the queue.
    cache->queuePreload ({ one, writeWav ("two.wav", 0.1) }, false);
    ASSERT_TRUE (test::pumpUntil ([this] { return format_->readersRequested > 0; }));

    std::atomic<bool> released { false };
    std::thread opener ([this, &released]
                        {
                            juce::Thread::sleep (50);
                            // Set before the gate opens. Had the destructor returned without
                            // waiting for the loader, the main thread would most likely still read
                            // false during the 50 ms sleep.
                            released = true;
                            format_->gate.signal();
                        });
    cache.reset();
    // An EXPECT and not an ASSERT, since leaving the test before the join would destroy a running
    // thread object and end the program.
    EXPECT_TRUE (released);
    opener.join();
    // Only the file in progress was opened; the loader stopped without starting on the second.
    EXPECT_EQ (format_->readersRequested, 1);
}

} // namespace tx5
