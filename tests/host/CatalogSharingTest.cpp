/*
 * Checks that several processes can share one hosting folder with its cache, locks, log and
 * blacklist, and that failed scans leave the right traces. The tests prepare files in that folder,
 * acquire a catalog or run scans, then read the files back, because the state on disk is what
 * other processes see. For a true second process the test program starts itself again with a
 * filter and hands over the plug-in folder in an environment variable. Files that simulate an
 * earlier run must be in place before the catalog is acquired.
 */
#include "ScanTestEnv.h"

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
using zarvik::test::ScanTestEnv;
namespace host = zarvik::host;

// Carries the folder from parent to child and also acts as the switch: without it the child test
// skips itself.
constexpr const char* childSwitch = "ZURI_CATALOG_CHILD_FOLDER";

/** A process id that belonged to a process that has ended. */
int pidOfEndedProcess()
{
    pid_t pid = 0;
    char* argv[] = { const_cast<char*> ("/bin/true"), nullptr };
    if (posix_spawn (&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
        return 0;
    int status = 0;
    // Collects the ended child. Until then it would remain as a zombie, and its id would still
    // answer to kill.
    waitpid (pid, &status, 0);
    return (int) pid;
}

/** Whether a process runs (a zombie waiting for its parent counts as ended). */
bool running (int pid)
{
    // Signal 0 only tests for existence. Ids of 0 and below are refused first because kill would
    // take them as process groups.
    if (pid <= 0 || ::kill (pid, 0) != 0)
        return false;
    // The state letter follows the bracketed program name: "812 (sleep) Z 1" leaves "Z 1", which
    // counts as ended.
    const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
    return ! stat.fromFirstOccurrenceOf (") ", false, false).startsWith ("Z");
}

class CatalogSharing : public ScanTestEnv
{
protected:
    /** A folder holding the two good fixture plug-ins. */
    juce::File goodFolder() const
    {
        const auto folder = root.getChildFile ("good-plugins");
        folder.createDirectory();
        // Links keep the folder down to these two plug-ins without copying the bundles.
        for (const auto* name : { "ZuriFixtureDelay", "ZuriFixtureChatty" })
            fixture (name).createSymbolicLink (folder.getChildFile (juce::String (name) + ".vst3"), true);
        return folder;
    }

    juce::String log() const { return readText (hostingFile ("scan.log")); }
};
} // namespace

// The other side of the two-process test: one scan of the shared hosting folder. Runs only when
// started by that test.
TEST (CatalogChild, ScansTheSharedHostingFolderOnce)
{
    const auto* folder = std::getenv (childSwitch);
    // In an ordinary run of the whole suite there is no parent waiting, so nothing is scanned.
    if (folder == nullptr)
        GTEST_SKIP() << "started only by CatalogSharing";

    // HOME is inherited from the parent, which leads both children to the same hosting folder.
    host::overrideRealHome (juce::File (juce::String::fromUTF8 (std::getenv ("HOME"))));
    // An empty component list keeps the plug-ins of the machine out of the result.
    host::setAudioComponentSource ([] { return std::vector<host::AudioComponentRecord> {}; });
    const juce::var folders (juce::Array<juce::var> { juce::String::fromUTF8 (folder) });
    host::setScanFoldersPreference ([folders] { return folders; });

    auto catalog = host::PluginCatalog::acquire();
    // -1 means no answer yet. The callback shares ownership of the number, so an answer that
    // arrives after the wait has given up still has somewhere to go.
    auto answered = std::make_shared<int> (-1);
    catalog->scanAsync ([answered] (int n) { *answered = n; }, false);
    // The loop has to run while waiting, as the answer is delivered through it.
    ASSERT_TRUE (zarvik::test::runMessageLoopUntil ([answered] { return *answered >= 0; }, 120000));
    EXPECT_GT (*answered, 0);
}

TEST_F (CatalogSharing, TwoProcessesScanningOneFolderBlacklistNothingGoodAndLoseNoEntries)
{
    const auto folder = goodFolder();
    // Set before the children start, because they copy the environment at that moment.
    setEnv (childSwitch, folder.getFullPathName());

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess first, second;
    const juce::StringArray args { self, "--gtest_filter=CatalogChild.ScansTheSharedHostingFolderOnce" };
    // With flags 0 no output is piped back, so a child cannot stall on a pipe that nobody reads.
    ASSERT_TRUE (first.start (args, 0));
    // Started before the first is waited for, so that the two scans can overlap.
    ASSERT_TRUE (second.start (args, 0));
    EXPECT_TRUE (first.waitForProcessToFinish (120000));
    EXPECT_TRUE (second.waitForProcessToFinish (120000));
    ::unsetenv (childSwitch);
    // A skipped test also exits with 0, so this alone does not prove a scan. The cache file and
    // its entries checked below do.
    EXPECT_EQ (first.getExitCode(), 0u);
    EXPECT_EQ (second.getExitCode(), 0u);

    auto xml = juce::parseXML (hostingFile ("known-plugins.xml"));
    ASSERT_NE (xml, nullptr);
    // A separate list is filled from the file, so the checks see what was stored and not what some
    // catalog holds in memory.
    juce::KnownPluginList onDisk;
    onDisk.recreateFromXml (*xml);
    EXPECT_TRUE (onDisk.getBlacklistedFiles().isEmpty()) << onDisk.getBlacklistedFiles().joinIntoString (", ");

    juce::StringArray files;
    for (const auto& t : onDisk.getTypes())
        files.add (juce::File (t.fileOrIdentifier).getFileName());
    for (const auto* name : { "ZuriFixtureDelay.vst3", "ZuriFixtureChatty.vst3" })
        EXPECT_TRUE (files.contains (name)) << name << " missing from " << files.joinIntoString (", ");

    // The text also occurs inside "not blacklisted /", so the log may hold neither kind of
    // verdict: no scan took the other's current file for a leftover.
    EXPECT_FALSE (log().contains (" blacklisted /")) << log();
}

TEST_F (CatalogSharing, AFileLeftInProgressIsBlacklistedOnlyWhenItsScanDied)
{
    const auto folder = goodFolder();
    offerScanFolders ({ folder.getFullPathName() });
    const auto delay = fixture ("ZuriFixtureDelay").getFullPathName();
    const auto named = juce::File (delay).getFullPathName();

    // Both cases leave the same file in progress and differ only in the process id written to
    // scan.lock.
    const struct
    {
        int owner;
        bool blacklisted;
        const char* logged;
    } cases[] = {
        { (int) getpid(), false, "not blacklisted " },        // a live process stopped between files
        { pidOfEndedProcess(), true, "blacklisted " },         // the scanning host died there
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.owner);
        // Starts each case from an empty folder, otherwise a blacklist or log from the previous
        // one could decide the result.
        hosting().deleteRecursively();
        hosting().createDirectory();
        hostingFile ("blocklist-migrated-3.0.2").replaceWithText ("0");
        hostingFile ("scan.lock").replaceWithText (juce::String (c.owner) + "\n");
        hostingFile ("scan-in-progress.txt").replaceWithText (named + "\n");

        // Held only for this turn of the loop, so the next case acquires its catalog after its own
        // files are written.
        auto catalog = host::PluginCatalog::acquire();
        ASSERT_GE (scanAndWait (*catalog, false), 0);
        EXPECT_EQ (catalog->list.getBlacklistedFiles().contains (named), c.blacklisted);
        EXPECT_TRUE (log().contains (juce::String (c.logged) + named + ": ")) << log();
        if (c.blacklisted)
        {
            // A blacklisted file must also be recorded with the failures, not just in the list.
            EXPECT_TRUE (readText (hostingFile ("scan-failures.txt")).contains (named)) << readText (hostingFile ("scan-failures.txt"));
        }
    }
}

TEST_F (CatalogSharing, ALaterScanKeepsTheReasonsOfFilesThatStayBlacklisted)
{
    // Leaves the fixture ten seconds, so that it fails by crashing and not by running out of time.
    host::overrideScanTimeout (10000);
    const auto folder = root.getChildFile ("crashing");
    folder.createDirectory();
    fixture ("ZuriFixtureCrash").createSymbolicLink (folder.getChildFile ("ZuriFixtureCrash.vst3"), true);
    offerScanFolders ({ folder.getFullPathName() });

    auto catalog = host::PluginCatalog::acquire();
    scanAndWait (*catalog, true);
    const auto first = readText (hostingFile ("scan-failures.txt"));
    // A line holds the path, a tab and the reason.
    ASSERT_TRUE (first.contains ("ZuriFixtureCrash.vst3\tCrashed the scanner")) << first;
    // The log names the fixture itself although the scanned folder holds only a link, so links are
    // followed before a file is recorded.
    EXPECT_TRUE (log().contains ("blacklisted " + fixture ("ZuriFixtureCrash").getFullPathName() + ": Crashed the scanner")) << log();

    scanAndWait (*catalog, false);
    // Comparing the whole text rules out lost, repeated and reworded lines alike.
    EXPECT_EQ (readText (hostingFile ("scan-failures.txt")), first);
}

TEST_F (CatalogSharing, ACacheFileThatCannotBeReadIsLoggedAndKept)
{
    hosting().createDirectory();
    hostingFile ("blocklist-migrated-3.0.2").replaceWithText ("0");
    // Ends in the middle of an attribute, as a write cut short would leave it.
    const juce::String cut = "<?xml version=\"1.0\"?>\n<KNOWNPLUGINS><PLUGIN name=\"Cut";
    hostingFile ("known-plugins.xml").replaceWithText (cut);

    auto catalog = host::PluginCatalog::acquire();
    EXPECT_EQ (catalog->list.getNumTypes(), 0);
    EXPECT_TRUE (log().contains ("known-plugins.xml could not be read (")) << log();
    // The damaged text is copied to a second name, and the last check shows that the original
    // stays in place unchanged.
    EXPECT_TRUE (readText (hostingFile ("known-plugins.unreadable.xml")).contains ("<PLUGIN name=\"Cut"));
    EXPECT_TRUE (hostingFile ("known-plugins.unreadable.xml").hasIdenticalContentTo (hostingFile ("known-plugins.xml")));
}

// The disk holds Mine, then Mine and Theirs, while memory goes from Mine to Later. The merged file
// must hold Later and Theirs.
TEST_F (CatalogSharing, CacheWritesMergeWhatAnotherProcessAddedAndReplaceTheFileWhole)
{
    hosting().createDirectory();
    hostingFile ("blocklist-migrated-3.0.2").replaceWithText ("0");
    auto catalog = host::PluginCatalog::acquire();

    juce::PluginDescription mine;
    mine.name = "Mine";
    mine.pluginFormatName = "VST3";
    mine.fileOrIdentifier = "/x/Mine.vst3";
    catalog->list.addType (mine);
    // This save matters for the merge. Later both Mine and Theirs are on disk but not in memory,
    // and only knowing what was saved here tells a removed entry from one that another process
    // added.
    catalog->saveCache();

    // Another process adds a type and a blacklisted file to the file meanwhile.
    juce::KnownPluginList other;
    auto theirs = mine;
    theirs.name = "Theirs";
    // A different file is needed: with the same file and id the list would take it for a duplicate
    // of Mine.
    theirs.fileOrIdentifier = "/x/Theirs.vst3";
    other.addType (mine);
    other.addType (theirs);
    other.addToBlacklist ("/x/Hung.vst3");
    // Writes past the catalog, which therefore learns of the change only at its next save.
    other.createXml()->writeTo (hostingFile ("known-plugins.xml"));

    catalog->list.removeType (mine); // taken out here on purpose: stays out
    juce::PluginDescription later = mine;
    later.name = "Later";
    later.fileOrIdentifier = "/x/Later.vst3";
    catalog->list.addType (later);
    catalog->saveCache();

    juce::KnownPluginList merged;
    merged.recreateFromXml (*juce::parseXML (hostingFile ("known-plugins.xml")));
    juce::StringArray names;
    for (const auto& t : merged.getTypes())
        names.add (t.name);
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "Later", "Theirs" }));
    // The catalog never listed this file, so its presence shows that the blacklist is merged as
    // well as the types.
    EXPECT_EQ (merged.getBlacklistedFiles(), juce::StringArray ({ "/x/Hung.vst3" }));

    // Written by rename: no temporary file is left, and the lock names no process once free.
    EXPECT_EQ (hosting().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*.tmp"), 0);
    // Hidden files are counted this time, since a temporary name may begin with a dot.
    EXPECT_EQ (hosting().getNumberOfChildFiles (juce::File::findFiles, ".known-plugins.xml.*"), 0);
    EXPECT_EQ (host::HostingFileLock::ownerNamedIn (hostingFile ("catalog.lock")), (int) getpid());
}

TEST_F (CatalogSharing, AHungScanEndsEverythingThePluginStarted)
{
    host::overrideScanTimeout (500);
    const auto pidFile = root.getChildFile ("grandchild.pid");
    // The script starts a background process, notes its id and then sleeps for 300 seconds, so it
    // can end early only by being stopped.
    const auto scanner = fakeScanner ("spawning-scanner", "sleep 300 &\necho $! > '" + pidFile.getFullPathName() + "'\nsleep 300");
    setEnv ("KIV_RACK_SCANNER", scanner.getFullPathName());

    auto helper = host::makeHelperScanner();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    const auto started = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (helper->findPluginTypesFor (format, found, fixture ("ZuriFixtureDelay").getFullPathName()));
    // Unsigned subtraction stays correct even if the millisecond counter wraps. The bound leaves
    // ample room above the 500 ms timeout.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

    const auto grandchild = pidFile.loadFileAsString().trim().getIntValue();
    // Fails if the script never got as far as writing the id, in which case the check below would
    // prove nothing.
    ASSERT_GT (grandchild, 0);
    // Ending a process takes a moment, so this polls for up to two seconds.
    EXPECT_TRUE (zarvik::test::runMessageLoopUntil ([grandchild] { return ! running (grandchild); }, 2000)) << grandchild;
}
