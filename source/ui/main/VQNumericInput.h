#pragma once
#include "ui/main/VQLabel.h"
#include "ui/main/VQSlider.h"

// A caption and a value dragged up and down, on a translucent panel. Settings screens and editors
// listen to it; everything runs on the message thread.
class VQNumericInput : public juce::Component, private VQSlider::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void numericInputValueChanged (VQNumericInput&, double /*newValue*/) {}
        virtual void numericInputRightClicked (VQNumericInput&, const juce::MouseEvent&) {}
    };

    enum LayoutMode
    {
        captionAbove = 0,
        sideBySide = 1
    };

    VQNumericInput();
    ~VQNumericInput() override;

    void setCaption (const juce::String& text);
    void setFontHeight (int height);
    void setLayoutMode (int mode);
    void setResetValue (double value);
    void setValue (double newValue, juce::NotificationType notification = juce::sendNotificationAsync);
    [[nodiscard]] double getValue() const { return value.getValue(); }

    void addListener (Listener* listener) { listeners.add (listener); }
    void removeListener (Listener* listener) { listeners.remove (listener); }

    // Range, interval and text conversions are set on the slider itself.
    [[nodiscard]] VQSlider& getSlider() noexcept { return value; }
    [[nodiscard]] VQLabel& getCaption() noexcept { return caption; }

    juce::Colour backgroundColour{ 0x8c000000 };

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderRightClicked (VQSlider&, const juce::MouseEvent& e) override;

    VQSlider value;
    VQLabel caption;
    juce::ListenerList<Listener> listeners;
    int fontHeight = 17;
    bool resetOnDoubleClick = false;
    double resetValue = 0.0;
    int layoutMode = captionAbove;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQNumericInput)
};
