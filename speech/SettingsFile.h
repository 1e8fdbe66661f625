#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::speech
{

/** What reading a small JSON settings file found. */
struct SettingsRead
{
    enum class Kind
    {
        missing, ///< no file, or a file with nothing but white space in it
        object,  ///< a JSON object, in `value`
        other    ///< something the user may still want: not text, too large, malformed, or not an object
    };

    Kind kind = Kind::missing;
    juce::var value;
};

/** Reads a settings file of at most `maxSettingsFileBytes`, refusing anything that is not UTF-8
    text or that nests deeper than the parser can safely follow. Never writes. */
SettingsRead readSettingsFile (const juce::File& file);

/** Replaces `file` with `text` (CR LF line ends, no byte-order mark) through a sibling that is
    created with `mode` before its first byte and renamed over the file, so a reader on another
    thread or process sees the old file or the new one, never a part. False when any step fails;
    the file is then as it was. */
bool replaceSettingsFile (const juce::File& file, const juce::String& text, int mode);

/** Moves a file that does not read as an object out of the way of the next write, under a name
    of its own beside it, with `mode`. False when it could not be moved. */
bool keepAsideUnreadable (const juce::File& file, int mode);

/** Settings files are small; a larger one is refused rather than read into memory. */
constexpr juce::int64 maxSettingsFileBytes = 4 * 1024 * 1024;

} // namespace zarvik::speech
