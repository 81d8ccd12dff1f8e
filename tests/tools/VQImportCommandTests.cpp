/*
 * Runs the tool's import command as a child process and judges it from outside, by exit code,
 * printed text and the preset file it writes. The helpers build the command line and find the SFZ
 * inputs, and the EXS input is generated on the spot. Presets that should work are then opened in
 * a processor rig, which shows that the sample paths written into them resolve. Exit code 1 stands
 * for input or output that fails, 2 for a command line that is refused.
 */
#include <gtest/gtest.h>

#include "engine/zones/VQZoneContext.h"
#include "support/VQProcessorRig.h"
#include "support/VQTestAudio.h"
#include "support/VQTestData.h"
#include "support/VQTestExsFiles.h"
#include "support/VQTestFolders.h"
#include "support/VQTestVqtool.h"

namespace
{
// Captures both output streams together, so a test finds a message whichever stream the tool wrote
// it to.
VQTestVqtool::Run runImport (const juce::StringArray& args)
{
    juce::StringArray command{ "import" };
    command.addArray (args);
    return VQTestVqtool::run (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
}

juce::File suiteFile (const juce::String& path)
{
    return VQTestData::folder().getChildFile ("sfz").getChildFile (path);
}
} // namespace

TEST (VQImportCommand, writesAPresetFileThatLoadsTheInstrumentsSamples)
{
    const auto sfz = suiteFile ("sfz1 basic tests/Unsorted/note names.sfz");
    ASSERT_TRUE (sfz.existsAsFile()) << "the SFZ test files are missing: " << sfz.getFullPathName();
    VQTestFolders scratch;
    const auto preset = scratch.root.getChildFile ("elsewhere/Note Names.vqpreset");
    // The output folder is made beforehand, so the test does not depend on the tool creating it.
    ASSERT_TRUE (preset.getParentDirectory().createDirectory());

    const auto run = runImport ({ sfz.getFullPathName(), "-o", preset.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto text = preset.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text.substring (0, 80);
    // Removing each CR LF pair leaves only stray line ends: "a\r\nb\n" becomes "ab\n" and gives
    // index 2, while a consistent file gives -1.
    EXPECT_EQ (text.replace ("\r\n", "").indexOfAnyOf ("\r\n"), -1) << "every line ends in CR LF";

    // Saved away from the instrument, the preset still finds the instrument's samples.
    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));
    EXPECT_EQ (rig.status.loadedSamples.load(), 2);
    EXPECT_EQ (rig.processor.getZoneContext().getNumPendingZones(), 0);
}

TEST (VQImportCommand, passesTheReadersLinesThroughAndReportsFailures)
{
    const auto sfz = suiteFile ("sfz2 basic tests/00 - syntax/01b - control header.sfz");
    ASSERT_TRUE (sfz.existsAsFile()) << "the SFZ test files are missing: " << sfz.getFullPathName();
    VQTestFolders scratch;
    const auto preset = scratch.root.getChildFile ("out.vqpreset");

    const auto converted = runImport ({ sfz.getFullPathName(), "-o", preset.getFullPathName() });
    // An unsupported header is only reported; the conversion still succeeds with exit code 0.
    EXPECT_EQ (converted.exitCode, 0) << converted.output;
    EXPECT_TRUE (converted.output.contains ("The header '<control>' is unsupported by SFZ2VQ!")) << converted.output;

    // A file where the output's folder should be.
    const auto blocker = VQTestFolders::write (scratch.root.getChildFile ("blocker"));
    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // The first two fail while working on files, the last two are refused as usage. a.txt is never
    // created, yet it gives 2 and not 1, so the extension decides before a missing file does.
    const Case cases[]{
        { { scratch.root.getChildFile ("missing.sfz").getFullPathName(), "-o", preset.getFullPathName() },
          1,
          "missing.sfz" },
        { { sfz.getFullPathName(), "-o", blocker.getChildFile ("out.vqpreset").getFullPathName() },
          1,
          "unable to write" },
        { { sfz.getFullPathName() }, 2, "usage" },
        { { scratch.root.getChildFile ("a.txt").getFullPathName(), "-o", preset.getFullPathName() },
          2,
          "not an SFZ or EXS file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto run = runImport (c.args);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
    }
}

TEST (VQImportCommand, convertsAnExsInstrumentWithItsSamplePaths)
{
    VQTestFolders scratch;
    const auto lib = scratch.root.getChildFile ("Lib");
    lib.getChildFile ("Samples").createDirectory();
    VQTestAudio::writeWav (lib.getChildFile ("Samples/a.wav"), VQTestAudio::sine (440.0, 48000.0, 4800), 48000.0);
    VQTestExsFile exs (true);
    ExsZone zone;
    zone.keyLow = 60;
    zone.keyHigh = 60;
    zone.rootKey = 60;
    zone.groupIndex = -1;
    exs.zone (zone);
    // The instrument names the bare file although the sample lies in Samples, so the import has to
    // find it and report the changed path.
    exs.sample ("a.wav");
    const auto instrument = exs.write (lib.getChildFile ("One.exs"));
    // The preset lies one folder above the instrument, where Samples/a.wav would name nothing. The
    // sample loading below shows that the preset reaches it from there.
    const auto preset = scratch.root.getChildFile ("One.vqpreset");

    const auto run = runImport ({ instrument.getFullPathName(), "-o", preset.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("Sample file path changed to \"Samples/a.wav\".")) << run.output;

    VQProcessorRig rig;
    ASSERT_TRUE (rig.open (preset));
    EXPECT_EQ (rig.status.loadedSamples.load(), 1);
}
