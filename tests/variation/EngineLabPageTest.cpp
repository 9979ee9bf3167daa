/*
 * Drives the Engine Lab page through its controls and checks what it shows, publishes and plays.
 * The fixture supplies the page, an input file, a bus whose settings and requests are recorded,
 * and a service that can answer them. A typical test chooses a file, sets sliders, generates, and
 * then reads the last request or pumps messages until the grid has changed. Much of the page's
 * work comes back through the message loop, so checks wait with pumpUntil or pumpMessages. The
 * last test adds a second thread in the role of the audio device.
 */
#include "EngineLabTestSupport.h"

#include "core/AppState.h"
#include "core/AudioDeviceService.h"
#include "core/root/RootWorkflowTestSupport.h"
#include "support/LogCapture.h"
#include "support/SyntheticMouse.h"

#include <atomic>
#include <thread>

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

// Gives a void value when the request has no params, which the tests tell apart from an empty
// object.
juce::var sentParams (const juce::var& request)
{
    return request.getProperty ("params", {});
}

// Sets the parameter sliders and Reverse back without notifying the page. The engine, the count
// and the mutation sliders keep their values.
void resetParameters (EngineLabPage& page)
{
    for (int i = 0; i < engineLabParameterCount; ++i)
        page.getParameterSlider (i).setValue (engineLabParameters()[(size_t) i].initial, juce::dontSendNotification);
    page.getReverseToggle().setToggleState (false, juce::dontSendNotification);
}

// Spins until the counter differs from its start. Testing for a difference and not for a larger
// value also holds when the counter wraps around.
void waitForTheNextMillisecond()
{
    const auto start = juce::Time::getMillisecondCounter();
    while (juce::Time::getMillisecondCounter() == start)
        std::this_thread::yield();
}

/** Makes the recorder the default look-and-feel while it lives; closes what it recorded at the end. */
struct RecordingAlerts
{
    // Only a pointer to the recorder is handed over, so the recorder must be declared before this
    // object and outlive it.
    explicit RecordingAlerts (test::AlertRecorder& recorder) { juce::LookAndFeel::setDefaultLookAndFeel (&recorder); }
    ~RecordingAlerts()
    {
        // Open alerts are closed while the recorder is still the default look, and only then is it
        // taken away.
        test::dismissAlerts();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};

/** Renders blocks of the page's preview as an audio device would. */
void renderPreview (EngineLabPage& page, int blocks)
{
    // Each block is 256 samples long, so four blocks move a source of the same rate on by 1024
    // samples.
    juce::AudioBuffer<float> out (2, 256);
    for (int i = 0; i < blocks; ++i)
    {
        juce::AudioSourceChannelInfo info (&out, 0, out.getNumSamples());
        page.getPreviewSource().getNextAudioBlock (info);
    }
}

using EngineLab = test::EngineLabFixture;

TEST_F (EngineLab, ControlsStartAsTheirTableSays)
{
    auto& page = *page_;
    EXPECT_EQ (page.getTitleLabel().getText(), "Engine Lab (Debug)");
    EXPECT_EQ (page.getTitleLabel().findColour (juce::Label::textColourId), juce::Colour (0xff00ffff));
    EXPECT_TRUE (page.getTitleLabel().getFont().isBold());
    EXPECT_FLOAT_EQ (page.getTitleLabel().getFont().getHeight(), 18.0f);
    EXPECT_EQ (page.getLoadButton().getButtonText(), "Load Audio");
    EXPECT_EQ (page.getFileLabel().getText(), "No file loaded");
    EXPECT_EQ (page.getFileLabel().findColour (juce::Label::textColourId), juce::Colour (0xfff5f5f5).withAlpha (0.8f));

    auto& box = page.getEngineBox();
    const juce::StringArray names { "simple", "dynamic", "creative", "impact", "direct_morph", "spectral_clone",
                                    "power_synth", "ddsp_noise" };
    // A wrong count stops the test here, before the loop asks for items by index.
    ASSERT_EQ (box.getNumItems(), names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (box.getItemText (i), names[i]);
        // Ids start at 1, because a combo box uses 0 for no selection.
        EXPECT_EQ (box.getItemId (i), i + 1);
    }
    EXPECT_EQ (box.getSelectedId(), 1);

    struct SliderCase
    {
        juce::Slider& slider;
        double minimum, maximum, step, value;
        int boxWidth;
    };
    for (const auto& c : { SliderCase { page.getCountSlider(), 1, 20, 1, 10, 50 },
                           SliderCase { page.getRateSlider(), 0, 1, 0.01, 0.8, 60 },
                           SliderCase { page.getStrengthSlider(), 0, 1, 0.01, 0.3, 60 } })
    {
        EXPECT_EQ (c.slider.getMinimum(), c.minimum);
        EXPECT_EQ (c.slider.getMaximum(), c.maximum);
        EXPECT_EQ (c.slider.getInterval(), c.step);
        // The limits and the step are compared exactly, but a value has been snapped to its step
        // and may differ in the last bits.
        EXPECT_DOUBLE_EQ (c.slider.getValue(), c.value);
        EXPECT_EQ (c.slider.getTextBoxPosition(), juce::Slider::TextBoxLeft);
        EXPECT_EQ (c.slider.getTextBoxWidth(), c.boxWidth);
        EXPECT_EQ (c.slider.getTextBoxHeight(), 18);
        EXPECT_TRUE (c.slider.isTextBoxEditable());
    }
    EXPECT_EQ (page.getCountLabel().getText(), "Count");
    EXPECT_EQ (page.getRateLabel().getText(), "Mutation Rate");
    EXPECT_EQ (page.getStrengthLabel().getText(), "Mutation Strength");
    EXPECT_TRUE (page.getPreserveAdsrToggle().getToggleState());
    EXPECT_EQ (page.getGenerateButton().getButtonText(), "Generate");

    // The simple engine's panel: every slider at its start value with its range and suffix.
    EXPECT_TRUE (page.getSimpleParamsPanel().isVisible());
    for (int i = 0; i < engineLabParameterCount; ++i)
    {
        const auto& row = engineLabParameters()[(size_t) i];
        auto& slider = page.getParameterSlider (i);
        auto& label = page.getParameterLabel (i);
        EXPECT_EQ (label.getText(), row.label);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), 12.0f);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xfff5f5f5).withAlpha (0.85f));
        EXPECT_EQ (slider.getParentComponent(), &page.getSimpleParamsPanel());
        EXPECT_EQ (slider.getMinimum(), row.minimum) << row.label;
        EXPECT_EQ (slider.getMaximum(), row.maximum) << row.label;
        EXPECT_EQ (slider.getInterval(), row.step) << row.label;
        EXPECT_EQ (slider.getTextValueSuffix(), juce::String (row.suffix)) << row.label;
        EXPECT_DOUBLE_EQ (slider.getValue(), row.initial) << row.label;
    }
    // A few rows spelled out, so a slip in the table shows.
    EXPECT_EQ (page.getParameterLabel (1).getText(), "Pitch (semitones)");
    // A slider derives its decimals from its step: a whole step prints -12, while a step of 0.01
    // prints 1.50. This checks the step and the suffix together.
    EXPECT_EQ (page.getParameterSlider (1).getTextFromValue (-12.0), "-12 st");
    EXPECT_EQ (page.getParameterSlider (0).getTextFromValue (1.5), "1.50 amp");
    EXPECT_EQ (page.getParameterSlider (5).getMaximum(), 200.0);
    EXPECT_EQ (page.getParameterSlider (5).getTextFromValue (-3.0), "-3 Hz");
    EXPECT_EQ (page.getParameterSlider (2).getTextFromValue (1.1), "1.10x");
    EXPECT_EQ (page.getParameterLabel (14).getText(), "EQ High Gain");
    EXPECT_EQ (page.getReverseToggle().getButtonText(), "Reverse");
    EXPECT_FALSE (page.getReverseToggle().getToggleState());

    EXPECT_EQ (page.getVariationGrid().getParentComponent(), &page);
    EXPECT_EQ (page.getVariationGrid().getNumCells(), 0);
    EXPECT_EQ (page.getAudioEngine().player_.getCurrentSource(), nullptr) << "no source before the first preview";
}

TEST_F (EngineLab, LayoutCutsItsStripsAndSqueezesOnlyWhatTheWindowCannotHold)
{
    auto& page = *page_;
    using R = juce::Rectangle<int>;
    // The page is 1100 x 700 with a margin of 12, so its content spans 12 to 1088 across and 12 to
    // 688 down.
    EXPECT_EQ (page.getTitleLabel().getBounds(), R (12, 12, 240, 28));
    EXPECT_EQ (page.getLoadButton().getBounds(), R (252, 12, 120, 28));
    // The file label takes the wider side of the root's window buttons, and ends before its update button.
    EXPECT_EQ (page.getFileLabel().getBounds(), R (616, 12, 452, 28));
    EXPECT_EQ (page.getEngineBox().getBounds(), R (12, 40, 220, 26));
    EXPECT_EQ (page.getPreserveAdsrToggle().getBounds(), R (12, 72, 220, 24));
    // The middle column starts where the engine box ends, at 12 + 220 = 232, and the count column
    // at 232 + 260 = 492.
    EXPECT_EQ (page.getRateLabel().getBounds(), R (232, 40, 260, 18));
    EXPECT_EQ (page.getRateSlider().getBounds(), R (232, 58, 260, 24));
    // The second pair starts 6 px below the first slider: 58 + 24 + 6 = 88.
    EXPECT_EQ (page.getStrengthLabel().getBounds(), R (232, 88, 260, 18));
    EXPECT_EQ (page.getStrengthSlider().getBounds(), R (232, 106, 260, 24)) << "the row holds both sliders whole";
    EXPECT_EQ (page.getCountLabel().getBounds(), R (492, 40, 596, 18));
    EXPECT_EQ (page.getCountSlider().getBounds(), R (492, 58, 596, 24));
    EXPECT_EQ (page.getGenerateButton().getBounds(), R (492, 88, 596, 28));
    // The panel's strip is 280 wide from the margin and inset by 4 on each side, which gives x 16
    // and a width of 272. The grid takes over at 12 + 280 = 292.
    EXPECT_EQ (page.getSimpleParamsPanel().getBounds(), R (16, 134, 272, 550));
    EXPECT_EQ (page.getVariationGrid().getBounds(), R (292, 130, 796, 558));

    // Inside the panel: two columns of 132, label 16, slider 22 and gap 8 per row; Reverse closes the right one.
    for (int i = 0; i < engineLabParameterCount; ++i)
    {
        // The table runs down the left column first, and the rows start at 0 again in the right
        // one.
        const auto row = i < engineLabLeftColumnCount ? i : i - engineLabLeftColumnCount;
        const auto x = i < engineLabLeftColumnCount ? 2 : 138;
        EXPECT_EQ (page.getParameterLabel (i).getBounds(), R (x, 2 + 46 * row, 132, 16)) << i;
        // One row takes 16 + 22 + 8 = 46 px, and its slider sits directly under the label, 16 px
        // further down.
        EXPECT_EQ (page.getParameterSlider (i).getBounds(), R (x, 18 + 46 * row, 132, 22)) << i;
    }
    // Reverse has the y of a ninth row, 2 + 46 * 8 = 370, and no label above it.
    EXPECT_EQ (page.getReverseToggle().getBounds(), R (138, 370, 132, 22));

    // Another engine: the panel goes, the grid takes the full width, the values stay.
    page.getParameterSlider (3).setValue (1.5, juce::dontSendNotification);
    selectEngine ("impact");
    EXPECT_FALSE (page.getSimpleParamsPanel().isVisible());
    // Without the panel the grid starts at the margin, and its width is 1100 - 2 * 12 = 1076.
    EXPECT_EQ (page.getVariationGrid().getBounds(), R (12, 130, 1076, 558));
    EXPECT_DOUBLE_EQ (page.getParameterSlider (3).getValue(), 1.5);
    selectEngine ("simple");
    EXPECT_TRUE (page.getSimpleParamsPanel().isVisible());
    EXPECT_EQ (page.getVariationGrid().getBounds(), R (292, 130, 796, 558));

    // A page smaller than its strips: each gets what is left, down to nothing.
    // The root's window buttons take the header's middle: the title keeps right of them, in what is left.
    page.setSize (200, 100);
    EXPECT_EQ (page.getTitleLabel().getBounds(), R (166, 12, 2, 28));
    EXPECT_EQ (page.getLoadButton().getWidth(), 0);
    EXPECT_EQ (page.getFileLabel().getWidth(), 0);
    // Only 200 - 2 * 12 = 176 px are left across, so the box shrinks from its 220.
    EXPECT_EQ (page.getEngineBox().getBounds(), R (12, 40, 176, 26));
    // The content ends at 100 - 12 = 88, which leaves this toggle 16 of its 24 px.
    EXPECT_EQ (page.getPreserveAdsrToggle().getBounds(), R (12, 72, 176, 16));
    EXPECT_EQ (page.getRateSlider().getWidth(), 0);
    EXPECT_EQ (page.getGenerateButton().getHeight(), 0);
    // The height reaches zero and stops there. The inset of 4 px must not turn an empty strip into
    // a negative size.
    EXPECT_EQ (page.getSimpleParamsPanel().getBounds(), R (16, 92, 168, 0));
    EXPECT_EQ (page.getVariationGrid().getBounds(), R (188, 88, 0, 0));
}

TEST_F (EngineLab, GenerateWithoutAnInputOnlyAsksForOne)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    test::AlertRecorder recorder;
    const RecordingAlerts recording (recorder);

    // No file yet, then a chosen file that has gone since.
    const auto gone = test::makeTempFolder ("gone").getChildFile ("gone.wav");
    ASSERT_TRUE (test::writeAudioFile (gone, test::makeSine (220.0, 22050.0, 0.1), 22050.0));
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        if (attempt == 1)
        {
            // The file still exists when it is chosen, so the page accepts it. Deleting it
            // afterwards shows that generating has to look for it again.
            page_->fileChosen (gone);
            gone.deleteFile();
        }
        page_->generateVariations();
        // The alert opens through the message loop, so the test waits for it. It is dismissed
        // before the next round, otherwise the second wait would find the first alert.
        ASSERT_TRUE (pumpUntil ([] { return test::findAlert ("Engine Lab") != nullptr; }, 3000));
        test::dismissAlerts();
    }
    EXPECT_EQ (recorder.titles, juce::StringArray ({ "Engine Lab", "Engine Lab" }));
    EXPECT_EQ (recorder.messages[0], "Please load an audio file first.");
    EXPECT_EQ (recorder.buttons[0], "OK");
    // A refused attempt must not publish even the settings, which otherwise go out before the
    // request.
    EXPECT_TRUE (order_.isEmpty()) << "nothing published";
    EXPECT_EQ (page_->getVariationGrid().getNumCells(), 0);
}

TEST_F (EngineLab, ChooserResultsPickTheInputWithoutPlayingIt)
{
    page_->fileChosen (juce::File()); // cancelled
    page_->fileChosen (input_.getSiblingFile ("missing.wav"));
    page_->fileChosen (input_.getParentDirectory()); // a folder is no file
    // None of the three refused results may replace the file or its label, so both are still as
    // they were at the start.
    EXPECT_EQ (page_->getCurrentFile(), juce::File());
    EXPECT_EQ (page_->getFileLabel().getText(), "No file loaded");

    page_->fileChosen (input_);
    EXPECT_EQ (page_->getCurrentFile(), input_);
    EXPECT_EQ (page_->getFileLabel().getText(), "hit.wav");
    EXPECT_FALSE (page_->getPreviewSource().isPlaying());
}

TEST_F (EngineLab, GenerateAnnouncesTheSettingsThenAsksForTheCount)
{
    page_->fileChosen (input_);
    page_->getRateSlider().setValue (0.55);
    page_->getStrengthSlider().setValue (0.25);
    page_->getPreserveAdsrToggle().setToggleState (false, juce::dontSendNotification);
    page_->getCountSlider().setValue (20);
    // The service stays silent, so the placeholders and the progress text are still there to be
    // checked.
    service_->answer = false;

    // A triggered click is delivered later through the message loop, hence the wait for the first
    // event.
    page_->getGenerateButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! order_.isEmpty(); }));
    // The settings must come first, so that a listener that stores them has the new values when
    // the request arrives.
    EXPECT_EQ (order_, juce::StringArray ({ "settings", "requested" }));

    const auto& settings = settings_.at (0).getDynamicObject()->getProperties();
    ASSERT_EQ (settings.size(), 4);
    EXPECT_EQ (settings.getName (0).toString(), "mutationRate");
    // The types are checked as well as the values, since a var would also convert a string to the
    // same number.
    EXPECT_TRUE (settings["mutationRate"].isDouble());
    EXPECT_DOUBLE_EQ ((double) settings["mutationRate"], 0.55);
    EXPECT_DOUBLE_EQ ((double) settings["mutationStrength"], 0.25);
    EXPECT_TRUE (settings["preserveADSR"].isBool());
    EXPECT_FALSE ((bool) settings["preserveADSR"]);
    EXPECT_EQ (settings["defaultEngine"].toString(), "simple");

    auto& grid = page_->getVariationGrid();
    EXPECT_EQ (grid.getNumCells(), 20);
    // The last of the twenty cells is already a placeholder, so the grid is filled for the whole
    // count before any result exists.
    EXPECT_NE (dynamic_cast<VariationExpansionGrid::Placeholder*> (grid.getCell (19)), nullptr);
    // The three escaped bytes are the UTF-8 form of the ellipsis character.
    EXPECT_EQ (grid.getProgressText(), "Generating 0/20" + juce::String::fromUTF8 ("\xe2\x80\xa6"));

    const auto request = lastRequest();
    EXPECT_EQ ((int) request["sampleIndex"], 0);
    EXPECT_EQ (request["samplePath"].toString(), input_.getFullPathName());
    EXPECT_EQ (request["engine"].toString(), "simple");
    EXPECT_EQ ((int) request["count"], 20);
    EXPECT_FALSE (request.hasProperty ("params")) << "every slider at its start and Reverse off send none";

    // Answered: twenty playable items, decoded.
    service_ = std::make_unique<test::VariationTestService> (bus_, 20);
    page_->generateVariations();
    ASSERT_TRUE (waitForItems (20));
    service_->joinAll();
    // The items come with their audio already decoded in the grid's cache, which lets a later
    // preview start without waiting.
    EXPECT_EQ (grid.getNumCached(), 20u);
    EXPECT_EQ (grid.getProgressText(), "");
}

TEST_F (EngineLab, SimpleParamsGoOnlyPastTheirTests)
{
    page_->fileChosen (input_);
    page_->getCountSlider().setValue (1);
    service_->answer = false;

    struct Case
    {
        int slider;
        double value;
        bool sent;
    };
    // The first number is the slider's row in the parameter table. The frequency shift has a
    // strict limit: 1 Hz either way is held back, and 2 Hz is sent.
    const Case cases[] = {
        { 0, 1.01, true },   // amplitude: anything off 1
        { 1, 1.0, true },    { 1, -1.0, true }, // pitch: a whole semitone
        { 5, 1.0, false },   { 5, -1.0, false }, { 5, 2.0, true }, // freq shift: more than 1 Hz
        { 4, 0.01, true },   // noise level
        { 9, 0.02, true },   // saturation mix
        { 11, 1.0, false },  // compression ratio at its start
        { 14, 0.5, true },   // EQ high gain
    };
    for (const auto& c : cases)
    {
        const auto& row = engineLabParameters()[(size_t) c.slider];
        // Every case starts from the table's values, so the one slider moved below is the only
        // parameter that can be sent.
        resetParameters (*page_);
        page_->getParameterSlider (c.slider).setValue (c.value, juce::dontSendNotification);
        page_->generateVariations();
        const auto params = sentParams (lastRequest());
        if (! c.sent)
        {
            // With nothing to send, the request has no params at all, not an empty object.
            EXPECT_TRUE (params.isVoid()) << row.name << " " << c.value;
            continue;
        }
        ASSERT_TRUE (params.isObject()) << row.name << " " << c.value;
        const auto& props = params.getDynamicObject()->getProperties();
        ASSERT_EQ (props.size(), 1) << row.name;
        EXPECT_EQ (props.getName (0).toString(), row.name);
        // The slider snaps the value to its step, which can change the last bits, so the
        // comparison leaves a tiny tolerance.
        EXPECT_NEAR ((double) props.getValueAt (0), c.value, 1e-9) << row.name;
    }

    // Several at once go in the table's order, Reverse last as 1.
    resetParameters (*page_);
    // Row 14 is moved before row 0, so an order that followed the changes would put eq_high_gain
    // first.
    page_->getParameterSlider (14).setValue (1.5, juce::dontSendNotification);
    page_->getParameterSlider (0).setValue (2.0, juce::dontSendNotification);
    page_->getReverseToggle().setToggleState (true, juce::dontSendNotification);
    page_->generateVariations();
    const auto& props = sentParams (lastRequest()).getDynamicObject()->getProperties();
    ASSERT_EQ (props.size(), 3);
    EXPECT_EQ (props.getName (0).toString(), "amplitude");
    EXPECT_EQ (props.getName (1).toString(), "eq_high_gain");
    EXPECT_EQ (props.getName (2).toString(), "reverse_probability");
    // The toggle is sent as a probability, so switched on it becomes 1.0.
    EXPECT_DOUBLE_EQ ((double) props.getValueAt (2), 1.0);

    // Another engine sends none of them; back on "simple" they go again.
    selectEngine ("dynamic");
    page_->generateVariations();
    EXPECT_EQ (lastRequest()["engine"].toString(), "dynamic");
    EXPECT_TRUE (sentParams (lastRequest()).isVoid());
    selectEngine ("simple");
    page_->generateVariations();
    // The sliders were not reset between the engines, so the same three values must return with
    // the simple engine.
    EXPECT_EQ (sentParams (lastRequest()).getDynamicObject()->getProperties().size(), 3);
}

TEST_F (EngineLab, ResultsReachOnlyALivePageAndAFailedJobEndsTheWait)
{
    page_->fileChosen (input_);
    service_->answer = false;
    // Publishes an event as the generator would. The var takes shared ownership of the new object,
    // so nothing here deletes it.
    auto publish = [this] (const char* topic, const juce::String& session, std::function<void (juce::DynamicObject&)> fill)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("sessionId", session);
        fill (*object);
        bus_.publish (topic, juce::var (object));
    };
    const auto files = test::makeTempFolder ("results");
    // Writes a real audio file and returns its path, because the grid is given paths and has to
    // find sound behind them.
    auto variation = [&] (const juce::String& name)
    {
        const auto file = files.getChildFile (name);
        test::writeAudioFile (file, test::makeSine (440.0, 22050.0, 0.1), 22050.0);
        return juce::var (file.getFullPathName());
    };

    // A failed job: its progress shows, then its error ends the wait: the placeholders go and its text shows.
    page_->generateVariations();
    // The id is read from the page's own request, so the events published below belong to a
    // session the page started.
    const auto failed = lastRequest()["sessionId"].toString();
    publish ("tx5.variation.progress", failed, [] (auto& o) { o.setProperty ("current", 3); o.setProperty ("total", 10); });
    auto& grid = page_->getVariationGrid();
    // The progress must be seen before the error is published, or the error text could replace it
    // unnoticed.
    ASSERT_TRUE (pumpUntil ([&] { return grid.getProgressText() == "Generating 3/10" + juce::String::fromUTF8 ("\xe2\x80\xa6"); }));
    publish ("tx5.variation.error", failed, [] (auto& o) { o.setProperty ("error", "engine failed"); });
    ASSERT_TRUE (pumpUntil ([&] { return grid.getProgressText() == "engine failed"; }));
    EXPECT_EQ (grid.getNumCells(), 0);

    // Two requests running: whichever result comes last is shown.
    page_->generateVariations();
    const auto first = lastRequest()["sessionId"].toString();
    page_->getCountSlider().setValue (2);
    // Without this step both requests could get the same id, and the test would no longer cover
    // two separate sessions.
    waitForTheNextMillisecond(); // session ids count milliseconds
    page_->generateVariations();
    const auto second = lastRequest()["sessionId"].toString();
    // The later request is answered first, with two files, and the earlier one last, with one. A
    // grid that ends with one cell therefore shows the result that arrived last.
    publish ("tx5.variation.ready", second, [&] (auto& o) { o.setProperty ("files", juce::Array<juce::var> { variation ("b1.wav"), variation ("b2.wav") }); });
    publish ("tx5.variation.ready", first, [&] (auto& o) { o.setProperty ("files", juce::Array<juce::var> { variation ("a1.wav") }); });
    ASSERT_TRUE (pumpUntil ([&] { return grid.getNumCells() == 1; }));
    // The cast relies on the wait above: by then the single cell is a finished item and no longer
    // a placeholder.
    EXPECT_EQ (static_cast<VariationExpansionGrid::Item*> (grid.getCell (0))->getFile().getFileName(), "a1.wav");

    // A page gone before its answer: the callbacks drop it.
    page_->generateVariations();
    const auto late = lastRequest()["sessionId"].toString();
    // The page goes while its request is still open, and the events below are published only
    // afterwards.
    page_.reset();
    publish ("tx5.variation.progress", late, [] (auto& o) { o.setProperty ("current", 1); o.setProperty ("total", 2); });
    publish ("tx5.variation.ready", late, [&] (auto& o) { o.setProperty ("files", juce::Array<juce::var> { variation ("c1.wav") }); });
    pumpMessages (30);
    // Destroying the page must also remove its subscription. One left behind would call into a
    // page that no longer exists.
    EXPECT_EQ (bus_.countSubscribers ("tx5.variation.ready"), 0u);
}

TEST_F (EngineLab, WithoutABusOnlyThePlaceholdersShow)
{
    EngineLabPage busless { InstanceServices { ServiceLocator::getRegistry(), nullptr, nullptr, nullptr } };
    busless.setSize (page_->getWidth(), page_->getHeight());
    busless.fileChosen (input_);
    busless.generateVariations();
    EXPECT_TRUE (order_.isEmpty());
    // The count slider was not moved, so its start value of 10 decides the number of placeholders.
    EXPECT_EQ (busless.getVariationGrid().getNumCells(), 10);
}

TEST_F (EngineLab, PreviewTogglesTheSameFileAndSwitchesToAnotherFromItsStart)
{
    const auto folder = test::makeTempFolder ("preview");
    const auto a = folder.getChildFile ("a.wav");
    const auto b = folder.getChildFile ("b.wav");
    const auto bad = folder.getChildFile ("bad.wav");
    ASSERT_TRUE (test::writeAudioFile (a, test::makeSine (330.0, 22050.0, 0.5), 22050.0));
    ASSERT_TRUE (test::writeAudioFile (b, test::makeSine (550.0, 22050.0, 0.3), 22050.0));
    ASSERT_TRUE (bad.replaceWithText ("not audio"));
    auto& source = page_->getPreviewSource();
    // The source is prepared at the files' own rate, so each output sample advances the file by
    // exactly one and positions can be checked exactly.
    source.prepareToPlay (256, 22050.0);
    // Files the grid has not decoded start once their decode has come back.
    auto preview = [&] (const juce::File& file, int length)
    {
        page_->previewFile (file);
        // The length tells the files apart: 0.5 s at 22050 Hz is 11025 samples and 0.3 s is 6615.
        // Waiting for isPlaying alone could be met by the file that played before.
        return pumpUntil ([&] { return source.isPlaying() && source.getLengthInSamples() == length; });
    };

    ASSERT_TRUE (preview (a, 11025));
    EXPECT_EQ (page_->getAudioEngine().player_.getCurrentSource(), &source);
    renderPreview (*page_, 4);
    EXPECT_EQ (source.getPosition(), 1024);

    ASSERT_TRUE (preview (b, 6615)); // another file: from its start
    EXPECT_EQ (source.getPosition(), 0);
    // Moves the position off 0, so that the restart below really shows a return to the start.
    renderPreview (*page_, 2);

    page_->previewFile (b); // the one playing: stops at once
    // Stopping needs no decode, so it is checked without pumping any messages.
    EXPECT_FALSE (source.isPlaying());
    ASSERT_TRUE (preview (b, 6615)); // and again: plays from the start
    EXPECT_EQ (source.getPosition(), 0);

    // A missing file changes nothing; one that cannot be read stops the preview and says nothing.
    test::LogCapture logs;
    page_->previewFile (folder.getChildFile ("missing.wav"));
    // The page checks that a file exists before it touches the running preview, so a missing file
    // leaves the sound alone.
    EXPECT_TRUE (source.isPlaying());
    page_->previewFile (bad);
    EXPECT_FALSE (source.isPlaying());
    // The preview has already stopped. This gives the failed decode time to come back, and it must
    // neither start anything nor open an alert.
    pumpMessages (50);
    EXPECT_FALSE (source.isPlaying());
    EXPECT_EQ (test::findAlert ("Engine Lab"), nullptr);

    // Played to its end, a click starts it again rather than stopping it.
    ASSERT_TRUE (preview (a, 11025));
    // Fifty blocks are 12800 samples, more than the file's 11025, so the source runs out and stops
    // by itself.
    renderPreview (*page_, 50);
    EXPECT_FALSE (source.isPlaying());
    EXPECT_TRUE (preview (a, 11025));

    // Two quick clicks: only the later decode plays, whichever ends first.
    page_->previewFile (b);
    page_->previewFile (a);
    ASSERT_TRUE (pumpUntil ([&] { return source.isPlaying(); }));
    // Leaves time for the decode of b to arrive late. If it were still accepted, the length would
    // change to 6615.
    pumpMessages (50);
    EXPECT_EQ (source.getLengthInSamples(), 11025);

    // A page gone before its decode ends drops it.
    page_->previewFile (b);
    // The decode may still be running here. The pumping afterwards lets its result arrive with no
    // page to receive it.
    page_.reset();
    pumpMessages (50);
}

TEST_F (EngineLab, AClickOnAnItemOfTheGridPreviewsIt)
{
    // This service answers with three files, to match the count set on the slider below.
    service_ = std::make_unique<test::VariationTestService> (bus_, 3);
    page_->fileChosen (input_);
    page_->getCountSlider().setValue (3);
    page_->generateVariations();
    // The cells must be items before one of them is cast, so a timeout ends the test here.
    ASSERT_TRUE (waitForItems (3));
    service_->joinAll();

    auto& grid = page_->getVariationGrid();
    auto* item = static_cast<VariationExpansionGrid::Item*> (grid.getCell (1));
    // The same point is passed twice to the event, so it describes a click in place and not a
    // drag.
    const juce::Point<int> inside (5, item->getHeight() - 5);
    item->mouseUp (test::makeMouseEvent (*item, inside, inside));
    EXPECT_TRUE (item->isPlaying());
    auto& source = page_->getPreviewSource();
    // No messages are pumped before this check: the grid already holds the decoded audio, so
    // playback starts inside the click.
    EXPECT_TRUE (source.isPlaying());
    EXPECT_EQ (source.getLengthInSamples(), grid.getCachedSample (item->getFile())->buffer.getNumSamples());
    EXPECT_EQ (source.getSourceSampleRate(), 22050.0);

    item->mouseUp (test::makeMouseEvent (*item, inside, inside));
    EXPECT_FALSE (source.isPlaying()) << "the second click on the playing variation stops it";
}

TEST_F (EngineLab, TheBindingKeepsFileAndEngineInThePlugInOnly)
{
    EXPECT_EQ (page_->getEngineBox().getText(), "simple");
    {
        AppState standalone;
        page_ = makePage(); // no state set: nothing registers
        // An AppState merely exists here and was not given to the locator, so the page has nothing
        // to register with.
        EXPECT_EQ (standalone.getNumBindings(), 0);
    }

    // The saved bytes live outside the scopes, so they outlast both the page and the state that
    // wrote them.
    juce::MemoryBlock block;
    {
        AppState state;
        ServiceLocator::setAppState (&state);
        page_ = makePage();
        EXPECT_EQ (state.getNumBindings(), 1);
        page_->fileChosen (input_);
        selectEngine ("spectral_clone");
        // The state is saved while the page is still bound to it, as the file and engine come from
        // the page.
        state.serialize (block);
        const auto child = state.getRoot().getChildWithName (EngineLabPage::bindingId);
        EXPECT_EQ ((int) child["version"], 1);
        EXPECT_EQ (child["file"].toString(), input_.getFullPathName());
        EXPECT_EQ (child["engine"].toString(), "spectral_clone");
        // The page leaves first and takes its binding with it. The locator then lets go of the
        // state before the state is destroyed at the end of this scope.
        page_.reset();
        EXPECT_EQ (state.getNumBindings(), 0);
        ServiceLocator::setAppState (nullptr);
    }

    // A fresh page in a loaded state: the engine comes back, the file is previewed but is no input.
    AppState restored;
    // The state is loaded before the page exists, so the new page finds its saved values waiting
    // when it registers.
    restored.deserialize (block.getData(), (int) block.getSize());
    ServiceLocator::setAppState (&restored);
    page_ = makePage();
    ASSERT_TRUE (pumpUntil ([&] { return page_->getEngineBox().getText() == "spectral_clone"; }));
    EXPECT_FALSE (page_->getSimpleParamsPanel().isVisible());
    EXPECT_TRUE (pumpUntil ([&] { return page_->getPreviewSource().isPlaying(); }));
    // The length shows that it is the saved input being played: 0.2 s at 22050 Hz is 4410 samples.
    EXPECT_EQ (page_->getPreviewSource().getLengthInSamples(), 4410);
    EXPECT_EQ (page_->getCurrentFile(), juce::File());
    EXPECT_EQ (page_->getFileLabel().getText(), "No file loaded");
    page_.reset(); // before the state it is bound to
}

TEST_F (EngineLab, RestoringSelectsAKnownEngineSilentlyAndIgnoresTheRest)
{
    pumpMessages (20); // the combo's first selection announces itself once, later
    int notifications = 0;
    // Counts announced changes only. Since a restore is silent, it has to show or hide the panel
    // and move the grid by itself.
    page_->getEngineBox().onChange = [&] { ++notifications; };

    auto node = [] (const juce::String& file, const juce::String& engine)
    {
        juce::ValueTree tree ("engineLab");
        tree.setProperty ("file", file, nullptr);
        tree.setProperty ("engine", engine, nullptr);
        return tree;
    };
    page_->restoreState (node ({}, "power_synth"));
    EXPECT_EQ (page_->getEngineBox().getText(), "power_synth");
    EXPECT_FALSE (page_->getSimpleParamsPanel().isVisible());
    EXPECT_EQ (page_->getVariationGrid().getX(), 12);

    // An unknown name, a name in the wrong case and an empty one all leave the selection alone, so
    // names are compared exactly.
    for (const auto& engine : { juce::String ("warp_drive"), juce::String ("Simple"), juce::String() })
    {
        page_->restoreState (node ({}, engine));
        EXPECT_EQ (page_->getEngineBox().getText(), "power_synth") << engine;
    }
    // Files that are missing, relative or a folder play nothing.
    for (const auto& file : { input_.getSiblingFile ("missing.wav").getFullPathName(), juce::String ("hit.wav"),
                              input_.getParentDirectory().getFullPathName() })
    {
        // The engine is left empty, so only the file can have an effect in this loop.
        page_->restoreState (node (file, {}));
        EXPECT_FALSE (page_->getPreviewSource().isPlaying()) << file;
    }
    page_->restoreState (node ({}, "simple"));
    EXPECT_TRUE (page_->getSimpleParamsPanel().isVisible());
    // A change could also be announced later through the message loop, so pending messages are
    // handled before the count is read.
    pumpMessages (20);
    EXPECT_EQ (notifications, 0);
}

TEST_F (EngineLab, TheAudioOutletConnectsAndLetsGoInOrder)
{
    // The fixture's page was built without an audio service. It goes first, so that its lines are
    // not captured with those of the new page.
    page_.reset();
    registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
    test::LogCapture logs;
    page_ = makePage();
    EXPECT_TRUE (page_->getAudioEngine().isConnected());
    page_->previewFile (input_);
    // The page is destroyed right after a preview was asked for, so the outlet has to let go
    // without a separate stop.
    page_.reset();

    juce::StringArray lines;
    // Other parts may log in the meantime, so only the lines of this page's outlet are kept, in
    // the order they came.
    for (const auto& line : logs.lines())
        if (line.startsWith ("[AudioEngine:EngineLabPage]"))
            lines.add (line);
    EXPECT_EQ (lines, juce::StringArray ({ "[AudioEngine:EngineLabPage] Created",
                                           "[AudioEngine:EngineLabPage] Connected to AudioDeviceService",
                                           "[AudioEngine:EngineLabPage] Disconnected",
                                           "[AudioEngine:EngineLabPage] Destroyed" }));
}

using EngineLabThreads = test::EngineLabFixture;

TEST_F (EngineLabThreads, PreviewsSwitchWhileTheAudioThreadPullsThePlayer)
{
    // Three variations the grid holds in memory (they start at once) and one file it does not (decoded first).
    service_ = std::make_unique<test::VariationTestService> (bus_, 3);
    // Each variation lasts half a second, so a block pulled during the switching usually finds
    // some sound left to play.
    service_->seconds = 0.5;
    page_->fileChosen (input_);
    page_->getCountSlider().setValue (3);
    page_->generateVariations();
    ASSERT_TRUE (waitForItems (3));
    service_->joinAll();
    std::vector<juce::File> files;
    for (int i = 0; i < 3; ++i)
        files.push_back (static_cast<VariationExpansionGrid::Item*> (page_->getVariationGrid().getCell (i))->getFile());
    files.push_back (input_);

    auto& player = page_->getAudioEngine().player_;
    // The player is prepared before the thread starts, so its first callback already finds a block
    // size and rate.
    player.prepareToPlay (44100.0, 256);
    std::atomic<bool> stop { false };
    std::atomic<float> peak { 0.0f };
    std::thread device ([&]
    {
        juce::AudioBuffer<float> out (2, 256);
        // Each turn pulls one block without input channels, as an output device would, and then
        // yields so that the message thread gets its turn.
        while (! stop)
        {
            out.clear();
            player.audioDeviceIOCallbackWithContext (nullptr, 0, out.getArrayOfWritePointers(), 2, 256, {});
            peak.store (juce::jmax (peak.load(), out.getMagnitude (0, 256)));
            std::this_thread::yield();
        }
    });

    // Switching, restarting and stopping while blocks are rendered; the page never waits for the device.
    for (int i = 0; i < 80; ++i)
    {
        // The four files take turns and every third turn asks twice. As 3 and 4 share no factor,
        // each file gets the double request at some point.
        const auto& file = files[(size_t) (i % 4)];
        page_->previewFile (file);
        if (i % 3 == 0)
            page_->previewFile (file);
        if (i % 5 == 0)
            pumpMessages (1); // lets a decode come back now and then
    }
    peak = 0.0f;
    // The loop ends at i = 79 on files[3], so this call asks for a different file and starts it.
    // Asking for the one playing would have stopped it.
    page_->previewFile (files[0]);
    const auto heard = pumpUntil ([&] { return peak.load() > 0.3f; });
    stop = true;
    // The thread is joined before the result is checked and before the page goes. It uses the
    // page's player, and destroying a thread that is still joinable ends the program.
    device.join();
    EXPECT_TRUE (heard);
    page_.reset();
}

} // namespace
} // namespace tx5
