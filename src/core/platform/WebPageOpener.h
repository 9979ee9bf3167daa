#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** Opens a web page in the user's default browser. Message thread. Tests install a recorder. */
class WebPageOpener
{
public:
    virtual ~WebPageOpener() = default;

    virtual bool open (const juce::URL& url) = 0;

    static WebPageOpener& get();

    /** Installs a replacement (nullptr restores the system browser). The caller keeps ownership. */
    static void setInstanceForTesting (WebPageOpener* replacement);
};

} // namespace tx5
