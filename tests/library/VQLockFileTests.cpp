/*
 * Runs VQLockFile against a lock file left by another holder, with a clock that moves only when
 * the wait callback runs, so the waits can be counted exactly.
 */
#include "library/VQLockFile.h"
#include "support/VQTestFolders.h"

#include <gtest/gtest.h>

TEST (VQLockFile, freshLockDelaysUntilStaleAndOldLockGoesAtOnce)
{
    VQTestFolders folders;
    const auto file = folders.root.getChildFile ("sub").getChildFile ("VQRefreshCatalog.lock");
    struct Case
    {
        // Age of the other holder's file when acquire() starts; -1 means that no file exists.
        int ageSeconds;
        int expectedWaits;
    };
    // Each wait adds half a second, so 3 s reaches the limit of 10 s after 14 waits: 3 + 14 * 0.5
    // = 10.
    for (const auto& c : { Case{ 3, 14 }, Case{ 11, 0 }, Case{ -1, 0 } })
    {
        SCOPED_TRACE (c.ageSeconds);
        file.deleteFile();
        juce::Time clock (2030, 0, 1, 12, 0, 0, 0, false);
        if (c.ageSeconds >= 0)
        {
            VQTestFolders::write (file, "");
            ASSERT_TRUE (file.setLastModificationTime (clock - juce::RelativeTime::seconds (c.ageSeconds)));
        }

        VQLockFile lock (file, 10);
        lock.now = [&clock] { return clock; };
        int waits = 0;
        ASSERT_TRUE (lock.acquire (
            [&]
            {
                ++waits;
                clock = clock + juce::RelativeTime::milliseconds (500);
                return true;
            }));
        EXPECT_EQ (waits, c.expectedWaits);
        EXPECT_TRUE (file.existsAsFile());
        lock.release();
        EXPECT_FALSE (file.exists());
    }

    // Giving up (shutdown) leaves the other holder's file alone.
    VQTestFolders::write (file, "");
    VQLockFile lock (file, 10);
    EXPECT_FALSE (lock.acquire ([] { return false; }));
    EXPECT_TRUE (file.existsAsFile());
}
