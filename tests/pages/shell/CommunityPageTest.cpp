#include "pages/shell/CommunityPage.h"

#include "core/WebServiceAddress.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/RecordingCommunityWebView.h"
#include "support/TestEnvironment.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
class CommunityPageTest : public ::testing::Test
{
protected:
    void SetUp() override { setWebServiceBaseUrl ("https://community.example.test"); }

    static test::RecordingCommunityWebView& recorder (CommunityPage& page)
    {
        auto* view = dynamic_cast<test::RecordingCommunityWebView*> (page.getWebView());
        EXPECT_NE (view, nullptr);
        return *view;
    }

    static void show (CommunityPage& page)
    {
        page.setSize (1100, 750);
        page.setVisible (true);
    }
};

} // namespace

TEST_F (CommunityPageTest, ConstructionLoadsNothingAndTheFirstShowLoadsTheCommunityPage)
{
    test::LogCapture capture;
    CommunityPage page;
    EXPECT_EQ (page.getWebView(), nullptr);
    EXPECT_TRUE (capture.contains ("[CommunityPage] === CONSTRUCTOR START ==="));
    EXPECT_TRUE (capture.contains ("[CommunityPage] === CONSTRUCTOR END ==="));
    EXPECT_FALSE (capture.contains ("loadCommunityPage"));

    // Home before the view exists only reports it.
    page.getHomeButton().onClick();
    EXPECT_TRUE (capture.contains ("[CommunityPage] ERROR: browser_ is null!"));

    show (page);
    ASSERT_NE (page.getWebView(), nullptr);
    EXPECT_EQ (recorder (page).calls, juce::StringArray ({ "goToURL https://community.example.test/community" }));
    EXPECT_TRUE (page.getLoadingLabel().isVisible());
    EXPECT_TRUE (capture.contains ("[CommunityPage] WebBrowserComponent created successfully"));
    EXPECT_TRUE (capture.contains ("[CommunityPage]   Loading URL: https://community.example.test/community"));
    EXPECT_EQ (page.getServerUrl(), "https://community.example.test/community");

    // Hiding and showing again builds nothing new and loads nothing.
    auto* view = page.getWebView();
    page.setVisible (false);
    page.setVisible (true);
    EXPECT_EQ (page.getWebView(), view);
    EXPECT_EQ (recorder (page).calls.size(), 1);
}

TEST_F (CommunityPageTest, ButtonsRefreshReloadAndGoBack)
{
    test::LogCapture capture;
    CommunityPage page;
    show (page);

    page.getRefreshButton().onClick();
    page.getHomeButton().onClick();
    EXPECT_EQ (recorder (page).calls, juce::StringArray ({ "goToURL https://community.example.test/community", "refresh",
                                                           "goToURL https://community.example.test/community" }));
    EXPECT_TRUE (capture.contains ("[CommunityPage] Refresh button clicked"));
    EXPECT_TRUE (capture.contains ("[CommunityPage] refresh() called"));
    EXPECT_TRUE (capture.contains ("[CommunityPage] Home button clicked"));

    // The back button before the owner set onBack only logs.
    page.getBackButton().onClick();
    EXPECT_EQ (capture.count ("[CommunityPage] Back button clicked"), 1);
    int backs = 0;
    page.onBack = [&backs] { ++backs; };
    page.getBackButton().onClick();
    EXPECT_EQ (backs, 1);
}

TEST_F (CommunityPageTest, TheLoadingLabelHidesTwoSecondsAfterTheFirstLoadAndADeletedPageIsNotTouched)
{
    CommunityPage page;
    auto doomed = std::make_unique<CommunityPage>();
    // Taken before the first show starts the page's timer: showing can take a while on a busy machine.
    const auto firstLoad = juce::Time::getMillisecondCounter();
    show (page);
    show (*doomed);
    doomed.reset();

    test::pumpMessages (1000);
    EXPECT_TRUE (page.getLoadingLabel().isVisible());
    page.getHomeButton().onClick();
    const auto secondLoad = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (page.getLoadingLabel().isVisible());

    ASSERT_TRUE (test::pumpUntil ([&page] { return ! page.getLoadingLabel().isVisible(); }, 3000));
    const auto hidden = juce::Time::getMillisecondCounter();
    // JUCE's timer may fire a few milliseconds before the counter says the delay is over.
    EXPECT_GE (hidden - firstLoad, (juce::uint32) CommunityPage::loadingHideDelayMs - 100);
    // The first press's call hid it, before the second press's two seconds were over.
    EXPECT_LT (hidden - secondLoad, (juce::uint32) CommunityPage::loadingHideDelayMs - 200);
}

TEST_F (CommunityPageTest, LayoutOfTheBarTheViewAndTheLoadingLabel)
{
    CommunityPage page;
    show (page);
    EXPECT_EQ (page.getBackButton().getBounds(), juce::Rectangle<int> (8, 4, 80, 32));
    // Clear of the root's buttons: the title ends before the window buttons (488 to 612), "Refresh" before the
    // update button (1072 to 1092).
    EXPECT_EQ (page.getTitleLabel().getBounds(), juce::Rectangle<int> (100, 4, 380, 32));
    EXPECT_EQ (page.getHomeButton().getBounds(), juce::Rectangle<int> (896, 4, 80, 32));
    EXPECT_EQ (page.getRefreshButton().getBounds(), juce::Rectangle<int> (984, 4, 80, 32));
    EXPECT_EQ (page.getWebView()->getBounds(), juce::Rectangle<int> (4, 44, 1092, 702));
    EXPECT_EQ (page.getLoadingLabel().getBounds(), juce::Rectangle<int> (400, 380, 300, 30));

    // Narrower than the label: still centred on the view, past its edges; a bar too narrow for its pieces.
    page.setSize (200, 100);
    EXPECT_EQ (page.getWebView()->getBounds(), juce::Rectangle<int> (4, 44, 192, 52));
    EXPECT_EQ (page.getLoadingLabel().getBounds(), juce::Rectangle<int> (-50, 55, 300, 30));
    EXPECT_EQ (page.getBackButton().getBounds(), juce::Rectangle<int> (8, 4, 80, 32));
    EXPECT_EQ (page.getRefreshButton().getBounds(), juce::Rectangle<int> (100, 4, 64, 32)) << "left of the update button";
    EXPECT_EQ (page.getHomeButton().getBounds(), juce::Rectangle<int> (100, 4, 0, 32));
    EXPECT_EQ (page.getTitleLabel().getWidth(), 0);

    page.setSize (1100, 750);
    const auto image = page.createComponentSnapshot (page.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (600, 20), juce::Colour (0xFF1A1A1A)); // the bar
    EXPECT_EQ (image.getPixelAt (2, 300), juce::Colour (0xFF0D1117));  // the page around the view
    EXPECT_TRUE (test::saveSnapshot (page, test::makeTempFolder ("shots").getChildFile ("community_page.png")));
}

TEST_F (CommunityPageTest, TheSystemWebViewLoadsTheCommunityPageFromTheLocalServer)
{
#if defined(__SANITIZE_ADDRESS__)
    // WebKit and GLib keep allocations until their process ends; they are not ours to check.
    GTEST_SKIP() << "the system web view is not run under AddressSanitizer";
#endif
    TX5_SKIP_WITHOUT_DISPLAY();
    test::LocalHttpServer server;
    server.serve ("/community", "<html><body><h1>Community</h1></body></html>", "text/html");
    setWebServiceBaseUrl (server.getBaseUrl());

    test::WebViewHelperByExec systemView;
    auto page = std::make_unique<CommunityPage>();
    page->setSize (800, 600);
    page->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    show (*page);

    auto* browser = page->getWebView() != nullptr ? dynamic_cast<juce::WebBrowserComponent*> (page->getWebView()->getChildComponent (0))
                                                  : nullptr;
    ASSERT_NE (browser, nullptr);
    if (browser->getNumChildComponents() == 0)
        GTEST_SKIP() << "WebKit could not start here";

    EXPECT_TRUE (test::pumpUntil ([&server] { return server.getRequestedPaths().contains ("/community"); }, 15000));
    // JUCE 7.0.5's view deadlocks when it is deleted while its helper's message waits for the message thread:
    // let the helper's load reports arrive first.
    test::pumpMessages (500);
    page->removeFromDesktop();
}

} // namespace tx5
