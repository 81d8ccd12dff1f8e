/*
 * Renders a held key through a preset with a note sequence and checks the MIDI file the tool
 * writes, not the audio. The notes of that file are read back as sample positions and compared, in
 * order, with a list worked out by hand from the tempo, the transposition and the block size. The
 * test therefore fixes the timing, pitch, velocity and order of the events at once.
 */
#include <gtest/gtest.h>

#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"
#include "support/VQTestVqtool.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace
{
struct Note
{
    int64_t sample;
    bool on;
    int note;
    int velocity;
};

// The velocity counts only for note-ons; a release may carry any value, so the zeros in the
// expected list are not compared.
bool operator== (const Note& a, const Note& b)
{
    return a.sample == b.sample && a.on == b.on && a.note == b.note && (! a.on || a.velocity == b.velocity);
}

// GoogleTest finds this by name and uses it to print readable notes when the lists differ.
void PrintTo (const Note& n, std::ostream* os)
{
    *os << (n.on ? "on " : "off ") << n.note << " v" << n.velocity << " @" << n.sample;
}

// An unreadable file gives an empty list, which cannot equal the expected one. Rounding to the
// nearest sample absorbs the error of converting ticks to seconds and back to samples.
std::vector<Note> readNotes (const juce::File& file, double sampleRate)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    if (! in.openedOk() || ! midi.readFrom (in))
        return {};
    midi.convertTimestampTicksToSeconds();
    std::vector<Note> notes;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* e : *midi.getTrack (t))
            if (e->message.isNoteOnOrOff())
                notes.push_back ({ (int64_t) std::llround (e->message.getTimeStamp() * sampleRate),
                                   e->message.isNoteOn(), e->message.getNoteNumber(), e->message.getVelocity() });
    return notes;
}
} // namespace

// A held key starts a four-step sequence at 120 bpm (one step a beat, 24000 samples) that follows
// the host tempo; the key itself is swallowed. Its notes come out transposed and velocity-scaled at
// exact sample positions, and letting go of the key releases the sounding note.
TEST (VQRenderMidiOut, writesSequenceNotesAtTheirSamples)
{
    const VQTestFolders scratch;
    const auto folder = scratch.root;
    VQTestAudio::writeWav (folder.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 48000.0, 48000), 48000.0);
    // The index counts from 0, so 1 selects the second sequence. Key 48 lies 2 above the
    // transposition root 46, so the steps 60, 61, 62 and 63 sound as 62, 63, 64 and 65.
    const auto preset = VQTestFolders::write (folder.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
        <groups><group><sample path="a.wav" rootNote="69"/></group></groups>
        <midi><note note="48" swallowNotes="true">
          <binding level="instrument" type="note_sequence" seqIndex="1" seqTransposeWithRootNote="46"
                   seqLoopMode="forward"/>
        </note></midi>
        <noteSequences><sequence/><sequence length="4" rate="1">
          <note position="0" note="60"/><note position="1" note="61" velocity="0.5"/>
          <note position="2" note="62"/><note position="3" note="63"/>
        </sequence></noteSequences>
      </Vantelmorrick>)");

    juce::MidiMessageSequence track; // 960 ticks a beat at 120 bpm: 1920 ticks a second
    track.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 64), 0.1 * 1920.0);
    track.addEvent (juce::MidiMessage::noteOff (1, 48), 2.35 * 1920.0);
    juce::MidiFile input;
    input.setTicksPerQuarterNote (960);
    input.addTrack (track);
    const auto midiIn = folder.getChildFile ("in.mid");
    {
        // The inner scope closes the stream, so the file is complete before the tool reads it.
        juce::FileOutputStream out (midiIn);
        ASSERT_TRUE (input.writeTo (out));
    }

    const auto midiOut = folder.getChildFile ("out.mid");
    const auto result =
        VQTestVqtool::run ({ "render", preset.getFullPathName(), midiIn.getFullPathName(), "-o",
                             folder.getChildFile ("out.wav").getFullPathName(), "--rate", "48000", "--block", "512",
                             "--tail", "0.5", "--midi-out", midiOut.getFullPathName() },
                           juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // The key goes down at 0.1 s, sample 4800, and up at 2.35 s, sample 112800. The release takes
    // effect at the start of the block holding that sample: 112800 / 512 is 220 in whole numbers,
    // giving 112640. Changing --block moves this value.
    const int64_t start = 4800, step = 24000, keyUpBlock = (112800 / 512) * 512;
    const auto velocity = juce::roundToInt (64.0f / 127.0f * 127.0f);
    // Half of the key's velocity 64, so 32 for the second step.
    const auto half = juce::roundToInt (0.5f * 64.0f / 127.0f * 127.0f);
    // Where two events share a sample, the old note's release comes before the new note's start,
    // and the comparison depends on that order. The last note starts at 100800 and is cut at
    // 112640, before the next step at 124800.
    const std::vector<Note> expected{
        { start, true, 62, velocity },
        { start + step, false, 62, 0 },
        { start + step, true, 63, half },
        { start + 2 * step, false, 63, 0 },
        { start + 2 * step, true, 64, velocity },
        { start + 3 * step, false, 64, 0 },
        { start + 3 * step, true, 65, velocity },
        { start + 4 * step, false, 65, 0 },
        { start + 4 * step, true, 62, velocity }, // forward from the last step to the first
        { keyUpBlock, false, 62, 0 },             // the key's note-off stops it: released at once
    };
    EXPECT_EQ (readNotes (midiOut, 48000.0), expected);
}
