#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tx5::test
{

/** Points HOME and TMPDIR at a fresh folder for this process, so the per-user and temp folders are
    sandboxed. Called from main before anything reads them. */
void sandboxUserFolders();

/** Points HOME and TMPDIR into an existing sandbox (a child process on its parent's); never removes it. */
void useSandbox (const juce::File& root);

/** The sandbox folder of this process, and its HOME. */
juce::File sandboxRoot();
juce::File sandboxHome();

/** Starts JUCE (and the X workaround when a display exists) once per test program. */
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};

/** True when a display is available for real windows. */
bool hasDisplay();

/** Runs the message loop for the given time. Message thread. */
void pumpMessages (int milliseconds);

/** Runs the message loop until the condition holds or the timeout passes; returns the condition. The checked
    builds' programs run several times slower, so there the timeout is TX5_TEST_WAIT_SCALE times as long. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMilliseconds = 5000);

/** A fresh empty folder inside the sandbox temp folder. */
juce::File makeTempFolder (const juce::String& name = "case");

/** Renders a component off screen and saves it as PNG; returns false when saving fails. */
bool saveSnapshot (juce::Component& component, const juce::File& pngFile);

} // namespace tx5::test

#define TX5_SKIP_WITHOUT_DISPLAY()                                   \
    do                                                               \
    {                                                                \
        if (! ::tx5::test::hasDisplay())                             \
            GTEST_SKIP() << "no display: run under Xvfb";            \
    } while (false)
