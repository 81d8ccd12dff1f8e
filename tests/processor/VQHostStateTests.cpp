/*
 * Checks how an instance's state travels through a host: saved as bytes, handed to another
 * instance and loaded there. A state that arrives during the start-up delay is stored and loads
 * when the delay ends. While a restore is pending, a request for the state gets the restored one,
 * and later the instrument's own. The delay and the load need the message loop, so the tests run
 * it until a flag or value shows the step is done. Other tests cover a library that has moved, the
 * starter library that opens without a state, and a render faster than the clock.
 */
#include <gtest/gtest.h>

#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQMPECurveSettings.h"
#include "engine/zones/VQVelocitySettings.h"
#include "foundation/VQFolders.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/GlobalTuning.h"
#include "processor/VQHostStateCodec.h"
#include "processor/VQLibraryAccess.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
juce::MemoryBlock stateOf (VQAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The state a host would have saved from an instance that had opened the preset.
juce::MemoryBlock savedStateOf (const juce::File& preset)
{
    VQProcessorRig source;
    // EXPECT, since gtest's ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_TRUE (source.open (preset));
    return stateOf (source.processor);
}

// The start-up delay is counted from the processor's construction.
void waitOutStartUpDelay (VQAudioProcessor& processor)
{
    // Tests that want a state to load as soon as it is handed over call this first; before that
    // point it would only be stored.
    VQRunMessageLoopUntil ([&processor] { return processor.getFileManager().isStartUpDelayOver(); });
}

// The sample sounds A4 and its root is key 69, so that key plays at the reference frequency itself
// and a pitch reading shows the tuning in force. The path is relative to the preset's folder.
juce::File writeGrand (const VQTestFolders& scratch)
{
    VQTestAudio::writeWav (scratch.root.getChildFile ("Samples/a4.wav"), VQTestAudio::sine (440.0, 44100.0, 44100),
                           44100.0);
    return VQTestFolders::write (scratch.root.getChildFile ("Grand.vqpreset"), R"(<Vantelmorrick>
        <groups><group>
          <sample path="Samples/a4.wav" rootNote="69" attack="0" decay="0" release="0.01"/>
        </group></groups>
      </Vantelmorrick>)");
}
} // namespace

TEST (VQHostState, aStateSavedByOneInstanceRestoresThePresetInAnother)
{
    VQTestFolders scratch;
    const auto preset = writeGrand (scratch);

    juce::MemoryBlock saved;
    {
        // The first instance is gone before the second one exists, so nothing but the bytes can
        // carry the values over.
        VQProcessorRig first;
        ASSERT_TRUE (first.open (preset));
        // None of these values is in the preset file, so the second instance can get them only
        // from the state.
        first.processor.getVelocitySettings().outLow = 5;
        first.processor.getVelocitySettings().drive = 0.25f;
        first.processor.getMpeCurveSettings().timbreMin = 0.125f;
        ASSERT_TRUE (first.processor.getGlobalTuning().setA69Frequency (441.0f).wasOk());
        saved = stateOf (first.processor);
    }

    VQProcessorRig second;
    const VQScopedDebugLogging debugLines;
    // Counted before and after, as the log may already hold the same line.
    const auto embargoLines = VQLogLinesContaining ("setStateInformation(): We are still in the embargo stage.").size();
    second.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (VQLogLinesContaining ("setStateInformation(): We are still in the embargo stage.").size(),
               embargoLines + 1);
    EXPECT_FALSE ((bool) second.status.presetLoaded.getValue()) << "stored during the start-up delay, not loaded";

    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return (bool) second.status.presetLoaded.getValue(); }, 3000));
    EXPECT_GT (VQFileManager::msSinceProcessorStart (second.processor), 500.0f);
    ASSERT_TRUE (second.waitForLoad());

    // Reason 2 is also what the starter library's load reports further down.
    EXPECT_EQ (second.status.loadReason.load(), 2);
    EXPECT_EQ (second.files.presetName.toString(), "Grand");
    EXPECT_EQ (second.files.getLibraryUrl(), juce::URL (preset));
    EXPECT_EQ (second.files.getSampleBaseFolder(), scratch.root);
    EXPECT_EQ (second.processor.getSampler().getNumSounds(), 1);
    EXPECT_EQ (second.processor.getVelocitySettings().outLow.load(), 5);
    EXPECT_FLOAT_EQ (second.processor.getVelocitySettings().drive.load(), 0.25f);
    EXPECT_FLOAT_EQ (second.processor.getMpeCurveSettings().timbreMin.load(), 0.125f);
    EXPECT_FLOAT_EQ (second.processor.getGlobalTuning().getA69Frequency(), 441.0f);

    // It plays, at the restored reference pitch.
    const auto audio = second.render ({ { 0.0, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100) } }, 0.3);
    // Skips the first 50 ms and measures 0.2 s. 441 Hz lies 3.9 cents over 440 Hz, so a margin of
    // 2 cents would catch a reference that was not restored.
    EXPECT_NEAR (VQTestAudio::cents (VQTestAudio::frequencyOf (audio.getReadPointer (0, 2400), 9600, 48000.0), 441.0),
                 0.0, 2.0);
}

TEST (VQHostState, bytesThatHoldNoStateAreDropped)
{
    VQTestFolders scratch;
    const auto preset = writeGrand (scratch);
    const auto valid = savedStateOf (preset);

    // Bytes 4 to 7 hold the text length. This keeps the first bytes of a valid state and
    // overwrites just that field, so magic and text stay as they were.
    const auto withLength = [&valid] (juce::uint32 length, size_t keep)
    {
        juce::MemoryBlock b (valid.getData(), juce::jmin (keep, valid.getSize()));
        // Stored with the low byte first on any machine, as the format has it.
        const auto stored = juce::ByteOrder::swapIfBigEndian (length);
        b.copyFrom (&stored, 4, 4);
        return b;
    };

    // A correct header and closing zero around the given text, so that the text itself is what
    // gets judged.
    const auto encodedText = [] (const char* text)
    {
        juce::MemoryOutputStream out;
        // Written low byte first, this number is the four characters VC2!.
        out.writeInt (0x21324356);
        out.writeInt ((int) std::strlen (text));
        out.write (text, std::strlen (text));
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    const juce::String rejected (
        "setStateInformation(): Unable to get XML from binary data. Not storing the data or anything");
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        // Whether the state is accepted; a case with false must add one rejection line to the log.
        bool stored;
    };
    // The accepted case has to come last, as its load replaces the instrument that the others must
    // leave alone. The first one claims the right length but ends after the header, and 0x80000010
    // is negative when read as a signed number.
    const Case cases[]{
        { "eight bytes", withLength ((juce::uint32) valid.getSize() - 9, 8), false },
        { "a zero length", withLength (0, valid.getSize()), false },
        { "a length with the top bit set", withLength (0x80000010u, valid.getSize()), false },
        { "no magic", juce::MemoryBlock ("<Vantelmorrick/>", 16), false },
        { "text that is no XML", encodedText ("this is not XML <<"), false },
        { "another document", encodedText ("<?xml version=\"1.0\"?> <Other><groups/></Other>"), false },
        { "a length past the data", withLength ((juce::uint32) valid.getSize() * 2, valid.getSize()), true },
    };

    // The instance already plays a preset of its own, which the invalid states must leave alone.
    VQProcessorRig rig;
    // Two zones here against one in Grand, so the zone count tells which preset is loaded.
    const auto own = VQTestFolders::write (scratch.root.getChildFile ("Own.vqpreset"), R"(<Vantelmorrick>
        <groups><group><sample path="Samples/a4.wav" rootNote="60"/><sample path="Samples/a4.wav" rootNote="72"/>
        </group></groups></Vantelmorrick>)");
    ASSERT_TRUE (rig.open (own));
    const VQScopedDebugLogging debugLines;
    // During the delay a state would only be stored, and the checks right after each hand-over
    // would say little about a load.
    waitOutStartUpDelay (rig.processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = VQLogLinesContaining (rejected).size();
        rig.processor.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (VQLogLinesContaining (rejected).size(), before + (c.stored ? 0 : 1));
        if (! c.stored)
        {
            EXPECT_EQ (rig.files.presetName.toString(), "Own");
            EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 2);
            EXPECT_FALSE (rig.status.loading.load()) << "nothing half-loads";
        }
    }
    // The last case names twice the real length and still starts a load; this waits for it.
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "Grand") << "an over-long length uses the bytes present";
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 1);
}

TEST (VQHostState, presetFilesCarryNoPerInstanceAttributes)
{
    VQTestFolders scratch;
    VQProcessorRig rig;

    // _keep sits eleven levels below the root, past the depth that saving cleans.
    juce::String nested ("<e _keep=\"1\"/>");
    // Wraps from the inside out: level 10 goes around _keep first and level 2 ends up outermost.
    // With ui at level 1 and the root at 0, _keep lies at level 11.
    for (int level = 10; level >= 2; --level)
        nested = "<e _drop=\"" + juce::String (level) + "\" plain=\"1\">" + nested + "</e>";
    const auto libraryUrl = juce::URL (scratch.root.getChildFile ("Deep.vqpreset")).toString (false);
    const auto document =
        juce::parseXML ("<Vantelmorrick _samplePath=\"" + scratch.root.getFullPathName() + "\" _libraryUrl=\"" +
                        libraryUrl + "\"><ui>" + nested + "</ui></Vantelmorrick>");
    ASSERT_TRUE (rig.files.loadStateFromXML (document.get(), {}, {}, {}, "Deep", scratch.root, 3));
    ASSERT_TRUE (rig.waitForLoad());

    // False asks for what goes into a preset file, true further down for what goes to a host.
    const auto presetFile = rig.files.createStateXml (false);
    int level = 0, underscoreAttributes = 0;
    for (auto* e = presetFile.get(); e != nullptr; e = e->getFirstChildElement(), ++level)
        for (int i = 0; i < e->getNumAttributes(); ++i)
            if (e->getAttributeName (i).startsWith ("_"))
            {
                ++underscoreAttributes;
                EXPECT_EQ (level, 11) << "only the element eleven levels below the root keeps its own";
            }
    // Also proves that the walk reached the innermost element: had it stopped early, the count
    // would be 0.
    EXPECT_EQ (underscoreAttributes, 1);

    const auto hostState = rig.files.createStateXml (true);
    EXPECT_EQ (hostState->getStringAttribute ("_presetName"), "Deep");
    EXPECT_EQ (hostState->getStringAttribute ("_libraryBookmark"), "0.");
    // The document gave no id, so the state writes -1.
    EXPECT_EQ (hostState->getIntAttribute ("_sampleLibraryId"), -1);
    EXPECT_EQ (hostState->getStringAttribute ("_libraryUrl"), libraryUrl);
    EXPECT_EQ (hostState->getStringAttribute ("_samplePath"), scratch.root.getFullPathName());
    EXPECT_FALSE (hostState->hasAttribute ("_tuningSclFile")) << "written only while a scale file is in force";
}

// Hosts may ask for the state from a thread of their own; the preset tree belongs to the message
// thread, so they get the state as the message thread last made it.
TEST (VQHostState, aHostThreadGetsTheStateWithoutTouchingThePresetTree)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writeGrand (scratch)));

    const auto askFromHostThread = [&]
    {
        juce::MemoryBlock fromHostThread;
        // The message thread waits in join, so a state request that waited for the message thread
        // would hang here.
        std::thread host ([&] { rig.processor.getStateInformation (fromHostThread); });
        host.join();
        return juce::AudioProcessor::getXmlFromBinary (fromHostThread.getData(), (int) fromHostThread.getSize());
    };
    // A timer tick refreshes the copy.
    std::unique_ptr<juce::XmlElement> xml;
    // Early answers may be empty or older than the preset, so the question is repeated until the
    // name appears.
    ASSERT_TRUE (VQRunMessageLoopUntil (
        [&]
        {
            xml = askFromHostThread();
            return xml != nullptr && xml->getStringAttribute ("_presetName") == "Grand";
        }));
    EXPECT_NE (xml->getChildByName ("groups"), nullptr);
}

TEST (VQHostState, theBytesAreTheFrameworksBinaryXmlWithTheInstanceAttributesInOrder)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (writeGrand (scratch)));

    const auto bytes = stateOf (rig.processor);
    ASSERT_GT (bytes.getSize(), 9u);
    const auto* data = static_cast<const char*> (bytes.getData());
    EXPECT_EQ (juce::String (data, 4), "VC2!");
    // Eight bytes of header and a closing zero surround the text, so its length is the total less
    // 9.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (data + 4), (juce::uint32) bytes.getSize() - 9);
    EXPECT_EQ (data[bytes.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (data + 8, (int) bytes.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Vantelmorrick ")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << "one line";

    const auto root = juce::parseXML (text);
    ASSERT_NE (root, nullptr);
    // Only these names are picked out of the root's attributes, so others may stand in between;
    // the joined strings then compare presence and order at once.
    const juce::StringArray instanceOrder{ "_presetName",
                                           "_libraryUrl",
                                           "_libraryCanonicalUrl",
                                           "_sampleLibraryId",
                                           "_libraryBookmark",
                                           "_tuningA69Frequency",
                                           "_velocityPreprocessorOutLow",
                                           "_velocityPreprocessorOutHigh",
                                           "_velocityPreprocessorDrive",
                                           "_velocityPreprocessorCompression",
                                           "_velocityPreprocessorRandom",
                                           "_mpeTimbreSensitivity",
                                           "_mpeTimbreMin",
                                           "_mpeTimbreMax",
                                           "_mpePressureSensitivity",
                                           "_mpePressureMin",
                                           "_mpePressureMax" };
    juce::StringArray written;
    for (int i = 0; i < root->getNumAttributes(); ++i)
        if (instanceOrder.contains (root->getAttributeName (i)))
            written.add (root->getAttributeName (i));
    EXPECT_EQ (written.joinIntoString (" "), instanceOrder.joinIntoString (" "));
}

// Every per-instance value survives a trip through a fresh instance: the second instance's state
// carries the same values as the one it was restored from.
TEST (VQHostState, aRoundTripThroughAFreshInstanceKeepsEveryInstanceValue)
{
    VQTestFolders scratch;
    const auto preset = writeGrand (scratch);
    // The scale file has to load, because its path is saved only while the scale is in force.
    const auto scl = VQTestFolders::write (scratch.root.getChildFile ("Tunings/major.scl"),
                                           "! major.scl\nJust major\n7\n!\n9/8\n5/4\n4/3\n3/2\n5/3\n15/8\n2/1\n");
    const auto kbm = VQTestFolders::write (scratch.root.getChildFile ("Tunings/plain.kbm"),
                                           "12\n0\n127\n60\n69\n440.0\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n");

    const auto url = juce::URL (preset).toString (false);
    auto document = juce::parseXML (preset);
    ASSERT_NE (document, nullptr);
    // The comparison is on text, so the values are spelled as the state writes them, 432.0 and not
    // 432. The fractions are sums of powers of two, which a float holds exactly, so no digits
    // change on the way.
    const std::pair<const char*, juce::String> values[]{
        { "_presetName", "Restored Grand" },
        { "_libraryUrl", url },
        { "_libraryCanonicalUrl", juce::URL (scratch.root).toString (false) },
        { "_sampleLibraryId", "7" },
        { "_libraryBookmark", "0." },
        { "_tuningKbmFile", kbm.getFullPathName() },
        { "_tuningSclFile", scl.getFullPathName() },
        { "_tuningA69Frequency", "432.0" },
        { "_velocityPreprocessorOutLow", "10" },
        { "_velocityPreprocessorOutHigh", "120" },
        { "_velocityPreprocessorDrive", "0.25" },
        { "_velocityPreprocessorCompression", "-0.5" },
        { "_velocityPreprocessorRandom", "12" },
        { "_mpeTimbreSensitivity", "-30.0" },
        { "_mpeTimbreMin", "0.125" },
        { "_mpeTimbreMax", "0.75" },
        { "_mpePressureSensitivity", "45.0" },
        { "_mpePressureMin", "0.25" },
        { "_mpePressureMax", "0.875" },
    };
    for (const auto& [name, value] : values)
        document->setAttribute (name, value);
    // Set apart from the list, as it is there to find the sample and is not compared.
    document->setAttribute ("_samplePath", scratch.root.getFullPathName());
    juce::MemoryBlock handedOver;
    // Encoded by the framework and not by the instrument's own codec, so both have to agree on the
    // format.
    juce::AudioProcessor::copyXmlToBinary (*document, handedOver);

    VQProcessorRig fresh;
    fresh.processor.setStateInformation (handedOver.getData(), (int) handedOver.getSize());
    // Covers the start-up delay, during which the state is only stored.
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return ! fresh.files.isHostStatePending(); }, 5000));
    ASSERT_TRUE (fresh.waitForLoad());
    EXPECT_EQ (fresh.processor.getSampler().getNumSounds(), 1);

    const auto saved = stateOf (fresh.processor);
    const auto restored = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (restored, nullptr);
    for (const auto& [name, value] : values)
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (restored->getStringAttribute (name), value);
    }
}

// A reference within half a hertz of 440 is rounding, and beyond 50 to 1400 Hz no tuning at all.
TEST (VQHostState, theReferenceFrequencyIsTakenOnlyWhenItIsAChoice)
{
    VQTestFolders scratch;
    const auto preset = writeGrand (scratch);
    VQProcessorRig rig;
    waitOutStartUpDelay (rig.processor);

    struct Case
    {
        double storedHz, expectedHz;
    };
    // 439.7 and 440.3 are 0.3 Hz off and become 440, while 439 and 441 are a whole hertz off and
    // are kept. The limits are outside the range: 50 and 1400 give 440, 60 is taken.
    for (const auto& c : { Case{ 439.7, 440.0 }, Case{ 440.3, 440.0 }, Case{ 439.0, 439.0 }, Case{ 441.0, 441.0 },
                           Case{ 1400.0, 440.0 }, Case{ 50.0, 440.0 }, Case{ 60.0, 60.0 } })
    {
        SCOPED_TRACE (c.storedHz);
        // Clears the last round's reference; otherwise 439 or 441 could linger and hide what the
        // next state does.
        ASSERT_TRUE (rig.processor.getGlobalTuning().setA69Frequency (440.0f).wasOk());
        auto document = juce::parseXML (preset);
        document->setAttribute ("_tuningA69Frequency", c.storedHz);
        const auto bytes = VQHostStateCodec::encode (*document);
        rig.processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
        ASSERT_TRUE (rig.waitForLoad());
        EXPECT_FLOAT_EQ (rig.processor.getGlobalTuning().getA69Frequency(), (float) c.expectedHz);
    }
}

// Hosts save, duplicate tracks and take undo snapshots at any moment; until the restored preset
// has loaded they must get the restored state back, not the empty instrument.
TEST (VQHostState, untilTheRestoreHasLoadedTheHostGetsTheRestoredState)
{
    VQTestFolders scratch;
    const auto preset = writeGrand (scratch);
    const auto saved = savedStateOf (preset);
    // Asks for the preset's name and at least one group; bytes that do not decode to XML count as
    // no.
    const auto hasZones = [] (const juce::MemoryBlock& b)
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
        return xml != nullptr && xml->getChildByName ("groups") != nullptr &&
               xml->getChildByName ("groups")->getNumChildElements() > 0 &&
               xml->getStringAttribute ("_presetName") == "Grand";
    };

    VQProcessorRig second;
    second.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    // Nothing has loaded at this point, so the answer can only come from the state that was just
    // handed over.
    EXPECT_TRUE (hasZones (stateOf (second.processor))) << "during the start-up delay";
    juce::MemoryBlock fromHostThread;
    std::thread host ([&] { second.processor.getStateInformation (fromHostThread); });
    host.join();
    EXPECT_TRUE (hasZones (fromHostThread)) << "asked from a host thread";

    {
        // The restore has started but its samples are still waiting behind the gate.
        const VQLoaderGate gate (second.files);
        // The gate keeps the samples from loading until the end of this block, which holds the
        // instance between the start and the end of its restore.
        ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return second.status.loading.load(); }, 3000));
        EXPECT_TRUE (hasZones (stateOf (second.processor))) << "while the samples load";
        EXPECT_TRUE (second.files.isHostStatePending());
    }
    ASSERT_TRUE (second.waitForLoad());
    EXPECT_FALSE (second.files.isHostStatePending());

    // From now on the state is the instrument's own: a change shows.
    second.files.presetName = "Renamed";
    // Both returned blocks live until the whole call is done, so the data pointer stays valid
    // while it is read.
    const auto after = juce::AudioProcessor::getXmlFromBinary (stateOf (second.processor).getData(),
                                                               (int) stateOf (second.processor).getSize());
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->getStringAttribute ("_presetName"), "Renamed");
}

// A bounce renders faster than the clock. Its start-up delay is counted in rendered time, and a
// block after it waits for the restored preset instead of playing on silent.
TEST (VQHostState, anOfflineRenderRightAfterARestorePlaysFromTheEndOfTheDelay)
{
    VQTestFolders scratch;
    const auto preset = writeGrand (scratch);
    const auto saved = savedStateOf (preset);

    VQProcessorRig rig;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    // On before the first block, so that the delay is counted in rendered time from the start.
    rig.processor.setNonRealtime (true);
    rig.processor.setRateAndBufferSizeDetails (rate, blockSize);
    rig.processor.prepareToPlay (rate, blockSize);
    rig.processor.setStateInformation (saved.getData(), (int) saved.getSize());

    // One second, a note held from 0.6 s: well past the delay in rendered time, long before it
    // on the clock.
    juce::AudioBuffer<float> out (2, (int) rate);
    std::atomic<bool> done{ false };
    // The restore needs the message loop and a block waits for the restore. Rendering on the
    // test's thread would leave no one to run that loop, so the blocks get a thread of their own.
    std::thread host (
        [&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            for (int start = 0; start < out.getNumSamples(); start += blockSize)
            {
                midi.clear();
                // Blocks of 480 frames last 10 ms, so block 60 starts at 0.6 s.
                if (start == 60 * blockSize)
                    midi.addEvent (juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100), 0);
                rig.processor.processBlock (block, midi);
                for (int ch = 0; ch < 2; ++ch)
                    out.copyFrom (ch, start, block, ch, 0, blockSize);
            }
            done = true;
        });
    const bool finished = VQRunMessageLoopUntil ([&] { return done.load(); }, 30000);
    // Joined before the assertion, which may return early: a std::thread destroyed while joinable
    // ends the program.
    host.join();
    ASSERT_TRUE (finished);

    EXPECT_EQ (rig.files.presetName.toString(), "Grand");
    EXPECT_GT (out.getMagnitude (0, 60 * blockSize, 4800), 0.1f) << "the note at 0.6 s sounds";
}

namespace
{
// The library code's part, as the restore sees it: an archive unpacks into a folder the test made,
// and the database knows the libraries the test lists.
struct FakeLibraries final : VQLibraryAccess
{
    using VQLibraryAccess::VQLibraryAccess;

    // Stays an invalid file unless the test sets it.
    juce::File unpacked;
    juce::Array<juce::URL> registered;
    juce::Array<juce::File> temporaryFolders;
    juce::StringArray searches;

    // Hands back the prepared folder whatever archive is asked for.
    juce::File unzipLibraryToTempDir (const juce::URL&) override { return unpacked; }
    void addOrUpdateTempDirectory (const juce::File& folder) override { temporaryFolders.add (folder); }
    juce::Array<juce::URL> findSampleLibrariesContaining (const juce::String& text) override
    {
        // The text is noted so the test can check what was searched for; it does not filter the
        // answer.
        searches.add (text);
        return registered;
    }
};

// A library folder holding the grand and its sample.
juce::File writeLibrary (const juce::File& folder)
{
    // A tenth of a second is enough, as the library tests count zones and play nothing.
    VQTestAudio::writeWav (folder.getChildFile ("Samples/a4.wav"), VQTestAudio::sine (440.0, 44100.0, 4410), 44100.0);
    VQTestFolders::write (folder.getChildFile ("Grand.vqpreset"),
                          R"(<Vantelmorrick><groups><group><sample path="Samples/a4.wav" rootNote="69"/></group>
                             </groups></Vantelmorrick>)");
    return folder;
}

// Built by hand, so the state can name folders that were never there. _libraryUrl points at the
// preset inside the sample folder, while the canonical address points at the library itself, an
// archive or a folder.
juce::MemoryBlock stateFor (const juce::File& sampleFolder, const juce::URL& canonicalUrl)
{
    auto document = juce::parseXML (R"(<Vantelmorrick><groups><group><sample path="Samples/a4.wav" rootNote="69"/>
                                       </group></groups></Vantelmorrick>)");
    document->setAttribute ("_presetName", "Grand");
    document->setAttribute ("_samplePath", sampleFolder.getFullPathName());
    document->setAttribute ("_libraryUrl", juce::URL (sampleFolder.getChildFile ("Grand.vqpreset")).toString (false));
    document->setAttribute ("_libraryCanonicalUrl", canonicalUrl.toString (false));
    return VQHostStateCodec::encode (*document);
}
} // namespace

// A library that is no longer where the state says is looked for before the state loads: an
// unpacked archive is unpacked again, an installed library is found through the database.
TEST (VQHostState, aRestoreFindsALibraryThatMoved)
{
    VQTestFolders scratch;
    struct Case
    {
        const char* name;
        juce::File storedFolder;
        juce::URL canonicalUrl;
        bool archive;
    };
    // The archive is on disk while the folder it was unpacked to is not, so the restore has
    // something to unpack again.
    const auto archive = VQTestFolders::write (scratch.root.getChildFile ("Downloads/Strings.vqlibrary"));
    const Case cases[]{
        { "an archive's temporary folder that was cleaned up", scratch.root.getChildFile ("gone/temp_5eed"),
          juce::URL (archive), true },
        { "an installed library that moved", scratch.root.getChildFile ("Old/Piano.vqbundle"),
          juce::URL (scratch.root.getChildFile ("Old/Piano.vqbundle")), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto newFolder = writeLibrary (scratch.root.getChildFile (juce::String ("New/") + c.name));
        VQProcessorRig rig;
        auto fake = std::make_unique<FakeLibraries> (rig.processor.getDatabase());
        // Taken before the fake is moved into the file manager, which owns it from then on; the
        // rig keeps it alive for the checks below.
        auto& libraries = *fake;
        if (c.archive)
            libraries.unpacked = newFolder;
        else
            libraries.registered.add (juce::URL (newFolder));

        // In place before the state is handed over, as the restore asks it for the library.
        rig.files.setLibraryAccess (std::move (fake));
        const auto state = stateFor (c.storedFolder, c.canonicalUrl);
        rig.processor.setStateInformation (state.getData(), (int) state.getSize());
        ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return ! rig.files.isHostStatePending(); }, 5000));

        EXPECT_EQ (rig.files.getSampleBaseFolder(), newFolder);
        EXPECT_EQ (rig.files.getLibraryUrl(), juce::URL (newFolder.getChildFile ("Grand.vqpreset")));
        EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 1);
        EXPECT_FALSE (rig.status.sampleFolderWasMissing);
        // An unpacked folder is reported as temporary; an installed library is searched for by the
        // last part of its canonical address.
        if (c.archive)
            EXPECT_EQ (libraries.temporaryFolders, juce::Array<juce::File>{ newFolder });
        else
            EXPECT_EQ (libraries.searches, juce::StringArray{ "Piano.vqbundle" });
    }
}

TEST (VQHostState, aLibraryThatCannotBeFoundStillLoadsAndIsReportedMissing)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    const auto gone = scratch.root.getChildFile ("Old/Piano.vqbundle");
    const auto state = stateFor (gone, juce::URL (gone));
    // This test registers no library and sets no fake, so the search has nothing to find. The
    // preset still loads from the state itself, and its one zone drops out for want of a sample.
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return ! rig.files.isHostStatePending(); }, 5000));

    EXPECT_EQ (rig.files.presetName.toString(), "Grand");
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 0);
    EXPECT_TRUE (rig.status.sampleFolderWasMissing);
}

// With no host state to restore, the first load after the delay is the starter library.
TEST (VQHostState, withoutAStateTheStarterLibraryOpensAfterTheDelay)
{
    VQTestFolders scratch;
    const auto starter = getDefaultSampleLibraryFolder().getChildFile ("Basic Piano.vqbundle");
    // On disk before the instance is made, so that it is there when the delay runs out.
    writeLibrary (starter);

    VQProcessorRig rig;
    EXPECT_FALSE ((bool) rig.status.presetLoaded.getValue()) << "not during the delay";
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return (bool) rig.status.presetLoaded.getValue(); }, 3000));
    EXPECT_GT (VQFileManager::msSinceProcessorStart (rig.processor), 500.0f);
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "Grand");
    EXPECT_EQ (rig.status.loadReason.load(), 2);
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 1);
}

// The starter library is only for an instrument with nothing in it: whatever was opened stays.
TEST (VQHostState, theStarterLibraryOpensOnlyIntoAnEmptyInstrument)
{
    VQTestFolders scratch;
    VQProcessorRig rig;
    // Called directly, so the test need not wait for the delay.
    rig.files.loadInitialPreset();
    EXPECT_TRUE (rig.files.getLibraryUrl().isEmpty()) << "no state and no starter library: nothing to open";

    writeLibrary (rig.files.getStarterLibrary());
    // A preset without groups that came from a file.
    const auto empty = VQTestFolders::write (scratch.root.getChildFile ("Empty.vqpreset"), "<Vantelmorrick/>");
    // This preset has no groups, so its address alone must hold the starter library back; further
    // down there are groups and no address.
    ASSERT_TRUE (rig.open (empty));
    rig.files.loadInitialPreset();
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.getLibraryUrl().getLocalFile(), empty);

    // Groups that came from no file.
    const auto withGroups = juce::parseXML (writeGrand (scratch).loadFileAsString());
    ASSERT_TRUE (rig.files.loadStateFromXML (withGroups.get(), {}, {}, {}, "Grand", scratch.root, 3));
    ASSERT_TRUE (rig.waitForLoad());
    ASSERT_TRUE (rig.files.getLibraryUrl().isEmpty());
    rig.files.loadInitialPreset();
    ASSERT_TRUE (rig.waitForLoad());
    // The starter library also has one zone, so the empty address, not the zone count, is what
    // shows that it stayed closed.
    EXPECT_TRUE (rig.files.getLibraryUrl().isEmpty());
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 1);
}

// Without a fake: the library database's rows are where a moved library is found.
TEST (VQHostState, aRestoreFindsAMovedLibraryThroughTheLibraryDatabase)
{
    VQTestFolders scratch;
    const auto newFolder = writeLibrary (scratch.root.getChildFile ("New/Piano.vqbundle"));
    const auto gone = scratch.root.getChildFile ("Old/Piano.vqbundle");

    VQProcessorRig rig;
    // A positive return means the row was written. The new folder keeps the name Piano.vqbundle,
    // which is the text a restore searches for.
    ASSERT_GT (rig.processor.getDatabase().addOrUpdateSampleLibraryRecord ("Piano", juce::URL (newFolder), {}, {}, {},
                                                                           VersionNumber()),
               0);
    const auto state = stateFor (gone, juce::URL (gone));
    rig.processor.setStateInformation (state.getData(), (int) state.getSize());
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return ! rig.files.isHostStatePending(); }, 5000));

    EXPECT_EQ (rig.files.getSampleBaseFolder(), newFolder);
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 1);
    EXPECT_FALSE (rig.status.sampleFolderWasMissing);
}
