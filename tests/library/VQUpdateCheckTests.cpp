/*
 * Tests the update check from the request to the decision about the dialog. The fixture's server
 * supplies the version reply, checkForUpdate fetches and judges it, and a null result means no
 * dialog. The tests cover the direct call, the route through a job runner to the message thread,
 * and the stored setting that stops the request altogether. A silent server and the dialog's
 * geometry are tested without the fixture.
 */
#include "foundation/TaskRunner.h"
#include "library/VQStoreTestRig.h"
#include "library/VQUpdateCheck.h"

// The update check against a stand-in website on 127.0.0.1.
class VQUpdateCheckTest : public VQStoreTest
{
protected:
    void serveVersion (const juce::String& json)
    {
        // The handler keeps its own copy of json, since it is called after serveVersion has
        // returned. Other paths get a 404, so a request to the wrong place cannot pass as an
        // answer.
        server.setHandler ([json] (const VQTestStoreServer::Request& r)
                           { return r.path() == "/vantelmorrick-versions.json" ? reply (200, json) : reply (404); });
    }

    // Base class members are built first, so VQ_WEBSITE_URL already names the test server here.
    VQUpdateCheck check{ settings, "VST3", "Some Host" };
};

TEST_F (VQUpdateCheckTest, aNewerVersionAsksForTheDialogWithTheRequestItsQueryNames)
{
    serveVersion (R"({"tag_name":"1.13.10","body":"Faster loading."})");

    const auto answer = check.checkForUpdate();
    ASSERT_NE (answer, nullptr);
    EXPECT_EQ (VQUpdateCheck::titleFor (*answer), "Vantelmorrick Version 1.13.10");
    EXPECT_EQ (answer->body, "Faster loading.");

    ASSERT_EQ (server.getNumRequests(), 1);
    const auto request = server.getRequests()[0];
    EXPECT_EQ (request.method, "GET");
    // The query carries the running version, 1.13.3, which the other replies in these tests are
    // measured against; the space in the host name must arrive escaped.
    EXPECT_EQ (request.target, "/vantelmorrick-versions.json?os=Windows&version=1.13.3&format=VST3&host=Some%20Host");

    // A missing "body" still shows the dialog, with empty notes.
    serveVersion (R"({"tag_name":"2"})");
    const auto withoutNotes = check.checkForUpdate();
    ASSERT_NE (withoutNotes, nullptr);
    EXPECT_TRUE (withoutNotes->body.isEmpty());
}

TEST_F (VQUpdateCheckTest, theJobAsksTheDialogOnTheMessageThreadOnlyForANewerVersion)
{
    struct Dialog final : VQUpdateDialog
    {
        juce::StringArray shown;
        void showUpdate (const LatestVersionInfo& info) override
        {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            shown.add (VQUpdateCheck::titleFor (info));
        }
    } dialog;
    // Declared after dialog and so destroyed before it, because the jobs refer to the dialog.
    TaskRunner jobs ("Editor jobs");
    auto shared = std::make_shared<VQUpdateCheck> (settings, "VST3", "Some Host");

    serveVersion (R"({"tag_name":"1.13.2"})");
    requestUpdateDialogIfNewer (jobs, shared, dialog);
    // The first request must have arrived before the reply changes, or the first job could receive
    // 1.14.0 as well.
    ASSERT_TRUE (waitFor ([&] { return server.getNumRequests() == 1; }));
    serveVersion (R"({"tag_name":"1.14.0","body":"b"})");
    requestUpdateDialogIfNewer (jobs, shared, dialog);
    ASSERT_TRUE (waitFor ([&] { return ! dialog.shown.isEmpty(); }));
    drainMessages();
    EXPECT_EQ (dialog.shown, juce::StringArray ({ "Vantelmorrick Version 1.14.0" }));
}

TEST_F (VQUpdateCheckTest, onlyANewerVersionInAUsableAnswerShowsTheDialog)
{
    struct Case
    {
        const char* reply;
        bool shown;
    };
    for (const auto& c : { Case{ R"({"tag_name":"1.14"})", true }, Case{ R"({"tag_name":"1.13"})", false },
                           Case{ R"({"tag_name":"1.13.3"})", false }, Case{ R"({"tag_name":"1.13.3.1"})", false },
                           Case{ R"({"tag_name":"v2.0"})", false }, Case{ R"({"tag_name":""})", false },
                           Case{ R"(["1.14.0"])", false }, Case{ "not json", false } })
    {
        SCOPED_TRACE (c.reply);
        serveVersion (c.reply);
        EXPECT_EQ (check.checkForUpdate() != nullptr, c.shown);
    }
}

TEST_F (VQUpdateCheckTest, theButtonsAndTheSettingDecideWhetherToAskAgain)
{
    serveVersion (R"({"tag_name":"9.0.0"})");
    juce::StringArray opened;
    // Records the address instead of starting a browser; toString (true) includes any query, so an
    // added parameter would fail the comparison.
    check.openInBrowser = [&] (const juce::URL& url) { opened.add (url.toString (true)); };

    check.cancel (true);
    EXPECT_TRUE (settings.getUserSettings()->getBoolValue ("dontQueryForUpdate", false));
    EXPECT_EQ (check.checkForUpdate(), nullptr);
    EXPECT_EQ (server.getNumRequests(), 0); // nothing is fetched

    check.download(); // leaves the setting alone
    EXPECT_EQ (opened, juce::StringArray ({ server.getBaseUrl() + "/product/vantelmorrick" }));
    EXPECT_TRUE (check.isDontQueryForUpdate());

    check.cancel (false);
    // cancel (false) stores false and leaves the key in place, and the next check fetches again.
    EXPECT_TRUE (settings.getUserSettings()->containsKey ("dontQueryForUpdate"));
    EXPECT_FALSE (check.isDontQueryForUpdate());
    EXPECT_NE (check.checkForUpdate(), nullptr);
}

TEST (VQUpdateCheck, aServerThatNeverAnswersEndsTheCheckWithoutADialog)
{
    VQTestFolders folders;
    // Listening but never accepting: the connection is made by the system and no reply ever comes.
    juce::StreamingSocket silent;
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    VQScopedEnvironmentVariable website ("VQ_WEBSITE_URL", "http://127.0.0.1:" + juce::String (silent.getBoundPort()));
    VQApplicationProperties settings ("Vantelmorrick.xml");
    VQUpdateCheck check (settings, "Standalone", "Unknown");

    VQScopedDebugLogging debugLines;
    // The silent socket never ends the request, so this returns only because the check gives up by
    // itself.
    EXPECT_EQ (check.checkForUpdate(), nullptr);
    // A null answer also stands for an up-to-date program; the log line shows that the lookup
    // failed.
    EXPECT_FALSE (VQLogLinesContaining ("Unable to lookup latest version.").isEmpty());
}

TEST (VQUpdateDialogLayout, theDialogSizePlacesEveryPartAndSmallSizesStayNonNegative)
{
    const auto layout = VQUpdateDialogLayout::compute (VQUpdateDialogLayout::width, VQUpdateDialogLayout::height);
    EXPECT_EQ (layout.logo, juce::Rectangle<int> (10, 10, 26, 26));
    EXPECT_EQ (layout.title, juce::Rectangle<int> (36, 10, 454, 25));
    EXPECT_EQ (layout.message, juce::Rectangle<int> (36, 40, 454, 25));
    EXPECT_EQ (layout.download, juce::Rectangle<int> (30, 210, 200, 35));
    EXPECT_EQ (layout.cancel, juce::Rectangle<int> (270, 210, 200, 35));
    EXPECT_EQ (layout.dontAskAgain, juce::Rectangle<int> (270, 250, 200, 20));
    // The label ends where the notes begin, 65 + 19 = 84, and the notes end at 84 + 116 = 200, ten
    // above the buttons.
    EXPECT_EQ (layout.releaseNotes, juce::Rectangle<int> (10, 84, 480, 116));
    EXPECT_EQ (layout.releaseNotesLabel, juce::Rectangle<int> (10, 65, 480, 19));

    // Plain subtraction would go negative at these sizes: a title starting at 36 has no room in a
    // width of 15.
    for (const auto& size : { juce::Point<int> (0, 0), juce::Point<int> (15, 40), juce::Point<int> (120, 90) })
    {
        SCOPED_TRACE (size.toString());
        const auto small = VQUpdateDialogLayout::compute (size.x, size.y);
        for (const auto& r : { small.title, small.message, small.releaseNotesLabel, small.releaseNotes, small.download,
                               small.cancel, small.dontAskAgain })
        {
            EXPECT_GE (r.getWidth(), 0);
            EXPECT_GE (r.getHeight(), 0);
        }
    }
}
