#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::ui
{

/** The conversation as the page shows it after a reopen: a JSON array of at most this many
    entries {id, role, text, time}, oldest first. */
inline constexpr int maxChatEntries = 500;

/** A chat history file larger than this is not read: no history of 500 turns comes near it. */
inline constexpr juce::int64 maxChatHistoryBytes = 8 * 1024 * 1024;

/** <user application data>/PLIM/rack-chat-history.json */
juce::File chatHistoryFile();

/** The entries of the file whose role is "user" or "assistant" and whose text is a string, kept
    whole, the newest 500 at most. A missing file gives none; a file that cannot be read as an
    array (too large, not text, too deeply nested, malformed) gives none and is moved aside under
    a name of its own, so that the next write does not destroy it. */
juce::var loadChatHistory (const juce::File& path);

/** Appends {id, role, text, time} (a random UUID, the local time in ISO 8601 with milliseconds
    and zone), drops the oldest beyond 500 and rewrites the file through a sibling. Nothing for
    an empty text. False when the file could not be written; the entries stay in memory. */
bool appendChatEntry (juce::var& entries, const juce::File& path, const juce::String& role, const juce::String& text);

} // namespace zarvik::ui
