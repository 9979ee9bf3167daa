#include "pages/shell/CommunityWebView.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace tx5
{

namespace
{
CommunityWebView::Factory& installedFactory()
{
    static CommunityWebView::Factory factory;
    return factory;
}

class SystemWebView final : public CommunityWebView
{
public:
    SystemWebView() { addAndMakeVisible (browser_); }

    void goToURL (const juce::String& url) override { browser_.goToURL (url); }
    void refresh() override { browser_.refresh(); }
    void resized() override { browser_.setBounds (getLocalBounds()); }

private:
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
