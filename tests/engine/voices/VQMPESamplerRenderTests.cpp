/*
 * Renders small instruments offline from timed MIDI events and measures the audio by pitch, level,
 * the strength of single tones or exact samples. A typical test writes its sample files, puts them
 * in a preset text, loads that into a renderer and plays events given in seconds. Several tests
 * repeat in memory and stream mode, since both have to meet the same expectations. Others render
 * block by block, so that they can change the sampler or read its status and the allocation
 * counter between blocks.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/pipeline/VQOfflineRenderer.h"
#include "engine/voices/VQMPESampler.h"
#include "instrument/VQInstrument.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestAudio.h"
#include "support/VQTestRender.h"

#include <cmath>

using Mode = VQOfflineRenderer::EngineMode;
using namespace VQTestRender;
using VQRenderTest = VQTestRender::Fixture;

// The root key is 69, so key 81 plays the file at twice its speed and key 57 at half: 440, 880 and
// 220 Hz. The octaves are compared with the measured a4 rather than with 440, so they test the
// ratio itself.
TEST_F (VQRenderTest, notesAnOctaveApartSoundAnOctaveApartInBothEngineModes)
{
    const auto file = sineFile ("a440.wav", 440.0);
    // loopEnd names the last frame inside the loop, hence the frame count less 1.
    const auto body = "<groups><group><sample path=\"" + file +
                      "\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"0\""
                      " loopEnd=\"" +
                      juce::String (frames (2.0) - 1) + "\" " + gate + "/></group></groups>";

    juce::AudioBuffer<float> renders[2];
    for (auto mode : { Mode::memory, Mode::stream })
    {
        SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
        auto renderer = load (body, mode);
        auto audio = play (*renderer,
                           { { 0.0, on (69) },
                             { 0.5, off (69) },
                             { 1.0, on (81) },
                             { 1.5, off (81) },
                             { 2.0, on (57) },
                             { 2.5, off (57) } },
                           0.2);
        // Each window starts 50 ms after its note-on and ends 50 ms before its note-off, so the
        // start and the release don't disturb the pitch.
        const auto a4 = pitch (audio, 0.05, 0.45);
        const auto a5 = pitch (audio, 1.05, 1.45);
        const auto a3 = pitch (audio, 2.05, 2.45);
        EXPECT_NEAR (VQTestAudio::cents (a4, 440.0), 0.0, 1.0);
        EXPECT_NEAR (VQTestAudio::cents (a5, 2.0 * a4), 0.0, 1.0) << "an octave up is a ratio of 2";
        EXPECT_NEAR (VQTestAudio::cents (a4, 2.0 * a3), 0.0, 1.0) << "an octave down is a ratio of 1/2";
        EXPECT_LT (level (audio, 0, 0.6, 0.95), 1.0e-4) << "note-off with a short release ends the note";
        // Kept for the comparison after the loop, memory at index 0 and stream at 1. The move
        // comes last because the checks above still read the audio.
        renders[mode == Mode::memory ? 0 : 1] = std::move (audio);
    }

    // The streamed note plays the same frames as the note from memory.
    ASSERT_EQ (renders[0].getNumSamples(), renders[1].getNumSamples());
    float worst = 0.0f;
    for (int i = 0; i < renders[0].getNumSamples(); ++i)
        worst = juce::jmax (worst, std::abs (renders[0].getSample (0, i) - renders[1].getSample (0, i)));
    EXPECT_LT (worst, 1.0e-5f);
}

// The two layers hold different tones, so the pitch tells which one played. Velocities 63 and 64
// are the neighbours on either side of the switch, 1 and 127 the outer ends.
TEST_F (VQRenderTest, velocityLayersSwitchExactlyAtTheirBoundaries)
{
    const auto soft = sineFile ("soft.wav", 440.0);
    const auto loud = sineFile ("loud.wav", 660.0);
    auto renderer = load ("<groups><group>"
                          "<sample path=\"" +
                          soft + "\" rootNote=\"69\" loVel=\"0\" hiVel=\"63\" " + gate +
                          "/>"
                          "<sample path=\"" +
                          loud + "\" rootNote=\"69\" loVel=\"64\" hiVel=\"127\" " + gate +
                          "/>"
                          "</group></groups>");

    struct Case
    {
        int velocity;
        double hz;
    };
    // In the order of the notes below, which start every 0.5 s, so the index gives both the
    // expected tone and the time.
    const Case cases[]{ { 1, 440.0 }, { 63, 440.0 }, { 64, 660.0 }, { 127, 660.0 } };
    const auto audio = play (*renderer,
                             { { 0.0, on (69, 1) },
                               { 0.3, off (69) },
                               { 0.5, on (69, 63) },
                               { 0.8, off (69) },
                               { 1.0, on (69, 64) },
                               { 1.3, off (69) },
                               { 1.5, on (69, 127) },
                               { 1.8, off (69) } },
                             0.2);
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (cases[i].velocity);
        // The window opens 20 ms into the note and closes after 0.27 s, before the note-off at 0.3
        // s.
        const auto start = 0.5 * i + 0.02;
        EXPECT_NEAR (VQTestAudio::cents (pitch (audio, start, start + 0.25), cases[i].hz), 0.0, 1.0);
    }
    // Velocity scales the level (ampVelTrack 1): velocity 1 is faint but present.
    EXPECT_GT (level (audio, 0, 0.02, 0.25), 1.0e-4);
    // Velocities 1 and 63 play the same file, so the difference in level comes from velocity
    // alone.
    EXPECT_LT (level (audio, 0, 0.02, 0.25), level (audio, 0, 0.52, 0.75));
}

TEST_F (VQRenderTest, roundRobinPlaysItsZonesInTurn)
{
    juce::String zones;
    // One tone for each position, so the measured pitch shows which zone of the cycle sounded.
    const double tones[]{ 440.0, 550.0, 660.0 };
    for (int position = 1; position <= 3; ++position)
        zones << "<sample path=\"" << sineFile ("rr" + juce::String (position) + ".wav", tones[position - 1])
              << "\" rootNote=\"69\" seqMode=\"round_robin\" seqLength=\"3\" seqPosition=\"" << position << "\" "
              << gate << "/>";
    auto renderer = load ("<groups><group>" + zones + "</group></groups>");

    // Six notes go through the three positions twice, so the wrap from 3 back to 1 is tested as
    // well as the order.
    const auto audio = play (*renderer,
                             { { 0.0, on (69) },
                               { 0.3, off (69) },
                               { 0.5, on (69) },
                               { 0.8, off (69) },
                               { 1.0, on (69) },
                               { 1.3, off (69) },
                               { 1.5, on (69) },
                               { 1.8, off (69) },
                               { 2.0, on (69) },
                               { 2.3, off (69) },
                               { 2.5, on (69) },
                               { 2.8, off (69) } },
                             0.2);
    // Positions advance before the zones are tested, so the first note plays position 2.
    const int expected[]{ 2, 3, 1, 2, 3, 1 };
    for (int n = 0; n < 6; ++n)
    {
        SCOPED_TRACE (n);
        const auto start = 0.5 * n + 0.02;
        // Positions count from 1 and the array from 0: the first note expects position 2, which is
        // tones[1], 550 Hz.
        EXPECT_NEAR (VQTestAudio::cents (pitch (audio, start, start + 0.25), tones[expected[n] - 1]), 0.0, 1.0);
    }
}

// The same key is played twice, once before and once after controller 64 reaches 100, which lies
// above the zone's lower limit of 64.
TEST_F (VQRenderTest, controllerGatedZoneWaitsForItsController)
{
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("gated.wav", 440.0) +
                          "\" rootNote=\"69\" loCC64=\"64\" " + gate + "/></group></groups>");
    const auto audio = play (*renderer,
                             { { 0.0, on (69) },
                               { 0.3, off (69) },
                               { 0.5, juce::MidiMessage::controllerEvent (1, 64, 100) },
                               { 0.6, on (69) },
                               { 0.9, off (69) } },
                             0.2);
    EXPECT_EQ (level (audio, 0, 0.0, 0.5), 0.0) << "controller 64 starts at 0, below the zone's range";
    // Controller 64 is also the sustain pedal, so the window closes before the note-off at 0.9 s
    // and doesn't depend on how long the note is held after it.
    EXPECT_GT (level (audio, 0, 0.62, 0.88), 0.05);
}

TEST_F (VQRenderTest, releaseZoneSoundsAtNoteOff)
{
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("release.wav", 440.0, 0.5) +
                          "\" rootNote=\"69\" trigger=\"release\" " + gate + "/></group></groups>");
    const auto audio = play (*renderer, { { 0.0, on (69, 30) }, { 0.5, off (69) } }, 1.0);
    // Exactly 0, not merely quiet: no player may run before the note-off.
    EXPECT_EQ (level (audio, 0, 0.0, 0.5), 0.0);
    EXPECT_GT (level (audio, 0, 0.52, 0.9), 0.05);
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 0.52, 0.9), 440.0), 0.0, 1.0);
    EXPECT_EQ (level (audio, 0, 1.05, 1.45), 0.0) << "a zone without a loop ends with its sample";
}

TEST_F (VQRenderTest, zoneRoutedThroughBusTwoReachesOnlyItsAuxiliaryOutput)
{
    const auto body = "<groups><group><sample path=\"" + sineFile ("bus.wav", 440.0) +
                      "\" rootNote=\"69\""
                      " output1Target=\"BUS_2\" " +
                      gate +
                      "/></group></groups>"
                      "<buses><bus output1Target=\"MAIN_OUTPUT\"/><bus output1Target=\"AUX_STEREO_OUTPUT_1\"/></buses>";
    // Six output channels make three stereo pairs: the main output on 0 and 1, the first auxiliary
    // output on 2 and 3, and one more pair that has to stay silent.
    auto renderer = load (body, Mode::memory, 6);
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.5, off (69) } }, 0.1);

    EXPECT_GT (level (audio, 2, 0.05, 0.45), 0.05);
    EXPECT_GT (level (audio, 3, 0.05, 0.45), 0.05);
    for (int channel : { 0, 1, 4, 5 })
        EXPECT_EQ (level (audio, channel, 0.0, 0.6), 0.0) << "channel " << channel;

    // A 2-channel host has no auxiliary output: the bus's route goes nowhere.
    auto stereo = load (body, Mode::memory, 2);
    const auto mainOnly = play (*stereo, { { 0.0, on (69) }, { 0.5, off (69) } }, 0.1);
    // The sound must not fall back to the main output when its target doesn't exist.
    EXPECT_EQ (level (mainOnly, 0, 0.0, 0.6), 0.0);
}

// At the root key, output sample i is frame i of the file until the loop's end, so from the loop
// on every sample has to equal the one 1000 samples later. Frame 1499 is the last in the loop, and
// 500 to 1499 makes 1000 frames.
TEST_F (VQRenderTest, loopRepeatsWithItsLengthFrameForFrame)
{
    // Noise, so any slip of the loop shows; a loop of 1000 frames from frame 500.
    juce::Random random (7);
    juce::AudioBuffer<float> noise (2, 3000);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, random.nextFloat() - 0.5f);
    VQTestAudio::writeWav (folder.getChildFile ("noise.wav"), noise, rate);

    for (auto mode : { Mode::memory, Mode::stream })
    {
        SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
        // The amp envelope is off, so the gain stays constant once the note has faded in and the
        // samples can be compared exactly.
        auto renderer =
            load (juce::String ("<groups><group><sample path=\"noise.wav\" rootNote=\"60\" loopEnabled=\"true\""
                                " loopStart=\"500\" loopEnd=\"1499\" ampEnvEnabled=\"false\"/></group></groups>"),
                  mode);
        const auto audio = play (*renderer, { { 0.0, on (60, 127) } }, 0.5);
        // Sample 600 is inside the loop and past the note's 64-sample fade-in. The bound keeps i +
        // 1000 inside the render.
        for (int i = 600; i + 1000 < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (0, i), audio.getSample (0, i + 1000)) << "sample " << i;
        // Silence would pass the comparison above, so the render has to be audible too.
        EXPECT_GT (level (audio, 0, 0.1, 0.4), 0.05);
    }
}

// A constant signal makes the output equal to the gain, so the fade can be read straight from the
// samples.
TEST_F (VQRenderTest, everyNoteFadesInOverItsFirstSixtyFourSamples)
{
    juce::AudioBuffer<float> dc (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.5f, dc.getNumSamples());
    VQTestAudio::writeWav (folder.getChildFile ("dc.wav"), dc, rate);
    auto renderer =
        load ("<groups><group><sample path=\"dc.wav\" rootNote=\"60\" ampEnvEnabled=\"false\"/></group></groups>");

    // Starting mid-block: the fade is the note's own, not the block's.
    const auto audio = play (*renderer, { { 1000.0 / rate, on (60, 127) } }, 0.1);
    // 200 samples after the start the fade is long over. The level is 0.5 * 0.7071 * 0.7071 *
    // 0.7071, about 0.1768.
    const auto steady = audio.getSample (0, 1000 + 200);
    EXPECT_NEAR (steady, 0.5f * std::pow (std::sqrt (0.5f), 3.0f), 1.0e-5) << "three centred pan stages";
    EXPECT_EQ (audio.getSample (0, 999), 0.0f);
    // Both the pan gain and the group gain come up from 0 over 64 samples.
    for (int i = 0; i < 64; ++i)
    {
        // The ramp is squared because two gains rise together: at i = 31 each is at 0.5 and the
        // output at a quarter. At i = 63 it reaches 1, so the 64th sample is already at full
        // level.
        const auto ramp = (float) (i + 1) / 64.0f;
        ASSERT_NEAR (audio.getSample (0, 1000 + i), steady * ramp * ramp, 1.0e-6) << i;
    }
    // The right channel has to come out of its fade at the same level as the left, since all pans
    // are centred.
    EXPECT_EQ (audio.getSample (1, 1000 + 64), steady);
}

TEST_F (VQRenderTest, aPlainNoteRendersTheSameSamplesAtEveryHostBlockSize)
{
    // Fade-in, pan and gain ramps, every envelope stage and a glide, starting and ending mid-block,
    // so a ramp, envelope or glide step that restarted at a block edge would show.
    const auto file = sineFile ("a440.wav", 440.0, 1.0);
    // The group and the zone pan to different sides, so both pan stages have gains that differ
    // from their centred values and between the channels.
    const auto zone = [&] (const juce::String& attributes)
    {
        return "<groups><group pan=\"-20\"><sample path=\"" + file +
               "\" rootNote=\"69\" pan=\"30\" attack=\"0.01\" decay=\"0.05\" sustain=\"0.6\" release=\"0.03\" " +
               attributes + "/></group></groups>";
    };
    struct Case
    {
        const char* name;
        juce::String body;
        std::vector<Event> events;
    };
    // 1001 is not a multiple of 64, 100 or 1024, so with those sizes the first note starts inside
    // a block. In the gliding case the second key goes down while the first is still held.
    const Case cases[]{
        { "one note", zone (""), { { 1001.0 / rate, on (69, 90) }, { 0.15, off (69) } } },
        { "gliding note",
          zone ("glideMode=\"always\" glideTime=\"0.05\""),
          { { 1001.0 / rate, on (69, 90) }, { 0.05, on (74, 90) }, { 0.1, off (69) }, { 0.15, off (74) } } },
    };
    for (const auto& c : cases)
        for (auto mode : { Mode::memory, Mode::stream })
        {
            SCOPED_TRACE (c.name);
            SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
            juce::AudioBuffer<float> reference;
            // Blocks of one sample come first and give the reference: there, every sample is a
            // block edge, so nothing can depend on a block's length.
            for (int blockSize : { 1, 7, 64, 100, 1024 })
            {
                SCOPED_TRACE (blockSize);
                auto renderer = load (c.body, mode, 2, 100, blockSize);
                juce::MidiMessageSequence sequence;
                for (const auto& e : c.events)
                    sequence.addEvent (juce::MidiMessage (e.message, e.seconds));
                // A sequence is rendered in time order, whatever order the events were listed in.
                sequence.sort();
                auto audio = renderer->render (sequence, 0.1);
                // An empty reference marks the first block size. It is also checked for sound and
                // for silence, so that the later sizes aren't compared with a blank render.
                if (reference.getNumSamples() == 0)
                {
                    EXPECT_GT (level (audio, 0, 0.05, 0.1), 0.02);
                    // The last note-off is at 0.15 s and the release takes 0.03 s, so the note is
                    // over by about 0.18 s.
                    EXPECT_EQ (level (audio, 0, 0.2, 0.25), 0.0) << "the release has ended";
                    reference = std::move (audio);
                    continue;
                }
                // Checked before the samples, because the loop below reads the reference with this
                // render's length.
                ASSERT_EQ (audio.getNumSamples(), reference.getNumSamples());
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < audio.getNumSamples(); ++i)
                        ASSERT_EQ (audio.getSample (ch, i), reference.getSample (ch, i))
                            << "channel " << ch << " sample " << i;
            }
        }
}

// Three notes start without a note-off and only two players exist. The loop keeps each of them
// sounding, so the first can fall silent only by being stolen.
TEST_F (VQRenderTest, theOldestPlayerIsStolenWhenThePoolRunsOut)
{
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("steal.wav", 440.0) +
                              "\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"0\" loopEnd=\"95999\" " + gate +
                              "/></group></groups>",
                          Mode::memory, 2, /*maxVoices*/ 2);
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.3, on (76) }, { 0.6, on (81) } }, 0.5);

    // Measures a quarter of a second from the given time. The full name is needed because this
    // lambda hides the helper it calls.
    const auto tone = [&] (double hz, double from) { return VQTestRender::tone (audio, hz, from, from + 0.25); };
    EXPECT_GT (tone (noteHz (69), 0.32), 0.05);
    EXPECT_GT (tone (noteHz (76), 0.32), 0.05);
    EXPECT_LT (tone (noteHz (69), 0.62), 0.005) << "the first note's player went to the third note";
    EXPECT_GT (tone (noteHz (76), 0.62), 0.05);
    EXPECT_GT (tone (noteHz (81), 0.62), 0.05);
    const auto& status = renderer->getEngineStatus();
    EXPECT_EQ (status.playersInUse.load(), 2);
    // The stolen player is reused, not added to, so the peak stays at 2 although three notes
    // started.
    EXPECT_EQ (status.peakPlayersInUse.load(), 2);
    EXPECT_EQ (status.stolenPlayers.load(), 1) << "the steal is counted, so a render can report it";
    EXPECT_EQ (status.droppedNotes.load(), 0);
}

// Covers starting notes, steady rendering and ending notes, with modulators at work. The first two
// blocks are rendered uncounted, and the control at the end shows that a count of 0 means
// something.
TEST_F (VQRenderTest, renderingAndNoteHandlingAllocateNothing)
{
    const auto file = sineFile ("steady.wav", 440.0);
    for (auto mode : { Mode::memory, Mode::stream })
    {
        SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
        auto renderer = load ("<groups><group><sample path=\"" + file +
                                  "\" rootNote=\"69\" loopEnabled=\"true\""
                                  " loopStart=\"1000\" loopEnd=\"90000\" pan=\"30\" release=\"0.05\"/>"
                                  "<sample path=\"" +
                                  file +
                                  "\" rootNote=\"69\" onLoCC1=\"1\" onHiCC1=\"127\"/>"
                                  "</group></groups>"
                                  // Sources of both scopes: voice banks start with every note.
                                  "<modulators>"
                                  "<lfo frequency=\"3\"><binding level=\"instrument\" type=\"amp\""
                                  " parameter=\"PAN\" modBehavior=\"add\" translation=\"linear\""
                                  " translationOutputMin=\"-0.3\" translationOutputMax=\"0.3\"/></lfo>"
                                  "<midiCC number=\"1\"><binding level=\"instrument\" type=\"amp\""
                                  " parameter=\"GLOBAL_TUNING\" modBehavior=\"add\"/></midiCC>"
                                  "<envelope scope=\"voice\" attack=\"0.1\" sustain=\"0.8\"><binding"
                                  " level=\"group\" type=\"amp\" parameter=\"AMP_VOLUME\" groupIndex=\"0\"/>"
                                  "</envelope>"
                                  "<lfo scope=\"voice\" shape=\"square\"><binding level=\"group\""
                                  " type=\"amp\" parameter=\"PAN\" groupIndex=\"0\" modBehavior=\"add\""
                                  " translation=\"linear\" translationOutputMin=\"-0.3\""
                                  " translationOutputMax=\"0.3\"/></lfo>"
                                  "<mpePressure scope=\"voice\" risingSmoothingTime=\"20\"><binding"
                                  " level=\"group\" type=\"amp\" parameter=\"GROUP_TUNING\" groupIndex=\"0\""
                                  " modBehavior=\"add\"/></mpePressure>"
                                  "</modulators>",
                              mode);
        juce::AudioBuffer<float> block (2, 512);
        // The buffers are filled here, outside the counted stretch, and used again for each count.
        juce::MidiBuffer chord, release, none;
        for (int note : { 60, 64, 67, 72 })
        {
            chord.addEvent (on (note), 10);
            release.addEvent (off (note), 10);
        }
        // Controller 1 at 20 is inside the second zone's range of 1 to 127, so the chord also
        // starts a sound by controller. The bend, pressure and timbre that follow give the
        // expression sources something to handle.
        chord.addEvent (juce::MidiMessage::controllerEvent (1, 1, 20), 40);
        chord.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 50);
        chord.addEvent (juce::MidiMessage::channelPressureChange (1, 70), 60);
        chord.addEvent (juce::MidiMessage::controllerEvent (1, 74, 90), 70);
        release.addEvent (juce::MidiMessage::controllerEvent (1, 1, 30), 40);

        // The framework's MIDI handling allocates once, at its first event; warm it up.
        renderer->renderBlock (block, chord);
        // Rendering the release as well means the first counted chord starts from released keys,
        // as the later one does.
        renderer->renderBlock (block, release);

        // The C allocator is counted too: a note list that grows or shrinks shows up.
        const auto countAllocations = [&] (const juce::MidiBuffer& first, int blocks)
        {
            // Counts from here to the return, so the first block with its MIDI and all the quiet
            // blocks after it are included.
            const VQAllocationCounter counter;
            renderer->renderBlock (block, first);
            for (int i = 1; i < blocks; ++i)
                renderer->renderBlock (block, none);
            return std::pair{ counter.allocations(), counter.frees() };
        };
        EXPECT_EQ (countAllocations (chord, 200), std::pair (0L, 0L)) << "notes starting, then steady rendering";
        // The block still holds the last of the 200 renders, which proves that the count was taken
        // with notes sounding.
        EXPECT_GT (block.getMagnitude (0, 0, 512), 0.05f) << "the chord still sounds";
        EXPECT_EQ (countAllocations (release, 20), std::pair (0L, 0L)) << "notes ending";
        // A second start shows that ending the notes left everything in place to be used again.
        EXPECT_EQ (countAllocations (chord, 20), std::pair (0L, 0L)) << "notes starting again";

        // The counter does count: a vector made on this thread shows up.
        const VQAllocationCounter control;
        std::vector<int> made (16);
        EXPECT_EQ (control.allocations(), 1);
    }
}

// Drives the engine with dense random MIDI while the voice limit and the tags change between
// blocks. The zones cover a tag with a polyphony limit, one that silences another, a controller
// trigger and a release trigger, so the notes also steal and silence each other.
TEST_F (VQRenderTest, stormsControllersTagChangesAndPoolResizesAllocateNothingOnTheAudioPath)
{
    // Only the audio thread's work is counted: the engine changes between blocks are the message
    // thread's, made while rendering goes on.
    const auto file = sineFile ("storm.wav", 440.0);
    for (auto mode : { Mode::memory, Mode::stream })
    {
        SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
        auto renderer = load ("<tags><tag name=\"two\" polyphony=\"2\"/><tag name=\"hat\"/></tags>"
                              "<groups><group><sample path=\"" +
                                  file +
                                  "\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"1000\" loopEnd=\"90000\""
                                  " tags=\"two\" silencedByTags=\"hat\" release=\"0.02\"/>"
                                  "<sample path=\"" +
                                  file + "\" rootNote=\"69\" loNote=\"80\" hiNote=\"90\" tags=\"hat\" " + gate +
                                  "/>"
                                  "<sample path=\"" +
                                  file +
                                  "\" rootNote=\"69\" onLoCC1=\"1\" onHiCC1=\"127\"/>"
                                  "<sample path=\"" +
                                  file + "\" rootNote=\"69\" trigger=\"release\" " + gate +
                                  "/>"
                                  "</group></groups>",
                              mode, 2, 24, 128);
        // The sampler is used directly, because the changes below go to it between blocks and not
        // through MIDI.
        auto& sampler = renderer->getSampler();
        juce::AudioBuffer<float> block (2, 128);

        juce::Random random (1234);
        SCOPED_TRACE ("seed 1234");
        // Notes on member channels with their expression, and master-channel bends and pedals.
        const auto stormBlock = [&random]
        {
            juce::MidiBuffer midi;
            for (int e = 0; e < 24; ++e)
            {
                // Keys 48 to 95 take in the hat zone's 80 to 90, so some notes silence the looped
                // zone and others don't.
                const auto note = 48 + random.nextInt (48);
                const auto channel = 1 + random.nextInt (4);
                const auto at = random.nextInt (128);
                switch (random.nextInt (8))
                {
                    case 0:
                        midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), at);
                        break;
                    case 1:
                        midi.addEvent (juce::MidiMessage::channelPressureChange (channel, random.nextInt (128)), at);
                        break;
                    case 2:
                        midi.addEvent (juce::MidiMessage::controllerEvent (channel, 74, random.nextInt (128)), at);
                        break;
                    case 3:
                        // Channel 1 is the master channel of the lower zone, so these bends and
                        // pedals reach the notes on its member channels.
                        midi.addEvent (random.nextBool()
                                           ? juce::MidiMessage::pitchWheel (1, random.nextInt (16384))
                                           : juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0),
                                       at);
                        break;
                    case 4:
                    case 5:
                        midi.addEvent (on (note, 1 + random.nextInt (127), channel), at);
                        break;
                    // Two cases of eight end notes, as many as start them. Many name a key that
                    // isn't held, which has to be harmless and allocate nothing as well.
                    default:
                        midi.addEvent (off (note, channel), at);
                        break;
                }
            }
            // Every block moves controller 1, and its values take in 0, outside the third zone's
            // range of 1 to 127, as well as values inside it.
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)), random.nextInt (128));
            return midi;
        };

        // The framework's MIDI handling allocates once, at its first event; warm it up.
        for (int i = 0; i < 4; ++i)
            renderer->renderBlock (block, stormBlock());

        // The C allocator is counted in every block, the note storms' included.
        long allocations = 0, frees = 0;
        for (int i = 0; i < 400; ++i)
        {
            // Built before the counter exists, since filling a MidiBuffer allocates. The inner
            // scope then ends the count before the engine changes below.
            const auto midi = stormBlock();
            {
                const VQAllocationCounter counter;
                renderer->renderBlock (block, midi);
                allocations += counter.allocations();
                frees += counter.frees();
            }
            // The limit alternates: 8 at i = 25, 125 and so on, 24 at 75, 175 and so on. It
            // therefore shrinks while notes are sounding and later grows again.
            if (i % 50 == 25)
                sampler.setMaxVoices (i % 100 == 25 ? 8 : 24);
            // Ten new tags are added, at i = 10, 50 and so on up to 370. The instrument gets the
            // tag first, so that the sampler finds it when it refreshes.
            if (i % 40 == 10)
            {
                renderer->getInstrument().getOrCreateTagIndex ("added" + juce::String (i));
                sampler.refreshTags();
            }
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
        // An engine that had gone silent would allocate nothing either, so some voice has to be
        // active at the end.
        EXPECT_GT (renderer->getEngineStatus().activeControllerVoices.load() +
                       renderer->getEngineStatus().activeNoteVoices.load(),
                   0)
            << "the storm still sounds";
    }
}

TEST_F (VQRenderTest, mpeAndLegacySettingsDecideWhichNotesSoundBendAndSustain)
{
    // Two keys held on channel 2, then a full bend up there: a twelve-semitone range on the
    // member channel moves the newer note in MPE, every note of the channel in legacy mode.
    const auto file = sineFile ("bend.wav", 440.0);
    const auto body = "<groups><group><sample path=\"" + file + "\" rootNote=\"69\" loopEnabled=\"true\"" +
                      " loopStart=\"0\" loopEnd=\"" + juce::String (frames (2.0) - 1) + "\" " + gate +
                      "/></group></groups>";
    // The two keys are a fifth apart, so the bent and unbent tones, about 440, 659, 880 and 1319
    // Hz, can be told apart.
    const auto a4 = noteHz (69), e5 = noteHz (76);
    struct Case
    {
        bool legacy;
        double sounding[2]; // after the bend
        double silent[2];
    };
    // In MPE only the newer key 76 moves up an octave, so 440 and 1319 Hz sound. In legacy mode
    // both keys move, so 880 and 1319 Hz sound.
    for (const auto& c :
         { Case{ false, { a4, 2.0 * e5 }, { e5, 2.0 * a4 } }, Case{ true, { 2.0 * a4, 2.0 * e5 }, { a4, e5 } } })
    {
        SCOPED_TRACE (c.legacy ? "legacy" : "MPE");
        auto renderer = load (body);
        auto& sampler = renderer->getSampler();
        if (c.legacy)
        {
            // The range excludes its end, so { 2, 4 } means channels 2 and 3. Its bend range of 12
            // equals the member range in the MPE branch, so only the tracking differs.
            sampler.enableLegacyMode (12, { 2, 4 });
            sampler.setPitchbendTrackingMode (juce::MPEInstrument::allNotesOnChannel);
        }
        else
        {
            juce::MPEZoneLayout layout;
            layout.setLowerZone (15, 12, 2);
            sampler.setZoneLayout (layout);
            sampler.setPitchbendTrackingMode (juce::MPEInstrument::lastNotePlayedOnChannel);
        }
        const auto audio = play (*renderer,
                                 { { 0.0, on (69, 100, 2) },
                                   { 0.05, on (76, 100, 2) },
                                   { 0.3, juce::MidiMessage::pitchWheel (2, 16383) },
                                   { 0.6, off (69, 2) },
                                   { 0.6, off (76, 2) } },
                                 0.1);
        // Before the bend both keys sound at their own pitch in either mode, so a tone missing
        // later was moved by the bend.
        EXPECT_GT (tone (audio, a4, 0.1, 0.25), 0.05);
        EXPECT_GT (tone (audio, e5, 0.1, 0.25), 0.05);
        for (auto hz : c.sounding)
            EXPECT_GT (tone (audio, hz, 0.35, 0.55), 0.05) << hz;
        // A bent note has to leave its old pitch, and in MPE the older key must not appear an
        // octave higher.
        for (auto hz : c.silent)
            EXPECT_LT (tone (audio, hz, 0.35, 0.55), 0.005) << hz;
    }

    // Legacy mode: only the chosen channels play, and each channel's sustain pedal holds its notes.
    auto renderer = load (body);
    // A new renderer, so no notes or bends remain from the cases above. Channel 5 lies outside the
    // range, channel 3 inside it.
    renderer->getSampler().enableLegacyMode (2, { 2, 4 });
    const auto audio = play (*renderer,
                             { { 0.0, juce::MidiMessage::controllerEvent (3, 64, 127) },
                               { 0.0, on (69, 100, 5) },
                               { 0.2, on (69, 100, 3) },
                               { 0.3, off (69, 3) },
                               { 0.6, juce::MidiMessage::controllerEvent (3, 64, 0) } },
                             0.3);
    EXPECT_LT (level (audio, 0, 0.05, 0.15), 1.0e-4) << "channel 5 is outside the range";
    // The key is released at 0.3 s and the pedal at 0.6 s, so this window lies between the two and
    // the next one after both.
    EXPECT_GT (level (audio, 0, 0.4, 0.55), 0.05) << "the pedal holds the released key";
    EXPECT_LT (level (audio, 0, 0.7, 0.85), 1.0e-4) << "the pedal's release ends it";
}

// Two renderers are prepared alike for 256 samples. One is given eight blocks of that size, the
// other a single block of 2048, and the samples have to be identical.
TEST_F (VQRenderTest, hostBlocksLongerThanPreparedRenderAsThePreparedPiecesWould)
{
    // Through a bus, with a master volume, so every stage that writes at a block offset takes part.
    const auto body = "<groups volume=\"0.5\"><group><sample path=\"" + sineFile ("long.wav", 440.0) +
                      "\" rootNote=\"69\" output1Target=\"BUS_1\" " + gate + "/></group></groups>" +
                      "<buses><bus output1Target=\"MAIN_OUTPUT\"/></buses>";
    auto prepared = load (body, Mode::memory, 2, 100, 256);
    auto longer = load (body, Mode::memory, 2, 100, 256);

    juce::MidiBuffer noteOn;
    noteOn.addEvent (on (69, 127), 0);
    juce::AudioBuffer<float> expected (2, 2048), piece (2, 256);
    for (int start = 0; start < 2048; start += 256)
    {
        // Only the first piece carries the note-on. The others are sent an empty buffer, or the
        // note would start again every 256 samples.
        prepared->renderBlock (piece, start == 0 ? noteOn : juce::MidiBuffer());
        for (int ch = 0; ch < 2; ++ch)
            expected.copyFrom (ch, start, piece, ch, 0, 256);
    }

    juce::AudioBuffer<float> whole (2, 2048);
    longer->renderBlock (whole, noteOn);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (whole.getSample (0, i), expected.getSample (0, i)) << "sample " << i;
    // Measured in the second half, after the fade-in. The expected peak is 0.5 * 0.5 * 0.3536,
    // about 0.088, where one half is the master volume.
    EXPECT_NEAR (whole.getMagnitude (0, 1024, 1024), 0.5f * 0.5f * std::pow (std::sqrt (0.5f), 3.0f), 1.0e-3)
        << "the master volume halves the bus's sound";
}

// Follows one note-on through a load: it is dropped while the flag is set, is not played late once
// the flag is cleared, and sounds only when it is sent again.
TEST_F (VQRenderTest, aFlaggedLoadKeepsBlocksSilentAndIgnoresTheirMidi)
{
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("load.wav", 440.0) + "\" rootNote=\"69\" " +
                          gate + "/></group></groups>");
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer noteOn;
    noteOn.addEvent (on (69), 0);

    renderer->getSampler().setLoadInProgress (true);
    renderer->renderBlock (block, noteOn);
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    EXPECT_EQ (renderer->getEngineStatus().playersInUse.load(), 0) << "the note-on was not taken";

    renderer->getSampler().setLoadInProgress (false);
    // An empty block comes first after the flag is cleared, so a note-on kept back from the load
    // would be heard here.
    renderer->renderBlock (block, {});
    EXPECT_EQ (block.getMagnitude (0, 512), 0.0f);
    renderer->renderBlock (block, noteOn);
    EXPECT_GT (block.getMagnitude (0, 512), 0.05f);
}
