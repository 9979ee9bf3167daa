/*
 * Follows a MIDI key from the mapping service to the tile it lights on the browser page. A note is
 * handed to the service, a block is rendered, and the pending events are published on the bus,
 * where the page picks them up and records a play state for the tile's sample. Progress comes from
 * a clock that the test moves by hand and is worked out when the page's timer callback is called.
 * The remaining tests cover the voice and trigger buttons, the page's subscriptions, and the
 * overlay shown while a key is being learned.
 */
#include "LoggedBrowserPageFixture.h"

#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/midi/MidiMappingService.h"
#include "pages/browser/BrowserPadEvents.h"
#include "support/SyntheticMouse.h"

namespace tx5
{
namespace
{

using test::pumpUntil;

// Finding the pad's tile ----------------------------------------------------------------------------------------

struct PadCase
{
    const char* name;
    int padIndex;
    const char* filePath;
    // Position within the batch, or -1 when no tile matches.
    int expectedPosition;
};

class PadTilePosition : public ::testing::TestWithParam<PadCase>
{
};

TEST_P (PadTilePosition, ThePathDecidesAndOnlyAnEmptyPathUsesTheIndex)
{
    juce::StringArray batch;
    for (int i = 0; i < 20; ++i)
        batch.add ("/samples/hit_" + juce::String (i) + ".wav");

    const auto& c = GetParam();
    // Reference counted: the var made from it below takes ownership, so it is not deleted here and
    // must not be used after that statement.
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("padIndex", c.padIndex);
    payload->setProperty ("duration", 0.5);
    payload->setProperty ("filePath", juce::String (c.filePath));
    const auto event = readPadEvent (juce::var (payload));
    ASSERT_TRUE (event.has_value());
    EXPECT_DOUBLE_EQ (event->durationSec, 0.5);
    EXPECT_EQ (findPadTilePosition (batch, *event), c.expectedPosition);
}

// A path that is given settles the matter, even against a valid index: "/elsewhere/hit_3.wav" with
// index 3 finds nothing. The comparison is case-sensitive. With an empty path the index must lie
// within the batch, here 0 to 19.
INSTANTIATE_TEST_SUITE_P (
    Cases, PadTilePosition,
    ::testing::Values (PadCase { "pathOnBatch", 0, "/samples/hit_7.wav", 7 },
                       PadCase { "pathOffBatchIgnoresAValidIndex", 3, "/elsewhere/hit_3.wav", -1 },
                       PadCase { "pathDiffersOnlyInCase", 2, "/samples/HIT_2.wav", -1 },
                       PadCase { "emptyPathFirstPad", 0, "", 0 },
                       PadCase { "emptyPathLastPad", 19, "", 19 },
                       PadCase { "emptyPathPastTheBatch", 20, "", -1 },
                       PadCase { "emptyPathNegative", -1, "", -1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (PadEventPayload, OnlyAnObjectIsAnEvent)
{
    EXPECT_FALSE (readPadEvent (juce::var()).has_value());
    EXPECT_FALSE (readPadEvent (juce::var (12)).has_value());
    EXPECT_FALSE (readPadEvent (juce::var ("/samples/hit_0.wav")).has_value());
    // An object without fields is still an event. It gets a duration of one second and the index
    // -1, which stands for no pad.
    const auto bare = readPadEvent (juce::var (new juce::DynamicObject()));
    ASSERT_TRUE (bare.has_value());
    EXPECT_DOUBLE_EQ (bare->durationSec, 1.0);
    EXPECT_EQ (bare->padIndex, -1);
}

// The page with the real MIDI mapping service ------------------------------------------------------------------

/** A page on a running MIDI mapping service, with a clock the test moves. */
class BrowserMidiPads : public test::LoggedBrowserPageFixture
{
protected:
    // The order matters. The locator must know the registry and the bus before the page asks it
    // for its services, and the MIDI service must be registered and running before the page is
    // built, since the page subscribes and looks it up from there. The registry owns the service;
    // midi_ only points to it.
    void SetUp() override
    {
        ServiceLocator::initialise (&registry_, &bus_);
        pageChangedId_ = bus_.subscribe ("browser.page.changed", [this] (const juce::var& payload) { pageChanges_.push_back (payload); });
        registry_.registerService ("midi.mapping", std::make_unique<MidiMappingService> (&bus_));
        midi_ = registry_.getAs<MidiMappingService> ("midi.mapping");
        midi_->initialise();
        midi_->prepareToPlay (blockSize, 44100.0);
        page_ = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
        page_->setSize (1200, 900);
        // The first function makes nowMs_ the page's time. The second drops the callback it is
        // given, so delayed work never runs behind the test's back.
        page_->setClock ([this] { return nowMs_; }, [] (int, std::function<void()>) {});
    }

    void TearDown() override
    {
        test::LoggedBrowserPageFixture::TearDown(); // the page goes before the service
        midi_->shutdown();
    }

    /** Three one-shots on the page, each decoded into its pad's slot. */
    void loadPads (double seconds = 0.05)
    {
        loadAndWait (test::makeOneShotFolder ("pads", 3, seconds), 3, true);
        // Decoding goes on after the list is loaded, so a note struck too early would find an
        // empty slot. Notes 48 to 50 belong to tiles 0 to 2.
        ASSERT_TRUE (pumpUntil ([&] {
            for (int note = 48; note < 51; ++note)
                if (midi_->getSlot (note).buffer == nullptr)
                    return false;
            return true;
        }));
    }

    /** A note through the service, one rendered block, and its events published. */
    void play (int note, bool on = true)
    {
        if (on)
            midi_->handleNoteOn (1, note, 1.0f);
        else
            midi_->handleNoteOff (1, note);
        juce::AudioBuffer<float> out (2, blockSize);
        // juce::AudioBuffer does not zero its samples when it is created.
        out.clear();
        midi_->getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, blockSize));
        // The note's events wait in the service until this call publishes them, so a test can
        // check the page as soon as play returns.
        midi_->deliverPendingEvents();
    }

    // The position must be on the batch shown, as the pointer is not checked.
    SampleBrowserPage::Tile& tile (int position) { return *page_->getTile (position); }
    // Play states are keyed by the sample's index, not by the tile's position. Asking for a pad
    // that is not playing throws, so check the map first where that can happen.
    const SampleBrowserPage::PadPlayState& padOf (int position) { return page_->padPlayStates_.at (tile (position).index_); }

    static constexpr int blockSize = 512;
    MidiMappingService* midi_ = nullptr;
    double nowMs_ = 1000.0;
};

TEST_F (BrowserMidiPads, AStruckPadShowsItsProgressAndStrikingAgainRestartsIt)
{
    loadPads();
    play (48);
    ASSERT_EQ (page_->padPlayStates_.size(), 1u);
    EXPECT_TRUE (tile (0).playing_);
    EXPECT_DOUBLE_EQ (padOf (0).startMs, 1000.0);
    EXPECT_NEAR (padOf (0).durationSec, 0.05, 1.0e-6);
    EXPECT_FLOAT_EQ (padOf (0).progress, 0.0f);

    // Half of the 50 ms sample. Moving the clock changes nothing until the timer callback reads
    // it.
    nowMs_ += 25.0;
    page_->timerCallback();
    EXPECT_NEAR (padOf (0).progress, 0.5f, 1.0e-4f);
    EXPECT_NEAR (tile (0).playProgress_, 0.5f, 1.0e-4f);

    play (48);
    // Progress is now counted from the second strike: 10 ms later it is 10 / 50 = 0.2, where
    // counting from the first would give 0.7.
    EXPECT_DOUBLE_EQ (padOf (0).startMs, 1025.0);
    EXPECT_FLOAT_EQ (padOf (0).progress, 0.0f);
    EXPECT_FLOAT_EQ (tile (0).playProgress_, 0.0f);
    nowMs_ += 10.0;
    page_->timerCallback();
    EXPECT_NEAR (padOf (0).progress, 0.2f, 1.0e-4f);
    EXPECT_FALSE (tile (1).playing_);
}

TEST_F (BrowserMidiPads, InMonoTheSecondPadSilencesTheFirstWhoseTileStillRuns)
{
    // Half a second is much longer than the two blocks rendered below (512 samples are about 12
    // ms), so neither sample can end by itself before the voices are counted.
    loadPads (0.5);
    page_->getVoiceModeButton().onClick();
    ASSERT_TRUE (midi_->monoMode.load());

    play (48);
    play (49);
    // The engine's voices and the page's tiles are separate: mono mode cuts the first voice, but
    // its tile keeps the state set by its own trigger event and goes on.
    int active = 0;
    for (int v = 0; v < VoiceEngine::numVoices; ++v)
        active += midi_->getVoiceEngine().getVoice (v).active ? 1 : 0;
    EXPECT_EQ (active, 1);
    EXPECT_TRUE (tile (0).playing_);
    EXPECT_TRUE (tile (1).playing_);
    EXPECT_EQ (page_->padPlayStates_.size(), 2u);
}

TEST_F (BrowserMidiPads, AReleaseInGateModeLeavesTheMarkerAtThePadsProgress)
{
    // The marker expected below is 100 ms into this length: 100 / 500 = 0.2.
    loadPads (0.5);
    page_->getSampleTriggerButton().onClick();
    ASSERT_TRUE (midi_->sampleGate.load());

    play (49);
    nowMs_ += 100.0;
    page_->timerCallback();
    // Kept from before the release, which removes the pad's play state; the marker must refer to
    // this same sample.
    const auto index = tile (1).index_;
    play (49, false);

    EXPECT_EQ (page_->padPlayStates_.count (index), 0u);
    EXPECT_FALSE (tile (1).playing_);
    EXPECT_TRUE (page_->markerActive_);
    EXPECT_EQ (page_->markerIndex_, index);
    EXPECT_NEAR (page_->markerPosition_, 0.2f, 1.0e-4f);
}

TEST_F (BrowserMidiPads, EventsForNoTileOnTheBatchChangeNothing)
{
    loadPads();
    // Publishes straight on the bus, past the service, so that combinations of index and path can
    // be sent that no loaded pad would produce.
    auto publish = [this] (const char* topic, int padIndex, const juce::String& path)
    {
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("padIndex", padIndex);
        payload->setProperty ("duration", 1.0);
        payload->setProperty ("filePath", path);
        bus_.publish (topic, juce::var (payload));
    };

    // Index 0 is valid, but the path lies in another folder and therefore wins.
    publish ("midi.pad.triggered", 0, test::makeTempFolder ("other").getChildFile ("hit_00.wav").getFullPathName());
    // With no path the index counts, and 3 is one past the last of the three tiles.
    publish ("midi.pad.triggered", 3, {});
    bus_.publish ("midi.pad.triggered", juce::var ("not an object"));
    EXPECT_TRUE (page_->padPlayStates_.empty());
    for (int i = 0; i < page_->getNumTiles(); ++i)
        EXPECT_FALSE (tile (i).playing_) << i;

    publish ("midi.pad.triggered", 2, {});
    EXPECT_TRUE (tile (2).playing_) << "an empty path takes the pad index";
    // A stop event is matched by the same rule as a trigger: the foreign path outweighs index 2,
    // so the tile keeps playing.
    publish ("midi.pad.stopped", 2, test::makeTempFolder ("other2").getChildFile ("x.wav").getFullPathName());
    EXPECT_TRUE (tile (2).playing_);
}

TEST_F (BrowserMidiPads, TheVoiceModeButtonFlipsTheServiceAndComesBack)
{
    auto& button = page_->getVoiceModeButton();
    button.onClick();
    EXPECT_EQ (button.getButtonText(), "MONO");
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xffff6644));
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] MIDI voice mode: MONO"));
    button.onClick();
    EXPECT_EQ (button.getButtonText(), "POLY");
    EXPECT_EQ (button.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff00ff88));
    EXPECT_FALSE (midi_->monoMode.load());

    midi_->monoMode.store (true); // another page switched it: the first click inverts the service's value
    // The button still reads POLY here. A click that went by its text would switch to MONO; one
    // that inverts the service's true gives false, and the text stays as it is.
    button.onClick();
    EXPECT_EQ (button.getButtonText(), "POLY");
    EXPECT_FALSE (midi_->monoMode.load());
}

TEST_F (BrowserMidiPads, TheDestructorRemovesThePadSubscriptions)
{
    // Exactly one each, so the zero after the page is gone proves removal and not a subscription
    // that was never made. One left behind would let the bus call into a destroyed page.
    for (const auto* topic : { "midi.pad.triggered", "midi.learn.locked", "midi.pad.stopped" })
        EXPECT_EQ (bus_.countSubscribers (topic), 1u) << topic;
    page_.reset();
    for (const auto* topic : { "midi.pad.triggered", "midi.learn.locked", "midi.pad.stopped" })
        EXPECT_EQ (bus_.countSubscribers (topic), 0u) << topic;
}

using BrowserWithoutMidiService = test::LoggedBrowserPageFixture;

TEST_F (BrowserWithoutMidiService, TheVoiceButtonKeepsItsTextAndAClickOnTheOverlayOnlyHidesIt)
{
    // With no service there is no mode to flip, so the text must not claim a change.
    page_->getVoiceModeButton().onClick();
    EXPECT_EQ (page_->getVoiceModeButton().getButtonText(), "POLY");

    page_->showMidiLearnOverlay ("kick");
    auto* overlay = page_->getMidiLearnOverlay();
    ASSERT_NE (overlay, nullptr);
    overlay->mouseDown (test::makeMouseEvent (*overlay, { 3, 3 }, { 3, 3 }));
    EXPECT_EQ (page_->getMidiLearnOverlay(), nullptr);
}

// MIDI learn overlay ----------------------------------------------------------------------------------------------

int countOverlays (juce::Component& page)
{
    // Counts the child components themselves, because the page's getter reports a single overlay
    // and would not show an old one left behind.
    int n = 0;
    for (auto* child : page.getChildren())
        n += dynamic_cast<MidiLearnOverlayComp*> (child) != nullptr ? 1 : 0;
    return n;
}

TEST_F (BrowserMidiPads, TheTileMenuArmsLearnAndAKeyLocksTheNoteAndRemovesTheOverlay)
{
    loadPads();
    // Hands over the menu's result directly, so no popup has to open.
    tile (0).handleMenuResult (900); // "Assign to MIDI Key..."
    ASSERT_TRUE (midi_->isLearning());
    auto* overlay = page_->getMidiLearnOverlay();
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getFileName(), tile (0).file_.getFileNameWithoutExtension());
    EXPECT_EQ (overlay->getBounds(), page_->getLocalBounds());
    // JUCE keeps children from back to front, so the last one that is not always on top is the
    // frontmost ordinary control. The loop ends with its index.
    int frontMost = -1; // tooltips stay above it
    const auto& children = page_->getChildren();
    for (int i = 0; i < children.size(); ++i)
        frontMost = children[i]->isAlwaysOnTop() ? frontMost : i;
    EXPECT_EQ (frontMost, children.indexOf (overlay)) << "in front of every control";

    // While learning, the key is locked to the file. The locked event published inside play is
    // what makes the page remove its overlay. Note 70 is outside the 48 to 50 the three pads
    // already use.
    play (70);
    EXPECT_EQ (page_->getMidiLearnOverlay(), nullptr);
    EXPECT_EQ (countOverlays (*page_), 0);
    EXPECT_EQ (midi_->getLockedNoteForFile (tile (0).file_), 70);
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] MIDI learn locked event received"));
    EXPECT_TRUE (logs_.contains ("[SampleBrowserPage] hideMidiLearnOverlay"));
}

TEST_F (BrowserMidiPads, AClickAnywhereOnTheOverlayCancelsLearning)
{
    loadPads();
    tile (1).handleMenuResult (900);
    auto* overlay = page_->getMidiLearnOverlay();
    ASSERT_NE (overlay, nullptr);
    // Far outside the box, which spans 420 to 780 across and 380 to 520 down on this page: the
    // whole overlay takes the click.
    overlay->mouseDown (test::makeMouseEvent (*overlay, { 1100, 850 }, { 1100, 850 }));
    EXPECT_EQ (page_->getMidiLearnOverlay(), nullptr);
    EXPECT_FALSE (midi_->isLearning());

    // Learning has ended, so this key must leave the file without a locked note, which reads as
    // -1.
    play (70);
    EXPECT_EQ (midi_->getLockedNoteForFile (tile (1).file_), -1) << "the next key plays instead of locking";
}

TEST_F (BrowserMidiPads, ANewOverlayReplacesTheOldOneAndFollowsThePageSize)
{
    page_->showMidiLearnOverlay ("first");
    page_->showMidiLearnOverlay ("second");
    EXPECT_EQ (countOverlays (*page_), 1);
    EXPECT_EQ (page_->getMidiLearnOverlay()->getFileName(), "second");
    // The overlay covers the page, so it has to be laid out again with each new size; otherwise
    // part of the page would stay uncovered.
    page_->setSize (800, 600);
    EXPECT_EQ (page_->getMidiLearnOverlay()->getBounds(), juce::Rectangle<int> (0, 0, 800, 600));
}

TEST_F (BrowserMidiPads, TheOverlayDrawsItsBoxOverTheDimmedPage)
{
    page_->showMidiLearnOverlay ("Snare_Tight");
    // The saved picture is for looking at; the checks below read a second snapshot held in memory.
    const auto png = test::makeTempFolder ("shots").getChildFile ("midi_learn_overlay.png");
    ASSERT_TRUE (test::saveSnapshot (*page_, png));
    const auto image = page_->createComponentSnapshot (page_->getLocalBounds());

    // Top left corner of the box, centred on the 1200 by 900 page: 600 - 180 = 420 and 450 - 70 =
    // 380.
    const int x = 1200 / 2 - 180, y = 900 / 2 - 70;
    EXPECT_EQ (image.getPixelAt (x + 20, y + 130), juce::Colour (0xff1a1a2e)) << "the box";
    const auto dimmed = image.getPixelAt (4, 450);
    EXPECT_LT (dimmed.getBrightness(), 0.04f) << "the page at a quarter of its brightness";
    // On the left border at half the box's height. Limits are used instead of an exact colour, as
    // a line's edge may be blended with what lies behind it.
    const auto edge = image.getPixelAt (x, y + 70);
    EXPECT_GT (edge.getBlue(), 0xa0);
    EXPECT_LT (edge.getRed(), 0x40);

    // Each text line shows in its own colour, in its own band of the box.
    auto anyPixel = [&] (int top, int height, const std::function<bool (juce::Colour)>& is)
    {
        // One matching pixel is enough. Glyph edges are blended with the background, so only the
        // inside of a stroke comes near the full text colour, and where it falls depends on the
        // font.
        for (int py = top; py < top + height; ++py)
            for (int px = x; px < x + 360; ++px)
                if (is (image.getPixelAt (px, py)))
                    return true;
        return false;
    };
    EXPECT_TRUE (anyPixel (y + 12, 40, [] (juce::Colour c) { return c.getBlue() > 0xd0 && c.getRed() < 0x50 && c.getGreen() > 0x70; }))
        << "the note in ff2196f3";
    EXPECT_TRUE (anyPixel (y + 48, 24, [] (juce::Colour c) { return c.getRed() > 0xe0 && c.getGreen() > 0xe0 && c.getBlue() > 0xe0; }))
        << "the prompt in white";
    EXPECT_TRUE (anyPixel (y + 74, 20, [] (juce::Colour c) { return c.getBlue() > 0xe0 && c.getRed() > 0x70 && c.getRed() < 0xa0; }))
        << "the file name in ff90caf9";
    // Half white over the box's 0x1a red gives about (26 + 255) / 2 = 140, or 0x8c. That lies
    // between the two limits: below 0xb0, which full white would pass, and above 0x60, which the
    // bare box would not reach.
    EXPECT_FALSE (anyPixel (y + 100, 20, [] (juce::Colour c) { return c.getRed() > 0xb0; })) << "the hint at half white only";
    EXPECT_TRUE (anyPixel (y + 100, 20, [] (juce::Colour c) { return c.getRed() > 0x60; }));
}

} // namespace
} // namespace tx5
