#pragma once

#include "core/IService.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <set>

namespace tx5
{

class EventBus;
class ServiceRegistry;

struct MentorStep
{
    juce::String title, title_es, body, body_es, image;
    juce::StringArray props, props_es;
};

struct MentorLesson
{
    juce::String id, title, title_es;
    int estimatedMinutes = 0;
    juce::Array<MentorStep> steps;
};

struct MentorSection
{
    juce::String id, title, title_es, description, description_es, icon;
    juce::Array<MentorLesson> lessons;
};

/** The tutorial: built-in lessons, the open lesson and step, completed lessons and the tutorial language,
    each change announced on the bus. Message thread only; handlers of its events may call back into it. */
class MentorService final : public IService
{
public:
    /** bus must be non-null and outlive the service. */
    explicit MentorService (EventBus* bus);
    ~MentorService() override;

    void initialise() override;
    void shutdown() override;

    /** Reads the compiled-in lessons file; on failure the sections stay empty. */
    void loadFromBinaryData();
    /** Reads lessons from exactly size bytes of UTF-8 (not zero-terminated); null or size <= 0 is "not found". */
    void loadLessons (const char* data, int size);
    void loadCompletedFromPrefs();
    void saveCompletedToPrefs();
    void loadLanguageFromPrefs();

    const MentorSection* findSection (const juce::String& sectionId) const;
    const MentorLesson* findLesson (const juce::String& sectionId, const juce::String& lessonId) const;
    const MentorStep* getCurrentStep() const;
    bool isLessonCompleted (const juce::String& lessonId) const;

    void openLesson (const juce::String& sectionId, const juce::String& lessonId);
    void nextStep();
    void prevStep();
    void markLessonCompleted();
    void publishStepChanged();
    /** 0 English, 1 Spanish. */
    void setLanguage (int newLanguage);

    const juce::Array<MentorSection>& getSections() const { return sections_; }
    const juce::String& getCurrentSectionId() const { return currentSectionId_; }
    const juce::String& getCurrentLessonId() const { return currentLessonId_; }
    int getCurrentStepIndex() const { return currentStepIndex_; }
    int getLanguage() const { return language_; }
    const std::set<juce::String>& getCompleted() const { return completed_; }

    juce::String localisedTitle (const MentorSection& section) const;
    juce::String localisedTitle (const MentorLesson& lesson) const;
    juce::String localisedStepTitle (const MentorStep& step) const;
    juce::String localisedStepBody (const MentorStep& step) const;
    juce::StringArray localisedStepProps (const MentorStep& step) const;

    /** The operating system's language text, asked on a first run; tests replace it. */
    std::function<juce::String()> systemLanguage;
    /** The user locale's ISO 639 name, or the display language when that is empty. */
    static juce::String readSystemLanguage();

private:
    juce::String localised (const juce::String& english, const juce::String& spanish) const;

    EventBus* bus_;
    juce::Array<MentorSection> sections_;
    juce::String currentSectionId_, currentLessonId_;
    int currentStepIndex_ = -1;
    std::set<juce::String> completed_;
    int language_ = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MentorService)
};

/** Creates the tutorial service and registers it under "mentor". Message thread, before initialiseAll. */
void registerMentorService (ServiceRegistry& registry, EventBus* bus);

} // namespace tx5
