/*
 * Runs a delayed, one-time version check on a background thread and brings its answer back to the
 * message thread. A timer starts the worker, which requests, reads and parses into a local record;
 * a posted callback then copies that record into the service and publishes the event. The shared
 * alive flag ties the two threads together: it cuts a read short and turns a late callback into a
 * no-op once the service is gone. Dismissed versions live in a settings file and play no part in
 * the check itself.
 */
#include "core/UpdateCheckService.h"

#include "core/EventBus.h"
#include "core/ThreadBoundary.h"
#include "core/UserFile.h"
#include "core/WebServiceAddress.h"
#include "core/platform/UserFolders.h"

#include <limits>

namespace tx5
{

namespace
{
constexpr const char* tag = "[UpdateCheckService]";
constexpr const char* dismissedKey = "dismissed_version";
constexpr const char* prefsSuffix = ".update_prefs";
constexpr int bodyLogLength = 500;

void log (const juce::String& line)
{
    juce::Logger::writeToLog (juce::String (tag) + " " + line);
}

const char* trueFalse (bool value)
{
    return value ? "true" : "false";
}

// The std::string fields hold UTF-8, which has to be decoded explicitly: juce::String's plain char
// constructor expects ASCII.
juce::String text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.c_str());
}

std::string utf8Of (const juce::var& value)
{
    return value.toString().toStdString();
}

juce::String joinedChanges (const std::vector<std::string>& changes)
{
    juce::StringArray lines;
    for (const auto& change : changes)
        lines.add (text (change));
    return lines.joinIntoString ("\n");
}
} // namespace

UpdateCheckService::UpdateCheckService (EventBus* bus) : bus_ (bus)
{
    log ("=== Constructor START ===");
    propsFile_ = openSettings (prefsSuffix);
    log ("  PropertiesFile created at: " + propsFile_->getFile().getFullPathName());
    log ("=== Constructor END ===");
}

// The order matters. Clearing the flag first lets a running read stop early and disarms a callback
// already queued. Stopping the timer keeps a new worker from starting, and the join must come
// before the members go, because the worker uses this object and a joinable std::thread must not
// be destroyed.
UpdateCheckService::~UpdateCheckService()
{
    log ("=== Destructor ===");
    alive_->store (false);
    stopTimer();
    if (worker_.joinable())
        worker_.join();
    propsFile_.reset();
}

void UpdateCheckService::initialise()
{
    log ("=== initialise START ===");
    log ("  Scheduling update check in " + juce::String (checkDelayMs) + " ms");
    // Only arms the timer, so start-up is not held up by the network. Calling it again before the
    // timer fires restarts the delay.
    startTimer (checkDelayMs);
    log ("=== initialise END ===");
}

// Cancels a check that has not started yet. A worker already running carries on, and its result is
// still delivered while the service lives; only the destructor waits for it.
void UpdateCheckService::shutdown()
{
    log ("=== shutdown START ===");
    stopTimer();
    log ("=== shutdown END ===");
}

void UpdateCheckService::timerCallback()
{
    log ("=== timerCallback START ===");
    // A juce::Timer repeats until stopped, so this makes it a one-shot. The worker test below also
    // holds after the check has ended, because a finished std::thread stays joinable until it is
    // joined.
    stopTimer();
    // One check per service instance: a second call finds the worker already started.
    if (! worker_.joinable())
        worker_ = std::thread ([this]
                               {
                                   log ("  Background thread started for performCheck()");
                                   // An exception leaving a std::thread's function would terminate
                                   // the process. No failure handler is passed, so a check that
                                   // throws is only logged, and info_ keeps its values.
                                   runAtThreadBoundary (tag, "performCheck", [this] { performCheck(); });
                               });
    log ("=== timerCallback END ===");
}

juce::URL UpdateCheckService::makeRequestUrl()
{
    return getWebServiceUrl ("/api/update/check").withParameter ("current_version", reportedVersion).withParameter ("product", "tobrix");
}

// Blocks on the network, so it must stay off the message thread. A failed connection or a refused
// answer returns before anything is posted, which leaves info_ unchanged and publishes nothing.
void UpdateCheckService::performCheck()
{
    log ("=== performCheck START ===");

    // The worker fills its own record; the service's info changes only on the message thread.
    UpdateInfo result;
    // Set before parsing, because parseResponse compares the offered version with it and never
    // fills it from the answer.
    result.currentVersion = reportedVersion;
    log ("  currentVersion: " + text (result.currentVersion));

    const auto url = makeRequestUrl();
    log ("  Request URL: " + url.toString (true));

    auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                             .withConnectionTimeoutMs (connectTimeoutMs));
    if (stream == nullptr)
    {
        log ("ERROR: Failed to create input stream (network error or timeout)");
        log ("=== performCheck END (network failure) ===");
        return;
    }

    // Read in pieces so that a service being destroyed does not wait for a long body; never past the bound.
    juce::MemoryBlock bytes;
    const auto alive = alive_;
    const auto complete = UserFile::readStream (*stream, UserFile::smallFileBytes, bytes, [alive] { return alive->load(); });
    // Tested before the read's outcome, so that a read cut short by the destructor ends quietly
    // instead of being logged as a refused answer.
    if (! alive_->load())
        return;
    if (! complete)
    {
        log ("ERROR: The answer was refused");
        log ("=== performCheck END (network failure) ===");
        return;
    }

    const auto body = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    log ("  Response length: " + juce::String (body.length()));
    log ("  Response body (first 500 chars): " + body.substring (0, bodyLogLength));

    // A body that does not parse is no reason to stop: the result is still posted, with
    // updateAvailable false, and replaces the earlier info_.
    parseResponse (body, result);

    // The destructor joins the worker but cannot recall a message already queued, so the callback
    // holds its own reference to the flag and tests it before touching this object. Callback and
    // destructor both run on the message thread, so the service cannot vanish between the test and
    // the use.
    juce::MessageManager::callAsync ([this, alive = alive_, result]
                                     {
                                         if (! alive->load())
                                             return;
                                         info_ = result;
                                         publishEvents();
                                     });
    log ("=== performCheck END ===");
}

std::array<int, 3> UpdateCheckService::parseVersion (const std::string& versionText)
{
    std::array<int, 3> slots { 0, 0, 0 };
    size_t stored = 0;
    int accumulator = 0;
    for (const auto c : versionText)
    {
        if (c >= '0' && c <= '9')
        {
            // A long run of digits saturates instead of overflowing.
            const auto digit = c - '0';
            // The test comes before the multiplication, as signed overflow is undefined. With a
            // 32-bit int, 214748364 followed by 7 still fits as 2147483647, while followed by 8 it
            // exceeds the limit of 214748363 and is pinned to the maximum, where further digits
            // leave it.
            accumulator = accumulator > (std::numeric_limits<int>::max() - digit) / 10 ? std::numeric_limits<int>::max()
                                                                                       : accumulator * 10 + digit;
        }
        else if (c == '.')
        {
            if (stored < slots.size())
                slots[stored++] = accumulator;
            accumulator = 0;
        }
        else
        {
            break;
        }
    }
    // The last number has no dot after it, so it is stored here, also when another character ended
    // the loop.
    if (stored < slots.size())
        slots[stored] = accumulator;
    return slots;
}

// Every field is optional and read on its own. An answer that is not a JSON object leaves info as
// it was. The version comparison has to follow the first two fields, since it may overrule the
// service's flag.
void UpdateCheckService::parseResponse (const juce::String& body, UpdateInfo& info)
{
    log ("=== parseResponse START ===");

    const auto json = UserFile::parseJson (body, UserFile::smallFileBytes);
    if (json.isVoid())
    {
        log ("ERROR: JSON parse returned void (invalid JSON)");
        log ("=== parseResponse END (parse error) ===");
        return;
    }

    auto* object = json.getDynamicObject();
    if (object == nullptr)
    {
        log ("WARNING: Response is not a JSON object");
        log ("=== parseResponse END ===");
        return;
    }

    if (object->hasProperty ("update_available"))
    {
        info.updateAvailable = (bool) object->getProperty ("update_available");
        log (juce::String ("  update_available: ") + trueFalse (info.updateAvailable));
    }

    if (object->hasProperty ("latest_version"))
    {
        info.latestVersion = utf8Of (object->getProperty ("latest_version"));
        log ("  latest_version: " + text (info.latestVersion));
    }

    // Arrays compare slot by slot as numbers, so 1.10.0 ranks above 1.5.0, where a text comparison
    // would rank it below. Equal counts as up to date: "1.5.0-beta" parses to 1, 5, 0 and does not
    // count as newer than 1.5.0. With either text empty the service's flag stands.
    if (info.updateAvailable && ! info.latestVersion.empty() && ! info.currentVersion.empty()
        && parseVersion (info.currentVersion) >= parseVersion (info.latestVersion))
    {
        info.updateAvailable = false;
        log ("  Client-side override: current " + text (info.currentVersion) + " >= latest " + text (info.latestVersion) + " "
             + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94")) + " forcing update_available=false");
    }

    if (object->hasProperty ("download_url"))
    {
        info.downloadUrl = utf8Of (object->getProperty ("download_url"));
        log ("  download_url: " + text (info.downloadUrl));
    }

    if (object->hasProperty ("release_date"))
    {
        info.releaseDate = utf8Of (object->getProperty ("release_date"));
        log ("  release_date: " + text (info.releaseDate));
    }

    if (object->hasProperty ("changes"))
    {
        // Cleared as soon as the field is present, so a value that is not an array leaves an empty
        // list rather than the previous notes.
        info.changes.clear();
        if (const auto* changes = object->getProperty ("changes").getArray())
        {
            for (const auto& change : *changes)
                info.changes.push_back (utf8Of (change));
            log ("  changes count: " + juce::String ((int) info.changes.size()));
        }
    }

    log ("=== parseResponse END ===");
}

// Call it after info_ is set, since the payload is built from it. A dismissed version is published
// as well: wasDismissed is not consulted here, so that decision lies with the receivers.
void UpdateCheckService::publishEvents()
{
    log ("=== Publishing events on message thread ===");
    if (info_.updateAvailable)
    {
        log ("  Publishing 'update.available'");
        log ("    latestVersion: " + text (info_.latestVersion));
        log ("    downloadUrl: " + text (info_.downloadUrl));
        log ("    releaseDate: " + text (info_.releaseDate));

        // DynamicObject is reference counted: the juce::var made below takes hold of it, and the
        // last var to let go deletes it.
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("version", text (info_.latestVersion));
        payload->setProperty ("downloadUrl", text (info_.downloadUrl));
        payload->setProperty ("releaseDate", text (info_.releaseDate));
        payload->setProperty ("changes", joinedChanges (info_.changes));
        bus_->publish ("update.available", juce::var (payload));
        log ("  'update.available' published");
    }
    else
    {
        log ("  No update available; skipping 'update.available' event");
    }
    log ("=== Event publishing complete ===");
}

void UpdateCheckService::dismissVersion (const std::string& version)
{
    log ("=== dismissVersion START ===");
    log ("  version: " + text (version));
    if (propsFile_ == nullptr)
    {
        log ("ERROR: propsFile_ is null, cannot dismiss");
        log ("=== dismissVersion END (error) ===");
        return;
    }

    // One key holds one version, so each dismissal replaces the last. After dismissing 1.6.0 and
    // then 1.7.0, wasDismissed answers false for 1.6.0.
    const auto saved = updateSettings (*propsFile_, [&version] (juce::PropertiesFile& settings)
                                       { settings.setValue (dismissedKey, text (version)); });
    log (saved ? "  Version dismissed and saved" : "ERROR: The dismissed version could not be saved");
    log ("=== dismissVersion END ===");
}

bool UpdateCheckService::wasDismissed (const std::string& version)
{
    log ("=== wasDismissed START ===");
    log ("  version: " + text (version));
    if (propsFile_ == nullptr)
    {
        log ("WARNING: propsFile_ is null");
        log ("=== wasDismissed END (false) ===");
        return false;
    }

    const auto stored = propsFile_->getValue (dismissedKey, {});
    // Compares the texts, not the parsed numbers: "1.6" and "1.6.0" are different versions here.
    const auto result = stored == text (version);
    log ("  dismissed_version in prefs: " + stored);
    log (juce::String ("  result: ") + trueFalse (result));
    log ("=== wasDismissed END ===");
    return result;
}

} // namespace tx5
