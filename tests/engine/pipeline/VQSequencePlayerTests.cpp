/*
 * Drives the note sequence player and its manager without an audio device. PlayerRig calls
 * processBlock block by block and turns the MIDI it gets into events at absolute sample positions,
 * which the player tests compare with expected steps, lengths and states. A player acts on start
 * and stop only while blocks are processed, so the tests render after either call to see its
 * notes. The manager tests start and stop sequences by name and look at slots and player states
 * without rendering.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQSequenceManager.h"
#include "engine/pipeline/VQSequencePlayer.h"
#include "instrument/VQNoteSequences.h"

#include <set>
#include <vector>

namespace
{
struct Event
{
    int64_t sample;
    bool on;
    int note;
    int velocity;
};

VQNoteSequences makeSequences (const char* sequenceXml)
{
    return VQNoteSequences::read (
        juce::ValueTree::fromXml (juce::String ("<noteSequences>") + sequenceXml + "</noteSequences>"));
}

// Drives one player block by block and keeps every event with its absolute sample position.
struct PlayerRig
{
    explicit PlayerRig (const char* sequenceXml, double sampleRate = 48000.0)
        : sequences (makeSequences (sequenceXml))
    {
        tempo.setSampleRate (sampleRate);
    }

    void render (int numSamples, int blockSize = 256)
    {
        // The last block is shortened to fit, so a step due exactly at the end of the requested
        // span is not played.
        for (int done = 0; done < numSamples; done += blockSize)
            renderBlock (juce::jmin (blockSize, numSamples - done));
    }

    void renderBlock (int n)
    {
        juce::MidiBuffer midi;
        // The sequences are handed over for each block, which lets a test replace them while the
        // player runs.
        player.processBlock (sequences, midi, n);
        for (const auto m : midi)
        {
            const auto message = m.getMessage();
            events.push_back (
                { position + m.samplePosition, message.isNoteOn(), message.getNoteNumber(), message.getVelocity() });
        }
        position += n;
    }

    std::vector<Event> noteOns() const
    {
        std::vector<Event> ons;
        for (const auto& e : events)
            if (e.on)
                ons.push_back (e);
        return ons;
    }

    // Declared before player, which is constructed with it, because members are initialised in
    // declaration order.
    VQTempoManager tempo;
    VQNoteSequences sequences;
    VQSequencePlayer player{ tempo };
    std::vector<Event> events;
    int64_t position = 0;
};

VQSequencePlayer::StartOptions options (SeqLoopMode mode, bool follow = false, int offset = 0)
{
    VQSequencePlayer::StartOptions o;
    o.sequenceIndex = 0;
    o.loopMode = mode;
    o.followGlobalTempo = follow;
    o.sampleOffset = offset;
    return o;
}

// The step each note-on came from, for sequences whose step k plays note 60 + k.
std::vector<int> stepsPlayed (const PlayerRig& rig)
{
    std::vector<int> steps;
    for (const auto& e : rig.noteOns())
        steps.push_back (e.note - 60);
    return steps;
}

// Rate 4 gives steps of 6000 samples at 48 kHz without a followed tempo, so one pass takes 24000
// samples. The tests below measure in these steps.
const char* fourSteps = R"(<sequence length="4" rate="4">
    <note position="0" note="60"/><note position="1" note="61"/>
    <note position="2" note="62"/><note position="3" note="63"/></sequence>)";
} // namespace

TEST (VQSequencePlayer, stepLengthFollowsRateAndTempoSource)
{
    struct Case
    {
        const char* xml;
        bool follow;
        float bpm;
        float expected;
    };
    // A step lasts 60 / tempo / rate seconds. Without following, the 90 set here is ignored and
    // 120 applies: 48000 x 60 / 120 = 24000 at rate 1. Following 240 at rate 2 gives 48000 x 60 /
    // 240 / 2 = 6000.
    for (const auto& c : { Case{ R"(<sequence rate="1"/>)", false, 90.0f, 24000.0f },
                           Case{ R"(<sequence rate="4"/>)", false, 90.0f, 6000.0f },
                           Case{ R"(<sequence rate="1"/>)", true, 60.0f, 48000.0f },
                           Case{ R"(<sequence rate="2"/>)", true, 240.0f, 6000.0f } })
    {
        SCOPED_TRACE (c.xml);
        PlayerRig rig (c.xml);
        rig.tempo.setTempo (c.bpm);
        rig.player.start (rig.sequences, options (SeqLoopMode::forward, c.follow));
        EXPECT_FLOAT_EQ (rig.player.getSamplesPerStep(), c.expected);
    }
}

TEST (VQSequencePlayer, firstStepSoundsAtTheTriggerOffsetAndLaterStepsOneStepApart)
{
    PlayerRig rig (fourSteps);
    // Starting after 100 samples separates the absolute position from the offset in the block. The
    // note-ons fall at 137, 6137, 12137 and 18137, and the next would be at 24137, just past the
    // end of the render at 24100.
    rig.renderBlock (100);
    rig.player.start (rig.sequences, options (SeqLoopMode::forward, false, 37));
    rig.render (4 * 6000, 128);

    const auto ons = rig.noteOns();
    ASSERT_EQ (ons.size(), 4u);
    for (size_t k = 0; k < ons.size(); ++k)
    {
        EXPECT_EQ (ons[k].sample, 100 + 37 + 6000 * (int64_t) k) << "step " << k;
        EXPECT_EQ (ons[k].note, 60 + (int) k);
    }
}

TEST (VQSequencePlayer, notesEndAfterTheirLengthAndAtStop)
{
    PlayerRig rig (R"(<sequence length="8" rate="4"><note position="0" note="C3" length="2"/>
                        <note position="1" note="x" velocity="0.5"/><note position="1" note="126"/></sequence>)");
    auto o = options (SeqLoopMode::forward);
    o.transpose = 2; // 126 + 2 is no note: skipped
    o.velocityScale = 0.5f;
    rig.player.start (rig.sequences, o);
    rig.render (3 * 6000);
    rig.player.stop();
    rig.render (256);

    // Velocities are scaled to 127 and rounded: 63.5 becomes 64, and 0.5 x 0.5 x 127 = 31.75
    // becomes 32.
    const std::vector<Event> expected{
        { 0, true, 62, 64 },     // C3 is 60, transposed; velocity 1 x 0.5
        { 6000, true, 2, 32 },   // a text without letters or digits reads as note 0
        { 12000, false, 2, 0 },  // length 1
        { 12000, false, 62, 0 }, // length 2: released at the start of step 2
    };
    // Only the first four events are fixed, so later ones may follow without failing the test.
    ASSERT_GE (rig.events.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (rig.events[i].sample, expected[i].sample) << i;
        EXPECT_EQ (rig.events[i].on, expected[i].on) << i;
        EXPECT_EQ (rig.events[i].note, expected[i].note) << i;
        if (expected[i].on)
        {
            EXPECT_EQ (rig.events[i].velocity, expected[i].velocity) << i;
        }
    }
    EXPECT_EQ (rig.player.getState(), VQSequencePlayer::State::stopped);
}

TEST (VQSequencePlayer, stopReleasesSoundingNotesAtTheNextBlockStart)
{
    // The note would last 100 steps, or 600000 samples, so a release within this test can only
    // come from the stop.
    PlayerRig rig (R"(<sequence length="4" rate="4"><note position="0" note="60" length="100"/></sequence>)");
    rig.player.start (rig.sequences, options (SeqLoopMode::forward));
    rig.render (1000);
    rig.player.stop();
    // stop only marks the player. The note-off needs a MIDI buffer to go into, so it waits for the
    // next processBlock, which also completes the change to stopped.
    EXPECT_EQ (rig.player.getState(), VQSequencePlayer::State::stopping);
    rig.render (256);
    ASSERT_EQ (rig.events.size(), 2u);
    EXPECT_FALSE (rig.events[1].on);
    EXPECT_EQ (rig.events[1].sample, 1000); // the first sample of the block after the stop
    EXPECT_EQ (rig.player.getState(), VQSequencePlayer::State::stopped);
}

TEST (VQSequencePlayer, loopModesVisitTheStepsTheyShould)
{
    const auto run = [] (const char* xml, SeqLoopMode mode, int steps)
    {
        PlayerRig rig (xml);
        rig.player.start (rig.sequences, options (mode));
        rig.render (steps * 6000, 512);
        return stepsPlayed (rig);
    };

    EXPECT_EQ (run (fourSteps, SeqLoopMode::forward, 6), (std::vector<int>{ 0, 1, 2, 3, 0, 1 }));
    // Reverse still begins on step 0 and then goes down from the last step.
    EXPECT_EQ (run (fourSteps, SeqLoopMode::reverse, 6), (std::vector<int>{ 0, 3, 2, 1, 0, 3 }));
    EXPECT_EQ (run (fourSteps, SeqLoopMode::once, 6), (std::vector<int>{ 0, 1, 2, 3 }));

    const char* twoSteps =
        R"(<sequence length="2" rate="4"><note position="0" note="60"/><note position="1" note="61"/></sequence>)";
    // With two steps every mode alternates between them, including once, which here does not end
    // after one pass.
    for (auto mode : { SeqLoopMode::once, SeqLoopMode::forward, SeqLoopMode::reverse, SeqLoopMode::random,
                       SeqLoopMode::randomNoRepeat })
        EXPECT_EQ (run (twoSteps, mode, 5), (std::vector<int>{ 0, 1, 0, 1, 0 })) << (int) mode;
}

TEST (VQSequencePlayer, randomModesPlayEveryStepIncludingTheLast)
{
    for (auto mode : { SeqLoopMode::random, SeqLoopMode::randomNoRepeat })
    {
        SCOPED_TRACE ((int) mode);
        PlayerRig rig (fourSteps);
        rig.player.start (rig.sequences, options (mode));
        // With 400 draws over four steps, a step that never appears points to a range that leaves
        // it out, not to chance.
        rig.render (400 * 6000, 1024);
        const auto steps = stepsPlayed (rig);
        ASSERT_EQ (steps.size(), 400u);
        EXPECT_EQ (std::set<int> (steps.begin(), steps.end()), (std::set<int>{ 0, 1, 2, 3 }));
        // Only randomNoRepeat promises different neighbours, so the mode is part of the loop
        // condition and plain random skips the check.
        for (size_t i = 1; mode == SeqLoopMode::randomNoRepeat && i < steps.size(); ++i)
        {
            ASSERT_NE (steps[i], steps[i - 1]) << "at " << i;
        }
    }

    // A lone step has no other to move to, so the no-repeat rule has to give way and play it every
    // time.
    PlayerRig single (R"(<sequence length="1" rate="4"><note position="0" note="60"/></sequence>)");
    single.player.start (single.sequences, options (SeqLoopMode::randomNoRepeat));
    single.render (20 * 6000, 1024);
    EXPECT_EQ (stepsPlayed (single), std::vector<int> (20, 0));
}

TEST (VQSequencePlayer, aSequenceThatIsGoneReleasesItsNotes)
{
    PlayerRig rig (R"(<sequence rate="4"><note position="0" note="60" length="9"/></sequence>)");
    rig.player.start (rig.sequences, options (SeqLoopMode::forward));
    rig.render (256);
    // The note has 9 steps to run and nobody calls stop, so its release comes from the player
    // finding no sequence at its index. It goes to stopped within that same block.
    rig.sequences = {};
    rig.render (256);
    ASSERT_EQ (rig.events.size(), 2u);
    EXPECT_FALSE (rig.events[1].on);
    EXPECT_EQ (rig.player.getState(), VQSequencePlayer::State::stopped);
}

TEST (VQSequenceManager, namesMapToSlotsAndRestartsUseNewPlayers)
{
    VQTempoManager tempo;
    tempo.setSampleRate (48000.0);
    const auto sequences = makeSequences (fourSteps);
    VQSequenceManager manager (tempo);
    // No block is processed in this test, so a stopped player stays in the stopping state and its
    // slot is not free for reuse.
    const auto start = [&] (const char* name, bool startFlag = true)
    {
        VQSequenceManager::Request r;
        r.start = startFlag;
        r.name = VQSequenceName::fromText (name);
        r.options = options (SeqLoopMode::forward);
        manager.startSequence (sequences, r);
    };
    const auto stateOf = [&] (int slot) { return manager.getPlayer (slot).getState(); };
    using S = VQSequencePlayer::State;

    start ("A");
    start ("B");
    EXPECT_EQ (manager.findSlot (VQSequenceName::fromText ("A")), 0);
    EXPECT_EQ (manager.findSlot (VQSequenceName::fromText ("B")), 1);
    // A restart leaves the old player in slot 0 to release its notes and takes the next free slot,
    // so the name now leads to slot 2.
    start ("A");
    EXPECT_EQ (stateOf (0), S::stopping);
    EXPECT_EQ (manager.findSlot (VQSequenceName::fromText ("A")), 2);

    start ("A", false);
    EXPECT_EQ (stateOf (2), S::stopping);
    EXPECT_EQ (manager.findSlot (VQSequenceName::fromText ("A")), -1);
    start ("A", false); // nothing left to stop
    EXPECT_EQ (stateOf (1), S::playing);

    // More names than there are free players, so every slot is taken and "late" finds none. It
    // must not be registered or push out a running sequence.
    for (int i = 0; i < 200; ++i)
        start (juce::String (i).toRawUTF8());
    start ("late");
    EXPECT_EQ (manager.findSlot (VQSequenceName::fromText ("late")), -1);

    tempo.setPlaying (true);
    // The change from playing to not playing stops every sequence, with no call to the manager in
    // between.
    tempo.setPlaying (false); // the host transport stops
    for (int slot = 0; slot < VQSequenceManager::numPlayers; ++slot)
        ASSERT_NE (stateOf (slot), S::playing) << slot;
    EXPECT_EQ (manager.findSlot (VQSequenceName::fromText ("B")), -1);

    // Reset frees the slots without waiting for any release to be rendered, so the next start gets
    // slot 0 again.
    manager.reset();
    start ("C");
    EXPECT_EQ (manager.findSlot (VQSequenceName::fromText ("C")), 0);
}

TEST (VQSequenceManager, noteNamesHashAsTheirText)
{
    // forNote must give the same name as the written text: note 0 still has its digit, a two-digit
    // sequence number keeps both, and notes 6 and 60 stay apart.
    EXPECT_EQ (VQSequenceName::forNote (60, 2), VQSequenceName::fromText ("MIDI_NOTE_60_SEQUENCE_2"));
    EXPECT_EQ (VQSequenceName::forNote (0, 10), VQSequenceName::fromText ("MIDI_NOTE_0_SEQUENCE_10"));
    EXPECT_FALSE (VQSequenceName::forNote (6, 02) == VQSequenceName::forNote (60, 2));
}
