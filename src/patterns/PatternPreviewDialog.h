#pragma once

#include "analysis/classify/DrumCategory.h"
#include "analysis/classify/HitTags.h"
#include "patterns/AddCategoryDialog.h"
#include "patterns/MultiBandExtractor.h"
#include "patterns/PatternAnalysisWorker.h"
#include "patterns/PatternAudition.h"
#include "patterns/PatternGrid.h"
#include "patterns/PatternPreviewPainter.h"
#include "patterns/PatternStepAnalysis.h"
#include "patterns/SpectralSlices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tx5
{

class ServiceRegistry;

/** The window "Learn Pattern from Audio": the user clicks a loop's hits into category rows and saves one
    pattern per row that holds hits. Message thread only.

    A typed tempo re-runs the extraction and the spectral image is computed on the window's analysis worker;
    their results come back as posted calls that a gone window, or a later request, drops. The audition only
    calls the caller's callbacks from a 20 ms timer. */
class PatternPreviewDialog final : public juce::Component
{
public:
    using CategoryRow = PatternCategoryRow;
    using HitMarker = PatternHitMarker;

    struct CategoryPattern
    {
        DrumCategory category = DrumCategory::Other;
        juce::String name;
        juce::String subName;
        std::vector<std::uint8_t> steps;
        bool isSubcategory = false;
    };

    struct Result
    {
        bool accepted = false;
        std::vector<CategoryPattern> patterns;
        juce::String genre;
        juce::String patternName;
        float bpm = 0.0f;
    };

    using ResultCallback = std::function<void (const Result&)>;
    using HitTriggerCallback = std::function<void (DrumCategory, int step)>;
    using StepAudioCallback = std::function<void (float startSeconds, float endSeconds)>;
    using StopAudioCallback = std::function<void()>;

    /** The scrolling grid: hands its paint and mouse events to the dialog. */
    class ScrollableContent final : public juce::Component
    {
    public:
        explicit ScrollableContent (PatternPreviewDialog& owner) : owner_ (owner) {}
        ~ScrollableContent() override = default;

        void mouseMove (const juce::MouseEvent& e) override { owner_.contentMouseMove (e); }
        void mouseDown (const juce::MouseEvent& e) override { owner_.contentMouseDown (e); }
        void mouseUp (const juce::MouseEvent& e) override { owner_.contentMouseUp (e); }
        void paint (juce::Graphics& g) override { owner_.paintContent (g); }

    private:
        PatternPreviewDialog& owner_;
    };

    static constexpr int windowHeight = 803;

    /** clamp (26 x steps + 155, 750, 1400). */
    static int windowWidthForSteps (int gridSteps);

    /** Opens the window modally (without waiting) centred on the parent, which may be null, and returns at
        once. The parent is the opener (see setOpener). The result callback is called once, by "Save Patterns"
        or "Cancel", while the dialog still exists; the title bar's close button and Escape end the window
        without calling it. Empty callbacks are skipped. */
    static void showDialogAsync (ServiceRegistry* registry, juce::Component* parent,
                                 const MultiBandExtractor::Result& extraction,
                                 const juce::String& sourceName, std::shared_ptr<const juce::AudioBuffer<float>> audio,
                                 double sampleRate, const juce::StringArray& genres, ResultCallback onResult,
                                 HitTriggerCallback onHitTrigger, StepAudioCallback onAudioPlay,
                                 StopAudioCallback onAudioStop);

    /** The spectral separation it opens plays through the registry's audio outlet. */
    /** The loop is shared, not copied; null stands for an empty one. */
    PatternPreviewDialog (ServiceRegistry* registry, const MultiBandExtractor::Result& extraction,
                          const juce::String& sourceName, std::shared_ptr<const juce::AudioBuffer<float>> audio,
                          double sampleRate);
    ~PatternPreviewDialog() override;

    /** The page that opened the window, whose instance the registry belongs to: the window may outlive it (a
        plug-in editor closed), and then uses the registry no more. Without one the registry must outlive the
        window. */
    void setOpener (juce::Component* opener);
    /** The registry while it may be used, else null. */
    ServiceRegistry* getRegistry() const noexcept;

    /** Ends the dialog; set by showDialogAsync. */
    std::function<void (bool accepted)> closeCallback;
    HitTriggerCallback hitTriggerCallback;
    StepAudioCallback stepAudioCallback;
    StopAudioCallback stopAudioCallback;

    /** Fills the genre combo with ids 1, 2, ... and selects the first genre. */
    void setGenres (const juce::StringArray& genres);

    void saveAndClose();
    void finish (bool accepted, const ResultCallback& onResult);
    void addCategoryRow (DrumCategory category, const juce::String& name, const juce::String& subName,
                         bool isSubcategory);
    void openAddCategoryDialog();
    void onAddCategoryResult (const AddCategoryDialog::Result& result);

    /** The save toggle of the row's category, replacing an earlier one of that category. */
    void addSaveToggle (const CategoryRow& row, bool ticked = true);

    // Grid and tempo.
    static float bpmFromFileName (const juce::String& name) { return patternGrid::bpmFromFileName (name); }
    /** Checks the tempo here, then runs the extraction on the worker; the rows are rebuilt when it comes back. */
    void reanalyzeWithBpm (float bpm);
    void requantize();
    void onStepsChanged();
    void onSubdivisionChanged();
    void onGridTypeChanged();
    void updateGridInfo();
    void updateWaveformThumbnail();
    void rebuildHitMarkers();
    void addHitMarker (int row, int step);
    void removeHitMarker (int row, int step);
    void toggleCell (int row, int step);
    void toggleRowAtSelectedStep (int row);
    std::pair<int, int> cellAt (juce::Point<int> point, int top) const;

    // Audition.
    void startPreview();
    void stopPreview();
    PatternAudition& getAudition() noexcept { return audition_; }

    // Step analysis.
    void computeFingerprintForStep (int step);
    void onStepSelected (int step);
    void applyToSimilar();
    void saveStepToClassifier (int step, int rowIndex);
    void applySpectralSeparationResult (const std::vector<std::vector<bool>>& bandPatterns,
                                        const std::vector<std::string>& categoryNames);

    // Spectral image and drawing.
    /** Starts the spectral image on the worker unless it is being computed. */
    void computeSpectralData();
    void paintContent (juce::Graphics& g);
    void contentMouseMove (const juce::MouseEvent& e);
    void contentMouseDown (const juce::MouseEvent& e);
    void contentMouseUp (const juce::MouseEvent& e);
    void drawStepAnalysisPanel (juce::Graphics& g, juce::Rectangle<int> area);

    /** True while a re-analysis or the spectral image has not come back. */
    bool isAnalysing() const noexcept { return reanalysisPending_ || spectralPending_; }
    /** True while a re-analysis has not come back: the controls that change the grid are disabled and the grid
        info reads "Analysing...". */
    bool isReanalysing() const noexcept { return reanalysisPending_; }

    std::vector<CategoryRow>& getCategoryRows() noexcept { return categoryRows_; }
    const Result& getResult() const noexcept { return result_; }
    const juce::String& getSourceName() const noexcept { return sourceName_; }
    const juce::AudioBuffer<float>& getSourceAudio() const noexcept { return *sourceBuffer_; }
    float getDurationSeconds() const noexcept { return durationSeconds_; }
    int getGridSize() const noexcept { return gridSize_; }
    int getBars() const noexcept { return bars_; }
    float getBpm() const noexcept { return bpm_; }
    int getViewMode() const noexcept { return viewMode_; }
    int getCellSize() const noexcept { return cellSize_; }
    int getSubdivision() const noexcept { return subdivision_; }
    int getContentWidth() const noexcept { return contentWidth_; }
    int getGridType() const noexcept { return gridType_; }
    int getSelectedStep() const noexcept { return selectedStep_; }
    std::pair<int, int> getHoveredCell() const noexcept { return { hoveredRow_, hoveredStep_ }; }
    bool isPlaying() const noexcept { return audition_.isPlaying(); }
    int getPlayStep() const noexcept { return audition_.getPlayStep(); }
    const std::vector<float>& getWaveformPeaks() const noexcept { return waveformPeaks_; }
    const std::vector<HitMarker>& getHitMarkers() const noexcept { return hitMarkers_; }
    const HitFingerprint& getStepFingerprint() const noexcept { return stepAnalysis_.getFingerprint(); }
    const std::vector<SpectralSlice>& getSpectralSlices() const noexcept { return spectralSlices_; }
    bool isSpectralDataReady() const noexcept { return spectralDataReady_; }
    const MultiBandExtractor::Result& getAnalysis() const noexcept { return analysis_; }
    juce::Rectangle<int> getAnalysisPanelArea() const noexcept { return analysisPanelArea_; }
    const std::map<DrumCategory, std::unique_ptr<juce::ToggleButton>>& getSaveButtons() const noexcept
    {
        return saveButtons_;
    }
    juce::TextEditor& getBpmEditor() noexcept { return bpmEditor_; }
    juce::Label& getGridInfoLabel() noexcept { return gridInfoLabel_; }
    juce::TextButton& getWaveformButton() noexcept { return waveformButton_; }
    juce::TextButton& getSpectralViewButton() noexcept { return spectralViewButton_; }
    juce::TextButton& getPlayButton() noexcept { return playButton_; }
    juce::TextButton& getSpectralButton() noexcept { return spectralButton_; }
    juce::TextButton& getClearAllButton() noexcept { return clearAllButton_; }
    juce::TextButton& getAddCategoryButton() noexcept { return addCategoryButton_; }
    juce::ComboBox& getStepsCombo() noexcept { return stepsCombo_; }
    juce::ComboBox& getGridTypeCombo() noexcept { return gridTypeCombo_; }
    juce::ComboBox& getSubdivisionCombo() noexcept { return subdivisionCombo_; }
    juce::Label& getSwingValueLabel() noexcept { return swingValueLabel_; }
    juce::Label& getStepTitleLabel() noexcept { return stepTitleLabel_; }
    juce::Label& getStepTimeLabel() noexcept { return stepTimeLabel_; }
    juce::Label& getStepPredictionLabel() noexcept { return stepPredictionLabel_; }
    juce::TextButton& getApplySimilarButton() noexcept { return applySimilarButton_; }
    juce::TextEditor& getPatternNameEditor() noexcept { return patternNameEditor_; }
    juce::ComboBox& getGenreCombo() noexcept { return genreCombo_; }
    juce::TextEditor& getCustomGenreEditor() noexcept { return customGenreEditor_; }
    juce::TextButton& getSaveButton() noexcept { return saveButton_; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton_; }
    juce::Viewport& getViewport() noexcept { return *viewport_; }
    ScrollableContent& getContent() noexcept { return *content_; }

    void mouseMove (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    static void log (const juce::String& text);
    static juce::String oneDecimal (float value);
    static bool hasHits (const std::vector<std::uint8_t>& steps);

    void addFixedRows();
    void setUpLabel (juce::Label& label, const juce::String& text, const juce::Font& font, juce::Colour colour);
    void setUpButton (juce::TextButton& button, juce::uint32 colour);
    void openSpectralSeparation();
    void showViewMode (int mode);
    void clearAllSteps();
    void repaintAll();
    void soundStep (int step);
    void resizeForGrid();
    void layoutSaveToggles (juce::Rectangle<int> block);
    void removeSaveToggles();
    void onReanalysis (std::uint64_t job, const MultiBandExtractor::Result& result);
    void setReanalysing (bool pending);
    juce::String gridInfoText() const;
    /** Counts every change of the rows, so a re-analysis asked for before one never replaces them. */
    void gridEdited() noexcept { ++gridEdits_; }
    void onSpectralData (const std::optional<std::vector<SpectralSlice>>& slices);
    PatternPreviewView makeView() const;

    ServiceRegistry* const registry_;
    juce::String sourceName_;
    /** Never changed after construction; shared with the worker's jobs. */
    std::shared_ptr<const juce::AudioBuffer<float>> sourceBuffer_;
    double sampleRate_ = 0.0;
    float durationSeconds_ = 0.0f;
    MultiBandExtractor::Result analysis_;
    int gridSize_ = 16;
    float bpm_ = 120.0f;
    int bars_ = 1;
    PatternStepAnalysis stepAnalysis_;
    std::vector<CategoryRow> categoryRows_;
    std::map<DrumCategory, std::unique_ptr<juce::ToggleButton>> saveButtons_;
    Result result_;

    int viewMode_ = 0;
    bool spectralDataReady_ = false;
    int gridType_ = 0;
    int selectedStep_ = -1, hoveredRow_ = -1, hoveredStep_ = -1;
    int cellSize_ = 24, subdivision_ = 16;
    PatternAudition audition_;
    std::vector<float> waveformPeaks_;
    std::vector<HitMarker> hitMarkers_;
    std::vector<SpectralSlice> spectralSlices_;
    std::uint64_t reanalysisJob_ = 0;
    std::uint64_t gridEdits_ = 0, gridEditsAtReanalysis_ = 0;
    bool reanalysisPending_ = false, spectralPending_ = false;
    juce::Rectangle<int> analysisPanelArea_;
    int contentWidth_ = 0;

    juce::Label bpmLabel_, gridInfoLabel_;
    juce::TextEditor bpmEditor_;
    juce::TextButton playButton_ { "Play Both" }, clearAllButton_ { "Clear All" }, spectralButton_ { "Spectral" };
    juce::TextButton saveButton_ { "Save Patterns" }, cancelButton_ { "Cancel" };
    juce::Label patternNameLabel_, genreLabel_, customGenreLabel_;
    juce::TextEditor patternNameEditor_, customGenreEditor_;
    juce::ComboBox genreCombo_;
    juce::Label stepsLabel_, subdivisionLabel_, gridTypeLabel_, swingLabel_, swingValueLabel_;
    juce::ComboBox stepsCombo_, subdivisionCombo_, gridTypeCombo_;
    juce::TextButton waveformButton_ { "WAVEFORM" }, spectralViewButton_ { "SPECTRAL" };
    juce::TextButton addCategoryButton_ { "+ Add Category" };
    juce::Label stepTitleLabel_, stepTimeLabel_, stepPredictionLabel_;
    juce::TextButton applySimilarButton_ { "Apply to Similar" };

    std::unique_ptr<ScrollableContent> content_;
    std::unique_ptr<juce::Viewport> viewport_;
    PatternAnalysisWorker worker_;
    juce::Component::SafePointer<juce::Component> opener_;
    bool hasOpener_ = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternPreviewDialog)
};

/** "DISCARD", else "CUSTOM", else the drum codes joined by "&", else "?". */
juce::String tagsToText (HitTags tags);

} // namespace tx5
