#pragma once

namespace zarvik::test
{

/** Delivers pending messages (posted calls, async updates) on the calling thread, which must be
    the message thread, for about `milliseconds`. */
void pumpMessages (int milliseconds);

} // namespace zarvik::test
