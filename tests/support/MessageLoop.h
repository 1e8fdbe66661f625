#pragma once

#include <functional>

namespace zarvik::test
{

/** Runs the message loop on the calling (message) thread until `done` answers true or
    `timeoutMs` has passed; returns whether `done` answered true. */
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs);

/** Runs the message loop on the calling (message) thread for `ms` milliseconds. */
void runMessageLoopFor (int ms);

} // namespace zarvik::test
