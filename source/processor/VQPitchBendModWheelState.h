#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

// The last pitch-bend and mod-wheel values, shared by the host's MIDI and the on-screen wheels.
// The wheels (message thread) set a value and queue the MIDI message it stands for; the audio
// thread reads every block's pitch-wheel and controller-1 messages and merges the queued ones into
// the block, spread over it in the order and spacing they were made.
//
// One lock guards the values, the queue and the listener list; whoever holds it never allocates,
// frees or waits for anything else, so the audio thread may take it. The queue is a fixed array of
// plain events: the wheels drop what is older than half a second, and a full queue drops the move.
class VQPitchBendModWheelState
{
public:
    // Called on the thread that made the change: the audio thread for host MIDI (with the lock
    // held), the message thread for the wheels (after the lock is let go). Record or post only.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void pitchBendChanged (int /*midiChannel*/, float /*value*/) {}
        virtual void modWheelChanged (int /*midiChannel*/, float /*value*/) {}
    };

    static constexpr int maxListeners = 8;
    static constexpr int queueCapacity = 256;
    static constexpr juce::uint32 queueLifetimeMs = 500;

    // Audio thread
    void processNextMidiBuffer (juce::MidiBuffer& buffer, int numSamples) noexcept;

    // Message thread: the wheels, -1 .. 1 and 0 .. 1.
    void setPitchBendFromWheel (float value);
    void setModWheelFromWheel (float value);

    [[nodiscard]] float getPitchBend() const;
    [[nodiscard]] float getModWheel() const;
    // Message thread; at most maxListeners.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

private:
    struct QueuedEvent
    {
        juce::uint8 bytes[3];
        juce::uint32 stampMs;
    };

    bool queueLocked (juce::uint8 status, juce::uint8 data1, juce::uint8 data2, juce::uint32 nowMs) noexcept;
    template <typename Call> void callListenersLocked (Call&& call) noexcept;

    juce::CriticalSection lock;
    float pitchBend = 0.0f;
    float modWheel = 0.0f;
    std::array<QueuedEvent, queueCapacity> queuedMidi{};
    int numQueued = 0;
    std::array<Listener*, maxListeners> listeners{};
};
