/*
 * Feeds the "render" command input it has to refuse or survive, and checks its exit code, its
 * messages and what is left on disk. The fixture supplies a minimal preset and a one-note MIDI
 * file, so each test swaps in just the part it is about: the MIDI file, the output path or the
 * preset. The last test skips the process and calls the block renderer directly, with a large
 * number of simultaneous events.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQOfflineRenderer.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"
#include "support/VQTestVqtool.h"

#include <sys/stat.h>

namespace
{
struct ToolRun
{
    int exitCode = -1;
    juce::String text; // standard output and standard error together
};

// Merges both streams, because the tests look for the reasons the tool reports on standard error.
ToolRun runVqtool (const juce::StringArray& args)
{
    const auto run = VQTestVqtool::run (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
    return { run.exitCode, run.output };
}

// A format-0 MIDI file: the header's division, then one track of raw event bytes.
juce::File writeRawMidi (const juce::File& file, juce::uint16 division, const std::vector<juce::uint8>& track)
{
    juce::MemoryOutputStream out;
    out.write ("MThd", 4);
    out.writeIntBigEndian (6);
    out.writeShortBigEndian (0);
    out.writeShortBigEndian (1);
    // The cast keeps the bit pattern, so a division with its top bit set, such as 0xe700, is
    // stored unchanged.
    out.writeShortBigEndian ((short) division);
    out.write ("MTrk", 4);
    out.writeIntBigEndian ((int) track.size());
    out.write (track.data(), track.size());
    file.replaceWithData (out.getData(), out.getDataSize());
    return file;
}

// Note 69 on at tick 0 with velocity 100, off 0x60 = 96 ticks later, then the end-of-track event.
// At 960 ticks a beat and the default 120 beats a minute that is 0.05 seconds.
const std::vector<juce::uint8> oneNote{ 0x00, 0x90, 69, 100, 0x60, 0x80, 69, 0, 0x00, 0xff, 0x2f, 0x00 };

// The order of the members matters: folder comes from scratch, and the files below are created
// inside folder.
struct VQHostileRender : testing::Test
{
    VQTestFolders scratch;
    const juce::File folder = scratch.root;
    const juce::File preset = VQTestFolders::write (folder.getChildFile ("p.vqpreset"), "<Vantelmorrick/>");
    const juce::File midi = writeRawMidi (folder.getChildFile ("m.mid"), 960, oneNote);
    const juce::File out = folder.getChildFile ("out.wav");

    // The short tail keeps the runs that do render brief.
    ToolRun render (const juce::File& presetFile, const juce::File& midiFile, const juce::File& output)
    {
        return runVqtool ({ "render", presetFile.getFullPathName(), midiFile.getFullPathName(), "-o",
                            output.getFullPathName(), "--tail", "0.1" });
    }
};
} // namespace

TEST_F (VQHostileRender, midiFilesThatWouldRenderForeverAreRefusedWithAReason)
{
    struct Case
    {
        const char* name;
        juce::File file;
        const char* reason;
    };
    // A delta of ff ff ff 7f is 268435455 ticks, about 38.8 hours at the default tempo. In 0xe700
    // the high byte is -25, meaning 25 frames a second, and the low byte gives 0 ticks per frame.
    // Neither zero division can turn ticks into time.
    const Case cases[]{
        // The largest delta a file can hold, twice: about 78 hours at 960 ticks a beat.
        { "a huge delta time",
          writeRawMidi (
              folder.getChildFile ("long.mid"), 960,
              { 0xff, 0xff, 0xff, 0x7f, 0x90, 69, 100, 0xff, 0xff, 0xff, 0x7f, 0x80, 69, 0, 0x00, 0xff, 0x2f, 0x00 }),
          "at most" },
        { "0 ticks per frame", writeRawMidi (folder.getChildFile ("smpte.mid"), 0xe700, oneNote), "time division" },
        { "0 ticks per beat", writeRawMidi (folder.getChildFile ("zero.mid"), 0, oneNote), "time division" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = render (preset, c.file, out);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.text.contains (c.reason)) << result.text;
    }
}

TEST_F (VQHostileRender, theOutputIsWrittenBesideAndRenamedNeverThroughWhatThePathNames)
{
    // Opening a FIFO for writing normally blocks until something reads it, so the tool has to
    // recognise it beforehand to return at all.
    const auto fifo = folder.getChildFile ("fifo.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto directory = folder.getChildFile ("dir.wav");
    ASSERT_TRUE (directory.createDirectory());

    for (const auto& target : { fifo, directory })
    {
        SCOPED_TRACE (target.getFullPathName());
        const auto result = render (preset, midi, target);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.text.contains ("not a regular file") || result.text.contains ("is a folder"))
            << result.text;
    }
    // Defines a zero-initialised variable, not a type; the braces are its initialiser.
    struct stat info
    {
    };
    // The refused targets must be untouched: a rename over the FIFO would have left a regular file
    // here.
    ASSERT_EQ (::stat (fifo.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode)) << "the FIFO is still there";
    EXPECT_TRUE (directory.isDirectory());

    VQTestFolders::write (out, "old");
    ASSERT_EQ (render (preset, midi, out).exitCode, 0);
    // The old content has 3 bytes, so a size above 1000 can only come from the new rendering.
    EXPECT_GT (out.getSize(), 1000) << "an existing file is replaced";
    // The pattern would also match a leftover whose name starts with "out", so the count of 1
    // leaves just out.wav.
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "out*").size(), 1) << "no temporary file is left";
}

TEST_F (VQHostileRender, everyLoadProblemReachesStandardError)
{
    // A folder with a sample's name exists but cannot be read as a file, which calls for a
    // different message than a missing one.
    folder.getChildFile ("folder.wav").createDirectory();
    // The scale has one note, 1/1. The last note of a scale is its period, and the ratio 1 is 0
    // cents, hence the message about the period.
    VQTestFolders::write (folder.getChildFile ("flat.scl"), "! flat\nno period\n 1\n!\n 1/1\n");
    const auto withProblems =
        VQTestFolders::write (folder.getChildFile ("problems.vqpreset"),
                              "<Vantelmorrick tuningSclFile=\"flat.scl\"><groups><group>x<sample path=\"folder.wav\"/>"
                              "<sample path=\"missing.wav\"/></group></groups></Vantelmorrick>");

    const auto result = render (withProblems, midi, out);
    // Problems with samples or tuning are reported but do not stop the rendering; a missing
    // preset, further down, does.
    EXPECT_EQ (result.exitCode, 0) << result.text;
    EXPECT_TRUE (result.text.contains ("folder.wav: \"")) << result.text;
    EXPECT_TRUE (result.text.contains ("is a folder")) << result.text;
    EXPECT_TRUE (result.text.contains ("missing.wav: \"")) << result.text;
    EXPECT_TRUE (result.text.contains ("not found")) << result.text;
    EXPECT_TRUE (result.text.contains ("period is not above 0")) << result.text;

    const auto missing = render (folder.getChildFile ("none.vqpreset"), midi, out);
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.text.contains ("not found")) << missing.text;
}

// MidiBuffer::addEvent once made a block of 100k simultaneous events quadratic.
TEST (VQOfflineRendererBlocks, aHundredThousandEventsInOneBlockArriveInOrder)
{
    juce::MidiMessageSequence events;
    // Every event has the same time, 0.001 s, which is sample 48 at 48000 Hz. The note numbers
    // repeat from 0 to 127 and serve as a sequence check.
    for (int i = 0; i < 100000; ++i)
        events.addEvent (juce::MidiMessage::noteOn (1, i % 128, (juce::uint8) 100).withTimeStamp (0.001));
    int seen = 0;
    bool inOrder = true;
    (void) VQOfflineRenderer::renderInBlocks (events, 0.1, 48000.0, 512, 2,
                                              [&] (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
                                              {
                                                  for (const auto metadata : midi)
                                                  {
                                                      // The event numbered seen must carry note seen %
                                                      // 128, so event 130 has note 2. One mismatch keeps
                                                      // inOrder false for good.
                                                      inOrder = inOrder && metadata.samplePosition == 48 &&
                                                                metadata.getMessage().getNoteNumber() == seen % 128;
                                                      ++seen;
                                                  }
                                              });
    // The count is needed as well: with no events delivered, inOrder would still be true.
    EXPECT_EQ (seen, 100000);
    EXPECT_TRUE (inOrder);
}
