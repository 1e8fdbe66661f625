#pragma once

#include "ai/ChangeExplanation.h"
#include "ai/RequestResolution.h"
#include "ai/RequestValidation.h"

#include <deque>

namespace zarvik::ai
{

/** The full record of the requests the engine handled, newest at the back, capped. */
class RequestLog
{
public:
    /** Most entries kept; the oldest is dropped at each insertion beyond it. */
    static constexpr int maxEntries = 128;

    struct Entry
    {
        int index = 0;
        juce::String id;
        Request request;
        Request planned;
        Resolution resolution;
        ValidationResult validation;
        bool ok = false;
        juce::String message;
        Explanation explanation;
        ChangeSet changes;
        juce::String changeSetId;
        juce::String undoGroup;
        juce::int64 time = 0;
        double duration = 0.0;

        /** Two lines: id, verdict and request; then the message, changes, group and duration. */
        juce::String text() const;
    };

    void append (Entry&& entry);

    /** The newest entry whose change set holds at least one change; nullptr when none does. */
    const Entry* lastChangingEntry() const;

    /** The "history" inspection text, newest first, at most `maxCount` entries. */
    juce::String listing (int maxCount) const;

    const std::deque<Entry>& entries() const noexcept { return log; }

private:
    std::deque<Entry> log;
};

} // namespace zarvik::ai
