/*
 * Holds one editing session in a tree: fade and trim positions, the effect chain and a short trail
 * of restorable positions. Changes go into the tree and restart a timer, so a burst of edits ends
 * in one write of the session as JSON. Loading replays the file through the same setters, which
 * gives effects and trail entries new ids. The file last saved or loaded becomes the target of
 * later autosaves; without one, a default file in the documents folder is used.
 */
#include "editor/WaveEditorState.h"

#include "core/StoredNumbers.h"
#include "core/UserFile.h"
#include "core/WallClock.h"
#include "editor/JsonFields.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace tx5::tx4juce
{

namespace
{
namespace ids
{
// These name the tree's types and properties in memory. The JSON keys are separate literals in
// saveToFile and loadFromFile, so renaming one here leaves the file format alone, and a changed
// key has to be changed in both of those.
const juce::Identifier session ("session");
const juce::Identifier fadeIn ("fadeIn");
const juce::Identifier fadeOut ("fadeOut");
const juce::Identifier trimStart ("trimStart");
const juce::Identifier trimEnd ("trimEnd");
const juce::Identifier currentStateId ("currentStateId");
const juce::Identifier fxChain ("fxChain");
const juce::Identifier effect ("effect");
const juce::Identifier id ("id");
const juce::Identifier type ("type");
const juce::Identifier name ("name");
const juce::Identifier bypassed ("bypassed");
const juce::Identifier params ("params");
const juce::Identifier breadcrumbTrail ("breadcrumbTrail");
const juce::Identifier breadcrumbState ("breadcrumbState");
const juce::Identifier description ("description");
const juce::Identifier fadeInPos ("fadeInPos");
const juce::Identifier fadeOutPos ("fadeOutPos");
const juce::Identifier trimStartPos ("trimStartPos");
const juce::Identifier trimEndPos ("trimEndPos");
const juce::Identifier timestamp ("timestamp");
} // namespace ids

constexpr int autosaveDelayMs = 500;
constexpr int maxTrailEntries = 10;

/** "state_" + the time in ms, counted on past the last id issued in this process, so ids made within one
    millisecond differ and a re-created entry never takes an id an earlier save wrote. */
juce::String makeStateId()
{
    static std::atomic<std::int64_t> lastIssued { std::numeric_limits<std::int64_t>::min() };
    const auto now = wallClockMillis();
    auto last = lastIssued.load();
    std::int64_t next = 0;
    // With 1000 issued last, a clock at 1000 gives 1001, and one set back to 900 then gives 1002.
    // When another thread gets in between, the failed exchange reloads last and the value is
    // worked out again.
    do
        next = std::max (now, last + 1);
    while (! lastIssued.compare_exchange_weak (last, next));
    return "state_" + juce::String (next);
}

juce::var pairOf (double first, double second)
{
    return juce::Array<juce::var> { first, second };
}

/** Applies an array of at least two elements; anything else is ignored. */
template <typename Setter>
void readPair (const juce::var& value, Setter&& set)
{
    // A missing key arrives as a void value without an array, so the setter is not called and the
    // current positions stay.
    if (const auto* array = value.getArray(); array != nullptr && array->size() >= 2)
        set (numberOf (array->getReference (0)), numberOf (array->getReference (1)));
}
} // namespace

WaveEditorState::WaveEditorState()
    : state_ (ids::session)
{
    // Both pairs start at 0 and 1. getFadePositions and getTrimPositions repeat these values as
    // fallbacks, so they have to change together.
    state_.setProperty (ids::fadeIn, 0.0, nullptr);
    state_.setProperty (ids::fadeOut, 1.0, nullptr);
    state_.setProperty (ids::trimStart, 0.0, nullptr);
    state_.setProperty (ids::trimEnd, 1.0, nullptr);
    state_.setProperty (ids::currentStateId, juce::String(), nullptr);
    state_.appendChild (juce::ValueTree (ids::fxChain), nullptr);
    state_.appendChild (juce::ValueTree (ids::breadcrumbTrail), nullptr);
    saveBreadcrumbState ("Original", 0.0, 1.0, 0.0, 1.0);
}

// Stores the values as given; range and order are for the caller to keep. The null undo manager,
// here and in the other setters, means that edits are not recorded for undo; going back is done
// through the trail.
void WaveEditorState::setFadePositions (double fadeIn, double fadeOut)
{
    state_.setProperty (ids::fadeIn, fadeIn, nullptr);
    state_.setProperty (ids::fadeOut, fadeOut, nullptr);
    scheduleAutosave();
}

void WaveEditorState::setTrimPositions (double trimStart, double trimEnd)
{
    state_.setProperty (ids::trimStart, trimStart, nullptr);
    state_.setProperty (ids::trimEnd, trimEnd, nullptr);
    scheduleAutosave();
}

std::pair<double, double> WaveEditorState::getFadePositions() const
{
    return { (double) state_.getProperty (ids::fadeIn, 0.0), (double) state_.getProperty (ids::fadeOut, 1.0) };
}

std::pair<double, double> WaveEditorState::getTrimPositions() const
{
    return { (double) state_.getProperty (ids::trimStart, 0.0), (double) state_.getProperty (ids::trimEnd, 1.0) };
}

// An id already in the chain keeps its place, bypass state and parameters; its type and name are
// replaced. A new one goes to the end, not bypassed.
void WaveEditorState::addEffect (const juce::String& id, const juce::String& type, const juce::String& name)
{
    if (auto existing = findEffect (id); existing.isValid())
    {
        existing.setProperty (ids::type, type, nullptr);
        existing.setProperty (ids::name, name, nullptr);
    }
    else
    {
        juce::ValueTree node (ids::effect);
        node.setProperty (ids::id, id, nullptr);
        node.setProperty (ids::type, type, nullptr);
        node.setProperty (ids::name, name, nullptr);
        node.setProperty (ids::bypassed, false, nullptr);
        state_.getOrCreateChildWithName (ids::fxChain, nullptr).appendChild (node, nullptr);
    }
    scheduleAutosave();
}

void WaveEditorState::removeEffect (const juce::String& id)
{
    if (auto existing = findEffect (id); existing.isValid())
        existing.getParent().removeChild (existing, nullptr);
    scheduleAutosave();
}

void WaveEditorState::setEffectBypassed (const juce::String& id, bool bypassed)
{
    auto existing = findEffect (id);
    if (! existing.isValid())
        return;
    existing.setProperty (ids::bypassed, bypassed, nullptr);
    scheduleAutosave();
}

void WaveEditorState::setEffectParameter (const juce::String& id, const juce::String& parameterId, float value)
{
    auto existing = findEffect (id);
    if (! existing.isValid())
        return;
    // The parameters live in one object held by reference. It is created with the first parameter,
    // and later ones change it in place, which sends no notification from the tree; the autosave
    // is therefore requested explicitly.
    auto* params = objectOf (existing.getProperty (ids::params));
    if (params == nullptr)
    {
        params = new juce::DynamicObject();
        existing.setProperty (ids::params, juce::var (params), nullptr);
    }
    params->setProperty (parameterId, (double) value);
    scheduleAutosave();
}

std::vector<WaveEditorState::EffectState> WaveEditorState::getEffects() const
{
    std::vector<EffectState> effects;
    for (const auto& node : state_.getChildWithName (ids::fxChain))
    {
        if (! node.hasType (ids::effect))
            continue;
        EffectState effect;
        effect.id = node.getProperty (ids::id).toString();
        effect.type = node.getProperty (ids::type).toString();
        effect.name = node.getProperty (ids::name).toString();
        effect.bypassed = (bool) node.getProperty (ids::bypassed, false);
        if (auto* params = objectOf (node.getProperty (ids::params)))
            for (const auto& property : params->getProperties())
                effect.params[property.name.toString()] = (float) numberOf (property.value);
        effects.push_back (std::move (effect));
    }
    return effects;
}

// The returned tree shares the node, so setting a property on it changes the session. No match
// gives an invalid tree, which callers test for.
juce::ValueTree WaveEditorState::findEffect (const juce::String& id) const
{
    for (const auto& node : state_.getChildWithName (ids::fxChain))
        if (node.hasType (ids::effect) && node.getProperty (ids::id).toString() == id)
            return node;
    return {};
}

juce::ValueTree WaveEditorState::trail()
{
    return state_.getOrCreateChildWithName (ids::breadcrumbTrail, nullptr);
}

// Appends the given positions as the newest entry and makes it current. The session's own fade and
// trim are not touched, so a caller has to set those separately.
void WaveEditorState::saveBreadcrumbState (const juce::String& description, double fadeIn, double fadeOut,
                                           double trimStart, double trimEnd)
{
    auto entries = trail();
    const auto id = makeStateId();
    juce::ValueTree entry (ids::breadcrumbState);
    entry.setProperty (ids::id, id, nullptr);
    entry.setProperty (ids::description, description, nullptr);
    entry.setProperty (ids::fadeInPos, fadeIn, nullptr);
    entry.setProperty (ids::fadeOutPos, fadeOut, nullptr);
    entry.setProperty (ids::trimStartPos, trimStart, nullptr);
    entry.setProperty (ids::trimEndPos, trimEnd, nullptr);
    entry.setProperty (ids::timestamp, (juce::int64) wallClockMillis(), nullptr);
    entries.appendChild (entry, nullptr);
    state_.setProperty (ids::currentStateId, id, nullptr);
    // The oldest entries go first: the eleventh pushes out the first, which may be the
    // constructor's "Original". The new entry stands last, so the current id still names an entry
    // of the trail.
    while (entries.getNumChildren() > maxTrailEntries)
        entries.removeChild (0, nullptr);
    scheduleAutosave();
}

// Brings back the positions but not the effect chain, and keeps entries newer than the chosen one.
// An unknown id changes nothing.
void WaveEditorState::restoreBreadcrumbState (const juce::String& stateId)
{
    for (const auto& entry : state_.getChildWithName (ids::breadcrumbTrail))
    {
        if (! entry.hasType (ids::breadcrumbState) || entry.getProperty (ids::id).toString() != stateId)
            continue;
        state_.setProperty (ids::currentStateId, stateId, nullptr);
        setFadePositions (entry.getProperty (ids::fadeInPos), entry.getProperty (ids::fadeOutPos));
        setTrimPositions (entry.getProperty (ids::trimStartPos), entry.getProperty (ids::trimEndPos));
        scheduleAutosave();
        return;
    }
}

bool WaveEditorState::saveToFile (const juce::File& file)
{
    auto* root = new juce::DynamicObject();
    const juce::var document (root);
    const auto [fadeIn, fadeOut] = getFadePositions();
    const auto [trimStart, trimEnd] = getTrimPositions();
    root->setProperty ("version", 1);
    root->setProperty ("fade", pairOf (fadeIn, fadeOut));
    root->setProperty ("trim", pairOf (trimStart, trimEnd));

    juce::Array<juce::var> effects;
    for (const auto& node : state_.getChildWithName (ids::fxChain))
    {
        if (! node.hasType (ids::effect))
            continue;
        const bool bypassed = node.getProperty (ids::bypassed, false);
        auto* effect = new juce::DynamicObject();
        effects.add (juce::var (effect));
        // Neither the id nor the display name is written: loading makes a new id and uses the type
        // as the name.
        effect->setProperty ("type", node.getProperty (ids::type).toString());
        effect->setProperty ("enabled", ! bypassed);
        effect->setProperty ("bypass", bypassed);
        const auto params = node.getProperty (ids::params);
        // An effect without parameters gets an empty object, so the key holds an object in each
        // entry. Existing parameters are put in by reference, not copied.
        effect->setProperty ("parameters", objectOf (params) != nullptr ? params : juce::var (new juce::DynamicObject()));
    }
    root->setProperty ("effects", effects);

    juce::Array<juce::var> breadcrumbs;
    for (const auto& entry : state_.getChildWithName (ids::breadcrumbTrail))
    {
        if (! entry.hasType (ids::breadcrumbState))
            continue;
        auto* crumb = new juce::DynamicObject();
        breadcrumbs.add (juce::var (crumb));
        crumb->setProperty ("state_id", entry.getProperty (ids::id).toString());
        crumb->setProperty ("description", entry.getProperty (ids::description).toString());
        crumb->setProperty ("fade_in_position", (double) entry.getProperty (ids::fadeInPos));
        crumb->setProperty ("fade_out_position", (double) entry.getProperty (ids::fadeOutPos));
        crumb->setProperty ("trim_start", (double) entry.getProperty (ids::trimStartPos));
        crumb->setProperty ("trim_end", (double) entry.getProperty (ids::trimEndPos));
        crumb->setProperty ("timestamp", storedInt64 (entry.getProperty (ids::timestamp)));
    }
    root->setProperty ("breadcrumb_states", breadcrumbs);
    root->setProperty ("current_breadcrumb_state", state_.getProperty (ids::currentStateId).toString());

    // The multi-line layout ends its lines with juce::newLine, CR LF.
    if (! UserFile::write (file, juce::JSON::toString (document, false, 15)))
        return false;
    // Set after a successful write, so a failed save leaves autosaves going to the earlier file.
    sessionFile_ = file;
    return true;
}

juce::String WaveEditorState::makeEffectId() const
{
    auto id = makeStateId();
    // makeStateId does not repeat itself, but addEffect accepts ids from callers, so the chain is
    // checked as well. Each try yields a higher number, so the loop ends.
    while (findEffect (id).isValid())
        id = makeStateId();
    return id;
}

bool WaveEditorState::loadFromFile (const juce::File& file)
{
    // A folder is no session (the path may be any the user chose); anything else not a file is moved aside.
    if (file.isDirectory())
        return false;
    const auto json = UserFile::readJson (file, UserFile::smallFileBytes);
    const auto* root = objectOf (json.value);
    if (root == nullptr)
    {
        // Kept aside, else the next save of this file would drop what the user had in it.
        if (json.outcome == UserFileRead::read)
            UserFile::refuse (file);
        return false;
    }

    // From here on each part is optional: one that is missing or of the wrong kind leaves that
    // part of the session as it was.
    readPair (root->getProperty ("fade"), [this] (double a, double b) { setFadePositions (a, b); });
    readPair (root->getProperty ("trim"), [this] (double a, double b) { setTrimPositions (a, b); });

    if (const auto* effects = root->getProperty ("effects").getArray())
    {
        state_.getOrCreateChildWithName (ids::fxChain, nullptr).removeAllChildren (nullptr);
        for (const auto& element : *effects)
        {
            const auto* effect = objectOf (element);
            if (effect == nullptr)
                continue;
            const auto type = textOf (effect->getProperty ("type"));
            const auto id = makeEffectId();
            // Must come before the bypass and parameter calls, which ignore an id that is not in
            // the chain.
            addEffect (id, type, type);
            setEffectBypassed (id, flagOf (effect->getProperty ("bypass")));
            if (auto* parameters = objectOf (effect->getProperty ("parameters")))
                for (const auto& parameter : parameters->getProperties())
                    setEffectParameter (id, parameter.name.toString(), (float) numberOf (parameter.value));
        }
    }

    if (const auto* breadcrumbs = root->getProperty ("breadcrumb_states").getArray())
    {
        // The file's entries replace the trail, including the one the constructor made. They pass
        // through saveBreadcrumbState, so each gets a new id and the time of loading, the last
        // becomes current, and of twelve entries the last ten remain.
        trail().removeAllChildren (nullptr);
        for (const auto& element : *breadcrumbs)
            if (const auto* crumb = objectOf (element))
                saveBreadcrumbState (textOf (crumb->getProperty ("description")),
                                     numberOf (crumb->getProperty ("fade_in_position")),
                                     numberOf (crumb->getProperty ("fade_out_position")),
                                     numberOf (crumb->getProperty ("trim_start")),
                                     numberOf (crumb->getProperty ("trim_end")));
    }

    if (const auto current = textOf (root->getProperty ("current_breadcrumb_state")); current.isNotEmpty())
        restoreBreadcrumbState (current);

    // The setters above start the autosave timer, and its callback reads this member when it
    // fires, so that write goes to the loaded file.
    sessionFile_ = file;
    return true;
}

juce::File WaveEditorState::getDefaultSessionFile()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
        .getChildFile ("Tobrix4/WaveEditor/Session/session.json");
}

void WaveEditorState::useAutosaveFile()
{
    // An empty File stands for no chosen file; timerCallback then falls back to the default one.
    // Nothing is written here.
    sessionFile_ = juce::File();
}

void WaveEditorState::scheduleAutosave()
{
    // Starting a running timer begins its delay anew: changes 100 ms apart lead to one write, 500
    // ms after the last.
    startTimer (autosaveDelayMs);
}

void WaveEditorState::timerCallback()
{
    // JUCE timers repeat, so without this the session would be written every 500 ms.
    stopTimer();
    const auto target = sessionFile_ != juce::File() ? sessionFile_ : getDefaultSessionFile();
    target.getParentDirectory().createDirectory();
    saveToFile (target);
}

} // namespace tx5::tx4juce
