#include "pages/shell/CommunityWebView.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <cstdlib>
#include <pthread.h>

namespace tx5
{

namespace
{
CommunityWebView::Factory& installedFactory()
{
    static CommunityWebView::Factory factory;
    return factory;
}

// JUCE forks the web view's helper without exec outside the program (plug-in, tests), and the helper leaves
// through exit(): without this it would run the destructors of every static object it copied from its parent
// (a host's, ours), which can wait for threads that do not exist in the child. Only that fork is affected.
bool forkingWebViewHelper = false;

void leaveForkedHelperQuickly()
{
    if (forkingWebViewHelper)
        std::atexit ([] { std::_Exit (0); });
}

struct HelperForkScope
{
    HelperForkScope()
    {
        static const int registered = pthread_atfork (nullptr, nullptr, leaveForkedHelperQuickly);
        juce::ignoreUnused (registered);
        forkingWebViewHelper = true;
    }
};

class SystemWebView final : public CommunityWebView
{
public:
    SystemWebView()
    {
        forkingWebViewHelper = false;
        addAndMakeVisible (browser_);
    }

    void goToURL (const juce::String& url) override { browser_.goToURL (url); }
    void refresh() override { browser_.refresh(); }
    void resized() override { browser_.setBounds (getLocalBounds()); }

private:
    HelperForkScope forkScope_;
    juce::WebBrowserComponent browser_ { juce::WebBrowserComponent::Options() };
};
} // namespace

std::unique_ptr<CommunityWebView> CommunityWebView::create()
{
    if (const auto& factory = installedFactory())
        return factory();
    return createSystemView();
}

std::unique_ptr<CommunityWebView> CommunityWebView::createSystemView()
{
    return std::make_unique<SystemWebView>();
}

void CommunityWebView::setFactoryForTesting (Factory factory)
{
    installedFactory() = std::move (factory);
}

} // namespace tx5
