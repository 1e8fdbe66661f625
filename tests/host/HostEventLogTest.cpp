/*
 * Exercises a timestamped event log on disk that a stored preference switches on and off. The
 * fixture leaves the switch off after a test, and its helpers split the file into lines and check
 * their stamps. The tests write through the logging calls and read the file back, covering the
 * switch, two threads writing together, and an old file around the size limit. That last case runs
 * in child processes, because the size is checked once per process.
 */
#include "ScanTestEnv.h"

#include "host/HostEventLog.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <thread>

using namespace zarvik;

namespace
{
class HostEventLog : public test::ScanTestEnv
{
protected:
    void TearDown() override
    {
        // The switch is cached per process; the next test's home starts with the log off.
        ui::PrefsStore::set ("hostEventLog", false);
        // Reading the switch after the write makes a value that stayed on fail here instead of
        // leaking into the next test.
        EXPECT_FALSE (host::hostEventLogEnabled());
        ScanTestEnv::TearDown();
    }

    static juce::StringArray linesOf (const juce::File& f)
    {
        // An event ends in a newline, and without trimEnd the last newline would add an empty
        // entry and put the counts off by one. A log that does not exist gives no lines.
        return juce::StringArray::fromLines (f.loadFileAsString().trimEnd());
    }

    static bool isLine (const juce::String& line, const juce::String& text)
    {
        // A stamp such as 09:05:07.042 takes 12 characters and a space follows, so the event's
        // text starts at index 13.
        static const std::regex stamped (R"(^([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9]{3} .*$)");
        return std::regex_match (line.toStdString(), stamped) && line.substring (13) == text;
    }

    static void fill (const juce::File& f, juce::int64 bytes)
    {
        // The stream appends to an existing file, so the size is exact only when the file is new.
        juce::FileOutputStream out (f);
        out.writeRepeatedByte ('x', (size_t) bytes);
    }
};
} // namespace

TEST_F (HostEventLog, WritesNothingWhileOffAndStartsOnTheNextCallOnceSwitchedOn)
{
    const auto log = host::hostEventLogFile();
    EXPECT_EQ (log, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KIV Zuri/Logs/host-events.log"));
    EXPECT_TRUE (log.isAChildOf (home()));

    host::logHostEvent ("not written");
    host::nativeEventLogStart (nullptr, nullptr, nullptr);
    host::nativeEventLogStop();
    EXPECT_FALSE (host::hostEventLogEnabled());
    EXPECT_FALSE (log.getParentDirectory().exists()) << "no folder while the log is off";

    ui::PrefsStore::set ("hostEventLog", true);
    EXPECT_TRUE (host::hostEventLogEnabled());
    const auto before = juce::Time::getCurrentTime();
    host::logHostEvent ("slot 3 loaded");
    // Each line-break character becomes one space: \n gives one and \r\n gives two, hence the
    // double space expected below.
    host::logHostEvent ("two\nlines\r\nin one event");
    host::nativeEventLogStart (nullptr, nullptr, nullptr); // no native monitor here: logs no start line

    const auto lines = linesOf (log);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (isLine (lines[0], "slot 3 loaded")) << lines[0];
    EXPECT_TRUE (isLine (lines[1], "two lines  in one event")) << lines[1];
    EXPECT_FALSE (log.loadFileAsString().contains ("\r"));

    const auto stamp = juce::Time::getCurrentTime();
    // The fields are zero-padded to a fixed width, so comparing the strings compares the times.
    const auto inRange = [&] (const juce::Time& t) { return t.formatted ("%H:%M:%S") + juce::String::formatted (".%03d", t.getMilliseconds()); };
    if (inRange (before) <= inRange (stamp)) // not across midnight
    {
        EXPECT_GE (lines[0].substring (0, 12), inRange (before));
        EXPECT_LE (lines[0].substring (0, 12), inRange (stamp));
    }

    // Any preference write moves the revision; switching off stops the very next line.
    ui::PrefsStore::set ("hostEventLog", false);
    host::logHostEvent ("after off");
    EXPECT_EQ (linesOf (log).size(), 2);

    // The catalog's scan log reaches it once the neighbours are connected.
    ui::PrefsStore::set ("hostEventLog", true);
    host::installHostingNeighbours();
    host::scanLog ("hello");
    EXPECT_TRUE (log.loadFileAsString().contains (" scan hello\n"));
}

TEST_F (HostEventLog, TwoThreadsLoggingAtOnceLeaveOnlyWholeLinesAndLoseNone)
{
    ui::PrefsStore::set ("hostEventLog", true);
    constexpr int perThread = 1000;
    const auto padding = juce::String::repeatedString ("-", 300);
    const auto writer = [&] (int thread)
    {
        for (int i = 0; i < perThread; ++i)
            host::logHostEvent ("thread " + juce::String (thread) + " line " + juce::String (i) + " " + padding);
    };
    std::thread a (writer, 1), b (writer, 2);
    a.join();
    b.join();

    const auto lines = linesOf (host::hostEventLogFile());
    ASSERT_EQ (lines.size(), 2 * perThread);
    std::set<juce::String> seen;
    for (const auto& line : lines)
    {
        const auto text = line.substring (13);
        // The text is cut from the line itself, so isLine checks only the stamp here; the padding
        // at the end shows that the line is whole.
        EXPECT_TRUE (isLine (line, text) && text.endsWith (" " + padding)) << line.substring (0, 40);
        seen.insert (text);
    }
    EXPECT_EQ ((int) seen.size(), 2 * perThread);
}

TEST_F (HostEventLog, AnOversizedLogIsDeletedByTheFirstWriteOfAProcessOnly)
{
    // Each case needs a process of its own, since the size is looked at once per process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    struct Case
    {
        // The limit is 4 MiB: a file of 4194304 bytes is kept, one byte more is deleted.
        juce::int64 size;
        bool deleted;
    };
    for (const auto c : { Case { 5000000, true }, Case { 4194304, false }, Case { 4194305, true } })
    {
        const auto firstRun = [this] (Case c)
        {
            const auto log = host::hostEventLogFile();
            log.getParentDirectory().createDirectory();
            fill (log, c.size);

            ui::PrefsStore::set ("hostEventLog", true);
            host::logHostEvent ("first");
            auto lines = linesOf (log);
            // The filler has no newline, so a kept file holds the filler and the first event on
            // one line, and only its end can be compared.
            bool ok = c.deleted ? (lines.size() == 1 && isLine (lines[0], "first"))
                                : (log.getSize() > c.size && lines[lines.size() - 1].endsWith (" first"));

            // Grown past the limit during the run, it keeps growing.
            const auto grown = log.getSize() + 5000000;
            juce::FileOutputStream (log).writeRepeatedByte ('y', 5000000);
            host::logHostEvent ("second");
            ok = ok && log.getSize() > grown && log.loadFileAsString().endsWith (" second\n");

            // _Exit skips TearDown and destructors, so the child removes its own folder.
            root.deleteRecursively();
            std::fprintf (stderr, "size %lld: %s\n", (long long) c.size, ok ? "as expected" : "wrong");
            std::fflush (stderr);
            std::_Exit (ok ? 0 : 1);
        };
        EXPECT_EXIT (firstRun (c), ::testing::ExitedWithCode (0), "as expected") << c.size;
    }
}
