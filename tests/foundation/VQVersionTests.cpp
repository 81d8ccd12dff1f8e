/*
 * Pins how version texts are parsed, ordered and compared with the program's own version. The
 * first table is laid out around 1.13.3, the value the last test fixes, so a new program version
 * means changing both together. The tests share no state.
 */
#include <gtest/gtest.h>

#include "foundation/VQVersion.h"

TEST (VQVersion, comparesPartByPartAsNumbers)
{
    struct Case
    {
        const char* version;
        bool newer;
    };
    for (const auto& c : { Case{ "1.13.4", true }, Case{ "1.14", true }, Case{ "2", true }, Case{ "1.13.10", true },
                           Case{ "1.13.3", false }, Case{ "1.13.3.9", false }, Case{ "1.13", false },
                           Case{ "1.9.99", false }, Case{ "0.99.99", false }, Case{ "", false },
                           Case{ "1.13.3beta", false }, Case{ "1.13.4beta", true }, Case{ "v2", false } })
    {
        SCOPED_TRACE (c.version);
        EXPECT_EQ (isVersionNewerThanCurrent (c.version), c.newer);
    }
}

TEST (VersionNumber, readsDottedTextTheWayAtolReadsEachPart)
{
    struct Case
    {
        const char* text;
        const char* version;
    };
    // A part with no leading number reads as 0, as in v1 or the gap in 1..3, and a part that is
    // too large stops at 2147483647, the largest 32-bit int.
    for (const auto& c :
         { Case{ "2", "2.0.0" }, Case{ "1..3", "1.0.3" }, Case{ "v1.2", "0.2.0" }, Case{ "1.2.3.4", "1.2.3" },
           Case{ "", "0.0.0" }, Case{ " 7.8", "7.8.0" }, Case{ "1a.2", "1.2.0" }, Case{ "-3.+4", "-3.4.0" },
           Case{ "99999999999.1", "2147483647.1.0" }, Case{ "1.13.3", "1.13.3" } })
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (VersionNumber (c.text).toString(), c.version);
    }
}

TEST (VersionNumber, ordersByMajorThenMinorThenPatch)
{
    EXPECT_LT (VersionNumber ("1.9.9"), VersionNumber ("1.10.0"));
    EXPECT_LT (VersionNumber ("1.2.3"), VersionNumber ("1.2.4"));
    EXPECT_LT (VersionNumber ("0.99.99"), VersionNumber ("1"));
    EXPECT_EQ (VersionNumber ("1.2"), VersionNumber (1, 2, 0));
    EXPECT_TRUE (VersionNumber().isZero());
    EXPECT_TRUE (isVersionNewerThanCurrent (" 1.14")) << "leading blanks are skipped as in every version text";
}

// Hosts read the plug-in's version, the log and the preset check this one: they must agree.
TEST (VQVersion, theProgramVersionIsTheOneHostsSee)
{
    EXPECT_STREQ (VQVersion::programVersion, JucePlugin_VersionString);
    EXPECT_STREQ (VQVersion::programVersion, "1.13.3");
}
