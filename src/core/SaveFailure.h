#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace tx5
{

/** The one warning of a save the user asked for that could not be written: "Save Failed" with what was lost
    and where. Message thread. */
void showSaveFailure (const juce::String& message);

/** One user action whose parts are saved apart (a classification by hand in the settings, its training sample
    by the learning classifier's worker): the first part that fails shows the warning, the others add none.
    Shared by the parts; report() from any thread. */
class SaveFailureNotice
{
public:
    static std::shared_ptr<SaveFailureNotice> make (juce::String message);

    explicit SaveFailureNotice (juce::String message) : message_ (std::move (message)) {}

    /** Shows the warning on the message thread, the first time only. */
    void report();

private:
    const juce::String message_;
    std::atomic<bool> reported_ { false };
};

} // namespace tx5
