/*
 * Catches replies that state a figure the tools did not apply. It collects the numbers and a short
 * phrase per change from the tool results, then scans the reply for numbers followed by a unit.
 * The first such number with no applied value near it makes checkReply drop the whole reply and
 * return a sentence listing the changes; otherwise the reply comes back untouched. Signs are
 * ignored on both sides, so "cut by 6 dB" agrees with "-6.0 dB".
 */
#include "ai/ChainAgent.h"

#include <cmath>
#include <vector>

namespace zarvik::ai
{
namespace
{
bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

/** The decimal number at the start of a run of digits and points: "1.2.3" reads 1.2, "3." reads 3. */
double leadingDecimal (const juce::String& run)
{
    double value = 0.0;
    int i = 0;
    for (; i < run.length() && isAsciiDigit (run[i]); ++i)
        value = value * 10.0 + (run[i] - '0');
    // The ++i in the loop condition steps over the point first, then over each digit.
    if (i < run.length() && run[i] == '.')
        for (double scale = 0.1; ++i < run.length() && isAsciiDigit (run[i]); scale /= 10.0)
            value += (run[i] - '0') * scale;
    return value;
}

/** Every unsigned number in an applied value text: "-6.0 dB" gives 6, "4:1" gives 4 and 1. */
void appendAppliedNumbers (const juce::String& text, juce::Array<double>& values)
{
    juce::String run;
    auto close = [&]
    {
        if (run.isNotEmpty())
            values.add (leadingDecimal (run));
        run.clear();
    };
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (isAsciiDigit (c) || (c == '.' && run.isNotEmpty()))
            run << juce::String::charToString (c);
        else
            close();
    }
    close();
}

bool hasMember (const juce::var& object, const char* key)
{
    auto* o = object.getDynamicObject();
    return o != nullptr && o->hasProperty (key);
}

/** Whether the text after a stated number makes it a level, time, percentage or frequency. */
bool startsWithReplyUnit (const juce::String& after)
{
    // after must be lower case already. A lone "s" counts as seconds only at the end or before a
    // space, point or comma, so "3 sends" is no time.
    const auto rest = after.trimStart();
    if (rest == "s" || rest.startsWith ("s ") || rest.startsWith ("s.") || rest.startsWith ("s,"))
        return true;
    for (const char* unit : { "sec", "ms", "%", "db", "hz", "khz" })
        if (rest.startsWith (unit))
            return true;
    return false;
}

bool supportedByApplied (double stated, const juce::Array<double>& applied)
{
    // The margin is 1.1 percent of the applied value but at least 0.011: with 250 applied, 252
    // passes (2 against 2.75) and 255 does not.
    for (const auto v : applied)
        if (std::abs (v - stated) <= 0.011 * std::max (std::abs (v), 1.0))
            return true;
    return false;
}
} // namespace

juce::String ChainAgent::checkReply (const juce::String& reply, const juce::Array<juce::var>& toolCalls)
{
    juce::Array<double> applied;
    juce::StringArray changes;
    for (const auto& call : toolCalls)
    {
        const auto result = call.getProperty ("result", {});
        if (result.getDynamicObject() == nullptr)
            continue;
        const bool names = hasMember (result, "param") || hasMember (result, "bus");
        // All three members supply numbers, but send_db adds no phrase to changes, and value does
        // so only beside param.
        for (const char* member : { "value", "mode_value", "send_db" })
        {
            if (! names || ! hasMember (result, member))
                continue;
            const auto text = result[member].toString();
            appendAppliedNumbers (text, applied);

            const juce::String key (member);
            if (key == "value" && hasMember (result, "param"))
            {
                juce::String prefix;
                const auto plugin = result["plugin"].toString();
                if (plugin.isNotEmpty())
                {
                    const auto name = plugin.upToFirstOccurrenceOf (" (", false, false);
                    prefix = (name.isNotEmpty() ? name : plugin) + "'s ";
                }
                changes.add (prefix + result["param"].toString() + " to " + text);
            }
            else if (key == "mode_value")
            {
                changes.add (result["mode_param"].toString() + " to " + text);
            }
        }
    }

    // With no change to report there is no sentence to put in place of the reply, so it passes
    // unchecked.
    if (changes.isEmpty())
        return reply;
    const auto lower = reply.toLowerCase();
    if (lower.isEmpty())
        return reply;

    // Indexing a juce::String walks its UTF-8 from the start; a wide copy keeps the scan linear.
    std::vector<juce::juce_wchar> text;
    for (auto p = lower.getCharPointer(); ! p.isEmpty(); ++p)
        text.push_back (*p);
    const auto length = text.size();
    // The closing zero ends the strings that are read from the middle of text below; length was
    // taken before it and leaves it out.
    text.push_back (0);
    for (size_t i = 0; i < length; ++i)
    {
        if (! isAsciiDigit (text[i]))
            continue;
        // Skips digits inside a number already looked at and the lower half of a fraction: in
        // "1/4" the 4 is no figure of its own.
        if (i > 0 && (isAsciiDigit (text[i - 1]) || text[i - 1] == '.' || text[i - 1] == '/'))
            continue;
        auto end = i;
        while (end < length && (isAsciiDigit (text[end]) || text[end] == '.'))
            ++end;
        const auto after = juce::String (juce::CharPointer_UTF32 (text.data() + end));
        if (! startsWithReplyUnit (after))
            continue;
        const auto run = juce::String (juce::CharPointer_UTF32 (text.data() + i), juce::CharPointer_UTF32 (text.data() + end));
        if (! supportedByApplied (leadingDecimal (run), applied))
            return "Set " + changes.joinIntoString (", ") + ".";
    }
    return reply;
}

} // namespace zarvik::ai
