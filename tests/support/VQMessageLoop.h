#pragma once
#include <functional>

// Runs the message thread's queue from a test (posted calls, timers, async updates) until the
// condition holds; false when it still does not after timeoutMs. The condition is checked between
// messages, so a test sees each state the message thread passes through.
bool VQRunMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 10000);

// Runs every message posted before this call (and whatever those post ahead of its marker); false
// when that takes longer than timeoutMs.
bool VQRunPostedMessages (int timeoutMs = 10000);
