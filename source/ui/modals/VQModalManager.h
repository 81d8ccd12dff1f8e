#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class VQModal;
class VQYesNoModal;

// The editor's in-window modal layer: a translucent overlay, hidden while no dialog is up, that
// stacks dialogs centred at the size each was shown with and closes them on a click beside them
// unless one refuses. modalClosed and dialog callbacks may show further dialogs while a dismissal
// walks the stack; each walk handles exactly the entries it started with. Message thread.
class VQModalManager : public juce::Component
{
public:
    VQModalManager();
    ~VQModalManager() override; // drops open dialogs without running their callbacks

    void showModal (std::shared_ptr<VQModal> modal, int width, int height, bool stacked);
    void dismissModal (VQModal& modal); // every entry holding this dialog; sets its closed flag
    void dismissAll();                  // leaves the dialogs' closed flags as they are

    void showMessage (const juce::String& text);
    void askYesNo (const juce::String& message, const juce::String& yesText, const juce::String& noText,
                   std::function<void (bool)> callback);

    [[nodiscard]] int getNumStacked() const noexcept { return (int) stack.size(); }
    [[nodiscard]] std::shared_ptr<VQModal> getStacked (int index) const; // 0 is the bottom

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    struct Entry
    {
        std::shared_ptr<VQModal> modal;
        int width = 0;
        int height = 0;
        juce::uint64 serial = 0; // names the entry while a walk runs callbacks that change the stack
        bool closing = false;
    };

    void takeOff (juce::uint64 serial, bool markClosed);

    std::vector<Entry> stack; // last entry on top
    std::shared_ptr<VQYesNoModal> currentQuestion;
    juce::uint64 nextSerial = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VQModalManager)
};
