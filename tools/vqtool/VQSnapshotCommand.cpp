// vqtool snapshot WIDGET -o OUT.png: paints one page of the interface's gallery of shared widgets
// and dialogs, under the program's look and feel, into a PNG, so the look can be checked by eye.
#include "VQToolCommands.h"

#include "ui/main/VQEmbeddedTypefaces.h"
#include "ui/main/VQLabel.h"
#include "ui/main/VQLookAndFeel.h"
#include "ui/main/VQNumericInput.h"
#include "ui/main/VQSlider.h"
#include "ui/main/VQWebLinkButton.h"
#include "ui/modals/VQModalManager.h"
#include "ui/modals/VQSimpleMessageModal.h"
#include "ui/modals/VQSimpleTextboxModal.h"
#include "ui/modals/VQYesNoModal.h"

#include <iostream>

namespace
{
// Turns a widget name into a component tree, paints it without a window and writes the image as a
// PNG. Both kinds of page build on the same backdrop: one drops the backdrop's text and places
// widgets at fixed bounds, the other keeps the text and lays a modal manager over it. build()
// picks the page and gives null for a name it doesn't know. The look and feel becomes the default
// before a page is built and is withdrawn after the page is gone, because components refer to it
// without owning it.
const juce::Colour panelColour{ 0xff2b3a4a };

// A stand-in for a screen behind the gallery's widgets: a coloured panel with a few lines of text.
class Backdrop : public juce::Component
{
public:
    // The array owns the labels, while addAndMakeVisible only links them as children. They get
    // their places in resized(), so nothing shows until a size is set.
    Backdrop()
    {
        for (auto* text : { "Reverb", "Attack", "Release" })
        {
            auto* label = labels.add (new VQLabel ({}, text));
            label->setFontHeight (14.0f);
            addAndMakeVisible (label);
        }
    }
    void paint (juce::Graphics& g) override { g.fillAll (panelColour); }
    void resized() override
    {
        // Rows are 28 px apart and 24 px high, so the three labels start at y = 16, 44 and 72.
        for (int i = 0; i < labels.size(); ++i)
            labels[i]->setBounds (16, 16 + i * 28, 160, 24);
    }
    juce::OwnedArray<VQLabel> labels;
};

// A page of widgets at fixed positions. It owns them through items, and deriving from Backdrop
// gives it the panel colour and the three text labels, which the page functions clear before
// adding their own content.
class Gallery : public Backdrop
{
public:
    juce::OwnedArray<juce::Component> items;

    // Takes ownership of the item and returns a reference, so a caller can still adjust it after
    // the move, as labels() does with setEnabled (false). The reference stays valid as long as the
    // gallery keeps the item.
    template <typename T> T& add (std::unique_ptr<T> item, juce::Rectangle<int> bounds)
    {
        auto& ref = *item;
        ref.setBounds (bounds);
        addAndMakeVisible (ref);
        // release() hands the pointer to the owning array. ref was taken earlier because item is
        // null from here on.
        items.add (item.release());
        return ref;
    }
    void resized() override {} // every item is placed where it is added
};

// A height of -1, the default, is what the rows captioned "automatic height" pass; the 12 px row
// passes its own. The faint white outline shows the label's bounds in the picture, so the text's
// position inside them can be judged.
std::unique_ptr<VQLabel> makeLabel (const juce::String& text, int style, int orientation, float height = -1.0f)
{
    auto label = std::make_unique<VQLabel> (juce::String(), text);
    label->setFontStyle (style);
    label->setFontHeight (height);
    label->setOrientation (orientation);
    label->setColour (juce::Label::outlineColourId, juce::Colours::white.withAlpha (0.2f));
    return label;
}

std::unique_ptr<juce::Component> labels()
{
    auto g = std::make_unique<Gallery>();
    // Deleting a component also removes it from its parent, so clearing the array takes the
    // backdrop's three lines off the page.
    g->labels.clear();
    g->setSize (420, 220);
    g->add (makeLabel ("Regular, automatic height", VQLabel::regular, VQLabel::horizontal), { 10, 10, 300, 30 });
    g->add (makeLabel ("Plain, automatic height", VQLabel::plain, VQLabel::horizontal), { 10, 50, 300, 30 });
    g->add (makeLabel ("Bold, automatic height", VQLabel::bold, VQLabel::horizontal), { 10, 90, 300, 30 });
    g->add (makeLabel ("Bold at 12 px in 20 px", VQLabel::bold, VQLabel::horizontal, 12.0f), { 10, 130, 300, 20 });
    g->add (makeLabel ("Disabled", VQLabel::regular, VQLabel::horizontal), { 10, 160, 300, 30 }).setEnabled (false);
    g->add (makeLabel ("Reads upwards", VQLabel::bold, VQLabel::upwards), { 330, 10, 30, 200 });
    g->add (makeLabel ("Reads downwards", VQLabel::bold, VQLabel::downwards), { 375, 10, 30, 200 });
    return g;
}

// A picture strip of 31 frames: a dial whose pointer turns and whose ring fills.
juce::Image makeDialStrip (int frames, int size)
{
    juce::Image strip (juce::Image::ARGB, size, size * frames, true);
    juce::Graphics g (strip);
    for (int f = 0; f < frames; ++f)
    {
        const auto area = juce::Rectangle<float> (0.0f, (float) (f * size), (float) size, (float) size).reduced (4.0f);
        // Angles are in radians, clockwise from straight up. Frame 0 gives -2.4 with an empty
        // ring, frame 15 of 31 gives 0 with the pointer upright, and frame 30 gives 2.4 with the
        // ring full.
        const auto angle = juce::jmap ((float) f / (float) (frames - 1), -2.4f, 2.4f);
        g.setColour (juce::Colour (0xff1d1d1d));
        g.fillEllipse (area);
        juce::Path ring;
        ring.addCentredArc (area.getCentreX(), area.getCentreY(), area.getWidth() / 2 - 3, area.getHeight() / 2 - 3,
                            0.0f, -2.4f, angle, true);
        g.setColour (juce::Colour (0xffe0a030));
        g.strokePath (ring, juce::PathStrokeType (3.0f));
        g.setColour (juce::Colours::white);
        g.drawLine (juce::Line<float>::fromStartAndAngle (area.getCentre(), area.getWidth() / 2 - 8, angle), 2.5f);
    }
    return strip;
}

std::unique_ptr<juce::Component> sliderStrip()
{
    auto g = std::make_unique<Gallery>();
    g->labels.clear();
    g->setSize (420, 200);
    const auto strip = makeDialStrip (31, 64);
    // Five skinned sliders at 0, 0.25, 0.5, 0.75 and 1, each with its percentage below. They start
    // 80 px apart, so the last one spans x = 330 to 394 on the 420 px page.
    for (int i = 0; i < 5; ++i)
    {
        auto slider = std::make_unique<VQSlider>();
        slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        slider->setRange (0.0, 1.0);
        slider->setValue (i / 4.0);
        // Must equal the frame count passed to makeDialStrip, since the image itself doesn't say
        // how many frames it holds.
        slider->customSkinNumFrames = 31;
        slider->setCustomSkinImage (strip);
        slider->setCustomSkinEnabled (true);
        g->add (std::move (slider), { 10 + i * 80, 10, 64, 64 });
        g->add (makeLabel (juce::String (i * 25) + " %", VQLabel::regular, VQLabel::horizontal),
                { 10 + i * 80, 76, 64, 20 });
    }
    for (int i = 0; i < 3; ++i) // the look and feel's own knob, scaled by the knob layout's draw scale
    {
        auto knob = std::make_unique<VQSlider>();
        knob->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setRange (0.0, 1.0);
        // The three knobs stand at 0.3, 0.6 and 0.9 with draw scales of 0.5, 1.0 and 1.5, all in
        // bounds of 90 x 90. The last one is disabled, so its picture shows the largest scale and
        // the disabled look together.
        knob->setValue (0.3 + 0.3 * i);
        knob->drawScale = 0.5f + 0.5f * (float) i;
        knob->setEnabled (i != 2);
        g->add (std::move (knob), { 10 + i * 100, 100, 90, 90 });
    }
    return g;
}

std::unique_ptr<juce::Component> numericInput()
{
    auto g = std::make_unique<Gallery>();
    g->labels.clear();
    g->setSize (420, 120);
    auto above = std::make_unique<VQNumericInput>();
    above->setCaption ("Velocity");
    // The range comes before the value, because a slider holds its value within the range it has
    // at that moment.
    above->getSlider().setRange (0.0, 127.0, 1.0);
    above->setValue (100.0, juce::dontSendNotification);
    g->add (std::move (above), { 10, 10, 100, 60 });
    auto beside = std::make_unique<VQNumericInput>();
    beside->setCaption ("Pitch bend range");
    beside->setLayoutMode (VQNumericInput::sideBySide);
    beside->getSlider().setRange (0.0, 48.0, 1.0);
    beside->getSlider().setTextValueSuffix (" st");
    beside->setValue (2.0, juce::dontSendNotification);
    g->add (std::move (beside), { 130, 10, 280, 40 });

    auto button = std::make_unique<juce::TextButton> ("Save as User Default");
    g->add (std::move (button), { 130, 60, 170, 30 });
    auto combo = std::make_unique<juce::ComboBox>();
    combo->setTextWhenNothingSelected ("Curve preset");
    g->add (std::move (combo), { 310, 60, 100, 30 });
    auto link = std::make_unique<VQWebLinkButton>();
    link->setButtonText ("Forgot password?");
    g->add (std::move (link), { 10, 80, 110, 24 });
    return g;
}

// A dialog over a panel, as the editor shows it.
class DialogScene : public Backdrop
{
public:
    // A null modal leaves the manager empty, for a caller that shows its message through the
    // manager afterwards. The manager is added after the backdrop's labels and fills the scene, so
    // it lies in front of them.
    DialogScene (std::shared_ptr<VQModal> modal, int width, int height)
    {
        // Runs Backdrop::resized(), which places the text lines, and must come before the manager
        // takes its bounds from getLocalBounds().
        setSize (520, 320);
        addAndMakeVisible (manager);
        manager.setBounds (getLocalBounds());
        if (modal != nullptr)
            manager.showModal (std::move (modal), width, height, true);
    }
    VQModalManager manager;
};

// A name other than "message" or "question" gives the text box, so build() checks the names before
// calling this. The callbacks do nothing, as nobody answers a dialog in a still picture.
std::unique_ptr<juce::Component> dialog (const juce::String& which)
{
    if (which == "message")
    {
        auto scene = std::make_unique<DialogScene> (nullptr, 0, 0);
        scene->manager.showMessage ("The sample library was moved. Choose its new folder in the preferences.");
        return scene;
    }
    if (which == "question")
        return std::make_unique<DialogScene> (
            std::make_shared<VQYesNoModal> ("Discard the changes to this preset?", "Discard", "Keep", [] (bool) {}),
            300, 110);
    return std::make_unique<DialogScene> (std::make_shared<VQSimpleTextboxModal> ("Name of the curve preset",
                                                                                  "Curve name", juce::String(),
                                                                                  [] (bool, const juce::String&) {}),
                                          300, 110);
}

// Printed by usageError() alone. build() compares against its own literals, so a new page needs an
// entry in both places.
const char* const widgetNames[] = { "labels", "slider-strip", "numeric-input", "message", "question", "text-box" };

std::unique_ptr<juce::Component> build (const juce::String& name)
{
    if (name == "labels")
        return labels();
    if (name == "slider-strip")
        return sliderStrip();
    if (name == "numeric-input")
        return numericInput();
    if (name == "message" || name == "question" || name == "text-box")
        return dialog (name);
    return {};
}

int usageError (const juce::String& problem)
{
    std::cerr << "vqtool snapshot: " << problem << "\nusage: vqtool snapshot WIDGET -o OUT.png\nwidgets:";
    for (const auto* n : widgetNames)
        std::cerr << " " << n;
    std::cerr << "\n";
    return 2;
}
} // namespace

int runSnapshotCommand (const juce::StringArray& args)
{
    juce::String widget, outPath;
    for (int i = 0; i < args.size(); ++i)
    {
        // A trailing -o with no path after it fails this test, then fails the next because of its
        // dash, and is reported as unexpected. So is a second widget name, while a repeated -o
        // replaces the earlier path.
        if (args[i] == "-o" && i + 1 < args.size())
            outPath = args[++i];
        else if (widget.isEmpty() && ! args[i].startsWith ("-"))
            widget = args[i];
        else
            return usageError ("unexpected argument '" + args[i] + "'");
    }
    if (widget.isEmpty() || outPath.isEmpty())
        return usageError ("a widget and -o OUT.png are needed");

    VQLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    // The inner block ends the component's life before the default look and feel is reset and
    // lookAndFeel is destroyed.
    int result = 0;
    {
        auto component = build (widget);
        if (component == nullptr)
        {
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            return usageError ("unknown widget '" + widget + "'");
        }
        // Scenes built before the look and feel was in place pick it up here.
        component->sendLookAndFeelChange();

        // At scale 1.0 the image has the page's own size, for example 420 x 220 px for labels.
        const auto image = component->createComponentSnapshot (component->getLocalBounds(), true, 1.0f);
        const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (outPath));
        // FileOutputStream opens an existing file at its end, so without the deletion a new PNG
        // would be appended to the old one.
        out.deleteFile();
        juce::FileOutputStream stream (out);
        juce::PNGImageFormat png;
        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::cerr << "vqtool snapshot: cannot write " << out.getFullPathName() << "\n";
            result = 1;
        }
        else
        {
            const auto* faces = VQEmbeddedTypefaces::getEmbeddedTypefaces();
            std::cout << widget << ": " << image.getWidth() << " x " << image.getHeight() << " px, font "
                      << (faces != nullptr ? faces->regularFont.getTypefacePtr()->getName() : juce::String ("none"))
                      << ", written to " << out.getFullPathName() << "\n";
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return result;
}
