/*
 * Runs whole plug-in scans against the built scanner, or against a path where there is none, then
 * checks the catalog and what the scan left in the hosting folder: the cache, the failure list,
 * the log and the incomplete note. Timeouts, scanner path and offered folders are put in place
 * before the catalog is acquired, and the base fixture undoes them afterwards. The path test runs
 * no scan and calls the folder and candidate helpers directly. The expected counts are worked out
 * from the plug-ins installed on the machine, so they follow its contents.
 */
#include "ScanTestEnv.h"

namespace
{
using zarvik::test::ScanTestEnv;
namespace host = zarvik::host;

// Looks at the top level only and takes only directories, so a nested bundle or a plain file with
// this ending is not counted.
juce::StringArray systemVst3Bundles()
{
    juce::StringArray bundles;
    for (const auto& f : juce::File ("/usr/lib/vst3").findChildFiles (juce::File::findDirectories, false, "*.vst3"))
        bundles.add (f.getFullPathName());
    return bundles;
}

// One file can hold several plug-in types, so each path is added once and the result can be
// compared with a list of bundles.
juce::StringArray listedFiles (const host::PluginCatalog& c)
{
    juce::StringArray files;
    for (const auto& t : c.list.getTypes())
        files.addIfNotAlreadyThere (t.fileOrIdentifier);
    return files;
}

// Adds nothing to the fixture; it gives these tests their own suite name.
class ScanWorker : public ScanTestEnv
{
};
} // namespace

TEST_F (ScanWorker, AForcedScanListsEverySystemVst3AndClearsTheIncompleteNote)
{
    const auto bundles = systemVst3Bundles();
    // Without this floor an empty folder would let the loop over the bundles pass without checking
    // anything.
    ASSERT_GE (bundles.size(), 10) << "zam-plugins are expected in /usr/lib/vst3";

    auto catalog = host::PluginCatalog::acquire();
    // Planted before the scan so that there is an old note to remove.
    hostingFile ("scan-incomplete.txt").replaceWithText ("ignored empty plugin cache");

    const auto n = scanAndWait (*catalog, true);
    // The count is of types, not files, so it may exceed the number of bundles. A scan that timed
    // out gives -1 and stops here too.
    ASSERT_GE (n, bundles.size());
    EXPECT_EQ (n, catalog->list.getNumTypes());

    const auto files = listedFiles (*catalog);
    for (const auto& b : bundles)
        EXPECT_TRUE (files.contains (b)) << b;

    EXPECT_FALSE (hostingFile ("scan-incomplete.txt").exists());
    EXPECT_FALSE (catalog->scanIncompleteFile());
    // A missing file also reads as an empty string, so this holds whether the scan wrote an empty
    // list or none.
    EXPECT_EQ (readText (hostingFile ("scan-failures.txt")), "");
    EXPECT_EQ (catalog->filesDone.load(), catalog->filesTotal.load());
    EXPECT_EQ (catalog->statusText(), "");

    // The cache holds the result for the next run.
    juce::KnownPluginList reloaded;
    // Parsing gives null for a missing or broken file, hence the assertion before the pointer is
    // used.
    auto xml = juce::parseXML (hostingFile ("known-plugins.xml"));
    ASSERT_NE (xml, nullptr);
    reloaded.recreateFromXml (*xml);
    EXPECT_EQ (reloaded.getNumTypes(), n);

    const auto log = readText (hostingFile ("scan.log"));
    EXPECT_TRUE (log.contains ("VST3 path /usr/lib/vst3 directory, " + juce::String (bundles.size()) + " children")) << log;
    EXPECT_TRUE (log.contains ("finished with " + juce::String (n) + " plugins, 0 failures.")) << log;
    EXPECT_TRUE (log.contains (" scanner " + juce::String (ZURI_SCANNER_PATH) + " (present)")) << log;
}

TEST_F (ScanWorker, FaultPluginsAreRecordedAndBlacklistedWhileGoodOnesAreListed)
{
    host::overrideScanTimeout (10000); // long enough for a real plug-in on a busy two-core machine

    // A folder of fixtures, with a WaveShell that must never be a candidate and a second link to
    // one bundle that must be scanned once.
    const auto folder = root.getChildFile ("fixtures");
    folder.createDirectory();
    for (const auto* name : { "ZuriFixtureDelay", "ZuriFixtureChatty", "ZuriFixtureCrash", "ZuriFixtureExit", "ZuriFixtureHang" })
        ASSERT_TRUE (fixture (name).createSymbolicLink (folder.getChildFile (juce::String (name) + ".vst3"), true));
    // This link leads to the same bundle as the crash link, so the blacklist count could not tell
    // whether it was tried. The check below that the log has no such name does that.
    ASSERT_TRUE (fixture ("ZuriFixtureCrash").createSymbolicLink (folder.getChildFile ("MyWaveShell-VST3.vst3"), true));
    const auto twinFolder = root.getChildFile ("twin");
    twinFolder.createDirectory();
    ASSERT_TRUE (fixture ("ZuriFixtureDelay").createSymbolicLink (twinFolder.getChildFile ("Twin.vst3"), true));

    // The last three entries are unusable on purpose: a relative path, a folder that does not
    // exist and a path that is not a folder. The scan has to get past them and still reach the
    // fixtures.
    offerScanFolders ({ folder.getFullPathName(), twinFolder.getFullPathName(), "relative/folder",
                        root.getChildFile ("missing").getFullPathName(), hostingFile ("scan.log").getFullPathName() });

    auto catalog = host::PluginCatalog::acquire();
    const auto n = scanAndWait (*catalog, true);
    ASSERT_GT (n, 0);

    const auto files = listedFiles (*catalog);
    // The catalog lists a bundle under the path its link leads to, so expectations are built from
    // the target and not from the link in the test folder.
    const auto resolved = [] (const char* name) { return fixture (name).getLinkedTarget().getFullPathName(); };
    EXPECT_TRUE (files.contains (resolved ("ZuriFixtureDelay")));
    EXPECT_TRUE (files.contains (resolved ("ZuriFixtureChatty")));

    const auto blacklist = catalog->list.getBlacklistedFiles();
    const juce::StringArray bad { resolved ("ZuriFixtureCrash"), resolved ("ZuriFixtureExit"), resolved ("ZuriFixtureHang") };
    for (const auto& b : bad)
        EXPECT_TRUE (blacklist.contains (b)) << b;
    // The exact size shows that neither the good fixtures nor the installed plug-ins were blamed.
    EXPECT_EQ (blacklist.size(), 3);

    const auto failures = juce::StringArray::fromLines (readText (hostingFile ("scan-failures.txt")));
    // The limit of 10000 ms is 0.1667 minutes, which the message rounds to 0.2.
    const juce::StringArray expected {
        "scan\t" + resolved ("ZuriFixtureCrash") + "\tCrashed the scanner (signal 11). Blacklisted until Rescan.",
        "scan\t" + resolved ("ZuriFixtureExit") + "\tCrashed the scanner (exit code 7). Blacklisted until Rescan.",
        "scan\t" + resolved ("ZuriFixtureHang") + "\tTimed out after 0.2 min while scanning. Blacklisted until Rescan.",
    };
    // The order in the file is not part of the check, so a sorted copy is compared. The expected
    // lines are already in order, as they first differ at Crash, Exit and Hang. An extra line,
    // even an empty one, would break the equality.
    auto sorted = failures;
    sorted.sort (false);
    EXPECT_EQ (sorted, expected);
    // Splitting into lines accepts either kind of line end, so the Windows form needs its own
    // check.
    EXPECT_TRUE (readText (hostingFile ("scan-failures.txt")).contains ("\r\n"));

    const auto log = readText (hostingFile ("scan.log"));
    EXPECT_TRUE (log.contains ("VST3 deduped candidates")) << log;
    EXPECT_FALSE (log.contains ("WaveShell"));
    EXPECT_TRUE (log.contains ("finished with " + juce::String (n) + " plugins, 3 failures.")) << log;
    EXPECT_FALSE (log.contains ("relative/folder"));
    EXPECT_FALSE (log.contains (root.getChildFile ("missing").getFullPathName()));

    // A later non-forced scan keeps the blacklist: the bad files are not tried again.
    catalog.reset();
    // The old handle is released first, so this asks for the catalog anew. The blacklist is read
    // straight after, with no scan in between.
    catalog = host::PluginCatalog::acquire();
    EXPECT_EQ (catalog->list.getBlacklistedFiles().size(), 3);
}

TEST_F (ScanWorker, WithoutTheScannerNothingIsLoadedAndTheEmptyScanIsNotCached)
{
    const auto missing = root.getChildFile ("gone/KIVRackScanner");
    setEnv ("KIV_RACK_SCANNER", missing.getFullPathName());

    auto catalog = host::PluginCatalog::acquire();
    // Zero is a real answer: the scan came to its end. A scan that never answered would give -1.
    EXPECT_EQ (scanAndWait (*catalog, true), 0);

    const auto lines = juce::StringArray::fromLines (readText (hostingFile ("scan-failures.txt")));
    const auto missingReason = "Scanner helper is not in this process (" + missing.getFullPathName() + "). VST3 files were not loaded.";
    // One bundle carries the reason that names the missing helper and the others carry the general
    // text. With 12 installed bundles that makes 1 and 11.
    int withReason = 0, withDefault = 0;
    for (const auto& l : lines)
    {
        if (l.startsWith ("VST3\t") && l.endsWith ("\t" + missingReason))
            ++withReason;
        else if (l.startsWith ("VST3\t") && l.endsWith ("\tCould not be opened or scanned (wrong CPU architecture or missing licence)"))
            ++withDefault;
    }
    EXPECT_EQ (withReason, 1);
    EXPECT_EQ (withDefault, systemVst3Bundles().size() - 1);
    EXPECT_TRUE (lines[lines.size() - 1].startsWith ("scan\t")); // the reasons map follows

    EXPECT_EQ (readText (hostingFile ("scan-incomplete.txt")), "empty scan was not cached");
    // An empty result leaves no cache file, and the note above stays in place to say why.
    EXPECT_FALSE (hostingFile ("known-plugins.xml").exists());
    const auto log = readText (hostingFile ("scan.log"));
    EXPECT_TRUE (log.contains (" (missing, VST3 will not be loaded)"));
    EXPECT_TRUE (log.contains ("Plug-in files were found but none could be opened. The reasons are in scan-failures.txt. Rescan is in Settings > Plugins, and on the empty plugin list."))
        << log;
}

TEST_F (ScanWorker, StoppingAScanKeepsWhatWasFoundAndLeavesTheStartTime)
{
    // Longer than the 30 second wait below, so the hanging plug-in is still being scanned when the
    // catalog goes. A shorter limit could blacklist it and fail the last checks.
    host::overrideScanTimeout (60000);
    // Candidates are scanned last first, so the good plug-in is found before the hanging one.
    const auto hangFolder = root.getChildFile ("hang");
    const auto goodFolder = root.getChildFile ("good");
    hangFolder.createDirectory();
    goodFolder.createDirectory();
    ASSERT_TRUE (fixture ("ZuriFixtureHang").createSymbolicLink (hangFolder.getChildFile ("ZuriFixtureHang.vst3"), true));
    ASSERT_TRUE (fixture ("ZuriFixtureDelay").createSymbolicLink (goodFolder.getChildFile ("ZuriFixtureDelay.vst3"), true));
    // The order matters: the good folder is offered second and is therefore scanned first.
    offerScanFolders ({ hangFolder.getFullPathName(), goodFolder.getFullPathName() });

    auto catalog = host::PluginCatalog::acquire();
    catalog->scanAsync ({}, true);
    // Once the status names the hanging plug-in, the good one has been dealt with, so the stop
    // falls at a known point.
    ASSERT_TRUE (zarvik::test::runMessageLoopUntil ([&] { return catalog->statusText().contains ("ZuriFixtureHang"); }, 30000));
    EXPECT_TRUE (catalog->scanning.load());
    EXPECT_GT (catalog->filesTotal.load(), 0);
    EXPECT_FALSE (catalog->scanIncompleteFile()); // not while scanning, though the note is there
    EXPECT_TRUE (hostingFile ("scan-incomplete.txt").existsAsFile());

    const auto asked = juce::Time::getMillisecondCounter();
    catalog.reset(); // the destructor stops the scan
    // The stop must not wait for the stuck helper. Unsigned subtraction keeps the elapsed time
    // right even if the millisecond counter wraps.
    EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 2000u);

    const auto started = readText (hostingFile ("scan-incomplete.txt"));
    // Text that is not a valid date parses to time zero, so a positive value shows that the note
    // holds a real start time.
    EXPECT_TRUE (juce::Time::fromISO8601 (started).toMilliseconds() > 0) << started;
    // The failure list and the "finished with" log line belong to a scan that reached its end, so
    // a stopped one leaves neither.
    EXPECT_FALSE (hostingFile ("scan-failures.txt").exists());
    EXPECT_FALSE (readText (hostingFile ("scan.log")).contains ("finished with"));

    catalog = host::PluginCatalog::acquire();
    // Being cut off by the stop does not count against the plug-in that was running.
    EXPECT_TRUE (catalog->list.getBlacklistedFiles().isEmpty());
    EXPECT_TRUE (listedFiles (*catalog).contains (fixture ("ZuriFixtureDelay").getLinkedTarget().getFullPathName())); // found before the stop
}

TEST_F (ScanWorker, FoldersAndCandidatesAreResolvedAndDeduplicated)
{
    const auto real = root.getChildFile ("real");
    real.createDirectory();
    const auto link = root.getChildFile ("link");
    ASSERT_TRUE (real.createSymbolicLink (link, true));

    const juce::StringArray expectedFolders { real.getFullPathName(), juce::String(), "/no/such/folder" };
    // Five entries become three. The link resolves to the real folder and is dropped with the
    // repeated path, while the empty entry and the missing folder stay, in order of first
    // appearance.
    EXPECT_EQ (host::canonicalFolders ({ real.getFullPathName(), link.getFullPathName(), "", "/no/such/folder", real.getFullPathName() }), expectedFolders);

    const juce::StringArray expectedCandidates { real.getFullPathName(), "AudioUnit:Effects/aufx,a,b", "relative/x" };
    // Only the link changes here; an Audio Unit identifier and a relative path pass through as
    // they are.
    EXPECT_EQ (host::canonicalCandidates ({ link.getFullPathName(), real.getFullPathName(), "AudioUnit:Effects/aufx,a,b", "relative/x" }), expectedCandidates);

    const auto vst3 = host::standardPluginFolders ("VST3");
    // Neither home has a plug-in folder yet, so folders are listed whether or not they exist.
    ASSERT_EQ (vst3.size(), 3);
    EXPECT_EQ (vst3[0], realHomeFolder().getChildFile ("Library/Audio/Plug-Ins/VST3").getFullPathName());
    EXPECT_EQ (vst3[1], home().getChildFile ("Library/Audio/Plug-Ins/VST3").getFullPathName());
    EXPECT_EQ (vst3[2], "/Library/Audio/Plug-Ins/VST3");
    EXPECT_TRUE (host::standardPluginFolders ("AudioUnit")[0].endsWith ("Library/Audio/Plug-Ins/Components"));
    EXPECT_TRUE (host::standardPluginFolders ("LV2").isEmpty());

    // A sandbox home whose plug-in folder links to the real one is searched once.
    realHomeFolder().getChildFile ("Library/Audio/Plug-Ins/VST3").createDirectory();
    // Only the parent is made, because the link itself takes the place of the VST3 folder.
    home().getChildFile ("Library/Audio/Plug-Ins").createDirectory();
    ASSERT_TRUE (realHomeFolder().getChildFile ("Library/Audio/Plug-Ins/VST3").createSymbolicLink (home().getChildFile ("Library/Audio/Plug-Ins/VST3"), true));
    EXPECT_EQ (host::standardPluginFolders ("VST3").size(), 2);
}

TEST_F (ScanWorker, AHostileFileNameCannotBreakTheFailureLines)
{
    // With no scanner every bundle fails, so each one produces a failure line to examine.
    setEnv ("KIV_RACK_SCANNER", root.getChildFile ("no-scanner").getFullPathName());
    const auto folder = root.getChildFile ("odd");
    folder.createDirectory();
    const auto odd = folder.getChildFile (juce::String ("Tab\there\nnew line\r.vst3"));
    // Copied and not linked: a link would be resolved to its target and the odd name would never
    // reach the failure list.
    ASSERT_TRUE (fixture ("ZuriFixtureDelay").copyDirectoryTo (odd));
    offerScanFolders ({ folder.getFullPathName() });

    auto catalog = host::PluginCatalog::acquire();
    EXPECT_EQ (scanAndWait (*catalog, true), 0);

    const auto text = readText (hostingFile ("scan-failures.txt"));
    const auto lines = juce::StringArray::fromLines (text);
    // With 12 installed bundles this is 12, plus the odd one, plus the "scan" line, so 14.
    EXPECT_EQ (lines.size(), systemVst3Bundles().size() + 2); // each file once, the first also as "scan"
    // A tab left in a name would give a fourth field, and a line break would split the entry into
    // shorter lines.
    for (const auto& l : lines)
        EXPECT_EQ (juce::StringArray::fromTokens (l, "\t", {}).size(), 3) << l;
    // The tab, the line feed and the carriage return each became one space.
    EXPECT_TRUE (text.contains ("Tab here new line .vst3"));
}
