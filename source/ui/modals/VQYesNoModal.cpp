/*
 * Shows a centred message above two buttons and turns a click into one bool for the callback. The
 * constructor registers the dialog as listener on both buttons and the destructor takes it off
 * again. A click ends in buttonClicked, which passes the callback and the answer to runThenDismiss
 * instead of calling the callback itself.
 */
#include "ui/modals/VQYesNoModal.h"

#include "foundation/VQLog.h"

VQYesNoModal::VQYesNoModal (const juce::String& message, const juce::String& yesText, const juce::String& noText,
                            std::function<void (bool)> callback_)
    : label ({}, message)
    , yesButton (yesText)
    , noButton (noText)
    , callback (std::move (callback_))
{
    jassert (callback != nullptr); // the answer must go somewhere
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
    for (auto* b : { &yesButton, &noButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
}

VQYesNoModal::~VQYesNoModal()
{
    yesButton.removeListener (this);
    noButton.removeListener (this);
    VQLog::getInstance().debug ("VQYesNoModal got destroyed");
}

void VQYesNoModal::paint (juce::Graphics& g)
{
    paintPanel (g, juce::Colour (0xff555555), 0xf2);
}

void VQYesNoModal::resized()
{
    juce::FlexBox buttons;
    // The empty flexible items at both ends share the spare width equally, which keeps the two
    // 80-pixel buttons centred.
    buttons.items.add (juce::FlexItem().withFlex (1.0f));
    buttons.items.add (juce::FlexItem (yesButton).withWidth (80.0f).withMargin ({ 0, 10, 0, 0 }));
    buttons.items.add (juce::FlexItem (noButton).withWidth (80.0f));
    buttons.items.add (juce::FlexItem().withFlex (1.0f));

    juce::FlexBox column;
    column.flexDirection = juce::FlexBox::Direction::column;
    column.items.add (juce::FlexItem (label).withFlex (1.0f));
    column.items.add (juce::FlexItem (buttons).withHeight (30.0f));
    column.performLayout (getLocalBounds().reduced (10));
}

void VQYesNoModal::buttonClicked (juce::Button* clicked)
{
    const auto answer = clicked == &yesButton;
    // The lambda holds its own copies of the callback and the answer and does not capture this, so
    // running it touches no member of the dialog.
    runThenDismiss (
        [action = callback, answer]
        {
            if (action)
                action (answer);
        });
}
