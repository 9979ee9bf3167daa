#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** Dashed gate, compressor and limiter level lines over the waveform; dragging a line reports its new level. */
class ThresholdLineOverlay final : public juce::Component
{
public:
    enum Line
    {
        none = 0,
        gate = 1,
        compressor = 2,
        limiter = 3
    };

    std::function<void (float)> onGateThresholdChanged;
    std::function<void (float)> onCompressorThresholdChanged;
    std::function<void (float)> onLimiterThresholdChanged;

    ThresholdLineOverlay();
    ~ThresholdLineOverlay() override;

    void setGateThreshold (float dB);
    void setCompressorThreshold (float dB);
    void setLimiterThreshold (float dB);
    void setGateVisible (bool visible);
    void setCompressorVisible (bool visible);
    void setLimiterVisible (bool visible);

    float getGateThreshold() const { return gateThreshold_; }
    float getCompressorThreshold() const { return compressorThreshold_; }
    float getLimiterThreshold() const { return limiterThreshold_; }
    int getDraggedLine() const { return draggedLine_; }
    int getHoveredLine() const { return hoveredLine_; }

    /** The upper line's y for a level in a component `height` high; the lower one is height - upper. */
    static int upperYFor (float dB, int height);
    /** The level (-60..0 dB) a pointer at y stands for. */
    static float levelAt (float y, int height);
    /** The first visible line (gate, compressor, limiter) within 8 px of y, else none. */
    int hitTest (float y) const;
    /** "LIMIT 0 dB": the label and the level truncated towards zero. */
    static juce::String labelText (const char* label, float dB);
    /** Where a visible line's level label is drawn; empty for a hidden line. */
    juce::Rectangle<int> labelBox (int line) const;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

private:
    float gateThreshold_ = -40.0f;
    float compressorThreshold_ = -12.0f;
    float limiterThreshold_ = -0.1f;
    bool gateVisible_ = false, compressorVisible_ = false, limiterVisible_ = false;
    int draggedLine_ = none;
    int hoveredLine_ = none;
    juce::Colour gateColour_ { 0xffff5555 };
    juce::Colour compressorColour_ { 0xffffff00 };
    juce::Colour limiterColour_ { 0xff00ffff };

    bool isVisibleLine (int line) const;
    float valueOf (int line) const;
    juce::Colour colourOf (int line) const;
    void setThreshold (float& stored, float dB, float floor, const char* name);
    void setLineVisible (bool& stored, bool visible, const char* name);
    void drawLine (juce::Graphics& g, int line);
    void drawValueBubble (juce::Graphics& g);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThresholdLineOverlay)
};

} // namespace tx5
