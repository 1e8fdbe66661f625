#include "host/HostEventLog.h"

#include "host/PluginCatalog.h"
#include "ui/PrefsStore.h"

#include <mutex>

namespace zarvik::host
{
namespace
{
constexpr juce::int64 logLimitBytes = 0x400000;

struct LogState
{
    std::mutex lock;
    int seenRevision = -1;
    bool enabled = false;
    bool firstWriteDone = false;
};

LogState& logState()
{
    static LogState s;
    return s;
}
} // namespace

juce::File hostEventLogFile()
{
    return processHome().getChildFile ("Library/Logs/KIV Zuri/host-events.log");
}

void logHostEvent (const juce::String& text)
{
    auto& s = logState();
    const std::lock_guard<std::mutex> sl (s.lock);

    const int revision = ui::PrefsStore::revision();
    if (revision != s.seenRevision)
    {
        s.seenRevision = revision;
        s.enabled = (bool) ui::PrefsStore::get ("hostEventLog", false);
    }
    if (! s.enabled)
        return;

    const auto file = hostEventLogFile();
    if (! s.firstWriteDone)
    {
        s.firstWriteDone = true;
        file.getParentDirectory().createDirectory();
        if (file.getSize() > logLimitBytes)
            file.deleteFile();
    }

    const auto now = juce::Time::getCurrentTime();
    file.appendText (now.formatted ("%H:%M:%S") + "." + juce::String (now.getMilliseconds()).paddedLeft ('0', 3) + " " + text + "\n",
                     false, false, "\n");
}

void installHostingNeighbours()
{
    setHostEventSink ([] (const juce::String& text) { logHostEvent (text); });
    setScanFoldersPreference ([] { return ui::PrefsStore::get ("scanFolders", juce::var()); });
}

} // namespace zarvik::host
