/*
 * Feeds unusable input to the two tuning readers and checks that each call fails with a reason;
 * for scale files it also checks that the notes keep their own numbers as pitch.
 */
#include <gtest/gtest.h>

#include "instrument/GlobalTuning.h"
#include "support/VQTestFolders.h"

// Scales that give no usable pitch are refused with a reason; equal temperament stays.
TEST (VQHostileTuning, degenerateScalesAreRefused)
{
    const VQTestFolders scratch;
    struct Case
    {
        const char* name;
        std::string text;
        const char* reason;
    };
    const Case cases[]{
        { "NaN cents", "! s\nx\n 2\n!\n nan\n 1200.0\n", "Invalid tone" },
        { "a ratio of 0", "! s\nx\n 2\n!\n 0/1\n 2/1\n", "Invalid tone" },
        { "a period of 0", "! s\nx\n 1\n!\n 1/1\n", "period is not above 0" },
        { "a negative period", "! s\nx\n 1\n!\n -100.0\n", "period is not above 0" },
        { "UTF-16 text", std::string ("\xff\xfe!\0 \0s\0\n\0", 10), "UTF-16" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = scratch.root.getChildFile ("s.scl");
        // Writes by explicit length, since the UTF-16 row contains zero bytes that would end a C
        // string early.
        file.replaceWithData (c.text.data(), c.text.size());
        // A new tuning per row starts from equal temperament, so no row depends on an earlier one.
        GlobalTuning tuning;
        const auto result = tuning.readSCLUrl (juce::URL (file));
        ASSERT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << result.getErrorMessage();
        for (int note = 0; note < 128; ++note)
            ASSERT_EQ (tuning.getAdjustedNote (note), (float) note);
    }
}

TEST (VQHostileTuning, aFifoOrADeviceIsNotRead)
{
    const VQTestFolders scratch;
    GlobalTuning tuning;
    // Reading /dev/zero never reaches an end, so the refusal has to come before an attempt to read
    // it whole.
    const auto result = tuning.readKBMFile (juce::URL (juce::File ("/dev/zero")));
    ASSERT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().contains ("not a regular file")) << result.getErrorMessage();
}
