/*
 * Gives the plug-in wrapper a new processor, which the caller then owns.
 */
#include "plugin/TX5AudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tx5::TX5AudioProcessor();
}
