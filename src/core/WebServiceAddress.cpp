/*
 * Builds service addresses from a stored base setting and decides which received links are
 * accepted. The setting is read anew on each call, so a change by setWebServiceBaseUrl applies to
 * the next address and the next link check.
 */
#include "core/WebServiceAddress.h"

#include "core/platform/UserFolders.h"

namespace tx5
{

namespace
{
constexpr const char* baseUrlKey = "webServiceBaseUrl";
constexpr const char* defaultBaseUrl = "https://tobrix.example";

// Without "://" this returns the whole address, while authorityOf returns an empty string;
// isTrustedServiceLink refuses such a link for its empty authority.
juce::String schemeOf (const juce::String& address)
{
    return address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
}

/** "host[:port]" of an absolute address, lower case. */
juce::String authorityOf (const juce::String& address)
{
    return address.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false)
        .upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false).toLowerCase();
}
} // namespace

juce::URL getWebServiceBaseUrl()
{
    const auto settings = openSettings (".settings");
    auto base = settings->getValue (baseUrlKey, defaultBaseUrl).trim();
    if (base.isEmpty())
        base = defaultBaseUrl;
    while (base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);
    return juce::URL (base);
}

juce::URL getWebServiceUrl (const juce::String& path)
{
    return juce::URL (getWebServiceBaseUrl().toString (false) + path);
}

void setWebServiceBaseUrl (const juce::String& baseUrl)
{
    updateSettings (".settings", [&] (juce::PropertiesFile& settings) { settings.setValue (baseUrlKey, baseUrl); });
}

bool isTrustedServiceLink (const juce::URL& link)
{
    const auto address = link.toString (true);
    const auto scheme = schemeOf (address);
    const auto authority = authorityOf (address);
    // User info in the authority ("base@elsewhere") would make the host look like ours.
    if (authority.isEmpty() || authority.containsChar ('@'))
        return false;
    if (scheme == "https")
        return true;

    const auto base = getWebServiceBaseUrl().toString (false);
    return scheme == schemeOf (base) && authority == authorityOf (base);
}

} // namespace tx5
