#include "speech/SettingsFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zarvik::speech
{
namespace
{
// JUCE's JSON parser recurses once per bracket; a hostile file of nothing but "[[[[" would
// otherwise run it off the end of the stack.
constexpr int maxNesting = 64;

bool nestsTooDeep (const char* text, size_t size)
{
    int depth = 0;
    char quote = 0;
    bool escaped = false;
    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > maxNesting)
                return true;
        }
        else if (c == '}' || c == ']')
        {
            --depth;
        }
    }
    return false;
}

bool writeAll (int fd, const char* data, size_t size)
{
    for (size_t done = 0; done < size;)
    {
        const auto n = ::write (fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += (size_t) n;
    }
    return true;
}

const char* pathOf (const juce::File& file)
{
    return file.getFullPathName().toRawUTF8();
}
} // namespace

SettingsRead readSettingsFile (const juce::File& file)
{
    SettingsRead result;
    if (! file.existsAsFile())
        return result;

    result.kind = SettingsRead::Kind::other;
    juce::FileInputStream in (file);
    if (in.failedToOpen() || in.getTotalLength() > maxSettingsFileBytes)
        return result;

    // Read one byte past the limit so that a file that grew after the size check is refused too.
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) maxSettingsFileBytes + 1);
    if ((juce::int64) bytes.getSize() > maxSettingsFileBytes)
        return result;
    if (bytes.isEmpty())
    {
        result.kind = SettingsRead::Kind::missing;
        return result;
    }

    auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();
    if (size >= 3 && std::memcmp (text, "\xef\xbb\xbf", 3) == 0)
    {
        text += 3;
        size -= 3;
    }

    if (std::memchr (text, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
        return result;

    const auto decoded = juce::String::fromUTF8 (text, (int) size);
    if (decoded.trim().isEmpty())
    {
        result.kind = SettingsRead::Kind::missing;
        return result;
    }

    juce::var parsed;
    if (! nestsTooDeep (text, size) && juce::JSON::parse (decoded, parsed).wasOk() && parsed.getDynamicObject() != nullptr)
    {
        result.kind = SettingsRead::Kind::object;
        result.value = parsed;
    }
    return result;
}

bool replaceSettingsFile (const juce::File& file, const juce::String& text, int mode)
{
    // Names unique per process and call, so that two writers never share a sibling.
    static std::atomic<unsigned> serial { 0 };
    const auto temp = file.getSiblingFile ("." + file.getFileName() + "." + juce::String ((int) ::getpid()) + "."
                                           + juce::String (serial.fetch_add (1)) + ".tmp");

    // The sibling is born with its final mode, so no byte of it is ever readable by others;
    // fchmod undoes whatever a narrow umask took away from the owner.
    const int fd = ::open (pathOf (temp), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, (mode_t) mode);
    if (fd < 0)
        return false;

    const auto crlf = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    bool ok = ::fchmod (fd, (mode_t) mode) == 0;
    ok = ok && writeAll (fd, crlf.toRawUTF8(), crlf.getNumBytesAsUTF8());
    ok = ::fsync (fd) == 0 && ok;
    ok = ::close (fd) == 0 && ok;
    ok = ok && ::rename (pathOf (temp), pathOf (file)) == 0;
    if (! ok)
    {
        ::unlink (pathOf (temp));
        return false;
    }
    return ::chmod (pathOf (file), (mode_t) mode) == 0;
}

bool keepAsideUnreadable (const juce::File& file, int mode)
{
    for (int n = 1; n <= 100; ++n)
    {
        const auto kept = file.getSiblingFile (file.getFileName() + ".bad" + (n > 1 ? juce::String (n) : juce::String()));

        // A hard link never replaces an earlier kept file, which a rename would do silently.
        if (::link (pathOf (file), pathOf (kept)) == 0)
        {
            ::chmod (pathOf (kept), (mode_t) mode);
            return ::unlink (pathOf (file)) == 0;
        }
        if (errno == EEXIST)
            continue;
        if (kept.exists())
            continue;
        if (::rename (pathOf (file), pathOf (kept)) != 0)
            return false;
        ::chmod (pathOf (kept), (mode_t) mode);
        return true;
    }
    return false;
}

} // namespace zarvik::speech
