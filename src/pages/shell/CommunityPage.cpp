/*
 * Lays out a top bar over an embedded web view and decides when that view is created and what it
 * loads. The first time the page becomes visible, visibilityChanged runs buildWebView and then
 * loadCommunityPage; later showings keep the view as it was left. The refresh button, the loader
 * and the layout share browser_, which is null until then, so each of them tests it before use.
 */
#include "pages/shell/CommunityPage.h"

#include "core/WebServiceAddress.h"
#include "core/WindowButtons.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

constexpr int barHeight = 40;
constexpr int barButtonWidth = 80;

void styleButton (juce::TextButton& button, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF2A2A2A));
    button.setColour (juce::TextButton::textColourOffId, text);
}
} // namespace

CommunityPage::CommunityPage()
{
    log ("[CommunityPage] === CONSTRUCTOR START ===");

    titleLabel_.setFont (juce::Font (18.0f, juce::Font::bold));
    titleLabel_.setColour (juce::Label::textColourId, juce::Colour (0xFFFFD700));
    titleLabel_.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel_);

    styleButton (backButton_, juce::Colour (0xFFFFFFFF));
    styleButton (refreshButton_, juce::Colour (0xFF00FFFF));
    styleButton (homeButton_, juce::Colour (0xFF00FFFF));
    for (auto* button : { &backButton_, &refreshButton_, &homeButton_ })
        addAndMakeVisible (*button);

    backButton_.onClick = [this]
    {
        log ("[CommunityPage] Back button clicked");
        // Calling an empty std::function throws, so a page whose owner set no action ignores the
        // click.
        if (onBack)
            onBack();
    };
    refreshButton_.onClick = [this]
    {
        log ("[CommunityPage] Refresh button clicked");
        log ("[CommunityPage] refresh() called");
        if (browser_ != nullptr)
            browser_->refresh();
    };
    homeButton_.onClick = [this]
    {
        log ("[CommunityPage] Home button clicked");
        // Goes back to the community address, whereas the refresh button reloads whatever the view
        // shows at the moment.
        loadCommunityPage();
    };

    loadingLabel_.setFont (juce::Font (14.0f));
    loadingLabel_.setColour (juce::Label::textColourId, juce::Colour (0xFF808080));
    loadingLabel_.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (loadingLabel_);

    // Gives getServerUrl() an answer before the page is first shown; loadCommunityPage() asks
    // again, so a changed setting takes effect at the next load.
    serverUrl_ = getWebServiceUrl ("/community").toString (false);

    log ("[CommunityPage] === CONSTRUCTOR END ===");
}

CommunityPage::~CommunityPage()
{
    log ("[CommunityPage] === DESTRUCTOR ===");
    browser_.reset();
}

void CommunityPage::visibilityChanged()
{
    // This runs on hiding as well as showing. The null test keeps it to one view per page object,
    // and the view must exist before loadCommunityPage() can use it.
    if (isVisible() && browser_ == nullptr)
    {
        buildWebView();
        loadCommunityPage();
    }
}

void CommunityPage::buildWebView()
{
    browser_ = CommunityWebView::create();
    addAndMakeVisible (*browser_);
    // The label stays over the view.
    loadingLabel_.toFront (false);
    log ("[CommunityPage] WebBrowserComponent created successfully");
    // The view is created after the page may already have been laid out, so it gets its bounds
    // here.
    resized();
}

void CommunityPage::loadCommunityPage()
{
    log ("[CommunityPage] === loadCommunityPage START ===");
    serverUrl_ = getWebServiceUrl ("/community").toString (false);
    log ("[CommunityPage]   serverUrl: " + serverUrl_);

    if (browser_ == nullptr)
    {
        log ("[CommunityPage] ERROR: browser_ is null!");
    }
    else
    {
        loadingLabel_.setVisible (true);
        log ("[CommunityPage]   Loading URL: " + serverUrl_);
        browser_->goToURL (serverUrl_);
        // The label goes after a fixed 2000 ms, loaded or not: CommunityWebView has no call that
        // reports the end of a load.
        delayedCalls_.callAfter (loadingHideDelayMs, [this] { loadingLabel_.setVisible (false); });
    }

    log ("[CommunityPage] === loadCommunityPage END ===");
}

void CommunityPage::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xFF0D1117));
    g.setColour (juce::Colour (0xFF1A1A1A));
    g.fillRect (0, 0, getWidth(), juce::jmin (getHeight(), barHeight));
    g.setColour (juce::Colour (0xFF00FFFF).withAlpha (0.3f));
    g.drawLine (0.0f, (float) barHeight, (float) getWidth(), (float) barHeight, 1.0f);
}

void CommunityPage::resized()
{
    auto area = getLocalBounds();
    // What is left of the bar shrinks from both ends as pieces are taken, so the order sets the
    // places. At width 800 with nothing in the way: back 8 to 88, refresh 712 to 792, home 624 to
    // 704, title 100 to 612.
    auto bar = area.removeFromTop (juce::jmin (getHeight(), barHeight)).reduced (8, 4);

    backButton_.setBounds (bar.removeFromLeft (barButtonWidth));
    bar.removeFromLeft (12);
    // The root's buttons lie over this bar: the update button at its right end, the window buttons in its middle.
    const auto notification = WindowButtonPlaces::notification (getLocalBounds());
    // Ends the bar 8 pixels before the notification. The jmax stops the right edge from passing
    // the left one, which would move the left edge too.
    if (notification.intersects (bar))
        bar.setRight (juce::jmax (bar.getX(), notification.getX() - 8));
    refreshButton_.setBounds (bar.removeFromRight (barButtonWidth));
    bar.removeFromRight (8);
    homeButton_.setBounds (bar.removeFromRight (barButtonWidth));
    auto title = bar.withTrimmedRight (12);
    const auto windowButtons = WindowButtonPlaces::group (getLocalBounds());
    if (windowButtons.intersects (title))
        title.setRight (juce::jmax (title.getX(), windowButtons.getX() - 8));
    titleLabel_.setBounds (title);

    const auto view = area.reduced (4);
    if (browser_ != nullptr)
        browser_->setBounds (view);
    // Centres a 300 x 30 label in the view: on an 800 x 600 page the view is 792 x 552 at (4, 44),
    // so the label lands at (250, 305).
    loadingLabel_.setBounds (view.getX() + (view.getWidth() - 300) / 2, view.getY() + (view.getHeight() - 30) / 2, 300, 30);
}

} // namespace tx5
