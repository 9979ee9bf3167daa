/*
 * Cuts an audio file to a range of its samples and can put it back. A trim counts the samples,
 * makes a backup unless one is kept, writes the range to a work file and renames that over the
 * original; undo copies the backup back and then forgets it. Until the rename the original is only
 * read, so an earlier failure leaves it as it was. An abandoned trim returns an outcome without a
 * failure text.
 */
#include "pages/browser/TrimJob.h"

#include "core/AudioFiles.h"
#include "core/AudioFormats.h"
#include "core/FileUtils.h"
#include "core/RandomSeed.h"
#include "core/ThreadBoundary.h"
#include "core/platform/UserFolders.h"

#include <cstdio>
#include <utility>
#include <limits>

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog ("[Trim] " + line);
}

/** A byte copy of the file under a new random name in the private temporary folder, or none. */
juce::File makeTrimBackup (const juce::File& file)
{
    const auto folder = getPrivateTempFolder();
    const auto name = "tx5_trim_backup_" + juce::String (threadRandomEngine().nextInt (std::numeric_limits<int>::max())) + ".wav";
    return copyFileIntoFolder (file, folder, name);
}

/** The samples the stream really holds: a PCM stream's length is bounded by its bytes; a compressed one is decoded
    from the start in blocks, which lowers the reader's claim to where its decoder ran out. -1 when a read failed
    or the page went. */
juce::int64 countSamples (juce::AudioFormatReader& reader, const std::atomic<bool>& abandoned)
{
    if (! lengthIsUnconfirmed (reader))
        return reader.lengthInSamples;
    const auto channels = (int) juce::jmin (reader.numChannels, (unsigned int) std::numeric_limits<int>::max());
    // Besides rejecting a reader without channels, this keeps the division below from dividing by
    // zero.
    if (channels < 1)
        return -1;
    // Aims at 262144 values per block over the channels together, within 64 to 65536 samples:
    // eight channels get 32768 samples, stereo is capped at 65536.
    const auto blockSamples = (int) juce::jlimit ((juce::int64) 64, (juce::int64) 65536, (juce::int64) (1 << 18) / channels);
    juce::AudioBuffer<float> block (channels, blockSamples);
    juce::int64 position = 0;
    while (position < reader.lengthInSamples)
    {
        if (abandoned.load())
            return -1;
        // The length is asked for again on each pass, because a read may have lowered it.
        const auto n = (int) juce::jmin ((juce::int64) blockSamples, reader.lengthInSamples - position);
        if (! readBlock (reader, block, 0, n, position))
            return -1;
        position += n;
    }
    // If the last read lowered the length, position already lies beyond it, so the smaller of the
    // two counts.
    return juce::jmin (position, reader.lengthInSamples);
}

TrimOutcome failed (const juce::String& logLine, const juce::String& failure)
{
    log (logLine);
    return { false, failure };
}
} // namespace

TrimOutcome TrimJob::trim() const
{
    TrimOutcome outcome;
    // Declared outside the work below so that the error handler and the clean-up can still reach
    // them.
    juce::File newBackup, work;
    bool replaced = false;
    const auto name = file.getFileName();
    const auto& stop = *abandoned;
    runAtThreadBoundary ("[Trim]", "trim of " + name, [&]
    {
        juce::AudioFormatManager formats;
        registerBasicFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
        {
            outcome = failed ("ERROR: Could not read file: " + file.getFullPathName(), "Could not read " + name + ".");
            return;
        }
        const auto total = countSamples (*reader, stop);
        if (total < 0)
        {
            outcome = stop.load() ? TrimOutcome {} : failed ("ERROR: Could not read file: " + file.getFullPathName(),
                                                             "Could not read " + name + ".");
            return;
        }

        // The products are taken in single precision and truncated, as the handles give them.
        const auto first = static_cast<juce::int64> (static_cast<float> (total) * start);
        const auto last = static_cast<juce::int64> (static_cast<float> (total) * end);
        // Single precision can round past the end: a total of 16777219 becomes 16777220, so with
        // end at 1 last would lie one sample too far.
        const auto count = juce::jmin (last, total) - first;
        if (count <= 0)
        {
            outcome = failed ("ERROR: Trimmed length is zero", "Nothing of " + name + " would be left.");
            return;
        }

        // A later trim keeps the first backup, so undo goes back to before the first trim, not to
        // the previous one.
        if (! backups->keeps (file))
        {
            newBackup = makeTrimBackup (file);
            if (newBackup == juce::File())
            {
                // Without a way back the file stays as it is.
                outcome = failed ("WARNING: Could not create backup! Trim cancelled: " + name,
                                  "No backup of " + name + " could be made, so it was not trimmed.");
                return;
            }
            log ("Backup saved: " + newBackup.getFullPathName());
        }

        // The work file lies beside the original because a rename does not generally work across
        // volumes. For "kick.wav" it is ".kick_trimmed_tmp.wav", or a free variant if that name is
        // taken.
        work = file.getSiblingFile ("." + file.getFileNameWithoutExtension() + "_trimmed_tmp" + file.getFileExtension())
                   .getNonexistentSibling (false);
        if (! writeRangeInFormatOf (*reader, first, count, file, work, [&stop] { return stop.load(); }))
        {
            outcome = stop.load() ? TrimOutcome {} : failed ("ERROR: Could not replace original file",
                                                             "The trimmed " + name + " could not be written; the file is unchanged.");
            return;
        }
        // The reader is let go before the rename, so it no longer holds the original open when
        // that is replaced.
        reader.reset();
        // The last point at which an abandoned trim stops; once the rename succeeds it counts as
        // done.
        if (stop.load() || std::rename (work.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        {
            outcome = stop.load() ? TrimOutcome {} : failed ("ERROR: Could not replace original file",
                                                             "The trimmed " + name + " could not replace it; the file is unchanged.");
            return;
        }
        // Set before anything that may still throw: from here the handler must report success, and
        // the clean-up must leave the new backup alone.
        replaced = true;
        // The exchange empties newBackup before record runs, so the handler cannot record the same
        // backup again.
        if (newBackup != juce::File())
            backups->record (file, std::exchange (newBackup, juce::File()));
        log ("File trimmed successfully: " + name + " (" + juce::String (count) + " of " + juce::String (total) + " samples kept)");
        outcome.done = true;
    }, [&] (const juce::String&)
    {
        outcome = { replaced, replaced ? juce::String() : "The trim of " + name + " failed; the file is unchanged." };
        // Covers a throw between the rename and the record above: the file is already trimmed and
        // still needs its way back.
        if (replaced && newBackup != juce::File())
            backups->record (file, std::exchange (newBackup, juce::File()));
    });
    // The early returns above leave only the lambda, so failed and abandoned trims come through
    // here too.
    if (! replaced)
    {
        if (work != juce::File())
            work.deleteFile();
        if (newBackup != juce::File())
            newBackup.deleteFile();
    }
    return outcome;
}

TrimOutcome TrimJob::undo() const
{
    TrimOutcome outcome;
    const auto name = file.getFileName();
    runAtThreadBoundary ("[Trim]", "undo of the trim of " + name, [&]
    {
        const auto backup = backups->find (file);
        if (backup == juce::File() || ! copyFileChecked (backup, file, ExistingTarget::replace))
        {
            outcome = failed ("ERROR: Could not restore backup", "The backup of " + name + " could not be put back.");
            return;
        }
        // Released only after the copy succeeded; a failed undo keeps the backup for another
        // attempt.
        backups->release (file);
        log ("Undo trim successful");
        outcome.done = true;
    }, [&] (const juce::String&)
    {
        outcome = { false, "The backup of " + name + " could not be put back." };
    });
    return outcome;
}

} // namespace tx5
