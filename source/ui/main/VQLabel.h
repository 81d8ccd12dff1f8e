#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A label in one of the embedded fonts that sizes its text to its height unless given a fixed
// height, and can draw its text turned a quarter turn either way. Message thread.
class VQLabel : public juce::Label
{
public:
    enum FontStyle
    {
        regular = 0,
        plain = 1,
        bold = 2
    };
    enum Orientation
    {
        horizontal = 0,
        upwards = 1,   // vertical, read from the bottom up
        downwards = 2, // vertical, read from the top down
    };

    explicit VQLabel (const juce::String& labelName = {}, const juce::String& labelText = {});

    void setFontStyle (int style);
    void setFontHeight (float height);
    void setMaxAutoFontHeight (float height) { maxAutoFontHeight = height; }
    void setOrientation (int newOrientation) { orientation = newOrientation; } // the caller repaints

    void updateFont();
    void updateAutoFontHeight();

    [[nodiscard]] int getFontStyle() const noexcept { return fontStyle; }
    [[nodiscard]] int getOrientation() const noexcept { return orientation; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    int fontStyle = regular;
    float maxAutoFontHeight = 16.0f;
    float lastHeight = 0.0f;
    float fontHeight = -1.0f; // 0 or less: follow the component's height
    bool fontApplied = false;
    int orientation = horizontal;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQLabel)
};
