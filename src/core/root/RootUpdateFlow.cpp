/*
 * Runs the root component's part in an update check: a reported new version switches the
 * notification button to its update mode and opens a dialog, unless the user has dismissed that
 * version before. The dialog's two buttons lead back here, where the version is marked as
 * dismissed and the dialog is closed. The service is looked up in the registry on each use and may
 * be absent, so its users test for null.
 */
#include "core/root/RootComponent.h"

#include "core/ServiceRegistry.h"
#include "core/UpdateCheckService.h"
#include "core/WebServiceAddress.h"
#include "core/platform/WebPageOpener.h"

namespace tx5
{

namespace
{
void log (const juce::String& line)
{
    juce::Logger::writeToLog (line);
}

juce::String text (const std::string& utf8)
{
    // juce::String's plain char constructor expects ASCII, so the UTF-8 is decoded explicitly.
    return juce::String::fromUTF8 (utf8.c_str());
}

juce::String runningVersion()
{
    // The plug-in has no application object.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        return app->getApplicationVersion();
    return "unknown";
}
} // namespace

UpdateCheckService* RootComponent::updateCheckService() const
{
    return registry_ != nullptr ? registry_->getAs<UpdateCheckService> ("update_checker") : nullptr;
}

void RootComponent::handleUpdateAvailable()
{
    auto* service = updateCheckService();
    if (service == nullptr)
        return;

    const auto version = service->getInfo().latestVersion;
    // A dismissed version returns before any change, so the button simply keeps the mode it had.
    if (service->wasDismissed (version))
    {
        log ("[RootComponent] v" + text (version) + " was dismissed - keeping button UpToDate");
        return;
    }

    notificationButton_.setMode (NotificationButton::updateAvailable);
    resized();
    log ("[RootComponent] First time seeing v" + text (version) + " - showing dialog");
    showUpdateDialog();
}

void RootComponent::showUpdateDialog()
{
    if (registry_ == nullptr)
        return;

    auto* service = updateCheckService();
    // Dismissal is not asked about here, so a direct call still shows a dismissed update. Without
    // a service or an update, the up-to-date message appears instead.
    if (service != nullptr && service->getInfo().updateAvailable)
    {
        // Assigning destroys a dialog still held from an earlier call, so this must not run inside
        // one of that dialog's own callbacks.
        updateDialog_ = std::make_unique<UpdateDialog> (service->getInfo());
        updateDialog_->onUpdateNow = [this] { updateNowChosen(); };
        updateDialog_->onLater = [this] { updateLaterChosen(); };
        addAndMakeVisible (*updateDialog_);
        updateDialog_->setCentrePosition (getWidth() / 2, getHeight() / 2);
        return;
    }

    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::InfoIcon)
                                      .withTitle ("Tobrix 5")
                                      .withMessage ("You are running v" + runningVersion() + "\n\nYou're up to date!")
                                      .withButton ("OK"),
                                  nullptr);
}

void RootComponent::updateNowChosen()
{
    if (auto* service = updateCheckService())
    {
        const auto info = service->getInfo();
        if (! info.downloadUrl.empty())
        {
            // The address comes from the network: only the service's own kind of link is opened.
            const juce::URL link (text (info.downloadUrl));
            if (isTrustedServiceLink (link))
                WebPageOpener::get().open (link);
            else
                log ("[RootComponent] Update download address refused (not a trusted link): " + text (info.downloadUrl));
        }
        service->dismissVersion (info.latestVersion);
    }
    notificationButton_.setMode (NotificationButton::upToDate);
    closeUpdateDialog();
}

void RootComponent::updateLaterChosen()
{
    // Marks the version just as updateNowChosen does, but leaves the notification button in its
    // update mode.
    if (auto* service = updateCheckService())
        service->dismissVersion (service->getInfo().latestVersion);
    closeUpdateDialog();
}

void RootComponent::closeUpdateDialog()
{
    if (updateDialog_ == nullptr)
        return;

    // Called from inside the dialog's own click: it leaves the root component now and is deleted by a
    // later message, once that click has returned.
    std::shared_ptr<UpdateDialog> closing (updateDialog_.release());
    removeChildComponent (closing.get());
    // The lambda shares ownership, so the dialog dies with the message. A unique_ptr would not do,
    // because callAsync stores a copyable std::function.
    juce::MessageManager::callAsync ([closing] {});
}

} // namespace tx5
