#pragma once
#include <juce_core/juce_core.h>

class VQBinding;
class VQMPESampler;
struct VQGroupTargets;

// Where a binding fired by MIDI acts on the sound at once, before its tree write reaches the
// message thread: group volume, pan and tuning through the values each group shares with the
// published group list; effect parameters through the running processors of the instrument's, the
// buses' and the groups' chains; bus and route volumes through the bus settings; a tag's volume and
// switch through the tags of the engine snapshot. Each value is read as the element's own reader
// reads it, so the tree write that follows changes nothing audible.
//
// Left to the tree write: what the engine derives by a rebuild off the audio thread (zone
// attributes that groups and the instrument pass down: envelopes, glide, loop and sample points,
// outputs, `enabled`), output targets (names parsed into routes), effect texts (impulse files,
// delay time formats).
//
// Audio thread, no allocation, no lock.
namespace VQLiveBindingTargets
{
// Values as the tree would read them back: fixed values from a preset are texts.
[[nodiscard]] double readNumber (const juce::var& value) noexcept;
// A text with "dB" is decibels (-100 and below silent, at most +24); anything else a linear gain.
[[nodiscard]] float readGain (const juce::var& value) noexcept;

void actOnGroups (VQMPESampler& sampler, const VQGroupTargets* groups, const VQBinding& binding,
                  const juce::var& translated) noexcept;
void actOnBus (VQMPESampler& sampler, const VQBinding& binding, const juce::var& translated) noexcept;
void actOnInstrumentEffect (VQMPESampler& sampler, const VQBinding& binding, const juce::var& translated) noexcept;
void actOnTag (VQMPESampler& sampler, const VQBinding& binding, const juce::var& translated) noexcept;
} // namespace VQLiveBindingTargets
