#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::host
{

/** Whether the text holds any of the first `count` words as a case-sensitive substring. */
bool containsAnyWord (const juce::String& text, const char* const* words, int count);

template <size_t count>
bool containsAnyWord (const juce::String& text, const char* const (&words)[count])
{
    return containsAnyWord (text, words, (int) count);
}

/** A spoken bus request {"action", "target", "count", "items", "name"}, or void for a text that
    is not one. */
juce::var parseBusRequest (const juce::String& text);

/** A spoken add request {"what", "where"}, or void for a text that is not one. */
juce::var parseAddRequest (const juce::String& text);

} // namespace zarvik::host
