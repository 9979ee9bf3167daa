#pragma once

#include "core/platform/WebPageOpener.h"

namespace tx5::test
{

/** Stands in for the system browser while it lives and records every address it was asked to open. */
class RecordingWebPageOpener final : public WebPageOpener
{
public:
    RecordingWebPageOpener() { WebPageOpener::setInstanceForTesting (this); }
    ~RecordingWebPageOpener() override { WebPageOpener::setInstanceForTesting (nullptr); }

    bool open (const juce::URL& url) override
    {
        opened.add (url.toString (true));
        return true;
    }

    juce::StringArray opened;
};

} // namespace tx5::test
