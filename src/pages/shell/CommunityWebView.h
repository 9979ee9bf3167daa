#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tx5
{

/** The community page's web view: the system web view (WebKit2GTK in a helper process) by default, or
    whatever the installed factory makes (tests install a recorder). Message thread. */
class CommunityWebView : public juce::Component
{
public:
    ~CommunityWebView() override = default;

    /** Loads an address: no extra headers, no post data. */
    virtual void goToURL (const juce::String& url) = 0;
    /** Reloads the current page (an empty view reloads its empty page). */
    virtual void refresh() = 0;

    using Factory = std::function<std::unique_ptr<CommunityWebView>()>;

    /** A new web view from the installed factory, or the system web view. Building the system view starts
        its helper process. */
    static std::unique_ptr<CommunityWebView> create();

    /** Installs a factory (an empty one restores the system web view). */
    static void setFactoryForTesting (Factory factory);

    /** The system web view itself, whatever factory is installed. */
    static std::unique_ptr<CommunityWebView> createSystemView();
};

} // namespace tx5
