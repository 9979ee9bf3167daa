#pragma once

#include <juce_core/juce_core.h>

namespace tx5
{

/** Every audio file (".wav", ".mp3", ".aif", ".aiff", ".flac", ".ogg" in any case, hidden ones included; regular
    files only, also behind links) under the folder at any depth, in ascending order of full path. Each real folder is visited once: a link
    to a folder already listed, or to one outside the folder, is not followed. Any thread. */
juce::Array<juce::File> findAudioFilesRecursively (const juce::File& folder);

/** The same files sorted by name and shuffled by the folder's path, as a browser folder load orders them. */
juce::Array<juce::File> listLibraryFolderInDisplayOrder (const juce::File& folder);

/** The number of audio files (regular ones) directly in the folder (not in its subfolders); 0 when it is no
    directory. */
int countAudioFilesIn (const juce::File& folder);

/** True for the audio extensions the library takes. */
bool isLibraryAudioFile (const juce::File& file);

/** A name for a new folder: trimmed, each of / \ : * ? " < > | turned into "_". Empty, ".", and ".."
    give an empty name, which makes no folder. */
juce::String sanitiseFolderName (const juce::String& name);

} // namespace tx5
