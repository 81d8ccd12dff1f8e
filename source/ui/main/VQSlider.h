#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A slider that snaps dragged values, reports right clicks (MIDI learn) instead of moving, and can
// draw its value as one frame of a picture strip. Message thread.
class VQSlider : public juce::Slider
{
public:
    class Listener : public juce::Slider::Listener
    {
    public:
        // After the right button is released over the slider; the value has not moved.
        virtual void sliderRightClicked (VQSlider&, const juce::MouseEvent&) {}
    };

    enum SnapMode
    {
        noSnap = 0,
        wholeNumbers = 1,
        tenths = 2,
        hundredths = 3,
        thousandths = 4,
        stopPoints = 5
    };

    VQSlider() = default;
    explicit VQSlider (const juce::String& sliderName);

    // Joins both the framework's listeners (value, drag start and end) and the right-click list.
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    void setCustomSkinEnabled (bool enabled);
    // A picture file, through the framework's image cache keyed by the path text; a path that names
    // no file changes nothing.
    void setCustomSkinImage (const juce::String& path);
    void setCustomSkinImage (const juce::Image& image);

    int snapMode = noSnap;
    juce::Array<float> snapStopPoints;
    bool defeatSnapWithShift = true;
    float drawScale = 1.0f; // scale of the rotary drawing, set by the knob's layout
    int customSkinNumFrames = 0;
    bool customSkinHorizontal = false; // frames side by side, else stacked

    double snapValue (double attemptedValue, DragMode dragMode) override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    juce::ListenerList<Listener> rightClickListeners;
    bool customSkinEnabled = false;
    juce::Image customSkinImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQSlider)
};
