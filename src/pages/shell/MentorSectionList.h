#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

class MentorService;

/** The tutorial's lesson list: a header row per section and a row per lesson, with completion dots and
    the open lesson marked. Message thread. */
class MentorSectionList final : public juce::Component
{
public:
    struct Row
    {
        juce::String sectionId, lessonId, text;
        bool isHeader = false;
        bool isCompleted = false;
    };

    static constexpr int headerHeight = 28;
    static constexpr int lessonHeight = 26;

    explicit MentorSectionList (MentorService& service);

    /** Re-reads the service into the rows and resizes the list to them. */
    void rebuild();
    /** Empty shows every section, else only the section with this id. */
    void setFilter (const juce::String& sectionId);
    /** The index of the row under y, or -1. */
    int rowAt (int y) const;
    int contentHeight() const;

    const juce::Array<Row>& getRows() const { return rows_; }
    const juce::String& getFilter() const { return filterSectionId_; }
    int getHoveredRow() const { return hoveredRow_; }

    std::function<void (const juce::String& sectionId, const juce::String& lessonId)> onLessonClicked;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    static int heightOf (const Row& row) { return row.isHeader ? headerHeight : lessonHeight; }

    MentorService& service_;
    juce::Array<Row> rows_;
    int hoveredRow_ = -1;
    juce::String filterSectionId_;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MentorSectionList)
};

} // namespace tx5
