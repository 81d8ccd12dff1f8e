/*
 * Renders small presets offline through the sampler engine and measures pitch, level and exact
 * sample values of the result. A test first writes its sounds into the fixture's scratch folder,
 * because load hands that folder to the renderer together with the preset. play then turns events
 * given in seconds into a sorted MIDI sequence and renders it, and pitch and level read time
 * windows of the returned audio. Tests that loop over both engine modes hold memory and stream
 * playback to the same expectations.
 */
#include <gtest/gtest.h>

#include "engine/VQEngineStatus.h"
#include "engine/VQMPESampler.h"
#include "engine/VQOfflineRenderer.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <cmath>

namespace
{
constexpr double rate = 48000.0;

using Mode = VQOfflineRenderer::EngineMode;

struct Event
{
    // Time from the start of the render; play writes it into a copy of the message as its
    // timestamp, replacing the one the message came with.
    double seconds;
    juce::MidiMessage message;
};

// Equal temperament around note 69 = 440 Hz: note 81 gives 440 * 2^(12/12) = 880 Hz, note 76 about
// 659.3 Hz.
double noteHz (double note) { return 440.0 * std::exp2 ((note - 69.0) / 12.0); }

// Presets written in the test with the sounds they play, rendered offline and measured.
struct VQRenderTest : ::testing::Test
{
    // A sine sample of `seconds` at `hz`, played at its own pitch by rootNote 69.
    juce::String sineFile (const juce::String& name, double hz, double seconds = 2.0)
    {
        VQTestAudio::writeWav (folder.getChildFile (name), VQTestAudio::sine (hz, rate, (int) (seconds * rate)), rate);
        // The bare name goes straight into a sample's path attribute. With the default length the
        // file has 2 * 48000 = 96000 frames, numbered 0 to 95999.
        return name;
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion needs a function returning void.
    // The renderer is therefore returned even if the preset did not load, and the test goes on to
    // its own measurements.
    std::unique_ptr<VQOfflineRenderer> load (const juce::String& body, Mode mode = Mode::memory, int numChannels = 2,
                                             int maxVoices = 100, int blockSize = 512)
    {
        VQOfflineRenderer::Options options;
        options.sampleRate = rate;
        options.blockSize = blockSize;
        options.mode = mode;
        options.numChannels = numChannels;
        options.maxVoices = maxVoices;
        auto renderer = std::make_unique<VQOfflineRenderer> (options);
        const auto preset = juce::ValueTree::fromXml ("<Vantelmorrick>" + body + "</Vantelmorrick>");
        EXPECT_TRUE (preset.isValid()) << body;
        const auto loaded = renderer->loadPreset (preset, folder);
        EXPECT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
        return renderer;
    }

    static juce::AudioBuffer<float> play (VQOfflineRenderer& renderer, std::initializer_list<Event> events,
                                          double tailSeconds)
    {
        juce::MidiMessageSequence sequence;
        for (const auto& e : events)
            sequence.addEvent (juce::MidiMessage (e.message, e.seconds));
        // Sorting by timestamp lets a test list its events in any order.
        sequence.sort();
        return renderer.render (sequence, tailSeconds);
    }

    static const float* at (const juce::AudioBuffer<float>& audio, int channel, double seconds)
    {
        // The time is cut to a whole frame. The caller keeps the window inside the render: 0.25 s
        // read from 0.62 s needs about 0.87 * 48000 = 41760 frames.
        return audio.getReadPointer (channel, (int) (seconds * rate));
    }

    static int frames (double seconds) { return (int) (seconds * rate); }

    // Pitch of a window of the left channel.
    static double pitch (const juce::AudioBuffer<float>& audio, double from, double to)
    {
        return VQTestAudio::frequencyOf (at (audio, 0, from), frames (to - from), rate);
    }

    static double level (const juce::AudioBuffer<float>& audio, int channel, double from, double to)
    {
        return VQTestAudio::rms (at (audio, channel, from), frames (to - from));
    }

    // Must stay above folder, which is initialised from scratch.root; members are initialised in
    // the order of their declaration.
    VQTestFolders scratch;
    const juce::File folder = scratch.root;
};

juce::MidiMessage on (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

// A zone that sounds at once at full level and stops quickly on note-off.
const char* const gate = R"(attack="0" decay="0" sustain="1" release="0.01")";
} // namespace

TEST_F (VQRenderTest, notesAnOctaveApartSoundAnOctaveApartInBothEngineModes)
{
    const auto file = sineFile ("a440.wav", 440.0);
    // loopEnd is the last frame of the loop, hence 96000 - 1. The loop holds 880 whole cycles of
    // 440 Hz, so the sine runs on smoothly across the seam.
    const auto body = "<groups><group><sample path=\"" + file + "\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"0\""
                      " loopEnd=\"" + juce::String (frames (2.0) - 1) + "\" " + gate + "/></group></groups>";

    juce::AudioBuffer<float> renders[2];
    for (auto mode : { Mode::memory, Mode::stream })
    {
        SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
        auto renderer = load (body, mode);
        auto audio = play (*renderer, { { 0.0, on (69) }, { 0.5, off (69) }, { 1.0, on (81) }, { 1.5, off (81) },
                                        { 2.0, on (57) }, { 2.5, off (57) } },
                           0.2);
        // The windows start 50 ms after note-on and stop 50 ms before note-off, which keeps the
        // fade-in and the release out of the measurement. One cent at 440 Hz is about 0.25 Hz.
        const auto a4 = pitch (audio, 0.05, 0.45);
        const auto a5 = pitch (audio, 1.05, 1.45);
        const auto a3 = pitch (audio, 2.05, 2.45);
        EXPECT_NEAR (VQTestAudio::cents (a4, 440.0), 0.0, 1.0);
        EXPECT_NEAR (VQTestAudio::cents (a5, 2.0 * a4), 0.0, 1.0) << "an octave up is a ratio of 2";
        EXPECT_NEAR (VQTestAudio::cents (a4, 2.0 * a3), 0.0, 1.0) << "an octave down is a ratio of 1/2";
        // The note-off at 0.5 s with a release of 0.01 s leaves nothing from about 0.51 s on; the
        // window stops before the next note at 1.0 s.
        EXPECT_LT (level (audio, 0, 0.6, 0.95), 1.0e-4) << "note-off with a short release ends the note";
        renders[mode == Mode::memory ? 0 : 1] = std::move (audio);
    }

    // The streamed note plays the same frames as the note from memory.
    ASSERT_EQ (renders[0].getNumSamples(), renders[1].getNumSamples());
    // Largest difference found in the left channel. The fatal length check above keeps the shared
    // index valid for both renders.
    float worst = 0.0f;
    for (int i = 0; i < renders[0].getNumSamples(); ++i)
        worst = juce::jmax (worst, std::abs (renders[0].getSample (0, i) - renders[1].getSample (0, i)));
    EXPECT_LT (worst, 1.0e-5f);
}

TEST_F (VQRenderTest, velocityLayersSwitchExactlyAtTheirBoundaries)
{
    // The two tones lie about 702 cents apart, so a pitch within 1 cent of either one tells which
    // layer played.
    const auto soft = sineFile ("soft.wav", 440.0);
    const auto loud = sineFile ("loud.wav", 660.0);
    auto renderer = load ("<groups><group>"
                          "<sample path=\"" + soft + "\" rootNote=\"69\" loVel=\"0\" hiVel=\"63\" " + gate + "/>"
                          "<sample path=\"" + loud + "\" rootNote=\"69\" loVel=\"64\" hiVel=\"127\" " + gate + "/>"
                          "</group></groups>");

    struct Case { int velocity; double hz; };
    const Case cases[] { { 1, 440.0 }, { 63, 440.0 }, { 64, 660.0 }, { 127, 660.0 } };
    const auto audio = play (*renderer, { { 0.0, on (69, 1) }, { 0.3, off (69) }, { 0.5, on (69, 63) },
                                          { 0.8, off (69) }, { 1.0, on (69, 64) }, { 1.3, off (69) },
                                          { 1.5, on (69, 127) }, { 1.8, off (69) } },
                             0.2);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (cases[i].velocity);
        // Note i starts at 0.5 * i seconds. For i = 2 the window runs from 1.02 to 1.27 s, after
        // the fade-in and before the note-off at 1.3 s.
        const auto start = 0.5 * i + 0.02;
        EXPECT_NEAR (VQTestAudio::cents (pitch (audio, start, start + 0.25), cases[i].hz), 0.0, 1.0);
    }
    // Velocity scales the level (ampVelTrack 1): velocity 1 is faint but present.
    EXPECT_GT (level (audio, 0, 0.02, 0.25), 1.0e-4);
    // Compares velocities 1 and 63, which both play the soft layer, so the difference in level
    // cannot come from the sample.
    EXPECT_LT (level (audio, 0, 0.02, 0.25), level (audio, 0, 0.52, 0.75));
}

TEST_F (VQRenderTest, roundRobinPlaysItsZonesInTurn)
{
    // Three zones on the same key, alike except for their position and tone, so the measured pitch
    // names the position that played.
    juce::String zones;
    const double tones[] { 440.0, 550.0, 660.0 };
    for (int position = 1; position <= 3; ++position)
        zones << "<sample path=\"" << sineFile ("rr" + juce::String (position) + ".wav", tones[position - 1])
              << "\" rootNote=\"69\" seqMode=\"round_robin\" seqLength=\"3\" seqPosition=\"" << position << "\" "
              << gate << "/>";
    auto renderer = load ("<groups><group>" + zones + "</group></groups>");

    // Six notes for three positions make two full rounds, so the wrap from position 3 to 1 is
    // covered twice.
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.3, off (69) }, { 0.5, on (69) }, { 0.8, off (69) },
                                          { 1.0, on (69) }, { 1.3, off (69) }, { 1.5, on (69) }, { 1.8, off (69) },
                                          { 2.0, on (69) }, { 2.3, off (69) }, { 2.5, on (69) }, { 2.8, off (69) } },
                             0.2);
    // Positions advance before the zones are tested, so the first note plays position 2.
    const int expected[] { 2, 3, 1, 2, 3, 1 };
    for (int n = 0; n < 6; ++n)
    {
        SCOPED_TRACE (n);
        const auto start = 0.5 * n + 0.02;
        // Positions count from 1 and the array from 0: n = 0 expects position 2, which is tones[1]
        // = 550 Hz, and n = 2 expects position 1, which is 440 Hz.
        EXPECT_NEAR (VQTestAudio::cents (pitch (audio, start, start + 0.25), tones[expected[n] - 1]), 0.0, 1.0);
    }
}

TEST_F (VQRenderTest, controllerGatedZoneWaitsForItsController)
{
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("gated.wav", 440.0)
                          + "\" rootNote=\"69\" loCC64=\"64\" " + gate + "/></group></groups>");
    // The same note is played before and after the controller moves to 100. The controller comes
    // 0.1 s ahead of the second note, so the zone's lower limit of 64 is already met at its
    // note-on.
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.3, off (69) },
                                          { 0.5, juce::MidiMessage::controllerEvent (1, 64, 100) },
                                          { 0.6, on (69) }, { 0.9, off (69) } },
                             0.2);
    // Compared with exactly 0 instead of a small bound: a zone outside its controller range must
    // add no signal, not just a quiet one.
    EXPECT_EQ (level (audio, 0, 0.0, 0.5), 0.0) << "controller 64 starts at 0, below the zone's range";
    EXPECT_GT (level (audio, 0, 0.62, 0.88), 0.05);
}

TEST_F (VQRenderTest, releaseZoneSoundsAtNoteOff)
{
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("release.wav", 440.0, 0.5)
                          + "\" rootNote=\"69\" trigger=\"release\" " + gate + "/></group></groups>");
    // The sample lasts 0.5 s and starts with the note-off at 0.5 s, so it sounds until 1.0 s. The
    // tail of 1 s leaves room to measure the silence after it.
    const auto audio = play (*renderer, { { 0.0, on (69, 30) }, { 0.5, off (69) } }, 1.0);
    EXPECT_EQ (level (audio, 0, 0.0, 0.5), 0.0);
    EXPECT_GT (level (audio, 0, 0.52, 0.9), 0.05);
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 0.52, 0.9), 440.0), 0.0, 1.0);
    EXPECT_EQ (level (audio, 0, 1.05, 1.45), 0.0) << "a zone without a loop ends with its sample";
}

TEST_F (VQRenderTest, zoneRoutedThroughBusTwoReachesOnlyItsAuxiliaryOutput)
{
    // BUS_2 is the second bus element, counted from 1. The first bus leads to the main output, so
    // a zone sent to the wrong bus would be heard on channels 0 and 1.
    const auto body = "<groups><group><sample path=\"" + sineFile ("bus.wav", 440.0) + "\" rootNote=\"69\""
                      " output1Target=\"BUS_2\" " + gate + "/></group></groups>"
                      "<buses><bus output1Target=\"MAIN_OUTPUT\"/><bus output1Target=\"AUX_STEREO_OUTPUT_1\"/></buses>";
    // With six channels the main output is the pair 0 and 1, and the first auxiliary output is the
    // pair 2 and 3. Channels 4 and 5 must stay silent like the main pair.
    auto renderer = load (body, Mode::memory, 6);
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.5, off (69) } }, 0.1);

    EXPECT_GT (level (audio, 2, 0.05, 0.45), 0.05);
    EXPECT_GT (level (audio, 3, 0.05, 0.45), 0.05);
    for (int channel : { 0, 1, 4, 5 })
        EXPECT_EQ (level (audio, channel, 0.0, 0.6), 0.0) << "channel " << channel;

    // A 2-channel host has no auxiliary output: the bus's route goes nowhere.
    auto stereo = load (body, Mode::memory, 2);
    const auto mainOnly = play (*stereo, { { 0.0, on (69) }, { 0.5, off (69) } }, 0.1);
    EXPECT_EQ (level (mainOnly, 0, 0.0, 0.6), 0.0);
}

TEST_F (VQRenderTest, loopRepeatsWithItsLengthFrameForFrame)
{
    // Noise, so any slip of the loop shows; a loop of 1000 frames from frame 500.
    juce::Random random (7);
    // 3000 frames reach well past the loop's last frame, 1499, so playback that missed the loop
    // end would run into different noise.
    juce::AudioBuffer<float> noise (2, 3000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, random.nextFloat() - 0.5f);
    VQTestAudio::writeWav (folder.getChildFile ("noise.wav"), noise, rate);

    for (auto mode : { Mode::memory, Mode::stream })
    {
        SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
        auto renderer = load (juce::String ("<groups><group><sample path=\"noise.wav\" rootNote=\"60\" loopEnabled=\"true\""
                                            " loopStart=\"500\" loopEnd=\"1499\" ampEnvEnabled=\"false\"/></group></groups>"),
                              mode);
        // Note 60 equals the root note and the file has the render's sample rate, so output frames
        // match sample frames one to one and can be compared exactly. Without a note-off the loop
        // runs to the end of the render.
        const auto audio = play (*renderer, { { 0.0, on (60, 127) } }, 0.5);
        // Frame 600 is past the fade-in and inside the loop of 1499 - 500 + 1 = 1000 frames, so it
        // must return at frame 1600. The bound keeps the later index inside the buffer.
        for (int i = 600; i + 1000 < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (0, i), audio.getSample (0, i + 1000)) << "sample " << i;
        // Silence would repeat perfectly too, so the comparison only counts if the note is heard.
        EXPECT_GT (level (audio, 0, 0.1, 0.4), 0.05);
    }
}

TEST_F (VQRenderTest, everyNoteFadesInOverItsFirstSixtyFourSamples)
{
    // With a constant sample and no amplitude envelope, any change in the output is the gain
    // itself, which makes the ramp directly readable.
    juce::AudioBuffer<float> dc (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.5f, dc.getNumSamples());
    VQTestAudio::writeWav (folder.getChildFile ("dc.wav"), dc, rate);
    auto renderer = load ("<groups><group><sample path=\"dc.wav\" rootNote=\"60\" ampEnvEnabled=\"false\"/></group></groups>");

    // Starting mid-block: the fade is the note's own, not the block's.
    const auto audio = play (*renderer, { { 1000.0 / rate, on (60, 127) } }, 0.1);
    // Read 200 samples after the note's start, well past the ramp. The expected value is 0.5 *
    // 0.7071^3, about 0.1768.
    const auto steady = audio.getSample (0, 1000 + 200);
    EXPECT_NEAR (steady, 0.5f * std::pow (std::sqrt (0.5f), 3.0f), 1.0e-5) << "three centred pan stages";
    EXPECT_EQ (audio.getSample (0, 999), 0.0f);
    // Both the pan gain and the group gain come up from 0 over 64 samples.
    for (int i = 0; i < 64; ++i)
    {
        // The ramp is already 1/64 on the first sample and reaches 1 on the 64th. Two equal ramps
        // multiply, so halfway, at i = 31, the output is 0.5 * 0.5 = a quarter of the steady
        // value.
        const auto ramp = (float) (i + 1) / 64.0f;
        ASSERT_NEAR (audio.getSample (0, 1000 + i), steady * ramp * ramp, 1.0e-6) << i;
    }
    // steady comes from the left channel, so exact equality here also shows that both channels
    // settle at the same gain.
    EXPECT_EQ (audio.getSample (1, 1000 + 64), steady);
}

TEST_F (VQRenderTest, theOldestPlayerIsStolenWhenThePoolRunsOut)
{
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("steal.wav", 440.0)
                              + "\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"0\" loopEnd=\"95999\" " + gate
                              + "/></group></groups>",
                          Mode::memory, 2, /*maxVoices*/ 2);
    // The notes are never released and their sample loops, so both players are still busy when the
    // third note arrives at 0.6 s.
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.3, on (76) }, { 0.6, on (81) } }, 0.5);

    // Measures one frequency within the mix, because the notes overlap and the overall level could
    // not tell which of them still sounds.
    const auto tone = [&] (double hz, double from)
    { return VQTestAudio::toneLevel (at (audio, 0, from), frames (0.25), hz, rate); };
    EXPECT_GT (tone (noteHz (69), 0.32), 0.05);
    EXPECT_GT (tone (noteHz (76), 0.32), 0.05);
    EXPECT_LT (tone (noteHz (69), 0.62), 0.005) << "the first note's player went to the third note";
    EXPECT_GT (tone (noteHz (76), 0.62), 0.05);
    EXPECT_GT (tone (noteHz (81), 0.62), 0.05);
    EXPECT_EQ (renderer->getEngineStatus().playersInUse.load(), 2);
}

TEST_F (VQRenderTest, steadyRenderingAllocatesNothing)
{
    const auto file = sineFile ("steady.wav", 440.0);
    for (auto mode : { Mode::memory, Mode::stream })
    {
        SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
        auto renderer = load ("<groups><group><sample path=\"" + file + "\" rootNote=\"69\" loopEnabled=\"true\""
                              " loopStart=\"1000\" loopEnd=\"90000\" pan=\"30\"/></group></groups>",
                              mode);
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer chord, none;
        for (int note : { 60, 64, 67, 72 })
            chord.addEvent (on (note), 0);
        // The note starts and the first blocks run before counting begins; the test is about
        // steady playback, not about starting notes.
        renderer->renderBlock (block, chord);
        for (int i = 0; i < 4; ++i)
            renderer->renderBlock (block, none);

        // Kept outside the counter's scope so that the expectations run after counting has ended
        // and cannot add to the numbers.
        long allocations = 0, frees = 0;
        {
            const VQAllocationCounter counter;
            // 200 blocks of 512 samples are 102400 samples. The highest note, 72, reads the sample
            // about 1.19 times as fast, so it passes loopEnd while allocations are counted.
            for (int i = 0; i < 200; ++i)
                renderer->renderBlock (block, none);
            allocations = counter.allocations();
            frees = counter.frees();
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        EXPECT_GT (block.getMagnitude (0, 0, 512), 0.05f) << "the chord still sounds";

        // The counter does count: a vector made on this thread shows up.
        const VQAllocationCounter control;
        std::vector<int> made (16);
        EXPECT_EQ (control.allocations(), 1);
    }
}
