#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zarvik::host
{

//==============================================================================
/** The one catalog of installed plug-ins of other makers in this process: JUCE's plug-in list
    with its out-of-process scanner, the cache file between runs, the hosting folder with its
    state files, the scan log, and the scan scheduling.

    Reach it through `shared()` or `acquire()`; every plug-in instance of the process uses the
    same one. */
class PluginCatalog : public std::enable_shared_from_this<PluginCatalog>
{
public:
    /** The catalog of this process; never null. Kept alive until process exit once called. */
    static PluginCatalog* shared();

    /** A strong reference to the catalog of this process, making one when none is alive. */
    static std::shared_ptr<PluginCatalog> acquire();

    ~PluginCatalog();

    //==============================================================================
    /** Reads the cache file into `list`, drops Apple's own entries and runs the one-time
        blocklist migration of this hosting folder. */
    void loadCache();

    /** Writes `list` to the cache file, when it holds a type or a blacklisted file. Several
        processes may share the hosting folder: under "catalog.lock" the file on disk is first
        merged in (types and blacklisted files this process does not know, unless a forced scan
        of this process is rebuilding the list), then replaced by an atomic rename. */
    void saveCache();

    /** Adds the cache file's types and blacklisted files that `list` does not hold (another
        process found them). Returns whether the file could be read. */
    bool mergeCacheFromDisk();

    /** False while scanning; otherwise whether the last scan left "scan-incomplete.txt". */
    bool scanIncompleteFile() const;

    /** The display name of the file being scanned; empty when idle. */
    juce::String statusText() const;

    //==============================================================================
    /** Raises the process-wide quiet period to now + ms; ms <= 0 ends it. Never lowers it. */
    static void deferScans (int ms);

    /** Milliseconds left of the quiet period; 0 when none runs. */
    static int quietPeriodLeftMs();

    /** Asks for a scan from any thread; `done` receives the number of plug-in types on the
        message thread. A request that meets a running scan is answered when that scan ends. */
    void scanAsync (std::function<void (int)> done, bool force);

    /** Lists the registered Audio Units without opening any; message thread only, never in
        the quiet period. Returns the number of components of other makers met, 0 if refused. */
    int enumerateAudioUnits (bool force);

    /** The whole scan; runs on the scan thread. Ends early when that thread is asked to stop. */
    void runScan (bool force);

    //==============================================================================
    // Lookups and listings, message thread. Each works on a copy of `list` taken under its lock.

    /** The first entry whose identifier string equals `id`, or whose name equals it ignoring case. */
    std::optional<juce::PluginDescription> findById (const juce::String& id) const;

    /** The best usable, present, non-instrument entry for a loose plug-in name; the VST3 build
        of a KIV Demon or KIV EQ Audio Unit of the same name when the catalog lists one. */
    std::optional<juce::PluginDescription> resolve (const juce::String& query) const;

    /** False, with the reason in `reason` when given, for plug-ins this host does not load:
        Apple's own Audio Units, app-extension Audio Units and VST3 bundles without x86-64 code. */
    static bool isUsable (const juce::PluginDescription& description, juce::String* reason = nullptr);

    /** The assistant's plug-in search: up to `limit` {"name", "maker", "category"} objects of
        usable entries whose name, maker and category hold every word of `query`. */
    juce::var toText (const juce::String& query, int limit) const;

    /** The page's plug-in browser: {"makers": [{"name", "plugins"}], "scanning", "current",
        "done", "total", "elapsedMs"}. */
    juce::var toJson() const;

    //==============================================================================
    juce::AudioPluginFormatManager formats;
    juce::KnownPluginList list;

    std::atomic<bool> scanning { false };
    /** A forced scan of this process is rebuilding `list`: the cache on disk is not merged in. */
    std::atomic<bool> rebuilding { false };
    std::atomic<bool> scannedOnce { false };
    std::atomic<int> filesDone { 0 };
    std::atomic<int> filesTotal { 0 };
    std::atomic<juce::int64> scanStartMs { 0 };

    juce::CriticalSection lock;
    juce::String status;

    class Worker;
    std::unique_ptr<Worker> worker;

private:
    PluginCatalog();

    void setStatus (const juce::String& text);
    /** Before a scan: decides about the files an earlier scan left in "scan-in-progress.txt". */
    void takeOverScanInProgress (int previousScanner);
    void answerWaitingRequests (std::function<void (int)> done, int count);

    // One writer of the cache file at a time within the process, and what this process last
    // read from or wrote to it (identifier strings and blacklisted files).
    juce::CriticalSection saveLock;
    juce::StringArray diskTypesSeen, diskBlacklistSeen;
    void noteCacheContents (const juce::KnownPluginList& contents);

    // Completions of requests that met a running scan; answered with that scan's result.
    juce::CriticalSection waitingLock;
    std::vector<std::function<void (int)>> waiting;

    JUCE_DECLARE_NON_COPYABLE (PluginCatalog)
};

//==============================================================================
/** The hosting folder: KIV_RACK_HOSTING_DIR when absolute, else the user's application-data
    folder / "KIV Zuri" / "Hosting". Created on every call; a failure is ignored. */
juce::File hostingDirectory();

/** hosting folder / "known-plugins.xml" */
juce::File knownPluginsFile();

/** hosting folder / "scan-in-progress.txt" (the directory scanner's dead-man's-pedal file) */
juce::File scanInProgressFile();

/** True for Apple's own Audio Units and for anything under /System/Library/. */
bool isAppleAudioUnitId (const juce::String& id);

/** The account's home folder from the password database; the process home may be a sandbox
    container that differs from it. */
juce::File realHome();

/** The process home folder (JUCE's user home). */
juce::File processHome();

/** A plug-in name reduced to its lower-case letters a-z and digits, for loose comparison. */
juce::String pluginNameKey (const juce::String& name);

/** False for a file in a trash folder, and for a plug-in file or bundle that is gone. */
bool isListedFilePresent (const juce::PluginDescription& description);

/** Appends a time-stamped line to the scan logs and passes it on to the host event log. */
void scanLog (const juce::String& message);

/** Replaces a text file whole (through a hidden temporary file), UTF-8 with CR LF line ends. */
bool replaceTextFile (const juce::File& file, const juce::String& text);

/** Replaces a file whole: writes a hidden temporary file named after this process beside it,
    flushes it, and renames it over the target, so that readers in other processes see either
    the old file or the new one, never a part. */
bool replaceFileAtomically (const juce::File& file, const juce::MemoryBlock& bytes);

//==============================================================================
/** An exclusive lock on a file of the hosting folder that other processes respect (flock, so
    it is released when its holder dies), holding the holder's process id as text. Threads of
    one process exclude each other too. */
class HostingFileLock
{
public:
    /** Tries to take the lock on `file` until `timeoutMs` passed (negative: no limit) or
        `shouldStop` answers true. */
    HostingFileLock (const juce::File& file, int timeoutMs, std::function<bool()> shouldStop = {});
    ~HostingFileLock();

    bool isLocked() const noexcept { return fd >= 0; }
    /** The process id the file named before this lock wrote its own; 0 when none. */
    int previousOwner() const noexcept { return previous; }

    /** The process id written in a lock file; 0 when none. */
    static int ownerNamedIn (const juce::File& file);

private:
    int fd = -1;
    int previous = 0;
    JUCE_DECLARE_NON_COPYABLE (HostingFileLock)
};

/** Whether a process with this id is running. */
bool processIsAlive (int pid);

//==============================================================================
// Connections to neighbours that live elsewhere in the plug-in, and test seams.

/** Receives every scan log message with "scan " in front (the host event log). */
void setHostEventSink (std::function<void (const juce::String&)> sink);

/** Supplies the "scanFolders" preference (an array of folder paths, or void). */
void setScanFoldersPreference (std::function<juce::var()> source);

/** Replaces the account's home folder from the password database, so that tests never write
    into the real home. An empty file removes the replacement. */
void overrideRealHome (const juce::File& folder);

//==============================================================================
// Search folders of the scan.

/** The Library/Audio/Plug-Ins folders of both homes and of the machine, for "VST3" and
    "AudioUnit"; empty for any other format. */
juce::StringArray standardPluginFolders (const juce::String& formatName);

/** True for text that names a path from the root or from the home folder ("~"). */
bool isAbsolutePathText (const juce::String& text);

/** Each folder resolved through symbolic links, in order, without exact duplicates. */
juce::StringArray canonicalFolders (const juce::StringArray& folders);

/** Each absolute path resolved through symbolic links, in order, without exact duplicates. */
juce::StringArray canonicalCandidates (const juce::StringArray& candidates);

} // namespace zarvik::host
