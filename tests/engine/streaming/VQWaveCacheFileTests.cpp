/*
 * Exercises how VQWaveCacheFile finds, opens, reads and holds sample files, and how VQWaveCache
 * shares the objects. A typical test writes generated files into scratch folders, makes an
 * unopened object with openFile(), calls findAndOpen() and compares frames, facts or printed lines
 * with what was written. The search goes through the fixture's VQSampleFolders, which is shared
 * state: a hit in the preset file's folder changes the sample base folder, and the found folder
 * reaches the state tree only when flushTreeWrite() runs.
 */
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "foundation/VQIdentifiers.h"
#include "support/VQTestFolders.h"
#include "support/VQTestWaveFiles.h"

#include <gtest/gtest.h>

#include <thread>

using VQTestWaveFiles::Loop;
using VQTestWaveFiles::rampValue;

namespace
{
// Gives each test three candidate folders but registers only temp, as the preset folder. A test
// that needs base or presetFileFolder in the search must set it itself. scratch is declared first
// because the folder members are initialised from its root.
struct SampleFileTest : public testing::Test
{
    VQTestFolders scratch;
    const juce::File temp = scratch.root.getChildFile ("preset");
    const juce::File base = scratch.root.getChildFile ("base");
    const juce::File presetFileFolder = scratch.root.getChildFile ("presetFile");
    VQSampleFolders folders;

    void SetUp() override
    {
        for (auto& f : { temp, base, presetFileFolder })
            f.createDirectory();
        folders.setPresetFolder (temp);
    }

    // Only builds the object: nothing is opened until findAndOpen() or open() runs. It is
    // constructed straight in the caller's variable, without a copy or move.
    VQWaveCacheFile openFile (const juce::String& relativePath) { return VQWaveCacheFile (folders, relativePath); }
};

// Every frame of the buffer holds the generated ramp from fileStart on, or silence past fileLength.
void expectRamp (const juce::AudioBuffer<float>& buffer, int fileStart, int fileLength, int sourceChannels)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto frame = fileStart + i;
            // A mono file is expected on both output channels: with sourceChannels 1, channel 1 is
            // compared with ramp channel 0.
            const auto expected =
                frame < 0 || frame >= fileLength ? 0.0f : rampValue (frame, juce::jmin (c, sourceChannels - 1));
            // A fatal failure leaves only this helper; the test that called it goes on.
            ASSERT_NEAR (buffer.getSample (c, i), expected, 1.0e-6f) << "channel " << c << " frame " << frame;
        }
    }
}
} // namespace

TEST_F (SampleFileTest, fileFactsMatchEachFormatAndLoopEndIsTheLastLoopedFrame)
{
    // loopEnd is inclusive, and a file written without a loop reports 0 and 0. In these cases WAV
    // and AIFF are expected to be mapped and FLAC is not.
    struct Case
    {
        juce::String name;
        std::function<void (const juce::File&)> write;
        int channels, frames;
        double rate;
        int loopStart, loopEnd;
        bool mapped;
    };
    const Case cases[] = {
        { "looped.wav",
          [] (auto& f) {
              VQTestWaveFiles::writeWav (f, 2, 1000, 44100.0, Loop{ 100, 199 });
          },
          2, 1000, 44100.0, 100, 199, true },
        { "plain.wav", [] (auto& f) { VQTestWaveFiles::writeWav (f, 1, 500, 48000.0); }, 1, 500, 48000.0, 0, 0, true },
        { "looped.aif",
          [] (auto& f) {
              VQTestWaveFiles::writeAiff (f, 1, 1000, 48000.0, Loop{ 100, 199 });
          },
          1, 1000, 48000.0, 100, 199, true },
        { "looped.aiff",
          [] (auto& f) {
              VQTestWaveFiles::writeAiff (f, 2, 700, 22050.0, Loop{ 0, 699 });
          },
          2, 700, 22050.0, 0, 699, true },
        { "plain.aiff", [] (auto& f) { VQTestWaveFiles::writeAiff (f, 2, 300, 44100.0); }, 2, 300, 44100.0, 0, 0,
          true },
        { "capitals.WAV",
          [] (auto& f) {
              VQTestWaveFiles::writeWav (f, 2, 64, 96000.0, Loop{ 3, 60 });
          },
          2, 64, 96000.0, 3, 60, true },
        { "plain.flac", [] (auto& f) { VQTestWaveFiles::writeFlac (f, 2, 900, 44100.0); }, 2, 900, 44100.0, 0, 0,
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.write (temp.getChildFile (c.name));
        auto file = openFile (c.name);
        ASSERT_TRUE (file.findAndOpen());
        EXPECT_TRUE (file.isOpen());
        EXPECT_EQ (file.getNumChannels(), c.channels);
        EXPECT_EQ (file.getSampleRate(), c.rate);
        EXPECT_EQ (file.getLengthInSamples(), c.frames);
        EXPECT_EQ (file.getLoopStart(), c.loopStart);
        EXPECT_EQ (file.getLoopEnd(), c.loopEnd);
        EXPECT_EQ (file.usesMappedReader(), c.mapped);
        EXPECT_EQ (file.getFullPath(), (temp.getChildFile (c.name)).getFullPathName());

        // Every format reads back frame for frame, mono on both channels, silence on both sides.
        juce::AudioBuffer<float> buffer (2, c.frames + 40);
        buffer.clear();
        // Starts 20 frames before the file and ends 20 after it: a file of 1000 frames is read
        // from -20 to 1019, so both silent edges are covered.
        file.read (buffer, 0, c.frames + 40, -20);
        expectRamp (buffer, -20, c.frames, c.channels);
    }
}

TEST_F (SampleFileTest, readWritesOnlyTheRequestedFramesAndClearsWithoutAReader)
{
    VQTestWaveFiles::writeWav (temp.getChildFile ("a.wav"), 2, 100, 44100.0);
    auto file = openFile ("a.wav");

    juce::AudioBuffer<float> buffer (2, 50);
    buffer.applyGain (0.0f);
    for (int i = 0; i < 50; ++i)
        buffer.setSample (0, i, 9.0f), buffer.setSample (1, i, 9.0f);
    file.read (buffer, 10, 5, 0); // not open yet: no reader, the whole buffer is cleared
    EXPECT_EQ (buffer.getMagnitude (0, 50), 0.0f);

    ASSERT_TRUE (file.findAndOpen());
    for (int i = 0; i < 50; ++i)
        buffer.setSample (0, i, 9.0f), buffer.setSample (1, i, 9.0f);
    // File frames 30 to 34 go to buffer frames 10 to 14; frames 9 and 15 on either side must keep
    // the 9.0 set above.
    file.read (buffer, 10, 5, 30);
    EXPECT_EQ (buffer.getSample (0, 9), 9.0f);
    EXPECT_EQ (buffer.getSample (1, 15), 9.0f);
    EXPECT_NEAR (buffer.getSample (0, 10), rampValue (30, 0), 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 14), rampValue (34, 1), 1.0e-6f);

    // A request past the destination's end is cut to it instead of writing out of bounds.
    file.read (buffer, 45, 100, 0);
    // Only 5 of the 100 frames fit from frame 45 on, so frame 49 receives file frame 4.
    EXPECT_NEAR (buffer.getSample (0, 49), rampValue (4, 0), 1.0e-6f);
}

TEST_F (SampleFileTest, searchTriesPresetFolderThenBaseFolderThenPresetFileFolder)
{
    folders.setSampleBaseFolder (base);
    folders.setPresetFileFolder (presetFileFolder);

    VQTestWaveFiles::writeWav (base.getChildFile ("Strings/long.wav"), 1, 10, 44100.0);
    VQTestWaveFiles::writeWav (presetFileFolder.getChildFile ("Strings/only-here.wav"), 1, 10, 44100.0);
    VQTestWaveFiles::writeWav (temp.getChildFile ("Strings/long.wav"), 2, 20, 44100.0);

    // The preset folder wins when both have the file; backslashes are folder separators. A file
    // beside the preset leaves the base folder where the other samples are.
    VQTestWaveFiles::writeWav (base.getChildFile ("Strings/only-in-base.wav"), 1, 10, 44100.0);
    auto inPreset = openFile ("Strings\\long.wav");
    ASSERT_TRUE (inPreset.findAndOpen());
    EXPECT_EQ (inPreset.getFullPath(), temp.getChildFile ("Strings/long.wav").getFullPathName());
    EXPECT_EQ (folders.getSampleBaseFolder(), base);
    auto inBase = openFile ("Strings/only-in-base.wav");
    testing::internal::CaptureStdout();
    EXPECT_TRUE (inBase.findAndOpen());
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    auto third = openFile ("Strings/only-here.wav");
    ASSERT_TRUE (third.findAndOpen());
    const auto output = testing::internal::GetCapturedStdout();
    // A hit in the preset file's folder makes it the new base folder. The misses printed on the
    // way show the order: preset folder, then the old base.
    EXPECT_EQ (folders.getSampleBaseFolder(), presetFileFolder);
    EXPECT_EQ (output, "File " + (temp.getChildFile ("Strings/only-here.wav")).getFullPathName().toStdString() +
                           " does not exist!\n"
                           "File " +
                           (base.getChildFile ("Strings/only-here.wav")).getFullPathName().toStdString() +
                           " does not exist!\n");
}

TEST_F (SampleFileTest, foundFolderReachesThePresetTreeOnTheMessageThreadWithoutUndo)
{
    const auto elsewhere = base;
    VQTestWaveFiles::writeWav (elsewhere.getChildFile ("x.wav"), 1, 10, 44100.0);
    folders.setSampleBaseFolder (elsewhere);

    juce::UndoManager undo;
    juce::ValueTree root ("Vantelmorrick");
    folders.setStateTree (root);
    undo.beginNewTransaction();

    auto file = openFile ("x.wav");
    // Written by the loader thread and read after join(), which orders the two accesses, so no
    // atomic is needed.
    bool opened = false;
    std::thread loader ([&] { opened = file.findAndOpen(); });
    loader.join();

    ASSERT_TRUE (opened);
    // The search has already succeeded, but the folder is still pending for the tree. Writing it
    // from the loader thread would change a ValueTree that the message thread may be using.
    EXPECT_FALSE (root.hasProperty (VQIds::sysSamplePath)) << "written from the loading thread";

    // Takes the message thread's part: the pending folder becomes a property of root here.
    folders.flushTreeWrite();
    EXPECT_EQ (root[VQIds::sysSamplePath].toString(), elsewhere.getFullPathName());
    EXPECT_FALSE (undo.canUndo());
}

TEST_F (SampleFileTest, failuresPrintTheirLinesAndLeaveTheFileClosed)
{
    folders.setSampleBaseFolder (base);
    folders.setPresetFileFolder (presetFileFolder);

    (temp.getChildFile ("voice.ogg")).replaceWithText ("OggS not really");
    (temp.getChildFile ("broken.wav")).replaceWithText ("this is no RIFF file");
    (temp.getChildFile ("folder.wav")).createDirectory();

    const auto line = [] (const juce::String& text) { return text.toStdString() + "\n"; };
    struct Case
    {
        juce::String path;
        std::string expected;
    };
    // A file that exists but cannot be decoded does not end the search: voice.ogg and broken.wav
    // print the format line for the preset folder, then a miss for each of the other two. The
    // directory named folder.wav counts as a missing file.
    const Case cases[] = {
        { "missing.wav",
          line ("File " + (temp.getChildFile ("missing.wav")).getFullPathName() + " does not exist!") +
              line ("File " + (base.getChildFile ("missing.wav")).getFullPathName() + " does not exist!") +
              line ("File " + (presetFileFolder.getChildFile ("missing.wav")).getFullPathName() + " does not exist!") },
        { "voice.ogg",
          line ("File " + (temp.getChildFile ("voice.ogg")).getFullPathName() + " is an unrecognizable format.") +
              line ("File " + (base.getChildFile ("voice.ogg")).getFullPathName() + " does not exist!") +
              line ("File " + (presetFileFolder.getChildFile ("voice.ogg")).getFullPathName() + " does not exist!") },
        { "broken.wav",
          line ("File " + (temp.getChildFile ("broken.wav")).getFullPathName() + " is an unrecognizable format.") +
              line ("File " + (base.getChildFile ("broken.wav")).getFullPathName() + " does not exist!") +
              line ("File " + (presetFileFolder.getChildFile ("broken.wav")).getFullPathName() + " does not exist!") },
        { "folder.wav",
          line ("File " + (temp.getChildFile ("folder.wav")).getFullPathName() + " does not exist!") +
              line ("File " + (base.getChildFile ("folder.wav")).getFullPathName() + " does not exist!") +
              line ("File " + (presetFileFolder.getChildFile ("folder.wav")).getFullPathName() + " does not exist!") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        auto file = openFile (c.path);
        testing::internal::CaptureStdout();
        EXPECT_FALSE (file.findAndOpen());
        // The whole text is compared, so an extra line or another order fails too.
        EXPECT_EQ (testing::internal::GetCapturedStdout(), c.expected);
        EXPECT_FALSE (file.isOpen());
        EXPECT_EQ (folders.getSampleBaseFolder(), base);
    }
}

TEST_F (SampleFileTest, fileWithoutPositiveSampleRateIsRefusedSilently)
{
    VQTestWaveFiles::writeWav (temp.getChildFile ("zero-rate.wav"), 1, 100, 0.0);
    auto file = openFile ("zero-rate.wav");

    testing::internal::CaptureStdout();
    // Calls open() directly, so no folder search can add lines of its own to the captured text.
    EXPECT_FALSE (file.open (temp.getChildFile ("zero-rate.wav")));
    EXPECT_EQ (testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE (file.isOpen());
    EXPECT_FALSE (file.hasNotified());
}

TEST_F (SampleFileTest, listenersHearOfTheOpenOnce)
{
    // Counts the calls it gets. Both objects are declared before file and so outlive it, which
    // matters because the file is handed raw pointers to them.
    struct Counter : VQWaveCacheFile::Listener
    {
        int calls = 0;
        VQWaveCacheFile* last = nullptr;
        void fileLoaded (VQWaveCacheFile& f) override { ++calls, last = &f; }
    } a, b;

    VQTestWaveFiles::writeWav (temp.getChildFile ("a.wav"), 1, 10, 44100.0);
    auto file = openFile ("a.wav");
    file.addListener (&a);
    // Registering the same listener twice must not lead to a second call.
    file.addListener (&a);
    file.addListener (&b);
    file.removeListener (&b);

    ASSERT_TRUE (file.findAndOpen());
    // Opening an already open file succeeds again without another notification, so a.calls stays
    // at 1.
    ASSERT_TRUE (file.findAndOpen());
    EXPECT_EQ (a.calls, 1);
    EXPECT_EQ (a.last, &file);
    EXPECT_EQ (b.calls, 0);
    EXPECT_TRUE (file.hasNotified());
}

TEST_F (SampleFileTest, memoryCopyHoldsAtMostOneHundredSecondsPlusPadding)
{
    // 150 s at 100 Hz stands in for 150 s at 48 kHz: the cut is in seconds, not frames.
    VQTestWaveFiles::writeWav (temp.getChildFile ("long.wav"), 1, 15000, 100.0);
    VQTestWaveFiles::writeWav (temp.getChildFile ("short.wav"), 2, 300, 100.0);

    auto longFile = openFile ("long.wav");
    ASSERT_TRUE (longFile.findAndOpen());
    EXPECT_FALSE (longFile.memory());

    // 100 s at 100 Hz are 10000 frames; 4 padding frames follow, which gives the 10004 below.
    // While the copy is held, the reported length is the cut one, not the file's 15000.
    ASSERT_TRUE (longFile.loadIntoMemory().wasOk());
    EXPECT_TRUE (longFile.isLoadedIntoMemory());
    EXPECT_EQ (longFile.getLengthInSamples(), 10000);
    {
        // The inner scope drops this handle before unloadFromMemory() is called.
        const auto held = longFile.memory();
        ASSERT_TRUE (held);
        EXPECT_EQ (held->getNumChannels(), 1);
        ASSERT_EQ (held->getNumSamples(), 10004);
        EXPECT_NEAR (held->getSample (0, 9999), rampValue (9999, 0), 1.0e-6f);
        EXPECT_EQ (held->getSample (0, 10000), rampValue (10000, 0))
            << "the padding comes from the file where it goes on";
    }

    // Leaving the memory mode gives the streamed file its whole length back.
    longFile.unloadFromMemory();
    EXPECT_FALSE (longFile.memory());
    EXPECT_EQ (longFile.getLengthInSamples(), 15000);

    auto shortFile = openFile ("short.wav");
    ASSERT_TRUE (shortFile.findAndOpen());
    // 3 s lie below the limit, so all 300 frames are copied. The file has nothing after them, so
    // the 4 padding frames are silence.
    ASSERT_TRUE (shortFile.loadIntoMemory().wasOk());
    const auto held = shortFile.memory();
    ASSERT_EQ (held->getNumSamples(), 304);
    EXPECT_EQ (held->getNumChannels(), 2);
    EXPECT_NEAR (held->getSample (1, 299), rampValue (299, 1), 1.0e-6f);
    EXPECT_EQ (held->getMagnitude (300, 4), 0.0f);
}

TEST_F (SampleFileTest, poolSharesOneFilePerExactPathText)
{
    VQWaveCache pool (folders);
    const auto a = pool.getOrCreate ("Piano/C3.wav");
    EXPECT_EQ (pool.getOrCreate ("Piano/C3.wav"), a);
    // The key is the path as written: neither separators nor case are normalised, although the
    // search itself treats a backslash as a folder separator. The WAV is written further down, so
    // making an entry does not depend on finding a file.
    EXPECT_NE (pool.getOrCreate ("Piano\\C3.wav"), a);
    EXPECT_NE (pool.getOrCreate ("piano/C3.wav"), a);
    EXPECT_EQ (pool.size(), 3u);

    // Dropping a file from the pool leaves it intact for whoever still holds it.
    VQTestWaveFiles::writeWav (temp.getChildFile ("Piano/C3.wav"), 1, 10, 44100.0);
    ASSERT_TRUE (a->findAndOpen());
    EXPECT_TRUE (pool.remove (*a));
    EXPECT_FALSE (pool.remove (*a));
    EXPECT_TRUE (a->isOpen());
    // a still holds the old object, so its address cannot be reused and a differing pointer really
    // means a new one.
    EXPECT_NE (pool.getOrCreate ("Piano/C3.wav"), a) << "a later request makes a new object";
}

// Streamed frames of 16- and 24-bit WAV files are converted straight from the mapping; they must be
// the framework reader's values exactly, channel for channel, up to and past the file's end.
TEST_F (SampleFileTest, mappedWavFramesReadAsTheFrameworkReaderReadsThem)
{
    constexpr int frames = 5000;
    juce::Random random (29);
    for (const int bits : { 16, 24 })
        for (const int channels : { 1, 2 })
        {
            SCOPED_TRACE (juce::String (bits) + "-bit, " + juce::String (channels) + " channels");
            const auto name = "pcm" + juce::String (bits) + "_" + juce::String (channels) + ".wav";
            const auto path = temp.getChildFile (name);
            {
                // This block ends before the file is opened, because the writer completes the WAV
                // header when it is destroyed.
                juce::AudioBuffer<float> noise (channels, frames);
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < frames; ++i)
                        noise.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                noise.setSample (0, 0, -1.0f); // the most negative value
                std::unique_ptr<juce::OutputStream> stream (path.createOutputStream());
                juce::WavAudioFormat wav;
                std::unique_ptr<juce::AudioFormatWriter> writer (
                    wav.createWriterFor (stream.get(), 48000.0, (unsigned int) channels, bits, {}, 0));
                ASSERT_NE (writer, nullptr);
                // The writer owns the stream from here on. It is released only after the null
                // check, since a failed createWriterFor() leaves the stream with the caller.
                stream.release();
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (noise, 0, frames));
            }

            auto file = openFile (name);
            ASSERT_TRUE (file.findAndOpen());
            // Without the mapping, the comparison below would not exercise the direct conversion
            // at all.
            ASSERT_TRUE (file.usesMappedReader());
            juce::WavAudioFormat wav;
            // The true makes createReaderFor() delete the stream if it cannot build a reader, as
            // release() has given up ownership.
            std::unique_ptr<juce::AudioFormatReader> reference (
                wav.createReaderFor (path.createInputStream().release(), true));
            ASSERT_NE (reference, nullptr);

            // The whole file, a stretch inside it and one that runs out: 4900 + 300 passes the end
            // by 200 frames. In 24-bit mono, frame 1234 lies 3702 bytes into the audio, which is
            // no multiple of 4.
            for (const auto& [start, count] :
                 { std::pair{ 0, frames }, std::pair{ 1234, 777 }, std::pair{ 4900, 300 } })
            {
                juce::AudioBuffer<float> streamed (2, count), expected (2, count);
                streamed.clear();
                expected.clear();
                file.read (streamed, 0, count, start);
                // The two flags ask for left and right, so a mono file fills both channels, as the
                // streamed read must do as well.
                reference->read (&expected, 0, count, start, true, true);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < count; ++i)
                        ASSERT_EQ (streamed.getSample (ch, i), expected.getSample (ch, i))
                            << "channel " << ch << " frame " << start + i;
            }
        }
}
