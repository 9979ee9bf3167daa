/*
 * Builds and lays out the sequencer's side column: two drag areas on top and a concertina of
 * collapsible sections below. The constructor fills the section components with their controls,
 * and buildAccordion then puts these sections into a new concertina with headers. layoutSections
 * places the controls; it runs when the panel is resized and when the concertina changes the size
 * of a section. Until buildAccordion has run there is no concertina, and both resized and
 * setSummaries allow for that.
 */
#include "sequencer/SequencerSidePanel.h"

#include "core/Fonts.h"

namespace tx5
{

namespace
{
void colourButton (juce::TextButton& button, juce::uint32 colour, juce::uint32 onColour, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (colour));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (onColour));
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
    // JUCE's stock look and feel draws the border of a text button in this ComboBox colour, so
    // making it transparent removes the border.
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
}
} // namespace

SequencerSidePanel::SequencerSidePanel (juce::Component& midiDragArea, juce::Component& waveDragArea)
    : midiDragArea_ (midiDragArea), waveDragArea_ (waveDragArea)
{
    // The drag areas belong to the caller: adding them as children does not pass ownership, so
    // they have to outlive this panel.
    addAndMakeVisible (midiDragArea_);
    addAndMakeVisible (waveDragArea_);

    for (auto* label : { &tempoLabel_, &barsLabel_, &gridLabel_, &swingLabel_, &bufferLabel_, &genreLabel_,
                         &variationLabel_ })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (0xffe0e0e0));
        label->setFont (fonts::plain (11.0f));
        label->setBorderSize ({ 1, 2, 1, 2 }); // "Tempo" whole in its 40 px
    }

    tempoBox_.setInputRestrictions (6, "0123456789.");
    // A three-digit tempo with its three decimals is seven characters: they fit whole in the labels' font
    // in a box that runs to the section's edge, so the line never scrolls to its caret, which would hide
    // the first digit.
    tempoBox_.setFont (fonts::plain (11.0f));
    tempoBox_.setIndents (2, tempoBox_.getTopIndent());
    tempoBox_.setScrollToShowCursor (false);
    tempoBox_.setText ("120", juce::dontSendNotification);

    // The ids equal the bar counts, so the selected id can be read directly as the number of bars.
    // The grid and buffer boxes follow the same rule.
    barsBox_.addItem ("1", 1);
    barsBox_.addItem ("2", 2);
    barsBox_.addItem ("4", 4);
    barsBox_.setSelectedId (1, juce::dontSendNotification);
    for (int steps : { 4, 8, 12, 16 })
        gridBox_.addItem (juce::String (steps), steps);
    gridBox_.setSelectedId (16, juce::dontSendNotification);
    for (auto* box : { &barsBox_, &gridBox_ })
    {
        box->setColour (juce::ComboBox::textColourId, juce::Colours::white);
        box->setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff2a2a4a));
        box->setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff00ffff).withAlpha (0.3f));
    }

    for (int size : { 128, 256, 512, 1024, 2048 })
        bufferBox_.addItem (juce::String (size) + " samples", size);
    bufferBox_.setSelectedId (512, juce::dontSendNotification);
    // These two are added without being shown, and layoutSections hides them again on each layout.
    addChildComponent (bufferLabel_);
    addChildComponent (bufferBox_);

    swingSlider_.setRange (0.0, 75.0, 1.0);
    variationSlider_.setRange (0.0, 1.0, 0.01);
    for (auto* slider : { &swingSlider_, &variationSlider_ })
    {
        slider->setSliderStyle (juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider->setValue (0.0, juce::dontSendNotification);
        slider->setDoubleClickReturnValue (true, 0.0);
    }

    for (auto* child : std::initializer_list<juce::Component*> { &tempoLabel_, &tempoBox_, &barsLabel_, &barsBox_,
                                                                 &gridLabel_, &gridBox_, &swingLabel_, &swingSlider_ })
        timingSection_.addAndMakeVisible (child);
    patternSection_.addChildComponent (genreLabel_);
    for (auto* child : std::initializer_list<juce::Component*> { &patternsButton_, &variationLabel_, &variationSlider_ })
        patternSection_.addAndMakeVisible (child);
    for (auto* child : { &generateButton_, &clearButton_, &learnButton_ })
        actionsSection_.addAndMakeVisible (child);
    // The concertina sizes the sections (with animation): their controls follow every size.
    for (auto* section : { &timingSection_, &patternSection_, &actionsSection_ })
        section->addComponentListener (this);
}

SequencerSidePanel::~SequencerSidePanel()
{
    // The listeners come off first, so that taking the concertina apart cannot call back into a
    // panel that is being destroyed.
    for (auto* section : { &timingSection_, &patternSection_, &actionsSection_ })
        section->removeComponentListener (this);
    // The concertina holds plain pointers to the sections and to its look and feel, so it goes
    // while both still exist.
    accordion_.reset();
}

void SequencerSidePanel::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Control bounds are relative to their section, so a mere move needs no layout. Layout resizes
    // only the controls, never the sections, and so does not trigger itself.
    if (wasResized)
        layoutSections();
}

void SequencerSidePanel::buildAccordion()
{
    // An earlier concertina must be gone before the next line replaces the look and feel it still
    // points to.
    accordion_.reset();
    accordionLookAndFeel_ = std::make_unique<AccordionLookAndFeel>();
    accordion_ = std::make_unique<juce::ConcertinaPanel>();
    accordion_->setLookAndFeel (accordionLookAndFeel_.get());
    addAndMakeVisible (*accordion_);

    patternsButton_.setButtonText ("Patterns");
    colourButton (patternsButton_, 0xff228b22, 0xff32cd32, juce::Colours::white);
    colourButton (generateButton_, 0xff228b22, 0xff32cd32, juce::Colours::white);
    colourButton (clearButton_, 0xffb22222, 0xffdc143c, juce::Colours::white);
    colourButton (learnButton_, 0xffffd700, 0xffffe44d, juce::Colours::black);
    learnButton_.setTooltip ("Save current row's pattern to your library");

    const auto addSection = [this] (juce::Component& content, const char* title, int maximumHeight)
    {
        // Index -1 appends the section, and false leaves its ownership with this panel, where the
        // sections are members.
        accordion_->addPanel (-1, &content, false);
        auto* header = new AccordionPanelHeader (title, *accordion_, content);
        // Here true hands the header to the concertina. The header pointers kept below are
        // therefore valid only as long as this accordion_.
        accordion_->setCustomPanelHeader (&content, header, true);
        accordion_->setPanelHeaderSize (&content, 26);
        header->setMaximumSectionHeight (maximumHeight);
        // Closed: only its header, whatever room the concertina has.
        accordion_->setMaximumPanelSize (&content, 0);
        accordion_->setPanelSize (&content, 0, false);
        return header;
    };
    timingHeader_ = addSection (timingSection_, "Timing", timingHeight);
    patternHeader_ = addSection (patternSection_, "Pattern", patternHeight);
    actionsHeader_ = addSection (actionsSection_, "Actions", actionsHeight);

    // addSection left the maximum at 0, so it has to be raised before the section can expand.
    accordion_->setMaximumPanelSize (&timingSection_, timingHeight);
    accordion_->expandPanelFully (&timingSection_, false);
    // The new concertina has no bounds yet; this call gives it its place and lays out the
    // controls.
    resized();
}

void SequencerSidePanel::setSummaries (const juce::String& timing, const juce::String& pattern,
                                       const juce::String& actions)
{
    // buildAccordion sets the three header pointers together, so testing one covers them all.
    if (timingHeader_ == nullptr)
        return;
    timingHeader_->setSummary (timing);
    patternHeader_->setSummary (pattern);
    actionsHeader_->setSummary (actions);
}

void SequencerSidePanel::resized()
{
    // Leaves 8 px on either side: a panel 200 wide gives 184. The floor of 10 keeps the width
    // positive in a very narrow panel.
    const int inner = juce::jmax (10, getWidth() - 16);
    midiDragArea_.setBounds (8, 8, inner, 40);
    waveDragArea_.setBounds (8, 56, inner, 40);
    // The second drag area ends at 56 + 40 = 96, and a gap of 8 leads to 104. A panel 300 high
    // leaves 188 for the concertina.
    if (accordion_ != nullptr)
        accordion_->setBounds (8, 104, inner, juce::jmax (0, getHeight() - 104 - 8));
    layoutSections();
}

namespace
{
struct Placement
{
    juce::Component* control;
    juce::Rectangle<int> bounds;
};

/** Places a section's controls at their full sizes when it has its full height, squeezed in proportion when
    the concertina gives it less, and hides them when it is closed or a control would be too small to use, so
    nothing shows between closed headers and no header covers half a row. */
void placeInSection (const juce::Component& section, int fullHeight, std::initializer_list<Placement> placements)
{
    constexpr int smallestUsable = 10;
    const bool open = section.getHeight() > smallestUsable;
    // The cap at 1 keeps a taller section from stretching its controls. At half height, a control
    // at y 54 and 22 high moves to y 27 and becomes 11 high.
    const float scale = juce::jmin (1.0f, (float) section.getHeight() / (float) fullHeight);
    for (const auto& [control, bounds] : placements)
    {
        const int y = juce::roundToInt ((float) bounds.getY() * scale);
        const int height = juce::roundToInt ((float) bounds.getHeight() * scale);
        // Each control is judged by itself: at half height a label of 16 shrinks to 8 and is
        // hidden, while the 22 px box beside it, now 11, stays.
        const bool usable = open && height >= smallestUsable;
        // Only the vertical values are scaled. A hidden control gets its full-size bounds instead
        // of a sliver.
        control->setBounds (usable ? juce::Rectangle<int> (bounds.getX(), y, bounds.getWidth(), height) : bounds);
        control->setVisible (usable);
    }
}
} // namespace

void SequencerSidePanel::layoutSections()
{
    // This must be the same width as in resized, because the sections take their width from the
    // concertina.
    const int inner = juce::jmax (10, getWidth() - 16);
    // The label is 16 high and starts 3 px lower, which centres it beside the 22 px control.
    const auto row = [inner] (int y, juce::Component& label, juce::Component& control)
    { return std::pair<Placement, Placement> { { &label, { 4, y + 3, 40, 16 } }, { &control, { 48, y, inner - 60, 22 } } }; };
    auto tempo = row (4, tempoLabel_, tempoBox_);
    // Moves only the right edge: with inner at 184 the box spans 48 to 180, while the controls of
    // the other rows end at 172.
    tempo.second.bounds.setRight (inner - 4);
    const auto bars = row (29, barsLabel_, barsBox_), grid = row (54, gridLabel_, gridBox_),
               swing = row (79, swingLabel_, swingSlider_);
    placeInSection (timingSection_, timingHeight,
                    { tempo.first, tempo.second, bars.first, bars.second, grid.first, grid.second, swing.first,
                      swing.second });

    // The genre label is not among the placements below, so it is kept hidden here.
    genreLabel_.setVisible (false);
    placeInSection (patternSection_, patternHeight,
                    { { &patternsButton_, { 4, 4, inner - 16, 24 } },
                      { &variationLabel_, { 4, 32, inner - 16, 14 } },
                      { &variationSlider_, { 4, 48, inner - 16, 20 } } });

    // The buttons are 22 high with gaps of 4. The last one ends at 56 + 22 = 78, so actionsHeight
    // must be at least that for it to fit unscaled.
    placeInSection (actionsSection_, actionsHeight,
                    { { &generateButton_, { 4, 4, inner - 16, 22 } },
                      { &clearButton_, { 4, 30, inner - 16, 22 } },
                      { &learnButton_, { 4, 56, inner - 16, 22 } } });

    bufferLabel_.setVisible (false);
    bufferBox_.setVisible (false);
}

} // namespace tx5
