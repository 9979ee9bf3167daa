/*
 * Calls registerAppServices on an empty registry, then checks which keys exist and compares the
 * complete captured log with an expected list. The log stands in for the registration order, so
 * adding, moving or rewording a registration message means changing that list too. Afterwards the
 * registered services go through one initialise and shutdown pass.
 */
#include "app/ServiceSetup.h"

#include "core/platform/UserFolders.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

TEST (ServiceSetup, RegistersEveryKeyInStartupOrder)
{
    ServiceRegistry registry;
    EventBus bus;
    juce::StringArray lines;
    {
        // The capture lives in its own scope and its lines are copied out before it ends, so later
        // messages from initialiseAll and shutdownAll cannot enter the comparison.
        test::LogCapture logger;
        registerAppServices (registry, bus);
        lines = logger.lines();
    }

    for (const auto* key : { "audio", "processing.coordinator", "variation.generator", "variation", "mentor", "update_checker",
                             "midi.mapping", "smode", "fullSong.separation", "beatAnalysis" })
        EXPECT_NE (registry.get (key), nullptr) << key;
    EXPECT_EQ (registry.get ("preview_audio"), nullptr);

    // The settings path differs between machines, so this line is put together at run time.
    const auto prefsLine = "[UpdateCheckService]   PropertiesFile created at: " + getSettingsFile (".update_prefs").getFullPathName();
    // The list is made of const char pointers, which is why prefsLine is passed as raw UTF-8; it
    // stays alive while the array copies the text.
    juce::StringArray expected ({ "[App] Registering AudioDeviceService",
                                  "[App] AudioDeviceService registered successfully",
                                  "[App] Registering ProcessingCoordinatorService",
                                  "[App] ProcessingCoordinatorService registered successfully",
                                  "[App] Registering variation services",
                                  "[App] Registering MentorService",
                                  "[App] Registering UpdateCheckService",
                                  "[UpdateCheckService] === Constructor START ===",
                                  prefsLine.toRawUTF8(),
                                  "[UpdateCheckService] === Constructor END ===",
                                  "[App] Registering MidiMappingService",
                                  "[MidiMappingService] Constructed",
                                  "[App] Registering SModeService",
                                  "[App] Registering FullSongSeparationService",
                                  "[App] Registering BeatAnalysisService",
                                  "[BeatAnalysisService] Created" });
    // Not a plain ASCII literal: the tutorial's lines begin with a graduation cap.
    expected.insert (expected.indexOf ("[App] Registering MentorService") + 1,
                     juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\x93 [MentorRegistration] registering MentorService")));
    EXPECT_EQ (lines, expected);

    // No expectations follow: the two passes just have to complete with all services present.
    registry.initialiseAll();
    registry.shutdownAll();
}

} // namespace tx5
