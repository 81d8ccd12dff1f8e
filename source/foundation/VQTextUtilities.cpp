#include "foundation/VQTextUtilities.h"

#include <regex>
#include <string>

namespace
{
// A byte-wise regex can cut a multi-byte character in two; decode such a piece leniently rather
// than handing broken UTF-8 to juce::String.
juce::String textFromUtf8Bytes (const std::string& bytes)
{
    if (juce::CharPointer_UTF8::isValidString (bytes.data(), (int) bytes.size()))
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());

    juce::String text;
    const auto* end = bytes.data() + bytes.size();
    for (juce::CharPointer_UTF8 p (bytes.data()); p.getAddress() < end && ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c != 0)
            text += c;
    return text;
}
} // namespace

namespace VQTextUtilities
{
juce::StringArray getRegexMatchGroups (const juce::String& pattern, const juce::String& subject)
{
    juce::StringArray groups;
    try
    {
        const std::regex expression (pattern.toStdString());
        const auto subjectBytes = subject.toStdString();
        std::smatch match;
        if (std::regex_search (subjectBytes, match, expression))
            for (const auto& group : match)
                groups.add (group.matched ? textFromUtf8Bytes (group.str()) : juce::String());
    }
    catch (const std::regex_error&)
    {
        // A bad pattern or a search too complex for the engine finds nothing.
        groups.clear();
    }
    return groups;
}

juce::String getUrlFileExtension (const juce::URL& url)
{
    auto text = juce::URL::removeEscapeChars (url.toString (false));
    if (const int dot = text.lastIndexOfChar ('.'); dot > 0)
        text = text.substring (dot);
    return text.trimCharactersAtEnd ("/");
}
} // namespace VQTextUtilities
