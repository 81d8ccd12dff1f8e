/*
 * Each test logs into its own scratch folder, then reads the files back and compares them with
 * what was logged. The helpers split a file into lines and keep only the message part of those
 * with a timestamp, so the banner never enters the comparison. A line torn by another thread would
 * show up as a missing or altered message. The last test puts aged files in place before the log
 * is constructed, because construction is what triggers the cleanup.
 */
#include <gtest/gtest.h>

#include "foundation/VQLog.h"
#include "support/VQTestFolders.h"

#include <regex>
#include <thread>

namespace
{
juce::StringArray linesOf (const juce::File& file)
{
    return juce::StringArray::fromLines (file.loadFileAsString());
}

// The dot does not match a carriage return, so a line must lose its \r before it is tried. The
// prefix has a fixed shape, so a colon inside the message stays in group 1.
const std::regex linePattern (R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}: (.*)$)");

// The messages of the timestamped lines, in file order.
juce::StringArray messagesOf (const juce::File& file)
{
    juce::StringArray messages;
    for (const auto& line : linesOf (file))
    {
        std::smatch m;
        // The match results hold iterators into this string, so it needs a name and must live
        // until m[1] has been read.
        const auto text = line.toStdString();
        if (std::regex_match (text, m, linePattern))
            messages.add (m[1].str());
    }
    return messages;
}
} // namespace

TEST (VQLog, writesADatedFileWithBannerAndTimestampedLines)
{
    VQTestFolders folders;
    const auto logFolder = folders.root.getChildFile ("logs");
    VQLog log (logFolder);

    const auto name = log.getLogFile().getFileName().toStdString();
    std::smatch m;
    ASSERT_TRUE (std::regex_match (name, m, std::regex (R"(^VQLog_(\d{5})_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.log$)")))
        << name;
    // The pattern alone would also accept 00000 and 99999; the two bounds rule those out. Leading
    // zeros are harmless, as stoi reads base 10: "00042" gives 42.
    const int number = std::stoi (m[1].str());
    EXPECT_GE (number, 1);
    EXPECT_LE (number, 99998);
    EXPECT_EQ (log.getLogFile().getParentDirectory(), logFolder);

    log.warning ("Beginning sample load process");
    log.error ("second: with a colon");

    const auto text = log.getLogFile().loadFileAsString();
    const auto banner = "\r\n" + juce::String::repeatedString ("*", 58) + "\r\nVantelmorrick 1.13.3\r\nLog started: ";
    EXPECT_TRUE (text.startsWith (banner)) << text;

    // Splitting on \n alone leaves the \r on each token, so a bare \n would be noticed. Token 0 is
    // just "\r" because the file opens with a line break, tokens 1 to 3 are the banner text, and
    // the messages are tokens 5 and 6.
    const auto lines = juce::StringArray::fromTokens (text, "\n", {});
    ASSERT_EQ (lines.size(), 8) << text; // banner 5, two lines, the empty rest after the last line end
    EXPECT_EQ (lines[4], "\r");
    for (int i = 5; i < 7; ++i)
    {
        EXPECT_TRUE (lines[i].endsWith ("\r"));
        EXPECT_TRUE (std::regex_match (lines[i].trimEnd().toStdString(), linePattern)) << lines[i];
    }
    EXPECT_EQ (messagesOf (log.getLogFile()),
               juce::StringArray ({ "Beginning sample load process", "second: with a colon" }));
}

TEST (VQLog, writesOnlyLinesAtOrAboveTheMinimumLevel)
{
    VQTestFolders folders;
    VQLog log (folders.root);
    EXPECT_EQ (log.getMinimumLevel(), 300);

    // At 300 only w300, e300 and 1000 get through, and 299 just misses. At 200 info passes while
    // debug and 199 do not, so info lies from 200 to 299 and debug below 200.
    log.debug ("d300");
    log.info ("i300");
    log.warning ("w300");
    log.error ("e300");
    log.log (299, "299");
    log.log (1000, "1000");
    log.setMinimumLevel (200);
    log.debug ("d200");
    log.info ("i200");
    log.log (199, "199");

    EXPECT_EQ (messagesOf (log.getLogFile()), juce::StringArray ({ "w300", "e300", "1000", "i200" }));
}

TEST (VQLog, writesWholeLinesFromEveryThread)
{
    VQTestFolders folders;
    VQLog log (folders.root);

    constexpr int threadCount = 4, linesPerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back (
            [&log, t]
            {
                // The thread number is captured by value because the loop variable changes while
                // the threads run.
                for (int i = 0; i < linesPerThread; ++i)
                    log.warning ("thread " + juce::String (t) + " line " + juce::String (i));
            });
    for (auto& t : threads)
        t.join();

    const auto messages = messagesOf (log.getLogFile());
    ASSERT_EQ (messages.size(), threadCount * linesPerThread);
    for (int t = 0; t < threadCount; ++t)
    {
        int next = 0; // each thread's lines appear in the order it logged them
        for (const auto& msg : messages)
        {
            // The space after the number keeps "thread 1" from also matching "thread 10" if the
            // thread count is raised.
            if (msg.startsWith ("thread " + juce::String (t) + " "))
            {
                EXPECT_EQ (msg, "thread " + juce::String (t) + " line " + juce::String (next++));
            }
        }
        EXPECT_EQ (next, linesPerThread);
    }
}

TEST (VQLog, startingDeletesOnlyItsOwnLogsOlderThanAWeek)
{
    VQTestFolders folders;
    const auto logFolder = folders.root.getChildFile ("Vantelmorrick");
    const auto now = juce::Time::getCurrentTime();
    const auto days = [] (double n) { return juce::RelativeTime::days (n); };
    const auto minute = juce::RelativeTime::minutes (1.0);

    struct Case
    {
        juce::String path;
        juce::RelativeTime age;
        bool kept;
    };
    // The names carry the same date, yet some files stay and others go: the modification time
    // decides, not the name. The second and third cases sit one minute either side of the
    // seven-day limit.
    const Case cases[] = {
        { "VQLog_00001_2024-05-01_09-30-12.log", days (6), true },
        { "VQLog_00002_2024-05-01_09-30-12.log", days (7) - minute, true },
        { "VQLog_00003_2024-05-01_09-30-12.log", days (7) + minute, false },
        { "VQLog_00004_2024-05-01_09-30-12 (2).log", days (30), false },
        { "notes.log", days (30), true },                               // a user's file
        { "Lib/VQLog_00005_2024-05-01_09-30-12.log", days (30), true }, // not in the log folder itself
        { "Sample Libraries/Strings/readme.log", days (30), true },
        { "VQLog_00006_2024-05-01_09-30-12.txt", days (30), true },
    };
    for (const auto& c : cases)
        VQTestFolders::write (logFolder.getChildFile (c.path)).setLastModificationTime (now - c.age);

    // A folder named like a log is not a log.
    const auto folderNamedLikeALog = logFolder.getChildFile ("VQLog_00007_2024-05-01_09-30-12.log");
    VQTestFolders::write (folderNamedLikeALog.getChildFile ("inside.txt"));
    // Set after the inner file is written, since adding an entry to a folder renews its
    // modification time.
    folderNamedLikeALog.setLastModificationTime (now - days (30));

    VQLog log (logFolder);

    for (const auto& c : cases)
        EXPECT_EQ (logFolder.getChildFile (c.path).existsAsFile(), c.kept) << c.path;
    EXPECT_TRUE (folderNamedLikeALog.getChildFile ("inside.txt").existsAsFile());
    EXPECT_TRUE (log.getLogFile().existsAsFile());
}
