#pragma once

#include "BrowserPageTestSupport.h"

#include "core/DetachedJobs.h"
#include "support/LogCapture.h"

namespace tx5::test
{

/** A browser page fixture whose log capture outlives the page and every detached job it started: a capture
    that goes while a loader or cache thread still logs would be written after it is destroyed. */
class LoggedBrowserPageFixture : public BrowserPageFixture
{
protected:
    void TearDown() override
    {
        BrowserPageFixture::TearDown();
        waitForDetachedJobs (5000);
        // While the message thread was blocked, JUCE's timer thread kept counting: a turn of the loop lets
        // it catch up, so a timer the next test starts does not fire early.
        pumpMessages (50);
    }

    LogCapture logs_;
};

} // namespace tx5::test
