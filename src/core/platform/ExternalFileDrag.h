#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tx5
{

/** Drags files out to other programs. Message thread. Tests install a recorder in place of the system drag. */
class ExternalFileDrag
{
public:
    virtual ~ExternalFileDrag() = default;

    /** Returns false when the drag could not start. onFinished runs once the drop ended (may be never). */
    virtual bool dragFiles (const juce::StringArray& files, bool canMoveFiles, juce::Component* source,
                            std::function<void()> onFinished) = 0;

    /** The installed implementation: the system drag unless a test replaced it. */
    static ExternalFileDrag& get();

    /** Installs a replacement (nullptr restores the system drag). The caller keeps ownership. */
    static void setInstanceForTesting (ExternalFileDrag* replacement);
};

} // namespace tx5
