/*
 * Assigns stem names to files, by name or by position, and collects the audio files below a
 * folder. matchedStemName tests a file against the list of stemNames through nameMatches, and
 * positionalStemName indexes the same list, so its order affects both.
 */
#include "separation/StemDiscovery.h"

namespace tx5::stemDiscovery
{

const juce::StringArray& stemNames()
{
    static const juce::StringArray names { "Vocals", "Bass", "Drums", "Melody" };
    return names;
}

bool nameMatches (const juce::String& nameWithoutExtension, const juce::String& alias)
{
    const auto name = nameWithoutExtension.toLowerCase();
    const auto key = alias.toLowerCase();
    // The alias needs brackets or underscores around it, so "song_bassline" is not a bass stem;
    // nor is a file called just "Bass".
    return name.contains ("(" + key + ")") || name.contains ("_" + key + "_") || name.endsWith ("_" + key);
}

juce::String matchedStemName (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    // The list order decides between several matches: "mix_bass_drums" is Bass.
    for (const auto& stem : stemNames())
    {
        if (nameMatches (name, stem) || (stem == "Melody" && nameMatches (name, "Other")))
            return stem;
    }
    return {};
}

juce::String positionalStemName (int index)
{
    // Index 2 is "Drums" and index 4 is "Stem 5".
    return index >= 0 && index < stemNames().size() ? stemNames()[index] : "Stem " + juce::String (index + 1);
}

juce::Array<juce::File> listAudioFilesBelow (const juce::File& folder)
{
    juce::Array<juce::File> result;
    if (! folder.isDirectory())
        return result;

    const auto all = folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::noCycles);
    for (const auto* extension : { ".wav", ".flac" })
    {
        juce::Array<juce::File> group;
        for (const auto& file : all)
            if (file.getFileExtension().equalsIgnoreCase (extension))
                group.add (file);
        group.sort();
        result.addArray (group);
    }
    return result;
}

} // namespace tx5::stemDiscovery
