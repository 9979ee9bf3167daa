// The S-Mode page's plug-in state binding "smodePage": the sequencer lanes.

#include "pages/smode/SModePage.h"

#include "core/AppState.h"
#include "core/StoredNumbers.h"
#include "core/UserFile.h"

namespace tx5
{

namespace
{
const juce::Identifier laneType ("lane"), laneCountKey ("laneCount"), indexKey ("index"), stateKey ("state");

void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[smodePage-binding] " + text);
}

int slotCount (const juce::var& record)
{
    const auto* slots = record.getProperty ("slots", {}).getArray();
    return slots != nullptr ? slots->size() : 0;
}

/** The binary tree form drops object values, so the record travels as JSON text; an object is read as well.
    JUCE's JSON parser recurses once per level: a text nested past the guard reads as no record. */
juce::var readRecord (const juce::var& stored)
{
    if (stored.isString())
    {
        const auto text = stored.toString();
        if (! isShallowJson (text))
        {
            log ("  lane state nested too deep, read as the defaults");
            return {};
        }
        const auto parsed = juce::JSON::parse (text);
        return parsed.isObject() ? parsed : juce::var();
    }
    return stored.isObject() ? stored : juce::var();
}
} // namespace

void SModePage::registerStateBinding()
{
    auto* appState = appState_;
    if (appState == nullptr)
        return;
    AppState::Binding binding;
    binding.id = "smodePage";
    binding.version = 1;
    binding.save = [this] (juce::ValueTree& tree) { saveLanesToState (tree); };
    binding.restore = [this] (const juce::ValueTree& tree) { restoreLanesFromState (tree); };
    stateBinding_ = std::make_unique<AppState::ScopedBinding> (*appState, std::move (binding));
}

void SModePage::saveLanesToState (juce::ValueTree& tree) const
{
    tree.removeAllChildren (nullptr);
    tree.setProperty (laneCountKey, lanes_.size(), nullptr);
    for (int i = 0; i < lanes_.size(); ++i)
    {
        const auto record = laneRecord (i);
        juce::ValueTree child (laneType);
        child.setProperty (indexKey, i, nullptr);
        child.setProperty (stateKey, juce::JSON::toString (record, true), nullptr);
        log ("  lane " + juce::String (i) + " captured: slots=" + juce::String (slotCount (record))
             + " bars=" + record.getProperty ("numBars", 0).toString()
             + " subdiv=" + record.getProperty ("slotsPerBar", 0).toString());
        tree.appendChild (child, nullptr);
    }
    log ("saved " + juce::String (lanes_.size()) + " lanes");
}

void SModePage::restoreLanesFromState (const juce::ValueTree& tree)
{
    if (smodeService_ == nullptr)
    {
        // Lanes need the stems' service: the tree waits for onStemsReady.
        pendingLanes_ = tree.createCopy();
        return;
    }
    pendingLanes_ = {};
    // A restore replaces the lanes (another song's, maybe): what played on the old ones ends first, or a
    // lane change would start it again over the new lanes.
    stopPlayback();

    juce::Array<juce::var> records;
    int ignored = 0;
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);
        if (! child.hasType (laneType))
            continue;
        // The page holds four lanes: records past them are not read.
        if (records.size() >= maxLanes)
        {
            ++ignored;
            continue;
        }
        const int index = storedInt (child.getProperty (indexKey, i), i);
        const auto record = readRecord (child.getProperty (stateKey));
        log ("  lane " + juce::String (index) + " to-restore: slots=" + juce::String (slotCount (record)));
        records.add (record);
    }
    if (ignored > 0)
        log ("  " + juce::String (ignored) + " lanes past the page's " + juce::String (maxLanes) + " not read");
    applyLaneRecords (records, true);
    resized();
    repaint();
    log ("restored " + juce::String (records.size()) + " lanes (2-pass layout)");
}

void SModePage::discardPendingLanes()
{
    if (! pendingLanes_.isValid())
        return;
    pendingLanes_ = {};
    log ("pending lanes discarded: their stems were not restored");
}

} // namespace tx5
