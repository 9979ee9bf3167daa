/*
 * Runs the engine lab page against the real generator and variation services, from a chosen input
 * file to the finished files in the grid. The fixture registers both services on one bus, and the
 * page finds them through the service locator, so the locator has to be set up before a page is
 * built. One test generates with the engines the page offers, the other feeds in a file that is
 * not audio. Results arrive later, so both tests pump until the grid shows the expected state.
 */
#include "core/EventBus.h"

#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "core/platform/UserFolders.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "variation/EngineLabPage.h"
#include "variation/GeneratorService.h"
#include "variation/VariationService.h"
#include "VariationTestSupport.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

/** The page on the program's own variation and generator services, as the application registers them. */
class EngineLabRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Goes before the services are built, so the test doesn't start with a settings file left
        // by an earlier run.
        getSettingsFile (".settings").deleteFile();
        auto generator = std::make_unique<GeneratorService> (&bus_);
        // Taken before the move below, because the variation service needs the generator's address
        // after the unique_ptr has given it up.
        auto* generatorPtr = generator.get();
        registry_.registerService ("variation.generator", std::move (generator));
        registry_.registerService ("variation", std::make_unique<VariationService> (&bus_, generatorPtr));
        registry_.initialiseAll();
        ServiceLocator::initialise (&registry_, &bus_);

        // A 1 s hit: a noise click over a decaying low tone.
        auto hit = test::makeSine (60.0, 44100.0, 1.0, 1, 0.6f, 0.0, 0.4);
        const auto click = test::makeNoiseBursts ({ 0.0 }, 0.02, 44100.0, 1.0, 1, 0.5f);
        // Both buffers are made for 1 s at 44100 Hz, so the click covers the whole length that is
        // added here.
        hit.addFrom (0, 0, click, 0, 0, hit.getNumSamples());
        input_ = test::makeTempFolder ("road").getChildFile ("kick.wav");
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE (test::writeAudioFile (input_, hit, 44100.0));
    }

    void TearDown() override
    {
        // The page goes first, while the services and the locator it was built from are still up.
        page_.reset();
        registry_.shutdownAll();
        ServiceLocator::shutdown();
        getSettingsFile (".settings").deleteFile();
    }

    // Members are destroyed in reverse order, so the bus outlives the registry, whose services
    // were given its address.
    EventBus bus_;
    ServiceRegistry registry_;
    std::unique_ptr<EngineLabPage> page_;
    juce::File input_;
};

TEST_F (EngineLabRoad, EachOfTheEightNamesFillsTheGridWithItsFiles)
{
    // Listens before the page exists, and leaves scope before TearDown begins.
    test::VariationEventLog started (bus_, { "tx5.variation.generation.started" });
    page_ = std::make_unique<EngineLabPage> (InstanceServices::fromLocator());
    page_->setSize (1100, 700);
    page_->fileChosen (input_);
    page_->getCountSlider().setValue (2);
    page_->getRateSlider().setValue (0.6);
    page_->getStrengthSlider().setValue (0.4);

    juce::AudioBuffer<float> original;
    double originalRate = 0.0;
    ASSERT_TRUE (test::readAudioFile (input_, original, originalRate));

    auto& box = page_->getEngineBox();
    auto& grid = page_->getVariationGrid();
    const auto variations = GeneratorService::getVariationsFolder();
    // The names come from the box itself, so an added engine is covered without a change here. The
    // checks after the loop do expect "ddsp_noise" to be the last entry.
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        const auto name = box.getItemText (i);
        // The synchronous notification runs the box's listeners before generateVariations is
        // called.
        box.setSelectedItemIndex (i, juce::sendNotificationSync);
        page_->generateVariations();
        // Cell 1 is the last of the two, and the cast fails while it holds something other than a
        // finished item.
        ASSERT_TRUE (test::pumpUntil ([&] {
            return grid.getNumCells() == 2 && dynamic_cast<VariationExpansionGrid::Item*> (grid.getCell (1)) != nullptr;
        }, 60000)) << name;

        EXPECT_EQ (started.of ("tx5.variation.generation.started").back().payload["engine"].toString(), name);
        juce::StringArray names;
        for (int cell = 0; cell < 2; ++cell)
        {
            const auto file = static_cast<VariationExpansionGrid::Item*> (grid.getCell (cell))->getFile();
            EXPECT_TRUE (file.existsAsFile()) << name;
            EXPECT_TRUE (file.isAChildOf (variations)) << name;
            names.add (file.getFileName());
            // Has to be an ASSERT, since the next lines dereference the sample.
            ASSERT_NE (grid.getCachedSample (file), nullptr) << name;
            EXPECT_GT (grid.getCachedSample (file)->buffer.getNumSamples(), 0) << name;
            EXPECT_FALSE (test::sameSamples (grid.getCachedSample (file)->buffer, original)) << name << ": a copy of the input";
        }
        // Checks the order as well: cell 0 must show var_00.wav and cell 1 var_01.wav.
        EXPECT_EQ (names, juce::StringArray ({ "var_00.wav", "var_01.wav" })) << name;
    }

    // The last Generate made "ddsp_noise" and the page's settings the service's defaults.
    auto* service = registry_.getAs<VariationService> ("variation");
    EXPECT_EQ (service->defaultEngine, "ddsp_noise");
    // The sliders were given doubles, so the stored floats are compared with a tolerance.
    EXPECT_FLOAT_EQ (service->mutationRate, 0.6f);
    EXPECT_FLOAT_EQ (service->mutationStrength, 0.4f);
    EXPECT_TRUE (service->preserveADSR);
}

// The generator fails on an input it cannot open: the page's wait ends with the generator's own text.
TEST_F (EngineLabRoad, AFailedGenerationEndsTheWaitWithItsError)
{
    // The extension fits but the content is plain text, so the failure comes from opening the file
    // and not from a missing one.
    const auto notAudio = input_.getSiblingFile ("not_audio.wav");
    ASSERT_TRUE (notAudio.replaceWithText ("not audio"));
    page_ = std::make_unique<EngineLabPage> (InstanceServices::fromLocator());
    page_->setSize (1100, 700);
    page_->fileChosen (notAudio);
    page_->getCountSlider().setValue (2);
    page_->generateVariations();

    auto& grid = page_->getVariationGrid();
    // Matches the whole text, so rewording the message in the generator makes this wait time out.
    // The text then showing is printed.
    ASSERT_TRUE (test::pumpUntil ([&] { return grid.getProgressText() == "Failed to open input reader"; }, 60000))
        << grid.getProgressText();
    EXPECT_EQ (grid.getNumCells(), 0);
}

} // namespace
} // namespace tx5
