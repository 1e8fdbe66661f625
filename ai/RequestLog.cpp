/*
 * Keeps the handled requests in a deque and renders them as text. Entries join at the back and the
 * readers walk from the back, so the newest entry is found or printed first.
 */
#include "ai/RequestLog.h"

namespace zarvik::ai
{

juce::String RequestLog::Entry::text() const
{
    const auto asked = request.describe();
    const auto done = planned.describe();
    juce::String t;
    // The id is padded to 7 characters and both verdicts are 8 wide, so the request texts line up
    // in a listing while ids stay that short.
    t << id.paddedRight (' ', 7) << "  " << (ok ? "ok      " : "refused ") << asked;
    if (done != asked)
        t << "  -> " << done;
    t << "\n        " << message;
    if (! changes.changes.empty())
        t << "  (" << (int) changes.changes.size() << " parameters, " << changeSetId << ")";
    if (undoGroup.isNotEmpty())
        t << "  [group " << undoGroup << "]";
    t << "  " << juce::String (duration, 3) << " ms\n";
    return t;
}

void RequestLog::append (Entry&& entry)
{
    log.push_back (std::move (entry));
    while ((int) log.size() > maxEntries)
        log.pop_front();
}

const RequestLog::Entry* RequestLog::lastChangingEntry() const
{
    // The pointer refers into the deque, so it holds only until append drops that entry.
    for (auto it = log.rbegin(); it != log.rend(); ++it)
        if (! it->changes.changes.empty())
            return &*it;
    return nullptr;
}

juce::String RequestLog::listing (int maxCount) const
{
    if (log.empty())
        return "No requests yet.\n";
    juce::String t;
    t << (int) log.size() << " requests (newest first)\n\n";
    int shown = 0;
    for (auto it = log.rbegin(); it != log.rend() && shown < maxCount; ++it, ++shown)
        t << it->text();
    return t;
}

} // namespace zarvik::ai
