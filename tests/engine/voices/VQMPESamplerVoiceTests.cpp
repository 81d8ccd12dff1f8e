/*
 * Plays short MIDI sequences through the whole engine offline and measures what comes out, so a
 * wrong zone choice, pitch or release shows as a wrong tone or level. An engine test writes sine
 * files, builds a preset around them with load, and then calls play with events timed in seconds
 * and a tail after the last one. Tests that need the engine counters between blocks call
 * renderBlock themselves. Where zones compete, their files have different frequencies, so the
 * strength of one frequency tells which zone sounded.
 */
#include <gtest/gtest.h>

#include "engine/pipeline/VQEngineStatus.h"
#include "engine/streaming/VQWaveCacheFile.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/voices/VQMPESamplerVoice.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQSamplerSound.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "support/VQTestRender.h"

using Mode = VQOfflineRenderer::EngineMode;
using namespace VQTestRender;
using VQVoiceTest = VQTestRender::Fixture;

namespace
{
// A looping sine zone on the given keys, pitched by key tracking from root 69 (440 Hz).
juce::String loopingZone (const juce::String& file, const juce::String& extra)
{
    // At 48000 Hz the frames 0 to 95999 hold 880 whole cycles of 440 Hz, so the wrap stays in
    // phase and pitch can be measured across it. The extra attributes land in the same tag, so
    // they must not repeat one that is set here.
    return "<sample path=\"" + file + "\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"0\" loopEnd=\"95999\" " +
           extra + "/>";
}
} // namespace

// Up to 64 the expected value is velocity x 128, so 1 gives 128 and 64 gives 8192. Above it the
// remaining 63 steps cover the remaining 8191, so 65 gives 8192 + 130 = 8322 and 127 reaches
// 16383. An input of 200 is held at full velocity.
TEST (VQMPESamplerVoice, curvedVelocityBecomesTheFourteenBitPlayingVelocity)
{
    struct Case
    {
        int velocity;
        float expected;
    };
    for (const auto& c : { Case{ 127, 1.0f }, Case{ 65, 8322.0f / 16383.0f }, Case{ 64, 8192.0f / 16383.0f },
                           Case{ 1, 128.0f / 16383.0f }, Case{ 0, 0.0f }, Case{ 200, 1.0f } })
    {
        SCOPED_TRACE (c.velocity);
        EXPECT_FLOAT_EQ (VQMPESamplerVoice::velocityFromCurved (c.velocity), c.expected);
    }
}

TEST_F (VQVoiceTest, sameNoteOnTheSameZoneReleasesTheSoundingPlayerAndStartsAnother)
{
    // Two MIDI channels give two notes of the same key at once.
    auto renderer =
        load ("<groups><group>" + loopingZone (sineFile ("a.wav", 440.0), R"(attack="0" decay="0" release="0.4")") +
              "</group></groups>");
    auto& status = renderer->getEngineStatus();
    // A block of 480 frames lasts 10 ms at 48000 Hz, far shorter than the 0.4 s release, so the
    // first player is still fading when the counters are read after the second block.
    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer first, second, none;
    first.addEvent (on (69, 100, 1), 0);
    second.addEvent (on (69, 100, 2), 0);

    renderer->renderBlock (block, first);
    renderer->renderBlock (block, second);
    EXPECT_EQ (status.playersInUse.load(), 2) << "the first player releases, it is not cut";
    EXPECT_EQ (status.activeNoteVoices.load(), 2) << "and it stays with its voice";

    for (int i = 0; i < 60; ++i) // 0.6 s: past the release
        renderer->renderBlock (block, none);
    // The first player's release is over by now. The second note got no note-off and its zone
    // loops, so exactly one player and one voice must remain.
    EXPECT_EQ (status.playersInUse.load(), 1);
    EXPECT_EQ (status.activeNoteVoices.load(), 1);
    // The counters alone could count a silent player; the last block must also carry the held
    // note.
    EXPECT_GT (block.getMagnitude (0, 0, 480), 0.05f);
}

TEST_F (VQVoiceTest, taggedZonesSilenceOthersAndKeepTheirVoiceLimit)
{
    const auto open = sineFile ("open.wav", 440.0);
    const auto closed = sineFile ("closed.wav", 660.0);
    const auto pad = sineFile ("pad.wav", 550.0);

    struct Case
    {
        const char* mode;
        // True when the silenced zone must stop without playing its 0.3 s release.
        bool cutAtOnce;
    };
    for (const auto& c : { Case{ "fast", true }, Case{ "normal", false } })
    {
        SCOPED_TRACE (c.mode);
        // The open hi-hat (key 60) stops when the closed one (key 62) plays; the pad (key 64) is untouched.
        auto renderer =
            load (juce::String ("<groups><group>") + "<sample path=\"" + open +
                  "\" rootNote=\"60\" loNote=\"60\" hiNote=\"60\" tags=\"open\"" +
                  " silencedByTags=\"closed\" silencingMode=\"" + c.mode +
                  "\" attack=\"0\" decay=\"0\" release=\"0.3\"/>" + "<sample path=\"" + closed +
                  "\" rootNote=\"62\" loNote=\"62\" hiNote=\"62\" tags=\"closed\" " + gate + "/>" + "<sample path=\"" +
                  pad + "\" rootNote=\"64\" loNote=\"64\" hiNote=\"64\" " + gate + "/>" + "</group></groups>");
        // No note-off is sent, so whatever stops the open hi-hat at 0.5 s is the closed one's tag.
        const auto audio = play (*renderer, { { 0.0, on (60) }, { 0.0, on (64) }, { 0.5, on (62) } }, 0.6);
        EXPECT_GT (tone (audio, 440.0, 0.2, 0.45), 0.05);
        EXPECT_GT (tone (audio, 550.0, 0.55, 1.0), 0.05);
        // This window covers the 0.3 s release that would follow the cut at 0.5 s. Fast mode must
        // leave nothing in it, while normal mode must leave a fading remainder.
        const auto right = tone (audio, 440.0, 0.51, 0.81);
        if (c.cutAtOnce)
            EXPECT_LT (right, 0.002);
        else
            EXPECT_GT (right, 0.005) << "normal silencing releases through the envelope";
        // By 0.85 s the release has ended too, so both modes must be silent at 440 Hz.
        EXPECT_LT (tone (audio, 440.0, 0.85, 1.1), 0.002);
    }

    // Polyphony 1: a new note of the tag stops the one before.
    auto mono =
        load ("<tags><tag name=\"mono\" polyphony=\"1\"/></tags><groups><group>" +
              loopingZone (sineFile ("mono.wav", 440.0), juce::String ("tags=\"mono\" ") + gate) + "</group></groups>");
    // Both keys play the same zone and file, so the notes are told apart by their transposed
    // pitch. Key 69 is never released; only the limit of one can end it.
    const auto audio = play (*mono, { { 0.0, on (69) }, { 0.3, on (76) } }, 0.4);
    EXPECT_GT (tone (audio, noteHz (69), 0.05, 0.28), 0.05);
    EXPECT_LT (tone (audio, noteHz (69), 0.35, 0.65), 0.002);
    EXPECT_GT (tone (audio, noteHz (76), 0.35, 0.65), 0.05);
    // Key 76 is still held after the tail, and the player of key 69 must have been given back, not
    // just faded to silence.
    EXPECT_EQ (mono->getEngineStatus().playersInUse.load(), 1);
}

TEST_F (VQVoiceTest, firstAndLegatoZonesFollowWhetherAnotherNoteIsHeld)
{
    auto renderer = load ("<groups><group>"
                          "<sample path=\"" +
                          sineFile ("first.wav", 440.0) + "\" rootNote=\"69\" trigger=\"first\" " + gate +
                          "/>"
                          "<sample path=\"" +
                          sineFile ("legato.wav", 660.0) + "\" rootNote=\"69\" trigger=\"legato\" " + gate +
                          "/>"
                          "</group></groups>");
    // Key 81 starts while 69 is held, which makes it legato. Both keys go up at 0.6 s, so nothing
    // is held when 69 is struck again at 1.0 s and the first zone must answer once more.
    const auto audio = play (*renderer,
                             { { 0.0, on (69) },
                               { 0.3, on (69 + 12) },
                               { 0.6, off (69) },
                               { 0.6, off (81) },
                               { 1.0, on (69) },
                               { 1.3, off (69) } },
                             0.2);
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 0.02, 0.28), 440.0), 0.0, 1.0) << "nothing held: first";
    EXPECT_GT (tone (audio, 660.0 * 2.0, 0.32, 0.58), 0.05) << "a note held: legato, an octave up";
    // The 440 Hz file would sound at 880 Hz on key 81, so that is the frequency to look for if the
    // wrong zone had started.
    EXPECT_LT (tone (audio, 880.0, 0.32, 0.58), 0.002) << "the first zone does not start on a legato note";
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 1.02, 1.28), 440.0), 0.0, 1.0);
}

TEST_F (VQVoiceTest, glideReachesTheNewNoteAfterItsTimeInBothModes)
{
    const auto file = sineFile ("glide.wav", 440.0);
    // The glide must follow the same course whether the frames come from memory or from a stream.
    for (auto mode : { Mode::memory, Mode::stream })
    {
        SCOPED_TRACE (mode == Mode::memory ? "memory" : "stream");
        auto renderer = load ("<groups><group>" +
                                  loopingZone (file, juce::String ("glideMode=\"always\" glideTime=\"0.5\" ") + gate) +
                                  "</group></groups>",
                              mode);
        // Key 57 is released half a second before 69 starts, so the glide has to begin from a note
        // that is no longer held. That is what the "always" mode asks for.
        const auto audio = play (*renderer, { { 0.0, on (57) }, { 0.5, off (57) }, { 1.0, on (69) } }, 0.8);
        // Halfway the note is halfway in semitones; after 24000 frames it has arrived.
        EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 1.24, 1.26), noteHz (63)), 0.0, 30.0);
        // The glide runs from 1.0 s to 1.5 s, so this window starts just after its end and allows
        // 1 cent. The halfway check needs 30 cents, because 12 semitones in 0.5 s move the pitch
        // by 48 cents within its 20 ms window.
        EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 1.51, 1.75), 440.0), 0.0, 1.0);
    }
}

TEST_F (VQVoiceTest, pitchBendMovesSoundingNotes)
{
    auto renderer = load ("<groups><group>" + loopingZone (sineFile ("bend.wav", 440.0), gate) + "</group></groups>");
    // 16383 is the top of the 14-bit pitch wheel, whose centre is 8192. The bend arrives while the
    // note sounds, so the pitch of a running player has to change, not just that of the next note.
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.5, juce::MidiMessage::pitchWheel (1, 16383) } }, 0.5);
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 0.05, 0.45), 440.0), 0.0, 1.0);
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 0.6, 0.95), 440.0), 200.0, 2.0) << "a full bend is 2 semitones";
}

TEST_F (VQVoiceTest, controllerZonesPlayTheirRootNoteOnceTheControllerEntersTheirRange)
{
    // No note is ever sent in this test: the zone is started by controller 1 alone and sounds at
    // 440 Hz, the pitch of its root note 69.
    auto renderer = load ("<groups><group>"
                          "<sample path=\"" +
                          sineFile ("cc.wav", 440.0, 0.4) + "\" rootNote=\"69\" onLoCC1=\"64\" onHiCC1=\"127\" " +
                          gate + "/></group></groups>");
    const auto cc = [] (int value) { return juce::MidiMessage::controllerEvent (1, 1, value); };
    // The file lasts 0.4 s, so the sound started at 0.5 s is over before 1.0 s and any later sound
    // needs a new start. The repeated 100 gives none, but the step to 101 starts the zone again,
    // although the controller never left the range.
    const auto audio =
        play (*renderer, { { 0.0, cc (20) }, { 0.5, cc (100) }, { 1.0, cc (100) }, { 1.5, cc (101) } }, 0.5);
    EXPECT_EQ (level (audio, 0, 0.0, 0.5), 0.0) << "20 is outside the trigger range";
    EXPECT_NEAR (VQTestAudio::cents (pitch (audio, 0.52, 0.85), 440.0), 0.0, 1.0);
    EXPECT_EQ (level (audio, 0, 1.0, 1.45), 0.0) << "the same value again starts nothing";
    EXPECT_GT (level (audio, 0, 1.52, 1.85), 0.05);
}

TEST_F (VQVoiceTest, zonesAreChosenByTheTunedNoteWhenAsked)
{
    // Note 69 at 880 Hz: every key sounds an octave up, so key 57 sounds as 69 does untuned.
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("tuned.wav", 440.0) +
                          "\" rootNote=\"69\" loNote=\"69\" hiNote=\"69\" " + gate + "/></group></groups>");
    // The tuning changes the pitch of the keys, not the zone's key range, which stays at 69 alone.
    ASSERT_TRUE (renderer->getTuning().setA69Frequency (880.0f).wasOk());

    const auto untuned = play (*renderer, { { 0.0, on (57) }, { 0.3, off (57) } }, 0.1);
    EXPECT_EQ (level (untuned, 0, 0.0, 0.4), 0.0) << "key 57 lies outside the zone";

    // Key 57 now counts as note 69 when zones are looked up: 220 Hz doubled is 440 Hz. The switch
    // works on the loaded preset, without a reload.
    renderer->getSampler().setSelectSamplesBasedOnAdjustedTuning (true);
    const auto tuned = play (*renderer, { { 0.0, on (57) }, { 0.3, off (57) } }, 0.1);
    EXPECT_NEAR (VQTestAudio::cents (pitch (tuned, 0.02, 0.28), 440.0), 0.0, 3.0);
}

TEST_F (VQVoiceTest, releaseZonesStartAtFullVelocityOnly)
{
    auto renderer =
        load ("<groups><group>"
              "<sample path=\"" +
              sineFile ("r1.wav", 440.0, 0.4) + "\" rootNote=\"69\" trigger=\"release\" " + gate +
              "/>"
              "<sample path=\"" +
              sineFile ("r2.wav", 660.0, 0.4) + "\" rootNote=\"69\" trigger=\"release\" hiVel=\"100\" " + gate +
              "/>"
              "</group></groups>");
    // The key is struck at velocity 50, which lies inside the range of both zones. If the release
    // were matched by the struck velocity, the 660 Hz zone would sound as well.
    const auto audio = play (*renderer, { { 0.0, on (69, 50) }, { 0.2, off (69) } }, 0.5);
    EXPECT_GT (tone (audio, 440.0, 0.22, 0.5), 0.05);
    EXPECT_LT (tone (audio, 660.0, 0.22, 0.5), 0.002) << "a release zone below velocity 127 never starts";
}

TEST_F (VQVoiceTest, memoryZoneWithoutItsFileInMemoryStaysSilent)
{
    auto renderer = load ("<groups><group>" + loopingZone (sineFile ("gone.wav", 440.0), gate) + "</group></groups>");
    auto& instrument = renderer->getInstrument();
    // These assertions end the test before an absent group, zone or file is used below.
    ASSERT_EQ (instrument.getNumGroups(), 1);
    auto* group = instrument.getGroup (0);
    ASSERT_EQ (group->getZones().size(), 1);
    auto file = group->getZones()[0]->getWaveFile();
    ASSERT_NE (file, nullptr);
    // The file is dropped after loading and before the first note, so the zone is still there to
    // be chosen but has no frames to play.
    file->unloadFromMemory();

    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.3, off (69) } }, 0.1);
    EXPECT_EQ (level (audio, 0, 0.0, 0.4), 0.0);
    // Silence is not enough: a player that finds no frames must also be given back, or it would
    // stay in use.
    EXPECT_EQ (renderer->getEngineStatus().playersInUse.load(), 0) << "the silent note ended";
}

TEST_F (VQVoiceTest, turningVoicesOffReleasesNotesButCutsControllerVoices)
{
    // The returned paths are not needed, because the preset below names both files by relative
    // path.
    sineFile ("n.wav", 440.0);
    sineFile ("cc.wav", 660.0);
    auto renderer = load (
        "<groups><group>" + loopingZone ("n.wav", R"(loNote="0" hiNote="100" attack="0" decay="0" release="0.5")") +
        "<sample path=\"cc.wav\" rootNote=\"69\" loopEnabled=\"true\" loopStart=\"0\" loopEnd=\"95999\""
        " onLoCC1=\"1\" onHiCC1=\"127\" attack=\"0\" decay=\"0\" release=\"0.5\"/>" +
        "</group></groups>");

    juce::AudioBuffer<float> block (2, 480);
    juce::MidiBuffer start, none;
    // The note and the controller arrive in one block, so a voice of each kind is running before
    // they are turned off.
    start.addEvent (on (60), 0);
    start.addEvent (juce::MidiMessage::controllerEvent (1, 1, 64), 0);
    renderer->renderBlock (block, start);
    auto& status = renderer->getEngineStatus();
    EXPECT_EQ (status.activeNoteVoices.load(), 1);
    EXPECT_EQ (status.activeControllerVoices.load(), 1);

    // The counters are read with no render in between, so the call itself has to end the
    // controller voice and update its count. Both zones have the same 0.5 s release, so the
    // difference comes from the kind of voice.
    renderer->getSampler().turnOffAllVoices (true);
    EXPECT_EQ (status.activeControllerVoices.load(), 0) << "controller voices stop at once";
    EXPECT_EQ (status.activeNoteVoices.load(), 1) << "note voices play their release";
    renderer->renderBlock (block, none);
    EXPECT_GT (block.getMagnitude (0, 0, 480), 0.01f);
}

TEST_F (VQVoiceTest, turningVoicesOffDoesNotReplayAnOldRelease)
{
    auto renderer = load ("<groups><group><sample path=\"" + sineFile ("rel.wav", 440.0, 0.2) +
                          "\" rootNote=\"69\" trigger=\"release\" " + gate + "/></group></groups>");
    // The release sound starts at 0.1 s and its 0.2 s file ends at 0.3 s, well before the tail is
    // over, so no player is left when the voices are turned off.
    const auto audio = play (*renderer, { { 0.0, on (69) }, { 0.1, off (69) } }, 0.5);
    ASSERT_GT (level (audio, 0, 0.12, 0.25), 0.05);
    ASSERT_EQ (renderer->getEngineStatus().playersInUse.load(), 0);

    // The key is already up. Turning the voices off must not count as another note-off, which
    // would start the release zone again.
    renderer->getSampler().turnOffAllVoices (true);
    EXPECT_EQ (renderer->getEngineStatus().playersInUse.load(), 0);
    juce::AudioBuffer<float> block (2, 512);
    renderer->renderBlock (block, {});
    // Exact zero is asked for, as even the quiet beginning of a restarted release would be wrong.
    EXPECT_EQ (block.getMagnitude (0, 0, 512), 0.0f);
}
