#include <gtest/gtest.h>

#include "foundation/VQIdentifiers.h"
#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <thread>

namespace
{
juce::MemoryBlock stateOf (VQAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// The start-up delay is counted from the processor's construction.
void waitOutStartUpDelay (VQAudioProcessor& processor)
{
    VQRunMessageLoopUntil ([&processor] { return processor.getFileManager().isStartUpDelayOver(); });
}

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
        VQProcessorRig first;
        ASSERT_TRUE (first.open (preset));
        first.processor.getVelocitySettings().outLow = 5;
        first.processor.getVelocitySettings().drive = 0.25f;
        first.processor.getMpeCurveSettings().timbreMin = 0.125f;
        ASSERT_TRUE (first.processor.getGlobalTuning().setA69Frequency (441.0f).wasOk());
        saved = stateOf (first.processor);
    }

    VQProcessorRig second;
    const VQScopedDebugLogging debugLines;
    const auto embargoLines = VQLogLinesContaining ("setStateInformation(): We are still in the embargo stage.").size();
    second.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (VQLogLinesContaining ("setStateInformation(): We are still in the embargo stage.").size(),
               embargoLines + 1);
    EXPECT_FALSE ((bool) second.status.presetLoaded.getValue()) << "stored during the start-up delay, not loaded";

    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return (bool) second.status.presetLoaded.getValue(); }, 3000));
    EXPECT_GT (VQFileManager::msSinceProcessorStart (second.processor), 500.0f);
    ASSERT_TRUE (second.waitForLoad());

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
    EXPECT_NEAR (VQTestAudio::cents (VQTestAudio::frequencyOf (audio.getReadPointer (0, 2400), 9600, 48000.0), 441.0),
                 0.0, 2.0);
}

TEST (VQHostState, bytesThatHoldNoStateAreDropped)
{
    VQTestFolders scratch;
    const auto preset = writeGrand (scratch);
    juce::MemoryBlock valid;
    {
        VQProcessorRig source;
        ASSERT_TRUE (source.open (preset));
        valid = stateOf (source.processor);
    }

    const auto withLength = [&valid] (juce::uint32 length, size_t keep)
    {
        juce::MemoryBlock b (valid.getData(), juce::jmin (keep, valid.getSize()));
        const auto stored = juce::ByteOrder::swapIfBigEndian (length);
        b.copyFrom (&stored, 4, 4);
        return b;
    };

    const juce::String rejected (
        "setStateInformation(): Unable to get XML from binary data. Not storing the data or anything");
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool stored;
    };
    const Case cases[] {
        { "eight bytes", withLength ((juce::uint32) valid.getSize() - 9, 8), false },
        { "a zero length", withLength (0, valid.getSize()), false },
        { "a length with the top bit set", withLength (0x80000010u, valid.getSize()), false },
        { "no magic", juce::MemoryBlock ("<Vantelmorrick/>", 16), false },
        { "a length past the data", withLength ((juce::uint32) valid.getSize() * 2, valid.getSize()), true },
    };

    VQProcessorRig rig;
    const VQScopedDebugLogging debugLines;
    waitOutStartUpDelay (rig.processor);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto before = VQLogLinesContaining (rejected).size();
        rig.processor.setStateInformation (c.bytes.getData(), (int) c.bytes.getSize());
        EXPECT_EQ (VQLogLinesContaining (rejected).size(), before + (c.stored ? 0 : 1));
        EXPECT_EQ ((bool) rig.status.presetLoaded.getValue(), c.stored) << "after the delay a state loads at once";
    }
    ASSERT_TRUE (rig.waitForLoad());
    EXPECT_EQ (rig.files.presetName.toString(), "Grand");
}

TEST (VQHostState, presetFilesCarryNoPerInstanceAttributes)
{
    VQTestFolders scratch;
    VQProcessorRig rig;

    // _keep sits eleven levels below the root, past the depth that saving cleans.
    juce::String nested ("<e _keep=\"1\"/>");
    for (int level = 10; level >= 2; --level)
        nested = "<e _drop=\"" + juce::String (level) + "\" plain=\"1\">" + nested + "</e>";
    const auto libraryUrl = juce::URL (scratch.root.getChildFile ("Deep.vqpreset")).toString (false);
    const auto document =
        juce::parseXML ("<Vantelmorrick _samplePath=\"" + scratch.root.getFullPathName() + "\" _libraryUrl=\"" +
                        libraryUrl + "\"><ui>" + nested + "</ui></Vantelmorrick>");
    ASSERT_TRUE (rig.files.loadStateFromXML (document.get(), {}, {}, {}, "Deep", scratch.root, 3));
    ASSERT_TRUE (rig.waitForLoad());

    const auto presetFile = rig.files.createStateXml (false);
    int level = 0, underscoreAttributes = 0;
    for (auto* e = presetFile.get(); e != nullptr; e = e->getFirstChildElement(), ++level)
        for (int i = 0; i < e->getNumAttributes(); ++i)
            if (e->getAttributeName (i).startsWith ("_"))
            {
                ++underscoreAttributes;
                EXPECT_EQ (level, 11) << "only the element eleven levels below the root keeps its own";
            }
    EXPECT_EQ (underscoreAttributes, 1);

    const auto hostState = rig.files.createStateXml (true);
    EXPECT_EQ (hostState->getStringAttribute ("_presetName"), "Deep");
    EXPECT_EQ (hostState->getStringAttribute ("_libraryBookmark"), "0.");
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
        std::thread host ([&] { rig.processor.getStateInformation (fromHostThread); });
        host.join();
        return juce::AudioProcessor::getXmlFromBinary (fromHostThread.getData(), (int) fromHostThread.getSize());
    };
    // A timer tick refreshes the copy.
    std::unique_ptr<juce::XmlElement> xml;
    ASSERT_TRUE (VQRunMessageLoopUntil ([&]
    {
        xml = askFromHostThread();
        return xml != nullptr && xml->getStringAttribute ("_presetName") == "Grand";
    }));
    EXPECT_NE (xml->getChildByName ("groups"), nullptr);
}
