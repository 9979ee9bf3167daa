#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** The folder chooser and the text and warning boxes of the drum library, in one replaceable place (tests
    answer them directly). Each answers asynchronously on the message thread. */
struct LibraryDialogs
{
    /** Calls back with the chosen folder only; a cancelled chooser calls nothing. */
    std::function<void (const juce::String& title, std::function<void (const juce::File&)> chosen)> chooseFolder;
    /** Asks for a new folder's name; calls back only on "Create", with the text as typed. */
    std::function<void (std::function<void (const juce::String&)> created)> askNewFolderName;
    std::function<void (const juce::String& title, const juce::String& message)> showWarning;
    std::function<void (const juce::String& title, const juce::String& message)> showInformation;
    /** The same chooser opened in a given folder. */
    std::function<void (const juce::String& title, const juce::File& start, std::function<void (const juce::File&)> chosen)> chooseFolderIn;
    /** Asks for a new kit's name ("Next" or "Cancel"); calls back once with the answer and the text as typed. */
    std::function<void (std::function<void (bool next, const juce::String& text)> answered)> askKitName;

    /** An OK/Cancel question with a question icon whose buttons are "Continue" and "Cancel"; calls back once,
        true for "Continue". */
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool proceed)> answered)> askToContinue;

    /** A warning question whose buttons are "Replace" and "Cancel"; calls back once, true for "Replace". */
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool replace)> answered)> askToReplace;

    /** The platform's chooser and JUCE's alert windows. */
    static LibraryDialogs native();
};

} // namespace tx5
