/*
 * Drives preset loading end to end: sine files and preset documents go into a scratch folder, a
 * processor rig loads them, and the tests read the result back from the sampler, the zone context,
 * the load status and the file manager. Queued jobs on the loader thread bring in the samples,
 * then a completion step posted to the message thread clears the loading flag. Tests about
 * ordering hold the loader with a gate and run posted messages by hand; others simply wait for the
 * load to end. Reading status messages removes them, so leftovers must be drained before counting.
 */
#include <gtest/gtest.h>

#include "engine/streaming/VQWaveCache.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQVelocitySettings.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQInstrument.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <cmath>
#include <functional>

namespace
{
juce::File writeSine (const juce::File& file, double frequencyHz, double seconds = 1.0)
{
    // The length is cut to whole samples: the default second gives 44100 of them, 0.2 s gives
    // 8820.
    return VQTestAudio::writeWav (file, VQTestAudio::sine (frequencyHz, 44100.0, (int) (seconds * 44100.0)), 44100.0);
}

// One zone per path, each on its own key from 60 up, root note on that key.
juce::String presetWithZones (const juce::StringArray& paths, const juce::String& rootAttributes = {})
{
    // Three paths give keys 60, 61 and 62, and since loNote equals hiNote a key starts one zone
    // only. Paths and root attributes go in without XML escaping, so callers must pass text that
    // is already valid inside the markup.
    juce::String zones;
    for (int i = 0; i < paths.size(); ++i)
        zones << "<sample path=\"" << paths[i] << "\" loNote=\"" << 60 + i << "\" hiNote=\"" << 60 + i
              << "\" rootNote=\"" << 60 + i << "\" attack=\"0\" decay=\"0\" release=\"0.01\"/>";
    return "<Vantelmorrick " + rootAttributes + "><groups><group>" + zones + "</group></groups></Vantelmorrick>";
}

// A preset of `count` short sines, one zone each.
juce::File writeSinePreset (const juce::File& folder, int count, const juce::String& name = "p")
{
    // Only the bare file names go into the preset, so it has to be written into the same folder as
    // the samples for them to be found.
    juce::StringArray paths;
    for (int i = 0; i < count; ++i)
        paths.add (writeSine (folder.getChildFile ("s" + juce::String (i) + ".wav"), 440.0, 0.2).getFileName());
    return VQTestFolders::write (folder.getChildFile (name + ".vqpreset"), presetWithZones (paths));
}

// An empty text marks the end of the queue, so a message without text would also stop the loop.
// Besides returning the messages, this leaves the queue empty, which lets a test count just what
// comes next.
std::vector<LoadMessage> drain (LoadStatus& status)
{
    std::vector<LoadMessage> messages;
    for (auto m = status.takeNextMessage(); m.text.isNotEmpty(); m = status.takeNextMessage())
        messages.push_back (m);
    return messages;
}

} // namespace

// Loads three zones of which the middle one has no file, to show that a failure in between neither
// stops the later zones nor counts as loaded.
TEST (VQPresetLoading, loadsEachZoneOnTheLoaderThreadAndReportsEveryOne)
{
    VQTestFolders scratch;
    writeSine (scratch.root.getChildFile ("a.wav"), 440.0);
    writeSine (scratch.root.getChildFile ("c.wav"), 440.0);
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("Three.vqpreset"),
                                              presetWithZones ({ "a.wav", "b.wav", "c.wav" }));
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));

    EXPECT_EQ (rig.status.state.load(), LoadStatus::complete);
    EXPECT_EQ (rig.status.totalSamples.load(), 3);
    // Only successes are counted here, so the ratio of loaded to total stays at 2/3; that is why
    // the full bar below can come only from the completion.
    EXPECT_EQ (rig.status.loadedSamples.load(), 2);
    EXPECT_DOUBLE_EQ (rig.status.progress.load(), 1.0) << "the completion sets the bar full";
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 2);
    EXPECT_EQ (rig.processor.getZoneContext().getNumPendingZones(), 1) << "the missing sample stays pending";
    EXPECT_EQ (rig.files.presetName.toString(), "Three");

    const auto messages = drain (rig.status);
    // Three zones give four lines, because a failed sample adds two: its ERROR line and then the
    // reason. The lines follow the order of the zones in the document.
    ASSERT_EQ (messages.size(), 4u);
    EXPECT_TRUE (messages[0].text.endsWith ("a.wav: OK") && ! messages[0].isError) << messages[0].text;
    EXPECT_TRUE (messages[1].text.endsWith ("b.wav: ERROR") && messages[1].isError) << messages[1].text;
    EXPECT_TRUE (messages[2].text.startsWith ("b.wav: ") && messages[2].text.endsWith ("not found") &&
                 messages[2].isError)
        << "the failure says why: " << messages[2].text;
    EXPECT_TRUE (messages[3].text.endsWith ("c.wav: OK") && ! messages[3].isError) << messages[3].text;

    // The loaded zones play; the missing one is silent.
    const auto audio = rig.render ({ { 0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
                                     { 0.0, juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) },
                                     { 0.3, juce::MidiMessage::noteOff (1, 60) },
                                     { 0.3, juce::MidiMessage::noteOff (1, 61) } },
                                   0.25);
    // Key 60 is also the zone's root note, so the sine must come out at its recorded 440 Hz.
    // Reading starts at sample 2400, 50 ms in at 48 kHz, to skip the onset, and 9000 samples hold
    // about 82 cycles. Two cents allow an error of roughly 0.5 Hz.
    EXPECT_NEAR (VQTestAudio::cents (VQTestAudio::frequencyOf (audio.getReadPointer (0, 2400), 9000, 48000.0), 440.0),
                 0.0, 2.0);
}

// Rejection has to happen before anything is torn down: after a refused document the sampler and
// the preset name still belong to the preset opened first.
TEST (VQPresetLoading, aDocumentThatIsNotAPresetLeavesTheLoadedOneInPlace)
{
    VQTestFolders scratch;
    writeSine (scratch.root.getChildFile ("a.wav"), 440.0);
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), presetWithZones ({ "a.wav" }));
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));
    // The successful load has left its own lines in the queue; without this the count of one below
    // would include them.
    drain (rig.status);

    const juce::XmlElement foreign ("SomethingElse");
    const juce::URL url ("file:///presets/other.xml");
    // Covers a document with the wrong root tag and no document at all. The cast is needed because
    // a braced list must deduce a single element type, and a bare nullptr would not match the
    // pointer beside it.
    for (const auto* document : { &foreign, static_cast<const juce::XmlElement*> (nullptr) })
    {
        EXPECT_FALSE (rig.files.loadStateFromXML (document, url, url, {}, "other", scratch.root, 3));
        // A refused document ends in idle, unlike an empty preset file opened by URL, which ends
        // in loadFailed.
        EXPECT_EQ (rig.status.state.load(), LoadStatus::idle);
        EXPECT_FALSE (rig.status.loading.load());
        const auto messages = drain (rig.status);
        ASSERT_EQ (messages.size(), 1u);
        EXPECT_EQ (messages[0].text, "Unable to parse XML from Vantelmorrick preset file: file:///presets/other.xml");
        EXPECT_TRUE (messages[0].isError);
    }
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 1) << "a rejected document does not empty the engine";
    EXPECT_EQ (rig.files.presetName.toString(), "p");
}

// Separates two signals that are easy to confuse: the state may already read complete while the
// loading flag is still up, and only the posted completion step lowers that flag.
TEST (VQPresetLoading, aPresetWithoutZonesCompletesThroughItsCompletionStep)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    const juce::XmlElement empty ("Vantelmorrick");
    ASSERT_TRUE (rig.files.loadStateFromXML (&empty, {}, {}, {}, "Empty", scratch.root, 3));
    EXPECT_EQ (rig.status.state.load(), LoadStatus::complete) << "nothing to load: complete at once";
    EXPECT_DOUBLE_EQ (rig.status.progress.load(), 1.0);
    // This can be read reliably because the test itself runs the message loop: the posted step has
    // no chance to run before waitForLoad below.
    EXPECT_TRUE (rig.status.loading.load()) << "the audio thread waits for the completion step all the same";
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.status.state.load(), LoadStatus::complete);
}

// A load's completion step is posted to the message thread. When a second load starts before that
// step has run, the first load's step must not declare the second one finished while its samples
// are still loading: the audio thread would play a half-built instrument.
TEST (VQPresetLoading, aNewLoadSupersedesOneThatIsStillFinishing)
{
    VQTestFolders scratch;
    const auto second = writeSinePreset (scratch.root, 6, "Second");
    VQProcessorRig rig;

    const juce::XmlElement empty ("Vantelmorrick");
    ASSERT_TRUE (rig.files.loadStateFromXML (&empty, {}, {}, {}, "First", scratch.root, 3));
    VQWaitForLoaderToReachHere (rig.files); // the first load's completion step is posted, not yet run

    {
        // While the gate is held the loader cannot work through the second load's six samples, so
        // that load is certain to be unfinished when the first completion step arrives.
        const VQLoaderGate gate (rig.files);
        const juce::URL url (second);
        // The loaded result means that the document was accepted; the samples are still queued at
        // this point.
        ASSERT_TRUE (rig.files.loadPresetFromUrl (url, url, {}, false, 3).loaded);
        ASSERT_TRUE (VQRunPostedMessages()); // the first load's completion step runs now
        EXPECT_TRUE (rig.status.loading.load()) << "the first load's completion ended the second load";
        EXPECT_EQ (rig.status.state.load(), LoadStatus::loadingSamples);
    }

    // Minus one cannot be a real count, so it tells a load that was not seen to end from one that
    // ended with an empty sampler.
    int soundsWhenLoadingEnded = -1;
    ASSERT_TRUE (VQRunMessageLoopUntil (
        [&]
        {
            if (rig.status.loading.load())
                return false;
            // The count is taken in the very check that first sees the flag down. Reading it after
            // the loop could pick up sounds that arrived late and hide a flag lowered too early.
            soundsWhenLoadingEnded = rig.processor.getSampler().getNumSounds();
            return true;
        }));
    EXPECT_EQ (soundsWhenLoadingEnded, 6) << "every zone is in the sampler before the audio thread resumes";
    EXPECT_EQ (rig.status.state.load(), LoadStatus::complete);
    EXPECT_EQ (rig.files.presetName.toString(), "Second");
}

// A stop (a new load, the processor closing) and an unload (opening another file, a memory warning)
// both come while jobs may still be queued: none of them may run on afterwards, on zones that are
// about to go.
TEST (VQPresetLoading, stoppingOrUnloadingDropsTheQueuedJobs)
{
    VQTestFolders scratch;
    const auto preset = writeSinePreset (scratch.root, 4);

    // Each case pairs a way to interrupt a load with the loading flag expected afterwards: still
    // up after a stop, down after an unload.
    struct Case
    {
        const char* name;
        std::function<void (VQProcessorRig&)> interrupt;
        bool stillLoading;
    };
    const Case cases[]{
        { "stop", [] (VQProcessorRig& rig) { rig.files.stopSampleLoading (0); }, true },
        { "unload", [] (VQProcessorRig& rig) { rig.processor.memoryWarningReceived(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VQProcessorRig rig;
        {
            const VQLoaderGate gate (rig.files);
            const juce::URL url (preset);
            ASSERT_TRUE (rig.files.loadPresetFromUrl (url, url, {}, false, 3).loaded);
            // The interruption happens with the gate still held, so jobs for the four zones are
            // waiting when it comes.
            c.interrupt (rig);
        }
        // The gate is open now, and waiting for the loader to get here gives a job that survived
        // the interruption its chance to run. Only then do the zero counts below prove that the
        // jobs were dropped.
        VQWaitForLoaderToReachHere (rig.files);
        ASSERT_TRUE (VQRunPostedMessages());

        EXPECT_EQ (rig.status.loadedSamples.load(), 0);
        EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 0);
        EXPECT_EQ (rig.status.loading.load(), c.stillLoading) << "a stopped load never completes; an unloaded "
                                                                 "instrument plays (silence) at once";

        // The load lock is free again: the next load runs to its end.
        ASSERT_TRUE (rig.open (preset));
        EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 4);
    }
}

// Zones can be added by editing the tree of a loaded preset, without a new load. The same zone may
// then be queued more than once and must still end up in the sampler once.
TEST (VQPresetLoading, zonesAddedBackToBackToALoadedPresetLoadOnce)
{
    VQTestFolders scratch;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        writeSine (scratch.root.getChildFile (name), 440.0, 0.2);
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), presetWithZones ({ "a.wav" }));
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));

    // Each added zone queues a job for every zone still pending when it is added.
    auto group = rig.processor.getPresetTree().getChildWithName (VQIds::groups).getChild (0);
    // Appending to an invalid tree adds nothing, so without this check a wrong path to the group
    // would show up only as missing sounds.
    ASSERT_TRUE (group.isValid());
    // If b.wav is still pending when c.wav is added, it is queued a second time. Loading it twice
    // would give four sounds instead of the three expected below.
    for (const auto* name : { "b.wav", "c.wav" })
        group.appendChild (juce::ValueTree (VQIds::sample, { { VQIds::path, name } }), nullptr);
    VQWaitForLoaderToReachHere (rig.files);
    ASSERT_TRUE (VQRunPostedMessages());

    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 3);
    EXPECT_EQ (rig.processor.getZoneContext().getNumPendingZones(), 0);
}

// The completion step is posted to the message thread; when the processor is gone before it runs,
// it must find out instead of calling into freed memory.
TEST (VQPresetLoading, aCompletionStepArrivingAfterTheProcessorIsGoneIsDropped)
{
    VQTestFolders scratch;
    writeSine (scratch.root.getChildFile ("a.wav"), 440.0);
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), presetWithZones ({ "a.wav" }));

    // Held by pointer so that the processor can be destroyed in the middle of the test.
    auto rig = std::make_unique<VQProcessorRig>();
    const juce::URL url (preset);
    ASSERT_TRUE (rig->files.loadPresetFromUrl (url, url, {}, false, 3).loaded);
    // Once the loader gets here the completion step has been posted, but no message has been run
    // since. Destroying the rig on the next line therefore leaves that step waiting for a
    // processor that is gone.
    VQWaitForLoaderToReachHere (rig->files);
    rig.reset();
    ASSERT_TRUE (VQRunPostedMessages());
    // Nothing is left to inspect, so getting this far without a crash is the result.
    SUCCEED();
}

TEST (VQPresetLoading, unloadingEmptiesTheEngineAndOnRequestTheTreeAndTheStatus)
{
    VQTestFolders scratch;
    writeSine (scratch.root.getChildFile ("a.wav"), 440.0);
    // The root carries an attribute so that the two unloads can be told apart: it survives the
    // first and is gone after the second.
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"),
                                              presetWithZones ({ "a.wav" }, "minVersion=\"1.0\""));
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));

    // With both flags off only the engine is emptied, meaning sounds, groups and cached waves. The
    // tree and the loaded mark stay as they were.
    rig.files.unloadPreset (false, false);
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 0);
    EXPECT_EQ (rig.processor.getInstrument().getNumGroups(), 0);
    EXPECT_EQ (rig.processor.getWaveCache().size(), 0u);
    EXPECT_TRUE (rig.processor.getPresetTree().hasProperty (VQIds::minVersion)) << "the tree stays";
    EXPECT_TRUE ((bool) rig.status.presetLoaded.getValue());

    // With both flags on the tree is replaced by a bare root of the same type, so code that
    // expects a preset root still finds one.
    rig.files.unloadPreset (true, true);
    const auto& tree = rig.processor.getPresetTree();
    EXPECT_TRUE (tree.hasType ("Vantelmorrick"));
    EXPECT_EQ (tree.getNumProperties(), 0);
    EXPECT_FALSE ((bool) rig.status.presetLoaded.getValue());
    EXPECT_EQ (rig.status.loadReason.load(), 1) << "a reset load status reads as reason 1, not 0";
    // The load had queued a line for a.wav; an empty one here shows that the reset threw it away.
    EXPECT_EQ (rig.status.takeNextMessage().text, juce::String());
}

TEST (VQPresetLoading, instanceValuesOverrideTheUserSettingsWithinTheirRanges)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    // Stands for the user's own setting, which the first document deliberately does not mention.
    rig.processor.getSettings().getUserSettings()->setValue ("velocityPreprocessorOutLow", 10);

    const auto load = [&] (const juce::String& attributes)
    {
        const auto document = juce::parseXML ("<Vantelmorrick " + attributes + "/>");
        EXPECT_TRUE (rig.files.loadStateFromXML (document.get(), {}, {}, {}, "x", scratch.root, 3));
        EXPECT_TRUE (rig.waitForLoad());
    };

    // Values out of range are brought to the nearest limit, not refused: 100 becomes 64, -250
    // becomes -100 and 2 becomes 1. A whole-number setting given 127.9 reads 127, and the drive of
    // 0.5 is in range and passes unchanged.
    load ("_velocityPreprocessorRandom=\"100\" _velocityPreprocessorOutHigh=\"127.9\" _mpeTimbreSensitivity=\"-250\" "
          "_velocityPreprocessorDrive=\"0.5\" _mpePressureMax=\"2\"");
    // These references are taken once and read again after the next load, which works because
    // loading updates the same settings objects.
    const auto& velocity = rig.processor.getVelocitySettings();
    const auto& mpe = rig.processor.getMpeCurveSettings();
    EXPECT_EQ (velocity.random.load(), 64);
    EXPECT_EQ (velocity.outHigh.load(), 127);
    EXPECT_EQ (velocity.outLow.load(), 10) << "absent from the document: the user's value";
    EXPECT_FLOAT_EQ (velocity.drive.load(), 0.5f);
    EXPECT_FLOAT_EQ (mpe.timbreSensitivity.load(), -100.0f);
    EXPECT_FLOAT_EQ (mpe.pressureMax.load(), 1.0f);

    load ("");
    EXPECT_FLOAT_EQ (velocity.drive.load(), 0.0f) << "the next load starts from the user settings again";

    auto& tuning = rig.processor.getGlobalTuning();
    struct Case
    {
        const char* frequency;
        float expected;
    };
    // The order of the rows matters, since the tuning carries over from one load to the next. The
    // first row sets 439; 440 and its close neighbours 439.7 and 440.3, as well as the far-off 50
    // and 1400, must then leave it alone. The last row shows that 441 is still accepted.
    for (const auto& c :
         { Case{ "439", 439.0f }, Case{ "440", 439.0f }, Case{ "439.7", 439.0f }, Case{ "440.3", 439.0f },
           Case{ "50", 439.0f }, Case{ "1400", 439.0f }, Case{ "441", 441.0f } })
    {
        SCOPED_TRACE (c.frequency);
        load ("_tuningA69Frequency=\"" + juce::String (c.frequency) + "\"");
        EXPECT_FLOAT_EQ (tuning.getA69Frequency(), c.expected);
    }
}

TEST (VQPresetLoading, findsItsUrlsAndFoldersFromTheCallerOrTheDocument)
{
    VQTestFolders scratch;
    const auto library = scratch.root.getChildFile ("Library");
    VQTestFolders::write (library.getChildFile ("b.vqpreset"), "<Vantelmorrick/>");
    VQTestFolders::write (library.getChildFile ("Sub/a.vqpreset"), "<Vantelmorrick/>");
    VQTestFolders::write (library.getChildFile ("notes.txt"));
    VQProcessorRig rig;

    // Leaves the canonical URL and the preset list empty in each call, so the file manager has to
    // work both out for itself.
    const auto load = [&] (const juce::String& attributes, const juce::URL& url, const juce::File& folder)
    {
        const auto document = juce::parseXML ("<Vantelmorrick " + attributes + "/>");
        EXPECT_TRUE (rig.files.loadStateFromXML (document.get(), url, {}, {}, "x", folder, 3));
        EXPECT_TRUE (rig.waitForLoad());
    };

    // A relative sample path names no folder: samples resolve against the preset folder.
    load ("_samplePath=\"Samples\"", {}, library);
    EXPECT_EQ (rig.files.getSampleBaseFolder(), library);
    // An absolute path does name a folder, so it wins over the preset folder passed in.
    load ("_samplePath=\"" + scratch.root.getFullPathName() + "\"", {}, library);
    EXPECT_EQ (rig.files.getSampleBaseFolder(), scratch.root);

    // Without a URL from the caller the document's own, with or without the underscore.
    const auto bUrl = juce::URL (library.getChildFile ("b.vqpreset"));
    load ("libraryUrl=\"" + bUrl.toString (false) + "\"", {}, library);
    EXPECT_EQ (rig.files.getLibraryUrl(), bUrl);
    EXPECT_EQ (rig.files.getLibraryCanonicalUrl(), bUrl) << "the canonical URL falls back to the library URL";
    EXPECT_FALSE (rig.files.isSfzImport());

    // The library's presets are listed in path order when the caller gives none.
    ASSERT_EQ (rig.files.getLibraryPresets().size(), 2);
    EXPECT_EQ (rig.files.getLibraryPresets()[0].getLocalFile(), library.getChildFile ("Sub/a.vqpreset"));
    EXPECT_EQ (rig.files.getLibraryPresets()[1].getLocalFile(), library.getChildFile ("b.vqpreset"));
    EXPECT_TRUE ((bool) rig.files.hasLibraryPresets.getValue());

    // This file is not on disk; the .sfz ending of the URL is enough to mark the load as an
    // import.
    load ("", juce::URL (scratch.root.getChildFile ("Imported.sfz")), scratch.root);
    EXPECT_TRUE (rig.files.isSfzImport());
    EXPECT_FALSE (rig.files.isExsImport());
}

TEST (LoadStatus, resetStartsOverAndAnEmptyQueueGivesAnEmptyLine)
{
    LoadStatus status;
    // Reason, state and queue are all made dirty first, so that the values read after the reset
    // cannot be untouched defaults.
    status.loadReason = 3;
    status.state = LoadStatus::complete;
    status.addMessage ({ "x", true });
    status.reset();
    EXPECT_EQ (status.loadReason.load(), 1);
    EXPECT_EQ (status.state.load(), LoadStatus::idle);
    const auto empty = status.takeNextMessage();
    EXPECT_TRUE (empty.text.isEmpty());
    EXPECT_FALSE (empty.isError);

    // Two of three samples put the progress at 2/3. Lines come out in the order they went in, so
    // the first one taken is for a.
    status.totalSamples = 3;
    status.sampleLoaded ("a");
    status.sampleLoaded ("c");
    EXPECT_NEAR (status.progress.load(), 2.0 / 3.0, 1e-12);
    EXPECT_EQ (status.takeNextMessage().text, "a: OK");
}

// The voices' modulators come from the preset that is loaded, with no new preparation of the engine
// between loads: a voice envelope held at its sustain scales the group's volume.
TEST (VQPresetLoading, voiceModulatorsFollowEachLoadedPreset)
{
    VQTestFolders scratch;
    // Two seconds at 44100 Hz are 88200 samples, so the loopEnd of 88199 used below is the last
    // one. They hold 880 whole cycles of 440 Hz, so the loop joins smoothly and the level stays
    // even.
    writeSine (scratch.root.getChildFile ("a.wav"), 440.0, 2.0);
    const auto write = [&] (const juce::String& name, const juce::String& modulators)
    {
        return VQTestFolders::write (
            scratch.root.getChildFile (name + ".vqpreset"),
            R"(<Vantelmorrick><groups><group><sample path="a.wav" rootNote="69" loopEnabled="true" loopStart="0"
                 loopEnd="88199" attack="0" decay="0" sustain="1" release="0.01"/></group></groups><modulators>)" +
                modulators + "</modulators></Vantelmorrick>");
    };
    // The binding multiplies the volume of group 0, so a sustain of 0.25 should leave a quarter of
    // the level.
    const auto held = [] (const char* sustain)
    {
        return juce::String (R"(<envelope scope="voice" sustain=")") + sustain +
               R"("><binding level="group" type="amp" parameter="AMP_VOLUME" groupIndex="0" modBehavior="multiply"/>
                 </envelope>)";
    };

    // One rig serves the whole test, because a modulator left over from the preset before is
    // exactly what the levels below would reveal.
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (write ("plain", "")));
    constexpr int blockSize = 256;
    (void) rig.render ({}, 0.01, 48000.0, blockSize); // the host prepares once

    // A note played on as a host goes on playing, only the loads coming between; its level held.
    const auto playNote = [&]
    {
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
        double squares = 0.0;
        for (int i = 0; i < 30; ++i)
        {
            rig.processor.processBlock (block, midi);
            // The same buffer goes into the next block, so without clearing it the note would be
            // started again each time.
            midi.clear();
            // The first ten blocks, 2560 samples or about 53 ms at 48 kHz, are left out so that
            // the envelopes can reach their sustain. The other twenty are averaged as squares,
            // which makes the result the RMS over all of them.
            if (i >= 10)
                squares += juce::square ((double) block.getRMSLevel (0, 0, blockSize));
        }
        midi.addEvent (juce::MidiMessage::noteOff (1, 69), 0);
        // Ten more blocks outlast the 0.01 release, so the next note does not start on top of this
        // one.
        for (int i = 0; i < 10; ++i)
        {
            rig.processor.processBlock (block, midi);
            midi.clear();
        }
        return (float) std::sqrt (squares / 20.0);
    };
    const auto full = playNote();
    // Guards the comparisons below: with silence as the reference, each share would be zero and
    // silence would pass.
    ASSERT_GT (full, 0.05f);

    // The order is chosen to expose leftovers. "none" follows a quarter, so a surviving envelope
    // would keep it quiet, and "half" follows two envelopes whose product is 0.5 * 0.5 = 0.25, so
    // a surviving second one would halve it again.
    const struct
    {
        const char* name;
        juce::String modulators;
        float share;
    } loads[]{ { "quarter", held ("0.25"), 0.25f },
               { "none", "", 1.0f },
               { "half twice", held ("0.5") + held ("0.5"), 0.25f },
               { "half", held ("0.5"), 0.5f } };
    for (const auto& load : loads)
    {
        SCOPED_TRACE (load.name);
        ASSERT_TRUE (rig.open (write (load.name, load.modulators)));
        EXPECT_NEAR (playNote(), full * load.share, full * 0.02f);
    }
}
