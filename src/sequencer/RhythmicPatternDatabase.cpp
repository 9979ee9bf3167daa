/*
 * Parses genre pattern files into snapshots and answers pattern queries from them. A load runs
 * readRoot, genresOf and then addGenre for each genre, all filling a Contents nobody else can see,
 * and publish swaps that in as the last step. A query takes the current snapshot through
 * contents() and looks lists up by key with find, so it doesn't wait for a load to finish. Loads,
 * merges and replacements take loadLock_ first, and contentsLock_ only for the moment of the
 * pointer swap. random_ has a lock of its own.
 */
#include "sequencer/RhythmicPatternDatabase.h"

#include "core/StoredNumbers.h"
#include "core/UserFile.h"

#include <algorithm>
#include <utility>

namespace tx5
{

namespace
{
constexpr const char* tag = "[RhythmicPatternDatabase] ";

void log (const juce::String& text)
{
    juce::Logger::writeToLog (tag + text);
}

// The instrument properties a file may hold, in reading order.
constexpr DrumCategory fileInstruments[] = { DrumCategory::Kick, DrumCategory::Snare, DrumCategory::HiHat,
                                             DrumCategory::Perc, DrumCategory::Tom, DrumCategory::Cymbal };

// The number of RhythmicType values, 0 to 8. getAllPatternsForGenre turns each index below it into
// a type, so a type added to the enum stays out of its result until this grows too.
constexpr int typeCount = 9;

/** A JSON object; juce::var also calls an array an object. */
bool isJsonObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

// Gives one byte per array element, so length and positions match the list in the file. A missing
// property or a value that is not an array gives an empty vector; for "steps" that makes addGenre
// drop the pattern.
std::vector<std::uint8_t> bytesOf (const juce::var& list)
{
    std::vector<std::uint8_t> bytes;
    if (const auto* array = list.getArray())
    {
        bytes.reserve ((size_t) array->size());
        for (const auto& value : *array)
            bytes.push_back (storedLowByte (value));
    }
    return bytes;
}

/** A roll element: the default record, then the four roll keys of an object, missing keys as 0. */
StepData rollOf (const juce::var& element)
{
    StepData data;
    // An element that isn't an object still yields a default record, so the elements after it keep
    // their index in rollData.
    if (isJsonObject (element))
    {
        data.rollCount = storedLowByte (element.getProperty ("rollCount", {}));
        data.rollStyle = storedLowByte (element.getProperty ("rollStyle", {}));
        data.velocityShape = storedLowByte (element.getProperty ("velocityShape", {}));
        data.rollIntensity = (float) element.getProperty ("rollIntensity", {});
    }
    return data;
}

// Reads one pattern without judging it; addGenre drops the result when steps comes out empty.
// Name, velocities and roll data are read only for the layout with rolls, so a legacy pattern
// leaves them empty.
RhythmicPattern patternOf (const juce::var& object, bool withRolls)
{
    RhythmicPattern pattern;
    pattern.steps = bytesOf (object.getProperty ("steps", {}));
    pattern.gridType = storedInt (object.getProperty ("gridType", {}));
    pattern.confidence = (float) object.getProperty ("confidence", {});
    if (withRolls)
    {
        pattern.name = object.getProperty ("name", {}).toString();
        pattern.velocities = bytesOf (object.getProperty ("velocities", {}));
        if (const auto* rolls = object.getProperty ("rollData", {}).getArray())
            for (const auto& element : *rolls)
                pattern.rollData.push_back (rollOf (element));
    }
    return pattern;
}

// Builds keys such as "house|kick|foundation". addGenre writes with it and find reads with it, so
// a change to the format or to either name function must reach both sides at once.
juce::String keyOf (const juce::String& genre, DrumCategory category, RhythmicType type)
{
    return genre + "|" + RhythmicPatternDatabase::instrumentName (category) + "|" + rhythmicTypeToString (type);
}
} // namespace

RhythmicPatternDatabase& RhythmicPatternDatabase::getInstance()
{
    // Built on the first call. C++ runs this initialisation once even when several threads arrive
    // together.
    static RhythmicPatternDatabase instance;
    return instance;
}

// These spellings serve twice, as the property names addGenre looks for in a file and as the
// middle part of the map key. Changing one makes that instrument's patterns in existing files
// unreachable.
juce::String RhythmicPatternDatabase::instrumentName (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Snare: return "snare";
        case DrumCategory::HiHat: return "hihat";
        case DrumCategory::Tom: return "tom";
        case DrumCategory::Cymbal: return "cymbal";
        case DrumCategory::Perc: return "perc";
        case DrumCategory::Other: return "other";
        default: return "kick";
    }
}

RhythmicType RhythmicPatternDatabase::typeForDensity (const std::vector<std::uint8_t>& steps)
{
    // Without this the division below would be 0 / 0, a NaN that fails each comparison and would
    // come out as Dense.
    if (steps.empty())
        return RhythmicType::Sparse;
    const auto hits = std::count_if (steps.begin(), steps.end(), [] (std::uint8_t s) { return s != 0; });
    // With 16 steps, 2 hits give 0.125 (Sparse), 4 give 0.25 (Foundation), 6 give 0.375
    // (Syncopated) and 8 give 0.5, which is no longer below the last limit and so is Dense.
    const auto density = (float) hits / (float) steps.size();
    if (density < 0.15f)
        return RhythmicType::Sparse;
    if (density < 0.3f)
        return RhythmicType::Foundation;
    if (density < 0.5f)
        return RhythmicType::Syncopated;
    return RhythmicType::Dense;
}

// The result is either an object or void, so callers need to test only isVoid. The text for an
// absent file is passed in because loadFromFile treats that as an error and loadAdditionalFile as
// a warning.
juce::var RhythmicPatternDatabase::readRoot (const juce::File& file, const juce::String& missingMessage)
{
    if (! file.existsAsFile())
    {
        log (missingMessage);
        return {};
    }

    const auto text = file.loadFileAsString();
    // JUCE also returns an empty string when the file can't be opened, so that case ends here too.
    if (text.isEmpty())
    {
        log ("ERROR: Empty file");
        return {};
    }

    // JUCE's parser recurses once per level: a text nested past the guard is not parsed.
    const auto root = isShallowJson (text) ? juce::JSON::parse (text) : juce::var();
    // Reached both by text that fails to parse and by text nested too deeply, since each leaves a
    // void value.
    if (root.isVoid())
    {
        log ("ERROR: Failed to parse JSON");
        return {};
    }
    if (! isJsonObject (root))
    {
        log ("ERROR: Root is not an object");
        return {};
    }
    return root;
}

// The returned object belongs to root, so root must outlive the pointer; both callers keep it in a
// local until their loop is done. layout is set even when the result is null.
juce::DynamicObject* RhythmicPatternDatabase::genresOf (const juce::var& root, Layout& layout)
{
    const auto version = root.getProperty ("version", {}).toString();
    // An exact text match: a missing version gives an empty string and so the legacy layout.
    layout = version == "2.0" ? Layout::withRolls : Layout::legacy;
    log ("Version: " + version + (layout == Layout::withRolls ? " (with roll data)" : " (legacy)"));

    auto* genres = root.getProperty ("genres", {}).getDynamicObject();
    if (genres == nullptr)
        log ("ERROR: No genres object");
    return genres;
}

// Starts from an empty Contents instead of null, so queries made before a load can dereference
// contents() without a test.
RhythmicPatternDatabase::RhythmicPatternDatabase() : contents_ (std::make_shared<const Contents>())
{
}

// Copies the shared pointer, so the caller's snapshot stays alive and unchanged however many
// publishes follow.
RhythmicPatternDatabase::ContentsPtr RhythmicPatternDatabase::contents() const
{
    const std::lock_guard<std::mutex> lock (contentsLock_);
    return contents_;
}

void RhythmicPatternDatabase::publish (ContentsPtr next)
{
    ContentsPtr previous;
    {
        const std::lock_guard<std::mutex> lock (contentsLock_);
        previous = std::exchange (contents_, std::move (next));
    }
    // The old contents are freed here, outside the lock, unless a reader still holds them.
}

// A file that can't be read or parsed returns before publishing, so the earlier contents stay in
// use. A root without genres does publish, and empties the database. In both cases loaded_ keeps
// the value it had.
bool RhythmicPatternDatabase::loadFromFile (const juce::File& file)
{
    const std::lock_guard<std::mutex> loading (loadLock_);
    log ("Loading patterns from: " + file.getFullPathName());
    const auto root = readRoot (file, "ERROR: File not found");
    if (root.isVoid())
        return false;

    // Starting afresh also empties mergedFiles, so hasMerged is false for each file until it is
    // merged again.
    auto next = std::make_shared<Contents>();
    Layout layout;
    auto* genreObject = genresOf (root, layout);
    if (genreObject == nullptr)
    {
        publish (std::move (next)); // a file without genres leaves the database empty
        return false;
    }

    for (const auto& genre : genreObject->getProperties())
    {
        next->genres.add (genre.name.toString());
        addGenre (*next, genre.name.toString(), genre.value, layout);
    }

    next->genres.sort (false);
    // Both counts are taken before publish, because next is null once it has been moved.
    const auto total = next->totalPatterns;
    const auto genreCount = next->genres.size();
    publish (std::move (next));
    // Set after the publish, so a thread that sees isLoaded() return true also finds the loaded
    // contents.
    loaded_.store (true);
    log ("Loaded " + juce::String (total) + " patterns across " + juce::String (genreCount) + " genres");
    return true;
}

// Patterns of a genre already present go to the end of its lists. Nothing here looks for a repeat:
// merging the same file again appends its patterns again, so a caller that wants one merge asks
// hasMerged first. loaded_ is left alone.
bool RhythmicPatternDatabase::loadAdditionalFile (const juce::File& file)
{
    const std::lock_guard<std::mutex> loading (loadLock_);
    log ("Loading additional patterns from: " + file.getFullPathName());
    const auto root = readRoot (file, "WARNING: Additional file not found, skipping");
    if (root.isVoid())
        return false;

    Layout layout;
    auto* genreObject = genresOf (root, layout);
    if (genreObject == nullptr)
        return false;

    // Extends a full copy, because readers may still hold the published one. loadLock_ is held
    // from before this read until after the publish, so no other load can slip in between and have
    // its patterns lost.
    auto next = std::make_shared<Contents> (*contents());
    int added = 0;
    juce::StringArray newGenres;
    for (const auto& genre : genreObject->getProperties())
    {
        const auto name = genre.name.toString();
        if (! next->genres.contains (name))
        {
            next->genres.add (name);
            newGenres.add (name);
        }
        added += addGenre (*next, name, genre.value, layout);
    }

    next->genres.sort (false);
    // A file that brought only genre names is still published but not recorded, so hasMerged stays
    // false for it.
    if (added > 0)
        next->mergedFiles.addIfNotAlreadyThere (file.getFullPathName());
    const auto total = next->totalPatterns;
    publish (std::move (next));
    log ("Added " + juce::String (added) + " patterns, " + juce::String (newGenres.size()) + " new genres");
    for (const auto& name : newGenres)
        log ("  New genre: " + name);
    log ("Total patterns: " + juce::String (total));
    return added > 0;
}

// Shares the staged snapshot instead of copying its patterns, which works because published
// contents don't change. The staged database's lock is released before publish takes this one's.
// An unloaded source replaces the contents but does not clear loaded_.
void RhythmicPatternDatabase::replaceWith (const RhythmicPatternDatabase& staged)
{
    const std::lock_guard<std::mutex> loading (loadLock_);
    publish (staged.contents());
    if (staged.isLoaded())
        loaded_.store (true);
}

bool RhythmicPatternDatabase::hasMerged (const juce::File& file) const
{
    return contents()->mergedFiles.contains (file.getFullPathName());
}

juce::StringArray RhythmicPatternDatabase::getGenres() const
{
    return contents()->genres;
}

int RhythmicPatternDatabase::getTotalPatternCount() const
{
    return contents()->totalPatterns;
}

// Adds one genre's patterns and returns how many. With rolls, each instrument holds a "patterns"
// array and the type is worked out from the steps; in the legacy layout each instrument holds one
// array per type name. Elements that aren't objects, or have no steps, are skipped and not
// counted.
int RhythmicPatternDatabase::addGenre (Contents& into, const juce::String& genre, const juce::var& instruments,
                                       Layout layout)
{
    if (! isJsonObject (instruments))
        return 0;

    // The one place that stores a pattern, which keeps totalPatterns equal to the sum of the list
    // sizes.
    const auto add = [&into, &genre] (DrumCategory category, RhythmicType type, RhythmicPattern pattern)
    {
        into.patterns[keyOf (genre, category, type)].push_back (std::move (pattern));
        ++into.totalPatterns;
    };

    int added = 0;
    for (const auto category : fileInstruments)
    {
        const auto instrument = instruments.getProperty (instrumentName (category), {});
        auto* object = instrument.getDynamicObject();
        if (object == nullptr)
            continue;

        if (layout == Layout::withRolls)
        {
            if (const auto* list = instrument.getProperty ("patterns", {}).getArray())
            {
                for (const auto& element : *list)
                {
                    if (! isJsonObject (element))
                        continue;
                    auto pattern = patternOf (element, true);
                    if (pattern.steps.empty())
                        continue;
                    // The type comes from the density of hits, so patterns of this layout land
                    // only under Sparse, Foundation, Syncopated or Dense.
                    const auto type = typeForDensity (pattern.steps);
                    add (category, type, std::move (pattern));
                    ++added;
                }
            }
            // Going on to the legacy loop would read "patterns" as an unknown type name and store
            // the same list again as Foundation.
            continue;
        }

        for (const auto& typeEntry : object->getProperties())
        {
            const auto* list = typeEntry.value.getArray();
            if (list == nullptr)
                continue;
            // An unknown type name gives Foundation, so its patterns are kept and join that list.
            const auto type = rhythmicTypeFromString (typeEntry.name.toString());
            for (const auto& element : *list)
            {
                if (! isJsonObject (element))
                    continue;
                auto pattern = patternOf (element, false);
                if (pattern.steps.empty())
                    continue;
                add (category, type, std::move (pattern));
                ++added;
            }
        }
    }
    return added;
}

// The pointer leads into from, so it is valid only while the caller holds that snapshot. A list
// that is found has at least one pattern, since addGenre creates a key only to push into it.
const std::vector<RhythmicPattern>* RhythmicPatternDatabase::find (const Contents& from, const juce::String& genre,
                                                                   DrumCategory category, RhythmicType type)
{
    const auto it = from.patterns.find (keyOf (genre, category, type));
    return it == from.patterns.end() ? nullptr : &it->second;
}

std::vector<RhythmicPattern> RhythmicPatternDatabase::getAllPatternsForGenre (const juce::String& genre,
                                                                              DrumCategory category) const
{
    log ("getAllPatternsForGenre: " + genre + " / " + instrumentName (category));
    // One snapshot serves the whole loop, so the types can't come from two different loads.
    const auto held = contents();
    std::vector<RhythmicPattern> all;
    for (int t = 0; t < typeCount; ++t)
        if (const auto* list = find (*held, genre, category, (RhythmicType) t))
            all.insert (all.end(), list->begin(), list->end());
    log ("  Found " + juce::String ((int) all.size()) + " patterns");
    return all;
}

std::vector<RhythmicPattern> RhythmicPatternDatabase::getPatterns (const juce::String& genre, DrumCategory category,
                                                                   RhythmicType type) const
{
    const auto held = contents();
    const auto* list = find (*held, genre, category, type);
    return list == nullptr ? std::vector<RhythmicPattern>() : *list;
}

// Foundation on any grid comes before the requested type on another grid. With gridSize 16 and
// only 32-step patterns of the type, a Foundation pattern is picked if the genre has one, and the
// 32-step ones are used only if it has none.
RhythmicPattern RhythmicPatternDatabase::pickRandomPattern (const juce::String& genre, DrumCategory category,
                                                            RhythmicType type, int gridSize)
{
    const auto held = contents(); // keeps the candidates alive
    std::vector<const RhythmicPattern*> candidates;
    auto takeAll = [&candidates] (const std::vector<RhythmicPattern>* list, int grid)
    {
        if (list != nullptr)
            for (const auto& p : *list)
                if (grid <= 0 || p.gridType == grid)
                    candidates.push_back (&p);
    };

    const auto* requested = find (*held, genre, category, type);
    takeAll (requested, gridSize);

    if (candidates.empty())
    {
        log ("No patterns for " + genre + "/" + instrumentName (category) + "/" + rhythmicTypeToString (type)
             + ", trying fallback");
        takeAll (find (*held, genre, category, RhythmicType::Foundation), 0);
    }
    if (candidates.empty() && gridSize > 0)
        takeAll (requested, 0);

    if (candidates.empty())
    {
        log ("No patterns found, returning empty");
        return {};
    }

    // Both bounds are inclusive, hence the - 1; with no candidates it would wrap around, which the
    // return above rules out.
    std::uniform_int_distribution<size_t> pick (0, candidates.size() - 1);
    // Drawing a number changes the engine's state, so concurrent callers take turns. The pattern
    // is copied out while held still keeps it alive.
    const std::lock_guard<std::mutex> lock (randomLock_);
    return *candidates[pick (random_.get())];
}

} // namespace tx5
