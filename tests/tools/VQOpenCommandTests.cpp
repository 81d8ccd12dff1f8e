/*
 * Opens files through the tool's open command and reads the outcome from its "key: value" lines
 * and its exit code. A working archive is opened twice, first as a temporary library and then
 * installed; a malformed preset covers failure.
 */
#include <gtest/gtest.h>

#include "support/VQTestFolders.h"
#include "support/VQTestVqtool.h"
#include "support/VQTestZip.h"

TEST (VQOpenCommand, opensAnArchiveAsADropDoesAndReportsTheOutcome)
{
    VQTestFolders scratch;
    const auto archive = VQTestZip::write (scratch.root.getChildFile ("Piano.vqlibrary"),
                                           { { "Piano/" }, { "Piano/Grand.vqpreset", "<Vantelmorrick/>" } });

    // Without --install the library is opened as temporary, and the preset inside is loaded by its
    // file name without the extension.
    const auto temporary = VQTestVqtool::run ({ "open", archive.getFullPathName() });
    EXPECT_EQ (temporary.exitCode, 0) << temporary.output;
    EXPECT_TRUE (temporary.output.contains ("loaded: yes\ntemporary: yes\n")) << temporary.output;
    EXPECT_TRUE (temporary.output.contains ("preset: Grand\n")) << temporary.output;

    const auto installed = VQTestVqtool::run ({ "open", archive.getFullPathName(), "--install", "yes" });
    EXPECT_EQ (installed.exitCode, 0) << installed.output;
    EXPECT_TRUE (installed.output.contains ("temporary: no\n")) << installed.output;
    EXPECT_TRUE (installed.output.contains ("/Sample%20Libraries/Piano")) << installed.output;
}

TEST (VQOpenCommand, aFileThatOpensNothingFailsWithItsMessages)
{
    VQTestFolders scratch;
    // The root element is never closed, so this is not well-formed XML.
    const auto broken = VQTestFolders::write (scratch.root.getChildFile ("broken.vqpreset"), "<Vantelmorrick>");
    const auto run = VQTestVqtool::run ({ "open", broken.getFullPathName() });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("loaded: no\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("error: ")) << run.output;

    // The same broken file gives 2 instead of 1 here, because the bad option value is refused as
    // usage.
    EXPECT_EQ (VQTestVqtool::run ({ "open", broken.getFullPathName(), "--install", "maybe" }).exitCode, 2);
}
