/*
 * Takes an AudioEngine through failed, repeated and successful connections and then counts its log
 * lines. Connecting needs a registry that holds an "audio" service; the engine then exposes that
 * service's own device manager until it is disconnected. The inner scope ends before the counting,
 * so that the destructor's messages are included.
 */
#include "audio/AudioEngine.h"

#include "core/AudioDeviceService.h"
#include "core/ServiceRegistry.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

class AudioEngineTest : public ::testing::Test
{
protected:
    ServiceRegistry registry_;
};

TEST_F (AudioEngineTest, ConnectsOnlyThroughTheAudioServiceAndLogsItsLife)
{
    test::LogCapture logs;
    {
        AudioEngine unregistered ("Alone", nullptr);
        EXPECT_FALSE (unregistered.connect()); // no registry
        AudioEngine engine ("Page", &registry_);
        EXPECT_FALSE (engine.connect()); // no "audio"

        registry_.registerService ("audio", std::make_unique<AudioDeviceService>());
        auto* service = registry_.getAs<AudioDeviceService> ("audio");
        EXPECT_TRUE (engine.connect());
        EXPECT_TRUE (engine.connect());
        EXPECT_TRUE (engine.isConnected());
        EXPECT_EQ (engine.getDeviceManager(), &service->deviceManager);
        EXPECT_EQ (engine.getDeviceSampleRate(), 0.0); // no device here

        engine.disconnect();
        EXPECT_FALSE (engine.isConnected());
        EXPECT_EQ (engine.getDeviceManager(), nullptr);
        engine.disconnect();
        EXPECT_TRUE (engine.connect()); // the destructor disconnects
    }
    EXPECT_EQ (logs.count ("[AudioEngine:Page] Created"), 1);
    // Three calls to connect succeed, but the one made while already connected logs nothing, which
    // leaves two lines.
    EXPECT_EQ (logs.count ("[AudioEngine:Page] Connected to AudioDeviceService"), 2);
    // One line comes from the first explicit disconnect and one from the destructor; the repeated
    // disconnect is silent.
    EXPECT_EQ (logs.count ("[AudioEngine:Page] Disconnected"), 2);
    EXPECT_EQ (logs.count ("[AudioEngine:Page] Destroyed"), 1);
}

} // namespace
} // namespace tx5
