/*
 * Keeps the process's single plug-in catalog and shares its cache with other processes through the
 * hosting folder. The constructor registers the formats, installs the scanner and loads the cache
 * before `acquire` hands the object out. Each save first merges what others added on disk, unless
 * a rebuild is running, and then replaces the file. For this, `saveLock` guards the record of what
 * the file last held, and "catalog.lock" coordinates the processes. The log functions, file
 * helpers and home folder lookups serve this work and use callbacks held in one locked structure.
 */
#include "host/PluginCatalog.h"

#include "host/AudioUnitRegistrar.h"
#include "host/OutOfProcessScan.h"
#include "host/ScanScheduling.h"
#include "host/ScanWorker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

namespace zarvik::host
{
namespace
{
// A scan log larger than this keeps only its newest part when the next line is appended.
constexpr juce::int64 scanLogLimitBytes = 1024 * 1024;
// Well below the limit, so that the cut, which reads and rewrites the file, comes about once per
// 768 KiB of new lines and not on each append.
constexpr int scanLogKeepBytes = 256 * 1024;

// `weak` lets `acquire` find a living catalog without keeping it alive. `live` is cleared by a
// destructor only if it still points to that object, because a successor may already have been
// made once `weak` expired.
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

// Callbacks and test override that may be set on one thread and read on another, so every access
// goes through `lock`.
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

void appendToLog (const juce::File& file, const juce::String& line)
{
    file.getParentDirectory().createDirectory();
    if (file.getSize() > scanLogLimitBytes)
    {
        juce::MemoryBlock whole;
        if (file.loadFileAsData (whole))
        {
            // For a log of 1200000 bytes this starts at 937856; the loop then moves on to just
            // after the next line feed, so that the first kept line is whole.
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
    // The callback is copied under the lock and called outside it. The mutex is not recursive, so
    // a callback that came back to one of these functions would otherwise block itself.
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
    // The last part of an Audio Unit identifier is the maker's code, as in
    // "AudioUnit:Effects/aufx,dely,appl". Lower-casing first makes both tests ignore case.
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
    // An account without a password entry, or with an empty folder in it, falls back to the
    // process home.
    if (const auto* entry = getpwuid (getuid()); entry != nullptr && entry->pw_dir != nullptr && *entry->pw_dir != 0)
        return juce::File (juce::String::fromUTF8 (entry->pw_dir));
    return processHome();
}

bool replaceTextFile (const juce::File& file, const juce::String& text)
{
    return file.replaceWithText (text, false, false, "\r\n");
}

bool replaceFileAtomically (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // The same folder keeps the rename within one file system, which it needs to be atomic. The
    // process id separates processes but not threads, so threads replacing the same file must take
    // turns; `saveCache` does so through `saveLock`.
    const auto temp = file.getSiblingFile ("." + file.getFileName() + "." + juce::String ((int) getpid()) + ".tmp");
    const auto fd = ::open (temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;

    auto ok = true;
    const auto* data = static_cast<const char*> (bytes.getData());
    // A write may take fewer bytes than asked: if 4096 of 10000 are taken, the next round starts
    // at 4096 and offers 5904. An interrupted call is repeated, and a result of 0 counts as
    // failure.
    for (size_t done = 0; ok && done < bytes.getSize();)
    {
        const auto n = ::write (fd, data + done, bytes.getSize() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += (size_t) n;
    }
    // Flushed before the rename, so that the target's name does not come to stand for data that is
    // not yet stored. The calls stand before `&& ok` so that they run after a failed write too and
    // the descriptor is closed.
    ok = ::fsync (fd) == 0 && ok;
    ok = ::close (fd) == 0 && ok;
    ok = ok && std::rename (temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
        temp.deleteFile();
    return ok;
}

//==============================================================================
bool processIsAlive (int pid)
{
    // Signal 0 only tests for the process. EPERM means that it exists but belongs to another user.
    // Ids of 0 and below would address process groups, so they are refused first.
    return pid > 0 && (::kill (pid, 0) == 0 || errno == EPERM);
}

// Reads without taking the lock, and the text stays after a release, so the id may name a former
// holder.
int HostingFileLock::ownerNamedIn (const juce::File& file)
{
    return file.loadFileAsString().trim().getIntValue();
}

// On failure `fd` stays -1, so callers learn the outcome from `isLocked`. flock belongs to the
// open file, and each object opens its own; a thread that asks again for a lock it already holds
// therefore waits for itself until the time-out.
HostingFileLock::HostingFileLock (const juce::File& file, int timeoutMs, std::function<bool()> shouldStop)
{
    file.getParentDirectory().createDirectory();
    const auto handle = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (handle < 0)
        return;

    const auto start = juce::Time::getMillisecondCounter();
    // Polls every 20 ms because a blocking flock could heed neither the time-out nor `shouldStop`.
    // A time-out of 0 makes exactly one attempt unless the lock is free at once. The unsigned
    // difference stays right when the millisecond counter wraps.
    while (::flock (handle, LOCK_EX | LOCK_NB) != 0)
    {
        const auto waited = (int) (juce::Time::getMillisecondCounter() - start);
        if ((errno != EWOULDBLOCK && errno != EINTR) || (timeoutMs >= 0 && waited >= timeoutMs) || (shouldStop && shouldStop()))
        {
            ::close (handle);
            return;
        }
        juce::Thread::sleep (20);
    }

    // The former owner has to be read before the truncation below erases it. An empty or new file
    // gives 0.
    char text[32] {};
    const auto n = ::pread (handle, text, sizeof (text) - 1, 0);
    previous = n > 0 ? juce::String::fromUTF8 (text, (int) n).trim().getIntValue() : 0;

    const auto mine = juce::String ((int) getpid()) + "\n";
    if (::ftruncate (handle, 0) == 0)
        (void) ! ::pwrite (handle, mine.toRawUTF8(), mine.getNumBytesAsUTF8(), 0);
    fd = handle;
}

// The file and the id in it are left in place, which is how the next holder's `previousOwner`
// finds them.
HostingFileLock::~HostingFileLock()
{
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
    }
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
    // With equal homes both paths name the same file, and the line would appear in it twice.
    if (real != home)
        appendToLog (logCopyUnder (real), line);
}

//==============================================================================
PluginCatalog* PluginCatalog::shared()
{
    // The holder is constructed inside `acquire`, before this static is complete, so it is
    // destroyed later and the catalog's destructor can still use it at exit.
    static std::shared_ptr<PluginCatalog> strong = acquire();
    return strong.get();
}

std::shared_ptr<PluginCatalog> PluginCatalog::acquire()
{
    auto& h = holder();
    // Held while a new catalog is constructed, so two threads cannot make one each. The spin lock
    // is not re-entrant: nothing the constructor runs may call `acquire` or `shared`.
    const juce::SpinLock::ScopedLockType sl (h.lock);
    if (auto live = h.weak.lock())
        return live;

    // std::make_shared cannot reach the private constructor. The weak reference behind
    // `shared_from_this` is set only here, so the constructor must not use it.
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
    formats.addFormat (new Lv2CatalogFormat());
   #endif
    list.setCustomScanner (makeHelperScanner());
    loadCache();
}

PluginCatalog::~PluginCatalog()
{
    // The worker goes first, while the list and the locks of this object still exist.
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

namespace
{
/** The cache file as XML; null, with a log line, when it exists but cannot be read. A file that
    cannot be read is kept beside it, so nothing is lost. */
std::unique_ptr<juce::XmlElement> readCacheFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;

    // JUCE's parser gives back what it read of a file that was cut short without an error, so
    // a whole file must also end with its root's end.
    const auto text = file.loadFileAsString();
    juce::XmlDocument document (text);
    auto xml = document.getDocumentElement();
    auto error = document.getLastParseError();
    const auto tail = text.trimEnd();
    // The second ending admits an empty list, whose root is written as a single self-closing tag.
    if (error.isEmpty() && xml != nullptr && ! tail.endsWith ("</KNOWNPLUGINS>") && ! tail.endsWith ("/>"))
        error = "cut short";
    if (xml != nullptr && error.isEmpty() && xml->hasTagName ("KNOWNPLUGINS"))
        return xml;

    // The name is fixed, so a later unreadable file replaces the copy kept earlier.
    const auto kept = file.getSiblingFile ("known-plugins.unreadable.xml");
    file.copyFileTo (kept);
    scanLog ("known-plugins.xml could not be read (" + juce::String (file.getSize()) + " bytes, "
             + (error.isNotEmpty() ? error : xml == nullptr ? juce::String ("not XML") : "root " + xml->getTagName() + " instead of KNOWNPLUGINS")
             + "); it was ignored and kept as " + kept.getFileName() + ". A scan rebuilds the catalog.");
    return nullptr;
}

constexpr int cacheLockTimeoutMs = 5000;
} // namespace

void PluginCatalog::loadCache()
{
    const auto folder = hostingDirectory();

    std::unique_ptr<juce::XmlElement> xml;
    {
        // Held for the read alone. `saveCache` below takes the same lock through another
        // descriptor and would otherwise wait for this one until its time-out.
        const HostingFileLock fileLock (folder.getChildFile ("catalog.lock"), cacheLockTimeoutMs);
        xml = readCacheFile (folder.getChildFile ("known-plugins.xml"));
    }
    if (xml != nullptr)
    {
        list.recreateFromXml (*xml);
        {
            const juce::ScopedLock sl (saveLock);
            // Recorded before Apple's entries are removed below, so that `mergeCacheFromDisk`
            // knows them as already seen and does not bring them back.
            noteCacheContents (list);
        }
        if (list.getNumTypes() == 0)
        {
            list.clear();
            replaceTextFile (folder.getChildFile ("scan-incomplete.txt"), "ignored empty plugin cache");
        }
    }

    // `getTypes` returns a copy, so entries can be removed inside the loop.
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

        // With this file gone, the next scan finds no leftovers of an earlier one to decide about.
        folder.getChildFile ("scan-in-progress.txt").deleteFile();
        if (lifted > 0 || list.getNumTypes() > 0)
            replaceTextFile (folder.getChildFile ("scan-incomplete.txt"), "3.0.2 migration: lifted " + juce::String (lifted) + " blocked plugin(s)");
        saveCache();
        // Written last: if the process ends before this point, the next load runs the migration
        // again instead of skipping its rest.
        replaceTextFile (marker, juce::String (lifted));
    }
}

bool PluginCatalog::mergeCacheFromDisk()
{
    const juce::ScopedLock sl (saveLock);
    auto xml = readCacheFile (knownPluginsFile());
    if (xml == nullptr)
        return false;

    juce::KnownPluginList onDisk;
    onDisk.recreateFromXml (*xml);

    // Only what another process added since this one last read or wrote the file: entries this
    // process took out on purpose (the migration, Apple's own) stay out.
    juce::StringArray known;
    for (const auto& type : list.getTypes())
        known.add (type.createIdentifierString());

    const auto blacklisted = list.getBlacklistedFiles();
    for (const auto& type : onDisk.getTypes())
    {
        const auto id = type.createIdentifierString();
        // If the disk holds A, B and C, this list holds A, and the record holds A and B, then B
        // was taken out here and stays out, while C is new and is added.
        if (! known.contains (id) && ! diskTypesSeen.contains (id) && ! blacklisted.contains (type.fileOrIdentifier)
            && type.manufacturerName != "Apple" && ! isAppleAudioUnitId (type.fileOrIdentifier))
            list.addType (type);
    }

    for (const auto& entry : onDisk.getBlacklistedFiles())
    {
        // A file that gave a type in this process is not blacklisted on another process's word.
        auto listedHere = false;
        for (const auto& type : list.getTypes())
            listedHere = listedHere || type.fileOrIdentifier == entry;
        if (! listedHere && ! blacklisted.contains (entry) && ! diskBlacklistSeen.contains (entry))
            list.addToBlacklist (entry);
    }
    // Records the disk's contents and not the merged list, so the record still matches the file if
    // the write that follows fails.
    noteCacheContents (onDisk);
    return true;
}

// Callers hold `saveLock`. The record is replaced, not extended, so an entry that left the file
// and later returns counts as new again.
void PluginCatalog::noteCacheContents (const juce::KnownPluginList& written)
{
    diskTypesSeen.clear();
    for (const auto& type : written.getTypes())
        diskTypesSeen.add (type.createIdentifierString());
    diskBlacklistSeen = written.getBlacklistedFiles();
}

void PluginCatalog::saveCache()
{
    // Taken before the file lock, so threads of this process queue here first. The critical
    // section is re-entrant, which lets `mergeCacheFromDisk` take it again.
    const juce::ScopedLock sl (saveLock);
    const HostingFileLock fileLock (hostingDirectory().getChildFile ("catalog.lock"), cacheLockTimeoutMs);
    // Merging during a rebuild could bring back old entries from disk that the forced scan has not
    // found again.
    if (! rebuilding.load())
        mergeCacheFromDisk();

    // Checked after the merge: with nothing to store, the existing file is left untouched.
    if (list.getNumTypes() == 0 && list.getBlacklistedFiles().isEmpty())
        return;
    if (auto xml = list.createXml())
    {
        juce::MemoryOutputStream out;
        xml->writeTo (out, {});
        // After a failed write the record keeps describing the older file, which is still the one
        // on disk.
        if (replaceFileAtomically (knownPluginsFile(), out.getMemoryBlock()))
            noteCacheContents (list);
    }
}

bool PluginCatalog::scanIncompleteFile() const
{
    if (scanning.load())
        return false;
    return hostingDirectory().getChildFile ("scan-incomplete.txt").existsAsFile();
}

juce::String PluginCatalog::statusText() const
{
    // The text is copied under `lock`, not `saveLock`, so showing the status does not wait for a
    // cache write.
    const juce::ScopedLock sl (lock);
    return status;
}

void PluginCatalog::setStatus (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    status = text;
}

} // namespace zarvik::host
