/*
 * Lets tests of the tutorial service start from a clean state and see what the service publishes
 * and stores. The fixture owns the bus and hands it to the service, so a recorder built on that
 * same bus sees the service's events.
 */
#pragma once

#include "core/EventBus.h"
#include "core/platform/UserFolders.h"
#include "pages/shell/MentorService.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace tx5::test
{

/** Records every tutorial event in order, with its payload. */
struct MentorEventRecorder
{
    explicit MentorEventRecorder (EventBus& bus)
    {
        // The handlers capture this, so the recorder must stay at its address while the bus can
        // still publish.
        for (const auto* topic : { "mentor.lessonOpened", "mentor.stepChanged", "mentor.lessonCompleted", "mentor.languageChanged" })
            bus.subscribe (topic, [this, topic] (const juce::var& payload) { events.emplace_back (topic, payload); });
    }

    std::vector<std::string> topics() const
    {
        std::vector<std::string> names;
        for (const auto& event : events)
            names.push_back (event.first);
        return names;
    }

    std::vector<std::pair<std::string, juce::var>> events;
};

/** A fresh settings file and an initialised service over the built-in lessons, in English. */
class MentorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        getSettingsFile (".settings").deleteFile();
        service_ = std::make_unique<MentorService> (&bus_);
        // Set before initialise(), so the language doesn't depend on the machine running the test.
        service_->systemLanguage = [] { return juce::String ("en"); };
        service_->initialise();
    }

    void TearDown() override
    {
        // The service goes first, so no live service can write the file again once it is deleted.
        service_.reset();
        getSettingsFile (".settings").deleteFile();
    }

    static juce::String storedValue (const juce::String& key)
    {
        // The fallback tells a missing key from one stored as an empty string.
        return openSettings (".settings")->getValue (key, "<none>");
    }

    static void store (const juce::String& key, const juce::String& value)
    {
        auto settings = openSettings (".settings");
        settings->setValue (key, value);
        settings->saveIfNeeded();
    }

    EventBus bus_;
    std::unique_ptr<MentorService> service_;
};

} // namespace tx5::test
