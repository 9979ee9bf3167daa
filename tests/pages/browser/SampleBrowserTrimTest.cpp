/*
 * Drives the sample browser's trim and undo from handle positions down to the bytes on disk. A
 * test writes known audio into a temporary folder, loads it as a library, sets a range on a tile
 * and starts the trim, then pumps messages until the page reports it over. Results are read from
 * the file, the page's map of backups keyed by full path, the captured log and the warnings. The
 * full-disk steps work through the static hook CheckedFileOutputStream::fullDiskIn, which outlives
 * a test and so has to be cleared.
 */
#include "DrumLibraryTestSupport.h"

#include "core/AudioFormats.h"
#include "core/CheckedFileOutputStream.h"
#include "core/platform/UserFolders.h"
#include "support/LogCapture.h"
#include "support/MemoryLimit.h"

#include <limits>
#include <sys/stat.h>

namespace tx5
{
namespace
{

// A round length keeps the fractions used below on whole samples: 0.25 to 0.75 means samples 250
// to 750, so 500 are kept.
constexpr int rampLength = 1000;

/** A stereo ramp whose every sample differs, so a trimmed range can be found again exactly. */
juce::AudioBuffer<float> ramp()
{
    juce::AudioBuffer<float> audio (2, rampLength);
    for (int i = 0; i < rampLength; ++i)
    {
        // The halved length is subtracted as an int, so the values run from -500/600 to 499/600,
        // about -0.83 to 0.83, and nothing clips when written as integers.
        audio.setSample (0, i, static_cast<float> (i - rampLength / 2) / 600.0f);
        // The sign and the divisor differ from the left channel, so swapped or merged channels
        // would show. A step of 1/700 is about 47 steps of a 16-bit sample, so neighbours stay
        // distinct after rounding.
        audio.setSample (1, i, -static_cast<float> (i - rampLength / 2) / 700.0f);
    }
    return audio;
}

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    juce::AudioFormatManager formats;
    registerBasicFormats (formats);
    // The caller owns the reader. It is null when no registered format can read the file, so a
    // test that dereferences it at once relies on a readable sample.
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

juce::AudioBuffer<float> readAll (const juce::File& file)
{
    juce::AudioBuffer<float> audio;
    double rate = 0.0;
    EXPECT_TRUE (test::readAudioFile (file, audio, rate)) << file.getFullPathName();
    return audio;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    // Comparing whole files takes in headers and metadata as well as sound, so equality means that
    // the very same file content is back.
    file.loadFileAsData (bytes);
    return bytes;
}

bool menuHasUndoTrim (const SampleBrowserPage::Tile& tile)
{
    const auto menu = tile.buildContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().text == "Undo Trim")
            return true;
    return false;
}

// The helpers take files and look the tile up at each call, so a test need not hold a tile pointer
// across a trim, an undo or a move.
class SampleBrowserTrim : public test::DrumLibraryFixture
{
protected:
    /** Loads a library folder (which lists every readable format) holding the given files, each the ramp. */
    juce::File loadFiles (const juce::String& name, std::initializer_list<std::pair<const char*, test::FixtureFormat>> files,
                          int bits = 16)
    {
        const auto folder = test::makeTempFolder (name);
        for (const auto& [fileName, format] : files)
            EXPECT_TRUE (test::writeAudioFile (folder.getChildFile (fileName), ramp(), 22050.0, format, bits)) << fileName;
        // The number of files doubles as the number of entries to wait for, so the names must
        // differ: two entries with one name would share a file and the count would be one too
        // high.
        loadLibraryAndWait (folder, static_cast<int> (files.size()));
        return folder;
    }

    SampleBrowserPage::Tile* tileOf (const juce::File& file) const
    {
        for (int i = 0; i < page_->getNumTiles(); ++i)
            if (auto* tile = page_->getTile (i); tile != nullptr && tile->file_ == file)
                return tile;
        return nullptr;
    }

    /** Sets the tile's handles, applies its trim and waits for it to end. */
    void trim (const juce::File& file, float start, float end)
    {
        auto* tile = tileOf (file);
        // A failed ASSERT returns from this helper only, so the calling test carries on with an
        // untrimmed file.
        ASSERT_NE (tile, nullptr) << file.getFileName();
        tile->setTrimRange (start, end);
        page_->applyTrim (tile->index_);
        waitForTrimOf (file);
    }

    /** Undoes the sample's trim and waits for the undo to end. */
    void undo (const juce::File& file, SampleBrowserPage::TrimUndo which = SampleBrowserPage::TrimUndo::sound)
    {
        auto* tile = tileOf (file);
        ASSERT_NE (tile, nullptr) << file.getFileName();
        page_->undoTrim (tile->index_, which);
        waitForTrimOf (file);
    }

    void waitForTrimOf (const juce::File& file)
    {
        // A trim refused before it started is not running either, so refusals end this wait too.
        // The large bound matters only when a trim hangs.
        ASSERT_TRUE (test::pumpUntil ([&] { return ! page_->isTrimRunning (file); }, 120000)) << file.getFileName();
        if (auto* tile = tileOf (file))
        {
            EXPECT_FALSE (tile->isTrimWorking());
        }
    }
};

TEST_F (SampleBrowserTrim, KeepsTheRangeInTheFilesOwnFormatAndUndoReturnsTheFileFromBeforeTheFirstTrim)
{
    // The table mixes three formats, two bit depths and an upper-case extension, so a trim that
    // fell back to one fixed format or depth would fail at least one case.
    const struct
    {
        const char* name;
        test::FixtureFormat format;
        int bits;
    } cases[] = { { "a.wav", test::FixtureFormat::wav, 16 }, { "b.WAV", test::FixtureFormat::wav, 24 },
                  { "c.aiff", test::FixtureFormat::aiff, 16 }, { "d.flac", test::FixtureFormat::flac, 24 } };
    for (const auto& c : cases)
    {
        const auto folder = loadFiles ("trimFormats", { { c.name, c.format } }, c.bits);
        const auto file = folder.getChildFile (c.name);
        const auto before = bytesOf (file);
        const auto original = readAll (file);
        const auto formatName = openReader (file)->getFormatName();

        trim (file, 0.25f, 0.75f);
        const auto trimmed = readAll (file);
        ASSERT_EQ (trimmed.getNumSamples(), 500) << c.name;
        ASSERT_EQ (trimmed.getNumChannels(), 2) << c.name;
        // Sample i of the result must be sample 250 + i of the original, exactly. That can hold
        // because format and bit depth stay the same, so rewriting a value rounds it to itself.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 500; ++i)
                ASSERT_EQ (trimmed.getSample (ch, i), original.getSample (ch, 250 + i)) << c.name << " sample " << i;
        const auto reader = openReader (file);
        EXPECT_EQ (reader->getFormatName(), formatName) << c.name;
        EXPECT_EQ (reader->bitsPerSample, static_cast<unsigned int> (c.bits)) << c.name;
        EXPECT_EQ (reader->sampleRate, 22050.0) << c.name;

        // The backup is a byte copy in the private temporary folder, and the tile forgets its handles.
        ASSERT_EQ (page_->getTrimBackups().count (file.getFullPathName()), 1u) << c.name;
        const auto backup = page_->getTrimBackups().at (file.getFullPathName());
        EXPECT_EQ (backup.getParentDirectory(), getPrivateTempFolder());
        EXPECT_TRUE (backup.getFileName().startsWith ("tx5_trim_backup_")) << backup.getFileName();
        EXPECT_TRUE (backup.getFileNameWithoutExtension().fromLastOccurrenceOf ("_", false, false).containsOnly ("-0123456789"));
        EXPECT_EQ (bytesOf (backup), before) << c.name;
        auto* tile = tileOf (file);
        EXPECT_FALSE (tile->hasTrim());
        EXPECT_FALSE (tile->getTrimButton().isVisible());
        EXPECT_TRUE (menuHasUndoTrim (*tile));

        // A second trim keeps the first backup; one undo goes back before both.
        trim (file, 0.5f, 1.0f);
        // The handles now refer to the 500 samples left, so 0.5 to 1.0 keeps 250 of those.
        EXPECT_EQ (readAll (file).getNumSamples(), 250) << c.name;
        EXPECT_EQ (page_->getTrimBackups().at (file.getFullPathName()), backup);
        undo (file);
        EXPECT_EQ (bytesOf (file), before) << c.name;
        EXPECT_FALSE (backup.exists());
        EXPECT_TRUE (page_->getTrimBackups().empty());
        EXPECT_FALSE (menuHasUndoTrim (*tileOf (file)));
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 1) << "no work file stays";
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no hidden file stays";
    }
}

TEST_F (SampleBrowserTrim, AnOggVorbisSampleIsTrimmedAsOggVorbis)
{
    // A second of tone: Vorbis is lossy, so the kept range is found again by its sound, not bit for bit.
    const auto folder = test::makeTempFolder ("trimOgg");
    const auto file = folder.getChildFile ("Tone.OGG");
    const auto tone = test::makeSine (440.0, 22050.0, 1.0, 2, 0.5f);
    ASSERT_TRUE (test::writeAudioFile (file, tone, 22050.0, test::FixtureFormat::ogg));
    loadLibraryAndWait (folder, 1);
    const auto before = bytesOf (file);
    const auto original = readAll (file);
    ASSERT_EQ (original.getNumSamples(), 22050);

    test::LogCapture logs;
    trim (file, 0.25f, 0.75f);
    // 0.25 of 22050 is 5512.5. The kept range starts at 5512, which is why the comparison below
    // reads the original from there, and it is half the file long, 11025 samples.
    EXPECT_TRUE (logs.contains ("[Trim] File trimmed successfully: Tone.OGG (11025 of 22050 samples kept)"));
    const auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "Ogg-Vorbis file");
    EXPECT_EQ (reader->sampleRate, 22050.0);
    const auto trimmed = readAll (file);
    ASSERT_EQ (trimmed.getNumSamples(), 11025);
    ASSERT_EQ (trimmed.getNumChannels(), 2);
    double error = 0.0, energy = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < trimmed.getNumSamples(); ++i)
        {
            const double d = trimmed.getSample (ch, i) - original.getSample (ch, 5512 + i);
            error += d * d;
            energy += (double) original.getSample (ch, 5512 + i) * original.getSample (ch, 5512 + i);
        }
    // The bound is tight enough to catch a wrong position: for 440 Hz at a rate of 22050 Hz, a
    // shift of one sample is about 0.125 radians, and the squared difference would be about 1.6
    // percent of the energy.
    EXPECT_LT (error, 0.01 * energy) << "the middle of the tone, in place";

    undo (file);
    EXPECT_EQ (bytesOf (file), before);
}

TEST_F (SampleBrowserTrim, RefusedTrimsLeaveTheFileAndMakeNoBackup)
{
    test::LogCapture logs;
    const auto folder = loadFiles ("trimRefused", { { "loop.mp3", test::FixtureFormat::mp3 }, { "kept.wav", test::FixtureFormat::wav } });
    const auto mp3 = folder.getChildFile ("loop.mp3");
    const auto wav = folder.getChildFile ("kept.wav");
    const auto mp3Bytes = bytesOf (mp3);
    const auto wavBytes = bytesOf (wav);

    trim (mp3, 0.25f, 0.75f);
    EXPECT_TRUE (logs.contains ("[Trim] ERROR: Cannot write this format, trim refused: loop.mp3"));
    // The user is told why, not only the log.
    ASSERT_EQ (warnings_.size(), 1) << warnings_.joinIntoString ("\n");
    EXPECT_TRUE (warnings_[0].startsWith ("Trim: loop.mp3 was not trimmed: its format (MP3) cannot be written.")) << warnings_[0];
    EXPECT_TRUE (tileOf (mp3)->hasTrim()) << "the handles stay for another try";
    // 0.0005 of 1000 samples is half a sample off either end, which the page treats as no trim at
    // all.
    trim (wav, 0.0005f, 0.9995f);
    EXPECT_TRUE (logs.contains ("[Trim] No trim to apply for kept.wav"));
    page_->applyTrim (99); // no tile on this batch
    page_->undoTrim (tileOf (wav)->index_);
    EXPECT_TRUE (logs.contains ("[Trim] No backup found for: " + wav.getFullPathName()));
    EXPECT_EQ (bytesOf (mp3), mp3Bytes);
    EXPECT_EQ (bytesOf (wav), wavBytes);
    EXPECT_TRUE (page_->getTrimBackups().empty());

    // Writes refused for root too. A full disk where backups go: no backup, so no trim. A full disk where the
    // file lies: the file stays and the backup just made is taken back.
    struct FullDiskReset
    {
        // Runs on an ASSERT's early return as well as at the normal end, so the pretended full
        // disk cannot leak into later tests.
        ~FullDiskReset() { CheckedFileOutputStream::fullDiskIn = nullptr; }
    } reset;
    const auto temp = getPrivateTempFolder();
    const auto backupsIn = [temp] { return temp.getNumberOfChildFiles (juce::File::findFiles, "tx5_trim_backup_*"); };
    const auto backupsBefore = backupsIn();
    // The hook receives the folder being written to. Only the private temporary folder is full
    // here, so the step that fails is the backup, before the sample is touched.
    CheckedFileOutputStream::fullDiskIn = [temp] (const juce::File& where) { return where == temp; };
    trim (wav, 0.25f, 0.75f);
    EXPECT_TRUE (logs.contains ("[Trim] WARNING: Could not create backup!"));
    EXPECT_EQ (bytesOf (wav), wavBytes);
    EXPECT_TRUE (page_->getTrimBackups().empty());
    EXPECT_TRUE (warnings_.joinIntoString ("\n").contains ("No backup of kept.wav could be made, so it was not trimmed."));
    EXPECT_TRUE (tileOf (wav)->hasTrim());

    // The fault moves to the sample's own folder: the backup can now be written, and it is the
    // later replacement of the sample that fails.
    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };
    trim (wav, 0.25f, 0.75f);
    EXPECT_TRUE (logs.contains ("[Trim] ERROR: Could not replace original file"));
    EXPECT_TRUE (warnings_.joinIntoString ("\n").contains ("The trimmed kept.wav could not be written; the file is unchanged."));
    EXPECT_TRUE (tileOf (wav)->hasTrim());
    EXPECT_EQ (bytesOf (wav), wavBytes);
    EXPECT_TRUE (page_->getTrimBackups().empty());
    EXPECT_EQ (backupsIn(), backupsBefore);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0) << "no hidden file stays";

    // An undo that cannot write where the file lies: the file stays trimmed, its backup and the menu stay.
    CheckedFileOutputStream::fullDiskIn = nullptr;
    trim (wav, 0.25f, 0.75f);
    const auto trimmedBytes = bytesOf (wav);
    ASSERT_EQ (page_->getTrimBackups().count (wav.getFullPathName()), 1u);
    const auto backup = page_->getTrimBackups().at (wav.getFullPathName());
    CheckedFileOutputStream::fullDiskIn = [folder] (const juce::File& where) { return where == folder; };
    undo (wav);
    EXPECT_TRUE (logs.contains ("[Trim] ERROR: Could not restore backup"));
    EXPECT_TRUE (warnings_.joinIntoString ("\n").contains ("The backup of kept.wav could not be put back."));
    EXPECT_EQ (bytesOf (wav), trimmedBytes);
    EXPECT_EQ (bytesOf (backup), wavBytes);
    EXPECT_TRUE (menuHasUndoTrim (*tileOf (wav)));
    CheckedFileOutputStream::fullDiskIn = nullptr;
    // The same undo works once the folder can be written, so the failed attempt cost neither the
    // backup nor its entry.
    undo (wav);
    EXPECT_EQ (bytesOf (wav), wavBytes);
    EXPECT_FALSE (backup.exists());
}

TEST_F (SampleBrowserTrim, ATrimAndItsUndoKeepTheFilesPermissions)
{
    const auto folder = loadFiles ("trimModes", { { "private.wav", test::FixtureFormat::wav }, { "shared.wav", test::FixtureFormat::wav } });
    const auto modeOf = [] (const juce::File& file)
    {
        struct stat info {};
        EXPECT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
        return info.st_mode & 0777;
    };
    // Neither mode is what a new file gets under the common umask 022, which is 0644, so a
    // replacement that forgot to carry the mode over would be noticed in both cases.
    const std::pair<const char*, mode_t> cases[] = { { "private.wav", 0600 }, { "shared.wav", 0664 } };
    for (const auto& [name, mode] : cases)
    {
        const auto file = folder.getChildFile (name);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), mode), 0);
        trim (file, 0.25f, 0.75f);
        // Without this a trim that did nothing would pass, since an untouched file keeps its mode
        // anyway.
        ASSERT_EQ (readAll (file).getNumSamples(), 500) << name;
        EXPECT_EQ (modeOf (file), mode) << name << " after the trim";
        undo (file);
        ASSERT_TRUE (page_->getTrimBackups().empty()) << name;
        EXPECT_EQ (modeOf (file), mode) << name << " after the undo";
    }
}

TEST_F (SampleBrowserTrim, AMovedFileTakesItsBackupAlongAndThePageDeletesBackupsWhenItGoes)
{
    const auto folder = loadFiles ("trimMoves", { { "one.wav", test::FixtureFormat::wav }, { "two.wav", test::FixtureFormat::wav } });
    const auto one = folder.getChildFile ("one.wav");
    const auto two = folder.getChildFile ("two.wav");
    const auto oneBytes = bytesOf (one);
    trim (one, 0.1f, 0.9f);
    trim (two, 0.1f, 0.9f);
    ASSERT_EQ (page_->getTrimBackups().size(), 2u);
    const auto twoBackup = page_->getTrimBackups().at (two.getFullPathName());

    LibraryDialogs quiet;
    quiet.showInformation = [] (const juce::String&, const juce::String&) {};
    page_->setLibraryDialogs (quiet);
    const auto destination = test::makeTempFolder ("trimMovedTo");
    const auto index = tileOf (one)->index_;
    page_->moveSamplesToFolder ({ index }, destination);
    const auto moved = destination.getChildFile ("one.wav");
    ASSERT_TRUE (moved.existsAsFile());
    // Backups are keyed by full path, so the move has to change the key: the old path goes and the
    // new one finds the same backup.
    EXPECT_EQ (page_->getTrimBackups().count (one.getFullPathName()), 0u);
    ASSERT_TRUE (page_->hasTrimBackup (moved));
    ASSERT_NE (tileOf (moved), nullptr);
    EXPECT_TRUE (menuHasUndoTrim (*tileOf (moved)));
    undo (moved);
    EXPECT_EQ (bytesOf (moved), oneBytes);

    // The user removed one backup meanwhile: the clean-up passes over it.
    trim (moved, 0.2f, 0.8f);
    const auto movedBackup = page_->getTrimBackups().at (moved.getFullPathName());
    ASSERT_TRUE (twoBackup.deleteFile());
    test::LogCapture logs;
    // Destroying the page is what starts the clean-up, so the log capture has to exist before, and
    // page_ is not used afterwards.
    page_.reset();
    // The count is of entries in the map, not of files still on disk: the entry of two.wav is
    // still there although its backup was just deleted.
    EXPECT_TRUE (logs.contains ("[Trim] Cleaning up 2 trim backups"));
    EXPECT_FALSE (movedBackup.exists());
}

// A FLAC whose header claims two billion samples in a few hundred bytes, in a process that could not hold the
// claim: the library lists it and a trim cuts what it holds.
TEST_F (SampleBrowserTrim, AFlacClaimingBillionsOfSamplesIsListedAndTrimmedAsWhatItHolds)
{
    const auto folder = test::makeTempFolder ("claimedFlac");
    const auto file = folder.getChildFile ("claim.flac");
    const auto bytes = test::makeFlacClaimingSamples (rampLength, std::numeric_limits<int>::max());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

    // 1u << 30 bytes is 1 GiB. Decoding as claimed would need about 8 GiB for each channel of
    // 32-bit floats, so an allocation sized by the header cannot succeed.
    const test::ScopedMemoryLimit limit (1u << 30);
    loadLibraryAndWait (folder, 1);
    ASSERT_NE (tileOf (file), nullptr);

    trim (file, 0.25f, 0.75f);
    const auto trimmed = readAll (file);
    // The fractions are of the 1000 samples present: 250 to 750. A quarter of the claimed length
    // would start past half a billion samples, beyond the end.
    EXPECT_EQ (trimmed.getNumSamples(), rampLength / 2);
}

} // namespace
} // namespace tx5
