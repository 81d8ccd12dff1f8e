/*
 * Keeps one number in a slider and gives it a caption, a layout and listeners of its own. Drags,
 * typed text, setValue and double-click resets all end in the slider, so its range holds for each
 * of them and sliderValueChanged is where changes are passed on. Right clicks take a second path
 * from the slider, through sliderRightClicked. resized places both children from layoutMode and
 * fontHeight.
 */
#include "ui/main/VQNumericInput.h"

VQNumericInput::VQNumericInput()
{
    value.setSliderStyle (juce::Slider::LinearBarVertical);
    value.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    value.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    value.setSize (60, 20);
    value.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 30);
    // A press does not make the value jump to the mouse; the drag moves it from where it was.
    value.setSliderSnapsToMousePosition (false);
    value.setPopupDisplayEnabled (false, false, nullptr);
    value.addListener (this);
    addAndMakeVisible (value);

    // The caption keeps following its row's height (bold, at most 16), whatever setFontHeight says.
    caption.setFont (caption.getFont().boldened().withHeight (17.0f));
    caption.setColour (juce::Label::textColourId, juce::Colours::white);
    caption.setJustificationType (juce::Justification::centred);
    caption.addMouseListener (this, false);
    addAndMakeVisible (caption);
}

VQNumericInput::~VQNumericInput()
{
    value.removeListener (this);
    caption.removeMouseListener (this);
}

void VQNumericInput::setCaption (const juce::String& text)
{
    caption.setText (text, juce::dontSendNotification);
}

void VQNumericInput::setFontHeight (int height)
{
    fontHeight = height;
    const auto font = caption.getFont().boldened().withHeight (juce::jlimit (0.1f, 10000.0f, (float) height));
    if (font != caption.getFont())
    {
        caption.setFont (font);
        caption.repaint();
    }
}

void VQNumericInput::setLayoutMode (int mode)
{
    // A number outside LayoutMode matches no branch of resized and leaves both children where they
    // are.
    if (mode != layoutMode)
    {
        layoutMode = mode;
        resized();
    }
}

void VQNumericInput::setResetValue (double newResetValue)
{
    resetOnDoubleClick = true;
    resetValue = newResetValue;
    value.setDoubleClickReturnValue (true, newResetValue, juce::ModifierKeys::altModifier);
}

void VQNumericInput::setValue (double newValue, juce::NotificationType notification)
{
    value.setValue (newValue, notification);
}

void VQNumericInput::paint (juce::Graphics& g)
{
    g.fillAll (backgroundColour);
}

void VQNumericInput::resized()
{
    if (layoutMode == captionAbove)
    {
        // Centres the two rows: a height of 60 with fontHeight 17 gives top 13, the caption from
        // 13 to 30 and the value from 30 to 47.
        const auto top = (getHeight() - fontHeight - 17) / 2;
        caption.setBounds (0, top, getWidth(), fontHeight);
        value.setBounds (0, top + fontHeight, getWidth(), 17);
    }
    else if (layoutMode == sideBySide)
    {
        juce::FlexBox row;
        row.items.add (juce::FlexItem (caption).withFlex (1.0f));
        row.items.add (juce::FlexItem (value).withFlex (1.0f).withMaxWidth (100.0f));

        // The empty items above and below share the spare height and so centre the row; at 300
        // wide the value stops at 100 and the caption gets 200.
        juce::FlexBox column;
        column.flexDirection = juce::FlexBox::Direction::column;
        column.items.add (juce::FlexItem().withFlex (1.0f));
        column.items.add (juce::FlexItem ((float) getWidth(), (float) fontHeight, row));
        column.items.add (juce::FlexItem().withFlex (1.0f));
        column.performLayout (getLocalBounds());
    }
}

void VQNumericInput::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Double clicks on the bare panel arrive here too, hence the component test.
    if (e.eventComponent == &caption && resetOnDoubleClick)
        value.setValue (resetValue, juce::sendNotificationAsync);
}

void VQNumericInput::sliderValueChanged (juce::Slider*)
{
    // Read once, so every listener gets the same number even if one of them moves the slider.
    const auto newValue = value.getValue();
    listeners.call ([this, newValue] (Listener& l) { l.numericInputValueChanged (*this, newValue); });
}

void VQNumericInput::sliderRightClicked (VQSlider&, const juce::MouseEvent& e)
{
    listeners.call ([this, &e] (Listener& l) { l.numericInputRightClicked (*this, e); });
}
