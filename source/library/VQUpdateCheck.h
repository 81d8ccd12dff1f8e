#pragma once
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <memory>

class TaskRunner;
class VQApplicationProperties;

// What the version document on the maker's website says about the newest build.
struct LatestVersionInfo
{
    juce::String tagName; // dotted major.minor.patch
    juce::String body;    // the release notes
};

// The check for a newer build, done once per editor window, and what the update dialog's buttons
// do. The editor runs checkForUpdate() as a job on its job thread; when it returns an answer, it
// posts the dialog request (VQUpdateDialog::showUpdate) to the message thread. The buttons'
// actions run on the message thread. The setting is read and written through the settings' own
// lock, so any thread may use it.
class VQUpdateCheck
{
public:
    static constexpr const char* dontQueryForUpdateKey = "dontQueryForUpdate";
    static constexpr const char* versionDocumentPath = "/vantelmorrick-versions.json";
    static constexpr const char* downloadPagePath = "/product/vantelmorrick";
    static constexpr int connectionTimeoutMs = 1000;
    static constexpr int maximumRedirects = 5;

    // formatName: the framework's name of this deliverable's plug-in format ("Standalone", "VST3");
    // hostName: its description of the host application. Both travel with the request.
    VQUpdateCheck (VQApplicationProperties& settings, juce::String formatName, juce::String hostName);

    // Job thread. The answer when the dialog should be shown: the user has not asked to stop the
    // checks and the website names a newer version than this program's. Nothing is fetched while
    // "dontQueryForUpdate" is set.
    [[nodiscard]] std::unique_ptr<LatestVersionInfo> checkForUpdate();

    // Job thread. The version document's answer; none when there is no connection within the
    // time-out, or the reply is no JSON object with a "tag_name".
    [[nodiscard]] std::unique_ptr<LatestVersionInfo> fetchLatestVersion();

    // The version document's address with its parameters "os", "version", "format" and "host";
    // empty when the website address is not acceptable.
    [[nodiscard]] juce::URL getVersionDocumentUrl() const;

    // The dialog's title for an answer.
    [[nodiscard]] static juce::String titleFor (const LatestVersionInfo& info);

    // The dialog's buttons, message thread. Download opens the download page in the browser and
    // leaves the setting alone; Cancel stores the toggle's state.
    void download();
    void cancel (bool dontAskAgain);
    [[nodiscard]] bool isDontQueryForUpdate() const;

    // Opens a page in the default browser; tests replace it.
    std::function<void (const juce::URL&)> openInBrowser = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };

private:
    VQApplicationProperties& settings;
    const juce::String formatName, hostName;
};

// What the user interface implements to show the update dialog. Message thread; a new request
// replaces whatever dialog is showing.
class VQUpdateDialog
{
public:
    virtual ~VQUpdateDialog() = default;
    virtual void showUpdate (const LatestVersionInfo& info) = 0;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (VQUpdateDialog)
};

// Message thread: runs the check as a job on jobs and, when it finds a newer version, posts the
// dialog request to the message thread. A dialog destroyed before then hears nothing.
void requestUpdateDialogIfNewer (TaskRunner& jobs, std::shared_ptr<VQUpdateCheck> check, VQUpdateDialog& dialog);

// The update dialog's layout for a size (normally width x height): a 10-pixel margin, the logo and
// the two texts in a strip at the top, the buttons in a strip at the bottom, the notes between.
// The "Release notes:" label sits in the gap between the message and the notes.
struct VQUpdateDialogLayout
{
    static constexpr int width = 500;
    static constexpr int height = 280;
    static constexpr float cornerSize = 15.0f;
    static constexpr int fontHeight = 15;

    juce::Rectangle<int> logo, title, message, releaseNotesLabel, releaseNotes, download, cancel, dontAskAgain;

    [[nodiscard]] static VQUpdateDialogLayout compute (int width, int height);
    [[nodiscard]] static juce::Colour panelColour() { return juce::Colour::fromFloatRGBA (0.3f, 0.3f, 0.3f, 0.98f); }
};
