/*
 * Renders small generated presets and MIDI files through the tool, then measures the WAV file or
 * the printed report it leaves behind. The helpers write the inputs and read the result back with
 * its format, so each test can compare exact frame counts, pitch or levels with figures worked out
 * from the event times. Inputs have to be complete on disk before the tool starts, since it runs
 * as a separate process. The bench tests use the same runner but read the printed figures instead
 * of audio.
 */
#include <gtest/gtest.h>

#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"
#include "support/VQTestVqtool.h"

#include "foundation/VQApplicationProperties.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using VQTestVqtool::run;

// 120 beats per minute at 960 ticks per beat: 1920 ticks a second.
juce::File writeMidi (const juce::File& file, std::initializer_list<std::pair<double, juce::MidiMessage>> events)
{
    juce::MidiMessageSequence track;
    // The times are in seconds, so 0.5 becomes tick 960. No tempo event is added here, and a MIDI
    // file without one plays at 120 beats per minute, which is what the factor relies on.
    for (const auto& [seconds, message] : events)
        track.addEvent (message, seconds * 1920.0);
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    file.deleteFile(); // the stream would append to what is there
    // The stream is flushed when it goes out of scope on return, before a caller can hand the file
    // to the tool.
    juce::FileOutputStream out (file);
    midi.writeTo (out);
    return file;
}

// A second of 440 Hz in a.wav and a preset p.vqpreset with one gated zone that plays it.
juce::File writeSinePreset (const juce::File& folder, double rate, const juce::String& zoneAttributes = {})
{
    // As many frames as the rate has per second, hence exactly one second at whatever rate is
    // passed.
    VQTestAudio::writeWav (folder.getChildFile ("a.wav"), VQTestAudio::sine (440.0, rate, (int) rate), rate);
    // Root note 69 matches the 440 Hz tone, so note 69 plays the sample at its own pitch. The
    // extra attributes go inside the sample tag, just before it closes.
    return VQTestFolders::write (folder.getChildFile ("p.vqpreset"),
                                 "<Vantelmorrick><groups><group><sample path=\"a.wav\" rootNote=\"69\" attack=\"0\" "
                                 "decay=\"0\" release=\"0.01\" " +
                                     zoneAttributes + "/></group></groups></Vantelmorrick>");
}

// The defaults describe a file that could not be read: zero channels and zero frames, which fail
// the tests' comparisons.
struct Wav
{
    int numChannels = 0;
    juce::int64 numFrames = 0;
    double sampleRate = 0;
    bool isFloat = false;
    juce::AudioBuffer<float> audio;
};

Wav readWav (const juce::File& file)
{
    juce::WavAudioFormat format;
    // The reader takes over the stream, and the last argument has the format delete it when no
    // reader can be made, so releasing the pointer leaks nothing.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    Wav wav;
    if (reader == nullptr)
        return wav;
    wav.numChannels = (int) reader->numChannels;
    wav.numFrames = reader->lengthInSamples;
    wav.sampleRate = reader->sampleRate;
    // A WAV file can hold 32-bit integers too, so the bit depth alone would not prove float
    // samples.
    wav.isFloat = reader->usesFloatingPointData && reader->bitsPerSample == 32;
    // The buffer gets its size first, because the read fills the channels and frames that are
    // already there.
    wav.audio.setSize (wav.numChannels, (int) wav.numFrames);
    reader->read (&wav.audio, 0, (int) wav.numFrames, 0, true, true);
    return wav;
}
} // namespace

TEST (VQRenderCommand, rendersAMidiFileThroughAPresetWithItsOptions)
{
    const VQTestFolders scratch;
    const auto folder = scratch.root;
    VQTestAudio::writeWav (folder.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 44100.0, 44100), 44100.0);
    // Note 69 triggers both zones. The second has root 57, so it plays 12 semitones up, 440 Hz
    // becoming 880 Hz, and its output goes to the auxiliary pair. Each pair can therefore be
    // recognised by its frequency.
    const auto preset = VQTestFolders::write (folder.getChildFile ("p.vqpreset"), R"(<?xml version="1.0"?>
        <Vantelmorrick>
          <groups><group>
            <sample path="a.wav" rootNote="69" attack="0" decay="0" release="0.01"/>
            <sample path="a.wav" rootNote="57" output1Target="AUX_STEREO_OUTPUT_1" attack="0" decay="0" release="0.01"/>
          </group></groups>
        </Vantelmorrick>)");
    const auto midi =
        writeMidi (folder.getChildFile ("m.mid"), { { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                                                    { 0.5, juce::MidiMessage::noteOff (1, 69) } });
    const auto out = folder.getChildFile ("out.wav");

    // Every mode has to meet the same figures, so the way samples are held changes neither length,
    // pitch nor routing.
    for (const auto* mode : { "memory", "stream", "auto" })
    {
        SCOPED_TRACE (mode);
        // Four channels give the main pair at 0 and 1 and the auxiliary pair at 2 and 3. The
        // length is (0.5 + 0.25) * 48000 = 36000 frames.
        const auto result =
            run ({ "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out.getFullPathName(), "--rate",
                   "48000", "--block", "100", "--mode", mode, "--channels", "4", "--tail", "0.25" });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto wav = readWav (out);
        EXPECT_TRUE (wav.isFloat);
        EXPECT_EQ (wav.numChannels, 4);
        EXPECT_EQ (wav.sampleRate, 48000.0);
        EXPECT_EQ (wav.numFrames, 36000) << "the last event at 0.5 s and a 0.25 s tail";

        // A 44.1 kHz sample at 48 kHz still plays at its own pitch; the second zone, an octave
        // higher, sounds on the auxiliary pair only.
        const auto window = 12000;
        const auto* left = wav.audio.getReadPointer (0, 2400);
        EXPECT_NEAR (VQTestAudio::cents (VQTestAudio::frequencyOf (left, window, 48000.0), 440.0), 0.0, 1.0);
        const auto* aux = wav.audio.getReadPointer (2, 2400);
        EXPECT_NEAR (VQTestAudio::cents (VQTestAudio::frequencyOf (aux, window, 48000.0), 880.0), 0.0, 1.0);
        // The main pair must be free of the octave tone, or the auxiliary zone would be leaking
        // into it.
        EXPECT_LT (VQTestAudio::toneLevel (left, window, 880.0, 48000.0), 0.01);
    }
}

TEST (VQRenderCommand, reportsWrongUsageAndMissingFiles)
{
    const VQTestFolders scratch;
    const auto folder = scratch.root;
    const auto preset = VQTestFolders::write (folder.getChildFile ("p.vqpreset"), "<Vantelmorrick/>");
    const auto midi = writeMidi (folder.getChildFile ("m.mid"), {});
    const auto out = folder.getChildFile ("out.wav").getFullPathName();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
    };
    // Exit code 2 marks a command line that is refused, 1 an input that cannot be used, such as a
    // missing MIDI file or a MIDI file in the preset's place. The successful case has to stay
    // last: the frame count checked after the loop is read from the file it writes.
    for (const auto& c :
         { Case{ { "render", preset.getFullPathName(), midi.getFullPathName() }, 2 },
           Case{ { "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out, "--mode", "disk" }, 2 },
           Case{ { "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out, "--channels", "3" }, 2 },
           Case{ { "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out, "--block", "0" }, 2 },
           Case{ { "render", preset.getFullPathName(), "missing.mid", "-o", out }, 1 },
           Case{ { "render", midi.getFullPathName(), midi.getFullPathName(), "-o", out }, 1 },
           Case{ { "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out }, 0 } })
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto result = run (c.args);
        EXPECT_EQ (result.exitCode, c.exitCode);
        if (c.exitCode != 0)
        {
            EXPECT_TRUE (result.output.isEmpty()) << "problems go to standard error";
        }
    }

    // An empty MIDI file renders the tail alone, 2 s by default.
    EXPECT_EQ (readWav (folder.getChildFile ("out.wav")).numFrames, 96000);

    // 0 and 501 lie outside the accepted range, whose upper end of 500 is used by the voice count
    // test; the last one is not a number.
    for (const auto* voices : { "0", "501", "many" })
        EXPECT_EQ (run ({ "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out, "--voices", voices })
                       .exitCode,
                   2)
            << voices;
}

// The render lasts to the end of track, which may lie well past the last note, also in a file that
// holds nothing but meta events.
TEST (VQRenderCommand, rendersUntilTheEndOfTrack)
{
    const VQTestFolders scratch;
    const auto folder = scratch.root;
    const auto preset = writeSinePreset (folder, 48000.0);
    const auto out = folder.getChildFile ("out.wav");

    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<double, juce::MidiMessage>> events;
        int frames;
    };
    // The tail is counted from the end of track: (1.5 + 0.25) * 48000 = 84000 and (1.0 + 0.25) *
    // 48000 = 60000 frames. Counting from the note-off at 0.25 s would give only 24000 in the
    // first case. The tempo event's 500000 microseconds per beat are the 120 beats per minute that
    // writeMidi assumes.
    for (const auto& c :
         { Case{ "notes, then a silent stretch",
                 { { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                   { 0.25, juce::MidiMessage::noteOff (1, 69) },
                   { 1.5, juce::MidiMessage::endOfTrack() } },
                 84000 },
           Case{ "meta events only",
                 { { 0.0, juce::MidiMessage::tempoMetaEvent (500000) }, { 1.0, juce::MidiMessage::endOfTrack() } },
                 60000 } })
    {
        SCOPED_TRACE (c.name);
        // Both cases reuse one MIDI file name, which works because writeMidi deletes the old file
        // first.
        const auto midi = writeMidi (folder.getChildFile ("m.mid"), c.events);
        const auto result = run ({ "render", preset.getFullPathName(), midi.getFullPathName(), "-o",
                                   out.getFullPathName(), "--tail", "0.25" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_EQ (readWav (out).numFrames, c.frames);
    }
}

// The tool says how many voices it played with, how many players sounded at once and which notes
// lost their voice, so a render that sounds thin can be explained from outside.
TEST (VQRenderCommand, playsWithTheVoiceCountAskedForAndReportsStolenNotes)
{
    const VQTestFolders scratch; // its own user settings
    const auto folder = scratch.root;
    // The loop runs to the last of the 48000 frames, so a held note never ends by itself and only
    // a note-off or stealing can silence it.
    const auto preset = writeSinePreset (folder, 48000.0, R"(loopEnabled="true" loopStart="0" loopEnd="47999")");
    const auto out = folder.getChildFile ("out.wav").getFullPathName();
    // Builds the file here because the number of notes is known only at run time, while writeMidi
    // takes a fixed list. All notes start at tick 0 and end at 0.3 s, tick 576, so they compete
    // for voices at the same moment. Six notes are keys 40 to 45.
    const auto chord = [&] (int numNotes)
    {
        juce::MidiMessageSequence track;
        for (int n = 0; n < numNotes; ++n)
        {
            track.addEvent (juce::MidiMessage::noteOn (1, 40 + n, (juce::uint8) 100), 0.0);
            track.addEvent (juce::MidiMessage::noteOff (1, 40 + n), 0.3 * 1920.0);
        }
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote (960);
        midi.addTrack (track);
        const auto file = folder.getChildFile ("chord" + juce::String (numNotes) + ".mid");
        file.deleteFile(); // the stream would append to what is there
        juce::FileOutputStream stream (file);
        midi.writeTo (stream);
        return file.getFullPathName();
    };
    {
        // The setting has to reach the disk before the tool starts, since the other process can
        // only read it from the file. The inner scope also closes this object before the first
        // render.
        VQApplicationProperties stored ("Vantelmorrick.xml");
        stored.getUserSettings()->setValue ("maxVoices", 3);
        stored.saveIfNeeded();
    }

    struct Case
    {
        const char* voices; // nullptr: the user's setting
        int notes;
        const char* report;
    };
    // With too few voices, each note beyond the limit steals one player: 6 notes on 3 voices steal
    // 3, on 4 voices 2, and on 8 none. In the last case the 500 voices are plenty, yet 5 of the 20
    // notes cost an older note its note voice. Note voices thus run out separately from players,
    // and the two are counted on different lines.
    for (const auto& c : {
             Case{ nullptr, 6,
                   "voices: 3\npeak sounding players: 3\nstolen players: 3\nstolen note voices: 0\n"
                   "dropped notes: 0\n" },
             Case{ "4", 6,
                   "voices: 4\npeak sounding players: 4\nstolen players: 2\nstolen note voices: 0\n"
                   "dropped notes: 0\n" },
             Case{ "8", 6,
                   "voices: 8\npeak sounding players: 6\nstolen players: 0\nstolen note voices: 0\n"
                   "dropped notes: 0\n" },
             // A stolen note voice's players release, so they still sound beside the new ones.
             Case{ "500", 20,
                   "voices: 500\npeak sounding players: 20\nstolen players: 0\nstolen note voices: 5\n"
                   "dropped notes: 0\n" },
         })
    {
        SCOPED_TRACE (juce::String (c.voices != nullptr ? c.voices : "user's") + " voices, " + juce::String (c.notes) +
                      " notes");
        juce::StringArray args{ "render", preset.getFullPathName(), chord (c.notes), "-o", out, "--tail", "0.1" };
        // Leaving the option out is what makes the tool fall back on the stored setting of 3.
        if (c.voices != nullptr)
            args.addArray (juce::StringArray{ "--voices", c.voices });
        const auto result = run (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // The whole output is compared, so the order of the lines matters and one additional line
        // on standard output fails the test.
        EXPECT_EQ (result.output, c.report);
    }
}

// The state written after one render, handed to another in place of the preset, plays the same.
TEST (VQRenderCommand, writesTheHostStateAndRestoresOneInPlaceOfThePreset)
{
    const VQTestFolders scratch;
    const auto folder = scratch.root;
    // The sample is at 44.1 kHz and the render uses the default 48 kHz, so the comparison below
    // includes resampling.
    const auto preset = writeSinePreset (folder, 44100.0);
    const auto midi =
        writeMidi (folder.getChildFile ("m.mid"), { { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) },
                                                    { 0.25, juce::MidiMessage::noteOff (1, 69) } });
    const auto first = folder.getChildFile ("first.wav"), second = folder.getChildFile ("second.wav");
    const auto state = folder.getChildFile ("p.state");

    ASSERT_EQ (run ({ "render", preset.getFullPathName(), midi.getFullPathName(), "-o", first.getFullPathName(),
                      "--tail", "0.1", "--state-out", state.getFullPathName() })
                   .exitCode,
               0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (state.loadFileAsData (bytes));
    // Unpacks the binary form in which JUCE plug-ins store XML state; the result is null if the
    // file is not in that form.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (bytes.getData(), (int) bytes.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("_presetName"), "p");

    // The dash stands where the preset path would be, so the preset can only come from the state
    // file.
    ASSERT_EQ (run ({ "render", "-", midi.getFullPathName(), "-o", second.getFullPathName(), "--tail", "0.1",
                      "--state-in", state.getFullPathName() })
                   .exitCode,
               0);
    const auto a = readWav (first), b = readWav (second);
    // The loop indexes both files with the first one's length, so the lengths have to agree before
    // it starts.
    ASSERT_EQ (a.numFrames, b.numFrames);
    // Two silent files would also be equal, so the first must have audible content.
    ASSERT_GT (a.audio.getMagnitude (0, 0, (int) a.numFrames), 0.1f);
    for (int ch = 0; ch < a.numChannels; ++ch)
        for (int i = 0; i < (int) a.numFrames; ++i)
            ASSERT_EQ (a.audio.getSample (ch, i), b.audio.getSample (ch, i)) << "channel " << ch << " frame " << i;

    EXPECT_EQ (run ({ "render", "-", midi.getFullPathName(), "-o", second.getFullPathName() }).exitCode, 2)
        << "\"-\" needs a state";
    // A state file that is named but missing is a failed input, so it gives 1 and not the usage
    // code.
    EXPECT_EQ (run ({ "render", "-", midi.getFullPathName(), "-o", second.getFullPathName(), "--state-in",
                      folder.getChildFile ("missing.state").getFullPathName() })
                   .exitCode,
               1);
}

TEST (VQBenchCommand, comparesStreamingWithMemoryModeInOneRun)
{
    const auto result = run ({ "bench", "--voices", "8", "--seconds", "0.2", "--block", "256" });
    ASSERT_EQ (result.exitCode, 0);
    juce::StringArray lines;
    lines.addLines (result.output);
    // Returns the first line that starts with the mode, split at white space. Padding between the
    // columns produces empty tokens, which are removed so that the indexes below name fixed
    // columns. If no line matches, the row is empty and the size check reports it.
    const auto rowFor = [&] (const char* mode)
    {
        for (const auto& line : lines)
            if (line.startsWith (mode))
            {
                auto row = juce::StringArray::fromTokens (line, false);
                row.removeEmptyStrings();
                return row;
            }
        return juce::StringArray();
    };
    for (const auto* mode : { "memory", "stream" })
    {
        SCOPED_TRACE (mode);
        const auto row = rowFor (mode);
        // The columns up to index 8 are read below, so a short row has to stop the test here with
        // the whole output shown.
        ASSERT_GE (row.size(), 10) << result.output;
        EXPECT_EQ (row[1], "256");
        EXPECT_EQ (row[2], "8") << "every voice plays";
        EXPECT_GT (row[3].getDoubleValue(), 0.0) << "cpu per voice-second";
        EXPECT_EQ (row[8], "0") << "no underruns";
    }
    EXPECT_TRUE (result.output.contains ("x memory mode at 256-sample blocks")) << result.output;
    EXPECT_TRUE (result.output.contains ("peak resident memory: ")) << result.output;
    EXPECT_EQ (run ({ "bench", "--voices", "0" }).exitCode, 2);
}

// With a given preset the load benchmark ends idle and shows the resident memory beside the sample
// data each mode holds: the whole file in memory mode, the zone's preload when streaming.
TEST (VQBenchLoadCommand, showsTheIdleMemoryBesideTheSampleDataHeld)
{
    const VQTestFolders scratch;
    const auto preset = writeSinePreset (scratch.root, 48000.0);
    for (const auto* mode : { "memory", "stream" })
    {
        SCOPED_TRACE (mode);
        const auto result = run ({ "bench-load", "--preset", preset.getFullPathName(), "--mode", mode, "--runs", "1" });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        EXPECT_TRUE (result.output.contains ("zones loaded: 1\n")) << result.output;
        // Keeps the text after the label, and the number is then parsed from its start. A missing
        // label leaves an empty string, which the next assertion catches.
        const auto idle = result.output.fromFirstOccurrenceOf ("idle, the preset loaded: resident ", false, false);
        ASSERT_TRUE (idle.isNotEmpty()) << result.output;
        EXPECT_GT (idle.getDoubleValue(), 0.0);
        // If this label is missing, the empty text parses as 0 and the check fails as well.
        EXPECT_GT (idle.fromFirstOccurrenceOf ("sample data held in memory ", false, false).getDoubleValue(), 0.0)
            << result.output;
    }
    // A missing preset counts as wrong usage here, while render gives 1 for a missing MIDI file.
    EXPECT_EQ (
        run ({ "bench-load", "--preset", scratch.root.getChildFile ("none.vqpreset").getFullPathName() }).exitCode, 2);
}

TEST (VQRenderCommand, setsAHostParameterFromTheAudioThreadAtTheGivenTime)
{
    const VQTestFolders scratch;
    const auto folder = scratch.root;
    // Three seconds of sample outlast the two-second note, so the level cannot fall because the
    // sample runs out.
    VQTestAudio::writeWav (folder.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 48000.0, 48000 * 3), 48000.0);
    const auto preset = VQTestFolders::write (folder.getChildFile ("p.vqpreset"), R"(<Vantelmorrick>
          <groups><group><sample path="a.wav" rootNote="69" attack="0" decay="0" release="0.01"/></group></groups>
        </Vantelmorrick>)");
    const auto midi =
        writeMidi (folder.getChildFile ("m.mid"), { { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 127) },
                                                    { 2.0, juce::MidiMessage::noteOff (1, 69) } });
    const auto out = folder.getChildFile ("out.wav");

    // The option reads name=value@seconds: the volume goes to 0.5 at 1.0 s, which is frame 48000.
    // With no tail the render ends at the note-off, frame 96000.
    const auto result = run ({ "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out.getFullPathName(),
                               "--rate", "48000", "--tail", "0", "--param", "Main Volume=0.5@1.0" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    const auto wav = readWav (out);
    ASSERT_GE (wav.numFrames, 96000);
    // The first window spans frames 24000 to 48000 and ends just where the change is due. The
    // second spans 60000 to 84000, a quarter of a second after the change and before the note-off,
    // so neither mixes the two levels.
    const auto before = wav.audio.getRMSLevel (0, 24000, 24000);
    const auto after = wav.audio.getRMSLevel (0, 60000, 24000);
    // The level before the change is a divisor below, so it must be clearly above zero.
    ASSERT_GT (before, 0.05f);
    EXPECT_NEAR (after / before, 0.5f, 0.01f);
    // Frames 40000 to 47000 stop 1000 frames short of the change, so a parameter set early would
    // show here.
    EXPECT_NEAR (wav.audio.getRMSLevel (0, 40000, 7000) / before, 1.0f, 0.01f) << "nothing changes before 1 s";

    // In turn: no time, a value that is not a number, an empty name and a negative time.
    for (const auto* bad : { "Main Volume=0.5", "Main Volume=x@1", "=1@1", "Main Volume=1@-2" })
        EXPECT_EQ (run ({ "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out.getFullPathName(),
                          "--param", bad })
                       .exitCode,
                   2)
            << bad;
    // This one is well formed but names no parameter the tool can find, so it fails with 1 while
    // running.
    EXPECT_EQ (run ({ "render", preset.getFullPathName(), midi.getFullPathName(), "-o", out.getFullPathName(),
                      "--param", "Loudness=1@0" })
                   .exitCode,
               1);
}
