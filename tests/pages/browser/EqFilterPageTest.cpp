/*
 * Drives a browser page through its filter callbacks and through its filter bar's own buttons,
 * then checks which sample indices stay visible. The base fixture loads a folder of generated
 * audio, waits for the analysis and keeps a pointer to the page's bar. A second fixture puts a
 * stub classifier in place first and loads a drum kit, so that the bar has letters to click.
 * Loading has to come before any use of the bar, because the pointer is null until then.
 */
#include "BrowserPageTestSupport.h"

#include "support/LogCapture.h"

#include <numeric>

namespace tx5
{
namespace
{

using test::pumpMessages;
using test::pumpUntil;

// Counts up from 0, so 3 gives {0, 1, 2} and 0 gives the empty set.
std::set<int> firstIndices (int count)
{
    std::set<int> indices;
    for (int i = 0; i < count; ++i)
        indices.insert (i);
    return indices;
}

class EqFilterPage : public test::BrowserPageFixture
{
protected:
    void loadAnalysed (const juce::File& folder, int count)
    {
        loadAndWait (folder, count, true);
        bar_ = page_->getFilterBar();
        ASSERT_NE (bar_, nullptr);
        // The page's flag and the bar's state are polled together because the tests read both: the
        // page for what is visible, the bar for its samples and buttons.
        ASSERT_TRUE (pumpUntil ([&] { return ! page_->isAnalysisRunning() && bar_->getLoadingState() == EqDividerComponent::complete; }, 20000));
        pumpMessages (50);
    }

    std::set<int> visible() const
    {
        // Copying into a set makes the comparison independent of the order in which the page lists
        // its indices.
        const auto& filtered = page_->getFilteredIndices();
        return { filtered.begin(), filtered.end() };
    }

    EqDividerComponent* bar_ = nullptr;
};

struct RangeCase
{
    float minHz, maxHz;
    int matches; // the first n sample indices; -1: none of them but one past the list
    bool filters;
};

TEST_F (EqFilterPage, AResultFiltersUnlessEmptyOrEverythingButANarrowRangeAlwaysDoes)
{
    loadAnalysed (test::makeOneShotFolder ("rule", 10), 10);
    // Over the full axis the number of matches decides: 0 or 10 of 10 do not filter, 3 and 9 do. A
    // narrower range filters whatever matches, so 100 to 5000 Hz with no match hides the whole
    // list, and 20 to 19000 Hz counts as a filter even though all ten match.
    const RangeCase cases[] = { { 20.0f, 20000.0f, 10, false }, { 20.0f, 20000.0f, 0, false }, { 20.0f, 20000.0f, 3, true },
                                { 20.0f, 20000.0f, 9, true },   { 100.0f, 5000.0f, 0, true },  { 100.0f, 5000.0f, 10, true },
                                { 20.0f, 19000.0f, 10, true } };
    for (const auto& c : cases)
    {
        const auto indices = firstIndices (c.matches);
        page_->onEqFiltersChanged (c.minHz, c.maxHz, indices);
        EXPECT_EQ (page_->hasFrequencyFilter(), c.filters) << c.minHz << "-" << c.maxHz << " " << c.matches;
        // Without a filter the ten samples are all visible, also in the case where the callback
        // was handed an empty set.
        EXPECT_EQ (visible(), c.filters ? indices : firstIndices (10)) << c.minHz << "-" << c.maxHz << " " << c.matches;
        // The range is stored even when it does not filter.
        EXPECT_EQ (page_->getFilterMinHz(), c.minHz);
        EXPECT_EQ (page_->getFilterMaxHz(), c.maxHz);
    }

    // A category letter follows the selection rule and leaves the stored range alone.
    page_->onEqFiltersChanged (300.0f, 4000.0f, firstIndices (10));
    // The range of 300 to 4000 Hz set just before would filter by itself. The two false cases
    // therefore show that a category call is judged by its matches alone: 4 of 10 filter, 10 and 0
    // do not.
    const std::pair<int, bool> categoryCases[] = { { 4, true }, { 10, false }, { 0, false } };
    for (const auto& [matches, filters] : categoryCases)
    {
        page_->onMLCategoryFilterChanged (1, firstIndices (matches));
        EXPECT_EQ (page_->hasFrequencyFilter(), filters) << matches;
        EXPECT_EQ (visible(), filters ? firstIndices (matches) : firstIndices (10)) << matches;
        EXPECT_EQ (page_->getFilterMinHz(), 300.0f);
        EXPECT_EQ (page_->getFilterMaxHz(), 4000.0f);
    }
}

TEST_F (EqFilterPage, AFilterGoesToTheFirstBatchAndClearsTheSelectionAnExclusionKeepsIt)
{
    // At 20 tiles a batch, 45 samples make three batches, so there is a second one to move to.
    loadAnalysed (test::makeOneShotFolder ("batches", 45), 45);
    // Sets up what a filter has to undo: two selected samples and a position on the second batch.
    // Selection goes by the sample index a tile carries, not by the tile's place in the grid.
    const auto select = [&]
    {
        page_->setTileSelected (page_->getTile (0)->index_, true);
        page_->setTileSelected (page_->getTile (1)->index_, true);
        page_->nextBatch();
        ASSERT_EQ (page_->getBatchIndex(), 1);
    };

    select();
    test::LogCapture logs;
    page_->onEqFiltersChanged (20.0f, 20000.0f, firstIndices (30));
    EXPECT_EQ (page_->getBatchIndex(), 0);
    EXPECT_TRUE (page_->getSelectedIndices().empty());
    EXPECT_EQ (page_->getSelectedLabel().getText(), "0 selected");
    // The label counts from one while getBatchIndex counts from zero. Thirty matches at 20 a batch
    // give the two batches.
    EXPECT_EQ (page_->getBatchLabel().getText(), "Batch 1 of 2");
    EXPECT_TRUE (logs.contains ("[Browser] [FILTER] isColorFilter=true, isFrequencyFilter=false, hasFrequencyFilter_=true"));
    EXPECT_TRUE (logs.contains ("[Browser] [OK] EQ filter update complete in "));

    // Runs on the 30 samples the first filter left, which still fill a second batch. The five
    // matches that follow would fit in one.
    select();
    page_->onMLCategoryFilterChanged (0, firstIndices (5));
    EXPECT_EQ (page_->getBatchIndex(), 0);
    EXPECT_TRUE (page_->getSelectedIndices().empty());
    EXPECT_TRUE (logs.contains ("[Browser] [ML-FILTER] ML category filter update complete"));

    // Excluding the one colour of these samples hides them all and keeps the selection.
    page_->onEqFiltersChanged (20.0f, 20000.0f, {});
    // The empty selection over the full range has just lifted the category filter, so the
    // exclusion below acts on all 45 samples and not on the last five.
    page_->setTileSelected (page_->getTile (0)->index_, true);
    ASSERT_FALSE (bar_->getColourButtons().empty());
    bar_->excludeColour (bar_->getColourButtons()[0].colour);
    EXPECT_EQ (page_->getSelectedIndices().size(), 1u);
    EXPECT_EQ (page_->getExcludedIndices().size(), 45u);
    EXPECT_TRUE (visible().empty());
    bar_->clearAllExclusions();
    EXPECT_EQ (visible().size(), 45u);
}

// Kicks, snares and hats; a stand-in model names each by its file name, so the bar gets its letters.
juce::File makeDrumKit()
{
    auto folder = test::makeTempFolder ("kit");
    const auto rate = 44100.0;
    for (int i = 0; i < 10; ++i)
    {
        // The kicks run from 48 to 75 Hz and the tones under the snares from 190 to 235 Hz, so the
        // two groups stay apart in pitch.
        auto kick = test::makeSine (48.0 + 3.0 * i, rate, 0.3, 1, 0.9f);
        auto snare = test::makeNoiseBursts ({ 0.0 }, 0.15, rate, 0.2, 1, 0.5f);
        // Reads as many samples from the tone as the snare holds, so both are made with the same
        // rate and the same length of 0.2. A shorter tone would be read past its end.
        snare.addFrom (0, 0, test::makeSine (190.0 + 5.0 * i, rate, 0.2, 1, 0.5f), 0, 0, snare.getNumSamples());
        auto hat = test::makeNoiseBursts ({ 0.0 }, 0.06, rate, 0.08, 1, 0.6f);
        auto* h = hat.getWritePointer (0);
        // Runs backwards so that h[n - 1] still holds its original value when it is subtracted.
        // The values 1, 3, 6 become 1, 2, 3; going forwards would give 4 for the last one.
        for (int n = hat.getNumSamples() - 1; n > 0; --n) // a first difference: the noise moves up to the top
            h[n] -= h[n - 1];
        // An exponential decay with a time constant of 0.08 s: at 44100 Hz the kick has fallen to
        // about 37 % after 3528 samples.
        for (int n = 0; n < kick.getNumSamples(); ++n)
            kick.setSample (0, n, kick.getSample (0, n) * std::exp (-static_cast<float> (n) / static_cast<float> (rate * 0.08)));
        const auto number = juce::String (i).paddedLeft ('0', 2);
        // The prefixes are a contract with the stub classifier and with indicesNamed, which both
        // go by the start of the file name. Renaming a file here means changing them too.
        test::writeAudioFile (folder.getChildFile ("kick_" + number + ".wav"), kick, rate);
        test::writeAudioFile (folder.getChildFile ("snare_" + number + ".wav"), snare, rate);
        test::writeAudioFile (folder.getChildFile ("hat_" + number + ".wav"), hat, rate);
    }
    return folder;
}

class EqFilterKit : public EqFilterPage
{
protected:
    // The classifier has to be set before the kit is loaded, because loading runs the analysis
    // that supplies the bar's categories.
    void SetUp() override
    {
        EqFilterPage::SetUp();
        page_->setMLClassifier ([] (const juce::File& file)
                                {
                                    DrumMLClassifier::Result result;
                                    result.modelReady = true;
                                    const auto name = file.getFileName();
                                    // A name that starts with neither kick nor snare becomes class
                                    // 2, which in this kit means the hats.
                                    result.predictedClass = name.startsWith ("kick") ? 0 : name.startsWith ("snare") ? 1 : 2;
                                    result.confidence = 0.9f;
                                    return result;
                                },
                                true);
        loadAnalysed (makeDrumKit(), 30);
    }

    // A sample's index is its position in the page's file list, so the expected set is read from
    // that list and does not assume an order of loading.
    std::set<int> indicesNamed (const juce::String& prefix) const
    {
        std::set<int> indices;
        for (int i = 0; i < page_->getAllFiles().size(); ++i)
            if (page_->getAllFiles()[i].getFileName().startsWith (prefix))
                indices.insert (i);
        return indices;
    }

    // Returns null when the bar has no such letter. The pointer refers to the bar's own entry, so
    // look it up again after the buttons may have been rebuilt.
    const EqDividerComponent::CategoryButton* letter (const juce::String& text) const
    {
        for (const auto& entry : bar_->getCategoryButtons())
            if (entry.letter == text)
                return &entry;
        return nullptr;
    }
};

TEST_F (EqFilterKit, LettersAndColoursFilterTheGridAndResetShowsEverything)
{
    // These assertions come first because the clicks below dereference the result of letter
    // without a check.
    ASSERT_EQ (bar_->getSamples().size(), 30u);
    ASSERT_EQ (bar_->getCategoryButtons().size(), 3u);
    for (const auto* text : { "K", "S", "H" })
        ASSERT_NE (letter (text), nullptr) << text;

    letter ("S")->button->onClick();
    EXPECT_TRUE (page_->hasFrequencyFilter());
    EXPECT_EQ (visible(), indicesNamed ("snare"));

    // A colour button shows every sample within one of its colour.
    const auto& button = bar_->getColourButtons().front();
    button.button->onClick();
    std::set<int> ofColour;
    // The expected set is gathered from all the bar's samples, not from the snares shown before,
    // so a colour click has to replace the letter filter and not narrow it.
    for (const auto& [index, entry] : bar_->getSamples())
        if (filterbar::coloursMatch (entry.colour, button.colour))
            ofColour.insert (index);
    EXPECT_EQ (visible(), ofColour.size() < 30 ? ofColour : firstIndices (30));
    // The grid holds one batch, so the tiles stop at 20 even when more samples match.
    EXPECT_EQ (page_->getNumTiles(), juce::jmin (20, static_cast<int> (visible().size())));

    bar_->getResetButton().onClick();
    EXPECT_FALSE (page_->hasFrequencyFilter());
    EXPECT_EQ (visible().size(), 30u);
}

TEST_F (EqFilterKit, ResetWhileTheAnalysisRunsLeavesNoSampleHidden)
{
    // As while analysing: the bar knows three of the thirty samples, and a range hides the rest.
    bar_->clearSamples();
    // At 100 Hz the three samples lie inside the range of 50 to 200 Hz used below.
    for (const auto index : { 0, 1, 2 })
        bar_->addSample (index, 100.0f, "early", juce::Colour (0xffff0066), 0);
    page_->onEqFiltersChanged (50.0f, 200.0f, { 0, 1, 2 });
    ASSERT_EQ (visible().size(), 3u);

    // The reset has to bring back the page's thirty files. Selecting only the samples the bar
    // knows would leave 27 hidden.
    bar_->getResetButton().onClick();
    EXPECT_FALSE (page_->hasFrequencyFilter());
    EXPECT_EQ (visible().size(), 30u);
}

TEST_F (EqFilterKit, ScreenshotOfTheAnalysedKitWithItsFilterBar)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    page_->setSize (1280, 900);
    page_->addToDesktop (0);
    page_->setVisible (true);
    pumpMessages (100);
    ASSERT_TRUE (bar_->isShowing());

    // At a scale of 1 an image pixel equals a page coordinate, which lets the scans below use
    // component bounds directly.
    const auto image = page_->createComponentSnapshot (page_->getLocalBounds(), true, 1.0f);
    // Bounds inside the bar are relative to the bar, so they are converted to page coordinates
    // before the image is read.
    const auto barArea = page_->getLocalArea (bar_, bar_->getLocalBounds());
    EXPECT_EQ (barArea.getHeight(), 112);

    // Each letter's outline shows in its colour, and the spectrum holds the samples' lines.
    for (const auto& entry : bar_->getCategoryButtons())
    {
        const auto bounds = page_->getLocalArea (bar_, entry.button->getBounds());
        int lit = 0;
        for (int x = bounds.getX(); x < bounds.getRight(); ++x)
            for (int y = bounds.getY(); y < bounds.getBottom(); ++y)
                lit += image.getPixelAt (x, y).getBrightness() > 0.5f ? 1 : 0;
        // Asking for more than 20 bright pixels keeps a few stray ones from passing for an
        // outline.
        EXPECT_GT (lit, 20) << entry.letter;
    }
    const auto area = bar_->getSpectrumArea() + barArea.getPosition();
    // Scans a single row at mid-height and counts the bright columns, so a sample's line has to
    // reach the middle of the spectrum to be counted.
    int lineColumns = 0;
    for (int x = area.getX(); x < area.getRight(); ++x)
        lineColumns += image.getPixelAt (x, area.getCentreY()).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT (lineColumns, 3);

    const auto shot = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("browser_filter_bar.png");
    EXPECT_TRUE (test::saveSnapshot (*page_, shot));
    page_->removeFromDesktop();
}

} // namespace
} // namespace tx5
