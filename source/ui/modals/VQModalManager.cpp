#include "ui/modals/VQModalManager.h"

#include "ui/modals/VQModal.h"
#include "ui/modals/VQSimpleMessageModal.h"
#include "ui/modals/VQYesNoModal.h"

VQModalManager::VQModalManager()
{
    setVisible (false);
    setAlwaysOnTop (true);
}

VQModalManager::~VQModalManager()
{
    removeAllChildren(); // dialogs kept by others must not point back into this overlay
    currentQuestion.reset();
    stack.clear();
}

std::shared_ptr<VQModal> VQModalManager::getStacked (int index) const
{
    return juce::isPositiveAndBelow (index, (int) stack.size()) ? stack[(size_t) index].modal : nullptr;
}

void VQModalManager::showModal (std::shared_ptr<VQModal> modal, int width, int height, bool stacked)
{
    jassert (modal != nullptr); // callers build the dialog before showing it
    if (modal == nullptr)
        return;

    modal->manager = this;
    modal->closed = false; // a kept dialog shown again must be able to dismiss itself
    if (! stacked)
        dismissAll();

    stack.push_back ({ modal, width, height, nextSerial++ });
    addChildComponent (*modal);
    modal->setVisible (true);
    modal->toFront (false);
    resized();
    setVisible (true);
    modal->modalShown();
}

void VQModalManager::takeOff (juce::uint64 serial, bool markClosed)
{
    const auto find = [this, serial]
    { return std::find_if (stack.begin(), stack.end(), [serial] (const Entry& e) { return e.serial == serial; }); };
    auto entry = find();
    // Gone: a callback earlier in this walk took it off. Closing: an outer walk is in its
    // modalClosed, and visiting it again would call that without end.
    if (entry == stack.end() || entry->closing)
        return;
    entry->closing = true;

    const auto modal = entry->modal; // alive through its own modalClosed
    modal->setVisible (false);
    modal->modalClosed();
    if (markClosed)
        modal->closed = true;
    removeChildComponent (modal.get());
    entry = find(); // modalClosed may have shown other dialogs and moved the entries
    if (entry != stack.end())
        stack.erase (entry);
}

void VQModalManager::dismissModal (VQModal& modal)
{
    std::vector<juce::uint64> serials;
    for (auto e = stack.rbegin(); e != stack.rend(); ++e)
        if (e->modal.get() == &modal)
            serials.push_back (e->serial);
    for (auto serial : serials)
        takeOff (serial, true);

    if (stack.empty())
        setVisible (false);
}

void VQModalManager::dismissAll()
{
    std::vector<juce::uint64> serials;
    for (auto e = stack.rbegin(); e != stack.rend(); ++e)
        serials.push_back (e->serial);
    for (auto serial : serials)
        takeOff (serial, false);

    // A dialog that a modalClosed stacked during the walk stays on screen.
    setVisible (! stack.empty());
}

void VQModalManager::showMessage (const juce::String& text)
{
    // The button's callback holds its dialog weakly: a dialog owning itself would never be freed.
    auto self = std::make_shared<std::weak_ptr<VQModal>>();
    auto modal = std::make_shared<VQSimpleMessageModal> (text, "OK",
                                                         [self]
                                                         {
                                                             if (auto shown = self->lock())
                                                                 if (! shown->closed && shown->manager != nullptr)
                                                                     shown->manager->dismissModal (*shown);
                                                         });
    *self = modal;
    showModal (modal, 320, 150, true);
}

void VQModalManager::askYesNo (const juce::String& message, const juce::String& yesText, const juce::String& noText,
                               std::function<void (bool)> callback)
{
    currentQuestion = std::make_shared<VQYesNoModal> (message, yesText, noText, std::move (callback));
    currentQuestion->closeOnBackgroundClick = false;
    showModal (currentQuestion, 300, 110, true);
}

void VQModalManager::mouseDown (const juce::MouseEvent&)
{
    // One dialog that refuses keeps the whole stack open.
    for (auto e = stack.rbegin(); e != stack.rend(); ++e)
        if (! e->modal->closesOnBackgroundClick())
            return;
    dismissAll();
}

void VQModalManager::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
}

void VQModalManager::resized()
{
    for (auto& e : stack)
        e.modal->setBounds (getWidth() / 2 - e.width / 2, getHeight() / 2 - e.height / 2, e.width, e.height);
}
