/*
 * Checks the service that asks a web server for a newer version and announces it on the event bus
 * as "update.available". The fixture points it at a local HTTP server and collects the log lines
 * and published payloads. Tests that run a check fire the timer callback by hand instead of
 * waiting out the delay. The request runs on a background thread and the result is published on
 * the message thread, so a test has to pump messages before it can see an outcome. Further tests
 * cover shutdown, destruction during a check, dismissed versions and version parsing.
 */
#include "core/UpdateCheckService.h"

#include "core/EventBus.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>

namespace tx5
{

namespace
{
// Used both to serve the answer and to compare the recorded request, so the order of the
// parameters matters too. The answers below are measured against this version, 1.5.0.
constexpr const char* checkPath = "/api/update/check?current_version=1.5.0&product=tobrix";
// Built from its UTF-8 bytes, because a plain char literal given to juce::String is meant to hold
// ASCII only.
const juce::String emDash = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));

class UpdateCheckServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The preferences live in a file that outlasts a test, so a version dismissed in one would
        // still be dismissed in the next.
        getSettingsFile (".update_prefs").deleteFile();
        setWebServiceBaseUrl (server_.getBaseUrl());
        subscription_ = bus_.subscribe ("update.available", [this] (const juce::var& payload) { published_.push_back (payload); });
    }

    void TearDown() override
    {
        // The handler captures the fixture, so it is removed before the fixture goes.
        bus_.unsubscribe ("update.available", subscription_);
        // The local server ends with the fixture, so the global address must not keep pointing at
        // it.
        setWebServiceBaseUrl ("http://127.0.0.1:9");
    }

    /** Fires the one-shot and waits until the check ended one way or the other. */
    void runCheck (UpdateCheckService& service)
    {
        service.timerCallback();
        ASSERT_TRUE (test::pumpUntil ([this]
                                      {
                                          // The first line is also logged when there was nothing
                                          // to publish; the second covers a request that got no
                                          // response stream. The log is not cleared in between, so
                                          // a second runCheck in one test would find the earlier
                                          // line and return at once.
                                          return log_.contains ("=== Event publishing complete ===")
                                                 || log_.contains ("=== performCheck END (network failure) ===");
                                      }));
    }

    test::LocalHttpServer server_;
    test::LogCapture log_;
    EventBus bus_;
    std::uint64_t subscription_ = 0;
    std::vector<juce::var> published_;
};

// The version and changes are compared only for cases that publish, and a null logLine means that
// no particular line is expected.
struct AnswerCase
{
    const char* name;
    const char* body;
    bool publishes;
    const char* version;
    const char* changes;
    const char* logLine;
};

void PrintTo (const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds the parameter through the interface, since TestWithParam would bring in a second Test base
// beside the fixture's.
class UpdateAnswers : public UpdateCheckServiceTest, public ::testing::WithParamInterface<AnswerCase>
{
};

// Publishing needs the server's flag and, where a version is named, one above 1.5.0 by number.
// "1.10.0" passes because 10 exceeds 5, although it sorts lower as text. "v2" reads as 0.0.0 and
// is overridden. An empty or absent version is not compared, so the flag alone decides. Changes
// that are not an array come out as empty text.
const AnswerCase answerCases[] = {
    { "newer_by_number", R"({"update_available": true, "latest_version": "1.10.0", "changes": ["a", "b"]})", true, "1.10.0",
      "a\nb", "[UpdateCheckService]   changes count: 2" },
    { "prerelease_suffix", R"({"update_available": true, "latest_version": "2.0.0-beta"})", true, "2.0.0-beta", "", nullptr },
    { "letter_first", R"({"update_available": true, "latest_version": "v2"})", false, "", "",
      "[UpdateCheckService]   Client-side override: current 1.5.0 >= latest v2 " },
    { "equal", R"({"update_available": true, "latest_version": "1.5.0"})", false, "", "",
      "[UpdateCheckService]   Client-side override: current 1.5.0 >= latest 1.5.0 " },
    { "server_says_no", R"({"update_available": false, "latest_version": "9.0.0"})", false, "", "",
      "[UpdateCheckService]   update_available: false" },
    { "no_flag", R"({"latest_version": "9.0.0"})", false, "", "", nullptr },
    { "empty_version", R"({"update_available": true, "latest_version": ""})", true, "", "", nullptr },
    { "absent_version", R"({"update_available": true})", true, "", "", nullptr },
    { "changes_not_an_array", R"({"update_available": true, "latest_version": "1.6", "changes": "a"})", true, "1.6", "", nullptr },
    { "array_body", "[]", false, "", "", "[UpdateCheckService] WARNING: Response is not a JSON object" },
    { "not_json", "<html>down</html>", false, "", "", "[UpdateCheckService] ERROR: JSON parse returned void (invalid JSON)" },
};

INSTANTIATE_TEST_SUITE_P (Cases, UpdateAnswers, ::testing::ValuesIn (answerCases),
                          [] (const ::testing::TestParamInfo<AnswerCase>& info) { return std::string (info.param.name); });
} // namespace

TEST_P (UpdateAnswers, PublishOnlyANewerAnnouncedVersion)
{
    const auto& c = GetParam();
    server_.serve (checkPath, c.body);
    UpdateCheckService service (&bus_);
    runCheck (service);

    // The whole list is compared, so a second request would fail the case as well.
    EXPECT_EQ (server_.getRequestedPaths(), juce::StringArray (checkPath));
    if (c.logLine != nullptr)
    {
        EXPECT_TRUE (log_.contains (c.logLine)) << c.logLine;
    }

    if (! c.publishes)
    {
        // runCheck has waited for the end of the publishing step, so an event would already have
        // arrived by now.
        EXPECT_TRUE (published_.empty());
        EXPECT_TRUE (log_.contains ("[UpdateCheckService]   No update available; skipping 'update.available' event"));
        return;
    }

    // Ends the test on a wrong count, because the first payload is indexed below.
    ASSERT_EQ (published_.size(), 1u);
    EXPECT_EQ (published_[0]["version"].toString(), juce::String (c.version));
    EXPECT_EQ (published_[0]["changes"].toString(), juce::String (c.changes));
    EXPECT_TRUE (service.getInfo().updateAvailable);
    EXPECT_EQ (service.getInfo().latestVersion, std::string (c.version));
}

TEST_F (UpdateCheckServiceTest, TheOverrideLineNamesBothVersionsWithItsDash)
{
    server_.serve (checkPath, R"({"update_available": true, "latest_version": "1.5.0"})");
    UpdateCheckService service (&bus_);
    runCheck (service);
    // The table's lines stop just before the dash; this one covers the dash and the text after it.
    EXPECT_TRUE (log_.contains ("[UpdateCheckService]   Client-side override: current 1.5.0 >= latest 1.5.0 " + emDash
                                + " forcing update_available=false"));
    EXPECT_FALSE (service.getInfo().updateAvailable);
}

TEST_F (UpdateCheckServiceTest, TheAnswerIsTheServicesInfoWhenItsEventArrives)
{
    // The field "other" is one the service has no use for, and it must not disturb the rest.
    server_.serve (checkPath, R"({"update_available": true, "latest_version": "1.10.0", "download_url": "https://tobrix.example/get",
                                  "release_date": "2026-12-24", "changes": ["Faster slicing", "New kits"], "other": 1})");
    UpdateCheckService service (&bus_);

    UpdateInfo seenInHandler;
    // Copies the info while the event is being delivered, which shows that it was stored before
    // the publish. Reading it after runCheck could not tell the two orders apart.
    const auto id = bus_.subscribe ("update.available", [&] (const juce::var&) { seenInHandler = service.getInfo(); });
    runCheck (service);
    // The handler refers to locals of this test, so it must be gone before they are.
    bus_.unsubscribe ("update.available", id);

    EXPECT_TRUE (log_.contains ("[UpdateCheckService]   Request URL: " + server_.getBaseUrl() + checkPath));
    EXPECT_TRUE (log_.contains ("[UpdateCheckService]   currentVersion: 1.5.0"));
    EXPECT_TRUE (seenInHandler.updateAvailable);
    EXPECT_EQ (seenInHandler.latestVersion, "1.10.0");
    EXPECT_EQ (seenInHandler.currentVersion, "1.5.0");
    EXPECT_EQ (seenInHandler.downloadUrl, "https://tobrix.example/get");
    EXPECT_EQ (seenInHandler.releaseDate, "2026-12-24");
    EXPECT_EQ (seenInHandler.changes, (std::vector<std::string> { "Faster slicing", "New kits" }));

    ASSERT_EQ (published_.size(), 1u);
    EXPECT_EQ (published_[0]["downloadUrl"].toString(), "https://tobrix.example/get");
    EXPECT_EQ (published_[0]["releaseDate"].toString(), "2026-12-24");
    // The payload carries the changes as one text joined by newlines, while the info keeps them as
    // separate strings.
    EXPECT_EQ (published_[0]["changes"].toString(), "Faster slicing\nNew kits");
}

TEST_F (UpdateCheckServiceTest, AnUnreachableServerIsLoggedOnceAndNeverRetried)
{
    setWebServiceBaseUrl ("http://127.0.0.1:9");
    UpdateCheckService service (&bus_);
    runCheck (service);
    service.timerCallback(); // a second firing starts no second check
    // Gives a wrongly started second check time to show itself in the log before the counts are
    // taken.
    test::pumpMessages (50);

    EXPECT_EQ (log_.count ("[UpdateCheckService] ERROR: Failed to create input stream (network error or timeout)"), 1);
    EXPECT_EQ (log_.count ("Background thread started for performCheck()"), 1);
    EXPECT_FALSE (log_.contains ("=== Publishing events on message thread ==="));
    EXPECT_TRUE (published_.empty());
}

TEST_F (UpdateCheckServiceTest, InitialiseSchedulesTheCheckAndAnEarlyShutdownCancelsIt)
{
    UpdateCheckService service (&bus_);
    EXPECT_FALSE (service.isCheckScheduled());
    service.initialise();
    EXPECT_TRUE (service.isCheckScheduled());
    EXPECT_TRUE (log_.contains ("[UpdateCheckService]   Scheduling update check in 5000 ms"));

    // Comes well within the 5000 ms delay, so the one-shot is still pending when it is cancelled.
    service.shutdown();
    EXPECT_FALSE (service.isCheckScheduled());
    test::pumpMessages (30);
    EXPECT_FALSE (log_.contains ("timerCallback START"));
    EXPECT_TRUE (server_.getRequestedPaths().isEmpty());
}

TEST_F (UpdateCheckServiceTest, DestroyedDuringACheckItWaitsForItsWorkerAndDropsTheResult)
{
    server_.serve (checkPath, R"({"update_available": true, "latest_version": "3.0.0"})");
    // Repeated because the destructor may meet the worker at a different point of the request each
    // time.
    for (int round = 0; round < 5; ++round)
    {
        auto service = std::make_unique<UpdateCheckService> (&bus_);
        service->timerCallback();
        service.reset(); // joins the worker; whatever it posted is dropped
    }
    // Runs whatever the workers left in the message queue; a result that still got through would
    // land in published_.
    test::pumpMessages (50);
    EXPECT_TRUE (published_.empty());
    // Shows that a check really started in each round, so the empty list is not due to idle
    // services.
    EXPECT_EQ (log_.count ("Background thread started for performCheck()"), 5);
}

TEST_F (UpdateCheckServiceTest, OnlyTheLastDismissedVersionIsRemembered)
{
    {
        UpdateCheckService service (&bus_);
        EXPECT_TRUE (service.wasDismissed ("")); // the stored default on a fresh install
        EXPECT_FALSE (service.wasDismissed ("1.10.0"));

        service.dismissVersion ("1.10.0");
        EXPECT_TRUE (service.wasDismissed ("1.10.0"));
        service.dismissVersion ("1.11.0");
        // Only one version is stored, so dismissing 1.11.0 makes 1.10.0 count as not dismissed
        // again.
        EXPECT_FALSE (service.wasDismissed ("1.10.0"));
        EXPECT_TRUE (service.wasDismissed ("1.11.0"));
        EXPECT_FALSE (service.wasDismissed ("1.11.0 ")); // exact text, no version reading
        EXPECT_TRUE (log_.contains ("[UpdateCheckService]   dismissed_version in prefs: 1.11.0"));

        // Written at once, not after the property file's save delay.
        EXPECT_TRUE (getSettingsFile (".update_prefs").loadFileAsString().contains ("1.11.0"));
    }

    // The first service is gone with its scope, so this one can know the version only from the
    // preferences file.
    UpdateCheckService nextRun (&bus_);
    EXPECT_TRUE (nextRun.wasDismissed ("1.11.0"));
}

namespace
{
struct VersionCase
{
    const char* text;
    std::array<int, 3> parsed;
};

class VersionTexts : public ::testing::TestWithParam<VersionCase>
{
};

// The value expected for a component too large for an int: it is held at the limit instead of
// wrapping to a small or negative number.
constexpr auto intMax = std::numeric_limits<int>::max();

// Missing parts read as 0, so "1.5" becomes 1.5.0, and a fourth part is dropped. Each part counts
// up to its first non-digit: "0-beta" gives 0 and "v2" gives 0. An empty part keeps its place, so
// "1..3" is 1, 0, 3 and not 1, 3, 0.
INSTANTIATE_TEST_SUITE_P (Cases, VersionTexts,
                          ::testing::Values (VersionCase { "1.10.0", { 1, 10, 0 } }, VersionCase { "1.5", { 1, 5, 0 } },
                                             VersionCase { "1.5.0.7", { 1, 5, 0 } }, VersionCase { "2.0.0-beta", { 2, 0, 0 } },
                                             VersionCase { "v2", { 0, 0, 0 } }, VersionCase { "", { 0, 0, 0 } },
                                             VersionCase { "1..3", { 1, 0, 3 } },
                                             VersionCase { "99999999999999.1", { intMax, 1, 0 } }));
} // namespace

TEST_P (VersionTexts, ReadAsThreeNumbers)
{
    EXPECT_EQ (UpdateCheckService::parseVersion (GetParam().text), GetParam().parsed) << GetParam().text;
}

} // namespace tx5
