/*
 * Renders short presets through the offline renderer and measures the audio to check that
 * modulators reach volume, pan and tuning. Most tests loop a sample of constant level, so any
 * change in the output comes from the gain, and pitch is measured on a sine instead. Later tests
 * edit the live modulator tree between or during renders and check that the sound follows, that
 * both banks number targets in one table, and that rendering allocates nothing. The edits act on
 * the instrument's own tree, so no reload is needed.
 */
#include <gtest/gtest.h>

#include "engine/modulation/VQModulationData.h"
#include "engine/modulation/VQModulationTargets.h"
#include "engine/modulation/VQModulator.h"
#include "engine/pipeline/VQOfflineRenderer.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/voices/VQMPESamplerVoice.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/VQInstrument.h"
#include "support/VQAllocationCounter.h"
#include "support/VQTestAudio.h"
#include "support/VQTestRender.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <numeric>
#include <thread>

using namespace VQTestRender;

namespace
{
struct VQModulationRenderTest : Fixture
{
    // A looped sample of constant level: the rendered signal is the gain itself.
    juce::String constantFile()
    {
        // Both channels carry 0.5 for two seconds. The file goes into the test folder and only its
        // name is returned, as presets refer to samples by relative path.
        juce::AudioBuffer<float> level (2, frames (2.0));
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (level.getWritePointer (ch), 0.5f, level.getNumSamples());
        VQTestAudio::writeWav (folder.getChildFile ("level.wav"), level, rate);
        return "level.wav";
    }

    // One group with one looping zone at full level, and the given modulators.
    juce::String preset (const juce::String& file, const juce::String& modulators)
    {
        // Root note 69 makes note 69 play at the recorded pitch. The loop end is the index of the
        // last frame, one less than the length.
        return "<groups><group><sample path=\"" + file + "\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"0\" " +
               "loopEnd=\"" + juce::String (frames (2.0) - 1) + "\" " + gate + "/></group></groups><modulators>" +
               modulators + "</modulators>";
    }

    // Copies the span from one channel, so a test may alter it without touching the audio. The
    // span must lie inside the rendered length.
    static std::vector<float> window (const juce::AudioBuffer<float>& audio, int channel, double from, double to)
    {
        const auto* start = at (audio, channel, from);
        return { start, start + frames (to - from) };
    }
};

// Maps the source's range linearly onto a gain from 0 to 1. Global and voice sources both use this
// text, which gives them the same target.
constexpr const char* instrumentVolume = R"(<binding level="instrument" type="amp" parameter="AMP_VOLUME"
    translation="linear" translationOutputMin="0" translationOutputMax="1"/>)";
} // namespace

TEST_F (VQModulationRenderTest, globalLfoOnTheInstrumentVolumeSwingsAtItsRateByItsAmount)
{
    const auto file = constantFile();
    double depths[2]{};
    const char* amounts[]{ "1", "0.5" };
    // Two renders differ only in the amount, so the ratio of their swings shows its effect
    // whatever the overall gain.
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (amounts[i]);
        auto renderer = load (preset (file, juce::String ("<lfo frequency=\"5\" modAmount=\"") + amounts[i] + "\">" +
                                                instrumentVolume + "</lfo>"));
        const auto audio = play (*renderer, { { 0.0, on (69) } }, 3.0);

        // Two seconds at 5 Hz are ten full periods, taken clear of the note's start.
        auto swing = window (audio, 0, 0.5, 2.5);
        // The steady level is taken off so that the frequency estimate sees the swing alone.
        const auto mean = std::accumulate (swing.begin(), swing.end(), 0.0) / (double) swing.size();
        for (auto& s : swing)
            s -= (float) mean;
        EXPECT_NEAR (VQTestAudio::frequencyOf (swing.data(), (int) swing.size(), rate), 5.0, 5.0 * 0.02);
        const auto [low, high] = std::minmax_element (swing.begin(), swing.end());
        depths[i] = *high - *low;
    }
    // Stops here if the first render hardly swings, since the ratio below would then mean nothing.
    ASSERT_GT (depths[0], 0.1);
    EXPECT_NEAR (depths[1] / depths[0], 0.5, 0.03) << "half the amount, half the swing";
}

TEST_F (VQModulationRenderTest, voiceEnvelopeOnTheGroupTuningGlidesThePitch)
{
    // A linear one-second attack that adds up to an octave to the group's tuning.
    auto renderer = load (preset (sineFile ("a440.wav", 440.0),
                                  R"(<envelope scope="voice" attack="1" attackCurve="0" sustain="1">
                                       <binding level="group" type="amp" parameter="GROUP_TUNING" groupIndex="0"
                                         modBehavior="add" translation="linear" translationOutputMin="0"
                                         translationOutputMax="12"/></envelope>)"));
    // The gap between the release at 1.5 s and the second note at 2 s lets the last check see a
    // fresh attack and not a continued one.
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 1.5, off (69) }, { 2.0, on (69) } }, 0.3);

    // The glide covers 1200 cents in one second. This window is centred on 0.025 s, so about 30
    // cents are expected, and the wide tolerance allows for measuring pitch on only 50 ms.
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 0.0, 0.05), 440.0), 0.0 + 300.0 * 0.025 / 1.0 * 4.0, 40.0);
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 0.45, 0.55), 440.0), 600.0, 15.0) << "half way up";
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 1.1, 1.4), 440.0), 1200.0, 2.0) << "an octave at the top";
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 2.0, 2.05), 440.0), 0.0 + 300.0 * 0.025 / 1.0 * 4.0, 40.0)
        << "the next note starts the glide again";
}

TEST_F (VQModulationRenderTest, controllerOnTheGlobalPanMovesTheSoundBetweenChannels)
{
    // The mapping is linear from -1 to 1: CC 0 gives -1, 127 gives 1, and 64 gives about 0.008,
    // near enough to the centre for the tolerance below.
    auto renderer = load (preset (constantFile(), R"(<midiCC number="10">
        <binding level="instrument" type="amp" parameter="PAN" translation="linear" translationOutputMin="-1"
          translationOutputMax="1"/></midiCC>)"));

    // CC 10 as a MIDI file carries it: steps to each end and the middle, then a sweep left to right.
    juce::MidiMessageSequence events;
    // Event times are in samples, matching the rate passed to writeMidiFile().
    const auto add = [&] (double seconds, const juce::MidiMessage& m)
    { events.addEvent (juce::MidiMessage (m, (double) frames (seconds))); };
    const auto cc = [] (int value) { return juce::MidiMessage::controllerEvent (1, 10, value); };
    // The controller goes in before the note at the same time, so the note already starts at the
    // left.
    add (0.0, cc (0));
    add (0.0, on (69));
    add (0.5, cc (127));
    add (1.0, cc (64));
    // All 128 values spread over one second, from 1.5 s to the note's end at 2.5 s.
    for (int value = 0; value <= 127; ++value)
        add (1.5 + value / 127.0, cc (value));
    add (2.5, off (69));
    const auto file = folder.getChildFile ("pan.mid");
    // Going through a real file checks writing and reading as well; a failure in either ends the
    // test before rendering.
    ASSERT_TRUE (VQOfflineRenderer::writeMidiFile (file, events, rate).wasOk());
    const auto read = VQOfflineRenderer::readMidiFile (file);
    ASSERT_TRUE (read.ok()) << read.errorMessage();
    const auto audio = renderer->render (*read, 0.0);

    EXPECT_GT (level (audio, 0, 0.1, 0.4), 0.1);
    EXPECT_LT (level (audio, 1, 0.1, 0.4), 1.0e-3) << "CC 10 at 0: hard left";
    EXPECT_LT (level (audio, 0, 0.6, 0.9), 1.0e-3) << "CC 10 at 127: hard right";
    EXPECT_GT (level (audio, 1, 0.6, 0.9), 0.1);
    EXPECT_NEAR (level (audio, 0, 1.1, 1.4), level (audio, 1, 1.1, 1.4), 0.01) << "CC 10 at 64: centre";

    // Through the sweep the right channel's share grows step by step.
    double lastShare = -1.0;
    // Windows of 50 ms start every 100 ms, so each one lies almost 13 controller steps after the
    // last. They end before the release at 2.5 s, where falling levels would spoil the share.
    for (double from = 1.55; from < 2.45; from += 0.1)
    {
        const auto left = level (audio, 0, from, from + 0.05), right = level (audio, 1, from, from + 0.05);
        // Dividing by the sum leaves the balance alone, so a change in overall loudness during the
        // sweep does not count. Starting lastShare at -1 lets the first window pass.
        const auto share = right / (left + right);
        EXPECT_GT (share, lastShare + 0.02) << "at " << from << " s";
        lastShare = share;
    }
}

TEST_F (VQModulationRenderTest, pressureOnTheGroupVolumeRisesOverItsRisingTimeAndDropsAtOnce)
{
    auto renderer = load (preset (constantFile(), R"(<mpePressure scope="voice" risingSmoothingTime="100">
        <binding level="group" type="amp" parameter="AMP_VOLUME" groupIndex="0"/></mpePressure>)"));
    const auto pressure = [] (int value) { return juce::MidiMessage::channelPressureChange (2, value); };
    // Note and pressure share channel 2, a member channel in MPE's lower zone, where pressure
    // belongs to the note on that channel.
    const auto audio = play (*renderer,
                             { { 0.0, juce::MidiMessage::noteOn (2, 69, (juce::uint8) 100) },
                               { 0.0, pressure (0) },
                               { 0.5, pressure (127) },
                               { 1.0, pressure (0) } },
                             1.5);

    // One sample is enough to read the gain, because the source level is constant. This hides the
    // fixture's own at() within the test.
    const auto at = [&] (double seconds) { return std::abs (audio.getSample (0, frames (seconds))); };
    const auto full = at (0.9);
    ASSERT_GT (full, 0.1f);
    EXPECT_LT (at (0.45), 1.0e-3f) << "no pressure, no sound";
    // The rise is linear over 100 ms from 0.5 s: half is reached at 0.55 s, and 0.59 s is still at
    // about 90 percent. The check for full level comes 3 ms after the nominal end.
    EXPECT_NEAR (at (0.5 + 0.05), full * 0.5f, full * 0.05f) << "half way after 50 ms";
    EXPECT_LT (at (0.5 + 0.09), full * 0.95f);
    EXPECT_NEAR (at (0.5 + 0.1 + 0.003), full, full * 0.01f) << "there after 4800 samples";
    // If the fall were smoothed like the rise, the gain would still be at about 95 percent after 5
    // ms.
    EXPECT_LT (at (1.0 + 0.005), 1.0e-3f) << "a release of pressure is immediate";
}

TEST_F (VQModulationRenderTest, aControllerStartStartsTheVoiceSources)
{
    // A zone started by CC 1 under a voice envelope with a linear 0.2 s attack: idle, it would be silent.
    auto renderer = load ("<groups><group><sample path=\"" + constantFile() +
                          "\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"0\" " + "loopEnd=\"" +
                          juce::String (frames (2.0) - 1) + "\" onLoCC1=\"1\" onHiCC1=\"127\" " + gate +
                          R"(/></group></groups><modulators><envelope scope="voice" attack="0.2" attackCurve="0">
           <binding level="group" type="amp" parameter="AMP_VOLUME" groupIndex="0" modBehavior="multiply"/>
           </envelope></modulators>)");
    // No note-on is sent: value 100 lies within 1 to 127, and that alone starts the zone.
    const auto audio = play (*renderer, { { 0.0, juce::MidiMessage::controllerEvent (1, 1, 100) } }, 0.5);

    const auto at = [&] (double seconds) { return std::abs (audio.getSample (0, frames (seconds))); };
    const auto full = at (0.4);
    ASSERT_GT (full, 0.1f);
    // The attack reaches full level at 0.2 s, so 0.1 s should give half. A voice whose envelope
    // was never started would have failed the assertion above.
    EXPECT_NEAR (at (0.1), full * 0.5f, full * 0.02f) << "half way up the attack";
}

TEST_F (VQModulationRenderTest, sourcesAddedAfterTheLoadAreHeard)
{
    auto renderer = load (preset (constantFile(), ""));
    const auto before = play (*renderer, { { 0.0, on (69) }, { 0.4, off (69) } }, 0.1);
    // A ValueTree is a handle to shared data, so appending through this local variable changes the
    // instrument's own tree.
    auto lfo = juce::ValueTree::fromXml (juce::String ("<lfo frequency=\"5\">") + instrumentVolume + "</lfo>");
    auto modulators = renderer->getInstrument().getModulatorsTree();
    modulators.appendChild (lfo, nullptr);
    const auto after = play (*renderer, { { 0.0, on (69) }, { 0.4, off (69) } }, 0.1);

    // The window of 0.3 s covers one and a half periods at 5 Hz, so it holds both a peak and a
    // trough. It also keeps clear of the note's start and of its release at 0.4 s.
    const auto swing = [&] (const juce::AudioBuffer<float>& audio)
    {
        const auto w = window (audio, 0, 0.05, 0.35);
        const auto [low, high] = std::minmax_element (w.begin(), w.end());
        return *high - *low;
    };
    EXPECT_LT (swing (before), 1.0e-3);
    EXPECT_GT (swing (after), 0.1);
}

TEST_F (VQModulationRenderTest, aBindingRetargetedAfterTheLoadIsHeardAtItsNewTarget)
{
    // Bound to a group the preset lacks: the preset's targets know only that one.
    auto renderer = load (preset (constantFile(), R"(<lfo frequency="5">
        <binding level="group" type="amp" parameter="AMP_VOLUME" groupIndex="3" translation="linear"
          translationOutputMin="0" translationOutputMax="1"/></lfo>)"));
    // The first binding of the first modulator. As a shared handle, it lets the property changes
    // below reach the loaded instrument.
    auto binding = renderer->getInstrument().getModulatorsTree().getChild (0).getChild (0);
    // Every call renders a new note, so it measures the binding as it stands at that moment.
    const auto swing = [&]
    {
        const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.4, off (69) } }, 0.1);
        const auto w = window (audio, 0, 0.05, 0.35);
        const auto [low, high] = std::minmax_element (w.begin(), w.end());
        return *high - *low;
    };

    EXPECT_LT (swing(), 1.0e-3);
    binding.setProperty (VQIds::groupIndex, 0, nullptr);
    EXPECT_GT (swing(), 0.1) << "a target new to the preset is numbered when the binding changes";
    // Moving back must silence the swing again, which shows that the binding leaves its former
    // target and does not keep driving both.
    binding.setProperty (VQIds::groupIndex, 3, nullptr);
    EXPECT_LT (swing(), 1.0e-3);
}

TEST_F (VQModulationRenderTest, oneTableNumbersTheTargetsOfEveryBank)
{
    auto renderer = load (preset (constantFile(), juce::String ("<lfo frequency=\"5\">") + instrumentVolume +
                                                      "</lfo><envelope scope=\"voice\">" + instrumentVolume +
                                                      R"(<binding level="instrument" type="amp" parameter="PAN"/>)" +
                                                      "</envelope>"));
    // A render comes first, so the checks below see the banks as the audio path has left them.
    play (*renderer, { { 0.0, on (69) } }, 0.1);

    auto& sampler = renderer->getSampler();
    // The comparisons below are of addresses: an equal table at another address would not pass,
    // because the point is that one table is shared.
    const auto* table = sampler.getGlobalModulators().getTargets().get();
    ASSERT_NE (table, nullptr);
    // Two volume bindings and one pan binding make three, but only two distinct targets.
    EXPECT_EQ (table->size(), 2) << "the volume target of both sources is numbered once";
    EXPECT_EQ (sampler.getModulationData()->getTargets(), table);

    // Every source numbers its records in the table its bank's store reads them with, so no record
    // is looked up by its target while rendering.
    for (int i = 0; i < sampler.getNumNoteVoices(); ++i)
    {
        auto& bank = sampler.getNoteVoice (i)->getModulators();
        EXPECT_EQ (bank.getTargets().get(), table);
        for (int m = 0; m < bank.getNumModulators(); ++m)
            EXPECT_EQ (bank.getModulator (m)->adoptBindings()->targets.get(), table);
    }
    auto& voiceBank = sampler.getNoteVoice (0)->getModulators();
    EXPECT_EQ (voiceBank.adopt()->getTargets(), table);
}

// Run under the thread sanitizer: the message thread rewrites what the audio thread runs.
TEST_F (VQModulationRenderTest, shapeFlipsAndSourceEditsWhileRenderingStaySafe)
{
    auto renderer = load (preset (constantFile(), juce::String ("<lfo frequency=\"7\">") + instrumentVolume +
                                                      "</lfo><envelope scope=\"voice\" attack=\"0.2\">" +
                                                      instrumentVolume + "</envelope>"));
    // These handles are edited only on this thread, while the audio thread touches the renderer
    // alone.
    auto modulators = renderer->getInstrument().getModulatorsTree();
    auto lfo = modulators.getChild (0);
    auto envelope = modulators.getChild (1);

    // One round of edits begins before every block and runs while that block renders. The audio
    // thread waits on a relaxed flag, which orders nothing: the sanitizer still sees every access
    // the two threads share that the engine itself does not order.
    constexpr int blockSize = 512;
    const int blocks = frames (10.0) / blockSize;
    std::atomic<int> rendered{ 0 }, editsBegun{ 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            for (int i = 0; i < blocks; ++i)
            {
                // Block 0 needs no edit. Later blocks wait for the round of their own number, so
                // the two threads advance together and no round is skipped.
                while (editsBegun.load (std::memory_order_relaxed) < i)
                    std::this_thread::yield();
                juce::MidiBuffer midi;
                // A note starts every 20 blocks and ends 10 blocks later. Both lines compute the
                // same pitch: blocks 20 and 30 each give 20 / 20 = 30 / 20 = 1, so note 61.
                if (i % 20 == 0)
                    midi.addEvent (on (60 + (i / 20) % 12), 7);
                if (i % 20 == 10)
                    midi.addEvent (off (60 + (i / 20) % 12), 100);
                renderer->renderBlock (block, midi);
                rendered.store (i + 1, std::memory_order_release);
            }
        });

    const char* shapes[]{ "saw", "square", "sine" };
    for (int seen = 0; seen < blocks;)
    {
        const auto now = rendered.load (std::memory_order_acquire);
        // The audio thread cannot go more than one block ahead, so seen grows by exactly one and
        // every remainder tested below comes up.
        if (now == seen)
        {
            std::this_thread::yield();
            continue;
        }
        seen = now;
        // Stored before the edits, not after: this releases the next block, which then renders
        // while the properties change. Stored last, it would make the two take turns and leave
        // nothing to test.
        editsBegun.store (seen, std::memory_order_relaxed);
        lfo.setProperty (VQIds::shape, shapes[seen % 3], nullptr);
        lfo.setProperty (VQIds::frequency, 3 + seen % 5, nullptr);
        // The attack runs through 0 to 0.06 s, so an attack of no length is included.
        envelope.setProperty (VQIds::attack, 0.01 * (seen % 7), nullptr);
        if (seen % 10 == 0) // a binding moves to a target new to the preset, and back
            lfo.getChild (0).setProperty (VQIds::parameter, seen % 20 == 0 ? "PAN" : "AMP_VOLUME", nullptr);
        // At 25 the value is "voice", which it already is, so the first real change of scope comes
        // at 50 with "global".
        if (seen % 25 == 0) // a source changes scope: both banks rebuild
            envelope.setProperty (VQIds::scope, (seen / 25) % 2 == 0 ? "global" : "voice", nullptr);
        // Called in every round from the editing thread, so that it too overlaps with a rendering
        // block.
        renderer->getSampler().collectGarbage();
    }
    // The thread uses this function's locals by reference, so it must finish before they go out of
    // scope.
    audio.join();
    EXPECT_EQ (rendered.load(), blocks);
}

TEST_F (VQModulationRenderTest, noteStartsAfterModulatorEditsAllocateNothing)
{
    // Sources of every kind in the voice banks; the edits between blocks rebuild both banks.
    const auto voiceVolume = juce::String (R"(<binding level="group" type="amp" parameter="AMP_VOLUME" groupIndex="0"
        modBehavior="multiply"/>)");
    // The first LFO is global and the five sources after it belong to the voice, in the order
    // envelope, LFO, pressure, timbre and controller. The edits below pick them by these
    // positions.
    auto renderer = load (preset (
        constantFile(), "<lfo frequency=\"3\">" + juce::String (instrumentVolume) +
                            "</lfo><envelope scope=\"voice\" attack=\"0.05\">" + voiceVolume +
                            "</envelope><lfo scope=\"voice\">" + voiceVolume + "</lfo><mpePressure scope=\"voice\">" +
                            voiceVolume + "</mpePressure><mpeTimbre scope=\"voice\">" + voiceVolume +
                            "</mpeTimbre><midiCC scope=\"voice\" number=\"1\">" + voiceVolume + "</midiCC>"));
    auto modulators = renderer->getInstrument().getModulatorsTree();
    auto& sampler = renderer->getSampler();

    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer chord, release, none;
    // The CC 1 message at sample 20 comes after the three note starts, so the controller source
    // also gets a new value while voices are sounding.
    for (int note : { 60, 64, 67 })
    {
        chord.addEvent (on (note), 10);
        release.addEvent (off (note), 10);
    }
    chord.addEvent (juce::MidiMessage::controllerEvent (1, 1, 90), 20);
    renderer->renderBlock (block, chord); // the framework's MIDI handling allocates once; warm it up
    renderer->renderBlock (block, release);

    // Each edit, and how many sources every voice bank runs after it.
    const std::pair<std::function<void()>, int> edits[]{
        { [&]
          { modulators.appendChild (juce::ValueTree::fromXml ("<lfo scope=\"voice\">" + voiceVolume + "</lfo>"), {}); },
          6 },
        { [&] { modulators.getChild (2).setProperty (VQIds::shape, "square", nullptr); }, 6 },
        { [&] { modulators.getChild (1).setProperty (VQIds::scope, "global", nullptr); }, 5 },
        { [&] { modulators.getChild (1).setProperty (VQIds::scope, "voice", nullptr); }, 6 },
        { [&] { modulators.getChild (1).setProperty (VQIds::attack, 0.2, nullptr); }, 6 },
        { [&] { modulators.moveChild (1, 2, nullptr); }, 6 },
        { [&] { modulators.removeChild (modulators.getNumChildren() - 1, nullptr); }, 5 },
    };
    int edit = 0;
    for (const auto& [change, voiceSources] : edits)
    {
        SCOPED_TRACE ("edit " + juce::String (edit++));
        // The edit itself may allocate; no counter exists yet at this point.
        change();
        // The new counts are expected before any block is rendered, so the banks are rebuilt by
        // the edit itself. Idle voices are checked too, since a later note may start on any of
        // them.
        for (int i = 0; i < sampler.getNumNoteVoices(); ++i)
            ASSERT_EQ (sampler.getNoteVoice (i)->getModulators().getNumModulators(), voiceSources);
        // Done before counting starts, so memory freed here is not charged to the blocks.
        sampler.collectGarbage();
        long allocations = 0, frees = 0;
        // The blocks cover note starts, two blocks of holding, the release and one block after it.
        // Pointers keep the loop from copying the MIDI buffers.
        for (const auto* midi : { &chord, &none, &none, &release, &none })
        {
            // A new counter for each block covers little more than the render call. The totals are
            // checked after the loop, where the test framework's own allocations cannot be
            // counted.
            const VQAllocationCounter counter;
            renderer->renderBlock (block, *midi);
            allocations += counter.allocations();
            frees += counter.frees();
        }
        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (frees, 0);
    }
}
