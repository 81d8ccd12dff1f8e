/*
 * Checks the overlay that stacks dialogs, centres them, closes them and tells them about it.
 * JournalModal writes its shown and closed callbacks into a journal, and tests compare that text
 * to see both the calls and their order. A dialog can be dismissed on its own, which sets its
 * closed flag, or go with the whole stack, which leaves the flag false. Callbacks may call the
 * manager again while it is closing dialogs, and it must then neither drop new dialogs nor close
 * one twice.
 */
#include "support/VQGuiTest.h"
#include "ui/modals/VQModal.h"
#include "ui/modals/VQModalManager.h"
#include "ui/modals/VQSimpleMessageModal.h"
#include "ui/modals/VQYesNoModal.h"

namespace
{
// A dialog that writes its name into a shared journal when it is closed, and may refuse background clicks.
struct JournalModal : VQModal
{
    JournalModal (juce::String modalName, juce::StringArray& journalToUse, bool closesOnClick = true)
        : name (std::move (modalName))
        , journal (journalToUse)
    {
        closeOnBackgroundClick = closesOnClick;
    }
    void modalShown() override { journal.add (name + " shown"); }
    void modalClosed() override
    {
        // The journal entry comes first, so anything onClosed triggers in the manager is logged
        // after it.
        journal.add (name + " closed");
        if (onClosed)
            onClosed();
    }
    juce::String name;
    juce::StringArray& journal;
    std::function<void()> onClosed;
};

} // namespace

class VQModalManagerGui : public VQGuiTest
{
protected:
    void SetUp() override
    {
        VQGuiTest::SetUp();
        editor.addAndMakeVisible (somethingUnderneath);
        // Added without being made visible, as the manager shows itself with its first dialog.
        // Being added last, it lies above the other component.
        editor.addChildComponent (manager);
        showOnScreen (editor, 800, 600);
        manager.setBounds (editor.getLocalBounds());
    }

    std::shared_ptr<JournalModal> make (const juce::String& name, bool closesOnClick = true)
    {
        return std::make_shared<JournalModal> (name, journal, closesOnClick);
    }

    // Even a 300 px wide dialog, centred in 800, starts at x = 250, so (5, 5) hits the overlay.
    void clickBeside() { click (manager, { 5, 5 }); }

    // Destroyed in reverse order, journal before manager, so the manager must not call its dialogs
    // while it is torn down.
    juce::Component editor, somethingUnderneath;
    VQModalManager manager;
    juce::StringArray journal;
};

TEST_F (VQModalManagerGui, centresEveryDialogAtItsOwnSizeAndFollowsTheOverlaysSize)
{
    auto big = make ("big"), small = make ("small");
    EXPECT_FALSE (manager.isVisible());
    manager.showModal (big, 320, 150, true);
    manager.showModal (small, 300, 110, true);
    EXPECT_TRUE (manager.isVisible());
    EXPECT_EQ (big->getBounds(), juce::Rectangle<int> (240, 225, 320, 150));
    EXPECT_EQ (small->getBounds(), juce::Rectangle<int> (250, 245, 300, 110));
    EXPECT_EQ (manager.getIndexOfChildComponent (small.get()), 1); // the newest is drawn on top
    EXPECT_EQ (big->manager.getComponent(), &manager);

    manager.setBounds (0, 0, 201, 101); // smaller than the dialogs: centred all the same
    // (201 - 320) / 2 is -59.5 and becomes -60: halves are rounded down, also below zero.
    EXPECT_EQ (big->getBounds(), juce::Rectangle<int> (-60, -25, 320, 150));
    EXPECT_EQ (small->getBounds(), juce::Rectangle<int> (-50, -5, 300, 110));

    // The overlay darkens everything under it.
    const auto image = snapshot (editor);
    EXPECT_EQ (image.getPixelAt (100, 80).getAlpha(), 0x80);
}

TEST_F (VQModalManagerGui, showingWithoutStackingClosesEveryDialogTopFirst)
{
    auto a = make ("a"), b = make ("b"), c = make ("c"), d = make ("d");
    for (auto& m : { a, b, c })
        manager.showModal (m, 100, 100, true);
    journal.clear();
    manager.showModal (d, 100, 100, false);
    EXPECT_EQ (journal.joinIntoString (", "), "c closed, b closed, a closed, d shown");
    ASSERT_EQ (manager.getNumStacked(), 1);
    EXPECT_EQ (manager.getStacked (0), d);
    EXPECT_FALSE (a->isVisible());
    EXPECT_EQ (a->getParentComponent(), nullptr);
    EXPECT_FALSE (a->closed); // replaced, not dismissed on its own
    EXPECT_TRUE (manager.isVisible());
}

TEST_F (VQModalManagerGui, dismissingADialogShownTwiceRemovesBothEntries)
{
    auto a = make ("a"), twice = make ("twice");
    manager.showModal (a, 100, 100, true);
    manager.showModal (twice, 100, 100, true);
    // The second showing adds another entry for the same object, so the stack holds three entries
    // but two dialogs. Dismissing it later runs one callback for each entry removed.
    manager.showModal (twice, 200, 200, true);
    ASSERT_EQ (manager.getNumStacked(), 3);
    journal.clear();

    manager.dismissModal (*twice);
    EXPECT_EQ (journal.joinIntoString (", "), "twice closed, twice closed");
    EXPECT_EQ (manager.getNumStacked(), 1);
    EXPECT_TRUE (twice->closed);
    EXPECT_TRUE (manager.isVisible());

    // Not on the stack: nothing changes; with an empty stack the overlay hides.
    manager.dismissModal (*twice);
    EXPECT_EQ (manager.getNumStacked(), 1);
    EXPECT_TRUE (manager.isVisible());
    manager.dismissModal (*a);
    EXPECT_FALSE (manager.isVisible());
    manager.dismissModal (*a);
    EXPECT_FALSE (manager.isVisible());
}

TEST_F (VQModalManagerGui, aBackgroundClickClosesAllOrNothing)
{
    // One dialog refuses background clicks and the other accepts them. The refusal keeps both
    // open, even though it comes from the one underneath.
    auto lower = make ("lower", false), top = make ("top");
    manager.showModal (lower, 300, 300, true);
    manager.showModal (top, 100, 100, true);
    clickBeside();
    EXPECT_EQ (manager.getNumStacked(), 2);
    EXPECT_TRUE (manager.isVisible());

    click (*top, { 50, 50 }); // a click on a dialog is not a click beside it
    EXPECT_EQ (manager.getNumStacked(), 2);

    lower->closeOnBackgroundClick = true;
    clickBeside();
    EXPECT_EQ (manager.getNumStacked(), 0);
    EXPECT_FALSE (manager.isVisible());
    // Going with the whole stack does not count as being dismissed alone, so the flag stays false.
    EXPECT_FALSE (lower->closed);
}

TEST_F (VQModalManagerGui, dialogsShownWhileAWalkRunsStayOnTheStack)
{
    auto a = make ("a"), b = make ("b"), next = make ("next");
    manager.showModal (a, 100, 100, true);
    manager.showModal (b, 100, 100, true);
    // Runs in the middle of dismissModal, which must not take the new dialog away again or hide
    // the overlay.
    b->onClosed = [&] { manager.showModal (next, 100, 100, true); };

    manager.dismissModal (*b);
    ASSERT_EQ (manager.getNumStacked(), 2);
    EXPECT_EQ (manager.getStacked (1), next);
    EXPECT_TRUE (manager.isVisible());

    // The same during a dismissal of everything: the new dialog is not visited and stays shown.
    next->onClosed = [&] { manager.showModal (b, 100, 100, true); };
    // Cleared because closing b later would otherwise show the other dialog again.
    b->onClosed = nullptr;
    // The stack is a, next. Closing next puts b on top while a is still waiting to be closed; a
    // goes, and b remains as the one entry.
    clickBeside();
    ASSERT_EQ (manager.getNumStacked(), 1);
    EXPECT_EQ (manager.getStacked (0), b);
    EXPECT_TRUE (b->isVisible());
    EXPECT_TRUE (manager.isVisible());

    // A callback that empties the stack itself leaves the walk nothing to do twice.
    a->onClosed = [&] { manager.dismissAll(); };
    manager.showModal (a, 100, 100, true);
    journal.clear();
    // The nested dismissAll closes b, and a is still reported just once although both calls are
    // closing dialogs.
    manager.dismissModal (*a);
    EXPECT_EQ (journal.joinIntoString (", "), "a closed, b closed");
    EXPECT_EQ (manager.getNumStacked(), 0);
}

TEST_F (VQModalManagerGui, aQuestionClosesOnlyByItsButtonsAndAKeptDialogClosesItselfEveryTime)
{
    juce::Array<bool> answers;
    manager.askYesNo ("Replace the file?", "Replace", "Keep", [&] (bool yes) { answers.add (yes); });
    ASSERT_EQ (manager.getNumStacked(), 1);
    // The shared pointer keeps the dialog and its buttons alive while the click takes it off the
    // stack.
    auto question = manager.getStacked (0);
    EXPECT_EQ (question->getBounds(), juce::Rectangle<int> (250, 245, 300, 110));
    clickBeside();
    EXPECT_EQ (manager.getNumStacked(), 1);

    auto* replace = findButton (*question, "Replace");
    auto* keep = findButton (*question, "Keep");
    ASSERT_NE (replace, nullptr);
    ASSERT_NE (keep, nullptr);
    // Two buttons 80 by 30, 10 apart, centred at the bottom of the 10 px inset.
    EXPECT_EQ (replace->getBounds(), juce::Rectangle<int> (65, 70, 80, 30));
    // The pair is 170 wide, so it starts at (300 - 170) / 2 = 65 and the second button at 65 + 80
    // + 10 = 155. The top is 110 - 10 - 30 = 70.
    EXPECT_EQ (keep->getBounds(), juce::Rectangle<int> (155, 70, 80, 30));

    click (*replace, { 40, 15 });
    EXPECT_EQ (answers, juce::Array<bool> ({ true }));
    EXPECT_EQ (manager.getNumStacked(), 0);

    // Kept by its caller, dismissed on its own, shown again: it must still close itself.
    auto kept = std::make_shared<VQYesNoModal> ("Again?", "Yes", "No", [&] (bool yes) { answers.add (yes); });
    auto* no = findButton (*kept, "No");
    // The second round matters: a dialog that took itself for closed after the first would stay
    // open.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        manager.showModal (kept, 300, 110, true);
        click (*no, { 40, 15 });
        EXPECT_EQ (manager.getNumStacked(), 0);
        EXPECT_FALSE (manager.isVisible());
    }
    EXPECT_EQ (answers, juce::Array<bool> ({ true, false, false }));
}

TEST_F (VQModalManagerGui, aMessageClosesByItsButtonAndIsThenFreed)
{
    auto owner = make ("owner");
    manager.showModal (owner, 400, 300, true);
    owner->showMessage ("Saved.");
    ASSERT_EQ (manager.getNumStacked(), 2);
    // A weak pointer, so that the test itself does not keep the message alive once the button has
    // closed it.
    std::weak_ptr<VQModal> message = manager.getStacked (1);
    EXPECT_EQ (message.lock()->getBounds(), juce::Rectangle<int> (240, 225, 320, 150));

    auto* ok = findButton (*message.lock(), "OK");
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getBounds(), juce::Rectangle<int> (110, 105, 100, 30));
    click (*ok, { 50, 15 });
    EXPECT_EQ (manager.getNumStacked(), 1);
    EXPECT_TRUE (message.expired()); // its callback did not keep it alive

    // A message built directly runs its callback and nothing else.
    int calls = 0;
    auto direct = std::make_shared<VQSimpleMessageModal> ("Hello", "Fine", [&] { ++calls; });
    manager.showModal (direct, 320, 150, true);
    click (*findButton (*direct, "Fine"), { 50, 15 });
    EXPECT_EQ (calls, 1);
    // The owner and the direct message are both still there: a message shown this way is not
    // closed by its button.
    EXPECT_EQ (manager.getNumStacked(), 2);
}

TEST (VQModalManager, destroyingTheManagerRunsNoCallbacksAndFreesItsDialogs)
{
    juce::StringArray journal;
    auto kept = std::make_shared<JournalModal> ("kept", journal);
    std::weak_ptr<VQModal> dropped;
    int answers = 0;
    {
        VQModalManager manager;
        manager.setBounds (0, 0, 800, 600);
        manager.showModal (kept, 100, 100, true);
        manager.askYesNo ("Quit?", "Yes", "No", [&] (bool) { ++answers; });
        // The question is now held by the manager alone, whereas the other dialog has an owner
        // outside this block.
        dropped = manager.getStacked (1);
    }
    EXPECT_TRUE (dropped.expired());
    EXPECT_EQ (answers, 0);
    EXPECT_EQ (journal.joinIntoString (", "), "kept shown");
    EXPECT_EQ (kept->getParentComponent(), nullptr);
    // A dialog that outlives the manager must not keep a pointer to it.
    EXPECT_EQ (kept->manager.getComponent(), nullptr);
}
