/*
 * Converts effect chain presets to and from trees of juce::var objects. Writing nests a metadata
 * object beside an array of effect objects, and reading walks the same shape through the
 * JsonFields helpers, so a bad member becomes a fallback value instead of an error. The key texts
 * are repeated in both directions and must stay identical, or a field reads back as missing. The
 * effect count is carried as its own number and is not reconciled with the length of the effects
 * list.
 */
#include "editor/EffectChainPreset.h"

#include "editor/JsonFields.h"

#include <cmath>
#include <limits>

namespace tx5::tx4juce
{

juce::var PresetMetadata::toVar() const
{
    auto* object = new juce::DynamicObject();
    // The var takes a counted reference straight away, so the object is released if a later step
    // throws; the raw pointer stays valid as long as the var lives.
    const juce::var result (object);
    object->setProperty ("presetId", presetId);
    object->setProperty ("name", name);
    object->setProperty ("description", description);
    object->setProperty ("category", category);
    object->setProperty ("author", author);
    object->setProperty ("createdAt", createdAt.toISO8601 (true));
    object->setProperty ("modifiedAt", modifiedAt.toISO8601 (true));
    object->setProperty ("effectCount", effectCount);
    return result;
}

PresetMetadata PresetMetadata::fromVar (const juce::var& value)
{
    PresetMetadata metadata;
    const auto* object = objectOf (value);
    if (object == nullptr)
        return metadata;
    metadata.presetId = textOf (object->getProperty ("presetId"));
    metadata.name = textOf (object->getProperty ("name"));
    metadata.description = textOf (object->getProperty ("description"));
    metadata.category = textOf (object->getProperty ("category"));
    metadata.author = textOf (object->getProperty ("author"));
    metadata.createdAt = juce::Time::fromISO8601 (textOf (object->getProperty ("createdAt")));
    metadata.modifiedAt = juce::Time::fromISO8601 (textOf (object->getProperty ("modifiedAt")));
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined. A count of 3.7 becomes 3, 1e12 becomes the largest int, and NaN or infinity
    // becomes 0.
    const auto count = numberOf (object->getProperty ("effectCount"));
    metadata.effectCount = std::isfinite (count) ? (int) juce::jlimit ((double) std::numeric_limits<int>::min(),
                                                                        (double) std::numeric_limits<int>::max(), count)
                                                 : 0;
    return metadata;
}

juce::var PresetEffect::toVar() const
{
    auto* object = new juce::DynamicObject();
    const juce::var result (object);
    object->setProperty ("effectType", effectType);
    object->setProperty ("effectName", effectName);
    object->setProperty ("enabled", enabled);
    object->setProperty ("bypassed", bypassed);
    auto* values = new juce::DynamicObject();
    // Attached while still empty: the var refers to the same object, so the values set below
    // appear in the tree.
    object->setProperty ("parameters", juce::var (values));
    for (const auto& [id, value] : parameters)
        values->setProperty (id, (double) value);
    return result;
}

PresetEffect PresetEffect::fromVar (const juce::var& value)
{
    PresetEffect effect;
    const auto* object = objectOf (value);
    if (object == nullptr)
        return effect;
    // From here on the reads replace the struct's initial values, so an "enabled" stored as the
    // number 1 also ends up false.
    effect.effectType = textOf (object->getProperty ("effectType"));
    effect.effectName = textOf (object->getProperty ("effectName"));
    effect.enabled = flagOf (object->getProperty ("enabled"));
    effect.bypassed = flagOf (object->getProperty ("bypassed"));
    // Ids are taken as found, without a check against the effect type, and a value that is not a
    // number is kept as 0 instead of being left out.
    if (auto* values = objectOf (object->getProperty ("parameters")))
        for (const auto& property : values->getProperties())
            effect.parameters[property.name.toString()] = (float) numberOf (property.value);
    return effect;
}

juce::var EffectChainPreset::toVar() const
{
    auto* object = new juce::DynamicObject();
    const juce::var result (object);
    object->setProperty ("metadata", metadata.toVar());
    juce::Array<juce::var> list;
    for (const auto& effect : effects)
        list.add (effect.toVar());
    object->setProperty ("effects", list);
    return result;
}

EffectChainPreset EffectChainPreset::fromVar (const juce::var& value)
{
    EffectChainPreset preset;
    const auto* object = objectOf (value);
    if (object == nullptr)
        return preset;
    preset.metadata = PresetMetadata::fromVar (object->getProperty ("metadata"));
    // Anything but an array leaves the list empty. An element that is not an object still adds a
    // default entry, so the later effects keep their positions.
    if (const auto* list = object->getProperty ("effects").getArray())
        for (const auto& element : *list)
            preset.effects.push_back (PresetEffect::fromVar (element));
    return preset;
}

} // namespace tx5::tx4juce
