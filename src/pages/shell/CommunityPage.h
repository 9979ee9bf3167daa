#pragma once

#include "core/DelayedCalls.h"
#include "pages/shell/CommunityWebView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tx5
{

/** Page 7: a top bar (back, title, "Home", "Refresh") over a web view of the maker's community page.
    The web view is built, and the community page loaded, the first time the page is shown: building it
    starts the web view's helper process. Message thread. */
class CommunityPage final : public juce::Component
{
public:
    CommunityPage();
    ~CommunityPage() override;

    /** Set by the owner: the back button's action. */
    std::function<void()> onBack;

    /** (Re)loads the community page: the "webServiceBaseUrl" setting + "/community". */
    void loadCommunityPage();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    /** Null until the page is first shown. */
    CommunityWebView* getWebView() const noexcept { return browser_.get(); }
    const juce::String& getServerUrl() const noexcept { return serverUrl_; }
    juce::Label& getTitleLabel() noexcept { return titleLabel_; }
    juce::Label& getLoadingLabel() noexcept { return loadingLabel_; }
    juce::TextButton& getBackButton() noexcept { return backButton_; }
    juce::TextButton& getRefreshButton() noexcept { return refreshButton_; }
    juce::TextButton& getHomeButton() noexcept { return homeButton_; }

    static constexpr int loadingHideDelayMs = 2000;

private:
    void buildWebView();

    juce::Label titleLabel_ { "title", "Community Hub" };
    juce::TextButton backButton_ { "HOME" };
    juce::TextButton refreshButton_ { "Refresh" };
    juce::TextButton homeButton_ { "Home" };
    juce::Label loadingLabel_ { "loading", "Loading Community Hub..." };
    std::unique_ptr<CommunityWebView> browser_;
    juce::String serverUrl_;
    DelayedCalls delayedCalls_; // last: the calls go before anything they touch

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CommunityPage)
};

} // namespace tx5
