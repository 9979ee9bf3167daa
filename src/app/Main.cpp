/*
 * Supplies the program's entry point, which creates and runs the application object.
 */
#include "app/App.h"

START_JUCE_APPLICATION (tx5::App)
