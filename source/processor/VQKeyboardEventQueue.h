#pragma once
#include "foundation/VQFifo.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <array>

// Carries the on-screen and computer keyboards' notes to the audio thread, and the host's notes
// back to the keyboard's display. The keyboard state stays the UI's own: its notes reach this
// class through the state's listener call, and the audio thread never touches the state, whose own
// event buffer grows under a lock the audio thread would otherwise have to take.
//
// Both ways are fixed-capacity, lock-free queues of plain events; a full queue drops the event.
// Message thread: construction, the state's listener calls (its noteOn and noteOff are called there
// only: one thread feeds the queue), showHostNotes (also run by a timer).
// Audio thread: processNextMidiBuffer, without allocation or lock.
class VQKeyboardEventQueue final : private juce::MidiKeyboardState::Listener, private juce::Timer
{
public:
    static constexpr int capacity = 256;

    explicit VQKeyboardEventQueue (juce::MidiKeyboardState& state);
    ~VQKeyboardEventQueue() override;

    // Audio thread: reports the block's note messages to the display, then adds the keyboards' notes
    // made since the last block, spread over the block with the spacing they were played at. The
    // buffer must have room for `capacity` more three-byte events.
    void processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples) noexcept;

    // Message thread: shows the host's notes reported so far on the keyboard.
    void showHostNotes();

private:
    struct Event
    {
        juce::uint8 bytes[3];
        juce::uint32 stampMs;
    };

    void handleNoteOn (juce::MidiKeyboardState*, int midiChannel, int note, float velocity) override;
    void handleNoteOff (juce::MidiKeyboardState*, int midiChannel, int note, float velocity) override;
    void push (const juce::MidiMessage& message);
    void timerCallback() override { showHostNotes(); }

    static constexpr int displayIntervalMs = 30;

    juce::MidiKeyboardState& keyboard;
    VQFifo<Event, capacity> toAudio;
    VQFifo<Event, capacity> toDisplay;
    std::array<Event, capacity> taken{}; // audio thread: one block's keyboard events
    bool showingHostNotes = false;       // message thread: the state's calls are the host's, not a player's
};
