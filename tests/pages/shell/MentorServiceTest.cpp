/*
 * Checks how the lesson service reads its JSON, moves through steps and lessons, keeps completed
 * lessons and the language in the preferences, and is placed in a registry. Most tests call the
 * service, then compare the events it put on the bus, its current position and the stored
 * preference text. The service publishes before its calls return, so nothing here pumps messages.
 * A recorder sees just the events after its own creation, which is why several tests make it after
 * the opening moves.
 */
#include "MentorTestSupport.h"

#include "core/ServiceRegistry.h"
#include "support/LogCapture.h"

#include <map>

namespace tx5
{
namespace
{

using test::MentorEventRecorder;

// Adds nothing to the shared fixture and only gives these tests a suite name of their own.
class MentorServiceTest : public test::MentorFixture
{
};

// The expected outline of one built-in lesson, compared field by field with the loaded record.
struct LessonShape
{
    const char* section;
    const char* lesson;
    int steps;
    int minutes;
};

// The order counts: the test walks sections and lessons in file order and takes one entry per
// lesson. Adding, moving or resizing a lesson in the JSON means changing this table and the totals
// checked after the loop.
const LessonShape builtInLessons[] = {
    { "getting_started", "gs_welcome", 2, 3 },       { "getting_started", "gs_tour", 7, 3 },
    { "getting_started", "gs_workflows", 5, 3 },     { "fullsong", "fullsong_intro", 3, 3 },
    { "drumstem", "ds_overview", 5, 4 },             { "drumstem", "ds_step1_length", 5, 4 },
    { "drumstem", "ds_step2_grid", 6, 5 },           { "drumstem", "ds_step3_processing", 3, 3 },
    { "drumstem", "ds_step4_slice", 6, 5 },          { "smode", "sm_overview", 5, 4 },
    { "smode", "sm_stems", 6, 5 },                   { "smode", "sm_sequencer", 7, 6 },
    { "smode", "sm_patterns", 5, 4 },                { "smode", "sm_play", 5, 4 },
    { "smode", "sm_export", 4, 3 },                  { "drumlib", "dl_overview", 5, 5 },
    { "drumlib", "dl_folders", 5, 5 },               { "drumlib", "dl_grid", 7, 7 },
    { "drumlib", "dl_frequency", 5, 5 },             { "drumlib", "dl_sequencer", 7, 7 },
    { "drumlib", "dl_export", 5, 5 },                { "samplebrowser", "sb_overview", 5, 5 },
    { "samplebrowser", "sb_grid", 7, 7 },            { "samplebrowser", "sb_frequency", 5, 5 },
    { "samplebrowser", "sb_sequencer", 7, 7 },       { "samplebrowser", "sb_export", 5, 5 },
    { "waveeditor", "we_overview", 5, 4 },           { "waveeditor", "we_selection", 5, 5 },
    { "waveeditor", "we_edits", 6, 7 },              { "waveeditor", "we_pitch_time", 4, 4 },
    { "waveeditor", "we_save_export", 4, 4 },
};

TEST_F (MentorServiceTest, BuiltInLessonsHaveTheirIdsCountsTextsAndPropKinds)
{
    const auto& sections = service_->getSections();
    ASSERT_EQ (sections.size(), 7);

    int lessonIndex = 0;
    int steps = 0;
    int stepsWithProps = 0;
    std::map<juce::String, int> kinds;
    for (const auto& section : sections)
    {
        EXPECT_EQ (section.icon, section.id);
        for (const auto* text : { &section.title, &section.title_es, &section.description, &section.description_es })
            EXPECT_TRUE (text->isNotEmpty()) << section.id;

        for (const auto& lesson : section.lessons)
        {
            // Stops the test before a surplus lesson could read past the end of the table.
            ASSERT_LT (lessonIndex, (int) std::size (builtInLessons));
            const auto& shape = builtInLessons[lessonIndex++];
            // The section is compared for each lesson, so a lesson moved to a neighbouring section
            // fails even when the overall order stays the same.
            EXPECT_EQ (section.id, shape.section);
            EXPECT_EQ (lesson.id, shape.lesson);
            EXPECT_EQ (lesson.steps.size(), shape.steps) << lesson.id;
            EXPECT_EQ (lesson.estimatedMinutes, shape.minutes) << lesson.id;
            EXPECT_TRUE (lesson.title.isNotEmpty() && lesson.title_es.isNotEmpty()) << lesson.id;

            for (const auto& step : lesson.steps)
            {
                ++steps;
                for (const auto* text : { &step.title, &step.title_es, &step.body, &step.body_es })
                    EXPECT_TRUE (text->isNotEmpty()) << lesson.id;
                EXPECT_TRUE (step.image.isEmpty() && step.props_es.isEmpty()) << lesson.id;
                EXPECT_LE (step.props.size(), 11) << lesson.id;
                stepsWithProps += step.props.isEmpty() ? 0 : 1;
                // The kind is the text before the first colon, trimmed and in capitals, so " btn :
                // Next" counts as BTN. A prop without a colon would count under its whole text and
                // break the comparison of the maps.
                for (const auto& prop : step.props)
                    ++kinds[prop.upToFirstOccurrenceOf (":", false, false).trim().toUpperCase()];
            }
        }
    }
    // The loop only catches too many lessons; this catches too few.
    EXPECT_EQ (lessonIndex, 31);
    EXPECT_EQ (steps, 161);
    EXPECT_EQ (stepsWithProps, 84);
    const std::map<juce::String, int> expectedKinds { { "BTN", 142 },  { "ICON", 31 },  { "ZONE", 8 },   { "DROPDOWN", 7 },
                                                      { "MENU", 7 },   { "STEM", 5 },   { "PANEL", 4 },  { "SLIDER", 4 },
                                                      { "CARD", 2 },   { "TOGGLE", 2 }, { "PAGE", 1 } };
    // Comparing whole maps also fails on a kind that is not listed, not just on a wrong count.
    EXPECT_EQ (kinds, expectedKinds);

    // The raw file keeps no keys the records drop.
    const auto raw = juce::File (TX5_SOURCE_DIR).getChildFile ("resources/mentor_lessons.json").loadFileAsString();
    // In a record an absent key and an empty one look the same, so the file's text is searched
    // instead.
    EXPECT_FALSE (raw.contains ("\"props_es\"") || raw.contains ("\"image\""));
}

TEST_F (MentorServiceTest, LoadingErrorsLeaveNoSectionsAndLogTheirLine)
{
    // The valid part is exactly 16 characters long, the size passed further down; with the rest
    // included it would not be one JSON value.
    const std::string notTerminated = "{\"sections\": []}garbage";
    // Each case pairs an input with the line it must log. The empty text stands for an absent
    // resource and is passed as a null pointer with size 0.
    const std::pair<std::string, const char*> cases[] = {
        { "", " [ERR] mentor_lessons.json not found in BinaryData" },
        { "[1, 2]", " [ERR] failed to parse mentor_lessons.json" },
        { "not json at all", " [ERR] failed to parse mentor_lessons.json" },
        { "{\"version\": 1}", " [ERR] 'sections' missing or not array" },
        { "{\"sections\": {\"id\": \"x\"}}", " [ERR] 'sections' missing or not array" },
    };
    for (const auto& [text, line] : cases)
    {
        // A new capture for every case keeps a line logged by an earlier one from satisfying this
        // check, which matters because two cases expect the same line.
        test::LogCapture log;
        service_->loadLessons (text.empty() ? nullptr : text.data(), (int) text.size());
        EXPECT_TRUE (service_->getSections().isEmpty()) << text;
        // The prefix begins with a character outside ASCII, so its bytes are marked as UTF-8
        // before JUCE builds the string.
        EXPECT_TRUE (log.contains (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\x93 [MentorService]")) + line)) << text;
        EXPECT_EQ (service_->findSection ("getting_started"), nullptr);
    }

    // Exactly the given size is read: the bytes after it are not part of the text.
    test::LogCapture log;
    service_->loadLessons (notTerminated.data(), 16);
    EXPECT_TRUE (service_->getSections().isEmpty());
    // An empty array is a successful load with nothing in it, so the summary is logged and not an
    // error.
    EXPECT_TRUE (log.contains ("loadFromBinaryData parsed sections: 0"));

    MentorEventRecorder events (bus_);
    // With no sections loaded, opening a lesson is ignored without an event.
    service_->openLesson ("getting_started", "gs_welcome");
    EXPECT_TRUE (events.events.empty());
}

TEST_F (MentorServiceTest, EveryElementBecomesARecordByTheReadingRules)
{
    // Elements of the wrong type are kept on purpose. Dropping them would shift the indexes of the
    // valid ones, so the number 7 still becomes a section and "a" stays at index 1.
    const std::string json = R"({"sections": [
        7,
        {"id": "a", "title": 12, "icon": true, "lessons": [
            "text",
            {"id": "l1", "estimatedMinutes": "4", "steps": [ {"title": "T", "props": [1, "BTN:x"], "props_es": "none"}, 3 ]},
            {"id": "l1", "title": "second with the same id", "steps": [{}]},
            {"id": "empty", "steps": {}}
        ]}
    ]})";
    service_->loadLessons (json.data(), (int) json.size());
    const auto& sections = service_->getSections();
    ASSERT_EQ (sections.size(), 2);
    EXPECT_TRUE (sections[0].id.isEmpty() && sections[0].lessons.isEmpty());

    const auto& section = sections.getReference (1);
    EXPECT_EQ (section.title, "12");
    EXPECT_EQ (section.icon, "1"); // JUCE writes true as 1
    EXPECT_TRUE (section.title_es.isEmpty());
    // The bare text, both lessons called l1 and the one without steps are all kept, so an id need
    // not be unique.
    ASSERT_EQ (section.lessons.size(), 4);
    EXPECT_TRUE (section.lessons[0].id.isEmpty() && section.lessons[0].steps.isEmpty());
    EXPECT_EQ (section.lessons[0].estimatedMinutes, 0);

    const auto* lesson = service_->findLesson ("a", "l1");
    ASSERT_NE (lesson, nullptr);
    // Comparing addresses shows that the search returns the record inside the section and not a
    // copy.
    EXPECT_EQ (lesson, &section.lessons.getReference (1)); // the first of two with that id
    // Numbers written as text are converted, here "4" to 4.
    EXPECT_EQ (lesson->estimatedMinutes, 4);
    // The bare 3 counts as a step too, with empty texts.
    ASSERT_EQ (lesson->steps.size(), 2);
    EXPECT_EQ (lesson->steps[0].props, juce::StringArray ({ "1", "BTN:x" }));
    // A text where an array is expected gives an empty list, not a list with one entry.
    EXPECT_TRUE (lesson->steps[0].props_es.isEmpty());
    EXPECT_TRUE (lesson->steps[1].title.isEmpty());
    // An object in place of the steps array reads as no steps.
    EXPECT_TRUE (section.lessons[3].steps.isEmpty());

    MentorEventRecorder events (bus_);
    service_->openLesson ("a", "empty"); // no steps: nothing happens
    service_->openLesson ("a", "missing");
    service_->openLesson ("b", "l1");
    EXPECT_TRUE (events.events.empty());
    EXPECT_TRUE (service_->getCurrentLessonId().isEmpty());
    // Index -1 goes with an empty lesson id and means that no lesson is open.
    EXPECT_EQ (service_->getCurrentStepIndex(), -1);
}

TEST_F (MentorServiceTest, LastStepCompletesThenOpensTheNextLessonOfTheSection)
{
    service_->openLesson ("getting_started", "gs_welcome");
    // The lesson has two steps, so this reaches the last one. The recorder is made afterwards and
    // sees only what finishing the lesson publishes.
    service_->nextStep();
    MentorEventRecorder events (bus_);
    test::LogCapture log;
    service_->nextStep();

    // Completion is announced before the next lesson opens, and the step event comes last, when
    // the new lesson is already current.
    EXPECT_EQ (events.topics(), (std::vector<std::string> { "mentor.lessonCompleted", "mentor.lessonOpened", "mentor.stepChanged" }));
    EXPECT_EQ (events.events[0].second["lessonId"].toString(), "gs_welcome");
    EXPECT_EQ (events.events[1].second["lessonId"].toString(), "gs_tour");
    EXPECT_EQ (events.events[2].second["sectionId"].toString(), "getting_started");
    EXPECT_EQ ((int) events.events[2].second["stepIndex"], 0);
    EXPECT_EQ ((int) events.events[2].second["totalSteps"], 7);
    EXPECT_TRUE (service_->isLessonCompleted ("gs_welcome"));
    EXPECT_EQ (service_->getCurrentLessonId(), "gs_tour");
    // The completed id is stored at once, without waiting for shutdown.
    EXPECT_EQ (storedValue ("mentor.completedLessons"), "gs_welcome");
    EXPECT_TRUE (log.lines().contains ("[MentorService] nextStep: auto-advancing to next lesson gs_tour"));
}

TEST_F (MentorServiceTest, TheLastLessonOfASectionStaysOpenAndCompletesAgain)
{
    service_->openLesson ("fullsong", "fullsong_intro");
    service_->nextStep();
    service_->nextStep();
    MentorEventRecorder events (bus_);
    service_->nextStep();
    service_->nextStep();

    // Each further call on the last step announces completion again, although the lesson is
    // already marked, and the position stays at index 2 because the section has no later lesson.
    EXPECT_EQ (events.topics(), (std::vector<std::string> { "mentor.lessonCompleted", "mentor.lessonCompleted" }));
    EXPECT_EQ (service_->getCurrentLessonId(), "fullsong_intro");
    EXPECT_EQ (service_->getCurrentStepIndex(), 2);
    EXPECT_NE (service_->getCurrentStep(), nullptr);
}

TEST_F (MentorServiceTest, MovesThatCannotHappenPublishNothing)
{
    MentorEventRecorder events (bus_);
    service_->nextStep(); // no lesson open
    service_->prevStep();
    service_->markLessonCompleted();
    EXPECT_TRUE (events.events.empty());
    EXPECT_EQ (service_->getCurrentStep(), nullptr);

    service_->openLesson ("drumstem", "ds_step2_grid");
    service_->nextStep();
    service_->nextStep();
    // Forgets the events of opening and moving forward, so that just the backward moves are
    // counted.
    events.events.clear();
    service_->prevStep();
    EXPECT_EQ (service_->getCurrentStepIndex(), 1);
    service_->prevStep();
    service_->prevStep(); // at step 0
    // Three calls from index 2 give two events: 2 to 1, 1 to 0, and then nothing.
    EXPECT_EQ (events.topics(), (std::vector<std::string> { "mentor.stepChanged", "mentor.stepChanged" }));

    events.events.clear();
    // The lesson exists in another section, so both ids have to match; the failed request leaves
    // the open lesson and its step alone.
    service_->openLesson ("drumstem", "gs_tour"); // the section does not hold it
    EXPECT_TRUE (events.events.empty());
    EXPECT_EQ (service_->getCurrentLessonId(), "ds_step2_grid");

    service_->nextStep();
    service_->openLesson ("drumstem", "ds_step2_grid"); // the open lesson restarts
    EXPECT_EQ (service_->getCurrentStepIndex(), 0);
    // The first event belongs to nextStep. The other two show that reopening the current lesson is
    // treated like opening any other.
    EXPECT_EQ (events.topics(), (std::vector<std::string> { "mentor.stepChanged", "mentor.lessonOpened", "mentor.stepChanged" }));
}

TEST_F (MentorServiceTest, CompletedLessonsLoadFromSpacesAndSaveInCodePointOrder)
{
    // Leading, doubled and trailing spaces must not turn into empty ids, so the set has two
    // entries.
    store ("mentor.completedLessons", "  gs_tour   ds_overview ");
    service_->loadCompletedFromPrefs();
    EXPECT_EQ (service_->getCompleted().size(), 2u);
    EXPECT_TRUE (service_->isLessonCompleted ("gs_tour") && service_->isLessonCompleted ("ds_overview"));
    // Lesson ids are compared with their case.
    EXPECT_FALSE (service_->isLessonCompleted ("GS_TOUR"));

    service_->shutdown();
    // Shutdown saves the set sorted and with single spaces, whatever the order and spacing it was
    // read with.
    EXPECT_EQ (storedValue ("mentor.completedLessons"), "ds_overview gs_tour");

    // Each read opens the file afresh, so a value written meanwhile is seen; an empty value clears the set.
    store ("mentor.completedLessons", "");
    test::LogCapture log;
    service_->loadCompletedFromPrefs();
    EXPECT_TRUE (service_->getCompleted().empty());
    EXPECT_TRUE (log.contains ("=== loadCompletedFromPrefs END (empty) ==="));
    service_->saveCompletedToPrefs();
    EXPECT_EQ (storedValue ("mentor.completedLessons"), "");
}

TEST_F (MentorServiceTest, StoredLanguageIsSpanishOnlyForExactlyEs)
{
    const std::pair<const char*, int> cases[] = { { "es", 1 }, { "ES", 0 }, { "espanol", 0 }, { "en", 0 }, { "", 0 } };
    for (const auto& [stored, language] : cases)
    {
        store ("mentor.language", stored);
        // The system language is set to Spanish to prove that it is not asked when the key exists.
        // Even an empty stored value counts as present and gives English.
        service_->systemLanguage = [] { return juce::String ("es"); };
        service_->loadLanguageFromPrefs();
        EXPECT_EQ (service_->getLanguage(), language) << stored;
    }
}

TEST_F (MentorServiceTest, FirstRunTakesTheSystemLanguageAndWritesNoKey)
{
    const std::pair<const char*, int> cases[] = { { "es", 1 }, { "ES", 1 }, { "es-MX", 1 }, { "en", 0 }, { "de", 0 }, { "", 0 } };
    for (const auto& [system, language] : cases)
    {
        // A new service for every case makes each one a first run. The system language has to be
        // set before initialise, which reads it.
        auto service = std::make_unique<MentorService> (&bus_);
        // The lambda owns a copy of the text, so it does not depend on the loop variable.
        service->systemLanguage = [text = juce::String (system)] { return text; };
        test::LogCapture log;
        service->initialise();
        EXPECT_EQ (service->getLanguage(), language) << system;
        EXPECT_TRUE (log.contains ("loadLanguageFromPrefs (first run, OS='" + juce::String (system) + "') -> "
                                   + (language == 1 ? "es" : "en")));
        // The key stays absent, so a later start asks the system again, and the next case here
        // still finds a first run.
        EXPECT_EQ (storedValue ("mentor.language"), "<none>") << system;
    }
}

TEST_F (MentorServiceTest, SetLanguageWritesAndPublishesOnlyOnAChange)
{
    MentorEventRecorder events (bus_);
    service_->setLanguage (1);
    // The second call asks for the language already in use, so it adds no event.
    service_->setLanguage (1);
    ASSERT_EQ (events.topics(), (std::vector<std::string> { "mentor.languageChanged" }));
    EXPECT_EQ (events.events[0].second.toString(), "es");
    EXPECT_EQ (storedValue ("mentor.language"), "es");

    service_->setLanguage (0);
    EXPECT_EQ (events.events.back().second.toString(), "en");
    EXPECT_EQ (storedValue ("mentor.language"), "en");
}

TEST_F (MentorServiceTest, SpanishFallsBackToEnglishWhereATextIsMissing)
{
    // The step belongs to no loaded lesson; the localising methods look only at the step they are
    // given and the current language.
    MentorStep step;
    step.title = "Title";
    step.body = "Body";
    step.body_es = "Cuerpo";
    step.props = { "BTN:Next" };

    EXPECT_EQ (service_->localisedStepBody (step), "Body");
    service_->setLanguage (1);
    // The fallback works per text: this title has no Spanish version while the body next to it
    // does.
    EXPECT_EQ (service_->localisedStepTitle (step), "Title");
    EXPECT_EQ (service_->localisedStepBody (step), "Cuerpo");
    EXPECT_EQ (service_->localisedStepProps (step), juce::StringArray ({ "BTN:Next" }));
    step.props_es = { "BTN:Siguiente" };
    EXPECT_EQ (service_->localisedStepProps (step), juce::StringArray ({ "BTN:Siguiente" }));

    const auto* section = service_->findSection ("getting_started");
    ASSERT_NE (section, nullptr);
    EXPECT_EQ (service_->localisedTitle (*section), section->title_es);
    EXPECT_EQ (service_->localisedTitle (section->lessons.getReference (0)), section->lessons[0].title_es);
}

TEST_F (MentorServiceTest, HandlersMayCallBackIntoTheService)
{
    // A handler that moves on whenever a lesson opens, as the page's handlers call back during publishes.
    bus_.subscribe ("mentor.lessonOpened", [this] (const juce::var&) { service_->nextStep(); });
    // The position is set to step 0 before the event goes out, so the handler's move to step 1
    // survives. Seven steps keep the handler far from the end, where the next lesson would open
    // and call it again.
    service_->openLesson ("getting_started", "gs_tour");
    EXPECT_EQ (service_->getCurrentStepIndex(), 1);
}

TEST (MentorRegistration, RegistersUnderMentorAndReplacesAnEarlierService)
{
    EventBus bus;
    ServiceRegistry registry;
    test::LogCapture log;
    registerMentorService (registry, &bus);
    auto* first = registry.getAs<MentorService> ("mentor");
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (log.contains (juce::String (juce::CharPointer_UTF8 ("\xf0\x9f\x8e\x93 [MentorRegistration] registering MentorService"))));
    // Registration only creates the service; the lessons are not loaded until it is initialised.
    EXPECT_EQ (first->getSections().size(), 0); // not initialised by registration
    registerMentorService (registry, &bus);
    EXPECT_NE (registry.getAs<MentorService> ("mentor"), nullptr);
}

} // namespace
} // namespace tx5
