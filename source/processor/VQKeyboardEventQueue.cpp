/*
 * Passes notes both ways between the keyboard state and the audio thread's MIDI buffer, one queue
 * for each direction. Listener calls stamp a player's note with the millisecond clock, and the
 * next block turns the stamps into sample positions. Notes found in the block go the other way and
 * wait until showHostNotes feeds them to the keyboard state.
 */
#include "processor/VQKeyboardEventQueue.h"

VQKeyboardEventQueue::VQKeyboardEventQueue (juce::MidiKeyboardState& state)
    : keyboard (state)
{
    keyboard.addListener (this);
    startTimer (displayIntervalMs);
}

VQKeyboardEventQueue::~VQKeyboardEventQueue()
{
    stopTimer();
    keyboard.removeListener (this);
}

void VQKeyboardEventQueue::handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int note, float velocity)
{
    if (! showingHostNotes)
        push (juce::MidiMessage::noteOn (midiChannel, note, velocity));
}

void VQKeyboardEventQueue::handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int note, float velocity)
{
    if (! showingHostNotes)
        push (juce::MidiMessage::noteOff (midiChannel, note, velocity));
}

void VQKeyboardEventQueue::push (const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    toAudio.tryPush ({ { data[0], data[1], data[2] }, juce::Time::getMillisecondCounter() });
}

void VQKeyboardEventQueue::processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples) noexcept
{
    // Runs before the keyboards' notes are added, so these are not reported back to the display.
    for (const auto metadata : buffer)
    {
        const auto* data = metadata.data;
        const auto status = data[0] & 0xf0;
        const bool allNotesOff = status == 0xb0 && metadata.numBytes == 3 && data[1] == 123;
        if ((status == 0x80 || status == 0x90 || allNotesOff) && metadata.numBytes == 3)
            toDisplay.tryPush ({ { data[0], data[1], data[2] }, 0 });
    }

    int count = 0;
    while (count < capacity && toAudio.tryPop (taken[(size_t) count]))
        ++count;
    if (count == 0 || numSamples <= 0)
        return;
    const auto first = taken[0].stampMs;
    // Stamps 1000, 1005 and 1009 in 480 samples give a scale of 48 and positions 0, 240 and 432.
    // The added 1 keeps the divisor above zero when all stamps are equal.
    const auto scale = numSamples / (double) (taken[(size_t) count - 1].stampMs + 1 - first);
    for (int i = 0; i < count; ++i)
    {
        const auto& e = taken[(size_t) i];
        const auto position = juce::jlimit (0, numSamples - 1, juce::roundToInt ((e.stampMs - first) * scale));
        buffer.addEvent (e.bytes, 3, position);
    }
}

void VQKeyboardEventQueue::showHostNotes()
{
    // Feeding the state calls handleNoteOn and handleNoteOff at once; the flag keeps them from
    // sending the host's notes back to the audio thread.
    const juce::ScopedValueSetter<bool> showing (showingHostNotes, true);
    for (Event e; toDisplay.tryPop (e);)
        keyboard.processNextMidiEvent (juce::MidiMessage (e.bytes[0], e.bytes[1], e.bytes[2]));
}
