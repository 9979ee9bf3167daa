/*
 * Sorts the audio files below a root folder into one subfolder per drum category or wave colour
 * and numbers them there. A run collects the files, decides a folder for each, and only then moves
 * them and finally renames what arrived. Decisions use copies of the browser's manual classes and
 * colours, with audio analysis as the last resort. The folder tables serve twice: they name the
 * targets and let a later run recognise and skip them. Existing files are not overwritten, and a
 * cancelled run keeps the moves it has already made.
 */
#include "pages/browser/SegmentByCategory.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "analysis/classify/DrumAnalyzer.h"
#include "analysis/classify/DrumCategory.h"
#include "core/FileUtils.h"
#include "pages/browser/LibraryScan.h"
#include "pages/browser/SegmentLog.h"

#include <algorithm>

namespace tx5
{

namespace
{
const juce::String other { "Other" };
// Used both to build new names and to parse existing ones, so the numbering continues only as long
// as the two agree.
const juce::String sampleWord { " Sample " };
// Stands in for a missing stored colour of a manually set custom sample; folderNameFor then looks
// for a custom category of exactly this grey.
constexpr juce::uint32 customFallbackGrey = 0xff808080;

struct ColourFolder
{
    juce::uint32 argb;
    const char* folder;
};

// Colours are matched exactly, alpha included, so each value has to equal what the analysis or the
// browser stores. Renaming a folder here also stops isCategoryFolderName from recognising folders
// made under the old name, unless the bare list below has it.
constexpr ColourFolder colourFolders[] = {
    { 0xffff0066, "HotPink (60-100Hz)" },      { 0xffff0000, "Red (30-60Hz)" },
    { 0xffff3366, "SalmonPink (80-150Hz)" },   { 0xffff6600, "Orange (100-300Hz)" },
    { 0xff00ffff, "Cyan (150-250Hz)" },        { 0xff00ccff, "SkyBlue (200-400Hz)" },
    { 0xff0099ff, "DodgerBlue (1-3kHz)" },     { 0xff00ffcc, "Turquoise (250-500Hz)" },
    { 0xff66ffff, "LightCyan (1-2kHz)" },      { 0xffffff00, "Yellow (100-300Hz)" },
    { 0xffffcc00, "Gold (60-150Hz)" },         { 0xffff9900, "OrangeYellow (200-500Hz)" },
    { 0xffffee00, "BrightYellow (500-1500Hz)" }, { 0xffccaa00, "DarkGold (1-3kHz)" },
    { 0xffffdd44, "PaleYellow (200-2000Hz)" }, { 0xff00ff66, "SpringGreen (5-10kHz)" },
    { 0xff00ff99, "MediumSpring (5-10kHz)" },  { 0xff66ff00, "Lime (3-8kHz)" },
    { 0xff99ff33, "YellowGreen (4-8kHz)" },    { 0xff00ff00, "Green (6-12kHz)" },
    { 0xff33ff66, "LightGreen (6-12kHz)" },    { 0xff666666, "Gray (long sample)" },
    { 0xff888888, "Gray (unknown)" },          { 0xffffffff, "White (loop)" },
};

// Keys are compared with a lower-cased name and must be lower case themselves. The whole name has
// to match: "Kicks" is found, "Kick 2" is not.
struct KeywordFolder
{
    std::initializer_list<const char*> keys;
    const char* folder;
};

// Filled in place as an array on purpose to keep: each initializer_list merely refers to its
// elements, whose lifetime is tied to this table.
const KeywordFolder keywordFolders[] = {
    { { "kick", "kick808", "kicks" }, "Kicks" },
    { { "snare", "snare (acoustic)", "snares" }, "Snares" },
    { { "hihat", "hh closed", "hh open", "hihatclosed", "hihatopen", "hihats", "hi-hat", "hi hat" }, "HiHats" },
    { { "clap", "claps" }, "Claps" },
    { { "tom", "tomfloor", "tom floor", "toms" }, "Toms" },
    { { "conga", "congas" }, "Congas" },
    { { "crash", "cymbal", "ride", "cymbals" }, "Cymbals" },
    { { "percussion", "perc" }, "Percussion" },
    { { "impact", "boom", "impact/boom" }, "Impact" },
    { { "other", "unknown", "longsample", "long sample" }, "Other" },
};

// Folder names to skip besides the full ones in colourFolders: the colour names without their
// frequency range and the targets of keywordFolders. A new keyword target has to be added here as
// well, or the next run will search that folder again.
const char* const bareCategoryFolderNames[] = {
    "Other", "HotPink", "Red", "SalmonPink", "Orange", "Cyan", "SkyBlue", "DodgerBlue", "Turquoise", "LightCyan",
    "Yellow", "Gold", "OrangeYellow", "BrightYellow", "DarkGold", "PaleYellow", "SpringGreen", "MediumSpring",
    "Lime", "YellowGreen", "Green", "LightGreen", "Gray", "White", "Pink", "Blue", "Kicks", "Snares", "HiHats",
    "Claps", "Toms", "Congas", "Cymbals", "Percussion", "Impact",
};

juce::String folderForManualCategory (int category)
{
    switch (static_cast<DrumCategory> (category))
    {
        case DrumCategory::Kick:   return "Kicks";
        case DrumCategory::Snare:  return "Snares";
        case DrumCategory::HiHat:  return "HiHats";
        case DrumCategory::Tom:    return "Toms";
        case DrumCategory::Cymbal:
        case DrumCategory::Ride:   return "Cymbals";
        case DrumCategory::Perc:   return "Percussion";
        case DrumCategory::Clap:   return "Claps";
        // Also catches Custom, whose folder folderNameFor then works out from the colour, and
        // integers that match no enumerator.
        default:                   return other;
    }
}

// The number of "<folder> Sample <n>" (any extension, case ignored); 0 for other names.
juce::int64 sampleNumberIn (const juce::String& stem, const juce::String& folderName)
{
    const auto prefix = folderName + sampleWord;
    if (! stem.startsWithIgnoreCase (prefix))
        return 0;
    const auto rest = stem.substring (prefix.length()).trim();
    // Only plain digits count: for the folder "Kicks", "Kicks Sample 12" gives 12, while "Kicks
    // Sample 12b" and "Kicks Sample -3" give 0.
    if (rest.isEmpty() || ! rest.containsOnly ("0123456789"))
        return 0;
    // Digits past what a 64-bit number holds cannot be continued.
    return rest.length() > 18 ? 0 : rest.getLargeIntValue();
}

// Continues after the largest number in use and does not fill gaps: with 2 and 7 present the
// result is 8, in an empty folder 1. Subfolders and all extensions count, so "Kicks Sample 7.mp3"
// also reserves 7 for a WAV.
juce::int64 nextSampleNumber (const juce::File& folder, const juce::String& folderName)
{
    juce::int64 largest = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        largest = std::max (largest, sampleNumberIn (entry.getFile().getFileNameWithoutExtension(), folderName));
    return largest + 1;
}

} // namespace

// Known drum words map to the shared folders, so a custom category called " Hi-Hat " lands in
// "HiHats". Any other name becomes a folder of its own after its whitespace is collapsed and it
// has been sanitised; an empty one becomes "Other".
juce::String folderNameForCategoryName (const juce::String& name)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return other;
    const auto lower = trimmed.toLowerCase();
    for (const auto& entry : keywordFolders)
        for (const auto* key : entry.keys)
            if (lower == key)
                return entry.folder;

    // replaceCharacters swaps character for character, so the second string needs exactly as many
    // spaces as the first has characters.
    auto spaced = trimmed.replaceCharacters ("\t\r\n", "   ");
    // One pass is not enough for longer runs: four spaces become two, and the next pass makes them
    // one.
    while (spaced.contains ("  "))
        spaced = spaced.replace ("  ", " ");
    // Never empty, "." or "..", which would send files into the root or out of the library.
    const auto clean = sanitiseFolderName (spaced);
    return clean.isEmpty() ? other : clean;
}

// There is no nearest match: a colour that differs from the table by a single step ends up in
// "Other".
juce::String folderNameForColour (juce::Colour colour)
{
    for (const auto& entry : colourFolders)
        if (colour.getARGB() == entry.argb)
            return entry.folder;
    return other;
}

// Case is ignored, so a folder renamed to "kicks" is still recognised as a result of sorting.
bool isCategoryFolderName (const juce::String& name)
{
    for (const auto& entry : colourFolders)
        if (name.equalsIgnoreCase (entry.folder))
            return true;
    for (const auto* bare : bareCategoryFolderNames)
        if (name.equalsIgnoreCase (bare))
            return true;
    return false;
}

// Goes by the extension alone; the file is not opened.
bool isSegmentableAudioFile (const juce::File& file)
{
    return hasExtensionIgnoringCase (file, { "wav", "aif", "aiff", "flac", "mp3" });
}

// Counts category folders too, which collectAudioFiles skips, so on a library that is already
// sorted this can be well above the number a run handles.
int estimateSegmentableFiles (const juce::File& folder)
{
    int count = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles,
                                                            juce::File::FollowSymlinks::noCycles))
        count += isSegmentableAudioFile (entry.getFile()) ? 1 : 0;
    return count;
}

// Takes over the snapshot's maps, so that the run works on its own fixed copies and needs no lock
// on the browser's data.
SegmentByCategory::SegmentByCategory (const juce::File& rootFolder, SegmentSnapshot snapshot)
    : rootFolder_ (rootFolder),
      categoryOverridesSnapshot_ (std::move (snapshot.categoryOverrides)),
      coloursSnapshot_ (std::move (snapshot.colours)),
      manualPathsSnapshot_ (std::move (snapshot.manualPaths))
{
}

// Collects depth first and stops early on cancellation with a partial list, so the caller has to
// check threadShouldExit before using the result. Only child folders are tested for category
// names: a root that is itself called "Kicks" is still searched.
void SegmentByCategory::collectAudioFiles (const juce::File& folder, juce::Array<juce::File>& result, const Control& control)
{
    if (control.threadShouldExit())
        return;
    // Links are followed, but a folder reached twice (a link back up the tree) is searched once.
    const auto real = canonicalPath (folder);
    // insert reports false in second if the path was already there, which ends loops through
    // links. Where no canonical path can be had, the plain path stands in.
    if (! visitedFolders_.insert (real.isEmpty() ? folder.getFullPathName() : real).second)
        return;
    // The listing is completed first, so no directory iterator stays open while the recursion goes
    // down.
    juce::Array<juce::File> children;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        children.add (entry.getFile());
    for (const auto& child : children)
    {
        if (control.threadShouldExit())
            return;
        if (child.isDirectory())
        {
            if (! isCategoryFolderName (child.getFileName()))
                collectAudioFiles (child, result, control);
        }
        else if (isSegmentableAudioFile (child))
        {
            result.add (child);
        }
    }
}

// Three sources in falling priority: the user's manual class, the stored colour, then a fresh
// analysis. The manual class counts only if the path is also in the set of manual paths; a
// category entry alone is passed over.
juce::String SegmentByCategory::folderNameFor (const juce::File& file, DrumAnalyzer& analyzer,
                                               const std::vector<CustomCategory>& customCategories) const
{
    const auto path = file.getFullPathName();
    const auto manual = categoryOverridesSnapshot_.find (path);
    if (manualPathsSnapshot_.count (path) != 0 && manual != categoryOverridesSnapshot_.end())
    {
        auto folder = folderForManualCategory (manual->second);
        if (static_cast<DrumCategory> (manual->second) == DrumCategory::Custom)
        {
            const auto stored = coloursSnapshot_.find (path);
            const auto colour = stored != coloursSnapshot_.end() ? stored->second : juce::Colour (customFallbackGrey);
            // The override says just "Custom", so the category is recovered from its colour.
            // Disabled categories are ignored, and if two enabled ones share a colour the first in
            // the list wins.
            const auto match = std::find_if (customCategories.begin(), customCategories.end(),
                                             [colour] (const CustomCategory& c) { return c.enabled && c.color == colour; });
            folder = match != customCategories.end() ? folderNameForCategoryName (match->name) : other;
        }
        logSegment ("  manual '" + folder + "' -> " + file.getFileName());
        return folder;
    }
    if (const auto stored = coloursSnapshot_.find (path); stored != coloursSnapshot_.end())
    {
        const auto folder = folderNameForColour (stored->second);
        logSegment ("Cache hit for " + file.getFileName() + " -> " + folder + " (color ARGB="
             + juce::String::toHexString (static_cast<juce::int64> (stored->second.getARGB())) + ")");
        return folder;
    }
    logSegment ("Cache miss, analyzing: " + file.getFileName());
    // The slow path, as the file itself has to be analysed. The resulting colour is used once and
    // not stored.
    return folderNameForColour (analyzer.analyzeFile (file).colour);
}

// Progress is split by phase: analysis up to 0.5, moving up to 0.9, renaming up to 1.0. On
// cancellation aborted_ is set and nothing is rolled back; files already moved stay in their new
// folders, with finalPaths_ recording where.
void SegmentByCategory::run (Control& control)
{
    logSegment ("=== run() START === " + rootFolder_.getFullPathName());
    control.setProgress (0.0);
    control.setStatusMessage ("Scanning folder...");
    juce::Array<juce::File> files;
    collectAudioFiles (rootFolder_, files, control);
    // Checked before the file count, because a cancelled scan can return an empty or partial list
    // that must not pass for "nothing to do".
    if (control.threadShouldExit())
    {
        aborted_ = true;
        return;
    }
    totalFiles_ = files.size();
    if (totalFiles_ == 0)
    {
        logSegment ("  nothing to do");
        return;
    }

    // Classification and plan: nothing moves before every file has its folder.
    const auto customCategories = CustomCategoryManager::getInstance().getCategories();
    DrumAnalyzer analyzer;
    std::set<juce::String> plannedFolders;
    for (int i = 0; i < files.size(); ++i)
    {
        if (control.threadShouldExit())
        {
            aborted_ = true;
            return;
        }
        const auto& file = files.getReference (i);
        control.setStatusMessage ("Analysing " + juce::String (i + 1) + "/" + juce::String (totalFiles_) + ": " + file.getFileName());
        // The leading 0.5 makes this floating-point throughout: the second of four files gives
        // 0.25, where integer division would give 0.
        control.setProgress (0.5 * (i + 1) / totalFiles_);
        auto folderName = folderNameFor (file, analyzer, customCategories);
        if (folderName.isEmpty())
            folderName = other;
        // The target keeps the file name but not its old subfolder. Two files called "hit.wav" in
        // different subfolders can therefore plan the same target; the first one moves and the
        // second is counted as a name clash.
        plan_.push_back ({ file, rootFolder_.getChildFile (folderName).getChildFile (file.getFileName()), folderName });
        plannedFolders.insert (folderName);
    }
    plannedFolderCount_ = static_cast<int> (plannedFolders.size());

    // Holds indices rather than pointers or references, since finalPaths_ grows during the moves
    // and may relocate its elements.
    std::map<juce::String, std::vector<size_t>> received; // folder name to indices into finalPaths_
    // Renaming starts only after moveAll has gone through the whole plan; if that was cancelled,
    // the files keep their names.
    if (! moveAll (control, received) || ! renameAll (control, received))
    {
        aborted_ = true;
        return;
    }
    control.setProgress (1.0);
    logSegment ("=== run() END === moved=" + juce::String (movedCount_) + " skipped=" + juce::String (skippedCount_));
}

// Returns false only on cancellation. A file that cannot be moved is logged, counted in
// skippedCount_ and left where it is, and the loop goes on.
bool SegmentByCategory::moveAll (Control& control, std::map<juce::String, std::vector<size_t>>& received)
{
    const auto total = static_cast<int> (plan_.size());
    for (int k = 1; k <= total; ++k)
    {
        if (control.threadShouldExit())
            return false;
        const auto& move = plan_[static_cast<size_t> (k - 1)];
        control.setStatusMessage ("Moving " + juce::String (k) + "/" + juce::String (total) + ": " + move.source.getFileName());
        control.setProgress (0.5 + 0.4 * k / total);

        // Folders are created on first need, so a category without files leaves no empty folder
        // behind.
        const auto folder = move.destination.getParentDirectory();
        if (! folder.isDirectory())
        {
            const auto created = folder.createDirectory();
            if (created.failed() || ! folder.isDirectory())
            {
                logSegment ("ERROR: createDirectory failed for " + folder.getFullPathName() + " : " + created.getErrorMessage());
                ++skippedCount_;
                continue;
            }
        }
        // The link test is needed for dangling links, which take up the name although exists()
        // follows them and reports false. A file that already lies in its target folder finds
        // itself here and is skipped as nameTaken.
        const auto outcome = move.destination.exists() || move.destination.isSymbolicLink()
                                 ? FileMoveOutcome::nameTaken
                                 : moveFileWithoutReplacing (move.source, move.destination);
        if (outcome == FileMoveOutcome::moved)
        {
            ++movedCount_;
            // The size before the emplace_back is the index the new entry will get, so these two
            // lines must keep their order.
            received[move.folderName].push_back (finalPaths_.size());
            finalPaths_.emplace_back (move.source, move.destination);
            logSegment ("Move " + move.source.getFullPathName() + " -> " + move.destination.getFullPathName());
            continue;
        }
        ++skippedCount_;
        if (outcome == FileMoveOutcome::nameTaken)
        {
            ++nameClashCount_;
            logSegment ("SKIP (dest exists): " + move.destination.getFullPathName());
        }
        else
        {
            logSegment ("ERROR moveFileTo FAILED: " + move.source.getFullPathName() + " -> " + move.destination.getFullPathName());
        }
    }
    return true;
}

// Gives each moved file the name "<folder> Sample <n>". Only files moved in this run are renamed;
// those already in the folder keep their names. Returns false on cancellation, with the names
// given so far left in place.
bool SegmentByCategory::renameAll (Control& control, const std::map<juce::String, std::vector<size_t>>& received)
{
    control.setStatusMessage ("Renaming files...");
    // std::map orders the folder names by code point.
    for (const auto& [folderName, indices] : received)
    {
        if (control.threadShouldExit())
            return false;
        auto order = indices;
        // Numbers follow the file names without regard to case, not the order of the moves:
        // "a.wav" comes before "B.wav". All entries share one folder, so the full path decides by
        // name.
        std::sort (order.begin(), order.end(), [this] (size_t a, size_t b)
                   { return finalPaths_[a].second.getFullPathName().compareIgnoreCase (finalPaths_[b].second.getFullPathName()) < 0; });
        const auto folder = rootFolder_.getChildFile (folderName);
        // Read after the moves, so arrivals count as well: if "Kicks Sample 40.wav" was just moved
        // in, numbering starts at 41.
        auto number = nextSampleNumber (folder, folderName);
        const auto count = static_cast<int> (order.size());
        for (int k = 1; k <= count; ++k)
        {
            if (control.threadShouldExit())
                return false;
            control.setProgress (0.9 + 0.1 * k / count);
            // A reference into finalPaths_, so that the assignment after a successful rename
            // updates the recorded location.
            auto& current = finalPaths_[order[static_cast<size_t> (k - 1)]].second;
            if (! current.existsAsFile())
            {
                logSegment ("WARNING rename: source vanished: " + current.getFullPathName());
                continue;
            }
            // The extension is put in lower case: "Boom.WAV" in the folder "Impact" becomes
            // "Impact Sample 1.wav".
            const auto extension = current.getFileExtension().isEmpty() ? juce::String (".wav") : current.getFileExtension().toLowerCase();
            const auto renamed = folder.getChildFile (folderName + sampleWord + juce::String (number) + extension);
            const auto outcome = renamed.exists() || renamed.isSymbolicLink() ? FileMoveOutcome::nameTaken
                                                                              : moveFileWithoutReplacing (current, renamed);
            if (outcome == FileMoveOutcome::nameTaken)
            {
                logSegment ("WARNING rename collision, keeping original: " + current.getFileName() + " (target existed: "
                     + renamed.getFullPathName() + ")");
                // The clashing file keeps its old name and is not tried again; the number moves on
                // so that the next file does not hit the same target.
                ++number;
            }
            else if (outcome == FileMoveOutcome::moved)
            {
                logSegment ("Rename: " + current.getFileName() + " -> " + renamed.getFileName());
                current = renamed;
                ++number;
            }
            else
            {
                // The number is not advanced here, since nothing took it; the next file will try
                // it.
                logSegment ("ERROR rename failed: " + current.getFullPathName() + " -> " + renamed.getFullPathName());
            }
        }
    }
    return true;
}

} // namespace tx5
