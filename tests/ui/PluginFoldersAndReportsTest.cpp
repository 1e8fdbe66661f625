/*
 * Checks two things the editor answers through its native function: where plug-ins are looked for
 * and which of them failed, and bug reports that may carry a redacted tail of the host event log.
 * The fixture opens an editor for each test; requests go through `call`, or through `report` when
 * the answer has to come back from a server. A test that sends a report first stores the server's
 * base address in the preferences, then scripts the replies, sends, and reads back the recorded
 * requests. The plug-in catalog, the LV2 search path and the time limit are shared state, so
 * changes to them have to be undone.
 */
#include "ai/CommandServerStandIn.h"
#include "host/AudioUnitRegistrar.h"
#include "host/HostEventLog.h"
#include "host/PluginCatalog.h"
#include "support/EditorTesting.h"
#include "ui/PluginFoldersAndReports.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace zarvik::test
{
namespace
{
/** The folder listing and the bug report through the native function, with the report server
    a stand-in on 127.0.0.1. */
struct PluginFoldersAndReportsTest : EditorBridgeTest
{
    std::unique_ptr<ui::PlimFxEditor> editor = open();
    // Read before a test can change it: `timeLimit()` hands out a reference, so assigning to it
    // alters the value for whoever asks next.
    int savedLimit = ui::BugReportServer::timeLimit();

    // Puts back what outlives the fixture. The failure test lowers the time limit to 400 and the
    // folder test sets an LV2 path, and later tests in the same process would inherit both.
    ~PluginFoldersAndReportsTest() override
    {
        ui::BugReportServer::timeLimit() = savedLimit;
        host::setLv2SearchPath ({});
    }

    // For requests whose answer does not depend on the server, such as `pluginsInfo`,
    // `bugReportInfo` or a report refused for its empty description. Reports that reach the server
    // go through `report`, which waits for them.
    juce::var call (const juce::String& op, std::initializer_list<std::pair<const char*, juce::var>> payload = {})
    {
        return callKivHost (*editor, op, payload);
    }

    /** A bug report through the native function; the answer once the exchange has ended. */
    juce::var report (std::initializer_list<std::pair<const char*, juce::var>> payload)
    {
        // Wrapping the object in a `juce::var` below makes it reference counted, so it is freed
        // with the last var that holds it and needs no delete here.
        auto* object = new juce::DynamicObject();
        for (const auto& [key, value] : payload)
            object->setProperty (key, value);
        // Shared between this function and the callback: if the wait below gives up after 10
        // seconds, a later answer still writes into a live vector and not into a dead stack frame.
        auto answers = std::make_shared<std::vector<juce::var>>();
        editor->handleKivHost ({ juce::var ("bugReport"), juce::var (object) }, [answers] (juce::var answer) { answers->push_back (answer); });
        // EXPECT rather than ASSERT, because a fatal assertion cannot leave a function that
        // returns a value. After a timeout the caller gets a void var.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! answers->empty(); }, 10000));
        // Another 20 ms of message loop give a duplicate answer time to arrive, so the count of
        // one below would catch a callback that fires twice.
        runMessageLoopFor (20);
        EXPECT_EQ (answers->size(), 1u);
        return answers->empty() ? juce::var() : answers->front();
    }

    static juce::File logFile() { return host::hostEventLogFile(); }

    // The assertions return from this helper alone, not from the test that called it. Creating a
    // folder that already exists succeeds, so a test may write the log twice.
    static void writeLog (const juce::MemoryBlock& bytes)
    {
        ASSERT_TRUE (logFile().getParentDirectory().createDirectory());
        ASSERT_TRUE (logFile().replaceWithData (bytes.getData(), bytes.getSize()));
    }

    // The byte count leaves out the terminating zero, so none ends up in the log.
    static void writeLog (const juce::String& text) { writeLog (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())); }
};

// Names come in the order the object stores them, so a comparison checks the order of the keys as
// well as their presence. A value that is no object gives an empty list, which fails the
// comparison instead of dereferencing null.
juce::StringArray reportKeys (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}
} // namespace

TEST_F (PluginFoldersAndReportsTest, FolderListingCountsBundlesAndNamesThePluginsThatFailed)
{
    // The count takes in bundle folders and single files with the .vst3 extension: `Bundle.vst3`
    // and `Single.vst3` make 2, `notes.txt` is left out.
    const auto vst3 = home.folder().getChildFile ("Library/Audio/Plug-Ins/VST3");
    ASSERT_TRUE (vst3.getChildFile ("Bundle.vst3").createDirectory());
    ASSERT_TRUE (vst3.getChildFile ("Single.vst3").replaceWithText ("x"));
    ASSERT_TRUE (vst3.getChildFile ("notes.txt").replaceWithText ("x"));
    const auto lv2 = home.folder().getChildFile ("lv2");
    ASSERT_TRUE (lv2.getChildFile ("eq.lv2").createDirectory());
    // Two entries parted by a semicolon, the second of which does not exist. With the two VST3
    // folders they make the four locations expected below; the missing one is still listed, with
    // `exists` false and a count of 0.
    host::setLv2SearchPath (juce::FileSearchPath (lv2.getFullPathName() + ";" + home.folder().getChildFile ("missing").getFullPathName()));

    // Tab-separated records that try the parser: the CR before a line feed must not end up in the
    // reason, the record with two fields is skipped, and a fourth field is cut off, so `Slow.vst3`
    // gets just "Timed out".
    ASSERT_TRUE (host::hostingDirectory().getChildFile ("scan-failures.txt").replaceWithText (
        "VST3\t/plugins/Broken Thing.vst3\tCrashed while it was scanned\r\n"
        "scan\t/plugins/Half.vst3\n"
        "VST3\t/plugins/Slow.vst3\tTimed out\textra\n"));

    auto* catalog = host::PluginCatalog::shared();
    // The first entry has no description in the list. The second gets one below, so it can be
    // reported as AUDelay with its format instead of by its bare identifier.
    const juce::String skipped ("/plugins/Skipped.vst3"), appleSkipped ("AudioUnit:Effects/aufx,dely,appl");
    catalog->list.addToBlacklist (skipped);
    catalog->list.addToBlacklist (appleSkipped);
    juce::PluginDescription apple;
    apple.name = "AUDelay";
    apple.pluginFormatName = "AudioUnit";
    apple.manufacturerName = "Apple";
    apple.fileOrIdentifier = appleSkipped;
    juce::PluginDescription usable;
    usable.name = "Plain Effect";
    usable.pluginFormatName = "LV2";
    usable.fileOrIdentifier = "urn:test:plain";
    juce::PluginDescription instrument = usable;
    instrument.name = "Synth";
    instrument.fileOrIdentifier = "urn:test:synth";
    instrument.isInstrument = true;
    // Taken before the three types are added, since the shared catalog may already hold others.
    // The count then rises by one: Plain Effect counts, the instrument and the blacklisted Apple
    // delay do not.
    const int effectsBefore = (int) call ("pluginsInfo")["effects"];
    for (const auto* description : { &apple, &usable, &instrument })
        catalog->list.addType (*description);
    ui::PrefsStore::set ("scanFolders", juce::Array<juce::var> { "/opt/more plugins" });

    const auto info = call ("pluginsInfo");
    // The catalog outlives this test, so the additions are taken out again. This comes before the
    // assertions because a failing ASSERT leaves the test at once and would skip it.
    for (const auto* description : { &apple, &usable, &instrument })
        catalog->list.removeType (*description);
    catalog->list.removeFromBlacklist (skipped);
    catalog->list.removeFromBlacklist (appleSkipped);

    EXPECT_EQ (reportKeys (info), juce::StringArray ({ "locations", "scanFolders", "failed", "effects", "scanning", "current", "cache" }));
    const auto& locations = info["locations"];
    ASSERT_EQ (locations.size(), 4);
    // Positions matter: the VST3 folder in the home comes first, then the system one, then the LV2
    // entries in search path order. What the system folder holds depends on the machine, so its
    // count is not checked.
    EXPECT_EQ (locations[0]["path"].toString(), vst3.getFullPathName());
    EXPECT_TRUE ((bool) locations[0]["exists"]);
    EXPECT_EQ ((int) locations[0]["count"], 2);
    EXPECT_EQ (locations[0]["format"].toString(), "VST3");
    EXPECT_EQ (locations[1]["path"].toString(), "/Library/Audio/Plug-Ins/VST3");
    EXPECT_EQ (locations[2]["path"].toString(), lv2.getFullPathName());
    EXPECT_EQ ((int) locations[2]["count"], 1);
    EXPECT_EQ (locations[2]["format"].toString(), "LV2");
    EXPECT_FALSE ((bool) locations[3]["exists"]);
    EXPECT_EQ ((int) locations[3]["count"], 0);

    EXPECT_EQ (juce::JSON::toString (info["scanFolders"], true), R"(["/opt/more plugins"])");
    EXPECT_EQ ((int) info["effects"], effectsBefore + 1);
    EXPECT_EQ (info["cache"].toString(), host::knownPluginsFile().getFullPathName());

    const auto& failed = info["failed"];
    // The first three places are fixed, with the records of `scan-failures.txt` ahead of the
    // blacklist. The Apple entry is searched for by name, as its place is not pinned down.
    ASSERT_GE (failed.size(), 4);
    EXPECT_EQ (juce::JSON::toString (failed[0], true),
               R"({"format": "VST3", "file": "/plugins/Broken Thing.vst3", "name": "Broken Thing", "reason": "Crashed while it was scanned"})");
    EXPECT_EQ (juce::JSON::toString (failed[1], true), R"({"format": "VST3", "file": "/plugins/Slow.vst3", "name": "Slow", "reason": "Timed out"})");
    // With no matching description there is just the path to go by: the name is the file name
    // without its extension, and the format stays empty.
    EXPECT_EQ (juce::JSON::toString (failed[2], true),
               R"({"format": "", "file": "/plugins/Skipped.vst3", "name": "Skipped", "reason": "Skipped by an earlier scan. A full rescan tries it again."})");
    // Being left out of the effect count is no failure, so the instrument must not turn up here.
    bool appleListed = false, instrumentListed = false;
    for (const auto& entry : *failed.getArray())
    {
        if (entry["name"].toString() == "AUDelay")
        {
            appleListed = true;
            EXPECT_EQ (entry["format"].toString(), "AudioUnit");
            EXPECT_TRUE (entry["reason"].toString().isNotEmpty());
        }
        instrumentListed = instrumentListed || entry["name"].toString() == "Synth";
        EXPECT_NE (entry["file"].toString(), "/plugins/Half.vst3");
    }
    EXPECT_TRUE (appleListed);
    EXPECT_FALSE (instrumentListed);
}

// Two rules show in the table. An unbroken run of 32 or more characters becomes `[redacted]` while
// the text around it stays; a marker such as `password` or `sk-` goes together with the rest of
// its line, whatever the case of its letters. `key` alone is no marker, and `bearer` inside a
// longer word is none either.
TEST (LogRedaction, EveryMarkerAndEveryLongRunIsRedacted)
{
    const juce::String hex40 ("0123456789abcdef0123456789abcdef01234567");
    struct Case
    {
        juce::String line, expected;
    };
    // Letters, digits and `+/=_-` continue a run, and so do letters outside ASCII. In the second
    // case `key=` and the 40 hex digits form one run of 44, so `key=` goes too. The ZamComp path
    // has 26 characters and stays readable.
    const Case cases[] = {
        { "Authorization: Bearer x1", "[redacted]" },
        { "user=ann key=" + hex40, "user=ann [redacted]" },
        { juce::String::repeatedString ("a", 31), juce::String::repeatedString ("a", 31) },
        { juce::String::repeatedString ("a", 32), "[redacted]" },
        { "x " + juce::String::repeatedString ("Ab1+/=_-", 9) + " y", "x [redacted] y" },
        { "two " + juce::String::repeatedString ("z", 40) + " and " + juce::String::repeatedString ("q", 33), "two [redacted] and [redacted]" },
        { juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")), 32), "[redacted]" },
        { "opened /usr/lib/vst3/ZamComp.vst3 fine", "opened /usr/lib/vst3/ZamComp.vst3 fine" },
        { "set api_key=abc", "set [redacted]" },
        { "APIKEY 5", "[redacted]" },
        { "the Api-Key header", "the [redacted]" },
        { "refresh token expired", "refresh [redacted]" },
        { "client secret: s", "client [redacted]" },
        { "PASSWORD=hunter2", "[redacted]" },
        { "no authorization header", "no [redacted]" },
        { "use bearer abc", "use [redacted]" },
        { "key sk_live_1 end", "key [redacted]" },
        { "key sk-abc end", "key [redacted]" },
        { "pat ghp_abc end", "pat [redacted]" },
        { "beareryes stays", "beareryes stays" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ui::redactLogLine (c.line), c.expected) << c.line;
}

TEST_F (PluginFoldersAndReportsTest, LogTailIsCutRedactedAndCounted)
{
    // With nothing written yet the log reads as empty, and the count is 0 rather than 1 for a
    // single empty line.
    EXPECT_EQ (ui::readHostEventLog(), "");
    EXPECT_EQ ((int) call ("bugReportInfo")["logLines"], 0);

    juce::MemoryOutputStream bytes;
    for (int i = 0; i < 1000; ++i)
        bytes << "12:00:00.000 line " << i << (i % 10 == 0 ? " password=hunter2" : "") << "\n";
    // Binary data and a very long line near the end.
    const unsigned char binary[] = { 'b', 'i', 'n', 0, 1, 0xff, 0xfe, 0xc3, 0x28, 'x', '\r', '\n' };
    // Written as raw bytes, because text could not carry the zero and the invalid UTF-8. 0xc3
    // announces a two-byte character that 0x28 cannot complete, so 0xc3 is dropped while 0x28, an
    // opening parenthesis, stays.
    bytes.write (binary, sizeof (binary));
    // The 100000 characters of short words survive in full: a line is not cut for its length, and
    // the spaces keep runs below 32. The 5000 Qs are one run and shrink to one `[redacted]`.
    bytes << juce::String::repeatedString ("word ", 20000) << juce::String::repeatedString ("Q", 5000) << "\n";
    bytes << "12:00:01.000 last api_key=abc\n";
    writeLog (bytes.getMemoryBlock());

    const auto log = ui::readHostEventLog();
    // A closing line feed would give an empty last token, so finding the final record at index 199
    // also shows that the log ends without one.
    const auto lines = juce::StringArray::fromTokens (log, "\n", "");
    EXPECT_EQ (lines.size(), 200);
    EXPECT_EQ (lines[199], "12:00:01.000 last [redacted]");
    EXPECT_EQ (lines[198], juce::String::repeatedString ("word ", 20000) + "[redacted]");
    EXPECT_EQ (lines[197], "bin(x"); // the NUL, the control character, the stray bytes and the CR are gone
    EXPECT_EQ (lines[196], "12:00:00.000 line 999");
    EXPECT_EQ (lines[0], "12:00:00.000 line 803");
    EXPECT_EQ (lines[7], "12:00:00.000 line 810 [redacted]");
    EXPECT_FALSE (log.contains ("hunter2"));
    EXPECT_EQ ((int) call ("bugReportInfo")["logLines"], 200);

    // Only the last 256 KB are read: the start of a larger file never shows.
    writeLog ("first line\n" + juce::String::repeatedString ("x\n", 150000) + "end\n");
    // The file has 11 + 300000 + 4 = 300015 bytes against a window of 262144.
    const auto tail = ui::readHostEventLog();
    EXPECT_FALSE (tail.contains ("first line"));
    EXPECT_TRUE (tail.endsWith ("x\nend"));
}

TEST_F (PluginFoldersAndReportsTest, ReportContextNamesVersionPresetAndChain)
{
    {
        auto& intent = processor.getIntent();
        // Held for the inner scope alone, so the lock is free again before `bugReportInfo` asks
        // for the context.
        const juce::ScopedLock sl (intent.getLock());
        intent.presetName = "Clean Lead Vocal";
    }
    const auto info = call ("bugReportInfo");
    EXPECT_EQ (reportKeys (info), juce::StringArray ({ "context", "logLines" }));
    const auto& context = info["context"];
    EXPECT_EQ (reportKeys (context), juce::StringArray ({ "version", "os", "daw", "preset", "chain" }));
    EXPECT_EQ (context["version"].toString(), "4.0.0");
    EXPECT_EQ (context["os"].toString(), juce::SystemStats::getOperatingSystemName());
    // The host's name depends on what runs the test, so just the closing parenthesis is checked.
    EXPECT_TRUE (context["daw"].toString().endsWith (")"));
    EXPECT_EQ (context["preset"].toString(), "Clean Lead Vocal");
    EXPECT_EQ (context["chain"].toString(), "");
}

TEST_F (PluginFoldersAndReportsTest, ReportBodiesCarryTheLogOnlyWhenAsked)
{
    CommandServerStandIn server;
    ASSERT_EQ (server.error(), "");
    ui::PrefsStore::set (ui::BugReportServer::preferenceKey, server.baseUrl() + "/");
    writeLog ("12:00:00.000 opened the editor\n12:00:00.100 token=abc\n");

    // Empty descriptions are answered at once and send nothing.
    const auto empty = call ("bugReport", { { "description", "   " }, { "includeLog", true } });
    EXPECT_EQ (juce::JSON::toString (empty, true), R"({"ok": false, "error": "Please describe the problem."})");

    // Replies are used in order, one per request. The ids are text in one and a number in the
    // next, and reach the caller in the type the server chose.
    ASSERT_TRUE (server.script (R"([{"status": 200, "json": {"ok": true, "id": "R-17"}},
                                    {"status": 200, "json": {"ok": true, "id": 18}},
                                    {"status": 200, "json": {"ok": true, "id": "R-19"}}])"));
    const auto sent = report ({ { "description", "  It crackles \n" }, { "email", " ann@example.org " }, { "includeLog", true } });
    EXPECT_EQ (juce::JSON::toString (sent, true), R"({"ok": true, "id": "R-17"})");
    // Leaving out `includeLog` counts as true, so this report carries the log. It also shows the
    // length limit: 5000 characters are cut to 4000.
    const auto absent = report ({ { "description", juce::String::repeatedString ("d", 5000) } });
    EXPECT_EQ (juce::JSON::toString (absent, true), R"({"ok": true, "id": 18})");
    report ({ { "description", "No log" }, { "includeLog", false } });

    const auto requests = server.requests();
    ASSERT_EQ (requests.size(), 3u);
    for (const auto& request : requests)
    {
        EXPECT_EQ (request["method"].toString(), "POST");
        EXPECT_EQ (request["path"].toString(), "/bug-report");
        EXPECT_EQ (CommandServerStandIn::header (request, "Content-Type").toString(), "application/json");
        EXPECT_FALSE (request["body"].toString().containsChar ('\n')); // one line
    }

    const auto first = juce::JSON::parse (requests[0]["body"].toString());
    EXPECT_EQ (reportKeys (first), juce::StringArray ({ "description", "email", "includeLog", "log", "context" }));
    EXPECT_EQ (first["description"].toString(), "It crackles");
    EXPECT_EQ (first["email"].toString(), "ann@example.org");
    EXPECT_TRUE ((bool) first["includeLog"]);
    // The second line keeps its time stamp, as redaction starts at the marker `token`.
    EXPECT_EQ (first["log"].toString(), "12:00:00.000 opened the editor\n12:00:00.100 [redacted]");
    EXPECT_EQ (reportKeys (first["context"]), juce::StringArray ({ "version", "os", "daw", "preset", "chain" }));

    const auto second = juce::JSON::parse (requests[1]["body"].toString());
    EXPECT_EQ (second["description"].toString().length(), 4000);
    EXPECT_TRUE ((bool) second["includeLog"]);
    EXPECT_TRUE (second["log"].toString().startsWith ("12:00:00.000 opened"));

    const auto third = juce::JSON::parse (requests[2]["body"].toString());
    // With `includeLog` false the `log` key is missing altogether rather than empty, whereas
    // `email` is sent even though none was given.
    EXPECT_EQ (reportKeys (third), juce::StringArray ({ "description", "email", "includeLog", "context" }));
    EXPECT_FALSE ((bool) third["includeLog"]);
}

TEST_F (PluginFoldersAndReportsTest, EachServerFailureBecomesItsMessage)
{
    CommandServerStandIn server;
    ASSERT_EQ (server.error(), "");
    ui::PrefsStore::set (ui::BugReportServer::preferenceKey, server.baseUrl());
    // Ends the stalled and the endless reply soon, well inside the 5 seconds allowed for a case
    // and the 10 that `report` waits. The fixture restores the old value.
    ui::BugReportServer::timeLimit() = 400;
    const juce::String noConnection ("No connection to the report server. Check your internet and try again.");

    struct Case
    {
        const char* step;
        juce::String error;
    };
    // The status counts before the body: 503 fails even with `ok` true. A 200 needs `ok` as a real
    // boolean, so the text "yes" fails like garbage does, and a refusal shows the server's own
    // `error_description`. Replies that are dropped, stalled, endless or 70000 bytes long read as
    // a missing connection.
    const Case cases[] = {
        { R"({"status": 200, "json": {"ok": false, "error_description": "Reports are paused today."}})", "Reports are paused today." },
        { R"({"status": 500, "json": {"ok": false}})", "The report server answered 500. Please try again later." },
        { R"({"status": 503, "json": {"ok": true, "id": 4}})", "The report server answered 503. Please try again later." },
        { R"({"status": 200, "text": "<html>garbage</html>"})", "The report server answered 200. Please try again later." },
        { R"({"status": 200, "json": {"ok": "yes"}})", "The report server answered 200. Please try again later." },
        { R"({"redirect": true})", "The report server answered 302. Please try again later." },
        { R"({"drop": true})", noConnection },
        { R"({"stall": true})", noConnection },
        { R"({"endless": true})", noConnection },
        { R"({"bytes": 70000})", noConnection },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.step);
        ASSERT_TRUE (server.script (juce::String ("[") + c.step + "]"));
        const auto before = server.requests().size();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto answer = report ({ { "description", "It crackles" }, { "includeLog", false } });
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0);
        // Both sides pass through the same JSON writer, which also quotes the message, so spacing
        // and escapes cannot cause a false difference.
        EXPECT_EQ (juce::JSON::toString (answer, true), juce::JSON::toString (juce::JSON::parse ("{\"ok\": false, \"error\": " + juce::JSON::toString (c.error) + "}"), true));
        EXPECT_EQ (server.requests().size(), before + 1); // no redirect followed, nothing retried
    }

    // Nothing listens there.
    ui::PrefsStore::set (ui::BugReportServer::preferenceKey, "http://127.0.0.1:" + juce::String (CommandServerStandIn::closedPort()));
    EXPECT_EQ (report ({ { "description", "It crackles" } })["error"].toString(), noConnection);
}

TEST_F (PluginFoldersAndReportsTest, TheAnswerArrivesEvenWhenTheEditorClosedMeanwhile)
{
    CommandServerStandIn server;
    ASSERT_EQ (server.error(), "");
    ui::PrefsStore::set (ui::BugReportServer::preferenceKey, server.baseUrl());
    ASSERT_TRUE (server.script (R"([{"status": 200, "json": {"ok": true, "id": "R-21"}}])"));

    auto* payload = new juce::DynamicObject();
    payload->setProperty ("description", "It crackles");
    auto answers = std::make_shared<std::vector<juce::var>>();
    // Called directly because `report` returns once the answer is in, and the editor must close
    // before that. The callback owns its share of `answers` and refers to neither the editor nor
    // the fixture.
    editor->handleKivHost ({ juce::var ("bugReport"), juce::var (payload) }, [answers] (juce::var answer) { answers->push_back (answer); });
    EXPECT_TRUE (answers->empty()); // the exchange runs on its own thread
    // From here `editor` is null, so `call` and `report` cannot be used in the rest of this test.
    editor.reset();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! answers->empty(); }, 10000));
    runMessageLoopFor (20);
    ASSERT_EQ (answers->size(), 1u);
    EXPECT_EQ (juce::JSON::toString (answers->front(), true), R"({"ok": true, "id": "R-21"})");
}

TEST (BugReportServer, OnlySecureOrLoopbackAddressesReceiveReports)
{
    // Plain http passes for loopback hosts, where a report stays on the machine; a remote host
    // needs https.
    for (const char* url : { "https://reports.example.com", "https://reports.example.com/v2", "http://127.0.0.1:8080", "http://localhost:9000/x" })
        EXPECT_TRUE (ui::BugReportServer::isUsableBaseUrl (url)) << url;
    for (const char* url : { "http://reports.example.com", "https://", "https:///path", "ftp://reports.example.com", "https://user@example.com",
                             "http://127.0.0.1@example.com", "http://127.0.0.1.example.com", "https://a b.com", "file:///etc/passwd", "" })
        EXPECT_FALSE (ui::BugReportServer::isUsableBaseUrl (url)) << url;
}

} // namespace zarvik::test
