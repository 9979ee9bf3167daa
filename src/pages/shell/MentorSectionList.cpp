/*
 * Shows the service's sections and lessons as one flat column of rows, headers and lessons mixed.
 * Rebuilding copies titles and completion marks into the rows, so a change in the service appears
 * after the next rebuild, whereas the open lesson is read afresh on each paint. Hit testing, the
 * content height and painting add up the same row heights from the top, and they must keep doing
 * so for a click to reach the row that is drawn there. A click on a lesson is handed to the owner
 * through the callback.
 */
#include "pages/shell/MentorSectionList.h"

#include "pages/shell/MentorService.h"

namespace tx5
{

MentorSectionList::MentorSectionList (MentorService& service) : service_ (service)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    rebuild();
}

void MentorSectionList::rebuild()
{
    rows_.clear();
    for (const auto& section : service_.getSections())
    {
        if (filterSectionId_.isNotEmpty() && filterSectionId_ != section.id)
            continue;
        // The values follow the order of Row's fields; a header has an empty lesson id.
        rows_.add ({ section.id, {}, service_.localisedTitle (section), true, false });
        for (const auto& lesson : section.lessons)
            rows_.add ({ section.id, lesson.id, service_.localisedTitle (lesson), false, service_.isLessonCompleted (lesson.id) });
    }
    // The height follows the rows while the width stays as the owner set it; both are kept at 1 or
    // more.
    setSize (juce::jmax (1, getWidth()), juce::jmax (1, contentHeight()));
}

void MentorSectionList::setFilter (const juce::String& sectionId)
{
    // The same filter again does nothing, so new data from the service needs a direct call to
    // rebuild().
    if (sectionId == filterSectionId_)
        return;
    filterSectionId_ = sectionId;
    rebuild();
    repaint();
}

int MentorSectionList::rowAt (int y) const
{
    int top = 0;
    for (int i = 0; i < rows_.size(); ++i)
    {
        const auto bottom = top + heightOf (rows_.getReference (i));
        // The bottom edge belongs to the next row: with a header and two lessons, y 27 is row 0,
        // 28 is row 1, 54 is row 2 and 80 gives -1.
        if (y >= top && y < bottom)
            return i;
        top = bottom;
    }
    return -1;
}

int MentorSectionList::contentHeight() const
{
    int height = 0;
    for (const auto& row : rows_)
        height += heightOf (row);
    return height;
}

void MentorSectionList::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff181818));
    const auto w = getWidth();
    const auto& openSection = service_.getCurrentSectionId();
    const auto& openLesson = service_.getCurrentLessonId();
    int y = 0;

    for (int i = 0; i < rows_.size(); ++i)
    {
        const auto& row = rows_.getReference (i);
        if (row.isHeader)
        {
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.setColour (juce::Colours::white);
            g.drawFittedText (row.text.toUpperCase(), 12, y + 6, juce::jmax (0, w - 12), 22, juce::Justification::bottomLeft, 1);
            g.setColour (juce::Colour (0xff2a2a2a));
            // The line at y + 27 is the last pixel row of the header's 28.
            g.fillRect (12, y + 27, juce::jmax (0, w - 24), 1);
        }
        else
        {
            // Both ids must match, so an equal lesson id in another section is not marked. The
            // open row keeps its look under the mouse, since hovering is tested second.
            if (row.sectionId == openSection && row.lessonId == openLesson)
            {
                g.setColour (juce::Colour (0xff2f3a4a));
                g.fillRect (0, y, w, lessonHeight);
                g.setColour (juce::Colour (0xff3a86ff));
                g.fillRect (0, y, 3, lessonHeight);
            }
            else if (i == hoveredRow_)
            {
                g.setColour (juce::Colour (0xff262626));
                g.fillRect (0, y, w, lessonHeight);
            }

            // A dot of 6 with 10 above it and 10 below fills the lesson height of 26.
            const juce::Rectangle<float> dot (14.0f, (float) y + 10.0f, 6.0f, 6.0f);
            if (row.isCompleted)
            {
                g.setColour (juce::Colour (0xff4caf50));
                g.fillEllipse (dot);
            }
            else
            {
                g.setColour (juce::Colour (0xff4a4a4a));
                g.drawEllipse (dot, 1.0f);
            }

            g.setFont (juce::Font (13.0f));
            g.setColour (juce::Colour (0xffcfd2d6));
            g.drawFittedText (row.text, 28, y, juce::jmax (0, w - 40), lessonHeight, juce::Justification::centredLeft, 1);
        }
        y += heightOf (row);
    }
}

void MentorSectionList::mouseMove (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.y);
    // Repaints only when the mouse enters another row, not on each move within one.
    if (row == hoveredRow_)
        return;
    hoveredRow_ = row;
    repaint();
}

void MentorSectionList::mouseExit (const juce::MouseEvent&)
{
    if (hoveredRow_ == -1)
        return;
    hoveredRow_ = -1;
    repaint();
}

void MentorSectionList::mouseUp (const juce::MouseEvent& e)
{
    const auto index = rowAt (e.y);
    // The index must be tested first, as -1 is no valid row to read.
    if (index < 0 || rows_.getReference (index).isHeader)
        return;
    // Copies the row, because opening a lesson can lead to rebuild(), which clears the array while
    // the callback still uses the ids.
    const auto row = rows_.getReference (index);
    if (onLessonClicked)
        onLessonClicked (row.sectionId, row.lessonId);
}

} // namespace tx5
