/*
 * Checks which dialog the file manager asks for once a load has ended. A timer looks at the
 * finished load and sets verified, and verifiedWithEditor as well if an editor was open, so the
 * tests run the message loop until the flag they need goes up. The outcome depends on the version
 * the preset demands, the samples that are missing, the reason for the load and whether an editor
 * exists to show a dialog.
 */
#include <gtest/gtest.h>

#include "support/VQMessageLoop.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestFolders.h"

namespace
{
using Dialog = VQFileManager::VerificationDialog;

// Zones for the given sample paths; the caller decides which files exist.
juce::String presetXml (const juce::StringArray& paths, const juce::String& rootAttributes = {})
{
    juce::String zones;
    for (const auto& path : paths)
        zones << "<sample path=\"" << path << "\"/>";
    return "<Vantelmorrick " + rootAttributes + "><groups><group>" + zones + "</group></groups></Vantelmorrick>";
}

// Goes on reading after a match, so the queue is empty afterwards and a second search would find
// nothing.
bool anyMessageContains (LoadStatus& status, const juce::String& text)
{
    bool found = false;
    for (auto m = status.takeNextMessage(); m.text.isNotEmpty(); m = status.takeNextMessage())
        found = found || m.text.contains (text);
    return found;
}

// The file manager's timer checks a finished load within its 100 ms period.
testing::AssertionResult waitForCheck (LoadStatus& status)
{
    // Two seconds leave room for about twenty timer periods, so a slow machine does not fail the
    // test.
    if (VQRunMessageLoopUntil ([&status] { return status.verified.load(); }, 2000))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the finished load was never checked";
}
} // namespace

TEST (VQPresetVerification, asksForTheDialogThatFitsTheFinishedLoad)
{
    VQTestFolders scratch;
    VQTestAudio::writeWav (scratch.root.getChildFile ("a.wav"), VQTestAudio::sine (440.0, 44100.0, 4410), 44100.0);

    struct Case
    {
        const char* name;
        juce::String xml;
        bool withEditor;
        Dialog dialog;
        bool verifiedWithEditor;
    };
    // The second row also lacks a sample, which shows that the version dialog takes precedence
    // over the one for missing samples. In the last row samples are missing too, but without an
    // editor no dialog is requested.
    const Case cases[]{
        { "nothing to report", presetXml ({ "a.wav" }), true, Dialog::none, true },
        { "a newer program needed", presetXml ({ "a.wav", "gone.wav" }, "minVersion=\"9.0\""), true,
          Dialog::minimumVersion, true },
        { "an older program suffices", presetXml ({ "a.wav" }, "minVersion=\"1.2\""), true, Dialog::none, true },
        { "samples missing", presetXml ({ "a.wav", "gone.wav", "lost.wav" }), true, Dialog::sampleLoading, true },
        { "samples missing, no editor", presetXml ({ "gone.wav", "lost.wav" }), false, Dialog::none, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VQProcessorRig rig;
        // The editor has to exist before the load is checked. Being declared after the rig, it is
        // also destroyed before the processor it belongs to.
        std::unique_ptr<juce::AudioProcessorEditor> editor (c.withEditor ? rig.processor.createEditorIfNeeded()
                                                                         : nullptr);
        ASSERT_TRUE (rig.open (VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), c.xml)));
        ASSERT_TRUE (waitForCheck (rig.status));
        EXPECT_EQ (rig.files.getRequestedDialog(), c.dialog);
        EXPECT_EQ (rig.status.verifiedWithEditor.load(), c.verifiedWithEditor);
        if (c.dialog == Dialog::minimumVersion)
        {
            EXPECT_TRUE (anyMessageContains (rig.status, "Vantelmorrick version 9.0 or later"));
        }
    }
}

TEST (VQPresetVerification, aLoadCheckedWithoutEditorIsCheckedAgainWhenOneOpens)
{
    VQTestFolders scratch;
    const juce::String warning ("ERROR: There is currently no active editor. We are not going to be able to show any "
                                "error boxes. Aborting verifyPreset().");
    // Other tests may have logged the same line, so the check below compares with the count from
    // before instead of expecting exactly one.
    const auto warningsBefore = VQLogLinesContaining (warning).size();
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (
        VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), presetXml ({ "gone.wav", "lost.wav" }))));
    ASSERT_TRUE (waitForCheck (rig.status));
    EXPECT_EQ (VQLogLinesContaining (warning).size(), warningsBefore + 1);
    EXPECT_EQ (rig.files.getRequestedDialog(), Dialog::none);

    std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor.createEditorIfNeeded());
    // Waits on verifiedWithEditor because verified is already up from the check made without an
    // editor and would end the wait at once.
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return rig.status.verifiedWithEditor.load(); }, 2000));
    EXPECT_EQ (rig.files.getRequestedDialog(), Dialog::sampleLoading);
}

TEST (VQPresetVerification, aRestoredStateWhoseLibraryFolderIsGoneAsksToFindIt)
{
    VQTestFolders scratch;
    // Only the path is made and no folder is created, so both the sample path and the canonical
    // URL point to nothing.
    const auto gone = scratch.root.getChildFile ("Moved Library");
    auto state = juce::parseXML (presetXml ({ "a.wav" }, "_samplePath=\"" + gone.getFullPathName() + "\""));
    state->setAttribute ("_libraryCanonicalUrl", juce::URL (gone).toString (false));
    juce::MemoryBlock bytes;
    // Packs the document into the binary form that setStateInformation takes, so the load goes the
    // way of a host restoring a session.
    juce::AudioProcessor::copyXmlToBinary (*state, bytes);

    VQProcessorRig rig;
    std::unique_ptr<juce::AudioProcessorEditor> editor (rig.processor.createEditorIfNeeded());
    rig.processor.setStateInformation (bytes.getData(), (int) bytes.getSize());
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return rig.status.verified.load(); }, 5000));
    // Restoring a state counts as reason 2, while the load further down passes 3; this is what
    // leads to a different dialog for the same missing folder.
    EXPECT_EQ (rig.status.loadReason.load(), 2);
    EXPECT_EQ (rig.files.getRequestedDialog(), Dialog::findMissingLibrary);
    EXPECT_TRUE (anyMessageContains (rig.status, "Unable to find this sample library:\nMoved Library\n\n"));

    // The same missing folder in a load the user asked for lists the missing samples instead.
    VQProcessorRig user;
    std::unique_ptr<juce::AudioProcessorEditor> userEditor (user.processor.createEditorIfNeeded());
    ASSERT_TRUE (user.files.loadStateFromXML (state.get(), {}, {}, {}, "p", gone, 3));
    ASSERT_TRUE (user.waitForLoad());
    // Set by hand so that the missing folder is certain to be on record when the timer checks this
    // load. With reason 3 the sample dialog must still be the one requested.
    user.status.sampleFolderWasMissing = true;
    ASSERT_TRUE (waitForCheck (user.status));
    EXPECT_EQ (user.files.getRequestedDialog(), Dialog::sampleLoading);
}
