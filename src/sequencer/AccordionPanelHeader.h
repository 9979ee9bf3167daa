#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tx5
{

/** The header of one accordion section: a chevron, the title in capitals and, while the section is closed, a
    short summary. A click opens its section and closes the others, or closes its own open section. A closed
    section's maximum is its header alone, since the concertina stretches every section that may grow to fill
    its height. Message thread. */
class AccordionPanelHeader final : public juce::Button
{
public:
    AccordionPanelHeader (const juce::String& title, juce::ConcertinaPanel& concertina, juce::Component& content);

    /** Stores the text and repaints. */
    void setSummary (const juce::String& summary);
    const juce::String& getSummary() const noexcept { return summary_; }
    const juce::String& getTitle() const noexcept { return title_; }

    /** The content height the section opens to. */
    void setMaximumSectionHeight (int height) noexcept { maximumSectionHeight_ = height; }

    /** The section counts as open while its content is more than 10 pixels high. */
    bool isSectionExpanded() const;

    /** Where the title and the summary are drawn (the summary box is empty while it is not shown). */
    struct TextPlaces
    {
        juce::Rectangle<int> title, summary;
        juce::Justification titleJustification = juce::Justification::centredLeft;
        juce::Justification summaryJustification = juce::Justification::centredRight;
    };
    TextPlaces textPlaces() const;

    static juce::Font titleFont();
    static juce::Font summaryFont();

    void clicked() override;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    static constexpr juce::uint32 backgroundColour = 0xff1a1a2e, hoverColour = 0xff252545, textColour = 0xffe0e0e0,
                                  accentColour = 0xff00ffff, summaryColour = 0xff808090;

private:
    juce::String title_;
    juce::String summary_;
    juce::ConcertinaPanel& concertina_;
    juce::Component& content_;
    int maximumSectionHeight_ = 0;
};

} // namespace tx5
