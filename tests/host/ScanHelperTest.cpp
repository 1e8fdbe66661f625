/*
 * Sends one plug-in file at a time through the scanner from makeHelperScanner() and checks the
 * returned flag, the descriptions found and the reason text recorded for the file. A test chooses
 * how the child process behaves through a fixture plug-in or by pointing KIV_RACK_SCANNER at a
 * script or file of its own, then calls scanOne(). The reasons, the scan timeout and the
 * helperUnavailable() flag belong to the host namespace, not to the scanner object, so they carry
 * over from one scanOne() call to the next. The tests hold scanFailureReasonsLock() whenever they
 * touch the reasons directly.
 */
#include "ScanTestEnv.h"

#include <thread>

namespace
{
using zarvik::test::ScanTestEnv;
namespace host = zarvik::host;

/** A format that only has a name, to reach the scanner's format rules. */
class NamedFormat final : public juce::AudioPluginFormat
{
public:
    explicit NamedFormat (juce::String n) : name (std::move (n)) {}
    juce::String getName() const override { return name; }
    // Fails the test if the scanner asks the format to open the file in this process; descriptions
    // have to come from the child's answer.
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override { ADD_FAILURE() << "loaded in process"; }
    bool fileMightContainThisPluginType (const juce::String&) override { return true; }
    juce::String getNameOfPluginFromIdentifier (const juce::String& id) override { return id; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription&) override { return true; }
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }

private:
    void createPluginInstance (const juce::PluginDescription&, double, int, PluginCreationCallback callback) override
    {
        // Answers at once with a null instance and an error text, so a caller still gets its
        // callback.
        callback (nullptr, "not here");
    }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    juce::String name;
};

// The returned string is built before the lock is released. A file without an entry gives an empty
// string, so comparing with "" checks that no reason is held against it.
juce::String reasonFor (const juce::String& file)
{
    const juce::ScopedLock sl (host::scanFailureReasonsLock());
    return host::scanFailureReasons().getValue (file, {});
}

// Counts the entries for all files together, which shows that a scan recorded nothing under some
// other path either.
int reasonCount()
{
    const juce::ScopedLock sl (host::scanFailureReasonsLock());
    return host::scanFailureReasons().size();
}

// Looks only at direct children of the temp folder. Two tests compare the count before and after a
// scan, so folders left from elsewhere do not disturb them; the one that expects 0 needs a temp
// folder without any to begin with.
int privateScanFolders()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNumberOfChildFiles (juce::File::findDirectories, "kiv-zuri-scan-*");
}

// The flag and the names are independent: a missing scanner gives true with no names, because the
// file counts as dealt with although nothing was learned about it.
struct ScanOutcome
{
    bool result = false;
    juce::StringArray names;
};

// Blocks until the scan is over. Each call makes a new scanner, so whatever one call leaves for
// the next is in the host namespace.
ScanOutcome scanOne (const juce::String& file, const juce::String& formatName = "VST3")
{
    auto scanner = host::makeHelperScanner();
    NamedFormat format (formatName);
    juce::OwnedArray<juce::PluginDescription> found;
    ScanOutcome outcome;
    outcome.result = scanner->findPluginTypesFor (format, found, file);
    // Only the names are kept, because found deletes its descriptions when this function returns.
    for (auto* d : found)
        outcome.names.add (d->name);
    return outcome;
}

// Adds nothing to the environment; it gives these tests their own suite name.
class ScanHelper : public ScanTestEnv
{
};
} // namespace

TEST_F (ScanHelper, FaultPluginsGiveTheirRecordsAndBlacklistDecisions)
{
    host::overrideScanTimeout (10000); // the hang fixture waits this out; real scans finish well within it

    const struct
    {
        const char* fixtureName;
        bool dealtWith;     // false: the list blacklists the file
        int types;
        // Compared as a whole; empty means no reason. The hang row shows the timeout in minutes
        // with one decimal: 10000 / 60000 = 0.167, which reads as 0.2.
        const char* reason;
    } cases[] = {
        { "ZuriFixtureDelay", true, 1, "" },
        { "ZuriFixtureChatty", true, 1, "" }, // megabytes on stdout and stderr must not block it
        { "ZuriFixtureCrash", false, 0, "Crashed the scanner (signal 11). Blacklisted until Rescan." },
        { "ZuriFixtureExit", false, 0, "Crashed the scanner (exit code 7). Blacklisted until Rescan." },
        { "ZuriFixtureHang", false, 0, "Timed out after 0.2 min while scanning. Blacklisted until Rescan." },
    };

    // Compared again after the last row, so the crashed, exited and killed children must have had
    // their folders removed too.
    const auto foldersBefore = privateScanFolders();
    for (const auto& c : cases)
    {
        const auto file = fixture (c.fixtureName).getFullPathName();
        // The fixtures are bundles, hence directories. Stopping here keeps a fixture that was not
        // built from being mistaken for a scan result.
        ASSERT_TRUE (juce::File (file).isDirectory()) << file;

        // The counter is an unsigned 32-bit value, so the difference taken below stays right even
        // if it wraps during the scan.
        const auto started = juce::Time::getMillisecondCounter();
        const auto outcome = scanOne (file);
        EXPECT_EQ (outcome.result, c.dealtWith) << c.fixtureName;
        EXPECT_EQ (outcome.names.size(), c.types) << c.fixtureName;
        if (c.types > 0)
        {
            EXPECT_EQ (outcome.names[0], "ZuriScanFixture");
        }
        EXPECT_EQ (reasonFor (file), c.reason) << c.fixtureName;
        EXPECT_LT (juce::Time::getMillisecondCounter() - started, 20000u) << c.fixtureName; // the timeout, not more
    }
    EXPECT_EQ (privateScanFolders(), foldersBefore);
}

// The scripts replace the scanner, so only the way the process ends differs between rows. Exit
// codes 2 and 3 count as the scanner's own failures and return true; another code, a signal, or 0
// without an answer file is held against the plug-in and returns false.
TEST_F (ScanHelper, TheScannersOwnFailuresDoNotBlacklistThePlugin)
{
    const auto file = fixture ("ZuriFixtureDelay").getFullPathName();
    const struct
    {
        // Shell script body. Its fourth argument is the path where the answer is expected, and
        // "kill -ABRT $$" makes the shell end itself by signal 6 instead of exiting.
        const char* script;
        bool dealtWith;
        const char* reason;
    } cases[] = {
        { "exit 2", true, "Scanner helper failed (exit code 2). The plug-in was not blacklisted." },
        { "exit 3", true, "Scanner helper failed (exit code 3). The plug-in was not blacklisted." },
        { "exit 9", false, "Crashed the scanner (exit code 9). Blacklisted until Rescan." },
        { "kill -ABRT $$", false, "Crashed the scanner (signal 6). Blacklisted until Rescan." },
        // Ending with 0 but no answer means the plug-in's code ended the process.
        { "exit 0", false, "Crashed the scanner (exit code 0 without an answer). Blacklisted until Rescan." },
        // An answer that is not XML yields nothing and is not held against the plug-in.
        { "echo 'not xml <' > \"$4\"; exit 0", true, "" },
    };

    for (const auto& c : cases)
    {
        setEnv ("KIV_RACK_SCANNER", fakeScanner ("fake-scanner", c.script).getFullPathName());
        {
            // Each row scans the same file, so an old reason would still be there for the last
            // row, which expects none. The inner scope gives the lock back before the scan starts.
            const juce::ScopedLock sl (host::scanFailureReasonsLock());
            host::scanFailureReasons().clear();
        }
        const auto outcome = scanOne (file);
        EXPECT_EQ (outcome.result, c.dealtWith) << c.script;
        EXPECT_TRUE (outcome.names.isEmpty()) << c.script;
        EXPECT_EQ (reasonFor (file), c.reason) << c.script;
        // A scanner that started and then failed is not a missing one. If the flag were set here,
        // the later rows would be passed over with true and no reason.
        EXPECT_FALSE (host::helperUnavailable().load()) << c.script;
    }
}

// The answer has four elements below a root of arbitrary name: three descriptions and a NOTE.
// Three names and no recorded reason show that the root's name is ignored and that the foreign
// element is skipped without complaint.
TEST_F (ScanHelper, ReadsEveryValidDescriptionUnderAnyRoot)
{
    juce::PluginDescription d;
    d.name = "One";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/x/One.vst3";
    // The quotes around EOF stop the shell from expanding anything in the XML, so the text reaches
    // the answer file as written here.
    juce::String body = "cat > \"$4\" <<'EOF'\n<ANYTHING>\n";
    // The second name mixes XML markup characters with a control character that XML 1.0 does not
    // allow. It must not cost the entries around it, so it is counted below but its text is not
    // compared.
    for (const auto* name : { "One", "Two\"<&>\x01 hostile", "Three" })
    {
        d.name = juce::CharPointer_UTF8 (name);
        // An XML header is only allowed at the start of a document, so each description is written
        // without one before it goes inside the root.
        body << d.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine()) << "\n";
    }
    body << "<NOTE text=\"not a plug-in\"/>\n</ANYTHING>\nEOF";
    setEnv ("KIV_RACK_SCANNER", fakeScanner ("fake-scanner", body).getFullPathName());

    const auto outcome = scanOne ("/x/One.vst3");
    EXPECT_TRUE (outcome.result);
    ASSERT_EQ (outcome.names.size(), 3);
    EXPECT_EQ (outcome.names[0], "One");
    EXPECT_EQ (outcome.names[2], "Three");
    EXPECT_EQ (reasonCount(), 0);
}

// The first file that meets the missing scanner records the reason and sets helperUnavailable().
// While that flag is set, later files are passed over silently; clearing it makes the scanner be
// looked for again.
TEST_F (ScanHelper, AMissingScannerIsReportedOnceAndTriedAgainNextScan)
{
    const auto missing = root.getChildFile ("no-such-scanner");
    setEnv ("KIV_RACK_SCANNER", missing.getFullPathName());
    EXPECT_EQ (host::scannerExecutable(), missing); // used unchanged, not tested

    // Unset, it is looked for in the Resources folder beside the code's own folder.
    ::unsetenv ("KIV_RACK_SCANNER");
    EXPECT_TRUE (host::scannerExecutable().getFullPathName().endsWith ("/Resources/KIVRackScanner"));
    setEnv ("KIV_RACK_SCANNER", missing.getFullPathName());

    const auto first = fixture ("ZuriFixtureDelay").getFullPathName();
    const auto second = fixture ("ZuriFixtureChatty").getFullPathName();
    EXPECT_TRUE (scanOne (first).result);
    EXPECT_EQ (reasonFor (first), "Scanner helper is not in this process (" + missing.getFullPathName() + "). VST3 files were not loaded.");
    EXPECT_TRUE (host::helperUnavailable().load());

    // Still true, so the second file is not blacklisted, but it adds no reason of its own and the
    // count stays at 1.
    EXPECT_TRUE (scanOne (second).result);
    EXPECT_EQ (reasonCount(), 1);

    // A file that exists but cannot be run counts as missing as well.
    host::helperUnavailable() = false;
    // The content would be a valid script, but a file written this way has no execute permission.
    missing.replaceWithText ("#!/bin/sh\nexit 0\n");
    EXPECT_TRUE (scanOne (second).result);
    EXPECT_TRUE (reasonFor (second).startsWith ("Scanner helper is not in this process ("));
}

// The file exists and is executable, so the reason differs from that of a missing scanner. The
// effect is the same: the plug-in is not blacklisted and helperUnavailable() is set.
TEST_F (ScanHelper, AScannerThatCannotBeStartedIsTheScannersFailure)
{
    // Executable, but neither a program nor a script: the start itself fails.
    auto broken = root.getChildFile ("broken-scanner");
    const char garbage[] = { 0x7f, 0x01, 0x02, 0x03, 0x00, 0x04 };
    ASSERT_TRUE (broken.replaceWithData (garbage, sizeof (garbage)));
    ASSERT_TRUE (broken.setExecutePermission (true));
    setEnv ("KIV_RACK_SCANNER", broken.getFullPathName());

    const auto file = fixture ("ZuriFixtureDelay").getFullPathName();
    EXPECT_TRUE (scanOne (file).result);
    EXPECT_EQ (reasonFor (file), "Scanner helper could not be launched (" + broken.getFullPathName() + "). VST3 files were not loaded in this process.");
    EXPECT_TRUE (host::helperUnavailable().load());
}

TEST_F (ScanHelper, TheAnswerIsWrittenIntoAPrivateFolder)
{
    const auto seen = root.getChildFile ("seen.txt");
    // The script notes the folder's mode and content before it writes the answer; the other way
    // round, the listing would show the answer itself. The notes go to a file outside that folder,
    // and "ls -A" would reveal hidden files as well. "stat -c" is the GNU form.
    setEnv ("KIV_RACK_SCANNER", fakeScanner ("fake-scanner", "stat -c %a \"$(dirname \"$4\")\" > '" + seen.getFullPathName()
                                                                   + "'; ls -A \"$(dirname \"$4\")\" >> '" + seen.getFullPathName()
                                                                   + "'; echo '<PLUGINS/>' > \"$4\"")
                                        .getFullPathName());
    EXPECT_TRUE (scanOne (fixture ("ZuriFixtureDelay").getFullPathName()).result);
    EXPECT_EQ (seen.loadFileAsString(), "700\n"); // owner only, and nothing else in it
    EXPECT_EQ (privateScanFolders(), 0);           // removed afterwards
}

TEST_F (ScanHelper, AudioUnitsAreNeverSentToTheScanner)
{
    // Had the script run, it would have left a marker file beside itself, and exit code 9 would
    // have turned the result to false.
    setEnv ("KIV_RACK_SCANNER", fakeScanner ("fake-scanner", "touch \"$0.ran\"; exit 9").getFullPathName());
    const auto outcome = scanOne ("AudioUnit:Effects/aufx,abcd,Abcd", "AudioUnit");
    EXPECT_TRUE (outcome.result);
    EXPECT_TRUE (outcome.names.isEmpty());
    EXPECT_EQ (reasonFor ("AudioUnit:Effects/aufx,abcd,Abcd"), "Audio Units are listed from the registrar and are not loaded during a scan.");
    EXPECT_FALSE (root.getChildFile ("fake-scanner.ran").exists());
}

// The scan runs in a juce::Thread because signalThreadShouldExit() is the stop request. The 60 s
// timeout is far beyond the limits below, so only the request can end the scan in time.
TEST_F (ScanHelper, AStopRequestKillsTheChildQuicklyWithoutBlacklisting)
{
    host::overrideScanTimeout (60000);
    const auto file = fixture ("ZuriFixtureHang").getFullPathName();
    const auto foldersBefore = privateScanFolders();

    struct ScanThread : juce::Thread
    {
        explicit ScanThread (juce::String f) : juce::Thread ("scan test"), file (std::move (f)) {}
        // The outcome is read by the test only after waitForThreadToExit() has succeeded, so it
        // needs no lock.
        void run() override { outcome = scanOne (file); finished = true; }
        juce::String file;
        ScanOutcome outcome;
        std::atomic<bool> finished { false };
    } thread (file);

    thread.startThread();
    // Gives the child time to start, so that the request meets a scan already waiting on the
    // hanging plug-in.
    juce::Thread::sleep (700);
    const auto asked = juce::Time::getMillisecondCounter();
    thread.signalThreadShouldExit();
    ASSERT_TRUE (thread.waitForThreadToExit (3000));
    EXPECT_LT (juce::Time::getMillisecondCounter() - asked, 1000u);
    // A stopped scan says nothing about the plug-in: the flag stays true and no reason is
    // recorded.
    EXPECT_TRUE (thread.outcome.result);
    EXPECT_EQ (reasonCount(), 0);
    EXPECT_EQ (privateScanFolders(), foldersBefore);
}

// A match in the file name, in any letter case, raises the limit from 120000 ms (2 min) to 900000
// ms (15 min). For "/WaveShell/Plain.vst3" only "Plain.vst3" is looked at, so the folder does not
// count, while an identifier that is not a path is searched whole.
TEST_F (ScanHelper, TimeOutsFollowTheFileName)
{
    const struct
    {
        const char* id;
        int ms;
    } cases[] = {
        { "/Library/Audio/Plug-Ins/VST3/WaveShell1-VST3 14.0.vst3", 900000 },
        { "/x/wAvEsHeLl.vst3", 900000 },
        { "/WaveShell/Plain.vst3", 120000 }, // only the file name counts for a path
        { "WaveShell-id-not-a-path", 900000 },
        { "/Library/Audio/Plug-Ins/VST3/ZamComp.vst3", 120000 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::scanTimeoutFor (c.id), c.ms) << c.id;
}

// The later record wins with both its text and its spelling of the path, so the key that remains
// is "/X/PLUG.vst3".
TEST_F (ScanHelper, ReasonsForPathsDifferingInCaseShareOneEntry)
{
    host::recordScanFailure ("/x/Plug.vst3", "first");
    host::recordScanFailure ("/X/PLUG.vst3", "second");
    const juce::ScopedLock sl (host::scanFailureReasonsLock());
    ASSERT_EQ (host::scanFailureReasons().size(), 1);
    EXPECT_EQ (host::scanFailureReasons().getAllKeys()[0], "/X/PLUG.vst3");
    EXPECT_EQ (host::scanFailureReasons().getAllValues()[0], "second");
}
