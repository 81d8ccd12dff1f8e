/*
 * Asks the website for the newest version, decides whether the user should hear of it, and works
 * out where the dialog's parts go. requestUpdateDialogIfNewer ties the steps together: a job runs
 * checkForUpdate, which reads the opt-out setting, fetches the version document and compares
 * versions, and a result is then posted to the message thread for the dialog. Each failure on the
 * way ends as a null pointer, so the user sees no dialog rather than an error. The setting that
 * cancel stores is the one the next check reads first.
 */
#include "library/VQUpdateCheck.h"

#include "foundation/TaskRunner.h"
#include "foundation/VQApplicationProperties.h"
#include "foundation/VQLog.h"
#include "foundation/VQVersion.h"
#include "library/VQStoreAddresses.h"

#include <algorithm>

VQUpdateCheck::VQUpdateCheck (VQApplicationProperties& s, juce::String format, juce::String host)
    : settings (s)
    , formatName (std::move (format))
    , hostName (std::move (host))
{
}

std::unique_ptr<LatestVersionInfo> VQUpdateCheck::checkForUpdate()
{
    if (isDontQueryForUpdate())
        return nullptr;

    auto latest = fetchLatestVersion();
    if (latest == nullptr)
    {
        VQLog::getInstance().debug ("Unable to lookup latest version.");
        return nullptr;
    }
    // The same or an older version ends like a failed look-up, with a null result, but without the
    // log line.
    if (! isVersionNewerThanCurrent (latest->tagName))
        return nullptr;
    return latest;
}

juce::URL VQUpdateCheck::getVersionDocumentUrl() const
{
    const auto website = VQStoreAddresses::getWebsiteUrl (settings);
    // An empty address must stop here: appending the path to it would give a URL without a host.
    // fetchLatestVersion tests for the empty URL.
    if (website.isEmpty())
        return {};
    return juce::URL (website + versionDocumentPath)
        .withParameter ("os", "Windows")
        .withParameter ("version", VQVersion::programVersion)
        .withParameter ("format", formatName)
        .withParameter ("host", hostName);
}

std::unique_ptr<LatestVersionInfo> VQUpdateCheck::fetchLatestVersion()
{
    const auto url = getVersionDocumentUrl();
    if (url.isEmpty())
        return nullptr;

    // The parameters go in the address, which makes this a GET request. The call blocks, hence the
    // need for a job thread.
    const auto stream = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                   .withConnectionTimeoutMs (connectionTimeoutMs)
                                                   .withNumRedirectsToFollow (maximumRedirects));
    if (stream == nullptr)
        return nullptr;

    const auto json = juce::JSON::parse (stream->readEntireStreamAsString());
    // Text that is not JSON, and JSON that is an array or a plain value, both end here.
    if (json.getDynamicObject() == nullptr)
        return nullptr;
    const auto tagName = json.getProperty ("tag_name", {}).toString();
    if (tagName.isEmpty())
        return nullptr;
    // A missing "body" still gives an answer, with empty release notes.
    return std::make_unique<LatestVersionInfo> (LatestVersionInfo{ tagName, json.getProperty ("body", {}).toString() });
}

juce::String VQUpdateCheck::titleFor (const LatestVersionInfo& info)
{
    return "Vantelmorrick Version " + info.tagName;
}

void VQUpdateCheck::download()
{
    if (const auto website = VQStoreAddresses::getWebsiteUrl (settings); website.isNotEmpty())
        openInBrowser (juce::URL (website + downloadPagePath));
}

void VQUpdateCheck::cancel (bool dontAskAgain)
{
    // Stores the toggle either way, so cancelling with it off also clears an earlier opt-out.
    settings.getUserSettings()->setValue (dontQueryForUpdateKey, dontAskAgain);
}

bool VQUpdateCheck::isDontQueryForUpdate() const
{
    return settings.getUserSettings()->getBoolValue (dontQueryForUpdateKey, false);
}

void requestUpdateDialogIfNewer (TaskRunner& jobs, std::shared_ptr<VQUpdateCheck> check, VQUpdateDialog& dialog)
{
    // The job shares ownership of the check, which therefore lives until the job is done. The weak
    // reference is made here on the message thread; the job merely passes it on.
    jobs.addTask (
        [check = std::move (check), weakDialog = juce::WeakReference<VQUpdateDialog> (&dialog)]
        {
            // Held as a shared pointer because the posted lambda must be copyable, which a
            // captured unique_ptr would prevent.
            std::shared_ptr<const LatestVersionInfo> latest = check->checkForUpdate();
            if (latest == nullptr)
                return;
            juce::MessageManager::callAsync (
                [weakDialog, latest]
                {
                    // Dialog destruction and this look-up both belong to the message thread, so
                    // the pointer stays valid during the call.
                    if (auto* target = weakDialog.get())
                        target->showUpdate (*latest);
                });
        });
}

VQUpdateDialogLayout VQUpdateDialogLayout::compute (int w, int h)
{
    constexpr int margin = 10, logoSize = 26, topStrip = 64, bottomStrip = 60, rowHeight = 25, gap = 5;
    // The clamps to 0 here and below keep small windows from giving negative sizes. At 500 x 280
    // the area is 480 x 260.
    const auto areaWidth = std::max (0, w - 2 * margin);
    const auto areaHeight = std::max (0, h - 2 * margin);

    VQUpdateDialogLayout layout;
    layout.logo = { margin, margin, logoSize, logoSize };

    const auto top = std::min (topStrip, areaHeight);
    const auto textX = margin + logoSize;
    const auto textWidth = std::max (0, areaWidth - logoSize);
    layout.title = { textX, margin, textWidth, std::min (top, rowHeight) };
    const auto titleGap = std::min (gap, top - layout.title.getHeight());
    const auto messageY = layout.title.getBottom() + titleGap;
    // The message gets what the title and gap leave of the strip. At 280 high it starts at 40 and
    // takes its full 25 of the 34 left.
    layout.message = { textX, messageY, textWidth, std::min (rowHeight, margin + top - messageY) };

    const auto bottom = std::min (bottomStrip, areaHeight - top);
    const auto bottomY = margin + areaHeight - bottom;
    // One row of the bottom strip is kept for the toggle: 60 - 25 leaves buttons 35 high, from 210
    // to 245, and the toggle runs from 250 to 270.
    const auto buttonHeight = bottom - std::min (bottom, rowHeight);
    const auto half = areaWidth / 2;
    layout.download = { 30, bottomY, std::max (0, half - 40), buttonHeight };
    layout.cancel = { half + 30, bottomY, std::max (0, areaWidth - half - 40), buttonHeight };
    layout.dontAskAgain = layout.cancel.withY (layout.cancel.getBottom() + gap).withHeight (20);

    // The 20 pixels taken off the top make room for the label. At 280 high the notes run from 84
    // to 200 and the label from 65 to 84.
    layout.releaseNotes = { margin, top + 20, areaWidth, std::max (0, areaHeight - top - bottom - 20) };
    const auto labelY = layout.message.getBottom();
    layout.releaseNotesLabel = { margin, labelY, areaWidth, std::max (0, layout.releaseNotes.getY() - labelY) };
    return layout;
}
