#pragma once

#include "core/ClosesWithOpener.h"
#include "patterns/PatternLibraryModel.h"
#include "patterns/PatternPreviewEngine.h"
#include "patterns/PatternSetItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace tx5
{

class ServiceRegistry;

/** The modal pattern library: the genres of the user's and the shipped pattern stores, the sets of the chosen
    genre as rows, a search box that keeps the genres and sets whose names hold its text (a set by the title its
    row shows, a genre also by the titles of its sets, a set also by its genre's name), audition through a preview engine, tempo, variation,
    and renaming or deleting the user's sets. Message thread; the preview engine reads the shown set on its own threads, so it is stopped before
    the list changes. */
class PatternLibraryDialog final : public juce::Component,
                                   public juce::ListBoxModel,
                                   public PatternSetItem::Owner
{
public:
    using SampleSource = std::function<juce::File (DrumCategory)>;

    /** Runs the dialog modally and returns a copy of the chosen set (variation included), or null when it was
        cancelled or closed, also by the parent's deletion. The window is not placed relative to the parent. */
    static std::unique_ptr<PatternSet> showDialog (ServiceRegistry* registry, juce::Component* parent,
                                                   const juce::String& currentGenre, SampleSource sampleSource,
                                                   float initialVariation);

    /** The preview plays through this registry's audio outlet. */
    explicit PatternLibraryDialog (ServiceRegistry* registry);
    ~PatternLibraryDialog() override;

    void loadGenres();
    void selectGenre (int index);
    void loadPatternsForGenre (const juce::String& genre);
    void applyVariationToPatterns();
    void selectPattern (int index);
    void rebuildPatternList();
    void showPatternContextMenu (int index, juce::Point<int> screenPosition);
    void deleteUserPattern (int index);
    void renameUserPattern (int index);

    const std::vector<GenreEntry>& getGenres() const noexcept { return genres_; }
    int getSelectedGenreIndex() const noexcept { return selectedGenreIndex_; }
    const std::vector<PatternSet>& getCurrentPatternSets() const noexcept { return currentPatternSets_; }
    const std::vector<PatternSet>& getBasePatternSets() const noexcept { return basePatternSets_; }
    int getSelectedPatternIndex() const noexcept { return selectedPatternIndex_; }
    const std::vector<std::unique_ptr<PatternSetItem>>& getPatternItems() const noexcept { return patternItems_; }
    PatternPreviewEngine& getPreviewEngine() noexcept { return previewEngine_; }
    float getVariation() const noexcept { return variation_; }

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;

    const PatternSet* patternSetAt (int index) const override;
    void patternRowPressed (int index, bool isPopupButton, juce::Point<int> screenPosition) override;
    void patternRowDoubleClicked (int index) override;
    int listPositionOf (int index) const override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int contentWidth = 900;
    static constexpr int contentHeight = 600;

private:
    void layoutPatternRows();

    void stopPreviewIfPlaying();
    void applySearch();
    bool genreMatchesSearch (const juce::String& genre);
    void showSetsMatchingSearch();
    void pickRandomPattern();
    void applyDeletion (const juce::StringArray& ids, const juce::String& genreName);
    void applyRename (const std::vector<UserPattern>& patterns, const juce::String& newName);
    void reloadSelectedGenre();
    void initialiseVariation (float amount);
    bool isValidPatternIndex (int index) const noexcept;

    std::vector<GenreEntry> allGenres_; // genres_ holds those the search keeps
    std::vector<GenreEntry> genres_;
    int selectedGenreIndex_ = -1;
    std::vector<PatternSet> currentPatternSets_;
    int selectedPatternIndex_ = -1;

    juce::ListBox genreList_ { "GenreList", this };
    juce::Viewport patternViewport_;
    juce::Component patternListContent_;
    juce::TextEditor searchBox_;
    juce::Label titleLabel_;
    juce::TextButton randomBtn_ { "Random" };
    juce::TextButton useBtn_ { "Use Selected" };
    juce::TextButton cancelBtn_ { "Cancel" };
    juce::TextButton playBtn_ { "Play" };
    juce::TextButton stopBtn_ { "Stop" };
    juce::Label bpmLabel_;
    juce::Slider bpmSlider_;
    juce::Label variationLabel_;
    juce::Slider variationSlider_;

    double previewBpm_ = 120.0;
    float variation_ = 0.0f;
    std::vector<PatternSet> basePatternSets_;
    std::vector<PatternSet> variedPatternSets_; // every set of the genre; currentPatternSets_ those the search keeps
    std::vector<int> shownSetIndices_;          // the position in variedPatternSets_ of each shown set
    std::map<juce::String, juce::StringArray> setTitlesOfGenre_; // filled as the search asks, cleared on changes
    PatternPreviewEngine previewEngine_;
    std::vector<std::unique_ptr<PatternSetItem>> patternItems_;
    ClosesWithOpener closesWithOpener_;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PatternLibraryDialog)
    JUCE_DECLARE_NON_COPYABLE (PatternLibraryDialog)
};

} // namespace tx5
