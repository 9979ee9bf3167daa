#pragma once

#include "audio/AudioEngine.h"
#include "audio/BufferAudioSource.h"
#include "core/ClosesWithOpener.h"
#include "patterns/BandProcessor.h"
#include "patterns/SpectralSeparator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace tx5
{

class ServiceRegistry;

/** Splits a loop into five bands, lets the user shape, audition and categorise each, detects a step pattern
    per band and hands the chosen patterns to its opener. Everything runs on the message thread. */
class SpectralSeparateDialog final : public juce::Component, private juce::AsyncUpdater
{
public:
    using ApplyCallback = std::function<void (const std::vector<std::vector<bool>>&, const std::vector<std::string>&)>;

    static constexpr int numBands = 5;

    struct SpectralBand
    {
        juce::String name;
        juce::Colour colour;
        juce::AudioBuffer<float> audio;
        juce::AudioBuffer<float> display;
        std::vector<float> peaks;
        BandProcessor::BandSettings settings;
        float rms = 0.0f;
        int hitCount = 0;
        std::vector<bool> pattern;
        bool hasActivity = false;
        bool included = true;
        juce::String category;
        bool solo = false;
        bool mute = false;
        bool displayCleared = false;
    };

    class AnalysisTab;
    class WaveformsTab;

    /** Patterns of steps cells over the loop, a beat line every stepsPerBeat steps: the opener's own grid. */
    SpectralSeparateDialog (ServiceRegistry* registry, const juce::AudioBuffer<float>& source, double sampleRate,
                            int steps, int stepsPerBeat, ApplyCallback onApply);
    ~SpectralSeparateDialog() override;

    /** Opens the dialog in a window of its own, which closes when any of the openers (the window that opened
        it, the page whose registry it uses; null ones skipped) is deleted. */
    static void showDialogAsync (ServiceRegistry* registry, std::initializer_list<juce::Component*> openers,
                                 const juce::AudioBuffer<float>& source, double sampleRate, int steps, int stepsPerBeat,
                                 ApplyCallback onApply);

    void runSeparation();
    void analyzePatterns();
    void applyPatterns();
    void updateBandDisplayBuffers();
    void settingsChanged(); // re-render, then the overview on the next message-loop turn
    /** Plays the band; while any band is soloed, the soloed bands together instead. */
    void playBand (int bandIndex);
    void stopPlayback();
    /** Whether the band is heard and drawn: every band when none is soloed, else the soloed ones. */
    bool isBandAudible (int bandIndex) const;
    void showTab (int tab);

    std::array<SpectralBand, numBands>& getBands() noexcept { return bands_; }
    const std::array<float, 4>& getCrossovers() const noexcept { return crossovers_; }
    double getSampleRate() const noexcept { return sampleRate_; }
    int getSteps() const noexcept { return steps_; }
    int getStepsPerBeat() const noexcept { return stepsPerBeat_; }
    int getPlayingBand() const noexcept { return playingBand_; }
    BufferAudioSource& getAuditionSource() noexcept { return auditionSource_; }
    bool isAudioConnected() const noexcept { return engine_.isConnected(); }
    /** The registry whose audio outlet it plays through; null for none. */
    ServiceRegistry* getRegistry() const noexcept { return engine_.getRegistry(); }
    juce::Slider& getCrossoverSlider (int index) noexcept { return *crossoverSliders_[(size_t) index]; }
    juce::TextButton& getAnalyzeButton() noexcept { return analyzeButton_; }
    juce::TextButton& getApplyButton() noexcept { return applyButton_; }
    juce::TextButton& getCloseButton() noexcept { return closeButton_; }
    juce::TextButton& getTabButton (int tab) noexcept { return tab == 0 ? waveformsButton_ : analysisButton_; }
    juce::Label& getStatusLabel() noexcept { return statusLabel_; }
    AnalysisTab& getAnalysisTab() noexcept { return *analysisTab_; }
    WaveformsTab& getWaveformsTab() noexcept { return *waveformsTab_; }
    int getCurrentTab() const noexcept { return currentTab_; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void handleAsyncUpdate() override;
    void detectBandPattern (int bandIndex);
    bool anySoloed() const;
    /** What ">" of the band plays: the band, or the sum of the soloed bands while any is soloed. */
    juce::AudioBuffer<float> auditionMix (int bandIndex) const;
    void closeWindow();

    juce::AudioBuffer<float> source_;
    double sampleRate_ = 44100.0;
    int steps_ = 16;
    int stepsPerBeat_ = 4;
    ApplyCallback onApply_;
    SpectralSeparator separator_;
    BandProcessor processor_;
    std::array<float, 4> crossovers_ { 150.0f, 500.0f, 2000.0f, 6000.0f };
    std::array<SpectralBand, numBands> bands_;
    int currentTab_ = 0;

    BufferAudioSource auditionSource_;
    AudioEngine engine_;
    int playingBand_ = -1;

    juce::TextButton waveformsButton_ { "Waveforms" }, analysisButton_ { "Analysis" };
    juce::Label sectionLabel_;
    std::array<std::unique_ptr<juce::Slider>, 4> crossoverSliders_;
    std::array<std::unique_ptr<juce::Label>, 4> crossoverLabels_;
    juce::TextButton analyzeButton_ { "Analyze" }, applyButton_ { "Apply" }, closeButton_ { "Close" };
    juce::Label statusLabel_;
    std::unique_ptr<WaveformsTab> waveformsTab_;
    std::unique_ptr<AnalysisTab> analysisTab_;
    ClosesWithOpener closesWithOpener_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralSeparateDialog)
};

} // namespace tx5
