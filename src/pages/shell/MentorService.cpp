/*
 * Loads the tutorial's lessons from compiled-in JSON and keeps the reader's place in them, the
 * completed lessons and the language. initialise() fills the lessons and then the saved state
 * without publishing anything. Later calls change the members first and publish afterwards, so a
 * handler that reads the service sees the new state. The place is held as two ids and an index,
 * not as pointers, and the lesson is looked up again on each use.
 */
#include "pages/shell/MentorService.h"

#include "core/EventBus.h"
#include "core/ServiceRegistry.h"
#include "core/platform/UserFolders.h"

#include <BinaryData.h>

namespace tx5
{

namespace
{
const juce::String& capPrefix()
{
    // The bytes are UTF-8 and must go through CharPointer_UTF8, because the plain char constructor
    // of juce::String expects ASCII. The static is built once, on the first call.
    static const juce::String prefix = juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\x93 "));
    return prefix;
}

void log (const juce::String& text)
{
    // No separator follows the tag, so callers begin their text with a space.
    juce::Logger::writeToLog (capPrefix() + "[MentorService]" + text);
}

const char* const completedKey = "mentor.completedLessons";
const char* const languageKey = "mentor.language";

std::unique_ptr<juce::PropertiesFile> openAppSettings()
{
    return openSettings (".settings");
}

juce::StringArray readStrings (const juce::var& value)
{
    juce::StringArray strings;
    // A missing property or a value that is not an array gives an empty list.
    if (const auto* array = value.getArray())
        for (const auto& element : *array)
            strings.add (element.toString());
    return strings;
}

const juce::Array<juce::var>& elementsOf (const juce::var& value)
{
    // The shared empty array gives callers something to loop over when the value is not an array.
    // Otherwise the result refers into the var passed in, which must outlive the loop.
    static const juce::Array<juce::var> none;
    const auto* array = value.getArray();
    return array != nullptr ? *array : none;
}

MentorStep readStep (const juce::var& json)
{
    MentorStep step;
    // A missing property reads as a void var, whose text is empty. Lessons without Spanish text
    // therefore load normally and fall back to English when shown.
    step.title = json["title"].toString();
    step.title_es = json["title_es"].toString();
    step.body = json["body"].toString();
    step.body_es = json["body_es"].toString();
    step.image = json["image"].toString();
    step.props = readStrings (json["props"]);
    step.props_es = readStrings (json["props_es"]);
    return step;
}

MentorLesson readLesson (const juce::var& json)
{
    MentorLesson lesson;
    lesson.id = json["id"].toString();
    lesson.title = json["title"].toString();
    lesson.title_es = json["title_es"].toString();
    const auto& minutes = json["estimatedMinutes"];
    // A lesson without this property gets 0 minutes.
    lesson.estimatedMinutes = minutes.isVoid() ? 0 : (int) minutes;
    for (const auto& step : elementsOf (json["steps"]))
        lesson.steps.add (readStep (step));
    return lesson;
}

MentorSection readSection (const juce::var& json)
{
    MentorSection section;
    section.id = json["id"].toString();
    section.title = json["title"].toString();
    section.title_es = json["title_es"].toString();
    section.description = json["description"].toString();
    section.description_es = json["description_es"].toString();
    section.icon = json["icon"].toString();
    for (const auto& lesson : elementsOf (json["lessons"]))
        section.lessons.add (readLesson (lesson));
    return section;
}

juce::String languageCode (int language)
{
    // Any number other than 1 counts as English, matching the tests for 1 in localised() and
    // localisedStepProps().
    return language == 1 ? "es" : "en";
}
} // namespace

// systemLanguage starts as the real query; a replacement must be in place before
// loadLanguageFromPrefs() runs to have any effect.
MentorService::MentorService (EventBus* bus) : systemLanguage (&MentorService::readSystemLanguage), bus_ (bus)
{
    jassert (bus_ != nullptr);
}

MentorService::~MentorService() = default;

void MentorService::initialise()
{
    log (" === initialise START ===");
    loadFromBinaryData();
    loadCompletedFromPrefs();
    loadLanguageFromPrefs();
    log (" sections loaded: " + juce::String (sections_.size()));
    log (" language: " + languageCode (language_));
    log (" === initialise END ===");
}

void MentorService::shutdown()
{
    log (" === shutdown ===");
    // markLessonCompleted() already saves after each lesson, so this writes the same set once more
    // at the end.
    saveCompletedToPrefs();
}

void MentorService::loadFromBinaryData()
{
    int size = 0;
    // An unknown resource name gives null, which loadLessons() reports as not found.
    const auto* data = BinaryData::getNamedResource ("mentor_lessons_json", size);
    loadLessons (data, size);
}

void MentorService::loadLessons (const char* data, int size)
{
    // Clearing comes before every check, so a failed load leaves no old lessons behind. It also
    // invalidates the pointers handed out earlier by findSection(), findLesson() and
    // getCurrentStep().
    sections_.clear();
    if (data == nullptr || size <= 0)
    {
        log (" [ERR] mentor_lessons.json not found in BinaryData");
        return;
    }

    // The size bounds the read, since the data need not end in a zero byte.
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (data, size));
    if (parsed.getDynamicObject() == nullptr) // var::isObject is also true for arrays
    {
        log (" [ERR] failed to parse mentor_lessons.json");
        return;
    }

    const auto& sections = parsed["sections"];
    if (! sections.isArray())
    {
        log (" [ERR] 'sections' missing or not array");
        return;
    }

    for (const auto& section : *sections.getArray())
        sections_.add (readSection (section));
    log (" loadFromBinaryData parsed sections: " + juce::String (sections_.size()));
}

void MentorService::loadCompletedFromPrefs()
{
    log (" === loadCompletedFromPrefs START ===");
    const auto settings = openAppSettings();
    const auto value = settings->getValue (completedKey, {});
    // The stored list replaces the set in memory instead of being merged into it.
    completed_.clear();
    log (" prefs file: " + settings->getFile().getFullPathName());
    log (" raw value: '" + value + "'");
    if (value.isEmpty())
    {
        log (" === loadCompletedFromPrefs END (empty) ===");
        return;
    }

    // Ids are separated by single spaces, so an id must not contain one. Doubled spaces yield
    // empty tokens, which are skipped: "a", two spaces and "b" load as just "a" and "b".
    for (const auto& id : juce::StringArray::fromTokens (value, " ", {}))
        if (id.isNotEmpty())
            completed_.insert (id);
    log (" loaded completed count: " + juce::String ((int) completed_.size()));
    log (" === loadCompletedFromPrefs END ===");
}

void MentorService::saveCompletedToPrefs()
{
    log (" === saveCompletedToPrefs START ===");
    juce::StringArray ids;
    // The set iterates in sorted order without duplicates, so equal sets always give the same
    // saved text.
    for (const auto& id : completed_)
        ids.add (id);
    const auto value = ids.joinIntoString (" ");

    updateSettings (".settings", [&] (juce::PropertiesFile& settings) { settings.setValue (completedKey, value); });
    log (" prefs file: " + getSettingsFile (".settings").getFullPathName());
    log (" saved value: '" + value + "'");
    log (" === saveCompletedToPrefs END ===");
}

void MentorService::loadLanguageFromPrefs()
{
    const auto settings = openAppSettings();
    if (settings->containsKey (languageKey))
    {
        const auto stored = settings->getValue (languageKey);
        // A stored choice wins over the system language, and any stored text but "es" means
        // English.
        language_ = stored == "es" ? 1 : 0;
        log (" loadLanguageFromPrefs (stored): " + stored);
        return;
    }

    const auto osText = systemLanguage != nullptr ? systemLanguage() : juce::String();
    // Only the start is compared, in lower case, so "es", "ES" and "es-MX" all select Spanish,
    // while empty text selects English. The result is not stored: the system is asked again at the
    // next start until setLanguage() writes the key.
    language_ = osText.toLowerCase().startsWith ("es") ? 1 : 0;
    log (" loadLanguageFromPrefs (first run, OS='" + osText + "') -> " + languageCode (language_));
}

juce::String MentorService::readSystemLanguage()
{
    auto text = juce::SystemStats::getUserLanguage();
    if (text.isEmpty())
        text = juce::SystemStats::getDisplayLanguage();
    return text.isNotEmpty() ? text : juce::String ("en");
}

// Returns the first match, so a later section with the same id is never reached. The pointer
// refers into sections_ and is valid until the lessons are loaded again.
const MentorSection* MentorService::findSection (const juce::String& sectionId) const
{
    for (const auto& section : sections_)
        if (section.id == sectionId)
            return &section;
    return nullptr;
}

const MentorLesson* MentorService::findLesson (const juce::String& sectionId, const juce::String& lessonId) const
{
    if (const auto* section = findSection (sectionId))
        for (const auto& lesson : section->lessons)
            if (lesson.id == lessonId)
                return &lesson;
    return nullptr;
}

const MentorStep* MentorService::getCurrentStep() const
{
    const auto* lesson = findLesson (currentSectionId_, currentLessonId_);
    // The index is -1 until a lesson has been opened, and the range check turns that into null.
    if (lesson == nullptr || ! juce::isPositiveAndBelow (currentStepIndex_, lesson->steps.size()))
        return nullptr;
    return &lesson->steps.getReference (currentStepIndex_);
}

bool MentorService::isLessonCompleted (const juce::String& lessonId) const
{
    // Completion is keyed by lesson id alone, so lessons in different sections need different ids
    // to be marked separately.
    return completed_.count (lessonId) > 0;
}

void MentorService::openLesson (const juce::String& sectionId, const juce::String& lessonId)
{
    log (" openLesson " + sectionId + "/" + lessonId);
    const auto* lesson = findLesson (sectionId, lessonId);
    // An unknown or empty lesson leaves the current place untouched and publishes nothing.
    if (lesson == nullptr || lesson->steps.isEmpty())
        return;

    // All three members are set before the first event, since its handlers may read them.
    currentSectionId_ = sectionId;
    currentLessonId_ = lessonId;
    currentStepIndex_ = 0;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("sectionId", sectionId);
    payload->setProperty ("lessonId", lessonId);
    // The var takes a counted reference to the payload, so nothing here deletes it.
    bus_->publish ("mentor.lessonOpened", juce::var (payload));
    // The step event is built from the members, so if a handler of the previous event opened
    // another lesson, it describes that one.
    publishStepChanged();
}

void MentorService::publishStepChanged()
{
    const auto* lesson = findLesson (currentSectionId_, currentLessonId_);
    if (lesson == nullptr)
        return;

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("sectionId", currentSectionId_);
    payload->setProperty ("lessonId", currentLessonId_);
    payload->setProperty ("stepIndex", currentStepIndex_);
    payload->setProperty ("totalSteps", lesson->steps.size());
    bus_->publish ("mentor.stepChanged", juce::var (payload));
}

void MentorService::nextStep()
{
    const auto* lesson = findLesson (currentSectionId_, currentLessonId_);
    if (lesson == nullptr)
        return;

    // In a lesson of 3 steps, indexes 0 and 1 move on. At index 2 the test is 3 < 3, so the lesson
    // is completed instead.
    if (currentStepIndex_ + 1 < lesson->steps.size())
    {
        ++currentStepIndex_;
        publishStepChanged();
        return;
    }

    // Copies: the handlers of the completion event may open another lesson.
    const auto sectionId = currentSectionId_;
    const auto lessonId = currentLessonId_;
    markLessonCompleted();

    // The section is looked up only after the completion event, so no pointer into the lessons is
    // held while its handlers run.
    const auto* section = findSection (sectionId);
    if (section == nullptr)
        return;

    for (int i = 0; i < section->lessons.size(); ++i)
    {
        if (section->lessons.getReference (i).id != lessonId)
            continue;
        // After the section's last lesson nothing opens, and the place stays on its final step.
        if (i + 1 < section->lessons.size())
        {
            // This is a copy too, so that openLesson() does not hold a reference into the lessons
            // while it publishes.
            const auto nextId = section->lessons.getReference (i + 1).id;
            juce::Logger::writeToLog ("[MentorService] nextStep: auto-advancing to next lesson " + nextId);
            openLesson (sectionId, nextId);
        }
        return;
    }
}

void MentorService::prevStep()
{
    // Covers both the first step and the -1 of no open lesson. Going back never crosses into the
    // previous lesson.
    if (currentStepIndex_ <= 0)
        return;
    --currentStepIndex_;
    publishStepChanged();
}

void MentorService::markLessonCompleted()
{
    if (currentLessonId_.isEmpty())
        return;

    // Completing a lesson again leaves the set unchanged, but the save and the event still happen.
    // Saving comes first, so the settings have been updated when handlers run.
    completed_.insert (currentLessonId_);
    saveCompletedToPrefs();

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("lessonId", currentLessonId_);
    bus_->publish ("mentor.lessonCompleted", juce::var (payload));
}

void MentorService::setLanguage (int newLanguage)
{
    // Choosing the current language neither writes the settings nor publishes an event.
    if (newLanguage == language_)
        return;

    language_ = newLanguage;
    const auto code = languageCode (language_);
    log (" setLanguage: " + code);

    updateSettings (".settings", [&] (juce::PropertiesFile& settings) { settings.setValue (languageKey, code); });
    bus_->publish ("mentor.languageChanged", code);
}

juce::String MentorService::localised (const juce::String& english, const juce::String& spanish) const
{
    // Untranslated text falls back to English: with language 1, title "Mixer" and an empty
    // title_es, the result is "Mixer".
    return language_ == 1 && spanish.isNotEmpty() ? spanish : english;
}

juce::String MentorService::localisedTitle (const MentorSection& section) const
{
    return localised (section.title, section.title_es);
}

juce::String MentorService::localisedTitle (const MentorLesson& lesson) const
{
    return localised (lesson.title, lesson.title_es);
}

juce::String MentorService::localisedStepTitle (const MentorStep& step) const
{
    return localised (step.title, step.title_es);
}

juce::String MentorService::localisedStepBody (const MentorStep& step) const
{
    return localised (step.body, step.body_es);
}

juce::StringArray MentorService::localisedStepProps (const MentorStep& step) const
{
    // The fallback works on the whole list, not per entry: one Spanish prop is enough for the
    // Spanish list to replace the English one.
    return language_ == 1 && ! step.props_es.isEmpty() ? step.props_es : step.props;
}

void registerMentorService (ServiceRegistry& registry, EventBus* bus)
{
    juce::Logger::writeToLog (capPrefix() + "[MentorRegistration] registering MentorService");
    registry.registerService ("mentor", std::make_unique<MentorService> (bus));
}

} // namespace tx5
