#pragma once
#include <juce_core/juce_core.h>

// Small text tools of the file and store code. Stateless; safe on any thread.
namespace VQTextUtilities
{
// First match of an ECMAScript regular expression in the subject: the whole match, then every
// capture group in order ("" for a group that took no part). Empty when nothing matches or the
// pattern does not compile.
[[nodiscard]] juce::StringArray getRegexMatchGroups (const juce::String& pattern, const juce::String& subject);

// The unescaped URL text from its last "." on (the whole text when the only "." is its first
// character or there is none), without trailing "/". Letter case is kept.
[[nodiscard]] juce::String getUrlFileExtension (const juce::URL& url);
} // namespace VQTextUtilities
