#include "host/HostEventLog.h"

#include "host/PluginCatalog.h"
#include "ui/PrefsStore.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include <fcntl.h>
#include <unistd.h>

namespace zarvik::host
{
namespace
{
constexpr juce::int64 logLimitBytes = 4 * 1024 * 1024;

// The last preferences revision seen and the switch read at it, in one word, so that a thread
// that read an older revision can never publish its answer over a newer one.
constexpr std::uint64_t neverRead = ~std::uint64_t { 0 };
std::atomic<std::uint64_t> switchState { neverRead };

std::once_flag firstWrite;

std::uint64_t packSwitch (int revision, bool enabled)
{
    return ((std::uint64_t) (std::uint32_t) revision << 1) | (enabled ? 1u : 0u);
}

/** One line, time-stamped from a single clock reading; line breaks inside the text would split
    an event over two lines, so they become blanks. */
juce::String lineFor (const juce::String& text)
{
    const auto now = juce::Time::getCurrentTime();
    return now.formatted ("%H:%M:%S") + "." + juce::String (now.getMilliseconds()).paddedLeft ('0', 3) + " "
         + text.replaceCharacters ("\r\n", "  ") + "\n";
}

void appendLine (const juce::File& file, const juce::String& line)
{
    // O_APPEND moves to the end and writes in one step, so concurrent writers never overwrite or
    // split each other's lines.
    const auto openForAppend = [&file] { return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); };
    int fd = openForAppend();

    // A folder removed while the process runs (a user clearing logs) comes back.
    if (fd < 0 && errno == ENOENT && file.getParentDirectory().createDirectory())
        fd = openForAppend();
    if (fd < 0)
        return;
    const auto* bytes = line.toRawUTF8();
    const auto size = line.getNumBytesAsUTF8();
    while (::write (fd, bytes, size) < 0 && errno == EINTR)
    {
    }
    ::close (fd);
}
} // namespace

juce::File hostEventLogFile()
{
#if JUCE_MAC
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Library/Logs/KIV Zuri/host-events.log");
#else
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KIV Zuri/Logs/host-events.log");
#endif
}

bool hostEventLogEnabled()
{
    auto seen = switchState.load();
    const int revision = ui::PrefsStore::revision();
    if (seen != neverRead && (seen >> 1) == (std::uint32_t) revision)
        return (seen & 1) != 0;

    // The file is written before the revision moves, so this read is at least as new as `revision`.
    const bool enabled = (bool) ui::PrefsStore::get ("hostEventLog", false);
    switchState.compare_exchange_strong (seen, packSwitch (revision, enabled));
    return enabled;
}

void logHostEvent (const juce::String& text)
{
    if (! hostEventLogEnabled())
        return;

    const auto file = hostEventLogFile();

    // Threads that write their first lines at the same moment wait here, so none of their lines
    // lands in a file that is about to be deleted.
    std::call_once (firstWrite, [&file]
                    {
                        file.getParentDirectory().createDirectory();
                        if (file.getSize() > logLimitBytes)
                            file.deleteFile();
                    });

    appendLine (file, lineFor (text));
}

void nativeEventLogStart (juce::Component*, juce::Component*, juce::Component*)
{
    // The monitor watches AppKit's event stream; there is none to watch on this platform.
}

void nativeEventLogStop()
{
}

void installHostingNeighbours()
{
    setHostEventSink ([] (const juce::String& text) { logHostEvent (text); });
    setScanFoldersPreference ([] { return ui::PrefsStore::get ("scanFolders", juce::var()); });
}

} // namespace zarvik::host
