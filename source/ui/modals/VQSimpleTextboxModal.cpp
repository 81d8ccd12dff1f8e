/*
 * Asks for one line of text and hands the answer to the callback as a flag and a string. OK and
 * the Return key report true with the text, while Cancel reports false with an empty string. These
 * paths meet in finish, which has runThenDismiss run the callback and then close the dialog. A
 * dismissal by the manager, such as a click beside the dialog, does not run the callback.
 */
#include "ui/modals/VQSimpleTextboxModal.h"

#include "foundation/VQLog.h"

VQSimpleTextboxModal::VQSimpleTextboxModal (const juce::String& titleText, const juce::String& placeholder,
                                            const juce::String& initialText,
                                            std::function<void (bool, const juce::String&)> callback_)
    : title ({}, titleText)
    , callback (std::move (callback_))
{
    jassert (callback != nullptr); // the answer must go somewhere
    title.setJustificationType (juce::Justification::topLeft);
    addAndMakeVisible (title);

    textField.setMultiLine (false);
    if (initialText.isNotEmpty())
        textField.setText (initialText, false);
    if (placeholder.isNotEmpty())
        textField.setTextToShowWhenEmpty (placeholder, juce::Colour (0xff808080));
    textField.addListener (this);
    addAndMakeVisible (textField);

    for (auto* b : { &cancelButton, &okButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
}

VQSimpleTextboxModal::~VQSimpleTextboxModal()
{
    textField.removeListener (this);
    cancelButton.removeListener (this);
    okButton.removeListener (this);
    VQLog::getInstance().debug ("VQSimpleTextboxModal got destroyed");
}

void VQSimpleTextboxModal::modalShown()
{
    // Focus waits for modalShown because a component can take the keyboard only once it is on
    // screen.
    textField.grabKeyboardFocus();
}

void VQSimpleTextboxModal::paint (juce::Graphics& g)
{
    paintPanel (g, juce::Colour (0xff555555), 0xf2);
}

void VQSimpleTextboxModal::resized()
{
    title.setBounds (7, 7, getWidth() - 14, 33);
    textField.setBounds (10, 35, getWidth() - 20, 28);
    cancelButton.setBounds (getWidth() - 90, getHeight() - 40, 80, 30);
    okButton.setBounds (getWidth() - 180, getHeight() - 40, 80, 30);
}

void VQSimpleTextboxModal::buttonClicked (juce::Button* clicked)
{
    finish (clicked == &okButton);
}

void VQSimpleTextboxModal::textEditorReturnKeyPressed (juce::TextEditor&)
{
    finish (true);
}

void VQSimpleTextboxModal::finish (bool ok)
{
    // The lambda owns copies of the callback and the text: the callback may destroy this dialog,
    // and its members with it.
    runThenDismiss (
        [action = callback, ok, text = ok ? textField.getText() : juce::String()]
        {
            if (action)
                action (ok, text);
        });
}
