/*
 * Checks the shared holder of the embedded typefaces and how VQLabel chooses its font height, face
 * and text direction. Font tests set a label's properties and bounds and then ask for its font.
 * Drawing tests render labels to images and measure where the text's pixels lie or how far two
 * images differ.
 */
#include "support/VQGuiTest.h"
#include "ui/main/VQEmbeddedTypefaces.h"
#include "ui/main/VQLabel.h"

#include <thread>

TEST (VQEmbeddedTypefaces, holdsTheWorkSansFacesAndIsMadeOnceForConcurrentCallers)
{
    // Each thread writes its own element of a vector sized beforehand, so the threads need no
    // lock. Joining them makes their writes visible to the checks below.
    std::vector<VQEmbeddedTypefaces*> seen (8, nullptr);
    {
        std::vector<std::thread> callers;
        for (size_t i = 0; i < seen.size(); ++i)
            callers.emplace_back ([&seen, i] { seen[i] = VQEmbeddedTypefaces::getEmbeddedTypefaces(); });
        for (auto& t : callers)
            t.join();
    }
    for (auto* s : seen)
        EXPECT_EQ (s, seen.front());

    const auto& faces = *seen.front();
    ASSERT_NE (faces.regularFont.getTypefacePtr(), nullptr);
    EXPECT_EQ (faces.regularFont.getTypefacePtr()->getName(), "Work Sans");
    EXPECT_EQ (faces.boldFont.getTypefacePtr()->getName(), "Work Sans");
    EXPECT_EQ (faces.boldFont.getTypefacePtr()->getStyle(), "Bold");
    EXPECT_EQ (faces.lightTypeface->getStyle(), "Light");
    EXPECT_FLOAT_EQ (faces.plainFont.getHeight(), 14.0f);
}

class VQLabelGui : public VQGuiTest
{
};

TEST_F (VQLabelGui, automaticFontHeightFollowsTheLabelUpToItsLimitAndAFixedHeightStays)
{
    struct Case
    {
        int height;
        float fixedFontHeight;
        float expected;
    };
    // A height of -1 selects automatic sizing, 0.6 of the label's height up to a limit of 16: 20
    // px gives 12, while 30 px would give 18 and stops at 16. A fixed height of 12 holds at both
    // 30 and 100 px.
    for (const auto& c : { Case{ 30, -1.0f, 16.0f }, Case{ 20, -1.0f, 12.0f }, Case{ 10, -1.0f, 6.0f },
                           Case{ 30, 12.0f, 12.0f }, Case{ 100, 12.0f, 12.0f } })
    {
        SCOPED_TRACE (juce::String (c.height) + " px, font height " + juce::String (c.fixedFontHeight));
        VQLabel label ({}, "Text");
        label.setFontHeight (c.fixedFontHeight);
        label.setBounds (0, 0, 100, c.height);
        EXPECT_FLOAT_EQ (label.getFont().getHeight(), c.expected);
    }

    VQLabel bold ({}, "Text");
    bold.setFontStyle (VQLabel::bold);
    // With the limit raised to 40, the full 0.6 * 50 = 30 is reached.
    bold.setMaxAutoFontHeight (40.0f);
    bold.setBounds (0, 0, 100, 50);
    EXPECT_FLOAT_EQ (bold.getFont().getHeight(), 30.0f);
    EXPECT_EQ (bold.getFont().getTypefacePtr()->getStyle(), "Bold"); // automatic sizing keeps the face
}

namespace
{
// Centre of the text's ink, as fractions of the image's width and height.
juce::Point<float> inkCentre (const juce::Image& image)
{
    double sx = 0, sy = 0, sum = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt (x, y).getAlpha();
            sx += a * (x + 0.5);
            sy += a * (y + 0.5);
            sum += a;
        }
    // An image without ink divides 0 by 0. The result is not a number, so the comparisons in the
    // test fail instead of passing on blank images.
    return { (float) (sx / sum / image.getWidth()), (float) (sy / sum / image.getHeight()) };
}
} // namespace

TEST_F (VQLabelGui, verticalTextReadsUpwardsOrDownwardsAndTheTwoAreHalfATurnApart)
{
    // A heavy first letter and a light tail show which way the text runs.
    const auto render = [] (int orientation, int w, int h)
    {
        VQLabel label ({}, "W.....");
        label.setFontHeight (14.0f);
        label.setOrientation (orientation);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        label.setBounds (0, 0, w, h);
        return snapshot (label);
    };
    const auto horizontal = inkCentre (render (VQLabel::horizontal, 100, 20));
    const auto upwards = render (VQLabel::upwards, 20, 100);
    const auto downwards = render (VQLabel::downwards, 20, 100);

    EXPECT_LT (horizontal.x, 0.5f);
    EXPECT_GT (inkCentre (upwards).y, 0.5f);   // starts at the bottom
    EXPECT_LT (inkCentre (downwards).y, 0.5f); // starts at the top
    // Text turned on its side leaves ink that is taller than wide.
    EXPECT_GT (VQGuiImages::inkBounds (upwards).getHeight(), VQGuiImages::inkBounds (upwards).getWidth());

    juce::Image turned (juce::Image::ARGB, 20, 100, true);
    // Pixel (0, 0) goes to (19, 99), which is a half turn of the 20 by 100 image.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 20; ++x)
            turned.setPixelAt (19 - x, 99 - y, downwards.getPixelAt (x, y));
    EXPECT_LE (VQGuiImages::countDifferentPixels (turned, upwards, 8), 4);
    EXPECT_GT (VQGuiImages::countPixelsNear (upwards, juce::Colours::white, 100), 10); // there is text at all
}

TEST_F (VQLabelGui, drawsWithTheEmbeddedFaceNotTheSystemFont)
{
    VQLabel embedded ({}, "Quartz Ragged");
    embedded.setFontHeight (16.0f);
    embedded.setColour (juce::Label::textColourId, juce::Colours::white);
    embedded.setBounds (0, 0, 160, 24);
    EXPECT_EQ (embedded.getFont().getTypefacePtr()->getName(), "Work Sans");

    juce::Label system ({}, "Quartz Ragged");
    system.setFont (juce::FontOptions (16.0f));
    system.setColour (juce::Label::textColourId, juce::Colours::white);
    system.setBounds (0, 0, 160, 24);
    // If the system's default face were Work Sans too, the comparison below would prove nothing,
    // so the test stops here.
    ASSERT_NE (system.getFont().getTypefacePtr()->getName(), "Work Sans");

    EXPECT_GT (VQGuiImages::countDifferentPixels (snapshot (embedded), snapshot (system), 40), 50);
}
