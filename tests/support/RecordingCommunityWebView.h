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

} // namespace tx5::test
