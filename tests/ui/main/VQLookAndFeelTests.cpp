/*
 * Checks the drawing and fonts of the fixture's lookAndFeel on real JUCE components. The drawing
 * tests set known colours, draw into an image and read single pixels or the extent of the ink;
 * fonts are asked for directly. The sample points depend on the bounds set in each test, so they
 * have to move when those bounds change.
 */
#include "support/VQGuiTest.h"
#include "ui/main/VQSlider.h"
#include "ui/main/VQWebLinkButton.h"

class VQLookAndFeelGui : public VQGuiTest
{
};

TEST_F (VQLookAndFeelGui, buttonBackgroundsAreFlatAndShowFocusAndDisabledState)
{
    juce::Component panel;
    juce::TextButton focused ("A"), plain ("B");
    // A saturation of 0.5 leaves room both ways: focus multiplies it by 1.3 to 0.65, and a button
    // without focus drops by a factor of 0.9 to 0.45.
    const juce::Colour half (juce::Colour::fromHSV (0.6f, 0.5f, 0.8f, 1.0f));
    for (auto* b : { &focused, &plain })
    {
        b->setColour (juce::TextButton::buttonColourId, half);
        // Without text, the pixel at a button's centre shows the background alone.
        b->setButtonText ({});
        panel.addAndMakeVisible (*b);
    }
    focused.setBounds (0, 0, 40, 20);
    plain.setBounds (50, 0, 40, 20);
    // A JUCE component takes keyboard focus only while it is showing, so the panel goes on screen
    // first.
    showOnScreen (panel, 100, 20);
    focused.grabKeyboardFocus();
    ASSERT_TRUE (focused.hasKeyboardFocus (true));

    const auto image = snapshot (panel);
    EXPECT_NEAR (image.getPixelAt (20, 10).getSaturation(), 0.65f, 0.02f);
    EXPECT_NEAR (image.getPixelAt (70, 10).getSaturation(), 0.45f, 0.02f);
    EXPECT_EQ (image.getPixelAt (50, 0), image.getPixelAt (70, 10)); // square corners, no outline

    plain.setEnabled (false);
    EXPECT_NEAR (snapshot (plain).getPixelAt (20, 10).getAlpha(), 128, 1);
}

TEST_F (VQLookAndFeelGui, comboBoxesUseTheBoldFaceSizedToTheirHeight)
{
    // 20 px gives 0.6 * 20 = 12. At that rate 40 px would give 24, but the height stops at 16.
    for (const auto& [height, expected] : { std::pair{ 20, 12.0f }, std::pair{ 40, 16.0f } })
    {
        juce::ComboBox box;
        box.setBounds (0, 0, 120, height);
        const auto font = lookAndFeel.getComboBoxFont (box);
        EXPECT_FLOAT_EQ (font.getHeight(), expected);
        EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Bold");
    }
}

TEST_F (VQLookAndFeelGui, knobArcsFollowTheDrawScaleAndStayVisibleWhenDisabled)
{
    VQSlider knob;
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::white);
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);
    knob.setRange (0.0, 1.0);
    knob.setValue (1.0);
    knob.setBounds (0, 0, 100, 100);

    // Scale 1: 10 px margins, arcs 8 wide; scale 2: 20 px margins, arcs 16 wide.
    const auto atScale1 = VQGuiImages::inkBounds (snapshot (knob), 0);
    EXPECT_NEAR (atScale1.getX(), 10, 1);
    EXPECT_NEAR (atScale1.getY(), 10, 1);
    knob.drawScale = 2.0f;
    const auto image = snapshot (knob);
    const auto atScale2 = VQGuiImages::inkBounds (image, 0);
    EXPECT_NEAR (atScale2.getX(), 20, 1);
    EXPECT_NEAR (atScale2.getY(), 20, 1);
    int thickness = 0; // along the row through the centre, from the left edge of the arc
    // The count ends at the hollow middle; the limit of 128 leaves out faint pixels at the arc's
    // inner edge.
    while (image.getPixelAt (atScale2.getX() + thickness, 50).getAlpha() > 128)
        ++thickness;
    EXPECT_NEAR (thickness, 16, 1);

    knob.setEnabled (false);
    knob.drawScale = 1.0f;
    // With the outline hidden, the value arc is what is left at x = 14; at scale 1 it spans about
    // x = 10 to 18. Disabled drawing halves the alpha but keeps the red.
    knob.setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colours::transparentBlack);
    const auto disabled = snapshot (knob).getPixelAt (14, 50); // on the value arc at its left
    EXPECT_GT (disabled.getRed(), 200);
    EXPECT_NEAR (disabled.getAlpha(), 128, 2);
}

TEST_F (VQLookAndFeelGui, popupMenusFollowTheirTargetComponentsColour)
{
    juce::Component target;
    target.setColour (juce::PopupMenu::backgroundColourId, juce::Colours::darkgreen);
    const auto centreOf = [this] (const juce::PopupMenu::Options& options)
    {
        juce::Image image (juce::Image::ARGB, 50, 40, true);
        juce::Graphics g (image);
        lookAndFeel.drawPopupMenuBackgroundWithOptions (g, 50, 40, options);
        return image.getPixelAt (25, 20);
    };
    EXPECT_EQ (centreOf (juce::PopupMenu::Options().withTargetComponent (&target)), juce::Colours::darkgreen);
    // Darkening leaves black black and keeps the alpha, so the expected pixel without a target is
    // 0x8c000000.
    EXPECT_EQ (centreOf (juce::PopupMenu::Options()), juce::Colour (0x8c000000).darker (0.4f));
}

TEST_F (VQLookAndFeelGui, aWebLinkDrawsOnlyItsUnderlinedText)
{
    VQWebLinkButton link;
    link.setButtonText ("Forgot password?");
    link.setColour (juce::TextButton::buttonColourId, juce::Colours::red); // must never show
    link.setBounds (0, 0, 160, 24);
    EXPECT_TRUE (lookAndFeel.getTextButtonFont (link, 24).isUnderlined());

    // The state changes at the end of a pass, so the first image shows the link at rest and the
    // second with the mouse over it.
    for (const auto over : { false, true })
    {
        const auto image = link.createComponentSnapshot (link.getLocalBounds());
        int ink = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getAlpha() > 160) // edges lose precision
                {
                    ++ink;
                    EXPECT_NEAR (p.getRed(), 0x80, 3) << x << ", " << y; // text grey, never the button colour
                    EXPECT_NEAR (p.getGreen(), 0x80, 3);
                }
        // Without this count a link that drew nothing would pass the loop, which would have
        // checked no pixel.
        EXPECT_GT (ink, 50);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        link.setState (over ? juce::Button::buttonDown : juce::Button::buttonOver);
    }
}
