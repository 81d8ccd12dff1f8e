#pragma once
#include "ui/main/VQLabel.h"
#include "ui/modals/VQModal.h"

// A title, a one-line text field and OK / Cancel. OK and Return deliver true with the text, Cancel
// false with an empty text; the dialog then dismisses itself. Escape does nothing.
class VQSimpleTextboxModal : public VQModal, private juce::Button::Listener, private juce::TextEditor::Listener
{
public:
    VQSimpleTextboxModal (const juce::String& title, const juce::String& placeholder, const juce::String& initialText,
                          std::function<void (bool ok, const juce::String& text)> callback);
    ~VQSimpleTextboxModal() override;

    void modalShown() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    [[nodiscard]] juce::TextEditor& getTextField() noexcept { return textField; }

private:
    void buttonClicked (juce::Button* clicked) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void finish (bool ok);

    VQLabel title;
    juce::TextEditor textField;
    juce::TextButton cancelButton{ "Cancel" }, okButton{ "OK" };
    std::function<void (bool, const juce::String&)> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSimpleTextboxModal)
};
