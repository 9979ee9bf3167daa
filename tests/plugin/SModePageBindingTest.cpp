#include "plugin/TX5AudioProcessor.h"

#include "core/DetachedJobs.h"
#include "core/RootComponent.h"
#include "core/ServiceLocator.h"
#include "pages/smode/SModePage.h"
#include "plugin/TX5AudioProcessorEditor.h"
#include "separation/SModeService.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

/** An editor in a window, as a host opens it, and its S-Mode page. */
struct OpenEditor
{
    explicit OpenEditor (TX5AudioProcessor& processor) : editor (processor.createEditor())
    {
        editor->addToDesktop (0);
        if (auto* root = static_cast<TX5AudioProcessorEditor&> (*editor).getRootComponent())
            page = dynamic_cast<SModePage*> (root->getPage (RootComponent::smodePage));
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor;
    SModePage* page = nullptr;
};

std::vector<juce::String> laneRecords (const SModePage& page)
{
    std::vector<juce::String> records;
    for (int i = 0; i < page.getNumLanes(); ++i)
        records.push_back (juce::JSON::toString (page.getLane (i)->toVar(), true));
    return records;
}

} // namespace

TEST (SModePageBinding, ThePluginsSModePageSavesItsLanesChildAndLetsGoWithTheEditor)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    TX5AudioProcessor processor;
    ServiceLocator::shutdown();
    const int before = processor.getAppState().getNumBindings();
    juce::MemoryBlock state;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->addToDesktop (0);
        auto* root = static_cast<TX5AudioProcessorEditor&> (*editor).getRootComponent();
        ASSERT_NE (root, nullptr);
        auto* page = dynamic_cast<SModePage*> (root->getPage (RootComponent::smodePage));
        ASSERT_NE (page, nullptr);
        EXPECT_TRUE (page->hasStateBinding());
        processor.getStateInformation (state);
        const auto child = processor.getAppState().getRoot().getChildWithName ("smodePage");
        ASSERT_TRUE (child.isValid());
        EXPECT_EQ ((int) child["version"], 1);
        EXPECT_EQ ((int) child.getProperty ("laneCount", -1), 0);
    }
    test::pumpMessages (20);
    EXPECT_EQ (processor.getAppState().getNumBindings(), before);

    // A second instance reads the block without the page: nothing to restore, nothing lost.
    TX5AudioProcessor second;
    second.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (second.getAppState().getRoot().getChildWithName ("smodePage").isValid());
}

} // namespace tx5

namespace tx5
{

TEST (SModePageBinding, ThreeLanesSurviveTheEditorClosingAndAStateBlockReadByAnotherInstance)
{
    TX5_SKIP_WITHOUT_DISPLAY();
    constexpr double rate = 11025.0;
    const auto folder = test::makeTempFolder ("smodePage");
    juce::Array<juce::File> stemFiles;
    for (const char* name : { "Vocals", "Bass", "Drums", "Other" })
    {
        stemFiles.add (folder.getChildFile (juce::String ("song_") + name + ".wav"));
        ASSERT_TRUE (test::writeAudioFile (stemFiles.getLast(), test::makeSine (110.0 * stemFiles.size(), rate, 2.0, 2), rate));
    }

    TX5AudioProcessor processor;
    auto* smode = processor.getRegistry()->getAs<SModeService> ("smode");
    ASSERT_NE (smode, nullptr);
    smode->sourceFile = folder.getChildFile ("song.wav");
    smode->loadStemAudio (stemFiles);
    smode->model.bpm = 120.0;
    for (int s = 0; s < 4; ++s)
        for (int k = 0; k < 4; ++k)
            smode->model.addSegment (s, k * 5000, (k + 1) * 5000);

    std::vector<juce::String> saved;
    {
        OpenEditor open (processor);
        ASSERT_NE (open.page, nullptr);
        auto& page = *open.page;
        ASSERT_EQ (page.getNumLanes(), 1) << "the lane the stems bring";
        page.addLane();
        page.addLane();
        ASSERT_EQ (page.getNumLanes(), 3);
        for (int i = 0; i < 3; ++i)
        {
            auto* lane = page.getLane (i);
            lane->getBarsBox().setSelectedId (i + 2, juce::sendNotificationSync);        // 4, 8 and 16 bars
            lane->getSubdivisionBox().setSelectedId (i + 2, juce::sendNotificationSync); // 2, 4 and 8 a bar
            lane->shuffle();
            ASSERT_FALSE (lane->getState().slots.empty()) << i;
        }
        saved = laneRecords (page);
    }
    test::pumpMessages (10);
    const auto child = processor.getAppState().getRoot().getChildWithName ("smodePage");
    EXPECT_EQ ((int) child.getProperty ("laneCount"), 3);
    EXPECT_EQ (child.getNumChildren(), 3);

    juce::MemoryBlock block;
    {
        OpenEditor reopened (processor);
        ASSERT_NE (reopened.page, nullptr);
        auto& page = *reopened.page;
        ASSERT_TRUE (test::pumpUntil ([&] { return laneRecords (page) == saved; }));
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (page.getLane (i)->getBarsBox().getSelectedId(), i + 2);
            EXPECT_EQ (page.getLane (i)->getSubdivisionBox().getSelectedId(), i + 2);
            EXPECT_EQ (page.getLane (i)->getLaneIndex(), i);
        }
        processor.getStateInformation (block);
    }

    // Another instance loads the block while its editor is open: the stems come back from their files, then
    // the lanes (the segments are saved by no binding, so the slots name segments that are gone).
    TX5AudioProcessor other;
    OpenEditor open (other);
    ASSERT_NE (open.page, nullptr);
    other.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (test::pumpUntil ([&] { return laneRecords (*open.page) == saved; }, 10000));
    EXPECT_EQ (open.page->getNumStemViews(), 4);
    EXPECT_TRUE (waitForDetachedJobs (20000));
}

} // namespace tx5
