/*
 * Holds a drum pattern's data and converts it to and from JSON. Writing goes from
 * UserPattern::toJson through stepDataToJson and the byte and category helpers, and fromJson takes
 * the same way back. Reading is tolerant: it starts from a default pattern, replaces what the JSON
 * provides and puts fallbacks where a value is missing or not allowed. After reading, velocities
 * and roll data have exactly as many entries as there are steps, so the three can be walked with
 * one index.
 */
#include "sequencer/UserPattern.h"

#include "core/StoredNumbers.h"

#include <algorithm>

namespace tx5
{

namespace
{
// Given to each step that has no velocity of its own, both in new patterns and when a stored list
// is too short.
constexpr std::uint8_t defaultVelocity = 100;

std::vector<std::uint8_t> bytesFromJson (const juce::Array<juce::var>& list)
{
    std::vector<std::uint8_t> bytes;
    bytes.reserve ((size_t) list.size());
    for (const auto& value : list)
        bytes.push_back (storedLowByte (value));
    return bytes;
}

juce::Array<juce::var> bytesToJson (const std::vector<std::uint8_t>& bytes)
{
    juce::Array<juce::var> list;
    list.ensureStorageAllocated ((int) bytes.size());
    for (const auto b : bytes)
        list.add ((int) b);
    return list;
}

// A missing key gives the epoch, not the current time, so a pattern stored without dates reads as
// very old.
juce::Time timeFromJson (const juce::var& json, const juce::Identifier& key)
{
    const auto* object = json.getDynamicObject();
    if (object == nullptr || ! object->hasProperty (key))
        return juce::Time (0);
    return juce::Time::fromISO8601 (object->getProperty (key).toString());
}
} // namespace

// An empty pattern of 16 silent steps with a fresh id. fromJson starts from this one, so these
// values are also its fallbacks.
UserPattern::UserPattern()
    : id (makeId()),
      steps (16, 0),
      velocities (16, defaultVelocity),
      createdAt (juce::Time::getCurrentTime()),
      lastUsed (createdAt)
{
}

UserPattern::UserPattern (const juce::String& nameIn, DrumCategory categoryIn, std::vector<std::uint8_t> stepsIn,
                          const juce::String& genreIn, const juce::String& subcategoryNameIn, bool isSubcategoryIn)
    : id (makeId()),
      name (nameIn),
      genre (genreIn),
      category (categoryIn),
      subcategoryName (subcategoryNameIn),
      isSubcategory (isSubcategoryIn),
      gridType (isGridType ((int) stepsIn.size()) ? (int) stepsIn.size() : 16),
      steps (std::move (stepsIn)),
      velocities (steps.size(), defaultVelocity),
      createdAt (juce::Time::getCurrentTime()),
      lastUsed (createdAt)
{
}

juce::String UserPattern::makeId()
{
    return juce::Uuid().toString(); // 32 hex digits, no dashes
}

// The step counts accepted as a grid; the constructor and fromJson replace any other value with
// 16.
bool UserPattern::isGridType (int stepCount) noexcept
{
    return stepCount == 12 || stepCount == 16 || stepCount == 24 || stepCount == 32 || stepCount == 48;
}

// A record with a count below 2 and style 0 is a plain step. When all records are plain, toJson
// leaves out the rollData list.
bool UserPattern::hasRollData() const
{
    return std::any_of (rollData.begin(), rollData.end(),
                        [] (const StepData& d) { return d.rollCount >= 2 || d.rollStyle != 0; });
}

juce::var UserPattern::toJson() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", id);
    object->setProperty ("name", name);
    object->setProperty ("genre", genre);
    object->setProperty ("category", patternCategoryToText (category));
    object->setProperty ("subcategoryName", subcategoryName);
    object->setProperty ("isSubcategory", isSubcategory);
    object->setProperty ("gridType", gridType);
    object->setProperty ("rhythmicType", rhythmicTypeToString (rhythmicType));
    object->setProperty ("typeClassified", typeClassified);
    object->setProperty ("steps", bytesToJson (steps));
    object->setProperty ("velocities", bytesToJson (velocities));
    if (hasRollData())
    {
        juce::Array<juce::var> rolls;
        for (const auto& data : rollData)
            rolls.add (stepDataToJson (data));
        object->setProperty ("rollData", rolls);
    }
    object->setProperty ("createdAt", createdAt.toISO8601 (true));
    object->setProperty ("lastUsed", lastUsed.toISO8601 (true));
    object->setProperty ("useCount", useCount);
    // The returned var takes shared ownership of the object, so it needs no delete.
    return juce::var (object);
}

UserPattern UserPattern::fromJson (const juce::var& json)
{
    UserPattern p;
    // A pattern stored without an id keeps the new one made by the constructor.
    p.id = json.getProperty ("id", p.id).toString();
    p.name = json.getProperty ("name", {}).toString();
    p.genre = json.getProperty ("genre", {}).toString();
    // A missing category reads as kick, whereas a text that is not recognised becomes Other.
    p.category = patternCategoryFromText (json.getProperty ("category", "kick").toString());
    p.subcategoryName = json.getProperty ("subcategoryName", {}).toString();
    p.isSubcategory = (bool) json.getProperty ("isSubcategory", false);

    const int grid = storedInt (json.getProperty ("gridType", 16));
    // A stored 20, for example, becomes 16.
    p.gridType = isGridType (grid) ? grid : 16;

    const auto typeName = json.getProperty ("rhythmicType", {}).toString();
    if (typeName.isNotEmpty())
    {
        p.rhythmicType = rhythmicTypeFromString (typeName);
        // The classified flag is read only along with a type name; without one, both members keep
        // their defaults.
        p.typeClassified = (bool) json.getProperty ("typeClassified", false);
    }

    // If the entry is missing or not an array, the constructor's 16 silent steps remain.
    if (const auto* list = json.getProperty ("steps", {}).getArray())
        p.steps = bytesFromJson (*list);
    if (const auto* list = json.getProperty ("velocities", {}).getArray())
        p.velocities = bytesFromJson (*list);
    // With 16 steps, a list of 12 velocities gains four of 100, and one of 20 loses its last four.
    p.velocities.resize (p.steps.size(), defaultVelocity);

    p.rollData.clear();
    if (const auto* list = json.getProperty ("rollData", {}).getArray())
    {
        // Only as many records as steps are read.
        const auto count = juce::jmin (list->size(), (int) p.steps.size());
        for (int i = 0; i < count; ++i)
            p.rollData.push_back (stepDataFromJson (list->getReference (i)));
    }
    // Steps without a stored record get a default StepData, which also covers patterns saved
    // without rollData.
    p.rollData.resize (p.steps.size());

    // Replaces the current time that the constructor put in.
    p.createdAt = timeFromJson (json, "createdAt");
    p.lastUsed = timeFromJson (json, "lastUsed");
    p.useCount = (std::int32_t) storedInt (json.getProperty ("useCount", 0));
    return p;
}

juce::var stepDataToJson (const StepData& data)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("active", data.active);
    object->setProperty ("velocity", (double) data.velocity);
    object->setProperty ("pitchOffset", (int) data.pitchOffset);
    object->setProperty ("pan", (double) data.pan);
    object->setProperty ("rollStyle", (int) data.rollStyle);
    object->setProperty ("rollCount", (int) data.rollCount);
    object->setProperty ("velocityShape", (int) data.velocityShape);
    object->setProperty ("rollIntensity", (double) data.rollIntensity);
    object->setProperty ("sourceStepCount", (int) data.sourceStepCount);
    return juce::var (object);
}

// Anything but an object gives a default record. For a missing key, some fields keep the StepData
// default and others are set explicitly to zero or off.
StepData stepDataFromJson (const juce::var& json)
{
    StepData data;
    const auto* object = json.getDynamicObject();
    if (object == nullptr)
        return data;

    const auto has = [object] (const char* key) { return object->hasProperty (key); };
    const auto get = [object] (const char* key) { return object->getProperty (key); };

    data.active = has ("active") && (bool) get ("active");
    if (has ("velocity"))
        data.velocity = (float) (double) get ("velocity");
    data.pitchOffset = has ("pitchOffset") ? (std::int32_t) storedInt (get ("pitchOffset")) : 0;
    data.pan = has ("pan") ? (float) (double) get ("pan") : 0.0f;
    data.rollStyle = has ("rollStyle") ? storedLowByte (get ("rollStyle")) : 0;
    if (has ("rollCount"))
        data.rollCount = storedLowByte (get ("rollCount"));
    // A count of 0 is raised to 1, the count of a plain step, whether it was stored or came from
    // the default.
    if (data.rollCount == 0)
        data.rollCount = 1;
    data.velocityShape = has ("velocityShape") ? storedLowByte (get ("velocityShape")) : 0;
    if (has ("rollIntensity"))
        data.rollIntensity = (float) (double) get ("rollIntensity");
    if (has ("sourceStepCount"))
        data.sourceStepCount = storedLowByte (get ("sourceStepCount"));
    // Zero is replaced by 16 steps, so the field is never 0 after reading.
    if (data.sourceStepCount == 0)
        data.sourceStepCount = 16;
    return data;
}

// Each text returned here is understood by patternCategoryFromText. A category without its own
// case is written as "other" and therefore comes back as Other.
juce::String patternCategoryToText (DrumCategory category)
{
    switch (category)
    {
        case DrumCategory::Kick: return "kick";
        case DrumCategory::Snare: return "snare";
        case DrumCategory::HiHat: return "hihat";
        case DrumCategory::Tom: return "tom";
        case DrumCategory::Cymbal: return "cymbal";
        case DrumCategory::Perc: return "perc";
        default: return "other";
    }
}

// Ignores case and accepts more words than are ever written: "Clap" reads as Perc and is saved
// again as "perc", and "rim" becomes "snare".
DrumCategory patternCategoryFromText (const juce::String& text)
{
    const auto t = text.toLowerCase();
    if (t == "kick") return DrumCategory::Kick;
    if (t == "snare" || t == "rim") return DrumCategory::Snare;
    if (t == "hihat" || t == "hat") return DrumCategory::HiHat;
    if (t == "perc" || t == "percussion" || t == "clap" || t == "shaker") return DrumCategory::Perc;
    if (t == "tom") return DrumCategory::Tom;
    if (t == "cymbal") return DrumCategory::Cymbal;
    return DrumCategory::Other;
}

} // namespace tx5
