// Sample files on disk: tiles dropped on a tree folder, moves into a chosen folder, numbered exports and kit
// exports into the drum library. Every transfer goes through FileUtils, which never replaces a file.

#include "pages/browser/SampleBrowserPage.h"

#include "core/FileUtils.h"
#include "editor/EditSessionFiles.h"
#include "pages/browser/LibraryScan.h"

#include <cerrno>
#include <sys/stat.h>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

// The singular is used for exactly one: 1 gives "1 file moved", while 0 and 5 give "0 files moved"
// and "5 files moved".
juce::String samplesWord (int n, const char* verb)
{
    return juce::String (n) + (n == 1 ? " file " : " files ") + verb;
}

// Single digits get a leading zero, so 7 becomes "07" and exported names sort in number order up
// to 99. 12 stays "12" and 100 stays "100".
juce::String zeroPadded (int number)
{
    return number < 10 ? "0" + juce::String (number) : juce::String (number);
}

// A typed name that sanitises to nothing falls back to "My Kit", so createKitFolder has a real
// name to put under the location.
juce::String cleanKitName (const juce::String& typed)
{
    const auto name = sanitiseFolderName (typed);
    return name.isEmpty() ? juce::String ("My Kit") : name;
}
// Creates location/name, or name_1, name_2 ... while taken; mkdir refuses an existing name, so the folder is new.
bool createKitFolder (const juce::File& location, const juce::String& name, juce::File& kit)
{
    constexpr int maxVariants = 10000;
    // The first round tries the bare name, later rounds add a suffix. With "Funk" and "Funk_1"
    // already there, the third round creates "Funk_2". The bound ends the search if every variant
    // is taken.
    for (int k = 0; k < maxVariants; ++k)
    {
        // The out parameter is set before the attempt, so after a failure it still names the last
        // path tried, which exportToLibrary shows in its warning.
        kit = location.getChildFile (k == 0 ? name : name + "_" + juce::String (k));
        // Testing and creating are one system call, so nothing else can take the name between a
        // check and the creation. The process umask still narrows the 0777 mode.
        if (::mkdir (kit.getFullPathName().toRawUTF8(), 0777) == 0)
            return true;
        // Only a taken name is worth another suffix. Other errors, such as a missing write
        // permission, end the search at once. errno is read directly after mkdir, before another
        // call can change it.
        if (errno != EEXIST)
            return false;
    }
    return false;
}
} // namespace

// Copies what the stores hold for oldPath to newPath, and drops the old entries unless keepOld is
// set: moves pass false, kit exports pass true. A store without an entry for oldPath is left as it
// is. Nothing is written to disk here, so callers run saveClassifications() once after their loop.
void SampleBrowserPage::carryClassifications (const juce::String& oldPath, const juce::String& newPath, bool keepOld)
{
    {
        // The analysis thread reads and writes these stores too.
        std::lock_guard guard (analysisLock_);
        if (manuallyClassifiedPaths_.count (oldPath) > 0)
        {
            // The old entry goes before the new one is added, here and in the two blocks below. If
            // both paths were equal, the entry would therefore survive; the other way round it
            // would be lost.
            if (! keepOld)
                manuallyClassifiedPaths_.erase (oldPath);
            manuallyClassifiedPaths_.insert (newPath);
        }
        if (const auto it = manualCategoryOverridesByPath_.find (oldPath); it != manualCategoryOverridesByPath_.end())
        {
            // The value is copied out first, because erasing the entry invalidates the iterator it
            // is read through.
            const auto category = it->second;
            if (! keepOld)
                manualCategoryOverridesByPath_.erase (it);
            manualCategoryOverridesByPath_[newPath] = category;
        }
        if (const auto it = eqWaveColorsByPath_.find (oldPath); it != eqWaveColorsByPath_.end())
        {
            // Copied before the erase for the same reason as the category above.
            const auto colour = it->second;
            if (! keepOld)
                eqWaveColorsByPath_.erase (it);
            eqWaveColorsByPath_[newPath] = colour;
        }
    }
    // A copy is a new file, untrimmed; a moved file takes its backup along, so "Undo Trim" still works.
    if (! keepOld)
        editedSamples_.getTrimBackups().carry (oldPath, newPath);
}

// Call this once the file has really moved, with the path it ended up under, which may carry
// another name than the one asked for. It brings the path-keyed state along: classifications, trim
// backup, edited sound, edit session and list entry. A failed edit session is logged and does not
// stop the rest.
void SampleBrowserPage::carryMovedSample (const juce::File& from, const juce::File& to)
{
    carryClassifications (from.getFullPathName(), to.getFullPathName(), false);
    editedSamples_.carry (from, to);
    if (! tx4juce::carryEditSession (from.getFullPathName(), to.getFullPathName()))
        log ("[SampleBrowserPage] WARNING: Could not carry the edit session of " + from.getFileName());
    // The entry is replaced in place, so the positions held in filteredIndices_ and
    // selectedIndices_ keep meaning the same sample. indexOf gives -1 when the current list does
    // not hold the file, and then the list stays untouched.
    const auto at = allFiles_.indexOf (from);
    if (at >= 0)
        allFiles_.set (at, to);
}

// Drops on the tree ----------------------------------------------------------------------------------------------

void SampleBrowserPage::handleFilesDroppedOnFolder (const juce::StringArray& paths, const juce::File& folder, bool isMove)
{
    log ("[SampleBrowserPage] Files dropped on " + folder.getFullPathName() + ": " + juce::String (paths.size()) + " files, "
         + (isMove ? "MOVE" : "COPY"));
    if (! folder.isDirectory())
    {
        log ("[SampleBrowserPage] ERROR: Target is not a directory");
        return;
    }

    // Files are handled one by one and a failure does not undo earlier ones, so a drop can succeed
    // in part. With three paths of which one is missing, the log ends with "2 succeeded, 1
    // failed".
    int succeeded = 0;
    int failed = 0;
    bool classificationsMoved = false;
    for (const auto& path : paths)
    {
        const juce::File source (path);
        if (! juce::File::isAbsolutePath (path) || ! isRegularFile (source))
        {
            log ("[SampleBrowserPage] Source file not found: " + path);
            ++failed;
            continue;
        }
        const auto placed = isMove ? moveFileIntoFolder (source, folder, source.getFileName())
                                   : copyFileIntoFolder (source, folder, source.getFileName());
        // A different name coming back means the wanted one was already taken in the folder. An
        // empty File means the transfer failed.
        if (placed != juce::File() && placed.getFileName() != source.getFileName())
            log ("[SampleBrowserPage] File exists, using: " + placed.getFileName());
        log (juce::String ("[SampleBrowserPage] ") + (isMove ? "Move " : "Copy ") + source.getFileName() + ": "
             + (placed != juce::File() ? "OK" : "FAILED"));
        if (placed == juce::File())
        {
            ++failed;
            continue;
        }
        ++succeeded;
        if (isMove)
        {
            // The moved sample keeps its classifications, and the grid its tile, under the new path.
            carryMovedSample (source, placed);
            classificationsMoved = true;
        }
    }
    // Saved once after the loop instead of once per file. Copies carry no classifications here, so
    // they need no save.
    if (classificationsMoved)
        saveClassifications();

    if (failed > 0)
        log ("[SampleBrowserPage] " + juce::String (succeeded) + " succeeded, " + juce::String (failed) + " failed");
    else
        log ("[SampleBrowserPage] " + samplesWord (succeeded, isMove ? "moved" : "copied") + " to " + folder.getFileName());

    // Decides what to show afterwards. An empty File means that neither of the folders on view
    // needs reading again.
    juce::File reload;
    if (isMove && succeeded > 0 && ! paths.isEmpty())
    {
        // After a move, the folder the files came from has lost entries. The parent of the first
        // path stands for the whole drop, and it is compared without regard to case with the
        // library folder first, then with the current folder.
        const auto sourceFolder = juce::File (paths[0]).getParentDirectory().getFullPathName();
        for (const auto* candidate : { &currentLibraryFolder_, &currentFolder_ })
            if (candidate->exists() && sourceFolder.equalsIgnoreCase (candidate->getFullPathName()))
            {
                reload = *candidate;
                break;
            }
    }
    // The target comes last and so wins over the source folder: if both are on view, the reload
    // shows the folder that received the files. This applies to copies as well as moves.
    if (folder == currentLibraryFolder_ || folder == currentFolder_)
        reload = folder;
    if (reload.isDirectory())
    {
        log ("[SampleBrowserPage] Refreshing folder view: " + reload.getFileName());
        loadLibraryFolder (reload);
    }
    else if (isMove && succeeded > 0)
    {
        // No folder is read again, but carryMovedSample may have changed list entries, and
        // existing tiles still hold the old paths. Building the grid anew gives them the new ones.
        // A copy changes no listed path, so it needs nothing here.
        rebuildGrid();
    }
}

// Moves into a chosen folder -------------------------------------------------------------------------------------

juce::File SampleBrowserPage::chooseMoveStart() const
{
    // The last destination is preferred, then the folder being browsed, then the documents folder.
    // Both remembered folders are checked on disk because they may have been deleted or unmounted
    // since.
    if (lastMoveDestination_.isDirectory())
        return lastMoveDestination_;
    if (currentFolder_.isDirectory())
        return currentFolder_;
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

void SampleBrowserPage::moveSampleToFolder (int index)
{
    if (! juce::isPositiveAndBelow (index, allFiles_.size()))
    {
        log ("[SampleBrowserPage] ERROR: Invalid sample index");
        return;
    }
    chooseFolderAndMove ("Move Sample to Folder...", { allFiles_[index] });
}

void SampleBrowserPage::moveSelectedSamplesToFolder()
{
    if (selectedIndices_.empty())
    {
        log ("[SampleBrowserPage] No samples selected");
        return;
    }
    juce::Array<juce::File> files;
    // Selected indices can lie outside the list, so those are dropped before they are turned into
    // files.
    for (const auto i : selectedIndices_)
        if (juce::isPositiveAndBelow (i, allFiles_.size()))
            files.add (allFiles_[i]);
    chooseFolderAndMove ("Move " + juce::String (static_cast<int> (selectedIndices_.size())) + " Samples to Folder...", files);
}

void SampleBrowserPage::chooseFolderAndMove (const juce::String& title, const juce::Array<juce::File>& files)
{
    // The chooser runs beside the page, which may load another list meanwhile: the files are held by path.
    libraryDialogs_.chooseFolderIn (title, chooseMoveStart(),
                                    [weakThis = juce::WeakReference<SampleBrowserPage> (this), files] (const juce::File& folder)
                                    {
                                        // The page may be gone by the time the chooser answers,
                                        // hence the weak reference. An answer that is not an
                                        // existing folder, such as an empty File, moves nothing.
                                        if (weakThis != nullptr && folder.isDirectory())
                                            weakThis->moveFilesToFolder (files, folder);
                                    });
}

void SampleBrowserPage::moveSamplesToFolder (const std::vector<int>& indices, const juce::File& destination)
{
    // All indices are resolved to files before the first move starts, so the moves themselves no
    // longer depend on positions in the list.
    juce::Array<juce::File> files;
    for (const auto i : indices)
    {
        if (juce::isPositiveAndBelow (i, allFiles_.size()))
            files.add (allFiles_[i]);
        else
            log ("[SampleBrowserPage] Skipping invalid index: " + juce::String (i));
    }
    moveFilesToFolder (files, destination);
}

// Shared end of the chooser and index-based moves. A file that fails is counted and skipped while
// the others go on, and the user gets one summary at the end. If the destination is not a
// directory, nothing changes and the selection is kept.
void SampleBrowserPage::moveFilesToFolder (const juce::Array<juce::File>& files, const juce::File& destination)
{
    if (! destination.isDirectory())
    {
        log ("[SampleBrowserPage] ERROR: Destination is not a directory");
        return;
    }
    int moved = 0;
    int errors = 0;
    juce::StringArray gone;
    for (const auto& source : files)
    {
        if (! isRegularFile (source))
        {
            log ("[SampleBrowserPage] ERROR: Failed to move: " + source.getFileName() + " (not found)");
            // Missing files are also counted as errors; the separate list lets the summary name
            // them.
            gone.add (source.getFileName());
            ++errors;
            continue;
        }
        const auto placed = moveFileIntoFolder (source, destination, source.getFileName());
        if (placed == juce::File())
        {
            log ("[SampleBrowserPage] ERROR: Failed to move: " + source.getFileName());
            ++errors;
            continue;
        }
        log ("[SampleBrowserPage] Moved: " + source.getFileName() + " -> " + destination.getFileName());
        // The list may be another one by now: only an entry that still names the file follows it.
        carryMovedSample (source, placed);
        ++moved;
    }
    if (moved > 0)
    {
        // Runs only if something moved: a run that failed entirely leaves the saved
        // classifications alone and does not become the next chooser's starting folder.
        saveClassifications();
        lastMoveDestination_ = destination;
    }
    // With five files, one missing and one refused, this reads "Moved 3 sample(s). 2 error(s)
    // occurred.", followed by a line naming the missing one.
    auto message = errors == 0 ? "Moved " + juce::String (moved) + " sample(s) to " + destination.getFileName()
                               : "Moved " + juce::String (moved) + " sample(s). " + juce::String (errors) + " error(s) occurred.";
    if (! gone.isEmpty())
        message << "\nNot found: " << gone.joinIntoString (", ");
    libraryDialogs_.showInformation ("Move Complete", message);
    // The selection is cleared even if some files failed, and before the rebuild, because new
    // tiles take their selected state from it.
    selectedIndices_.clear();
    rebuildGrid();
}

// Exports ----------------------------------------------------------------------------------------------------------

juce::File SampleBrowserPage::exportSource (int index) const
{
    // The index must be within the list; takeSelectedForExport checks it before calling.
    return editedSamples_.soundOf (allFiles_[index]);
}

// Takes a snapshot of the selection as files and paths, so an export can wait for its dialogs
// while the page loads another list or the selection changes.
std::vector<SampleBrowserPage::ExportedSample> SampleBrowserPage::takeSelectedForExport() const
{
    std::vector<ExportedSample> samples;
    for (const auto i : selectedIndices_)
    {
        ExportedSample sample;
        sample.index = i;
        // An index outside the list is still recorded, with inList false and no paths, so the
        // numbered export can count it in its total.
        sample.inList = juce::isPositiveAndBelow (i, allFiles_.size());
        if (sample.inList)
        {
            sample.source = exportSource (i);
            // The listed path is kept beside the source because the two differ for an edited
            // sample, and classifications are stored under the listed path.
            sample.samplePath = allFiles_[i].getFullPathName();
        }
        samples.push_back (sample);
    }
    return samples;
}

void SampleBrowserPage::exportSelectedSamples()
{
    if (selectedIndices_.empty())
    {
        libraryDialogs_.showInformation ("Export Selected Samples", "No samples are currently selected for export.");
        return;
    }
    // The snapshot is taken in the lambda's capture, before the chooser opens, so what gets
    // exported is the selection at the moment of the request.
    libraryDialogs_.chooseFolderIn ("Select Export Directory", juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                    [weakThis = juce::WeakReference<SampleBrowserPage> (this),
                                     samples = takeSelectedForExport()] (const juce::File& folder)
                                    {
                                        if (weakThis != nullptr && folder.isDirectory())
                                            weakThis->exportSamplesTo (samples, folder, "Sample_");
                                    });
}

void SampleBrowserPage::exportSamplesTo (const juce::File& directory, const juce::String& prefix)
{
    exportSamplesTo (takeSelectedForExport(), directory, prefix);
}

void SampleBrowserPage::exportSamplesTo (const std::vector<ExportedSample>& samples, const juce::File& directory,
                                         const juce::String& prefix)
{
    if (! directory.isDirectory())
    {
        libraryDialogs_.showWarning ("Export Error", "Invalid export directory selected.");
        return;
    }
    const auto total = static_cast<int> (samples.size());
    // The next number to use. It advances after a successful copy only, so failures leave no gaps:
    // if the second of three samples fails, the results are numbered 01 and 02.
    int number = 1;
    int exported = 0;
    for (const auto& sample : samples)
    {
        if (! sample.inList)
            continue;
        const auto& source = sample.source;
        if (! isRegularFile (source))
        {
            log ("[WARNING] [SampleBrowser] Source file not found for sample index: " + juce::String (sample.index));
            continue;
        }
        // A source without an extension is given ".wav"; the bytes are copied as they are.
        const auto extension = source.getFileExtension().isEmpty() ? juce::String (".wav") : source.getFileExtension();
        const auto copy = copyFileIntoFolder (source, directory, prefix + zeroPadded (number) + extension);
        if (copy == juce::File())
        {
            log ("[FAILED] [SampleBrowser] Failed to export: " + source.getFileName());
            continue;
        }
        log ("[OK] [SampleBrowser] Exported: " + copy.getFileName());
        ++number;
        ++exported;
    }
    // The total includes samples that were skipped, so the success message needs all of them
    // copied. Four selected samples with one missing on disk give "Exported 3 of 4" as a warning.
    if (exported == total)
        libraryDialogs_.showInformation ("Export Complete", "Successfully exported all " + juce::String (total) + " samples to:\n"
                                                                 + directory.getFullPathName());
    else
        libraryDialogs_.showWarning ("Export Complete", "Exported " + juce::String (exported) + " of " + juce::String (total)
                                                            + " samples to:\n" + directory.getFullPathName()
                                                            + "\n\nSome files may have failed to export. Check the log for details.");
    log ("[AUDIO] [SampleBrowser] Export completed: " + juce::String (exported) + "/" + juce::String (total) + " samples");
}

void SampleBrowserPage::showExportToLibraryDialog()
{
    if (selectedIndices_.empty())
    {
        libraryDialogs_.showInformation ("Export to Library", "No samples are currently selected for export.");
        return;
    }
    // Two dialogs follow each other, name then location. The snapshot is taken before the first
    // and handed on to the second, so both steps refer to the same samples.
    libraryDialogs_.askKitName (
        [weakThis = juce::WeakReference<SampleBrowserPage> (this), samples = takeSelectedForExport()] (bool next, const juce::String& typed)
        {
            // This check has to come first, since opening the second dialog goes through the
            // page's own libraryDialogs_.
            if (weakThis == nullptr)
                return;
            if (! next)
            {
                log ("[SampleBrowserPage] Export to library cancelled by user");
                return;
            }
            const auto kitName = cleanKitName (typed);
            const auto start = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory).getChildFile ("DrumLibrary");
            // Created up front so that the chooser can open inside it on first use. The user may
            // still pick another location.
            start.createDirectory();
            weakThis->libraryDialogs_.chooseFolderIn ("Choose Library Location", start,
                                                      [weakThis, kitName, samples] (const juce::File& location)
                                                      {
                                                          if (weakThis != nullptr)
                                                              weakThis->exportToLibrary (samples, location, kitName);
                                                      });
        });
}

void SampleBrowserPage::exportToLibrary (const juce::File& location, const juce::String& kitName)
{
    exportToLibrary (takeSelectedForExport(), location, kitName);
}

void SampleBrowserPage::exportToLibrary (const std::vector<ExportedSample>& samples, const juce::File& location,
                                         const juce::String& kitName)
{
    if (! location.isDirectory())
    {
        log ("[SampleBrowserPage] Export to library cancelled - no directory selected");
        return;
    }
    juce::File kit;
    // The name is cleaned here as well, because the overload above can be called with a name that
    // never passed through the dialog.
    const auto created = createKitFolder (location, cleanKitName (kitName), kit);
    if (! created)
    {
        libraryDialogs_.showWarning ("Export Error", "Failed to create folder: " + kit.getFullPathName());
        return;
    }

    int copied = 0;
    int failed = 0;
    for (const auto& sample : samples)
    {
        const auto& source = sample.source;
        // Samples that were not in the list are passed over without counting as failures, unlike
        // in the numbered export, where they lower the result against the total.
        if (! sample.inList)
            continue;
        if (! isRegularFile (source))
        {
            log ("[SampleBrowserPage] Source file not found: " + source.getFullPathName());
            ++failed;
            continue;
        }
        // Files keep their own names in the kit, so two samples called "Kick.wav" from different
        // folders compete for one name. The second gets a free one and replaces nothing.
        const auto copy = copyFileIntoFolder (source, kit, source.getFileName());
        if (copy == juce::File())
        {
            log ("[SampleBrowserPage] FAILED to copy: " + source.getFileName());
            ++failed;
            continue;
        }
        log ("[SampleBrowserPage] Copied: " + copy.getFileName());
        // The copy inherits the classifications of the listed sample, not of the edited file it
        // may have been copied from, and the original keeps its own.
        carryClassifications (sample.samplePath, copy.getFullPathName(), true);
        ++copied;
    }
    saveClassifications();

    // The kit folder is new on disk, but its path can still be listed from an earlier folder that
    // was deleted, so a duplicate entry is avoided. The folder is added even if some copies
    // failed.
    if (! libraryFolders_.contains (kit))
    {
        libraryFolders_.add (kit);
        saveLibraryFolders();
        if (libraryMode_)
            rebuildLibraryTree();
    }
    if (failed == 0)
        libraryDialogs_.showInformation ("Export to Library Complete",
                                         "Successfully exported " + juce::String (copied) + " samples to:\n" + kit.getFullPathName()
                                             + "\n\nThe folder has been added to your Drum Library.");
    else
        libraryDialogs_.showWarning ("Export to Library Complete", "Exported " + juce::String (copied) + " samples.\n"
                                                                       + juce::String (failed) + " files failed to copy.\n\nLocation: "
                                                                       + kit.getFullPathName());
}

} // namespace tx5
