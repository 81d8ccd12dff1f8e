#include <gtest/gtest.h>

#include "foundation/VQVersion.h"

TEST (VQVersion, comparesPartByPartAsNumbers)
{
    struct Case { const char* version; bool newer; };
    for (const auto& c : { Case { "1.13.4", true }, Case { "1.14", true }, Case { "2", true }, Case { "1.13.10", true },
                           Case { "1.13.3", false }, Case { "1.13.3.9", false }, Case { "1.13", false },
                           Case { "1.9.99", false }, Case { "0.99.99", false }, Case { "", false },
                           Case { "1.13.3beta", false }, Case { "1.13.4beta", true }, Case { "v2", false } })
    {
        SCOPED_TRACE (c.version);
        EXPECT_EQ (isVersionNewerThanCurrent (c.version), c.newer);
    }
}

// Hosts read the plug-in's version, the log and the preset check this one: they must agree.
TEST (VQVersion, theProgramVersionIsTheOneHostsSee)
{
    EXPECT_STREQ (VQVersion::programVersion, JucePlugin_VersionString);
    EXPECT_STREQ (VQVersion::programVersion, "1.13.3");
}
