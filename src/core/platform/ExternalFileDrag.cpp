/*
 * Hands out one process-wide object for dragging files to other programs: a wrapper around JUCE's
 * external drag, unless a replacement pointer has been set.
 */
#include "core/platform/ExternalFileDrag.h"

namespace tx5
{

namespace
{
class SystemFileDrag final : public ExternalFileDrag
{
public:
    bool dragFiles (const juce::StringArray& files, bool canMoveFiles, juce::Component* source,
                    std::function<void()> onFinished) override
    {
        return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, canMoveFiles, source,
                                                                           std::move (onFinished));
    }
};

// Not owned here, so whoever installs it must reset it to nullptr before destroying the object.
ExternalFileDrag* replacementDrag = nullptr;
} // namespace

ExternalFileDrag& ExternalFileDrag::get()
{
    static SystemFileDrag system;
    return replacementDrag != nullptr ? *replacementDrag : system;
}

void ExternalFileDrag::setInstanceForTesting (ExternalFileDrag* replacement)
{
    replacementDrag = replacement;
}

} // namespace tx5
