/*
 * Has the tool paint each listed widget page into a PNG, then loads the image to check its size
 * and that something was drawn. Only the printed font name and a rough count of coloured pixels
 * are compared, not a reference picture, so small changes in looks do not fail the test.
 */
#include "support/VQTestVqtool.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

TEST (VQSnapshotCommand, paintsEveryGalleryPageInTheEmbeddedFont)
{
    // This only picks an unused path, which is then created as a folder.
    juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    ASSERT_TRUE (folder.createDirectory());
    struct Case
    {
        const char* widget;
        int width, height;
    };
    for (const auto& c :
         { Case{ "labels", 420, 220 }, Case{ "slider-strip", 420, 200 }, Case{ "numeric-input", 420, 120 },
           Case{ "message", 520, 320 }, Case{ "question", 520, 320 }, Case{ "text-box", 520, 320 } })
    {
        SCOPED_TRACE (c.widget);
        const auto png = folder.getChildFile (juce::String (c.widget) + ".png");
        // Both streams, so a failure shows what vqtool said about it.
        const auto run = VQTestVqtool::run ({ "snapshot", c.widget, "-o", png.getFullPathName() },
                                            juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("font Work Sans")) << run.output;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getBounds(), juce::Rectangle<int> (c.width, c.height));
        // Something besides the backdrop was painted: more than one colour over the page.
        const auto corner = image.getPixelAt (0, 0);
        // Looks at every third pixel in both directions; the smallest page, 420 by 120, still
        // gives 140 * 40 = 5600 samples, of which more than 100 must differ from the corner.
        int differing = 0;
        for (int y = 0; y < image.getHeight(); y += 3)
            for (int x = 0; x < image.getWidth(); x += 3)
                differing += image.getPixelAt (x, y) != corner ? 1 : 0;
        EXPECT_GT (differing, 100);
    }

    // An unknown widget name and a missing output path are both refused as usage.
    EXPECT_EQ (
        VQTestVqtool::run ({ "snapshot", "dial", "-o", folder.getChildFile ("x.png").getFullPathName() }).exitCode, 2);
    EXPECT_EQ (VQTestVqtool::run ({ "snapshot", "labels" }).exitCode, 2);
}
