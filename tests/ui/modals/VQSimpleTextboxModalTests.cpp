/*
 * Drives a text modal with key presses and clicks inside a modal manager, checking both the answer
 * it delivers and whether it leaves the stack. The fixture shows the modal before each test, and
 * its callback appends each answer to one list, which the tests compare in order.
 */
#include "support/VQGuiTest.h"
#include "support/VQMessageLoop.h"
#include "ui/modals/VQModalManager.h"
#include "ui/modals/VQSimpleTextboxModal.h"

class VQSimpleTextboxModalGui : public VQGuiTest
{
protected:
    void SetUp() override
    {
        VQGuiTest::SetUp();
        showOnScreen (manager, 600, 400);
        // The prefix records the outcome beside the text: OK on the untouched field would add
        // "ok:Warm pad".
        modal = std::make_shared<VQSimpleTextboxModal> ("Preset name", "Name", "Warm pad",
                                                        [this] (bool ok, const juce::String& text)
                                                        { answers.add ((ok ? "ok:" : "cancel:") + text); });
        manager.showModal (modal, 300, 110, true);
    }

    VQModalManager manager;
    std::shared_ptr<VQSimpleTextboxModal> modal;
    juce::StringArray answers;
};

TEST_F (VQSimpleTextboxModalGui, theFieldHasTheFocusAndReturnActsAsOk)
{
    auto& field = modal->getTextField();
    EXPECT_TRUE (field.hasKeyboardFocus (false));
    // Margins are 10 pixels in the 300 by 110 modal: the field spans 10 + 280 = 290, and Cancel
    // ends at 210 + 80 = 290 and 70 + 30 = 100.
    EXPECT_EQ (field.getBounds(), juce::Rectangle<int> (10, 35, 280, 28));
    EXPECT_EQ (findButton (*modal, "OK")->getBounds(), juce::Rectangle<int> (120, 70, 80, 30));
    EXPECT_EQ (findButton (*modal, "Cancel")->getBounds(), juce::Rectangle<int> (210, 70, 80, 30));

    // The field reports Return and Escape through posted messages; a marker posted after them
    // shows when they have been handled.
    EXPECT_TRUE (pressKey (field, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (pressKey (field, juce::KeyPress ('2', juce::ModifierKeys(), '2')));
    bool handled = false;
    juce::MessageManager::callAsync ([&handled] { handled = true; });
    ASSERT_TRUE (VQRunMessageLoopUntil ([&handled] { return handled; }));
    // Escape in the field must neither answer nor close the modal.
    EXPECT_TRUE (answers.isEmpty());
    EXPECT_EQ (manager.getNumStacked(), 1);

    EXPECT_TRUE (pressKey (field, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (VQRunMessageLoopUntil ([this] { return ! answers.isEmpty(); }));
    // Comparing the whole list also catches a second answer or a stray cancel.
    EXPECT_EQ (answers, juce::StringArray ("ok:Warm pad2"));
    EXPECT_EQ (manager.getNumStacked(), 0);
    EXPECT_TRUE (modal->closed);
}

TEST_F (VQSimpleTextboxModalGui, cancelDeliversAnEmptyTextAndOkTheFieldsText)
{
    // The point is the centre of the 80 by 30 button.
    click (*findButton (*modal, "Cancel"), { 40, 15 });
    EXPECT_EQ (answers, juce::StringArray ("cancel:"));
    EXPECT_EQ (manager.getNumStacked(), 0);

    // The same object is shown again after closing, and the list keeps its first answer.
    manager.showModal (modal, 300, 110, true);
    modal->getTextField().setText ("Bright keys");
    click (*findButton (*modal, "OK"), { 40, 15 });
    EXPECT_EQ (answers, juce::StringArray ({ "cancel:", "ok:Bright keys" }));
    EXPECT_EQ (manager.getNumStacked(), 0);
}
