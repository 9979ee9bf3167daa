/*
 * Pins down how EditedSamples links a sample's path to the file of its edit. The tests set, carry
 * and erase links, then ask find, which gives an empty File when there is no usable edit, or
 * soundOf, which gives the sample itself in that case. Edit files are written to disk because
 * their existence decides the answer.
 */
#include "pages/browser/EditedSamples.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{
namespace
{

class EditedSamplesTest : public ::testing::Test
{
protected:
    // Writes a small text file, which is enough because these tests look at paths and existence,
    // not at audio.
    juce::File editFile (const juce::String& name)
    {
        const auto file = folder_.getChildFile ("edits").getChildFile (name);
        EXPECT_TRUE (file.getParentDirectory().createDirectory());
        EXPECT_TRUE (file.replaceWithText (name));
        return file;
    }

    // Must stay above kick_ and snare_, whose initialisers use it. Those two are never created on
    // disk: only the edits have to exist.
    juce::File folder_ = test::makeTempFolder ("edited_samples");
    juce::File kick_ = folder_.getChildFile ("kit/kick.wav");
    juce::File snare_ = folder_.getChildFile ("kit/snare.wav");
    EditedSamples edits_;
};

TEST_F (EditedSamplesTest, AnEditBelongsToItsSamplesExactPathAndOnlyWhileItsFileExists)
{
    EXPECT_EQ (edits_.find (kick_), juce::File());
    const auto first = editFile ("kick_edited_1.wav");
    edits_.set (kick_, first);
    EXPECT_EQ (edits_.find (kick_), first);
    EXPECT_EQ (edits_.find (juce::File (kick_.getFullPathName())), first) << "the same path, another File";
    EXPECT_EQ (edits_.find (snare_), juce::File());
    EXPECT_EQ (edits_.find (kick_.getSiblingFile ("Kick.wav")), juce::File()) << "paths differ by case on Linux";

    // A later edit replaces the earlier one, whose file stays on disk.
    const auto second = editFile ("kick_edited_2.wav");
    edits_.set (kick_, second);
    EXPECT_EQ (edits_.find (kick_), second);
    EXPECT_TRUE (first.existsAsFile());

    // The first edit's file is still there, yet find does not fall back to it: setting the second
    // edit dropped the first link for good.
    ASSERT_TRUE (second.deleteFile());
    EXPECT_EQ (edits_.find (kick_), juce::File()) << "an edit whose file went stands in for nothing";
}

TEST_F (EditedSamplesTest, AMoveTakesTheEditToTheNewPathAndNeverLeavesAnotherFilesEditThere)
{
    const auto kickEdit = editFile ("kick_edited.wav");
    const auto snareEdit = editFile ("snare_edited.wav");
    edits_.set (kick_, kickEdit);
    const auto moved = folder_.getChildFile ("Kicks/kick.wav");
    edits_.carry (kick_, moved);
    EXPECT_EQ (edits_.find (moved), kickEdit);
    EXPECT_EQ (edits_.find (kick_), juce::File()) << "a new file at the old path is another sample";

    // A file moved to a path where a sample now gone had its edit takes no edit; an edited one brings its own.
    const auto hat = folder_.getChildFile ("kit/hat.wav");
    edits_.set (snare_, snareEdit);
    // The hat has no edit, so carrying it must clear the target's link as well. Otherwise the hat
    // would sound as the snare's edit.
    edits_.carry (hat, snare_);
    EXPECT_EQ (edits_.find (snare_), juce::File()) << "the hat moved onto the snare's old path takes no edit";
    edits_.set (snare_, snareEdit);
    edits_.carry (moved, snare_);
    EXPECT_EQ (edits_.find (snare_), kickEdit);

    // A move onto its own path keeps the edit.
    edits_.carry (snare_, snare_);
    EXPECT_EQ (edits_.find (snare_), kickEdit);
}

TEST_F (EditedSamplesTest, ASampleSoundsAsItsEditUntilTheEditIsErasedOrItsFileGoes)
{
    const auto kickEdit = editFile ("kick_sound.wav");
    const auto snareEdit = editFile ("snare_sound.wav");
    edits_.set (kick_, kickEdit);
    edits_.set (snare_, snareEdit);
    EXPECT_EQ (edits_.soundOf (kick_), kickEdit);
    // Asking again with the answer changes nothing, so a caller may pass a file that has already
    // been resolved.
    EXPECT_EQ (edits_.soundOf (kickEdit), kickEdit) << "an edit's own file is no sample with an edit";
    EXPECT_EQ (edits_.soundOf (folder_.getChildFile ("kit/hat.wav")), folder_.getChildFile ("kit/hat.wav"));

    edits_.erase (kick_);
    EXPECT_EQ (edits_.soundOf (kick_), kick_);
    EXPECT_TRUE (kickEdit.existsAsFile()) << "erasing forgets the edit, it deletes nothing";
    EXPECT_EQ (edits_.soundOf (snare_), snareEdit) << "only that sample's edit goes";

    ASSERT_TRUE (snareEdit.deleteFile());
    EXPECT_EQ (edits_.soundOf (snare_), snare_);
}

} // namespace
} // namespace tx5
