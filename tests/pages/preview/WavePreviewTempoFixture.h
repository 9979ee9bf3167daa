/*
 * Gives tempo tests a page whose detection runs on a real BeatAnalysisService, reached through a
 * registry and the ServiceLocator. The service is registered and the locator set before the page
 * is built, because the page takes its services from the locator.
 */
#pragma once

#include "pages/preview/WavePreviewPage.h"

#include "analysis/tempo/BeatAnalysisService.h"
#include "core/DetachedJobs.h"
#include "core/InstanceServices.h"
#include "core/ServiceLocator.h"
#include "core/ServiceRegistry.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace tx5
{

/** A page with the registry's tempo service, as the program has it. */
class WavePreviewTempoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto service = std::make_unique<BeatAnalysisService> (nullptr);
        service->initialise();
        registry_.registerService ("beatAnalysis", std::move (service));
        ServiceLocator::initialise (&registry_, nullptr);
        folder_ = test::makeTempFolder ("tempo");
        // Four bars at 120 BPM.
        loop_ = folder_.getChildFile ("four_bars.wav");
        ASSERT_TRUE (test::writeAudioFile (loop_, test::makeClickTrack (120.0, 44100.0, 8.0, 2), 44100.0));
        page_ = std::make_unique<WavePreviewPage> (InstanceServices::fromLocator());
        page_->setSize (1100, 750);
    }

    void TearDown() override
    {
        // The reverse of SetUp: page first, then the jobs it started, and the registry last, since
        // a running detection may still use the service.
        page_.reset();
        waitForDetachedJobs (5000);
        test::pumpMessages (20);
        registry_.shutdownAll();
        ServiceLocator::shutdown();
    }

    void loadAndWaitForAnalyses()
    {
        page_->loadFile (loop_);
        // The placeholder is there as soon as loadFile returns, before any message is pumped.
        EXPECT_EQ (page_->getBpmEditor().getText(), "...");
        ASSERT_TRUE (test::pumpUntil ([this] { return page_->tempoReady_ && page_->spectralColorsReady_; }, 10000));
    }

    ServiceRegistry registry_;
    juce::File folder_, loop_;
    std::unique_ptr<WavePreviewPage> page_;
};

} // namespace tx5
