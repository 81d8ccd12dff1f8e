/*
 * Moves property writes off the calling thread: push copies them into a fixed-size item in a
 * bounded queue, and a timer on the message thread pops the items and applies them to the trees. A
 * write names its tree by the handle addNode returned, and the handle is resolved only when the
 * write is applied. So a setNode in between redirects writes already queued.
 */
#include "foundation/VQTreeWriteQueue.h"

VQTreeWriteQueue::VQTreeWriteQueue (int capacity, juce::UndoManager* undo, int pollIntervalMs)
    : queue (capacity)
    , undoManager (undo)
{
    startTimer (pollIntervalMs);
}

VQTreeWriteQueue::~VQTreeWriteQueue()
{
    stopTimer();
}

int VQTreeWriteQueue::addNode (const juce::ValueTree& node)
{
    nodes.push_back (node);
    return (int) nodes.size() - 1;
}

void VQTreeWriteQueue::setNode (int handle, const juce::ValueTree& node)
{
    if (juce::isPositiveAndBelow (handle, (int) nodes.size()))
        nodes[(size_t) handle] = node;
}

juce::ValueTree VQTreeWriteQueue::getNode (int handle) const
{
    return juce::isPositiveAndBelow (handle, (int) nodes.size()) ? nodes[(size_t) handle] : juce::ValueTree();
}

bool VQTreeWriteQueue::push (const VQTreeWrite& write) noexcept
{
    return push (&write, 1, false);
}

bool VQTreeWriteQueue::push (const VQTreeWrite* writes, int count, bool asOneUndoStep) noexcept
{
    jassert (count > 0 && count <= maxWritesPerPush);
    // applyPending takes a count of 0 for a deferred write, so an empty batch must not be queued.
    if (count <= 0)
        return false;
    Item item;
    item.count = juce::jlimit (0, maxWritesPerPush, count);
    item.isUndoStep = asOneUndoStep;
    for (int i = 0; i < item.count; ++i)
        item.writes[i] = writes[i];
    return pushItem (item);
}

bool VQTreeWriteQueue::push (const VQDeferredTreeWrite& write) noexcept
{
    Item item;
    item.deferred = write;
    return pushItem (item);
}

bool VQTreeWriteQueue::pushItem (const Item& item) noexcept
{
    if (queue.tryPush (item))
        return true;
    // A full queue loses the whole item, never part of a batch. The counter orders no other data,
    // so relaxed is enough.
    dropped.fetch_add (1, std::memory_order_relaxed);
    return false;
}

int VQTreeWriteQueue::applyPending()
{
    int applied = 0;
    for (Item item; queue.tryPop (item); ++applied)
    {
        if (item.count == 0)
        {
            if (deferredHandler)
                deferredHandler (item.deferred);
            continue;
        }
        const juce::ScopedValueSetter<bool> marking (applying, true);
        const juce::ScopedValueSetter<bool> markingStep (applyingUndoStep, item.isUndoStep);
        auto* undo = item.isUndoStep ? undoManager : nullptr;
        // Keeps earlier edits out of this step, so a batch of three writes is undone together.
        if (undo != nullptr)
            undo->beginNewTransaction();
        for (int i = 0; i < item.count; ++i)
            apply (item.writes[i], undo);
        if (undo != nullptr)
            undo->beginNewTransaction(); // later edits must not join this step
    }
    return applied;
}

void VQTreeWriteQueue::apply (const VQTreeWrite& write, juce::UndoManager* undo)
{
    auto node = getNode (write.node);
    if (! node.isValid() || write.attribute == nullptr)
        return;

    juce::var value;
    // Values travel as floating-point numbers and get their type here: 2.6 becomes the integer 3,
    // 0.5 becomes false and 0.51 true.
    switch (write.kind)
    {
        case VQTreeWrite::Kind::integer:
            value = juce::roundToInt (write.value);
            break;
        case VQTreeWrite::Kind::boolean:
            value = write.value > 0.5;
            break;
        case VQTreeWrite::Kind::number:
            value = write.value;
            break;
    }
    node.setProperty (*write.attribute, value, undo);
}

void VQTreeWriteQueue::timerCallback()
{
    applyPending();
}
