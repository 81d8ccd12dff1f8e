/*
 * Checks VQSlider's snapping, right-click reports and picture-strip drawing. Snapping is tested
 * first by calling snapValue with a drag mode and then by a simulated drag, which adds the Shift
 * key. Right clicks go through press, drag and release to a counting listener. The picture tests
 * build small strips with one plain colour per frame, so that the pixel at the slider's centre
 * tells which frame was drawn.
 */
#include "support/VQGuiTest.h"
#include "ui/main/VQSlider.h"

namespace
{
struct RightClickCounter : VQSlider::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++valueChanges; }
    void sliderRightClicked (VQSlider&, const juce::MouseEvent& e) override
    {
        ++rightClicks;
        // Taken from the event itself, to show that the release still names the button that was
        // let go.
        wasRightButton = e.mods.isRightButtonDown();
    }
    int valueChanges = 0;
    int rightClicks = 0;
    bool wasRightButton = false;
};
} // namespace

class VQSliderGui : public VQGuiTest
{
};

TEST_F (VQSliderGui, snapsDraggedValuesByModeAndLeavesOtherValuesAlone)
{
    struct Case
    {
        int mode;
        double dragged;
        double expected;
    };
    VQSlider slider;
    slider.snapStopPoints = { 0.0f, 0.5f, 1.0f };
    // Digits are cut off towards zero: -2.79 becomes -2.7, where rounding down would give -2.8.
    // With stop points the nearest wins; 0.25 lies midway between 0 and 0.5 and goes to the lower
    // one, and 7.0 ends at the last, 1.0. An unknown mode such as 42 changes nothing.
    for (const auto& c : { Case{ VQSlider::tenths, -2.79, -2.7 }, Case{ VQSlider::wholeNumbers, 3.99, 3.0 },
                           Case{ VQSlider::wholeNumbers, -3.99, -3.0 }, Case{ VQSlider::hundredths, 1.2399, 1.23 },
                           Case{ VQSlider::thousandths, 0.98765, 0.987 }, Case{ VQSlider::stopPoints, 0.25, 0.0 },
                           Case{ VQSlider::stopPoints, 0.26, 0.5 }, Case{ VQSlider::stopPoints, 7.0, 1.0 },
                           Case{ VQSlider::noSnap, 0.4567, 0.4567 }, Case{ 42, 0.4567, 0.4567 } })
    {
        SCOPED_TRACE ("mode " + juce::String (c.mode) + ", dragged to " + juce::String (c.dragged));
        slider.snapMode = c.mode;
        // A tolerance is needed because values such as -2.7 have no exact binary form.
        EXPECT_NEAR (slider.snapValue (c.dragged, juce::Slider::absoluteDrag), c.expected, 1e-9);
        // Outside a drag the value has to come back exactly, whatever the mode.
        EXPECT_DOUBLE_EQ (slider.snapValue (c.dragged, juce::Slider::notDragging), c.dragged);
    }

    slider.snapMode = VQSlider::stopPoints;
    slider.snapStopPoints.clear();
    // An empty list of stop points gives 0 and not the dragged value.
    EXPECT_EQ (slider.snapValue (0.7, juce::Slider::velocityDrag), 0.0);
    slider.snapStopPoints = { 0.3f };
    // The stop point is a float, and 0.3f differs from the double 0.3 by about 1e-8, hence the
    // wider tolerance.
    EXPECT_NEAR (slider.snapValue (0.9, juce::Slider::velocityDrag), 0.3, 1e-6);
}

TEST_F (VQSliderGui, draggingSnapsUnlessShiftIsHeld)
{
    VQSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 10.0);
    slider.snapMode = VQSlider::wholeNumbers;
    showOnScreen (slider, 200, 30);

    // Starts from 0 each time, then drags in 12 steps from x = 30 to x = 107, so the three runs
    // differ in the modifier and the Shift setting alone.
    const auto dragAcross = [&] (juce::ModifierKeys mods)
    {
        slider.setValue (0.0);
        press (slider, { 20, 15 }, mods);
        for (int x = 30; x <= 113; x += 7)
            dragTo (slider, { x, 15 }, mods);
        release (slider, { 113, 15 }, mods);
        return slider.getValue();
    };
    const auto snapped = dragAcross ({});
    // 0 is a whole number as well, so this rules out a drag that never moved the slider.
    EXPECT_GT (snapped, 1.0);
    EXPECT_DOUBLE_EQ (snapped, std::trunc (snapped));

    const auto free = dragAcross (juce::ModifierKeys::shiftModifier);
    EXPECT_NE (free, std::trunc (free));

    slider.defeatSnapWithShift = false;
    const auto forced = dragAcross (juce::ModifierKeys::shiftModifier);
    EXPECT_DOUBLE_EQ (forced, std::trunc (forced));
}

TEST_F (VQSliderGui, rightClickTellsListenersOnceOnReleaseAndNeverMovesTheValue)
{
    VQSlider slider;
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.25);
    RightClickCounter counter;
    slider.addListener (&counter);
    slider.addListener (&counter); // a second add changes nothing
    slider.addListener (nullptr);
    showOnScreen (slider, 200, 30);

    // A left drag first leaves the framework ready to drag again; the right button must not.
    click (slider, { 50, 15 });
    // Read after the left click, which may itself move the value.
    const auto before = slider.getValue();
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    press (slider, { 150, 15 }, right);
    dragTo (slider, { 180, 15 }, right);
    // Pressing and dragging must stay silent; the report belongs to the release.
    EXPECT_EQ (counter.rightClicks, 0);
    release (slider, { 180, 15 }, right);

    EXPECT_EQ (counter.rightClicks, 1);
    EXPECT_TRUE (counter.wasRightButton);
    EXPECT_DOUBLE_EQ (slider.getValue(), before);

    slider.removeListener (&counter);
    click (slider, { 150, 15 }, right);
    // One removal is enough although the counter was added twice.
    EXPECT_EQ (counter.rightClicks, 1);
}

TEST_F (VQSliderGui, pictureStripShowsTheFrameOfTheValue)
{
    // Four frames, each a colour of its own, stacked or side by side.
    const juce::Colour frames[] = { juce::Colours::red, juce::Colours::green, juce::Colours::blue,
                                    juce::Colours::yellow };
    for (const auto sideBySide : { false, true })
    {
        SCOPED_TRACE (sideBySide ? "side by side" : "stacked");
        juce::Image strip (juce::Image::ARGB, sideBySide ? 40 : 10, sideBySide ? 10 : 40, true);
        {
            // The Graphics object has its own block, so that drawing has ended before the strip is
            // used.
            juce::Graphics g (strip);
            for (int f = 0; f < 4; ++f)
            {
                g.setColour (frames[f]);
                g.fillRect (sideBySide ? juce::Rectangle<int> (f * 10, 0, 10, 10)
                                       : juce::Rectangle<int> (0, f * 10, 10, 10));
            }
        }
        VQSlider slider;
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.customSkinNumFrames = 4;
        slider.customSkinHorizontal = sideBySide;
        slider.setCustomSkinImage (strip);
        slider.setCustomSkinEnabled (true);
        slider.setBounds (0, 0, 30, 30);

        struct Case
        {
            double value;
            int frame;
        };
        // With four frames, the frame is the whole part of value * 3: 0.66 gives 1.98 and frame 1,
        // 0.67 gives 2.01 and frame 2. The last frame therefore appears only at 1.0.
        for (const auto& c :
             { Case{ 0.0, 0 }, Case{ 0.34, 1 }, Case{ 0.66, 1 }, Case{ 0.67, 2 }, Case{ 0.99, 2 }, Case{ 1.0, 3 } })
        {
            SCOPED_TRACE (c.value);
            slider.setValue (c.value);
            EXPECT_EQ (snapshot (slider).getPixelAt (15, 15), frames[c.frame]);
        }

        slider.customSkinNumFrames = 0; // no frames: the framework's drawing
        EXPECT_EQ (VQGuiImages::countPixelsNear (snapshot (slider), frames[0], 0), 0);
    }
}

TEST_F (VQSliderGui, pictureStripComesFromAFileAndBadPathsChangeNothing)
{
    juce::TemporaryFile temporary;
    const auto folder = temporary.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto stripFile = folder.getChildFile ("strip.png");
    {
        juce::Image strip (juce::Image::ARGB, 10, 20, true);
        strip.clear ({ 0, 0, 10, 10 }, juce::Colours::orange);
        strip.clear ({ 0, 10, 10, 10 }, juce::Colours::purple);
        // The stream is closed at the end of this block, before the slider reads the file.
        juce::FileOutputStream out (stripFile);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (strip, out));
    }
    const auto notAPicture = folder.getChildFile ("notes.png");
    ASSERT_TRUE (notAPicture.replaceWithText ("not a picture"));

    VQSlider slider;
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 1.0);
    slider.setValue (1.0);
    slider.setBounds (0, 0, 20, 20);
    slider.customSkinNumFrames = 2;
    slider.setCustomSkinEnabled (true);
    slider.setCustomSkinImage (stripFile.getFullPathName());
    EXPECT_EQ (snapshot (slider).getPixelAt (10, 10), juce::Colours::purple);

    // A missing file, a folder and an empty path are ignored, and the strip already loaded stays.
    slider.setCustomSkinImage (folder.getChildFile ("missing.png").getFullPathName());
    slider.setCustomSkinImage (folder.getFullPathName());
    slider.setCustomSkinImage (juce::String());
    EXPECT_EQ (snapshot (slider).getPixelAt (10, 10), juce::Colours::purple);

    // A file that exists but holds no picture is different: the old strip is given up, so no
    // purple is left.
    slider.setCustomSkinImage (notAPicture.getFullPathName());
    EXPECT_EQ (VQGuiImages::countPixelsNear (snapshot (slider), juce::Colours::purple, 0), 0);
}
