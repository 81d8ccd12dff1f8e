#include <gtest/gtest.h>

#include "foundation/VQTextUtilities.h"

TEST (VQTextUtilities, regexGivesWholeMatchThenEveryGroup)
{
    struct Case
    {
        const char* pattern;
        juce::String subject;
        juce::StringArray groups;
    };
    const Case cases[] = {
        { R"(.+(\([0-9]+\)).+)", "Grand Piano (2).vqpreset", { "Grand Piano (2).vqpreset", "(2)" } },
        { R"(.+(\([0-9]+\)).+)",
          juce::String::fromUTF8 ("Flügel (12).zip"),
          { juce::String::fromUTF8 ("Flügel (12).zip"), "(12)" } },
        { R"(.+(\([0-9]+\)).+)", "Grand Piano.vqpreset", {} },
        { "([0-9]+)", "a12b34", { "12", "12" } }, // the first match only
        { "(a)|(b)", "b", { "b", "", "b" } },     // a group that took no part
        { "x*", "abc", { "" } },                  // an empty match is still a match
        { "(unclosed", "unclosed", {} },          // bad pattern: nothing, no exception
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.pattern) + " in " + c.subject);
        EXPECT_EQ (VQTextUtilities::getRegexMatchGroups (c.pattern, c.subject), c.groups);
    }

    // A byte-wise group can split a multi-byte character; the result must still be usable text.
    const auto split = VQTextUtilities::getRegexMatchGroups ("(.)", juce::String::fromUTF8 ("ü"));
    ASSERT_EQ (split.size(), 2);
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (split[1].toRawUTF8(), std::numeric_limits<int>::max()));
}

TEST (VQTextUtilities, urlExtensionRunsFromTheLastDot)
{
    struct Case
    {
        const char* url;
        const char* extension;
    };
    for (const auto& c : { Case{ "https://store.example/lib/b.vqpreset/", ".vqpreset" },
                           Case{ "https://store.example/img/Thumb.PNG", ".PNG" },
                           Case{ "https://store.example/img/a%2Eb%20c.jpg//", ".jpg" },
                           Case{ "https://store.example/img/a.b%2Ejp+g", ".jp g" },
                           Case{ "https://store.example/img/a.png?size=2", ".png" },
                           // A dot in the host name counts like any other.
                           Case{ "https://store.example/img/thumb", ".example/img/thumb" },
                           Case{ ".hidden/", ".hidden" }, Case{ "no/dots//", "no/dots" }, Case{ "", "" } })
    {
        SCOPED_TRACE (c.url);
        EXPECT_EQ (VQTextUtilities::getUrlFileExtension (juce::URL (c.url)), c.extension);
    }
}
