/*
 * Builds the options form from stored settings, shows the effect switches that belong to the
 * chosen engine, and writes everything back on OK. The constructor loads the controls silently and
 * then connects their callbacks. After that, a change of engine or a press of the advanced button
 * sets visibility flags, and resized() reads those flags to decide which rows take space. OK runs
 * saveSettings(), which stores the values, hands four of them to the page and closes the window.
 * Cancel closes it without storing anything.
 */
#include "pages/browser/VariationOptionsDialog.h"

#include "core/platform/UserFolders.h"
#include "pages/browser/SampleBrowserPage.h"

namespace tx5
{

namespace
{
const juce::Colour background (0xff2b2b2b);
const juce::Colour whitesmoke (0xfff5f5f5);
const juce::Colour cyan (0xff00ffff);

// Texts and keys pair up by index, so a change to one array needs the same change in the other.
// resized() also picks these toggles by index.
const char* const intelligenceTexts[] = { "Preserve Transients", "Intelligent Constraints", "Intelligent Normalization" };
const char* const intelligenceKeys[] = { "intelligent_preserve_transients", "intelligent_constraints", "intelligent_normalization" };
// Paired by index with smartKeys in the same way; resized() puts entries 0 and 1 on the upper row
// and 2 and 3 on the lower.
const char* const smartTexts[] = { "Smart Pitch Shift", "Smart Distortion", "Smart Time Stretch", "Smart Bitcrush" };
const char* const smartKeys[] = { "smart_pitch_shift", "smart_distortion", "smart_time_stretch", "smart_bitcrush" };

// Callers style a slider before setting its value, so a stored number is fitted to this range:
// 0.354 snaps to 0.35 and 1.7 becomes 1.0. The false keeps the text box editable.
void styleSlider (juce::Slider& slider, juce::Slider::TextEntryBoxPosition box, int boxWidth, int boxHeight)
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setRange (0.0, 1.0, 0.01);
    slider.setTextBoxStyle (box, false, boxWidth, boxHeight);
    slider.setColour (juce::Slider::textBoxTextColourId, whitesmoke);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, background.brighter (0.1f));
    slider.setColour (juce::Slider::thumbColourId, cyan);
    slider.setColour (juce::Slider::trackColourId, cyan.withAlpha (0.5f));
}

// JUCE's stock look draws the outline of the tick box in the disabled-tick colour, so it is made
// lighter than the background to keep an unticked box visible.
void styleToggle (juce::ToggleButton& toggle)
{
    toggle.setColour (juce::ToggleButton::textColourId, whitesmoke);
    toggle.setColour (juce::ToggleButton::tickColourId, cyan);
    toggle.setColour (juce::ToggleButton::tickDisabledColourId, background.brighter (0.3f));
}

void styleCombo (juce::ComboBox& combo)
{
    combo.setColour (juce::ComboBox::textColourId, whitesmoke);
    combo.setColour (juce::ComboBox::backgroundColourId, background.brighter (0.1f));
    combo.setColour (juce::ComboBox::outlineColourId, cyan.withAlpha (0.3f));
}
} // namespace

// The position in this table is also the index of the toggle and its place in the layout.
// "Reverse" and "Pitch Shift" occur twice, for Simple and for Impact, with different keys, so only
// the key identifies an entry. There are 13 entries for item 1, 3 for item 2 and 6 for item 3.
const std::array<OptionsComp::EffectKey, 22> OptionsComp::effectKeys { {
    { "Reverse", "dynamic_effect_reverse", 1 },          { "Pitch Shift", "dynamic_effect_pitchshift", 1 },
    { "Distortion", "dynamic_effect_distortion", 1 },    { "Noise", "dynamic_effect_noise", 1 },
    { "Frequency Shift", "dynamic_effect_freqshift", 1 }, { "Tapestop", "dynamic_effect_tapestop", 1 },
    { "Stutter", "dynamic_effect_stutter", 1 },          { "Bitcrush", "dynamic_effect_bitcrush", 1 },
    { "Pitch Bend", "dynamic_effect_pitchbend", 1 },     { "Slice Shuffle", "dynamic_effect_sliceshuffle", 1 },
    { "Amp Modulation", "dynamic_effect_ampmod", 1 },    { "Time Stretch", "dynamic_effect_timestretch", 1 },
    { "Amplitude", "dynamic_effect_amplitude", 1 },      { "Reverb", "creative_effect_reverb", 2 },
    { "Delay", "creative_effect_delay", 2 },             { "Chorus", "creative_effect_chorus", 2 },
    { "Massive Reverb", "impact_effect_reverb", 3 },     { "Long Delay", "impact_effect_delay", 3 },
    { "Stereo Width", "impact_effect_stereowidth", 3 },  { "Pitch Shift", "impact_effect_pitchshift", 3 },
    { "Reverse", "impact_effect_reverse", 3 },           { "Swell Effect", "impact_effect_swell", 3 },
} };

// Every value is loaded with dontSendNotification and the callbacks are attached afterwards, so
// opening the dialog neither saves nor publishes anything. The settings file is kept by reference
// and must outlive this component.
OptionsComp::OptionsComp (SampleBrowserPage* page, juce::PropertiesFile& settings) : page_ (page), settings_ (settings)
{
    for (auto* label : { &engineLabel_, &rateLabel_, &strengthLabel_, &adsrLabel_, &reverbMixLabel_, &intelligenceLabel_, &smartLabel_ })
        label->setColour (juce::Label::textColourId, whitesmoke);
    for (auto* heading : { &effectsHeading_, &advancedHeading_ })
    {
        heading->setColour (juce::Label::textColourId, cyan);
        heading->setFont (juce::Font (14.0f, juce::Font::bold));
    }
    smartLabel_.setFont (juce::Font (12.0f, juce::Font::italic));

    // The ids equal the engineItem numbers in effectKeys, which updateEffectVisibility() compares
    // directly. They start at 1 because JUCE reserves 0 for "nothing selected".
    engineCombo_.addItem ("Simple", 1);
    engineCombo_.addItem ("Creative", 2);
    engineCombo_.addItem ("Impact", 3);
    const auto engine = settings_.getValue ("variationDefaultEngine", "simple");
    // A stored word other than "creative" or "impact" selects Simple. The comparison is
    // case-sensitive, so "Impact" would also end up as Simple.
    engineCombo_.setSelectedId (engine == "creative" ? 2 : engine == "impact" ? 3 : 1, juce::dontSendNotification);
    styleCombo (engineCombo_);

    styleSlider (rateSlider_, juce::Slider::TextBoxLeft, 60, 18);
    styleSlider (strengthSlider_, juce::Slider::TextBoxLeft, 60, 18);
    rateSlider_.setValue (settings_.getDoubleValue ("variationMutationRate", 1.0), juce::dontSendNotification);
    strengthSlider_.setValue (settings_.getDoubleValue ("variationMutationStrength", 1.0), juce::dontSendNotification);

    // Id 1 stands for true, and saveSettings() turns it back into a bool by testing for that id.
    adsrCombo_.addItem ("true", 1);
    adsrCombo_.addItem ("false", 2);
    adsrCombo_.setSelectedId (settings_.getBoolValue ("variationPreserveADSR", true) ? 1 : 2, juce::dontSendNotification);
    styleCombo (adsrCombo_);

    for (size_t i = 0; i < effectKeys.size(); ++i)
    {
        effectToggles_[i] = std::make_unique<juce::ToggleButton> (effectKeys[i].text);
        // A key not yet in the file counts as on, so a first run shows all effects ticked.
        effectToggles_[i]->setToggleState (settings_.getBoolValue (effectKeys[i].key, true), juce::dontSendNotification);
        styleToggle (*effectToggles_[i]);
        // Effect toggles are children of content_, not of this component, so they scroll with the
        // viewport and their bounds are relative to content_.
        content_.addAndMakeVisible (*effectToggles_[i]);
    }
    styleSlider (reverbMixSlider_, juce::Slider::TextBoxRight, 60, 24);
    reverbMixSlider_.setValue (settings_.getDoubleValue ("impact_reverb_mix", 0.35), juce::dontSendNotification);
    content_.addAndMakeVisible (reverbMixLabel_);
    content_.addAndMakeVisible (reverbMixSlider_);
    // The false leaves ownership here: content_ is a member, and a viewport that deleted it would
    // destroy it a second time.
    viewport_.setViewedComponent (&content_, false);
    // Only the vertical bar is needed, since the content is 720 wide and the viewport gets 780 of
    // the 800-pixel dialog.
    viewport_.setScrollBarsShown (true, false);

    for (size_t i = 0; i < intelligenceToggles_.size(); ++i)
    {
        intelligenceToggles_[i] = std::make_unique<juce::ToggleButton> (intelligenceTexts[i]);
        intelligenceToggles_[i]->setToggleState (settings_.getBoolValue (intelligenceKeys[i], true), juce::dontSendNotification);
        styleToggle (*intelligenceToggles_[i]);
        // Added to this component rather than to content_, so these switches stay in place while
        // the effect list scrolls.
        addAndMakeVisible (*intelligenceToggles_[i]);
    }
    styleSlider (intelligenceSlider_, juce::Slider::TextBoxRight, 60, 24);
    intelligenceSlider_.setTextValueSuffix (" (0=Chaos, 1=Pro)");
    intelligenceSlider_.setValue (settings_.getDoubleValue ("intelligence_level", 1.0), juce::dontSendNotification);
    for (size_t i = 0; i < smartToggles_.size(); ++i)
    {
        smartToggles_[i] = std::make_unique<juce::ToggleButton> (smartTexts[i]);
        smartToggles_[i]->setToggleState (settings_.getBoolValue (smartKeys[i], true), juce::dontSendNotification);
        styleToggle (*smartToggles_[i]);
        addAndMakeVisible (*smartToggles_[i]);
    }

    okButton_.setColour (juce::TextButton::buttonColourId, cyan.darker (0.3f));
    cancelButton_.setColour (juce::TextButton::buttonColourId, background.brighter (0.2f));
    for (auto* button : { &okButton_, &cancelButton_ })
    {
        button->setColour (juce::TextButton::textColourOffId, whitesmoke);
        button->setColour (juce::TextButton::textColourOnId, whitesmoke);
    }
    showAdvancedButton_.setColour (juce::TextButton::buttonColourId, background.brighter (0.15f));
    showAdvancedButton_.setColour (juce::TextButton::textColourOffId, cyan);

    // The element type is spelled out because the pointers have different types and a bare braced
    // list could not deduce a common one. The reverb mix label and slider are left out on purpose:
    // adding them here would take them away from content_.
    for (auto* c : std::initializer_list<juce::Component*> { &engineLabel_, &engineCombo_, &rateLabel_, &rateSlider_, &strengthLabel_,
                                                             &strengthSlider_, &adsrLabel_, &adsrCombo_, &okButton_, &cancelButton_,
                                                             &effectsHeading_, &viewport_, &advancedHeading_, &showAdvancedButton_,
                                                             &intelligenceLabel_, &intelligenceSlider_, &smartLabel_ })
        addAndMakeVisible (*c);

    engineCombo_.onChange = [this] { updateEffectVisibility(); };
    showAdvancedButton_.onClick = [this]
    {
        // This state is never stored, so the advanced rows start closed each time the dialog
        // opens.
        showAdvanced_ = ! showAdvanced_;
        showAdvancedButton_.setButtonText (showAdvanced_ ? "Hide Advanced" : "Show Advanced");
        updateAdvancedVisibility();
        resized();
    };
    okButton_.onClick = [this] { saveSettings(); };
    cancelButton_.onClick = [this] { closeWindow(); };

    // Runs resized() at once, which dereferences the toggle pointers, so it has to come after the
    // loops that create them.
    setSize (800, 600);
    updateEffectVisibility();
    updateAdvancedVisibility();
}

// Hidden toggles keep their tick, so switching engines back and forth loses no choice.
void OptionsComp::updateEffectVisibility()
{
    const auto s = engineCombo_.getSelectedId();
    for (size_t i = 0; i < effectKeys.size(); ++i)
    {
        const auto item = effectKeys[i].engineItem;
        // Item 1 also covers an id outside 1 to 3, such as 0 for no selection, matching the
        // fallback to "simple" in saveSettings(). The other items need an exact match.
        const auto visible = item == 1 ? (s == 1 || (s != 2 && s != 3)) : s == item;
        effectToggles_[i]->setVisible (visible);
    }
    reverbMixLabel_.setVisible (s == 3);
    reverbMixSlider_.setVisible (s == 3);
    // Impact (3) does without these switches and the advanced button; resized() then gives their
    // rows to the effect list.
    for (auto& toggle : intelligenceToggles_)
        toggle->setVisible (s != 3);
    advancedHeading_.setVisible (s != 3);
    showAdvancedButton_.setVisible (s != 3);
    resized();
}

// Sets flags only. The button's handler calls resized() afterwards to lay the rows out again.
void OptionsComp::updateAdvancedVisibility()
{
    intelligenceLabel_.setVisible (showAdvanced_);
    intelligenceSlider_.setVisible (showAdvanced_);
    smartLabel_.setVisible (showAdvanced_);
    for (auto& toggle : smartToggles_)
        toggle->setVisible (showAdvanced_);
}

// The first four values are read into locals because they are used twice: once for the file and
// once for the page.
void OptionsComp::saveSettings()
{
    const auto rate = rateSlider_.getValue();
    const auto strength = strengthSlider_.getValue();
    const auto adsr = adsrCombo_.getSelectedId() == 1;
    const auto id = engineCombo_.getSelectedId();
    // The reverse of the lookup in the constructor; the words must stay the same in both places or
    // a saved engine would reload as Simple.
    const juce::String engine = id == 2 ? "creative" : id == 3 ? "impact" : "simple";

    updateSettings (settings_,
                    [&] (juce::PropertiesFile& settings)
                    {
                        settings.setValue ("variationMutationRate", rate);
                        settings.setValue ("variationMutationStrength", strength);
                        settings.setValue ("variationPreserveADSR", adsr);
                        settings.setValue ("variationDefaultEngine", engine);
                        // All 22 switches are written whatever the engine, including those
                        // currently hidden.
                        for (size_t i = 0; i < effectKeys.size(); ++i)
                            settings.setValue (effectKeys[i].key, effectToggles_[i]->getToggleState());
                        settings.setValue ("impact_reverb_mix", reverbMixSlider_.getValue());
                        for (size_t i = 0; i < intelligenceToggles_.size(); ++i)
                            settings.setValue (intelligenceKeys[i], intelligenceToggles_[i]->getToggleState());
                        settings.setValue ("intelligence_level", intelligenceSlider_.getValue());
                        for (size_t i = 0; i < smartToggles_.size(); ++i)
                            settings.setValue (smartKeys[i], smartToggles_[i]->getToggleState());
                    });

    // page_ turns null when the page is deleted while the dialog is open; the settings have been
    // written by then, and only the publishing is skipped. The effect switches are not passed on
    // here, they go to the settings alone.
    if (page_ != nullptr)
        page_->publishVariationSettings (rate, strength, adsr, engine);
    closeWindow();
}

// Ending the modal state also disposes of the window and this component, because launchAsync()
// opens it to be deleted on dismissal. Without a DialogWindow as parent nothing happens.
void OptionsComp::closeWindow()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void OptionsComp::paint (juce::Graphics& g)
{
    g.fillAll (background);
}

// Fixed rows are cut from the top and the bottom, and the viewport gets what is left. At 600 high,
// 580 remain after the margins, 128 go to the top rows and 40 to the buttons, leaving 412. The
// advanced button with its heading takes 52 and the intelligence switches 56, so 304 remain, or
// 194 with the advanced rows open.
void OptionsComp::resized()
{
    auto area = getLocalBounds().reduced (10);

    auto row = area.removeFromTop (28);
    engineLabel_.setBounds (row.removeFromLeft (80));
    engineCombo_.setBounds (row.removeFromLeft (juce::jmin (280, row.getWidth())));
    area.removeFromTop (5);
    row = area.removeFromTop (28);
    rateLabel_.setBounds (row.removeFromLeft (140));
    rateSlider_.setBounds (row.removeFromLeft (180));
    row.removeFromLeft (10);
    strengthLabel_.setBounds (row.removeFromLeft (140));
    strengthSlider_.setBounds (row);
    row = area.removeFromTop (28);
    adsrLabel_.setBounds (row.removeFromLeft (140));
    adsrCombo_.setBounds (row.removeFromLeft (150));
    area.removeFromTop (10);
    effectsHeading_.setBounds (area.removeFromTop (24));
    area.removeFromTop (5);

    auto strip = area.removeFromBottom (40);
    okButton_.setBounds (strip.removeFromRight (90).reduced (4));
    cancelButton_.setBounds (strip.removeFromRight (90).reduced (4));

    // Takes the row by value, so the caller's rectangle is untouched. For a 780-wide row, w is min
    // (340, 380) = 340, which puts the right component 360 from the left edge. A null right leaves
    // that half empty.
    const auto pairRow = [] (juce::Rectangle<int> r, juce::Component& left, juce::Component* right)
    {
        const auto w = juce::jmin (340, (r.getWidth() - 20) / 2);
        left.setBounds (r.removeFromLeft (w));
        r.removeFromLeft (20);
        if (right != nullptr)
            right->setBounds (r.removeFromLeft (w));
    };
    // One toggle can stand for all four, as they are shown and hidden together. Cutting from the
    // bottom reverses the reading order: the lower pair comes first and the label last, so it ends
    // up on top.
    if (smartToggles_[0]->isVisible())
    {
        pairRow (area.removeFromBottom (28), *smartToggles_[2], smartToggles_[3].get());
        area.removeFromBottom (6);
        pairRow (area.removeFromBottom (28), *smartToggles_[0], smartToggles_[1].get());
        smartLabel_.setBounds (area.removeFromBottom (20));
    }
    if (intelligenceSlider_.isVisible())
    {
        row = area.removeFromBottom (28);
        intelligenceLabel_.setBounds (row.removeFromLeft (140));
        intelligenceSlider_.setBounds (row);
    }
    if (showAdvancedButton_.isVisible())
    {
        showAdvancedButton_.setBounds (area.removeFromBottom (28).reduced (0, 2));
        advancedHeading_.setBounds (area.removeFromBottom (24));
    }
    // Entry 2 takes the lowest row alone; entries 1 and 0 share the row above it.
    if (intelligenceToggles_[2]->isVisible())
    {
        pairRow (area.removeFromBottom (28), *intelligenceToggles_[2], nullptr);
        pairRow (area.removeFromBottom (28), *intelligenceToggles_[1], intelligenceToggles_[0].get());
    }
    viewport_.setBounds (area);

    // Visible toggles flow into two columns and hidden ones are skipped, so no gaps appear.
    // Columns start at 10 and at 370 (10 + 340 + 20), and a row step of 34 is 28 plus a gap of 6.
    int y = 10;
    int column = 0;
    for (auto& toggle : effectToggles_)
    {
        if (! toggle->isVisible())
            continue;
        toggle->setBounds (column == 0 ? 10 : 370, y, 340, 28);
        if (++column == 2)
        {
            column = 0;
            y += 34;
        }
    }
    // A half-filled last row has not moved y yet. With Simple's 13 toggles this adds the seventh
    // row, giving y = 10 + 7 * 34 = 248.
    if (column != 0)
        y += 34;
    if (reverbMixSlider_.isVisible())
    {
        reverbMixLabel_.setBounds (10, y + 6, 120, 28);
        // 140 + 570 = 710, the same right edge as the second column.
        reverbMixSlider_.setBounds (140, y + 6, 570, 28);
        y += 40;
    }
    // Comes last because the height depends on the rows placed: 268 for Simple, 172 for Impact
    // with its slider. The viewport scrolls once this exceeds its own height.
    content_.setSize (720, y + 20);
}

void OptionsComp::launch (SampleBrowserPage& page)
{
    juce::DialogWindow::LaunchOptions options;
    // The window owns the new component, which holds the page only through a SafePointer, so the
    // page may be deleted first.
    options.content.setOwned (new OptionsComp (&page, SampleBrowserPage::sharedSettings()));
    options.dialogTitle = "Variation Options";
    options.dialogBackgroundColour = background;
    options.componentToCentreAround = &page;
    // Escape and the close button discard edits just as Cancel does, since only OK saves.
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();
}

} // namespace tx5
