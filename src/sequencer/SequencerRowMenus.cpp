/*
 * Builds the popup menus of a sequencer row and carries out the chosen item. A show method builds
 * its menu, opens it asynchronously and hands the resulting id to the matching handler, which runs
 * on a fresh SequencerRowMenus. The item ids are the link between the build methods and the
 * handlers, so a change to one side needs the same change on the other. All lasting state is in
 * the sequencer, and work that ends later, in a menu or a file dialog, has to check that the
 * sequencer still exists.
 */
#include "sequencer/SequencerRowMenus.h"

#include "analysis/classify/CustomCategoryManager.h"
#include "core/AudioFormats.h"
#include "sequencer/CategoryEditorLauncher.h"
#include "sequencer/StepSequencerComponent.h"

namespace tx5
{

juce::PopupMenu SequencerRowMenus::buildRowMenu (int row) const
{
    // A row without a role entry is shown as role 0, so "Kick" is ticked.
    const int role = row < sequencer_.grid_.getNumRoleEntries() ? (int) sequencer_.grid_.getRowRole (row) : 0;
    juce::PopupMenu generateAs;
    const char* const roleNames[] = { "Kick", "Snare", "HiHat", "Perc" };
    // Ids 10 to 13 carry roles 0 to 3; handleRowMenuResult subtracts 10 to get the role back.
    for (int i = 0; i < 4; ++i)
        generateAs.addItem (10 + i, roleNames[i], true, role == i);

    juce::PopupMenu menu;
    menu.addSubMenu ("Generate as", generateAs);
    menu.addSeparator();
    menu.addItem (1, "Remove Row");
    menu.addSeparator();
    menu.addItem (2, "Move Up", row > 0);
    menu.addItem (3, "Move Down", row + 1 < sequencer_.grid_.getNumRows());
    return menu;
}

void SequencerRowMenus::handleRowMenuResult (int row, int result)
{
    // A dismissed menu reports 0, which matches no branch. The moves test the row's position again
    // because the number of rows may have changed while the menu was open.
    if (result >= 10 && result <= 13)
        sequencer_.setPatternRole (row, result - 10);
    else if (result == 1)
        sequencer_.removeRow (row);
    else if (result == 2 && row > 0)
        sequencer_.moveRow (row, -1);
    else if (result == 3 && row + 1 < sequencer_.grid_.getNumRows())
        sequencer_.moveRow (row, 1);
}

void SequencerRowMenus::showRowMenu (int row, juce::Point<int> screenPosition)
{
    // The menu closes after this method has returned, so the callback captures a weak pointer to
    // the component rather than this, which may be a temporary object.
    juce::Component::SafePointer<StepSequencerComponent> self (&sequencer_);
    buildRowMenu (row).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                                      [self, row] (int result)
    {
        if (auto* sequencer = self.getComponent())
            SequencerRowMenus (*sequencer).handleRowMenuResult (row, result);
    });
}

std::vector<CustomCategory> SequencerRowMenus::listedCustomCategories()
{
    // The categories are copied, so the list stays the same if the manager's own list changes
    // later.
    std::vector<CustomCategory> listed;
    for (const auto& category : CustomCategoryManager::getInstance().getCategories())
        if (category.enabled)
            listed.push_back (category);
    return listed;
}

juce::PopupMenu SequencerRowMenus::buildRowSampleMenu (int row, const std::vector<CustomCategory>& customCategories) const
{
    juce::PopupMenu menu;
    // This also holds for a row whose file has since been deleted from disk: it is offered only
    // the assign item.
    if (! sequencer_.grid_.getRowFile (row).existsAsFile())
    {
        menu.addItem (4, "Assign Sample...");
        return menu;
    }

    menu.addItem (1, "Edit in Wave Editor");
    menu.addSeparator();

    juce::PopupMenu classify;
    classify.addItem (101, "Kick (K)");
    classify.addItem (102, "Snare (S)");
    classify.addItem (103, "HiHat (H)");
    classify.addItem (104, "Percussion (P)");
    if (! customCategories.empty())
    {
        classify.addSeparator();
        // Custom ids have no upper limit, so they start above all the fixed ones; id 203 is the
        // fourth entry of the list.
        for (size_t i = 0; i < customCategories.size(); ++i)
            classify.addItem (200 + (int) i, customCategories[i].name);
    }
    classify.addSeparator();
    classify.addItem (199, "Manage Categories...");
    menu.addSubMenu ("Classify as...", classify);

    menu.addSeparator();
    menu.addItem (3, "Remove Sample");
    menu.addItem (4, "Replace Sample...");
    return menu;
}

void SequencerRowMenus::showRowContextMenu (int row, juce::Point<int> screenPosition)
{
    if (row < 0 || row >= sequencer_.grid_.getNumRows())
        return;

    // The handler is told which form of the menu was shown, even if the file appears or vanishes
    // before the choice is made.
    const bool hadSample = sequencer_.grid_.getRowFile (row).existsAsFile();
    // The same list builds the menu and travels with the callback, so an id still finds the
    // category that was displayed under it.
    auto customCategories = listedCustomCategories();
    juce::Component::SafePointer<StepSequencerComponent> self (&sequencer_);
    buildRowSampleMenu (row, customCategories)
        .showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        [self, row, hadSample, customCategories] (int result)
    {
        if (auto* sequencer = self.getComponent())
            SequencerRowMenus (*sequencer).handleRowSampleMenuResult (row, hadSample, result, customCategories);
    });
}

void SequencerRowMenus::handleRowSampleMenuResult (int row, bool rowHadSample, int result,
                                                        const std::vector<CustomCategory>& customCategories)
{
    if (row < 0 || row >= sequencer_.grid_.getNumRows())
        return;

    // Item 4 is in both forms of the menu, so it is handled before rows without a sample are
    // turned away.
    if (result == 4)
    {
        chooseSampleForRow (row);
        return;
    }
    if (! rowHadSample)
        return;

    if (result == 1)
    {
        if (sequencer_.onEditSample)
            sequencer_.onEditSample (sequencer_.grid_.getRowFile (row));
    }
    else if (result == 3)
    {
        // The per-row lists can be shorter than the grid, so each one is checked before it is
        // written.
        sequencer_.grid_.setRowFile (row, {});
        if (row < (int) sequencer_.rowPlayFiles_.size())
            sequencer_.rowPlayFiles_[(size_t) row] = juce::File();
        if (row < (int) sequencer_.rowThumbnails_.size())
            sequencer_.rowThumbnails_[(size_t) row]->clear();
        if (row < (int) sequencer_.rowSampleIndex_.size())
            sequencer_.rowSampleIndex_[(size_t) row] = -1;
        // The row's entries are cleared before these calls, so what they read of them is already
        // without the sample.
        sequencer_.regenerateMidiFile();
        if (sequencer_.onSyncToAudioEngine)
            sequencer_.onSyncToAudioEngine();
        sequencer_.waveDragArea_->invalidate();
        sequencer_.repaint();
    }
    else if (result >= 101 && result <= 104)
    {
        const DrumCategory categories[] = { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat, DrumCategory::Perc };
        const char* const names[] = { "Kick", "Snare", "HiHat", "Percussion" };
        // The ids run in the order of both arrays: 102 gives index 1, Snare.
        const auto category = categories[result - 101];
        if (! sequencer_.onRequestSampleForCategory)
        {
            juce::Logger::writeToLog ("[StepSequencer] onRequestSampleForCategory not set");
            return;
        }
        const auto file = sequencer_.onRequestSampleForCategory (category);
        // Nothing in the row has been changed yet, so a request that yields no file leaves it as
        // it was.
        if (! file.existsAsFile())
        {
            juce::Logger::writeToLog ("[StepSequencer] No sample available for category: " + juce::String (names[result - 101]));
            return;
        }

        sequencer_.grid_.setRowFile (row, file);
        if (row < (int) sequencer_.rowPlayFiles_.size())
            sequencer_.rowPlayFiles_[(size_t) row] = juce::File();
        sequencer_.registerRowSampleForMidi (file);
        sequencer_.grid_.setRowCategory (row, category);
        if (row < sequencer_.grid_.getRowNames().size())
            sequencer_.grid_.setRowName (row, file.getFileNameWithoutExtension());
        // The configuration holds its own list of names, so it is taken again from the grid after
        // the renaming.
        sequencer_.config_.rowNames = sequencer_.grid_.getRowNames();
        if (sequencer_.onRowSampleChanged)
            sequencer_.onRowSampleChanged (row, file);
        sequencer_.updateRowThumbnail (row, file);
        if (sequencer_.getColourForFile)
        {
            // Missing entries up to and including this row are filled with cyan: for row 5 and a
            // list of 3, indices 3, 4 and 5 are added.
            while ((int) sequencer_.rowColours_.size() <= row)
                sequencer_.rowColours_.push_back (juce::Colour (0xff00ffff));
            sequencer_.rowColours_[(size_t) row] = sequencer_.getColourForFile (file);
        }
        sequencer_.repaint();
    }
    else if (result == 199)
    {
        // Opening the editor is posted to the message loop, so it happens after this menu callback
        // has returned.
        juce::MessageManager::callAsync ([] { CategoryEditorLauncher::open(); });
    }
    else if (result >= 200 && result - 200 < (int) customCategories.size())
    {
        // A custom category only recolours the row and shortens its name; the row's file and its
        // DrumCategory are not set here.
        const auto& category = customCategories[(size_t) (result - 200)];
        while ((int) sequencer_.rowColours_.size() <= row)
            sequencer_.rowColours_.push_back (juce::Colour (0xff00ffff));
        sequencer_.rowColours_[(size_t) row] = category.color;
        if (row < sequencer_.grid_.getRowNames().size())
        {
            const auto name = sequencer_.grid_.getRowName (row);
            // "Kick (2)" has its cut at 4 and becomes "Kick". A name without " (" gives -1, and a
            // cut at 0 is ignored because it would leave the name empty.
            const int cut = name.indexOf (" (");
            if (cut > 0)
                sequencer_.grid_.setRowName (row, name.substring (0, cut));
            sequencer_.config_.rowNames = sequencer_.grid_.getRowNames();
        }
        sequencer_.repaint();
    }
}

void SequencerRowMenus::chooseSampleForRow (int row)
{
    // The chooser is kept in the sequencer because it must live until its callback has run; a
    // local one would be destroyed when this method returns.
    sequencer_.chooser_ = std::make_unique<juce::FileChooser> ("Select Audio File",
                                                    juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                                                    sampleAudioFilePattern());
    juce::Component::SafePointer<StepSequencerComponent> self (&sequencer_);
    sequencer_.chooser_->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                           [self, row] (const juce::FileChooser& chooser)
    {
        // Cancelling the dialog gives an empty result list, and the sequencer may have been
        // deleted in the meantime; either way the row keeps its sample.
        auto* sequencer = self.getComponent();
        const auto results = chooser.getResults();
        if (sequencer == nullptr || results.isEmpty() || ! results[0].existsAsFile())
            return;
        sequencer->assignSampleToRow (row, results[0]);
    });
}

} // namespace tx5
