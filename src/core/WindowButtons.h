#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** Where the root component puts its buttons over the pages, given the pages' bounds: the five window buttons
    (pin, settings, drag, mentor, exit), 20 x 20 and 26 px apart, centred in the top 28 px, and the update
    notification button at the right end. Pages pass their own local bounds to keep their controls clear of
    these places, so that a click meant for a page's control reaches it. */
struct WindowButtonPlaces
{
    static constexpr int buttonSize = 20;
    static constexpr int count = 5;

    static constexpr int pin = 0, settings = 1, drag = 2, mentor = 3, exit = 4;

    /** Button i of pin, settings, drag, mentor, exit. */
    static juce::Rectangle<int> button (juce::Rectangle<int> pages, int index);
    /** The five together. */
    static juce::Rectangle<int> group (juce::Rectangle<int> pages);
    /** Whether button i shows: the host owns the plug-in's window, so there only settings and mentor do. */
    static bool shows (int index, bool plugIn) noexcept { return ! plugIn || index == settings || index == mentor; }
    /** The buttons that show, together. */
    static juce::Rectangle<int> shownGroup (juce::Rectangle<int> pages, bool plugIn);
    static juce::Rectangle<int> notification (juce::Rectangle<int> pages);
};

/** The small round buttons over the pages of the borderless window: a ring in the base colour and a glyph.
    Message thread. */
class WindowButton : public juce::Button
{
public:
    WindowButton (const juce::String& name, const juce::String& tooltip, juce::MouseCursor cursor);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

protected:
    virtual juce::Colour getBaseColour() const = 0;
    virtual void paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour) = 0;
};

/** Closes the first document window above it (the main window's close request), else quits. */
class ExitButton final : public WindowButton
{
public:
    ExitButton();

protected:
    void clicked() override;
    juce::Colour getBaseColour() const override;
    void paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour) override;
};

/** Toggles the window's always-on-top state; its toggle state mirrors the window's. */
class PinButton final : public WindowButton
{
public:
    PinButton();

protected:
    void clicked() override;
    juce::Colour getBaseColour() const override;
    void paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour) override;
};

/** Opens the settings dialog over the top-level component through openSettings, which its owner sets. */
class SettingsButton final : public WindowButton
{
public:
    SettingsButton();

    std::function<void (juce::Component& topLevel)> openSettings;

protected:
    void clicked() override;
    juce::Colour getBaseColour() const override;
    void paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour) override;
};

/** A handle that moves the window with the mouse. */
class DragButton final : public WindowButton
{
public:
    DragButton();

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

protected:
    juce::Colour getBaseColour() const override;
    void paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour) override;

private:
    juce::ComponentDragger dragger_;
};

/** The tutorial button; its action is the onClick its owner sets. */
class MentorButton final : public WindowButton
{
public:
    MentorButton();

protected:
    juce::Colour getBaseColour() const override;
    void paintGlyph (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour) override;
};

} // namespace tx5
