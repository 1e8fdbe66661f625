#pragma once

#include <functional>

namespace zarvik::test
{

/** Runs the message loop on the calling (message) thread until `done` answers true or
    `timeoutMs` has passed; returns whether `done` answered true. */
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs);

/** Runs the message loop on the calling (message) thread for `ms` milliseconds. */
void runMessageLoopFor (int ms);

/** Runs the message loop until every message posted before the call has been delivered
    (a marker posted last comes round); false when that took longer than `timeoutMs`. */
bool drainMessages (int timeoutMs = 5000);

} // namespace zarvik::test
