/*
 * Turns a custom category into the JSON object kept on disk and back again. The colour goes
 * through a pair of text helpers and the built-in category through its number, and fromJson brings
 * letters and category numbers into their allowed form as it reads.
 */
#include "analysis/classify/CustomCategory.h"

#include "core/StoredNumbers.h"

namespace tx5
{

juce::String normaliseCategoryLetter (const juce::String& letter)
{
    return letter.substring (0, 2).toUpperCase();
}

// Leading zeros are dropped, which loses nothing: 0x0000ff00 becomes "ff00" and reads back as the
// same value.
juce::String categoryColourToText (const juce::Colour& colour)
{
    return juce::String::toHexString ((int) colour.getARGB());
}

juce::Colour categoryColourFromText (const juce::String& text)
{
    return juce::Colour ((juce::uint32) text.getHexValue32());
}

juce::var CustomCategory::toJson() const
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", id.toString());
    object->setProperty ("name", name);
    object->setProperty ("minFrequency", minFrequency);
    object->setProperty ("maxFrequency", maxFrequency);
    object->setProperty ("color", categoryColourToText (color));
    object->setProperty ("letter", letter);
    object->setProperty ("priority", priority);
    object->setProperty ("enabled", enabled);
    object->setProperty ("baseCategory", static_cast<int> (baseCategory));
    return juce::var (object);
}

CustomCategory CustomCategory::fromJson (const juce::var& element)
{
    CustomCategory category;
    const auto* object = element.getDynamicObject();
    if (object == nullptr)
        return category;

    // The fallback stands in only for an absent key; a key stored with a null value counts as
    // present, and its null is converted instead.
    const auto read = [object] (const char* key, const juce::var& fallback)
    { return object->hasProperty (key) ? object->getProperty (key) : fallback; };

    category.id = juce::Uuid (read ("id", juce::String()).toString());
    category.name = read ("name", juce::String()).toString();
    category.minFrequency = (float) read ("minFrequency", 0.0);
    category.maxFrequency = (float) read ("maxFrequency", 0.0);
    category.color = categoryColourFromText (read ("color", juce::String()).toString());

    // "abc" becomes "AB", and an empty or absent letter becomes "?".
    const auto letter = normaliseCategoryLetter (read ("letter", juce::String()).toString());
    category.letter = letter.isEmpty() ? juce::String ("?") : letter;

    category.priority = storedInt (read ("priority", 0));
    category.enabled = (bool) read ("enabled", false);

    // The range check comes before the cast, so a number such as 12 gives Perc and not an enum
    // value without a name.
    const auto base = storedInt (read ("baseCategory", 0), -1);
    category.baseCategory = (base >= 0 && base <= 8) ? static_cast<DrumCategory> (base) : DrumCategory::Perc;
    return category;
}

} // namespace tx5
