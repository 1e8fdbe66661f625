#include "ui/ChatHistory.h"

#include "compat/WebBridge.h"
#include "speech/SettingsFile.h"

#include <cstring>

namespace zarvik::ui
{
namespace chathistory
{
// Entries are objects in one array; the page never writes anything deeper than a few levels,
// and the JSON parser recurses once per bracket.
constexpr int maxDepth = 32;
// A file kept aside is the user's own conversation: readable by the owner only.
constexpr int fileMode = 0600;

/** The file's array, or nothing when the file is missing (`unreadable` false) or cannot be read
    as an array (`unreadable` true). */
juce::var readEntries (const juce::File& path, bool& unreadable)
{
    unreadable = false;
    if (! path.existsAsFile())
        return {};

    unreadable = true;
    juce::FileInputStream in (path);
    if (in.failedToOpen() || in.getTotalLength() > maxChatHistoryBytes)
        return {};
    juce::MemoryBlock bytes;
    // One byte past the limit, so that a file that grew after the size check is refused too.
    in.readIntoMemoryBlock (bytes, (ssize_t) maxChatHistoryBytes + 1);
    if ((juce::int64) bytes.getSize() > maxChatHistoryBytes)
        return {};

    auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        size -= 3;
    }
    if (size == 0)
    {
        unreadable = false;
        return {};
    }
    if (std::memchr (text, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return {};

    const std::string raw (text, size);
    if (compat::webwire::jsonNestingDepth (raw) > maxDepth)
        return {};
    const auto decoded = juce::String::fromUTF8 (text, (int) size);
    if (decoded.trim().isEmpty())
    {
        unreadable = false;
        return {};
    }
    juce::var parsed;
    if (juce::JSON::parse (decoded, parsed).failed() || ! parsed.isArray())
        return {};
    unreadable = false;
    return parsed;
}
} // namespace chathistory

juce::File chatHistoryFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("PLIM")
        .getChildFile ("rack-chat-history.json");
}

juce::var loadChatHistory (const juce::File& path)
{
    juce::Array<juce::var> entries;
    bool unreadable = false;
    const auto parsed = chathistory::readEntries (path, unreadable);
    if (unreadable)
        speech::keepAsideUnreadable (path, chathistory::fileMode);

    if (const auto* elements = parsed.getArray())
    {
        for (const auto& element : *elements)
        {
            const auto role = element["role"].toString();
            if ((role == "user" || role == "assistant") && element["text"].isString())
                entries.add (element);
        }
    }

    if (entries.size() > maxChatEntries)
        entries.removeRange (0, entries.size() - maxChatEntries);
    return juce::var (entries);
}

bool appendChatEntry (juce::var& entries, const juce::File& path, const juce::String& role, const juce::String& text)
{
    if (text.isEmpty())
        return true;
    if (! entries.isArray())
        entries = juce::var (juce::Array<juce::var>());

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("id", juce::Uuid().toString());
    entry->setProperty ("role", role);
    entry->setProperty ("text", text);
    entry->setProperty ("time", juce::Time::getCurrentTime().toISO8601 (true));

    auto* list = entries.getArray();
    list->add (juce::var (entry));
    if (list->size() > maxChatEntries)
        list->removeRange (0, list->size() - maxChatEntries);

    if (! path.getParentDirectory().createDirectory())
        return false;

    // Written beside the file and moved over it only once complete, so a failed write leaves the
    // previous history whole. No sync to disk: the message thread writes this after every turn.
    const auto json = juce::JSON::toString (entries, false, 15).replace ("\r\n", "\n").replace ("\n", "\r\n");
    juce::TemporaryFile temp (path, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (out.failedToOpen() || ! out.writeText (json, false, false, nullptr))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return temp.overwriteTargetFileWithTemporary();
}

} // namespace zarvik::ui
