/*
 * Draws a few hundred ids and checks the form of each one, then checks the whole batch for variety
 * and repeats.
 */
#include <gtest/gtest.h>

#include "foundation/VQRandomId.h"

#include <set>

TEST (VQRandomId, idsAreElevenAlphanumericsStartingWithALetterAndDiffer)
{
    constexpr int count = 300;
    std::set<juce::String> seen;
    bool hasDigit = false, hasLowerCase = false, hasUpperCase = false;
    for (int i = 0; i < count; ++i)
    {
        const auto id = VQRandomId::generateRandomId();
        SCOPED_TRACE (id);
        ASSERT_EQ (id.length(), 11);
        // isLetter also accepts letters beyond ASCII, so the code is bounded as well.
        ASSERT_TRUE (juce::CharacterFunctions::isLetter (id[0]) && id[0] < 128);
        ASSERT_TRUE (id.containsOnly ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"));
        // The first character is a letter, so digits can only come from the other ten: 300 ids
        // give 3000 chances.
        hasDigit = hasDigit || id.containsAnyOf ("0123456789");
        hasLowerCase = hasLowerCase || id.containsAnyOf ("abcdefghijklmnopqrstuvwxyz");
        hasUpperCase = hasUpperCase || id.containsAnyOf ("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        seen.insert (id);
    }
    // With 3000 draws every class of character must show up, and no two ids may repeat.
    EXPECT_TRUE (hasDigit && hasLowerCase && hasUpperCase);
    EXPECT_EQ ((int) seen.size(), count);
}
