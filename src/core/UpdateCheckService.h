#pragma once

#include "core/IService.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tx5
{

class EventBus;

/** What one update check learnt from the maker's web service. */
struct UpdateInfo
{
    bool updateAvailable = false;
    std::string latestVersion;
    std::string currentVersion;
    std::string downloadUrl;
    std::string releaseDate;
    std::vector<std::string> changes;
};

/** Asks the web service once per run, five seconds after initialise, whether a newer version exists, and
    publishes "update.available" on the message thread when it does. Remembers the one version the user
    dismissed in "Tobrix5.update_prefs". Message thread, but for the check's own worker. */
class UpdateCheckService final : public IService, private juce::Timer
{
public:
    /** The bus must not be null. */
    explicit UpdateCheckService (EventBus* bus);

    /** Waits for a running check (its reads stop early, its connection is bounded by the time-out);
        a result posted but not yet delivered is dropped. */
    ~UpdateCheckService() override;

    void initialise() override;
    void shutdown() override;

    /** The one-shot: starts the check on its worker. Message thread. */
    void timerCallback() override;

    bool isCheckScheduled() const { return isTimerRunning(); }

    /** The last check's answer. It changes only on the message thread, just before "update.available". */
    const UpdateInfo& getInfo() const { return info_; }

    /** Message thread. */
    void dismissVersion (const std::string& version);
    bool wasDismissed (const std::string& version);

    /** The check's address: the service base + "/api/update/check" with current_version and product. Any thread. */
    static juce::URL makeRequestUrl();

    /** Reads one answer body into info; absent fields keep their values. Any thread. */
    static void parseResponse (const juce::String& body, UpdateInfo& info);

    /** Major, minor and patch of a version text: digits up to the first other character ("2.0.0-beta" is
        2.0.0, "v2" is 0.0.0, "1.5.0.7" is 1.5.0). Any thread. */
    static std::array<int, 3> parseVersion (const std::string& text);

    static constexpr int checkDelayMs = 5000;
    static constexpr int connectTimeoutMs = 8000;
    /** The version the check reports, its own constant rather than the program's version. */
    static constexpr const char* reportedVersion = "1.5.0";

private:
    /** Worker thread: request, read, parse, then post the result to the message thread. */
    void performCheck();
    void publishEvents();

    EventBus* bus_;
    UpdateInfo info_;
    std::unique_ptr<juce::PropertiesFile> propsFile_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>> (true);
    std::thread worker_;
};

} // namespace tx5
