#pragma once

#include "editor/colours/ColourInspector.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>
#include <vector>

namespace tx5
{

/** The colour picker of one widget's colour id, shown in a call-out box; changes the colour live.
    Message thread. */
class ColourPickHost final : public juce::Component, private juce::ChangeListener
{
public:
    ColourPickHost (juce::Component* target, int colourId);
    ~ColourPickHost() override;

    /** Sets the selector to the colour (with notification) and starts listening to it. */
    void startWith (juce::Colour colour);

    /** Called from the destructor when set. */
    std::function<void()> onClosed;

    juce::ColourSelector& getSelector() { return selector_; }
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    static constexpr int selectorFlags = 27; // alpha, swatch on top, sliders, colour space
    juce::ColourSelector selector_ { selectorFlags, 4, 7 };
    juce::Component::SafePointer<juce::Component> target_;
    int colourId_ = 0;
};

/** One colour selector per recorded widget, for its main colour; the rows are those of the list it was
    given. Message thread. */
class ColourPanelComp final : public juce::Component
{
public:
    class Row final : public juce::Component, private juce::ChangeListener
    {
    public:
        Row();
        ~Row() override;

        juce::Label label;
        static constexpr int selectorFlags = 25; // alpha, sliders, colour space
        juce::ColourSelector selector { selectorFlags, 0, 0 };
        juce::Component::SafePointer<juce::Component> target;
        int colourId = 0;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    };

    explicit ColourPanelComp (std::vector<UiElementRecord> records);
    ~ColourPanelComp() override;

    void rebuildRows();
    void layoutRows();
    const std::vector<std::unique_ptr<Row>>& getRows() const { return rows_; }
    juce::Component& getContent() { return content_; }

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int minimumWidth = 360;
    static constexpr int rowHeight = 120;
    static constexpr int rowStride = 124;

private:
    std::vector<UiElementRecord> records_;
    juce::Viewport viewport_;
    juce::Component content_;
    std::vector<std::unique_ptr<Row>> rows_;
};

} // namespace tx5
