/*
 * Gives callers one shared object that opens URLs in the default browser, or the replacement while
 * one is installed; the pointer is borrowed, never deleted here.
 */
#include "core/platform/WebPageOpener.h"

namespace tx5
{

namespace
{
class SystemWebPageOpener final : public WebPageOpener
{
public:
    bool open (const juce::URL& url) override { return url.launchInDefaultBrowser(); }
};

WebPageOpener* replacementOpener = nullptr;
} // namespace

WebPageOpener& WebPageOpener::get()
{
    static SystemWebPageOpener system;
    return replacementOpener != nullptr ? *replacementOpener : system;
}

void WebPageOpener::setInstanceForTesting (WebPageOpener* replacement)
{
    replacementOpener = replacement;
}

} // namespace tx5
