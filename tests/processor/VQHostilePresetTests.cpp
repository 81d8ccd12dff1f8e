/*
 * Feeds the loader presets and samples that are unreadable, endless or oversized, and checks that
 * loading still ends with a useful outcome. Each test builds its files in a scratch folder, opens
 * a preset through a processor rig and reads the result from the rig's status, sampler or
 * instrument. A refused preset leaves loadFailed, while a bad sample inside a good preset costs
 * just that sample.
 */
#include <gtest/gtest.h>

#include "engine/voices/VQMPESampler.h"
#include "engine/zones/VQSamplerSound.h"
#include "instrument/VQInstrument.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

#include <sys/stat.h>

namespace
{
// Takes messages until one with an empty text marks the end of the queue. Reading removes them, so
// a second call returns just what was reported since.
juce::StringArray drainTexts (LoadStatus& status)
{
    juce::StringArray texts;
    for (auto m = status.takeNextMessage(); m.text.isNotEmpty(); m = status.takeNextMessage())
        texts.add (m.text);
    return texts;
}

bool anyContains (const juce::StringArray& texts, const juce::String& part)
{
    for (const auto& t : texts)
        if (t.contains (part))
            return true;
    return false;
}

// Opening a FIFO for reading normally blocks until a writer appears, and no test here starts one.
// A loader that skips the file type check would hang.
juce::File makeFifo (const juce::File& file)
{
    EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    return file;
}
} // namespace

TEST (VQHostilePreset, aPresetThatCannotBeReadIsRefusedWithTheReason)
{
    VQTestFolders scratch;
    const auto invalid = scratch.root.getChildFile ("invalid.vqpreset");
    // The length is explicit because the data is not valid text: 15 characters of tag, one letter
    // and the byte 0xFF, which never occurs in UTF-8, make 17 without the terminator.
    invalid.replaceWithData ("<Vantelmorrick>a\xff", 17);

    struct Case
    {
        juce::File file;
        const char* first;
        const char* reason;
    };
    const Case cases[]{
        { makeFifo (scratch.root.getChildFile ("fifo.vqpreset")), "Unable to open", "not a regular file" },
        { juce::File ("/dev/zero"), "Unable to open", "not a regular file" },
        { scratch.root.getChildFile ("missing.vqpreset"), "Unable to open", "not found" },
        { invalid, "Unable to parse XML", "not UTF-8" },
    };

    VQProcessorRig rig;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        EXPECT_FALSE (rig.open (c.file));
        // Three cases share "Unable to open", so a message left in the queue could let the next
        // case pass wrongly.
        const auto texts = drainTexts (rig.status);
        EXPECT_TRUE (anyContains (texts, c.first)) << texts.joinIntoString ("\n");
        EXPECT_TRUE (anyContains (texts, c.reason)) << texts.joinIntoString ("\n");
        EXPECT_EQ (rig.status.state.load(), LoadStatus::loadFailed);
    }
}

TEST (VQHostilePreset, aSamplePathNamingAFifoFailsWithoutBlockingTheLoader)
{
    VQTestFolders scratch;
    makeFifo (scratch.root.getChildFile ("fifo.wav"));
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 44100.0, 4410), 44100.0);
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"),
                                              "<Vantelmorrick><groups><group>"
                                              "<sample path=\"fifo.wav\" loNote=\"60\" hiNote=\"60\"/>"
                                              "<sample path=\"a.wav\" loNote=\"61\" hiNote=\"61\"/>"
                                              "</group></groups></Vantelmorrick>");
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset)) << "the FIFO would hold the loading thread for good";
    // The FIFO is skipped and its neighbour on note 61 still becomes a sound.
    EXPECT_EQ (rig.processor.getSampler().getNumSounds(), 1);
    EXPECT_TRUE (anyContains (drainTexts (rig.status), "fifo.wav: ERROR"));
}

// Tag look-ups by name once made loading quadratic in the number of tags a zone names.
TEST (VQHostilePreset, aZoneWithAHundredThousandTagsLoads)
{
    VQTestFolders scratch;
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 44100.0, 4410), 44100.0);
    juce::StringArray names;
    for (int i = 0; i < 100000; ++i)
        names.add ("t" + juce::String (i));
    const auto preset = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"),
                                              "<Vantelmorrick><groups><group><sample path=\"a.wav\" tags=\"" +
                                                  names.joinIntoString (",") + "\"/></group></groups></Vantelmorrick>");
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset, 3));
    EXPECT_EQ (rig.processor.getInstrument().getNumTags(), 100000);
    // Indices follow the order in the attribute and start at 0, so the last of t0 to t99999 sits
    // at 99999.
    EXPECT_EQ (rig.processor.getInstrument().findTagIndex ("t99999"), 99999);
}
