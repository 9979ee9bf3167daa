#include "pages/shell/CommunityBanner.h"

#include "core/ServiceLocator.h"
#include "core/WebServiceAddress.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingWebPageOpener.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace tx5
{

namespace
{
using RecordingOpener = test::RecordingWebPageOpener;

juce::MemoryBlock smallPng()
{
    juce::Image image (juce::Image::ARGB, 8, 4, true);
    image.clear (image.getBounds(), juce::Colours::red);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

class CommunityBannerTest : public ::testing::Test
{
protected:
    void SetUp() override { setWebServiceBaseUrl (server_.getBaseUrl()); }
    void TearDown() override { setWebServiceBaseUrl ("http://127.0.0.1:9"); }

    test::LocalHttpServer server_;
};

void tick (CommunityBanner& banner, int count)
{
    for (int i = 0; i < count; ++i)
        banner.timerCallback();
}
} // namespace

TEST_F (CommunityBannerTest, StartsWithTheFourBuiltInSlidesOnTheServicesPages)
{
    CommunityBanner banner { ServiceLocator::getRegistry() };
    ASSERT_EQ (banner.getNumSlides(), 4);
    EXPECT_EQ (banner.getSlide (0).title, "TOBRIX COMMUNITY");
    EXPECT_EQ (banner.getSlide (1).title, "JOIN THE FORUM");
    EXPECT_EQ (banner.getSlide (3).subtitle, "Help us build new features - every donation counts!");
    EXPECT_EQ (banner.getSlide (0).actionUrl, server_.getBaseUrl() + "/community");
    EXPECT_EQ (banner.getSlide (3).actionUrl, server_.getBaseUrl() + "/community/donate");
}

namespace
{
struct ParseCase
{
    const char* name;
    const char* body;
    CommunityBanner::FetchOutcome::Status status;
    int slides;
};

void PrintTo (const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class BannerAnswers : public ::testing::TestWithParam<ParseCase>
{
};
} // namespace

TEST_P (BannerAnswers, ReadTheSlidesOrKeepTheCurrentOnes)
{
    const auto outcome = CommunityBanner::parseSlides (GetParam().body, {});
    EXPECT_EQ (outcome.status, GetParam().status);
    EXPECT_EQ ((int) outcome.slides.size(), GetParam().slides);
}

using Status = CommunityBanner::FetchOutcome::Status;
INSTANTIATE_TEST_SUITE_P (Bodies, BannerAnswers,
                          ::testing::Values (ParseCase { "ObjectForm", R"({"slides":[{"title":"A"},{"title":"B"}]})", Status::slides, 2 },
                                             ParseCase { "BareArray", R"([{"title":"A"}])", Status::slides, 1 },
                                             ParseCase { "EmptySlides", R"({"slides":[]})", Status::noSlides, 0 },
                                             ParseCase { "ObjectWithoutSlides", R"({"other":[1]})", Status::noSlides, 0 },
                                             ParseCase { "SlidesNotAnArray", R"({"slides":"x"})", Status::noSlides, 0 },
                                             ParseCase { "NotJson", "<html>nope", Status::badJson, 0 },
                                             ParseCase { "ElementsNotObjects", R"([1, "two", null])", Status::slides, 3 }),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (CommunityBannerTest, SlideFieldsDefaultsAndLinkRules)
{
    const auto outcome = CommunityBanner::parseSlides (
        juce::String (R"json([{"title":"T","subtitle":"S","actionUrl":"https://forum.example.org/x","showText":false},
            {"title":7,"showText":0},
            {"actionUrl":"javascript:alert(1)"},
            {"actionUrl":"http://elsewhere.example/page"},
            {"actionUrl":")json") + server_.getBaseUrl() + R"json(/community/faq"},
            {"actionUrl":"file:///etc/passwd"},
            "not an object"])json",
        {});
    ASSERT_EQ (outcome.slides.size(), 7u);
    EXPECT_EQ (outcome.slides[0].title, "T");
    EXPECT_EQ (outcome.slides[0].subtitle, "S");
    EXPECT_EQ (outcome.slides[0].actionUrl, "https://forum.example.org/x");
    EXPECT_FALSE (outcome.slides[0].showText);
    EXPECT_EQ (outcome.slides[1].title, "7");
    EXPECT_FALSE (outcome.slides[1].showText);
    EXPECT_TRUE (outcome.slides[2].actionUrl.isEmpty());
    EXPECT_TRUE (outcome.slides[3].actionUrl.isEmpty());
    EXPECT_EQ (outcome.slides[4].actionUrl, server_.getBaseUrl() + "/community/faq");
    EXPECT_TRUE (outcome.slides[5].actionUrl.isEmpty());
    EXPECT_TRUE (outcome.slides[6].showText);
    EXPECT_TRUE (outcome.slides[6].title.isEmpty());
}

TEST_F (CommunityBannerTest, FetchesSlidesAndPicturesFromTheService)
{
    server_.serve ("/api/community/slides",
                   R"({"slides":[{"title":"With picture","imageUrl":")" + server_.getBaseUrl()
                       + R"(/img/a.png"},{"title":"Broken picture","imageUrl":")" + server_.getBaseUrl()
                       + R"(/img/missing.png"},{"title":"Foreign picture","imageUrl":"http://127.0.0.2:1/x.png"}]})");
    server_.serve ("/img/a.png", smallPng(), "image/png");

    auto outcome = CommunityBanner::fetchSlides (getWebServiceUrl ("/api/community/slides"));
    ASSERT_EQ (outcome.status, Status::slides);
    ASSERT_EQ (outcome.slides.size(), 3u);
    EXPECT_EQ (outcome.slides[0].image.getWidth(), 8);
    EXPECT_FALSE (outcome.slides[1].image.isValid());
    EXPECT_FALSE (outcome.slides[2].image.isValid());
    EXPECT_FALSE (server_.getRequestedPaths().contains ("/x.png"));

    CommunityBanner banner { ServiceLocator::getRegistry() };
    banner.setSize (720, 100);
    banner.applyFetchedSlides (std::move (outcome));
    EXPECT_EQ (banner.getNumSlides(), 3);
    EXPECT_EQ (banner.getDotAreas().size(), 3u);
    EXPECT_EQ (banner.getSlide (2).title, "Foreign picture");
}

TEST_F (CommunityBannerTest, FailuresKeepTheCurrentSlides)
{
    CommunityBanner banner { ServiceLocator::getRegistry() };
    banner.applyFetchedSlides (CommunityBanner::fetchSlides (juce::URL ("http://127.0.0.1:9/api/community/slides")));
    EXPECT_EQ (banner.getNumSlides(), 4);
    banner.applyFetchedSlides (CommunityBanner::fetchSlides (getWebServiceUrl ("/not/served")));
    EXPECT_EQ (banner.getNumSlides(), 4);
}

TEST_F (CommunityBannerTest, StartedFetchReplacesTheSlidesOnTheMessageThread)
{
    server_.serve ("/api/community/slides", R"([{"title":"Only one"}])");
    auto banner = std::make_unique<CommunityBanner> (ServiceLocator::getRegistry());
    banner->startFetch (getWebServiceUrl ("/api/community/slides"));
    ASSERT_TRUE (test::pumpUntil ([&] { return banner->getNumSlides() == 1; }, 5000));
    EXPECT_EQ (banner->getSlide (0).title, "Only one");

    // A banner gone before its answer arrives never hears of it.
    banner->startFetch (getWebServiceUrl ("/api/community/slides"));
    banner.reset();
    test::pumpMessages (200);
}

TEST_F (CommunityBannerTest, RotatesEveryFiveSecondsWithAThirteenTickFade)
{
    CommunityBanner banner { ServiceLocator::getRegistry() };
    banner.setSize (720, 100);
    tick (banner, 149);
    EXPECT_FALSE (banner.isFading());
    tick (banner, 1);
    EXPECT_TRUE (banner.isFading());
    EXPECT_EQ (banner.getNextSlide(), 1);
    tick (banner, 12);
    EXPECT_TRUE (banner.isFading());
    tick (banner, 1);
    EXPECT_FALSE (banner.isFading());
    EXPECT_EQ (banner.getCurrentSlide(), 1);

    // Under the pointer nothing advances.
    banner.setHoveredForTesting (true);
    tick (banner, 400);
    EXPECT_EQ (banner.getCurrentSlide(), 1);
    EXPECT_FALSE (banner.isFading());
}

TEST_F (CommunityBannerTest, ArrowsDotsAndClicks)
{
    RecordingOpener opener;
    CommunityBanner banner { ServiceLocator::getRegistry() };
    banner.setSize (720, 100);
    int clicks = 0;
    banner.onClick = [&] { ++clicks; };

    EXPECT_EQ (banner.getLeftArrowArea(), juce::Rectangle<int> (0, 0, 28, 100));
    EXPECT_EQ (banner.getRightArrowArea(), juce::Rectangle<int> (692, 0, 28, 100));
    ASSERT_EQ (banner.getDotAreas().size(), 4u);
    EXPECT_EQ (banner.getDotAreas()[0], juce::Rectangle<int> (332, 83, 13, 13));

    banner.clickAt ({ 10, 50 }); // left arrow on the first slide: to the last
    EXPECT_EQ (banner.getNextSlide(), 3);
    banner.clickAt ({ 710, 50 }); // during a fade nothing changes
    EXPECT_EQ (banner.getNextSlide(), 3);
    tick (banner, 13);
    EXPECT_EQ (banner.getCurrentSlide(), 3);
    banner.clickAt ({ 710, 50 }); // right arrow on the last slide: to the first
    EXPECT_EQ (banner.getNextSlide(), 0);
    tick (banner, 13);

    banner.clickAt ({ 360, 40 }); // a built-in slide opens its page, no callback
    EXPECT_EQ (opener.opened, juce::StringArray (server_.getBaseUrl() + "/community"));
    EXPECT_EQ (clicks, 0);

    CommunityBanner::FetchOutcome single;
    single.status = Status::slides;
    single.slides.push_back ({ "No link", {}, {}, {}, true });
    banner.applyFetchedSlides (single);
    EXPECT_TRUE (banner.getDotAreas().empty());
    banner.clickAt ({ 10, 50 });
    banner.clickAt ({ 710, 50 });
    EXPECT_EQ (clicks, 0);
    EXPECT_FALSE (banner.isFading());
    banner.clickAt ({ 360, 40 });
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (opener.opened.size(), 1);
}

TEST (WebServiceAddress, TrustedLinks)
{
    setWebServiceBaseUrl ("http://127.0.0.1:8123/");
    EXPECT_EQ (getWebServiceUrl ("/api/community/slides").toString (false), "http://127.0.0.1:8123/api/community/slides");
    EXPECT_TRUE (isTrustedServiceLink (juce::URL ("https://anything.example/page")));
    EXPECT_TRUE (isTrustedServiceLink (juce::URL ("http://127.0.0.1:8123/img.png")));
    EXPECT_FALSE (isTrustedServiceLink (juce::URL ("http://127.0.0.1:8124/img.png")));
    EXPECT_FALSE (isTrustedServiceLink (juce::URL ("http://127.0.0.1:8123@evil.example/img.png")));
    EXPECT_FALSE (isTrustedServiceLink (juce::URL ("https://user@evil.example/")));
    EXPECT_FALSE (isTrustedServiceLink (juce::URL ("file:///etc/passwd")));
    EXPECT_FALSE (isTrustedServiceLink (juce::URL ("javascript:alert(1)")));
    setWebServiceBaseUrl ("http://127.0.0.1:9");
}

} // namespace tx5
