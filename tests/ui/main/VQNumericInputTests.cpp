/*
 * Checks how VQNumericInput lays out its caption and slider, resets its value and reports to
 * listeners. Mouse events are sent to the inner caption and slider, and a Recorder registered on
 * the outer input collects what comes back. Value changes are waited for through the message loop,
 * whereas right clicks are checked at once.
 */
#include "support/VQGuiTest.h"
#include "support/VQMessageLoop.h"
#include "ui/main/VQNumericInput.h"

namespace
{
struct Recorder : VQNumericInput::Listener
{
    void numericInputValueChanged (VQNumericInput&, double newValue) override { values.add (newValue); }
    void numericInputRightClicked (VQNumericInput&, const juce::MouseEvent&) override { ++rightClicks; }
    juce::Array<double> values;
    int rightClicks = 0;
};
} // namespace

class VQNumericInputGui : public VQGuiTest
{
};

TEST_F (VQNumericInputGui, layoutPlacesCaptionAndValueByMode)
{
    VQNumericInput input;
    input.setFontHeight (20);
    input.setBounds (0, 0, 80, 60);
    // The 20 px caption and 17 px slider are centred together: (60 - 37) / 2 rounds down to 11,
    // and the slider starts at 11 + 20 = 31.
    EXPECT_EQ (input.getCaption().getBounds(), juce::Rectangle<int> (0, 11, 80, 20));
    EXPECT_EQ (input.getSlider().getBounds(), juce::Rectangle<int> (0, 31, 80, 17));
    // The caption's font follows its row, bold, whatever setFontHeight asked for.
    EXPECT_FLOAT_EQ (input.getCaption().getFont().getHeight(), 12.0f);
    EXPECT_TRUE (input.getCaption().getFont().isBold());

    input.setBounds (0, 0, 300, 60);
    input.setLayoutMode (VQNumericInput::sideBySide);
    // The slider takes 100 px, or half the width when that is less: 150 px is split 75 to 75.
    EXPECT_EQ (input.getCaption().getBounds(), juce::Rectangle<int> (0, 20, 200, 20));
    EXPECT_EQ (input.getSlider().getBounds(), juce::Rectangle<int> (200, 20, 100, 20));

    input.setBounds (0, 0, 150, 60);
    EXPECT_EQ (input.getCaption().getWidth(), 75);
    EXPECT_EQ (input.getSlider().getWidth(), 75);
}

TEST_F (VQNumericInputGui, doubleClickOnTheCaptionResetsAndRightClickIsReported)
{
    VQNumericInput input;
    input.setCaption ("Velocity");
    input.getSlider().setRange (0.0, 127.0, 1.0);
    input.setValue (30.0, juce::dontSendNotification);
    Recorder recorder;
    input.addListener (&recorder);
    showOnScreen (input, 80, 60);

    doubleClick (input.getCaption(), { 40, 8 });
    EXPECT_DOUBLE_EQ (input.getValue(), 30.0); // no reset value set yet

    input.setResetValue (127.0);
    doubleClick (input.getCaption(), { 40, 8 });
    EXPECT_DOUBLE_EQ (input.getValue(), 127.0);
    ASSERT_TRUE (VQRunMessageLoopUntil ([&] { return ! recorder.values.isEmpty(); }));
    EXPECT_EQ (recorder.values.getLast(), 127.0);

    click (input.getSlider(), { 40, 8 }, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ (recorder.rightClicks, 1);
    EXPECT_DOUBLE_EQ (input.getValue(), 127.0);
    // The recorder is destroyed before the input, so it has to be removed while both exist.
    input.removeListener (&recorder);
}
