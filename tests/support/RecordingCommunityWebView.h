#pragma once

#include "pages/shell/CommunityWebView.h"

namespace tx5::test
{

/** Stands in for the system web view in every test: records each goToURL ("goToURL " + address) and
    refresh ("refresh") in order. */
class RecordingCommunityWebView final : public CommunityWebView
{
public:
    void goToURL (const juce::String& url) override { calls.add ("goToURL " + url); }
    void refresh() override { calls.add ("refresh"); }

    juce::StringArray calls;
};

/** Installs the recorder as the factory of every community page's web view. */
inline void installRecordingCommunityWebView()
{
    CommunityWebView::setFactoryForTesting ([] { return std::make_unique<RecordingCommunityWebView>(); });
}

/** While it lives, the community page's web view is the system one, and JUCE starts its helper by running this
    test program again (as in the application) instead of forking the test process as it is, whose other
    threads' locks the helper would inherit. The recorder is back afterwards. */
class WebViewHelperByExec
{
public:
    WebViewHelperByExec() : previous_ (juce::JUCEApplicationBase::createInstance)
    {
        CommunityWebView::setFactoryForTesting ({});
        juce::JUCEApplicationBase::createInstance = [] { return static_cast<juce::JUCEApplicationBase*> (nullptr); };
    }

    ~WebViewHelperByExec()
    {
        juce::JUCEApplicationBase::createInstance = previous_;
        installRecordingCommunityWebView();
    }

private:
    juce::JUCEApplicationBase::CreateInstanceFunction previous_;
};

} // namespace tx5::test
