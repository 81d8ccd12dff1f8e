/*
 * The state object is tested in both directions: reading wheel messages out of a MIDI block, and
 * queueing moves made on the on-screen wheels until the next block takes them. A recording
 * listener keeps the channel and value of each call. Listeners hear a wheel move at once, while
 * its message waits for processNextMidiBuffer, which places it by the time of the move.
 */
#include <gtest/gtest.h>

#include "processor/VQPitchBendModWheelState.h"

#include <vector>

namespace
{
struct Recorder : VQPitchBendModWheelState::Listener
{
    std::vector<std::pair<int, float>> bends, wheels;
    void pitchBendChanged (int channel, float value) override { bends.emplace_back (channel, value); }
    void modWheelChanged (int channel, float value) override { wheels.emplace_back (channel, value); }
};

std::vector<int> positionsOf (const juce::MidiBuffer& buffer)
{
    std::vector<int> positions;
    for (const auto event : buffer)
        positions.push_back (event.samplePosition);
    return positions;
}
} // namespace

TEST (VQPitchBendModWheelState, readsPitchWheelAndModWheelFromTheBlock)
{
    VQPitchBendModWheelState state;
    Recorder recorder;
    state.addListener (&recorder);

    const struct
    {
        juce::uint8 low, high;
        float expected;
    } cases[] = { { 0x00, 0x00, -1.0f }, { 0x00, 0x40, 8192.0f * 2.0f / 16383.0f - 1.0f }, { 0x7f, 0x7f, 1.0f } };
    // Pitch bend is a 14-bit value sent low 7 bits first. High byte 0x40 gives 64 * 128 = 8192,
    // which lands just above 0, as the range 0..16383 has no exact middle.
    for (const auto& c : cases)
    {
        juce::MidiBuffer block;
        // Status 0xe3 carries channel index 3, which JUCE counts from one, hence the 4 expected
        // below.
        const juce::uint8 bytes[] = { 0xe3, c.low, c.high };
        block.addEvent (bytes, 3, 0);
        state.processNextMidiBuffer (block, 64);
        EXPECT_FLOAT_EQ (state.getPitchBend(), c.expected);
    }
    EXPECT_GT (state.getPitchBend(), 0.0f);
    ASSERT_EQ (recorder.bends.size(), 3u);
    EXPECT_EQ (recorder.bends[0].first, 4);

    juce::MidiBuffer block;
    block.addEvent (juce::MidiMessage::controllerEvent (2, 1, 127), 0);
    block.addEvent (juce::MidiMessage::controllerEvent (2, 7, 10), 1);  // not the mod wheel
    block.addEvent (juce::MidiMessage::controllerEvent (2, 1, 127), 2); // unchanged: no call
    state.processNextMidiBuffer (block, 64);
    EXPECT_EQ (state.getModWheel(), 1.0f);
    ASSERT_EQ (recorder.wheels.size(), 1u);
    EXPECT_EQ (recorder.wheels[0], std::make_pair (2, 1.0f));
    // The recorder is destroyed before the state, so it is taken off the list first.
    state.removeListener (&recorder);
}

TEST (VQPitchBendModWheelState, theWheelsQueueTheirMessagesAndTheBlockSpreadsThem)
{
    VQPitchBendModWheelState state;
    Recorder recorder;
    state.addListener (&recorder);

    // Three moves about 10 ms apart land at 0, about 244 and about 488 of a 512-sample block.
    const auto start = juce::Time::getMillisecondCounter();
    for (int i = 0; i < 3; ++i)
    {
        // Waits on the clock until 0, 10 and 20 ms after the start, since the spacing of the moves
        // is what the block must reproduce.
        while (juce::Time::getMillisecondCounter() < start + (juce::uint32) (10 * i))
            juce::Thread::yield();
        state.setPitchBendFromWheel (0.25f * (float) (i + 1));
    }
    state.setPitchBendFromWheel (2.0f); // out of range: ignored
    // The calls have arrived before any block was processed, and the ignored 2.0 caused none.
    EXPECT_EQ (recorder.bends.size(), 3u);
    EXPECT_EQ (recorder.bends.back(), std::make_pair (1, 0.75f));

    juce::MidiBuffer block;
    state.processNextMidiBuffer (block, 512);
    const auto positions = positionsOf (block);
    ASSERT_EQ (positions.size(), 3u);
    // The spacing is real time, so a busy machine stretches it; the ends are exact.
    EXPECT_EQ (positions[0], 0);
    EXPECT_GT (positions[1], 100);
    EXPECT_LT (positions[1], positions[2]);
    EXPECT_GE (positions[2], 460);
    EXPECT_LE (positions[2], 511);
    const auto first = *block.begin();
    EXPECT_EQ (first.data[0], 0xe0);
    // For 0.25 this is 10239, which splits into 127 for the low byte and 79 for the high byte.
    const auto v = (int) (1.25f * 16383.0f * 0.5f);
    EXPECT_EQ (first.data[1], v & 0x7f);
    EXPECT_EQ (first.data[2], (v >> 7) & 0x7f);

    juce::MidiBuffer next;
    state.processNextMidiBuffer (next, 512);
    EXPECT_TRUE (next.isEmpty()) << "the queue empties once merged";

    // A mod-wheel move to 0 queues its message even while the pitch bend is also 0.
    state.setPitchBendFromWheel (0.0f);
    // Flushes the pitch bend message and clears the buffer, so that the two events counted below
    // are the mod wheel's alone.
    state.processNextMidiBuffer (next, 512);
    next.clear();
    state.setModWheelFromWheel (0.5f);
    state.setModWheelFromWheel (0.0f);
    state.processNextMidiBuffer (next, 512);
    ASSERT_EQ (next.getNumEvents(), 2);
    juce::MidiMessage last;
    // Events come in order of position, so the loop ends holding the latest one, the move to 0.
    for (const auto event : next)
        last = event.getMessage();
    EXPECT_TRUE (last.isControllerOfType (1));
    EXPECT_EQ (last.getControllerValue(), 0);
    state.removeListener (&recorder);
}
