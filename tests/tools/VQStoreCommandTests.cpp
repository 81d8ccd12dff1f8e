/*
 * Runs the tool's store commands against a local test server whose handler plays the shop, and
 * checks what is printed, stored and requested. Each command is a process of its own, so a login
 * carries over to the next one only through what was saved on disk. The order of the commands
 * therefore matters: the catalogue and link steps use the token from the login before them, and
 * the logout ends it.
 */
#include "library/VQStoreTestRig.h"
#include "support/VQTestVqtool.h"
#include "support/VQTestZip.h"

namespace
{
// vqtool with a line on its standard input.
VQTestVqtool::Run runWithInput (const juce::String& input, const juce::StringArray& args)
{
    // The shell pipes one line into the tool and returns the exit status of the last command in
    // the pipe, which is the tool's. The quotes keep spaces together but are not escaped, so
    // neither the input nor an argument may contain a single quote.
    juce::String command =
        "printf '%s\\n' " + input.quoted ('\'') + " | " + juce::String (VQ_VQTOOL_PATH).quoted ('\'');
    for (const auto& a : args)
        command << " " << a.quoted ('\'');
    return VQTestProcess::run ({ "/bin/sh", "-c", command });
}
} // namespace

TEST_F (VQStoreTest, vqtoolLogsInListsTheCatalogueLinksAndLogsOut)
{
    server.setHandler (
        [] (const VQTestStoreServer::Request& r)
        {
            // Only the login path looks at the password; every other path gets the catalogue.
            if (r.path() == "/store/api/auth/login")
                return r.body.contains ("password=right") ? reply (200, tokenReply ("cli-token", 7200))
                                                          : reply (401, R"({"error":"Unauthorized"})");
            return reply (200, R"([{"id":4,"title":"Four","price":"$1.50","price_raw":1.5}])");
        });

    const auto wrong = runWithInput ("wrong", { "store", "login", "user@example.com" });
    EXPECT_EQ (wrong.exitCode, 1);

    const auto login = runWithInput ("right", { "store", "login", "user@example.com" });
    EXPECT_EQ (login.exitCode, 0);
    EXPECT_EQ (login.output.trim(), "logged in as user@example.com");
    // The token must not appear as readable text in the settings file.
    EXPECT_FALSE (settings.getSettingsFile().loadFileAsString().contains ("cli-token"));

    const auto catalog = VQTestVqtool::run ({ "store", "catalog" });
    EXPECT_EQ (catalog.exitCode, 0);
    const auto json = juce::JSON::parse (catalog.output);
    ASSERT_TRUE (json.isArray()) << catalog.output;
    EXPECT_EQ (json[0]["title"].toString(), "Four");
    EXPECT_EQ (json[0]["price"].toString(), "$1.50");
    // This reads the latest request, so it has to come before another command contacts the server.
    // The header shows that a separate process picked up the saved token.
    EXPECT_EQ (server.getRequests().back().headers["Authorization"], "Bearer cli-token");

    const auto link = VQTestVqtool::run ({ "store", "link", "/my-account/" });
    EXPECT_EQ (link.exitCode, 0);
    EXPECT_TRUE (link.output.trim().endsWith ("redirectUrl={{site_url}}/my-account/&JWT=cli-token")) << link.output;

    const auto logout = VQTestVqtool::run ({ "store", "logout" });
    EXPECT_EQ (logout.exitCode, 0);
    // Reads the credential store directly, so the token is known to be gone and not merely unused.
    // The link command then fails, as it has no token to add.
    EXPECT_EQ (VQFileCredentialStore (getAppDataFolder()).read ("loginJwtToken"), "");
    EXPECT_EQ (VQTestVqtool::run ({ "store", "link" }).exitCode, 1);
}

TEST_F (VQStoreTest, vqtoolDownloadsAProductAndChecksForAnUpdate)
{
    const auto archive =
        VQTestZip::write (folders.root.getChildFile ("Strings.zip"), { { "Strings/a.vqpreset", "p" } });
    juce::MemoryBlock archiveBytes;
    ASSERT_TRUE (archive.loadFileAsData (archiveBytes));
    // The handler owns its copy of the archive: the server thread may read it until the server stops,
    // after this body's locals are gone.
    server.setHandler (
        [this, archiveBytes] (const VQTestStoreServer::Request& r)
        {
            // A download takes three requests: the catalogue, the download address, which points
            // back to this server, and the archive. Any path not named here gets the archive
            // bytes.
            if (r.path() == "/store/product_catalog.json")
                return reply (200, R"([{"id":7,"title":"Strings","version":"1.0.0"}])");
            if (r.path() == "/store/api/products/7/download-url")
                return reply (200, "{\"url\":\"" + server.getBaseUrl() + "/files/Strings.zip\"}");
            if (r.path() == "/vantelmorrick-versions.json")
                return reply (200, R"({"tag_name":"2.0.0","body":"Notes."})");
            auto file = reply (200);
            file.binaryBody = archiveBytes;
            return file;
        });

    const auto download = VQTestVqtool::run ({ "store", "download", "7" });
    EXPECT_EQ (download.exitCode, 0) << download.output;
    // The archive's top folder Strings is replaced by the bundle folder, so Strings/a.vqpreset
    // ends up as Strings.vqbundle/a.vqpreset.
    const auto bundle = getDefaultSampleLibraryFolder().getChildFile ("Strings.vqbundle");
    EXPECT_TRUE (download.output.contains ("installed " + bundle.getFullPathName())) << download.output;
    EXPECT_TRUE (bundle.getChildFile ("a.vqpreset").existsAsFile());

    // Product 99 is not in the catalogue. The handler answers 200 for its paths too, so the
    // failure does not come from an HTTP error.
    EXPECT_EQ (VQTestVqtool::run ({ "store", "download", "99" }).exitCode, 1);

    const auto check = VQTestVqtool::run ({ "store", "check-update" });
    EXPECT_EQ (check.exitCode, 0);
    // The version comes from tag_name and the second line from body.
    EXPECT_EQ (check.output.trim(), "Vantelmorrick Version 2.0.0\nNotes.");
}
