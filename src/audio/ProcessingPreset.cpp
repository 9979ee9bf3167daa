/*
 * Converts a preset to and from a JSON object with one nested object per dynamics step. toJson and
 * fromJson must agree on each key, as the keys are plain literals in both. Reading is lenient: a
 * missing key or group falls back to a default and no error is reported, so even input that is not
 * an object gives a preset. Fallbacks for the id and the times come from the constructor, those
 * for the numeric settings from a default PreSliceParams.
 */
#include "audio/ProcessingPreset.h"

namespace tx5
{

namespace
{
void log (const juce::String& text)
{
    juce::Logger::writeToLog ("[ProcessingPreset] " + text);
}

juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // DynamicObject is reference counted: the var returned below takes ownership, so nothing here
    // deletes the object.
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        object->setProperty (key, value);
    return juce::var (object);
}

juce::var number (float value)
{
    // A float widens to double exactly, so the cast back in readFloat gives the same value.
    return (double) value;
}

void readBool (const juce::var& group, const char* key, bool& field)
{
    // A missing key means off, whatever the field held before.
    field = group.hasProperty (key) ? (bool) group[key] : false;
}

void readFloat (const juce::var& group, const char* key, float& field, float fallback)
{
    // A value that is present is taken as it stands, with no range check.
    field = group.hasProperty (key) ? (float) (double) group[key] : fallback;
}

std::int64_t readTime (const juce::var& json, const char* key, std::int64_t fallback)
{
    const auto text = json[key].toString();
    // A missing key gives a void var, whose text is empty, so it takes the fallback too.
    if (text.isEmpty())
        return fallback;
    return juce::Time::fromISO8601 (text).toMilliseconds();
}
} // namespace

// modifiedAt copies createdAt, so a new preset has two equal times from one clock reading. This
// relies on createdAt being declared first, as members are initialised in declaration order.
ProcessingPreset::ProcessingPreset()
    : id (juce::Uuid().toString()),
      createdAt (juce::Time::currentTimeMillis()),
      modifiedAt (createdAt)
{
}

ProcessingPreset ProcessingPreset::createDefault()
{
    // params is left as constructed, so the description below holds only while the defaults of
    // PreSliceParams have each step off.
    ProcessingPreset preset;
    preset.name = "Default";
    preset.description = "All effects bypassed";
    preset.isFactory = true;
    return preset;
}

juce::var ProcessingPreset::toJson() const
{
    log ("toJson: name='" + name + "'");
    const auto& p = params;
    // Times go out as ISO 8601 text, which readTime turns back into milliseconds.
    return makeObject ({
        { "id", id },
        { "name", name },
        { "description", description },
        { "isFactory", isFactory },
        { "createdAt", juce::Time (createdAt).toISO8601 (true) },
        { "modifiedAt", juce::Time (modifiedAt).toISO8601 (true) },
        { "gate", makeObject ({ { "enabled", p.gate.enabled },
                                { "threshold", number (p.gate.threshold) },
                                { "attack", number (p.gate.attack) },
                                { "release", number (p.gate.release) },
                                { "hold", number (p.gate.hold) } }) },
        { "expander", makeObject ({ { "enabled", p.expander.enabled },
                                    { "threshold", number (p.expander.threshold) },
                                    { "ratio", number (p.expander.ratio) },
                                    { "attack", number (p.expander.attack) },
                                    { "release", number (p.expander.release) } }) },
        { "compressor", makeObject ({ { "enabled", p.compressor.enabled },
                                      { "amount", number (p.compressor.amount) },
                                      { "threshold", number (p.compressor.threshold) },
                                      { "ratio", number (p.compressor.ratio) },
                                      { "attack", number (p.compressor.attack) },
                                      { "release", number (p.compressor.release) },
                                      { "makeup", number (p.compressor.makeup) },
                                      { "drywet", number (p.compressor.drywet) } }) },
        { "limiter", makeObject ({ { "enabled", p.limiter.enabled },
                                   { "ceiling", number (p.limiter.ceiling) },
                                   { "release", number (p.limiter.release) } }) },
    });
}

// Starts from a fresh preset, so a missing id or time keeps the constructor's value, while a
// missing name or description becomes empty. An id in the JSON replaces the new one, so a saved
// preset keeps its identity.
ProcessingPreset ProcessingPreset::fromJson (const juce::var& json)
{
    ProcessingPreset preset;
    if (json.hasProperty ("id"))
        preset.id = json["id"].toString();
    preset.name = json["name"].toString();
    preset.description = json["description"].toString();
    preset.isFactory = json.hasProperty ("isFactory") && (bool) json["isFactory"];
    log ("fromJson: name='" + preset.name + "'");

    preset.createdAt = readTime (json, "createdAt", preset.createdAt);
    preset.modifiedAt = readTime (json, "modifiedAt", preset.modifiedAt);

    const PreSliceParams defaults;
    auto& p = preset.params;
    // A missing group keeps its defaults, the enabled flag included. A group that is present but
    // lacks "enabled" is switched off: a gate holding only attack 5 gets attack 5 and enabled
    // false, with its other three values at their defaults.
    if (const auto& gate = json["gate"]; gate.isObject())
    {
        readBool (gate, "enabled", p.gate.enabled);
        readFloat (gate, "threshold", p.gate.threshold, defaults.gate.threshold);
        readFloat (gate, "attack", p.gate.attack, defaults.gate.attack);
        readFloat (gate, "release", p.gate.release, defaults.gate.release);
        readFloat (gate, "hold", p.gate.hold, defaults.gate.hold);
    }
    if (const auto& expander = json["expander"]; expander.isObject())
    {
        readBool (expander, "enabled", p.expander.enabled);
        readFloat (expander, "threshold", p.expander.threshold, defaults.expander.threshold);
        readFloat (expander, "ratio", p.expander.ratio, defaults.expander.ratio);
        readFloat (expander, "attack", p.expander.attack, defaults.expander.attack);
        readFloat (expander, "release", p.expander.release, defaults.expander.release);
    }
    if (const auto& compressor = json["compressor"]; compressor.isObject())
    {
        readBool (compressor, "enabled", p.compressor.enabled);
        readFloat (compressor, "amount", p.compressor.amount, defaults.compressor.amount);
        readFloat (compressor, "threshold", p.compressor.threshold, defaults.compressor.threshold);
        readFloat (compressor, "ratio", p.compressor.ratio, defaults.compressor.ratio);
        readFloat (compressor, "attack", p.compressor.attack, defaults.compressor.attack);
        readFloat (compressor, "release", p.compressor.release, defaults.compressor.release);
        readFloat (compressor, "makeup", p.compressor.makeup, defaults.compressor.makeup);
        readFloat (compressor, "drywet", p.compressor.drywet, defaults.compressor.drywet);
    }
    // A field added to a group needs a line both here and in toJson; left out of toJson, it would
    // come back as its default after a save.
    if (const auto& limiter = json["limiter"]; limiter.isObject())
    {
        readBool (limiter, "enabled", p.limiter.enabled);
        readFloat (limiter, "ceiling", p.limiter.ceiling, defaults.limiter.ceiling);
        readFloat (limiter, "release", p.limiter.release, defaults.limiter.release);
    }
    return preset;
}

} // namespace tx5
