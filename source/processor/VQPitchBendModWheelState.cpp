/*
 * Keeps the latest wheel values and merges the on-screen wheels' moves into the MIDI block. Host
 * messages are decoded, stored and reported under the lock; the setters store and queue under it
 * and report after leaving it. Both sides compare with the stored value first, so a repeated value
 * reaches no listener. Queued moves are added after the block has been read, so they do not come
 * back as host changes in the same pass.
 */
#include "processor/VQPitchBendModWheelState.h"

#include <cmath>

// The caller must hold the lock. Slots can be null because removal leaves gaps.
template <typename Call> void VQPitchBendModWheelState::callListenersLocked (Call&& call) noexcept
{
    for (auto* l : listeners)
        if (l != nullptr)
            call (*l);
}

void VQPitchBendModWheelState::processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples) noexcept
{
    const juce::ScopedLock sl (lock);
    for (const auto metadata : buffer)
    {
        const auto* data = metadata.data;
        if (metadata.numBytes < 3)
            continue;
        const auto status = data[0] & 0xf0;
        const auto channel = (data[0] & 0x0f) + 1;
        if (status == 0xe0)
        {
            // The low seven bits come first. Raw 0 gives -1 and 16383 gives 1, but the usual
            // centre, 8192, gives about 0.00006 and not exactly 0.
            const auto raw = (data[1] & 0x7f) | ((data[2] & 0x7f) << 7);
            const auto value = (float) (raw * 2) / 16383.0f - 1.0f;
            if (! juce::exactlyEqual (value, pitchBend))
            {
                pitchBend = value;
                callListenersLocked ([&] (Listener& l) { l.pitchBendChanged (channel, value); });
            }
        }
        else if (status == 0xb0 && data[1] == 1)
        {
            const auto value = (float) (data[2] & 0x7f) / 127.0f;
            if (! juce::exactlyEqual (value, modWheel))
            {
                modWheel = value;
                callListenersLocked ([&] (Listener& l) { l.modWheelChanged (channel, value); });
            }
        }
    }

    // A block without samples has no position for an event, so the moves stay queued for a later
    // one.
    if (numQueued == 0 || numSamples <= 0)
        return;
    // The wheels' moves keep their spacing, squeezed into this block.
    const auto first = queuedMidi[0].stampMs;
    // Stamps 100, 110 and 119 give a span of 20, and in 512 samples the positions 0, 256 and 486.
    // The added 1 avoids dividing by zero for a single event; the limit catches a last position
    // that rounds up to numSamples.
    const auto span = (double) (queuedMidi[(size_t) numQueued - 1].stampMs - first) + 1.0;
    for (int i = 0; i < numQueued; ++i)
    {
        const auto& event = queuedMidi[(size_t) i];
        const auto position =
            juce::jlimit (0, numSamples - 1, (int) std::lround ((double) (event.stampMs - first) * numSamples / span));
        buffer.addEvent (event.bytes, 3, position);
    }
    numQueued = 0;
}

// Drops outdated moves by closing the gaps in place, which keeps their order, then appends. This
// stops moves from piling up and being replayed late while no blocks are processed. The unsigned
// difference stays right when the millisecond counter wraps. Returns false when the queue is still
// full.
bool VQPitchBendModWheelState::queueLocked (juce::uint8 status, juce::uint8 data1, juce::uint8 data2,
                                            juce::uint32 nowMs) noexcept
{
    int kept = 0;
    for (int i = 0; i < numQueued; ++i)
        if (nowMs - queuedMidi[(size_t) i].stampMs <= queueLifetimeMs)
            queuedMidi[(size_t) kept++] = queuedMidi[(size_t) i];
    numQueued = kept;
    if (numQueued == queueCapacity)
        return false;
    queuedMidi[(size_t) numQueued++] = { { status, data1, data2 }, nowMs };
    return true;
}

void VQPitchBendModWheelState::setPitchBendFromWheel (float value)
{
    {
        const juce::ScopedLock sl (lock);
        // Values out of range are ignored, not clamped.
        if (value < -1.0f || value > 1.0f || juce::exactlyEqual (value, pitchBend))
            return;
        // Maps -1 to 0 and 1 to 16383; 0 gives 8191.5, cut to 8191, which is sent as 127 and 63.
        const auto v = (int) ((value + 1.0f) * 16383.0f * 0.5f);
        queueLocked (0xe0, (juce::uint8) (v & 0x7f), (juce::uint8) ((v >> 7) & 0x7f),
                     juce::Time::getMillisecondCounter());
        pitchBend = value;
    }
    // Outside the lock: a listener may post work, and posting allocates.
    for (auto* l : listeners)
        if (l != nullptr)
            l->pitchBendChanged (1, value);
}

void VQPitchBendModWheelState::setModWheelFromWheel (float value)
{
    {
        const juce::ScopedLock sl (lock);
        if (value < 0.0f || value > 1.0f || juce::exactlyEqual (value, modWheel))
            return;
        // Controller 1 on channel 1, cut to a whole step: 0.5 gives 63.
        queueLocked (0xb0, 1, (juce::uint8) ((int) (value * 127.0f) & 0x7f), juce::Time::getMillisecondCounter());
        modWheel = value;
    }
    for (auto* l : listeners)
        if (l != nullptr)
            l->modWheelChanged (1, value);
}

float VQPitchBendModWheelState::getPitchBend() const
{
    const juce::ScopedLock sl (lock);
    return pitchBend;
}

float VQPitchBendModWheelState::getModWheel() const
{
    const juce::ScopedLock sl (lock);
    return modWheel;
}

void VQPitchBendModWheelState::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    // The whole list is searched first, since a free slot may lie before the one that already
    // holds this listener.
    for (auto*& slot : listeners)
        if (slot == listener)
            return;
    for (auto*& slot : listeners)
        if (slot == nullptr)
        {
            slot = listener;
            return;
        }
    jassertfalse; // more listeners than the list holds
}

// The slot is emptied and the others are not moved, so a listener may remove itself during a call
// without another being skipped. Taking the lock also waits for a call in progress on the audio
// thread.
void VQPitchBendModWheelState::removeListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    for (auto*& slot : listeners)
        if (slot == listener)
            slot = nullptr;
}
