/*
 * Shows the analysed samples as coloured lines and turns clicks and range drags into sets of
 * sample indices, handed to the owner through three callbacks. Samples arrive one by one into
 * samples_, with repaints batched through the async updater, until endProgressiveLoading() builds
 * the colour and category buttons from what was collected. A button's click runs a query over
 * samples_ and reports the result; a drag keeps its range in minHz_ and maxHz_ and reports on
 * release. Excluded colours are held apart from the samples, as ARGB values, and are resolved to
 * indices each time they are reported.
 */
#include "pages/browser/EqDividerComponent.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumCategory.h"

#include <algorithm>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[EqDivider] " + line);
}

// Padding keeps the alpha digits readable: ARGB 0x0000ff88 would otherwise print as "ff88" and now
// gives "0000ff88".
juce::String hex (juce::Colour colour)
{
    return juce::String::toHexString (colour.getARGB()).paddedLeft ('0', 8);
}

constexpr int headerHeight = 28;
constexpr int footerHeight = 8;
constexpr int resetWidth = 60;
// Measured from the component's right edge to the button's left edge, so a 60 px wide button
// leaves a 5 px margin.
constexpr int resetRightInset = 65;
constexpr int letterSize = 18;
constexpr int letterGap = 3;
constexpr int lettersBeforeReset = 12;
constexpr int colourButtonSize = 14;
constexpr int bassButtonWidth = 40;
constexpr int bassButtonHeight = 22;
constexpr float excludedAlpha = 0.3f;

const juce::Colour rangeColour { 0xff00ff88 };
const juce::Colour cyan { 0xff00ffff };

struct CategoryLetter
{
    DrumCategory category;
    const char* letter;
    juce::uint32 argb;
};

// The order here is the left-to-right order of the letter buttons. A category without a row, such
// as Unclassified, gets no letter from this table; custom categories bring their own letter and
// colour.
const CategoryLetter categoryLetters[] = { { DrumCategory::Kick, "K", 0xffff0066 },  { DrumCategory::Snare, "S", 0xff00ffff },
                                           { DrumCategory::HiHat, "H", 0xff00ff66 }, { DrumCategory::Tom, "T", 0xffffff00 },
                                           { DrumCategory::Cymbal, "C", 0xff66ff00 }, { DrumCategory::Perc, "P", 0xffffdd44 } };

void styleLetterButton (NeonGlowButton& button, juce::Colour colour)
{
    button.setColour (juce::TextButton::buttonColourId, colour.withAlpha (0.3f));
    button.setColour (juce::TextButton::buttonOnColourId, colour);
    button.setColour (juce::TextButton::textColourOnId, colour);
    button.setColour (juce::TextButton::textColourOffId, colour);
}
} // namespace

EqDividerComponent::EqDividerComponent()
{
    // This already runs resized(), which works here because the members exist and both button
    // lists are still empty.
    setSize (400, 120);
    resetButton_.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    resetButton_.setColour (juce::TextButton::textColourOffId, cyan);
    resetButton_.setColour (juce::TextButton::textColourOnId, cyan);
    resetButton_.onClick = [this] { reset(); };
    addAndMakeVisible (resetButton_);
    // The timer runs for the component's whole life; timerCallback() does nothing unless samples
    // are being populated.
    startTimer (timerPeriodMs);
}

// Both callbacks are stopped before the members go, so neither a timer tick nor a queued update
// can reach samples_ during destruction.
EqDividerComponent::~EqDividerComponent()
{
    stopTimer();
    cancelPendingUpdate();
}

// Samples -----------------------------------------------------------------------------------------------------

void EqDividerComponent::clearSamples()
{
    // The excluded colours and the chosen range are left as they are, so an exclusion applies
    // again when samples of that colour return. Setting the state back to empty is what lets the
    // next addSample() start populating again.
    samples_.clear();
    loadingState_ = empty;
    repaint();
    for (auto& entry : colourButtons_)
        removeChildComponent (entry.button.get());
    colourButtons_.clear();
    repaint();
}

// Adding an index that is already present replaces the whole entry, including its loop flag and ML
// category, so those setters have to be called after this. A new sample shows up as a line soon
// after, but gets no button until the buttons are rebuilt.
void EqDividerComponent::addSample (int index, float frequencyHz, const juce::String& name, juce::Colour colour, int subType)
{
    SampleEntry entry;
    entry.frequencyHz = frequencyHz;
    entry.name = name.isNotEmpty() ? name : "Sample " + juce::String (index);
    // A fully transparent colour means that none was given, and one is derived from the frequency
    // instead.
    entry.colour = colour.getAlpha() == 0 ? filterbar::colourForFrequency (frequencyHz) : colour;
    entry.subType = subType;
    entry.position = filterbar::axisPosition (frequencyHz);
    samples_[index] = entry;
    // Only the empty state moves on to populating: a sample added after completion leaves the
    // state complete and does not bring the spinner back.
    if (loadingState_ == empty)
        loadingState_ = populating;
    // Many additions in a row collapse into one pending update, so a large batch costs one repaint
    // rather than one per sample.
    triggerAsyncUpdate();
}

// Changes the stored colour only: neither a repaint nor a button rebuild follows. Colour groups,
// custom-category counts and exclusions are all worked out from this value, so they see the change
// the next time they are computed. An unknown index is ignored.
void EqDividerComponent::setSampleColour (int index, juce::Colour colour)
{
    const auto it = samples_.find (index);
    if (it == samples_.end())
        return;
    it->second.colour = colour;
    log ("[COLOR] Updated sample " + juce::String (index) + " color to: " + hex (colour));
}

void EqDividerComponent::setSampleLoop (int index, bool isLoop)
{
    if (const auto it = samples_.find (index); it != samples_.end())
        it->second.isLoop = isLoop;
}

void EqDividerComponent::setSampleMLCategory (int index, int category)
{
    if (const auto it = samples_.find (index); it != samples_.end())
    {
        it->second.mlCategory = category;
        // Unclassified is stored like any other value but does not count as having a category, so
        // setting it also withdraws an earlier classification.
        it->second.hasMLCategory = category != static_cast<int> (DrumCategory::Unclassified);
    }
}

// The state is switched before the rebuild, which also makes a second call do nothing until the
// samples are cleared and added again.
void EqDividerComponent::endProgressiveLoading()
{
    if (loadingState_ != populating)
        return;
    loadingState_ = complete;
    updateDynamicColorButtons();
    updateDynamicCategoryButtons();
    repaint();
}

void EqDividerComponent::handleAsyncUpdate()
{
    for (auto& [index, entry] : samples_)
        entry.position = filterbar::axisPosition (entry.frequencyHz);
    repaint();
}

void EqDividerComponent::timerCallback()
{
    if (loadingState_ != populating)
        return;
    spinnerFrame_ = (spinnerFrame_ + 1) % spinnerFrames;
    repaint();
}

// Buttons -----------------------------------------------------------------------------------------------------

void EqDividerComponent::updateDynamicColorButtons()
{
    log ("[DYNAMIC] updateDynamicColorButtons() - scanning " + juce::String (static_cast<int> (samples_.size())) + " samples for unique colors");
    for (auto& entry : colourButtons_)
        removeChildComponent (entry.button.get());
    // Destroying the old buttons also destroys their click handlers, so a position captured by an
    // earlier build cannot be applied to the new list.
    colourButtons_.clear();

    const auto groups = filterbar::groupByColour (samples_);
    log ("[DYNAMIC] Found " + juce::String (static_cast<int> (groups.size())) + " unique colors");
    for (size_t k = 0; k < groups.size(); ++k)
    {
        const auto& group = groups[k];
        const auto isBass = group.name == "808";
        auto button = std::make_unique<NeonGlowButton> (group.colour, isBass ? "[808]" : "");
        button->setSize (isBass ? bassButtonWidth : colourButtonSize, isBass ? bassButtonHeight : colourButtonSize);
        button->setColour (juce::TextButton::buttonColourId, group.colour);
        button->setColour (juce::TextButton::buttonOnColourId, group.colour.darker (0.2f));
        button->setTooltip (group.name + " (" + juce::String (group.count) + " samples)");
        // The handlers keep the button's position, not its colour. It matches the index in
        // colourButtons_ because the list was emptied above and each pass appends exactly one
        // entry.
        const auto position = static_cast<int> (k);
        button->onClick = [this, position] { applyDrumFilter (position); };
        button->onRightClick = [this, position] (juce::Point<int> screenPosition) { showColourMenu (position, screenPosition); };
        // A colour excluded before this rebuild stays dimmed.
        button->setAlpha (excludedColours_.count (group.colour.getARGB()) != 0 ? excludedAlpha : 1.0f);
        addAndMakeVisible (*button);
        colourButtons_.push_back ({ std::move (button), group.colour, group.name, group.count });
        log ("[DYNAMIC] Created button for " + group.name + " (" + juce::String (group.count) + " samples, avgFreq="
             + juce::String (group.meanHz, 1) + "Hz)");
    }
    // New buttons have a size but no place yet; the layout pass sets their positions.
    resized();
}

void EqDividerComponent::updateDynamicCategoryButtons()
{
    log ("[DYNAMIC-CAT] updateDynamicCategoryButtons() - scanning " + juce::String (static_cast<int> (samples_.size()))
         + " samples for ML categories");
    for (auto& entry : categoryButtons_)
        removeChildComponent (entry.button.get());
    categoryButtons_.clear();

    const auto counts = filterbar::countMLCategories (samples_);
    log ("[DYNAMIC-CAT] Found " + juce::String (static_cast<int> (counts.size())) + " unique ML categories");

    // Shared by the fixed and the custom categories. The click handler copies the category or id
    // out of the entry, because the entry itself is moved into the list at the end.
    const auto addButton = [this] (CategoryButton entry, const juce::String& name)
    {
        entry.button = std::make_unique<NeonGlowButton> (entry.colour, entry.letter);
        entry.button->setSize (letterSize, letterSize);
        styleLetterButton (*entry.button, entry.colour);
        entry.button->setTooltip (name + " (" + juce::String (entry.count) + " samples)");
        // Custom categories all carry the same category number, so they are told apart by id and
        // take a separate filter path.
        if (entry.custom)
            entry.button->onClick = [this, id = entry.customId] { applyCustomCategoryFilter (id); };
        else
            entry.button->onClick = [this, category = entry.category] { applyMLCategoryFilter (category); };
        addAndMakeVisible (*entry.button);
        categoryButtons_.push_back (std::move (entry));
    };

    for (const auto& letter : categoryLetters)
    {
        const auto category = static_cast<int> (letter.category);
        const auto it = counts.find (category);
        if (it == counts.end() || it->second <= 0)
            continue;
        CategoryButton entry;
        entry.category = category;
        entry.letter = letter.letter;
        entry.colour = juce::Colour (letter.argb);
        entry.count = it->second;
        addButton (std::move (entry), getDrumCategoryName (letter.category));
    }

    const auto customCategories = CustomCategoryManager::getInstance().getCategories();
    if (! customCategories.empty())
    {
        log ("[DYNAMIC-CAT] Scanning " + juce::String (static_cast<int> (customCategories.size())) + " custom categories");
        for (const auto& custom : customCategories)
        {
            if (! custom.enabled)
                continue;
            // Membership in a custom category is decided by the sample's colour, not its ML
            // category. Samples therefore need their final colours before this runs, or the
            // category is counted too low and may get no button.
            const auto count = static_cast<int> (filterbar::samplesOfCustomColour (samples_, custom.color).size());
            if (count <= 0)
                continue;
            CategoryButton entry;
            entry.category = static_cast<int> (DrumCategory::Custom);
            entry.letter = custom.letter;
            entry.colour = custom.color;
            entry.count = count;
            entry.custom = true;
            entry.customId = custom.id.toString();
            addButton (std::move (entry), custom.name);
            log ("[DYNAMIC-CAT] Created CUSTOM button: " + custom.letter + " (" + custom.name + ") with " + juce::String (count) + " samples");
        }
    }
    // The letters are laid out leftwards from "Reset", so a changed number of buttons shifts the
    // whole row.
    resized();
}

// Queries -----------------------------------------------------------------------------------------------------

std::set<int> EqDividerComponent::getFilteredSamplesByFrequency (float minHz, float maxHz) const
{
    return filterbar::samplesInRange (samples_, minHz, maxHz);
}

std::set<int> EqDividerComponent::getFilteredSamplesByColor (juce::Colour colour) const
{
    auto indices = filterbar::samplesOfColour (samples_, colour);
    log ("[COLOR] getFilteredSamplesByColor() - target: " + hex (colour) + " -> " + juce::String (static_cast<int> (indices.size()))
         + " matches");
    return indices;
}

std::set<int> EqDividerComponent::getFilteredSamplesByMLCategory (int category) const
{
    return filterbar::samplesOfMLCategory (samples_, category);
}

// The category is looked up again at each call, so a colour edited since the button was built is
// the one used. An id that no longer exists gives an empty set.
std::set<int> EqDividerComponent::getFilteredSamplesByCustomCategory (const juce::String& customCategoryId) const
{
    const auto custom = CustomCategoryManager::getInstance().getCategoryById (juce::Uuid (customCategoryId));
    if (! custom.has_value())
    {
        log ("[CUSTOM-FILTER] Custom category not found: " + customCategoryId);
        return {};
    }
    return filterbar::samplesOfCustomColour (samples_, custom->color);
}

// Computed from the samples' present colours, so a sample recoloured into or out of an excluded
// colour changes sides at the next report.
std::set<int> EqDividerComponent::getExcludedSamples() const
{
    return filterbar::samplesOfColours (samples_, excludedColours_);
}

// Filters -----------------------------------------------------------------------------------------------------

void EqDividerComponent::applyDrumFilter (int buttonIndex)
{
    log ("[DRUM] applyDrumFilter() called with drumType: " + juce::String (buttonIndex));
    // An index outside the current buttons is logged and dropped without calling back, so the page
    // keeps its filter.
    if (! juce::isPositiveAndBelow (buttonIndex, static_cast<int> (colourButtons_.size())))
    {
        log ("[FAILED] Invalid drum type index: " + juce::String (buttonIndex) + " (only "
             + juce::String (static_cast<int> (colourButtons_.size())) + " buttons available)");
        return;
    }
    const auto indices = getFilteredSamplesByColor (colourButtons_[static_cast<size_t> (buttonIndex)].colour);
    filterShown_ = true;
    // The full axis is passed rather than minHz_ and maxHz_: the indices alone carry the
    // selection, and the stored range is left untouched.
    if (onFiltersChanged)
        onFiltersChanged (filterbar::axisMinHz, filterbar::axisMaxHz, indices);
    repaint();
}

// Reports through its own callback, with the category number, and leaves the range display alone.
void EqDividerComponent::applyMLCategoryFilter (int category)
{
    log ("[FILTER] Applying ML category filter: " + getDrumCategoryName (static_cast<DrumCategory> (category)));
    const auto indices = getFilteredSamplesByMLCategory (category);
    log ("[FILTER] Found " + juce::String (static_cast<int> (indices.size())) + " samples matching category");
    if (onMLCategoryFilterChanged)
        onMLCategoryFilterChanged (category, indices);
}

void EqDividerComponent::applyCustomCategoryFilter (const juce::String& customCategoryId)
{
    const auto custom = CustomCategoryManager::getInstance().getCategoryById (juce::Uuid (customCategoryId));
    log ("[FILTER] Applying custom category filter: " + (custom.has_value() ? custom->name : juce::String ("Unknown")));
    const auto indices = getFilteredSamplesByCustomCategory (customCategoryId);
    // Custom categories use the general filter callback, with the full axis as range, because
    // their category number alone would not tell which one was clicked.
    if (onFiltersChanged)
        onFiltersChanged (filterbar::axisMinHz, filterbar::axisMaxHz, indices);
}

void EqDividerComponent::reset()
{
    filterShown_ = false;
    minHz_ = filterbar::axisMinHz;
    maxHz_ = filterbar::axisMaxHz;
    // No indices: the page sets no filter, also while samples are still being analysed.
    if (onFiltersChanged)
        onFiltersChanged (minHz_, maxHz_, {});
    repaint();
    // Comes last, so the page hears of the lifted filter first and of the lifted exclusions
    // second. The second callback is skipped when nothing was excluded.
    clearAllExclusions();
}

// Exclusions --------------------------------------------------------------------------------------------------

void EqDividerComponent::setColourButtonsAlpha (juce::uint32 argb, float alpha)
{
    // Compares the full ARGB value, alpha included, which is also the key used in
    // excludedColours_.
    for (auto& entry : colourButtons_)
        if (entry.colour.getARGB() == argb)
            entry.button->setAlpha (alpha);
}

// The button is only dimmed, not disabled, so it can still be clicked and its menu can include the
// colour again. The callback carries the samples of all excluded colours, not just of this one.
void EqDividerComponent::excludeColour (juce::Colour colour)
{
    excludedColours_.insert (colour.getARGB());
    log ("[EXCLUDE] Color excluded: " + hex (colour));
    setColourButtonsAlpha (colour.getARGB(), excludedAlpha);
    if (onExclusionsChanged)
        onExclusionsChanged (getExcludedSamples());
}

void EqDividerComponent::includeColour (juce::Colour colour)
{
    excludedColours_.erase (colour.getARGB());
    log ("[INCLUDE] Color re-included: " + hex (colour));
    setColourButtonsAlpha (colour.getARGB(), 1.0f);
    if (onExclusionsChanged)
        onExclusionsChanged (getExcludedSamples());
}

void EqDividerComponent::clearAllExclusions()
{
    // With nothing excluded there is no callback, which spares the page a needless refilter on
    // each "Reset".
    if (excludedColours_.empty())
        return;
    log ("[CLEAR] All color exclusions cleared");
    excludedColours_.clear();
    for (auto& entry : colourButtons_)
        entry.button->setAlpha (1.0f);
    if (onExclusionsChanged)
        onExclusionsChanged ({});
}

juce::PopupMenu EqDividerComponent::makeColourMenu (int buttonIndex) const
{
    juce::PopupMenu menu;
    // A position without a button gives an empty menu.
    if (! juce::isPositiveAndBelow (buttonIndex, static_cast<int> (colourButtons_.size())))
        return menu;
    const auto& entry = colourButtons_[static_cast<size_t> (buttonIndex)];
    if (excludedColours_.count (entry.colour.getARGB()) != 0)
        menu.addItem (1, "Include " + entry.name);
    else
        menu.addItem (2, "Exclude " + entry.name);
    menu.addSeparator();
    menu.addItem (3, "Clear All Exclusions", ! excludedColours_.empty());
    return menu;
}

void EqDividerComponent::showColourMenu (int buttonIndex, juce::Point<int> screenPosition)
{
    if (! juce::isPositiveAndBelow (buttonIndex, static_cast<int> (colourButtons_.size())))
        return;
    // The colour is taken now: the buttons may be rebuilt while the menu is open.
    const auto colour = colourButtons_[static_cast<size_t> (buttonIndex)].colour;
    // The menu returns at once and answers later, when the component may be gone; the safe pointer
    // turns null in that case and the answer is dropped.
    makeColourMenu (buttonIndex)
        .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [safeThis = juce::Component::SafePointer<EqDividerComponent> (this), colour] (int result)
                        {
                            if (safeThis != nullptr)
                                safeThis->handleColourMenuResult (colour, result);
                        });
}

// Dismissing the menu yields 0, which matches no branch and changes nothing.
void EqDividerComponent::handleColourMenuResult (juce::Colour colour, int itemId)
{
    if (itemId == 1)
        includeColour (colour);
    else if (itemId == 2)
        excludeColour (colour);
    else if (itemId == 3)
        clearAllExclusions();
}

// Range drag --------------------------------------------------------------------------------------------------

float EqDividerComponent::axisX (float position) const
{
    // Maps 0..1 onto the spectrum area: with its left edge at 4 and a width of 392, position 0.5
    // lies at x = 200.
    return static_cast<float> (spectrumArea_.getX()) + position * static_cast<float> (spectrumArea_.getWidth());
}

void EqDividerComponent::mouseMove (const juce::MouseEvent& e)
{
    if (! spectrumArea_.contains (e.getPosition()))
        repaint();
}

void EqDividerComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! spectrumArea_.contains (e.getPosition()))
        return;
    // The containment test above also rules out a zero width, so the division is sound. With the
    // area at x = 4 and 392 wide, a press at x = 102 gives 98 / 392 = 0.25.
    const auto p = static_cast<float> (e.x - spectrumArea_.getX()) / static_cast<float> (spectrumArea_.getWidth());
    dragging_ = true;
    dragStart_ = dragEnd_ = juce::jlimit (0.0f, 1.0f, p);
    filterShown_ = true;
    repaint();
}

void EqDividerComponent::mouseDrag (const juce::MouseEvent& e)
{
    // A drag may go on after the component has been shrunk to nothing, so the width is tested
    // again before dividing.
    if (! dragging_ || spectrumArea_.getWidth() <= 0)
        return;
    const auto p = static_cast<float> (e.x - spectrumArea_.getX()) / static_cast<float> (spectrumArea_.getWidth());
    // The pointer may overshoot either end by 5 % of the width, about 20 px of 392;
    // paintFilterRange() clamps the band back to the area. The range is updated live here but not
    // reported until the button is released.
    dragEnd_ = juce::jlimit (-0.05f, 1.05f, p);
    const auto span = filterbar::dragSpan (dragStart_, dragEnd_);
    minHz_ = filterbar::spanMinHz (span);
    maxHz_ = filterbar::spanMaxHz (span);
    filterShown_ = true;
    repaint();
}

void EqDividerComponent::mouseUp (const juce::MouseEvent&)
{
    if (! dragging_)
        return;
    // Cleared before reporting, so isDragging() is already false when the callback runs.
    dragging_ = false;
    reportRange();
    repaint();
}

void EqDividerComponent::reportRange()
{
    // The whole axis is no range: like "Reset" it reports no indices, so samples below 20 Hz or not analysed
    // yet are not hidden by it.
    const auto indices = filterbar::rangeFilters (minHz_, maxHz_) ? getFilteredSamplesByFrequency (minHz_, maxHz_) : std::set<int>();
    if (onFiltersChanged)
        onFiltersChanged (minHz_, maxHz_, indices);
}

// Painting and layout -----------------------------------------------------------------------------------------

void EqDividerComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff000000));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    const auto area = spectrumArea_;
    const auto top = static_cast<float> (area.getY());
    const auto bottom = static_cast<float> (area.getBottom());
    g.setColour (juce::Colours::white.withAlpha (0.2f));
    // Nine lines at tenths of the width, so they divide the axis evenly in position and not in Hz.
    for (int i = 1; i <= 9; ++i)
        g.drawVerticalLine (area.getX() + area.getWidth() * i / 10, top, bottom);

    if (! samples_.empty())
    {
        // Pointers into samples_ avoid copying the names on each paint; they stay valid because
        // nothing here changes the container.
        std::vector<const SampleEntry*> byPosition;
        byPosition.reserve (samples_.size());
        for (const auto& [index, entry] : samples_)
            byPosition.push_back (&entry);
        // Left to right, so a line's core covers the faint halo of its left neighbour. A stable
        // sort keeps samples at the same position in their stored order, which stops overlapping
        // colours from swapping between paints.
        std::stable_sort (byPosition.begin(), byPosition.end(),
                          [] (const SampleEntry* a, const SampleEntry* b) { return a->position < b->position; });
        for (const auto* entry : byPosition)
        {
            const auto x = juce::roundToInt (axisX (entry->position));
            // Each sample takes three pixels: a faint one on either side and a nearly opaque one
            // in the middle.
            g.setColour (entry->colour.withAlpha (0.08f));
            g.drawVerticalLine (x - 1, top, bottom);
            g.drawVerticalLine (x + 1, top, bottom);
            g.setColour (entry->colour.withAlpha (0.95f));
            g.drawVerticalLine (x, top, bottom);
        }
    }

    if (filterShown_)
        paintFilterRange (g);
    if (loadingState_ == populating)
        paintSpinner (g);
}

void EqDividerComponent::paintFilterRange (juce::Graphics& g) const
{
    const auto area = spectrumArea_.toFloat();
    float lo = filterbar::axisPosition (minHz_);
    float hi = filterbar::axisPosition (maxHz_);
    // During a drag the band follows the pointer's own span instead of the stored frequencies,
    // clamped because the drag end may lie outside 0..1.
    if (dragging_)
    {
        const auto span = filterbar::dragSpan (dragStart_, dragEnd_);
        lo = juce::jlimit (0.0f, 1.0f, span.lo);
        hi = juce::jlimit (0.0f, 1.0f, span.hi);
    }
    const auto x1 = axisX (lo);
    const auto x2 = axisX (hi);
    g.setColour (rangeColour.withAlpha (0.3f));
    g.fillRect (juce::Rectangle<float> (x1, area.getY(), x2 - x1, area.getHeight()));
    g.setColour (rangeColour);
    g.drawVerticalLine (juce::roundToInt (x1), area.getY(), area.getBottom());
    g.drawVerticalLine (juce::roundToInt (x2), area.getY(), area.getBottom());

    if (! dragging_)
        return;
    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    // The labels sit above the spectrum, in the header strip, each in a 40 px box centred on its
    // edge. They are shown only while dragging.
    const auto labelY = spectrumArea_.getY() - 15;
    for (const auto& [x, hz] : { std::pair { x1, minHz_ }, std::pair { x2, maxHz_ } })
        g.drawText (juce::String (juce::roundToInt (hz)) + "Hz", juce::Rectangle<int> (juce::roundToInt (x) - 20, labelY, 40, 12),
                    juce::Justification::centred, false);
}

void EqDividerComponent::paintSpinner (juce::Graphics& g) const
{
    static const char* const frames[spinnerFrames] = { "|", "/", "-", "\\", "|", "/", "-", "\\", "|", "/" };
    auto text = juce::String (frames[spinnerFrame_]) + " Populating";
    // Before the first sample there is no count to show, so the text is just the spinner character
    // and "Populating".
    if (! samples_.empty())
        text << "... (" << static_cast<int> (samples_.size()) << " found)";
    g.setColour (cyan);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawFittedText (text, spectrumArea_, juce::Justification::centred, 1);
}

void EqDividerComponent::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Header first, then footer, then the rest, each capped by the height left, so nothing turns
    // negative in a small component. At 400 x 120 this gives 28, 8 and 84, and a spectrum area of
    // 392 x 76 at (4, 32).
    const auto t = juce::jmin (h, headerHeight);
    const auto footer = juce::jmin (h - t, footerHeight);
    const auto body = h - t - footer;
    spectrumArea_ = { 4, t + 4, juce::jmax (0, w - 8), juce::jmax (0, body - 8) };

    const auto row = juce::jmax (t - 4, 0);
    auto x = 5;
    for (auto& entry : colourButtons_)
    {
        auto& button = *entry.button;
        // Buttons of different heights are centred on the same row: with a row of 24, a 22 px
        // button starts at y = 3 and a 14 px one at y = 7.
        button.setTopLeftPosition (x, (row - button.getHeight()) / 2 + 2);
        x += button.getWidth() + 2;
    }

    const auto resetX = w - resetRightInset;
    resetButton_.setBounds (resetX, 2, resetWidth, row);

    const auto n = static_cast<int> (categoryButtons_.size());
    // Works back from "Reset" so the last letter ends 12 px before it. At width 400 resetX is 335;
    // six letters need 6 * 18 + 5 * 3 = 123 px, so they start at 200 and end at 323. With no
    // letters the value goes unused.
    auto letterX = resetX - lettersBeforeReset - n * letterSize - letterGap * (n - 1);
    for (auto& entry : categoryButtons_)
    {
        entry.button->setBounds (letterX, (row - letterSize) / 2 + 2, letterSize, letterSize);
        letterX += letterSize + letterGap;
    }
}

} // namespace tx5
