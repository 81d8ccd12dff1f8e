#include "ui/modals/VQSimpleMessageModal.h"

#include "foundation/VQLog.h"

VQSimpleMessageModal::VQSimpleMessageModal (const juce::String& text, const juce::String& buttonText,
                                            std::function<void()> callback_)
    : label ({}, text)
    , button (buttonText)
    , callback (std::move (callback_))
{
    jassert (callback != nullptr); // every caller decides what the button does
    label.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (label);
    button.addListener (this);
    addAndMakeVisible (button);
}

VQSimpleMessageModal::~VQSimpleMessageModal()
{
    button.removeListener (this);
    VQLog::getInstance().debug ("VQSimpleMessageModal got destroyed");
}

void VQSimpleMessageModal::paint (juce::Graphics& g)
{
    paintPanel (g, juce::Colour (0xff555555), 0xf2);
}

void VQSimpleMessageModal::resized()
{
    label.setBounds (10, 10, getWidth() - 20, getHeight() - 60);
    button.setBounds ((getWidth() - 100) / 2, getHeight() - 45, 100, 30);
}

void VQSimpleMessageModal::buttonClicked (juce::Button*)
{
    // A copy: the callback may dismiss and so destroy this dialog, and with it the member.
    if (auto action = callback)
        action();
}
