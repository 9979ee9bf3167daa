/*
 * Checks the parameter editing widgets from a single control up to the whole panel. Descriptors
 * built by small helpers feed ParameterControl directly, or go through
 * ParameterPanel::showParameters, which builds a titled ParameterGroup holding the controls.
 * Values go down through setValue or setParameterValue, where they are limited and stepped, and
 * changes come back through callbacks that the tests append to a list. Layout tests compare exact
 * rectangles, and the screenshot tests sample pixels whose positions follow from such rectangles.
 */
#include "editor/panel/ParameterPanel.h"
#include "editor/panel/ParameterWidgets.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace tx5::tx4juce
{
namespace
{

// The defaults give a unitless 0..1 parameter starting at 0.5. The label is made from the id, as
// in "threshold label", so a test can tell a shown label from a shown id.
ParameterDescriptor describe (const juce::String& id, ParameterControlType type, float minValue = 0.0f,
                              float maxValue = 1.0f, float defaultValue = 0.5f, float step = 0.01f,
                              const juce::String& suffix = {}, juce::StringArray choices = {})
{
    ParameterDescriptor descriptor;
    descriptor.paramId = id;
    descriptor.label = id + " label";
    descriptor.controlType = type;
    descriptor.minValue = minValue;
    descriptor.maxValue = maxValue;
    descriptor.defaultValue = defaultValue;
    descriptor.step = step;
    descriptor.suffix = suffix;
    descriptor.choices = std::move (choices);
    return descriptor;
}

ParameterDescriptor thresholdKnob() { return describe ("threshold", ParameterControlType::Knob, -60.0f, 0.0f, -12.0f, 0.1f, "dB"); }
// The range ends at 1 although there are three choices. Cases that reach "High" at index 2
// therefore show that a dropdown goes by its list of choices, not by maxValue.
ParameterDescriptor modeDropdown() { return describe ("mode", ParameterControlType::Dropdown, 0, 1, 0, 0.01f, {}, { "Low", "Mid", "High" }); }

struct ValueCase
{
    const char* name;
    ParameterDescriptor descriptor;
    float value;
    const char* text;
    float reported;
};

TEST (ParameterControl, ValueTextsAndReportedValuesByKind)
{
    // Out-of-range input differs by kind. A knob clips, so 5 becomes 0 at the top of -60..0; a
    // dropdown past its last choice shows no text and reports -1. Dropdown fractions are cut, not
    // rounded: 2.7 gives index 2, where rounding would give 3 and miss the list. Without a unit
    // the space before it remains, hence "0.25 ". The cast to 7 makes an unhandled kind, which
    // reads as zero even after 0.8 is set.
    const ValueCase cases[] = {
        { "knob default", thresholdKnob(), -12.0f, "-12.00 dB", -12.0f },
        { "knob above range", thresholdKnob(), 5.0f, "0.00 dB", 0.0f },
        { "slider without unit", describe ("mix", ParameterControlType::Slider), 0.25f, "0.25 ", 0.25f },
        { "toggle at half", describe ("sync", ParameterControlType::Toggle), 0.5f, "ON", 1.0f },
        { "toggle below half", describe ("sync", ParameterControlType::Button), 0.49f, "OFF", 0.0f },
        { "dropdown fraction", modeDropdown(), 2.7f, "High", 2.0f },
        { "dropdown first", modeDropdown(), 0.0f, "Low", 0.0f },
        { "dropdown past the end", modeDropdown(), 3.0f, "", -1.0f },
        { "unknown kind", describe ("odd", static_cast<ParameterControlType> (7)), 0.8f, "0.00 ", 0.0f },
    };
    for (const auto& c : cases)
    {
        ParameterControl control (c.descriptor);
        control.setValue (c.value, false);
        EXPECT_EQ (control.getValueLabel().getText(), c.text) << c.name;
        EXPECT_FLOAT_EQ (control.getValue(), c.reported) << c.name;
    }
}

TEST (ParameterControl, AZeroThatSnapsJustBelowZeroReadsAsZero)
{
    // -24..24 in steps of 0.01 snaps 0 to a tiny negative number.
    ParameterControl gain (describe ("gain", ParameterControlType::Knob, -24.0f, 24.0f, 0.0f, 0.01f, "dB"));
    gain.setValue (0.0f, false);
    EXPECT_EQ (gain.getValueLabel().getText(), "0.00 dB");
}

TEST (ParameterControl, BuildsTheWidgetOfItsKindWithNameAndDefault)
{
    ParameterControl knob (thresholdKnob());
    auto* rotary = dynamic_cast<ParameterKnob*> (&knob.getControl());
    ASSERT_NE (rotary, nullptr);
    EXPECT_EQ (rotary->getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (rotary->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_DOUBLE_EQ (rotary->getMinimum(), -60.0);
    // The step went from float to double: 0.1f is about 0.1000000015, close to 0.1 but not equal
    // to it. The minimum -60 is exact in both types and can be compared directly.
    EXPECT_NEAR (rotary->getInterval(), 0.1, 1e-7);
    EXPECT_EQ (knob.getNameLabel().getText(), "threshold label");
    EXPECT_EQ (knob.getValueLabel().getText(), "-12.00 dB");

    ParameterControl slider (describe ("mix", ParameterControlType::Slider));
    auto* linear = dynamic_cast<ParameterSlider*> (&slider.getControl());
    ASSERT_NE (linear, nullptr);
    EXPECT_EQ (linear->getSliderStyle(), juce::Slider::LinearHorizontal);

    for (auto type : { ParameterControlType::Button, ParameterControlType::Toggle })
    {
        ParameterControl toggle (describe ("sync", type, 0, 1, 1.0f));
        auto* button = dynamic_cast<ParameterButton*> (&toggle.getControl());
        ASSERT_NE (button, nullptr);
        EXPECT_TRUE (button->getClickingTogglesState());
        EXPECT_TRUE (button->getButtonText().isEmpty());
        EXPECT_TRUE (button->getToggleState());
    }

    ParameterControl dropdown (modeDropdown());
    auto* combo = dynamic_cast<ParameterDropdown*> (&dropdown.getControl());
    ASSERT_NE (combo, nullptr);
    ASSERT_EQ (combo->getNumItems(), 3);
    // Item ids are the choice index plus one, because a JUCE ComboBox uses id 0 for no selection.
    // Index 2 has id 3, and the default value 0 selects id 1.
    EXPECT_EQ (combo->getItemId (2), 3);
    EXPECT_EQ (combo->getItemText (2), "High");
    EXPECT_EQ (combo->getSelectedId(), 1);

    ParameterControl odd (describe ("odd", static_cast<ParameterControlType> (-1)));
    EXPECT_EQ (dynamic_cast<juce::Slider*> (&odd.getControl()), nullptr);
    EXPECT_EQ (dynamic_cast<juce::Button*> (&odd.getControl()), nullptr);
    EXPECT_EQ (dynamic_cast<juce::ComboBox*> (&odd.getControl()), nullptr);
}

TEST (ParameterControl, UserChangesReportTheIdAndValue)
{
    std::vector<std::pair<juce::String, float>> calls;
    ParameterControl toggle (describe ("sync", ParameterControlType::Toggle, 0, 1, 0.0f));
    toggle.onValueChanged = [&] (const juce::String& id, float value) { calls.emplace_back (id, value); };
    dynamic_cast<juce::Button&> (toggle.getControl()).triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! calls.empty(); }, 2000)); // triggerClick posts the click
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0], std::make_pair (juce::String ("sync"), 1.0f));
    EXPECT_EQ (toggle.getValueLabel().getText(), "ON");

    ParameterControl dropdown (modeDropdown());
    dropdown.onValueChanged = [&] (const juce::String& id, float value) { calls.emplace_back (id, value); };
    // The synchronous notification runs the callback inside this call, so no messages need pumping
    // here. Id 2 is the second choice and is reported as its index, 1.
    dynamic_cast<juce::ComboBox&> (dropdown.getControl()).setSelectedId (2, juce::sendNotificationSync);
    ASSERT_EQ (calls.size(), 2u);
    EXPECT_EQ (calls[1], std::make_pair (juce::String ("mode"), 1.0f));
    EXPECT_EQ (dropdown.getValueLabel().getText(), "Mid");
}

TEST (ParameterControl, LaysOutNameControlAndValueRows)
{
    ParameterControl control (thresholdKnob());
    // The name takes 16 pixels at the top and the value 14 at the bottom, from y 80 - 14 = 66. The
    // 50 between them, less 4 on each side, leave the widget 42 high and 100 - 8 = 92 wide.
    control.setBounds (0, 0, 100, 80);
    EXPECT_EQ (control.getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, 100, 16));
    EXPECT_EQ (control.getValueLabel().getBounds(), juce::Rectangle<int> (0, 66, 100, 14));
    EXPECT_EQ (control.getControl().getBounds(), juce::Rectangle<int> (4, 20, 92, 42));

    control.setBounds (0, 0, 6, 20); // too small: the labels take what there is
    // The name is served first: 20 - 16 leaves 4 of the 14 pixels the value wants. The widget's
    // inset is larger than what remains, and its size stops at 0 instead of going negative.
    EXPECT_EQ (control.getNameLabel().getHeight(), 16);
    EXPECT_EQ (control.getValueLabel().getHeight(), 4);
    EXPECT_EQ (control.getControl().getBounds(), juce::Rectangle<int> (4, 20, 0, 0));
}

std::vector<ParameterDescriptor> sliders (int count)
{
    std::vector<ParameterDescriptor> descriptors;
    for (int i = 0; i < count; ++i)
        descriptors.push_back (describe ("p" + juce::String (i), ParameterControlType::Slider));
    return descriptors;
}

TEST (ParameterPanel, GridFollowsTheNumberOfParameters)
{
    struct GridCase
    {
        int count, columns, rows;
    };
    for (const auto c : { GridCase { 1, 1, 1 }, { 2, 2, 1 }, { 3, 2, 2 }, { 4, 2, 2 }, { 5, 3, 2 }, { 6, 3, 2 },
                          { 7, 4, 2 }, { 8, 4, 2 }, { 9, 1, 9 }, { 12, 1, 12 } })
    {
        ParameterPanel panel;
        panel.setSize (448, 900);
        panel.showParameters ("test", sliders (c.count));
        ASSERT_EQ (panel.getNumGroups(), 1);
        auto& group = panel.getGroup (0);
        ASSERT_EQ (group.getNumControls(), c.count);
        // Counting distinct x and y positions gives columns and rows without fixing cell sizes;
        // the sets drop repeats. Seven controls in a 4 x 2 grid still touch all four columns and
        // both rows.
        std::set<int> xs, ys;
        for (int i = 0; i < c.count; ++i)
        {
            xs.insert (group.getControl (i).getX());
            ys.insert (group.getControl (i).getY());
        }
        EXPECT_EQ ((int) xs.size(), c.columns) << c.count;
        EXPECT_EQ ((int) ys.size(), c.rows) << c.count;
    }
}

TEST (ParameterGroup, CellsUseIntegerDivisionWithEightPixelGaps)
{
    ParameterGroup group ("G");
    group.setLayoutMode (3);
    for (const auto& descriptor : sliders (5))
        group.addParameter (descriptor);
    group.setBounds (0, 0, 425, 301);
    // Area (12, 42, 401, 247): cells (401 - 16) / 3 = 128 wide, (247 - 8) / 2 = 119 high.
    EXPECT_EQ (group.getControl (0).getBounds(), juce::Rectangle<int> (12, 42, 128, 119));
    // Column 2 starts at 12 + 2 * (128 + 8) = 284. Control 4 is in row 1, column 1: x 12 + 136 =
    // 148, y 42 + 127 = 169. The pixel lost in each division stays unused at the right and bottom
    // edges.
    EXPECT_EQ (group.getControl (2).getBounds(), juce::Rectangle<int> (284, 42, 128, 119));
    EXPECT_EQ (group.getControl (4).getBounds(), juce::Rectangle<int> (148, 169, 128, 119));

    // A one-row group of more controls than the default mode places none beyond the grid.
    ParameterGroup crowded ("C");
    crowded.setLayoutMode (2);
    for (const auto& descriptor : sliders (5))
        crowded.addParameter (descriptor);
    crowded.setBounds (0, 0, 300, 300);
    EXPECT_TRUE (crowded.getControl (4).getBounds().isEmpty());
}

TEST (ParameterGroup, ARepeatedIdTakesOverTheLookupAndBothControlsStay)
{
    ParameterGroup group ("G");
    group.addParameter (describe ("gain", ParameterControlType::Slider, 0, 1, 0.1f));
    group.addParameter (describe ("gain", ParameterControlType::Knob, 0, 1, 0.9f));
    EXPECT_EQ (group.getNumControls(), 2);
    EXPECT_EQ (group.getNumChildComponents(), 2);
    // The lookup by id moves to the later control, yet the earlier one stays reachable by index
    // and stays a child component.
    EXPECT_EQ (group.findControl ("gain"), &group.getControl (1));
    EXPECT_EQ (group.findControl ("none"), nullptr);
}

TEST (ParameterPanel, PlaceholderAndEffectGroups)
{
    ParameterPanel panel;
    ASSERT_EQ (panel.getNumGroups(), 1);
    EXPECT_EQ (panel.getGroup (0).getTitle(), "No Effect Selected");
    EXPECT_EQ (panel.getGroup (0).getNumControls(), 0);
    EXPECT_FALSE (panel.isShowingEffect());

    // Clearing twice would stack placeholder groups in the content if the old one were not taken
    // out, so the child count is checked along with the group count.
    panel.clearParameters();
    panel.clearParameters();
    EXPECT_EQ (panel.getNumGroups(), 1);
    EXPECT_EQ (panel.getContent().getNumChildComponents(), 1);
    EXPECT_EQ (panel.getGroup (0).getTitle(), "No Effect Selected");

    panel.showParameters ("eq6", { thresholdKnob(), modeDropdown() });
    ASSERT_EQ (panel.getNumGroups(), 1);
    EXPECT_EQ (panel.getContent().getNumChildComponents(), 1);
    EXPECT_EQ (panel.getGroup (0).getTitle(), "EQ6 PARAMETERS");
    EXPECT_EQ (panel.getGroup (0).getLayoutMode(), 1);
    EXPECT_EQ (panel.getEffectType(), "eq6");
    EXPECT_TRUE (panel.isShowingEffect());

    panel.showParameters ("reverb", {}); // no parameters: a titled group without controls
    EXPECT_EQ (panel.getNumGroups(), 1);
    EXPECT_EQ (panel.getGroup (0).getTitle(), "REVERB PARAMETERS");
    EXPECT_EQ (panel.getGroup (0).getNumControls(), 0);

    panel.clearParameters();
    EXPECT_EQ (panel.getGroup (0).getTitle(), "No Effect Selected");
    EXPECT_TRUE (panel.getEffectType().isEmpty());
    EXPECT_FALSE (panel.isShowingEffect());
}

TEST (ParameterPanel, LayoutOfOneGroupAndOfASmallPanel)
{
    ParameterPanel panel;
    panel.setSize (400, 300);
    // A margin of 12 on every side turns 400 x 300 into 376 x 276. One group fills that height,
    // and the content adds 12 below it: 288.
    EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (12, 12, 376, 276));
    EXPECT_EQ (panel.getGroup (0).getBounds(), juce::Rectangle<int> (0, 0, 376, 276));
    EXPECT_EQ (panel.getContent().getHeight(), 288);

    panel.setSize (20, 100); // the viewport never goes below zero; groups keep 140 pixels
    // 20 - 24 would be negative and is held at 0, while 100 - 24 = 76 stands. The group is then
    // taller than the viewport, and the content is 140 + 12 = 152.
    EXPECT_EQ (panel.getViewport().getBounds(), juce::Rectangle<int> (12, 12, 0, 76));
    EXPECT_EQ (panel.getGroup (0).getHeight(), 140);
    EXPECT_EQ (panel.getContent().getHeight(), 152);
}

TEST (ParameterPanel, SetParameterValueReportsOnlyChangesAfterRangeAndStep)
{
    ParameterPanel panel;
    panel.showParameters ("compressor", { thresholdKnob(), describe ("sync", ParameterControlType::Toggle, 0, 1, 0.0f) });
    std::vector<std::pair<juce::String, float>> calls;
    panel.onParameterChanged = [&] (const juce::String& id, float value) { calls.emplace_back (id, value); };

    // -75 is clipped to -60, which differs from the default -12 and is reported once. Asking for
    // -60 next changes nothing, because the comparison is made on the limited and stepped value.
    panel.setParameterValue ("threshold", -75.0f);
    ASSERT_EQ (calls.size(), 1u);
    EXPECT_EQ (calls[0].first, "threshold");
    EXPECT_FLOAT_EQ (calls[0].second, -60.0f);
    EXPECT_EQ (panel.getGroup (0).findControl ("threshold")->getValueLabel().getText(), "-60.00 dB");

    panel.setParameterValue ("threshold", -60.0f);
    EXPECT_EQ (calls.size(), 1u);

    panel.setParameterValue ("threshold", -12.34f);
    ASSERT_EQ (calls.size(), 2u);
    // Steps are counted from -60: 47.66 / 0.1 rounds to 477 steps, giving -12.3. The tolerance
    // absorbs the float step of 0.1.
    EXPECT_NEAR (calls[1].second, -12.3f, 1e-4f);

    panel.setParameterValue ("sync", 0.7f);
    panel.setParameterValue ("sync", 1.0f);
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[2], std::make_pair (juce::String ("sync"), 1.0f));

    panel.setParameterValue ("unknown", 1.0f);
    EXPECT_EQ (calls.size(), 3u);

    panel.clearParameters(); // the placeholder has no controls
    panel.setParameterValue ("threshold", -30.0f);
    EXPECT_EQ (calls.size(), 3u);
}

// Greys cannot pass, as their equal channels are never both below 60 and above 200. The margins
// let slightly blended pixels count as cyan.
bool isCyan (juce::Colour colour)
{
    return colour.getRed() < 60 && colour.getGreen() > 200 && colour.getBlue() > 200 && colour.getAlpha() > 200;
}

TEST (ParameterGroup, ScreenshotOfKnobSliderToggleAndDropdown)
{
    ParameterPanel panel;
    panel.setSize (424, 284); // group 400 x 260
    panel.showParameters ("eq6", { thresholdKnob(), describe ("mix", ParameterControlType::Slider, 0, 1, 0.75f),
                                   describe ("sync", ParameterControlType::Toggle, 0, 1, 1.0f), modeDropdown() });
    auto& group = panel.getGroup (0);
    ASSERT_EQ (group.getBounds(), juce::Rectangle<int> (0, 0, 400, 260));

    const auto folder = test::makeTempFolder ("shots");
    EXPECT_TRUE (test::saveSnapshot (panel, folder.getChildFile ("parameter_group.png")));
    const auto image = group.createComponentSnapshot (group.getLocalBounds());

    // Area (12, 42, 376, 206), cells 184 x 99; each widget sits 16 below and 4 inside its cell.
    EXPECT_TRUE (isCyan (image.getPixelAt (104, 65))) << "knob arc at 12 o'clock";
    EXPECT_FALSE (isCyan (image.getPixelAt (80, 112))) << "knob ring before its start";
    // The slider widget spans x 208 to 384. At 0.75 it is filled up to about 208 + 132 = 340, so
    // 230 lies in the filled part and 370 beyond it.
    EXPECT_TRUE (isCyan (image.getPixelAt (230, 92))) << "slider up to its value";
    const auto rest = image.getPixelAt (370, 92);
    EXPECT_FALSE (isCyan (rest)) << "slider past its value";
    EXPECT_LT (rest.getGreen(), 100);
    EXPECT_TRUE (isCyan (image.getPixelAt (60, 199))) << "toggle on";
    const auto dropdown = image.getPixelAt (230, 199);
    EXPECT_NEAR (dropdown.getRed(), 0x3a, 12) << "dropdown background";
    EXPECT_EQ (dropdown.getRed(), dropdown.getBlue());

    // Header strip: faint cyan over the grey background; the corners outside the rounding stay clear.
    const auto header = image.getPixelAt (300, 20);
    EXPECT_GT (header.getGreen(), header.getRed());
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (ParameterGroup, AnEmptyGroupShowsTheHint)
{
    ParameterPanel panel;
    panel.setSize (424, 284);
    auto& group = panel.getGroup (0);
    const auto image = group.createComponentSnapshot (group.getLocalBounds());
    // The hint is centred in (12, 54, 376, 198): light grey text crosses the middle row.
    int lightPixels = 0;
    // Row 153 is 54 + 198 / 2. The loop covers the full 376 pixels of width, and the low bar of
    // more than 10 light ones keeps the check independent of where single letters fall.
    for (int x = 12; x < 388; ++x)
        lightPixels += image.getPixelAt (x, 153).getBrightness() > 0.5f ? 1 : 0;
    EXPECT_GT (lightPixels, 10);
    const auto folder = test::makeTempFolder ("shots");
    EXPECT_TRUE (test::saveSnapshot (panel, folder.getChildFile ("parameter_placeholder.png")));
}

} // namespace
} // namespace tx5::tx4juce
