#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** The maker's web service: its base address is the setting "webServiceBaseUrl" of "Tobrix5.settings"
    (https by default); tests point it at a local server. Any thread. */
juce::URL getWebServiceBaseUrl();

/** The base address with a path ("/api/community/slides") appended. */
juce::URL getWebServiceUrl (const juce::String& path);

/** Stores the base address (used by tests and by whoever configures the program). */
void setWebServiceBaseUrl (const juce::String& baseUrl);

/** Whether an address received from the service may be opened or fetched: https, or the configured
    base's own scheme, host and port. Anything else (file:, javascript:, plain http elsewhere) is refused. */
bool isTrustedServiceLink (const juce::URL& link);

} // namespace tx5
