/*
 * Carries out one plug-in scan on the calling thread, from finding candidate files to writing the
 * cache and the failure report. runScan first takes a lock file shared between processes, then
 * deals with what an interrupted scan left behind, and only then collects candidates for each
 * format and scans them one by one. The path helpers reduce folders and files to their real paths,
 * so that one plug-in reached through a symlink is not scanned twice. Results gather in the
 * catalog's list, while failure reasons gather in a shared table with its own lock. A stop request
 * is noticed while waiting for the lock and between files.
 */
#include "host/ScanWorker.h"

#include "host/AudioUnitRegistrar.h"
#include "host/OutOfProcessScan.h"
#include "host/PluginCatalog.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <unistd.h>

namespace zarvik::host
{
namespace
{
// Used when the directory scanner reports a file as failed but no reason was recorded for it.
const juce::String defaultFailureReason ("Could not be opened or scanned (wrong CPU architecture or missing licence)");

juce::String resolved (const juce::String& path)
{
    if (path.isEmpty())
        return path;
    char buffer[PATH_MAX + 1] = {};
    // "~" is the shell's, not the file system's: expand it before asking realpath.
    const auto expanded = path.startsWithChar ('~') ? juce::File (path).getFullPathName() : path;
    // realpath fails for a path that does not exist, for instance. The text is then returned as it
    // came, with any "~" still in it, so the entry is kept rather than dropped.
    if (realpath (expanded.toRawUTF8(), buffer) == nullptr)
        return path;
    return juce::String::fromUTF8 (buffer);
}

/** A failure line is tab-separated; a tab or line break inside a plug-in's path would break it. */
juce::String oneField (const juce::String& text)
{
    return text.replaceCharacters ("\t\r\n", "   ");
}

int countChildFolders (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findDirectories, "*");
}

// Jobs are collected for all formats before the first file is scanned, so that the total for the
// progress display is known at the start. `format` points to an object owned by the format
// manager.
struct ScanJob
{
    juce::AudioPluginFormat* format = nullptr;
    juce::FileSearchPath searchPath;
    juce::StringArray candidates;
};
} // namespace

//==============================================================================
juce::StringArray standardPluginFolders (const juce::String& formatName)
{
    juce::String sub;
    if (formatName == "VST3")
        sub = "VST3";
    else if (formatName == "AudioUnit")
        sub = "Components";
    else
        return {};

    // Outside a sandbox both homes are normally the same folder, and the second is dropped as a
    // duplicate. Inside one, the container's folder may be a symlink to the real one, which shows
    // only after canonicalFolders has resolved both.
    juce::StringArray folders;
    for (const auto& base : { realHome().getChildFile ("Library/Audio/Plug-Ins"),
                              processHome().getChildFile ("Library/Audio/Plug-Ins"),
                              juce::File ("/Library/Audio/Plug-Ins") })
        folders.addIfNotAlreadyThere (base.getChildFile (sub).getFullPathName());
    return canonicalFolders (folders);
}

// Looks at the text only, not at the disk. It keeps identifiers such as "AudioUnit:..." away from
// path handling, and relative paths away from juce::File, which expects absolute ones.
bool isAbsolutePathText (const juce::String& text)
{
    return text.startsWithChar ('/') || text.startsWithChar ('~');
}

// Keeps the order of first appearance. The result can be shorter than the input, which runScan
// uses to report merged folders.
juce::StringArray canonicalFolders (const juce::StringArray& folders)
{
    juce::StringArray result;
    for (const auto& folder : folders)
        result.addIfNotAlreadyThere (resolved (folder));
    return result;
}

// Two paths that lead to the same bundle become one entry; identifiers that are not paths are
// compared as they are.
juce::StringArray canonicalCandidates (const juce::StringArray& candidates)
{
    juce::StringArray result;
    for (const auto& candidate : candidates)
        result.addIfNotAlreadyThere (isAbsolutePathText (candidate) ? resolved (candidate) : candidate);
    return result;
}

//==============================================================================
void PluginCatalog::takeOverScanInProgress (int previousScanner)
{
    // The directory scanner blacklists every file that "scan-in-progress.txt" names: the scan
    // that wrote it ended inside that file. That holds only when that scan's process is gone;
    // a process that still runs was stopped between files, or never owned the lock.
    const auto pedal = scanInProgressFile();
    // A missing file reads as empty text, so a scan that ended normally or never ran leaves
    // nothing to do here.
    juce::StringArray named;
    named.addLines (pedal.loadFileAsString());
    named.removeEmptyStrings();
    if (named.isEmpty())
        return;

    const auto owner = previousScanner > 0 ? " by process " + juce::String (previousScanner) : juce::String();
    if (processIsAlive (previousScanner))
    {
        for (const auto& file : named)
            scanLog ("not blacklisted " + file + ": named in scan-in-progress.txt" + owner + ", which is still running, so it did not crash there.");
        // Must be gone before runScan creates a directory scanner, whose constructor would
        // blacklist the files named in it.
        pedal.deleteFile();
        return;
    }

    // Notes the reason for each file. The scan-in-progress file stays in place here, so the
    // directory scanner created later still reads it and does the blacklisting.
    for (const auto& file : named)
    {
        const auto reason = "Was being scanned when the scan" + owner + " ended without finishing (a crash of the host). Blacklisted until Rescan.";
        recordScanFailure (file, reason);
        scanLog ("blacklisted " + file + ": " + reason);
    }
}

void PluginCatalog::runScan (bool force)
{
    const auto home = processHome();
    const auto real = realHome();
    const auto homeText = home.getFullPathName().replaceCharacter ('\\', '/');
    // Judged from the path of the process home alone. It affects the log and the explanation for
    // an empty result, not which folders are searched.
    const auto sandboxed = homeText.contains ("/Library/Containers/") || homeText.contains ("/Library/Group Containers/");
    const auto scanner = scannerExecutable();
    scanLog ("process home " + home.getFullPathName() + (sandboxed ? " (sandbox container)" : "")
             + " real home " + real.getFullPathName() + " scanner " + scanner.getFullPathName()
             + (scanner.existsAsFile() ? " (present)" : " (missing, VST3 will not be loaded)"));

    {
        // Emptied before takeOverScanInProgress and the scan itself record anything, so the report
        // at the end holds only reasons from this run.
        const juce::ScopedLock sl (scanFailureReasonsLock());
        scanFailureReasons().clear();
    }

    const auto folder = hostingDirectory();
    const auto incomplete = folder.getChildFile ("scan-incomplete.txt");

    auto* thread = juce::Thread::getCurrentThread();
    // When runScan is called from a thread that JUCE did not start, `thread` is null and the scan
    // cannot be asked to stop.
    const auto shouldStop = [thread] { return thread != nullptr && thread->threadShouldExit(); };

    // One scan at a time per hosting folder, also across processes: a second process waits and
    // then finds what the first one found, instead of taking the file the first one is scanning
    // for a crash.
    const auto scanLockFile = folder.getChildFile ("scan.lock");
    if (const auto other = HostingFileLock::ownerNamedIn (scanLockFile); other > 0 && other != (int) getpid() && processIsAlive (other))
    {
        // The process named in the file may be alive and yet no longer hold the lock, so a try
        // without waiting decides whether the message is logged. The probe goes out of scope
        // before the real lock is requested below.
        const HostingFileLock probe (scanLockFile, 0);
        if (! probe.isLocked())
            scanLog ("waiting for the scan of process " + juce::String (other) + " that shares this hosting folder");
    }
    // Waits as long as it takes, unless the thread is asked to stop. The lock is held until
    // runScan returns, so it covers the cache, the scan-in-progress file and the report.
    const HostingFileLock scanLock (scanLockFile, -1, shouldStop);
    if (! scanLock.isLocked())
    {
        saveCache();
        return;
    }
    // Has to follow the lock: the process waited for may have just written its results. A forced
    // scan skips this, because old entries would come back into the list that was cleared for it.
    if (! force)
        mergeCacheFromDisk();
    takeOverScanInProgress (scanLock.previousOwner());

    // Marks the scan as unfinished. The file is deleted only at the very end, after a scan that
    // found something, so a crash or an early stop leaves it behind.
    replaceTextFile (incomplete, juce::Time::getCurrentTime().toISO8601 (true));

    filesDone = 0;
    filesTotal = 0;
    scanStartMs = juce::Time::currentTimeMillis();

    std::vector<ScanJob> jobs;
    int total = 0;

    for (int i = 0; i < formats.getNumFormats(); ++i)
    {
        auto* format = formats.getFormat (i);
        const auto name = format->getName();

        // These entries were listed by enumerateAudioUnits. They count as candidates, so that the
        // result is not explained as "nothing found", but they get no job and do not appear in the
        // progress.
        if (isRegistrarFormat (name))
        {
            int count = 0;
            for (const auto& type : list.getTypes())
                if (type.pluginFormatName == name)
                    ++count;
            scanLog (name + " candidates " + juce::String (count) + " (listed on the message thread, no plugin code loaded)");
            total += count;
            continue;
        }

        juce::StringArray folders;
        const auto defaults = format->getDefaultLocationsToSearch();
        for (int p = 0; p < defaults.getNumPaths(); ++p)
            folders.add (defaults[p].getFullPathName());
        folders.addArray (standardPluginFolders (name));

        if (name == "VST3")
        {
            const auto preferred = scanFoldersPreference();
            if (const auto* array = preferred.getArray())
            {
                for (const auto& element : *array)
                {
                    const auto text = element.toString();
                    // The text is checked before a juce::File is made from it, and folders that do
                    // not exist at present are passed over.
                    if (isAbsolutePathText (text) && juce::File (text).isDirectory())
                        folders.add (juce::File (text).getFullPathName());
                }
            }
        }

        const auto resolvedFolders = canonicalFolders (folders);
        if (resolvedFolders.size() != folders.size())
            scanLog (name + " deduped search paths " + juce::String (folders.size()) + " to " + juce::String (resolvedFolders.size())
                     + " (a sandbox path was a symlink of the same folder)");

        ScanJob job;
        job.format = format;
        for (const auto& f : resolvedFolders)
            job.searchPath.add (juce::File (f));

        for (int p = 0; p < job.searchPath.getNumPaths(); ++p)
        {
            const auto dir = job.searchPath[p];
            scanLog (name + " path " + dir.getFullPathName()
                     + (dir.isDirectory() ? " directory, " + juce::String (countChildFolders (dir)) + " children" : " not a readable directory"));
        }

        juce::StringArray found;
        if (name == "VST3")
        {
            // Only the last part of the path is tested, without regard to case, so a parent folder
            // with this text in its name does not exclude the plug-ins inside it.
            for (const auto& candidate : format->searchPathsForPlugins (job.searchPath, true, ! force))
                if (! juce::File (candidate).getFileName().containsIgnoreCase ("WaveShell"))
                    found.add (candidate);
        }
        else
        {
            found = format->searchPathsForPlugins (job.searchPath, true, false);
        }

        job.candidates = canonicalCandidates (found);
        if (job.candidates.size() != found.size())
            scanLog (name + " deduped candidates " + juce::String (found.size()) + " to " + juce::String (job.candidates.size()));

        scanLog (name + " candidates " + juce::String (job.candidates.size()));
        total += job.candidates.size();
        jobs.push_back (std::move (job));
    }

    const auto noCandidates = total == 0;

    int fileCount = 0;
    for (const auto& job : jobs)
        fileCount += job.candidates.size();
    filesTotal = fileCount;

    juce::StringArray failures;

    for (auto& job : jobs)
    {
        // The constructor also applies the scan-in-progress file to the blacklist, which is why
        // takeOverScanInProgress has to run earlier. It makes its own search of the folders too;
        // the next call replaces that result with the filtered and merged candidates.
        juce::PluginDirectoryScanner scanner (list, *job.format, job.searchPath, true, scanInProgressFile(), ! force);
        scanner.setFilesOrIdentifiersToScan (job.candidates);

        for (;;)
        {
            // Tested between files only: a plug-in whose scan has begun is finished first.
            if (shouldStop())
                break;
            setStatus (scanner.getNextPluginFileThatWillBeScanned());
            juce::String nameBeingScanned;
            if (! scanner.scanNextFile (true, nameBeingScanned))
                break;
            ++filesDone;
            // Saved after each file, so that a crash in a later plug-in does not lose the results
            // so far.
            saveCache();
        }

        for (const auto& failed : scanner.getFailedFiles())
        {
            juce::String reason;
            {
                const juce::ScopedLock sl (scanFailureReasonsLock());
                reason = scanFailureReasons().getValue (failed, defaultFailureReason);
            }
            failures.add (oneField (job.format->getName()) + "\t" + oneField (failed) + "\t" + oneField (reason));
        }
    }

    // scanNextFile returns false together with the last file, so the loop leaves the count one
    // short for each format that had files: three files give 2. This brings it up to the total.
    filesDone = filesTotal.load();
    setStatus ({});

    // A stopped scan keeps what it found but leaves the earlier failure report untouched and the
    // unfinished mark in place.
    if (shouldStop())
    {
        saveCache();
        return;
    }

    {
        const juce::ScopedLock sl (scanFailureReasonsLock());
        const auto& reasons = scanFailureReasons();
        // Adds the recorded reasons, also for files the directory scanners did not report as
        // failed. Their first field is "scan" in place of a format name.
        for (int i = 0; i < reasons.size(); ++i)
            failures.addIfNotAlreadyThere ("scan\t" + oneField (reasons.getAllKeys()[i]) + "\t" + oneField (reasons.getAllValues()[i]));
    }

    // A non-forced scan passes blacklisted files over, so their reasons would be lost: the
    // lines of the earlier scans are kept for every file that is still blacklisted.
    const auto failuresFile = folder.getChildFile ("scan-failures.txt");
    if (! force)
    {
        const auto blacklisted = list.getBlacklistedFiles();
        // Holds the files that already have a line, taken from the second field: "VST3",
        // "/x/A.vst3" and a reason, separated by tabs, give "/x/A.vst3". An old line is kept only
        // for a file not named here, so a newer reason takes precedence.
        juce::StringArray named;
        for (const auto& line : failures)
            named.add (line.fromFirstOccurrenceOf ("\t", false, false).upToFirstOccurrenceOf ("\t", false, false));
        for (const auto& line : juce::StringArray::fromLines (failuresFile.loadFileAsString()))
        {
            const auto file = line.fromFirstOccurrenceOf ("\t", false, false).upToFirstOccurrenceOf ("\t", false, false);
            if (file.isNotEmpty() && blacklisted.contains (file) && ! named.contains (file))
            {
                failures.add (line);
                named.add (file);
            }
        }
    }
    // The old report was read above and is replaced as a whole, so lines that were not carried
    // over disappear.
    replaceTextFile (failuresFile, failures.joinIntoString ("\n"));

    const auto n = list.getNumTypes();
    scanLog ("finished with " + juce::String (n) + " plugins, " + juce::String (failures.size()) + " failures.");

    if (n == 0)
    {
        juce::String explanation;
        if (noCandidates && sandboxed)
            explanation = "No plug-ins were found. This process is using a sandbox container as its home, so ~/Library/Audio/Plug-Ins is not the user's folder. Zuri also searched the account's real home and /Library/Audio/Plug-Ins.";
        else if (noCandidates)
            explanation = "No plug-in files were found in the searched folders, and Audio Unit enumeration returned nothing usable.";
        else
            explanation = "Plug-in files were found but none could be opened. The reasons are in scan-failures.txt.";

        scanLog (explanation + " Rescan is in Settings > Plugins, and on the empty plugin list.");
        replaceTextFile (incomplete, "empty scan was not cached");
        saveCache();
    }
    else
    {
        // The cache is written before the mark is removed: if the process ends between the two
        // steps, the scan still counts as unfinished.
        saveCache();
        incomplete.deleteFile();
    }
}

} // namespace zarvik::host
