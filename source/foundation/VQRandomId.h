#pragma once
#include <juce_core/juce_core.h>

// The `_uid` texts that bindings and controls carry in the preset.
namespace VQRandomId
{
// 11 characters: a letter, then ten letters or digits. Any thread: the generator is local to the
// call and freshly seeded from the clock before every character.
[[nodiscard]] juce::String generateRandomId();
} // namespace VQRandomId
