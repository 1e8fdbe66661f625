#include "host/PluginCatalog.h"

#include "host/OutOfProcessScan.h"
#include "host/ScanScheduling.h"
#include "host/ScanWorker.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace zarvik::host
{
namespace
{
// A scan log larger than this keeps only its newest part when the next line is appended.
constexpr juce::int64 scanLogLimitBytes = 1024 * 1024;
constexpr int scanLogKeepBytes = 256 * 1024;

struct CatalogHolder
{
    juce::SpinLock lock;
    PluginCatalog* live = nullptr;
    std::weak_ptr<PluginCatalog> weak;
};

CatalogHolder& holder()
{
    static CatalogHolder h;
    return h;
}

struct Neighbours
{
    std::mutex lock;
    std::function<void (const juce::String&)> hostEvents;
    std::function<juce::var()> scanFolders;
    juce::File realHomeOverride;
};

Neighbours& neighbours()
{
    static Neighbours n;
    return n;
}

bool isAbsolutePathText (const juce::String& text)
{
    return text.startsWithChar ('/') || text.startsWithChar ('~');
}

void appendToLog (const juce::File& file, const juce::String& line)
{
    file.getParentDirectory().createDirectory();
    if (file.getSize() > scanLogLimitBytes)
    {
        juce::MemoryBlock whole;
        if (file.loadFileAsData (whole))
        {
            auto keepFrom = (size_t) juce::jmax ((juce::int64) 0, (juce::int64) whole.getSize() - scanLogKeepBytes);
            const auto* bytes = static_cast<const char*> (whole.getData());
            while (keepFrom < whole.getSize() && bytes[keepFrom - 1] != '\n')
                ++keepFrom;
            file.replaceWithData (bytes + keepFrom, whole.getSize() - keepFrom);
        }
    }
    file.appendText (line, false, false, "\r\n");
}

juce::File logCopyUnder (const juce::File& home)
{
    return home.getChildFile ("Library/Logs/KIV Zuri/scan.log");
}
} // namespace

//==============================================================================
void setHostEventSink (std::function<void (const juce::String&)> sink)
{
    const std::lock_guard<std::mutex> sl (neighbours().lock);
    neighbours().hostEvents = std::move (sink);
}

void setScanFoldersPreference (std::function<juce::var()> source)
{
    const std::lock_guard<std::mutex> sl (neighbours().lock);
    neighbours().scanFolders = std::move (source);
}

void overrideRealHome (const juce::File& folder)
{
    const std::lock_guard<std::mutex> sl (neighbours().lock);
    neighbours().realHomeOverride = folder;
}

juce::var scanFoldersPreference()
{
    std::function<juce::var()> source;
    {
        const std::lock_guard<std::mutex> sl (neighbours().lock);
        source = neighbours().scanFolders;
    }
    return source ? source() : juce::var();
}

//==============================================================================
juce::File hostingDirectory()
{
    const auto* fromEnv = std::getenv ("KIV_RACK_HOSTING_DIR");
    const auto text = fromEnv != nullptr ? juce::String::fromUTF8 (fromEnv) : juce::String();

    const auto folder = isAbsolutePathText (text)
                            ? juce::File (text)
                            : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KIV Zuri").getChildFile ("Hosting");
    folder.createDirectory();
    return folder;
}

juce::File knownPluginsFile() { return hostingDirectory().getChildFile ("known-plugins.xml"); }
juce::File scanInProgressFile() { return hostingDirectory().getChildFile ("scan-in-progress.txt"); }

bool isAppleAudioUnitId (const juce::String& id)
{
    const auto lower = id.toLowerCase();
    return (lower.startsWith ("audiounit:") && lower.endsWith (",appl")) || lower.startsWith ("/system/library/");
}

juce::File processHome()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

juce::File realHome()
{
    {
        const std::lock_guard<std::mutex> sl (neighbours().lock);
        if (neighbours().realHomeOverride != juce::File())
            return neighbours().realHomeOverride;
    }
    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != 0)
        return juce::File (juce::String::fromUTF8 (entry->pw_dir));
    return processHome();
}

bool replaceTextFile (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\r\n");
}

void scanLog (const juce::String& message)
{
    std::function<void (const juce::String&)> sink;
    {
        const std::lock_guard<std::mutex> sl (neighbours().lock);
        sink = neighbours().hostEvents;
    }
    if (sink)
        sink ("scan " + message);

    const auto line = juce::Time::getCurrentTime().toString (false, true, true, true) + " " + message + "\n";
    appendToLog (hostingDirectory().getChildFile ("scan.log"), line);

    const auto home = processHome();
    appendToLog (logCopyUnder (home), line);

    const auto real = realHome();
    if (real != home)
        appendToLog (logCopyUnder (real), line);
}

//==============================================================================
PluginCatalog* PluginCatalog::shared()
{
    static std::shared_ptr<PluginCatalog> strong = acquire();
    return strong.get();
}

std::shared_ptr<PluginCatalog> PluginCatalog::acquire()
{
    auto& h = holder();
    const juce::SpinLock::ScopedLockType sl (h.lock);
    if (auto live = h.weak.lock())
        return live;

    std::shared_ptr<PluginCatalog> made (new PluginCatalog());
    h.live = made.get();
    h.weak = made;
    return made;
}

PluginCatalog::PluginCatalog()
{
    formats.addFormat (new juce::VST3PluginFormat());
   #if JUCE_PLUGINHOST_AU && JUCE_MAC
    formats.addFormat (new juce::AudioUnitPluginFormat());
   #elif JUCE_PLUGINHOST_LV2 && JUCE_LINUX
    // Audio Units do not exist here; the LV2 plug-ins the registrar lists are loaded in process.
    formats.addFormat (new juce::LV2PluginFormat());
   #endif
    list.setCustomScanner (makeHelperScanner());
    loadCache();
}

PluginCatalog::~PluginCatalog()
{
    if (worker != nullptr)
    {
        worker->stopThread (5000);
        worker.reset();
    }

    auto& h = holder();
    const juce::SpinLock::ScopedLockType sl (h.lock);
    if (h.live == this)
        h.live = nullptr;
}

void PluginCatalog::loadCache()
{
    const auto folder = hostingDirectory();

    if (auto xml = juce::parseXML (folder.getChildFile ("known-plugins.xml")))
    {
        list.recreateFromXml (*xml);
        if (list.getNumTypes() == 0)
        {
            list.clear();
            replaceTextFile (folder.getChildFile ("scan-incomplete.txt"), "ignored empty plugin cache");
        }
    }

    for (const auto& type : list.getTypes())
        if (type.manufacturerName == "Apple" || isAppleAudioUnitId (type.fileOrIdentifier))
            list.removeType (type);

    const auto marker = folder.getChildFile ("blocklist-migrated-3.0.2");
    if (! marker.existsAsFile())
    {
        int lifted = 0;
        const auto blacklisted = list.getBlacklistedFiles(); // a copy: entries are removed below
        for (const auto& entry : blacklisted)
        {
            if (! isAppleAudioUnitId (entry))
            {
                list.removeFromBlacklist (entry);
                ++lifted;
            }
        }

        folder.getChildFile ("scan-in-progress.txt").deleteFile();
        if (lifted > 0 || list.getNumTypes() > 0)
            replaceTextFile (folder.getChildFile ("scan-incomplete.txt"), "3.0.2 migration: lifted " + juce::String (lifted) + " blocked plugin(s)");
        saveCache();
        replaceTextFile (marker, juce::String (lifted));
    }
}

void PluginCatalog::saveCache()
{
    if (list.getNumTypes() == 0 && list.getBlacklistedFiles().isEmpty())
        return;
    if (auto xml = list.createXml())
        xml->writeTo (knownPluginsFile(), {});
}

bool PluginCatalog::scanIncompleteFile() const
{
    if (scanning.load())
        return false;
    return hostingDirectory().getChildFile ("scan-incomplete.txt").existsAsFile();
}

juce::String PluginCatalog::statusText() const
{
    const juce::ScopedLock sl (lock);
    return status;
}

void PluginCatalog::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    status = text;
}

} // namespace zarvik::host
