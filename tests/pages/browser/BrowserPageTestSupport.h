#pragma once

#include "core/EventBus.h"

#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "pages/browser/SampleBrowserPage.h"
#include "pages/browser/SampleBrowserTile.h"

#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tx5::test
{

/** Writes count one-shots "hit_NN.wav" (short sine bursts) into a fresh folder. */
inline juce::File makeOneShotFolder (const juce::String& name, int count, double seconds = 0.05)
{
    auto folder = makeTempFolder (name);
    const auto tone = makeSine (220.0, 44100.0, seconds, 1, 0.6f);
    for (int i = 0; i < count; ++i)
        writeAudioFile (folder.getChildFile ("hit_" + juce::String (i).paddedLeft ('0', 2) + ".wav"), tone, 44100.0);
    return folder;
}

/** A page on a registry and bus of its own, recording every "browser.page.changed". */
class BrowserPageFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ServiceLocator::initialise (&registry_, &bus_);
        pageChangedId_ = bus_.subscribe ("browser.page.changed", [this] (const juce::var& payload) { pageChanges_.push_back (payload); });
        page_ = std::make_unique<SampleBrowserPage> (InstanceServices::fromLocator());
        page_->setSize (1200, 900);
    }

    void TearDown() override
    {
        page_.reset();
        bus_.unsubscribe ("browser.page.changed", pageChangedId_);
        ServiceLocator::shutdown();
    }

    /** Loads and waits until the scan is applied and the grid is built. */
    void loadAndWait (const juce::File& folder, int expectedFiles, bool instant = false)
    {
        const auto changesBefore = pageChanges_.size();
        page_->loadFolder (folder, instant);
        ASSERT_TRUE (pumpUntil ([&] {
            return page_->getAllFiles().size() == expectedFiles && ! page_->isProgressiveBuildActive()
                   && pageChanges_.size() > changesBefore;
        }));
    }

    /** Waits until the analysis the last load started has run to its end, so the colours, model results and
        cache entries it writes can be read. A load starts it a moment later, and files cached before are
        cached already: only the run's own end tells. */
    void waitForAnalysisEnd()
    {
        ASSERT_TRUE (pumpUntil ([&] { return page_->isAnalysisComplete() && ! page_->isAnalysisRunning(); }, 10000));
    }

    juce::StringArray lastPagePaths() const
    {
        juce::StringArray paths;
        if (! pageChanges_.empty())
            if (auto* array = pageChanges_.back().getArray())
                for (const auto& path : *array)
                    paths.add (path.toString());
        return paths;
    }

    /** The full paths of the current batch, read from the visible list. */
    juce::StringArray batchPathsFromModel() const
    {
        juce::StringArray paths;
        const auto& visible = page_->getFilteredIndices();
        const auto start = page_->getBatchIndex() * 20;
        for (int p = start; p < juce::jmin (visible.size(), start + 20); ++p)
            paths.add (page_->getAllFiles()[visible[p]].getFullPathName());
        return paths;
    }

    ServiceRegistry registry_;
    EventBus bus_;
    std::uint64_t pageChangedId_ = 0;
    std::vector<juce::var> pageChanges_;
    std::unique_ptr<SampleBrowserPage> page_;
};

} // namespace tx5::test
