/*
 * Steps in at three points of the framework's slider: the dragged value, the mouse buttons and the
 * drawing. During a drag the framework passes each attempted value through snapValue before
 * limiting it to the range, so getValue, the listeners and paint see the snapped number. The three
 * mouse handlers hold right-button events back from the base class, and the release becomes
 * sliderRightClicked. paint needs the enabled flag, a valid image and a frame count before it
 * leaves the framework's drawing.
 */
#include "ui/main/VQSlider.h"

#include "foundation/VQImageCache.h"

#include <cmath>

VQSlider::VQSlider (const juce::String& sliderName)
    : juce::Slider (sliderName)
{
}

void VQSlider::addListener (Listener* listener)
{
    // The framework's addListener is not virtual: a call through juce::Slider& joins the value
    // list alone and brings no right clicks.
    if (listener == nullptr || rightClickListeners.contains (listener))
        return;
    juce::Slider::addListener (listener);
    rightClickListeners.add (listener);
}

void VQSlider::removeListener (Listener* listener)
{
    juce::Slider::removeListener (listener);
    rightClickListeners.remove (listener);
}

void VQSlider::setCustomSkinEnabled (bool enabled)
{
    if (enabled != customSkinEnabled)
    {
        customSkinEnabled = enabled;
        repaint();
    }
}

void VQSlider::setCustomSkinImage (const juce::String& path)
{
    if (path.isEmpty())
        return;
    const juce::File file (path);
    if (! file.existsAsFile())
        return;

    // Keyed by the path text, not the content, so a file rewritten at the same path can still give
    // the cached picture.
    const auto key = path.hashCode64();
    auto image = juce::ImageCache::getFromHashCode (key);
    if (! image.isValid())
    {
        image = juce::ImageFileFormat::loadFrom (file);
        if (image.isValid())
            VQImageCache::add (image, key);
    }
    setCustomSkinImage (image); // a file that is no picture leaves the framework's drawing
}

void VQSlider::setCustomSkinImage (const juce::Image& image)
{
    customSkinImage = image;
    repaint();
}

double VQSlider::snapValue (double attemptedValue, DragMode dragMode)
{
    // Values typed, set by a program or reset by a double click are taken as they are.
    if (dragMode == notDragging)
        return attemptedValue;
    if (defeatSnapWithShift && juce::ModifierKeys::currentModifiers.isShiftDown())
        return attemptedValue;

    // Truncates towards zero: in tenths, 2.79 becomes 2.7 and -2.79 becomes -2.7.
    const auto truncateTo = [attemptedValue] (double steps) { return std::trunc (attemptedValue * steps) / steps; };
    switch (snapMode)
    {
        case wholeNumbers:
            return std::trunc (attemptedValue);
        case tenths:
            return truncateTo (10.0);
        case hundredths:
            return truncateTo (100.0);
        case thousandths:
            return truncateTo (1000.0);
        case stopPoints:
        {
            if (snapStopPoints.isEmpty())
                return 0.0;
            // With points 0, 5 and 10, a drag to 7 gives 5 and one to 2.5 gives 0.
            auto nearest = snapStopPoints.getFirst();
            for (auto point : snapStopPoints) // strictly nearer only: on a tie the earlier point stays
                if (std::abs ((float) attemptedValue - point) < std::abs ((float) attemptedValue - nearest))
                    nearest = point;
            return nearest;
        }
        default:
            return attemptedValue;
    }
}

void VQSlider::paint (juce::Graphics& g)
{
    // The frame count test also keeps the divisions below from dividing by zero.
    if (! customSkinEnabled || ! customSkinImage.isValid() || customSkinNumFrames < 1)
    {
        juce::Slider::paint (g);
        return;
    }

    const auto proportion = (float) valueToProportionOfLength (getValue());
    // Rounds down, so the last frame shows only at the very end of the range: with 4 frames, 0.99
    // gives frame 2 and 1.0 gives frame 3.
    const auto frame = (int) ((float) (customSkinNumFrames - 1) * proportion);
    const auto& image = customSkinImage;
    const auto source = customSkinHorizontal
                            ? juce::Rectangle<int> (frame * (image.getWidth() / customSkinNumFrames), 0,
                                                    image.getWidth() / customSkinNumFrames, image.getHeight())
                            : juce::Rectangle<int> (0, frame * (image.getHeight() / customSkinNumFrames),
                                                    image.getWidth(), image.getHeight() / customSkinNumFrames);
    g.drawImage (image, 0, 0, getWidth(), getHeight(), source.getX(), source.getY(), source.getWidth(),
                 source.getHeight());
}

void VQSlider::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown())
        juce::Slider::mouseDown (e);
}

void VQSlider::mouseDrag (const juce::MouseEvent& e)
{
    // A right-button drag must not move the value: the framework keeps the last left drag's state.
    if (! e.mods.isRightButtonDown())
        juce::Slider::mouseDrag (e);
}

void VQSlider::mouseUp (const juce::MouseEvent& e)
{
    // Mouse-up modifiers still hold the button being released, so a right click can be told apart
    // here.
    if (e.mods.isRightButtonDown())
        rightClickListeners.call ([this, &e] (Listener& l) { l.sliderRightClicked (*this, e); });
    else
        juce::Slider::mouseUp (e);
}
