/*
 * Checks the store that keeps preferences as one JSON file in the profile folder: defaults, key
 * lengths, damaged files, a reader on another thread and a folder that cannot be written. A
 * temporary home holds that folder for the length of a test. `set` writes the file and raises a
 * revision number, `get` returns the stored value or the default passed in, and `parse` reads a
 * given file, which lets a test see what reached the disk.
 */
#include "support/TempHome.h"

#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zarvik;
using namespace zarvik::ui;

namespace
{
class Prefs : public ::testing::Test
{
protected:
    juce::File file() const { return profileFolder().getChildFile ("prefs.json"); }

    // A fixture member, so it is in place before the test body first touches the store and stays
    // until the body has ended.
    test::TempHome home;
};

// A file that cannot be read gives an empty block, just like an empty file, so existence has to be
// checked separately.
juce::MemoryBlock bytesOf (const juce::File& f)
{
    juce::MemoryBlock b;
    f.loadFileAsData (b);
    return b;
}
} // namespace

TEST_F (Prefs, ReadsDefaultsUntilWrittenThenKeepsEveryKeyAsWritten)
{
    const auto folder = test::TempHome::appData().getChildFile ("KIV Zuri/Profile");
    EXPECT_TRUE (folder.isAChildOf (home.folder()));
    EXPECT_EQ (profileFolder(), folder);
    EXPECT_TRUE (folder.isDirectory());

    EXPECT_TRUE ((bool) PrefsStore::get ("autotuneLowLatency", true));
    EXPECT_EQ (PrefsStore::get ("aiConfidence", "low").toString(), "low");
    EXPECT_FALSE (file().exists()) << "a read never creates the file";

    // The counter may have moved in earlier tests, so the growth is compared. Four calls on three
    // keys raise it by 4: replacing a value counts as well.
    const int before = PrefsStore::revision();
    PrefsStore::set ("builtinOnly", true);
    PrefsStore::set ("undoHistory", "30");
    PrefsStore::set ("uiScale", 1.25);
    PrefsStore::set ("builtinOnly", false);
    EXPECT_EQ (PrefsStore::revision(), before + 4);

    EXPECT_FALSE ((bool) PrefsStore::get ("builtinOnly", true));
    // A value written as text stays text; the cast on the next line is what turns "30" into a
    // number.
    EXPECT_TRUE (PrefsStore::get ("undoHistory", 50).isString());
    EXPECT_EQ ((int) PrefsStore::get ("undoHistory", 50), 30);
    EXPECT_EQ ((double) PrefsStore::get ("uiScale", 1.0), 1.25);
    EXPECT_EQ ((int) PrefsStore::get ("pillCount", 5), 5);

    // Indented JSON with CR LF line ends; a replaced key keeps its place, a new one goes last.
    const auto text = file().loadFileAsString();
    EXPECT_GE (text.indexOf ("\r\n"), 0);
    // `containsAnyOf` looks for either character, so once the pairs are removed a lone CR or LF
    // would show.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";
    // Two braces and three members make the five lines.
    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 5) << "one member a line";
    EXPECT_LT (text.indexOf ("builtinOnly"), text.indexOf ("undoHistory"));
    EXPECT_LT (text.indexOf ("undoHistory"), text.indexOf ("uiScale"));
}

TEST_F (Prefs, KeysOfOneTo64CharactersAreStoredAndOthersDroppedWithoutARevision)
{
    struct Case
    {
        juce::String key;
        bool stored;
    };
    for (const auto& c : { Case { "k", true }, Case { juce::String::repeatedString ("k", 64), true },
                           Case { juce::String::repeatedString ("k", 65), false }, Case { "", false } })
    {
        // Taken anew for each case, because the stored keys before it have already raised the
        // counter.
        const int before = PrefsStore::revision();
        PrefsStore::set (c.key, 7);
        EXPECT_EQ (PrefsStore::revision(), before + (c.stored ? 1 : 0)) << c.key.length();
        EXPECT_EQ (PrefsStore::parse (file()).getDynamicObject()->hasProperty (c.key), c.stored) << c.key.length();
    }
}

TEST_F (Prefs, FilesThatAreNotAnObjectReadAsEmptyAreNeverRewrittenByAReadAndAreKeptAside)
{
    juce::MemoryBlock binary;
    // Appends the first byte of `i` in memory, which on a little-endian machine runs through the
    // values 0 to 255.
    for (int i = 0; i < 256; ++i)
        binary.append (&i, 1);
    const char invalidUtf8[] = "{ \"p\xff\": 3 }";
    // Valid JSON, so its size alone is the reason to refuse it: the padding by itself takes
    // 4194304 bytes.
    const auto huge = "{ \"pillCount\": 3, \"pad\": \"" + juce::String::repeatedString ("a", 4 * 1024 * 1024) + "\" }";

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        bool keptAside;
    };
    const auto text = [] (const juce::String& s) { return juce::MemoryBlock (s.toRawUTF8(), s.getNumBytesAsUTF8()); };
    // Blank files are simply overwritten, while the other contents are kept as `prefs.json.bad` by
    // the next `set`. Several hold `pillCount` 3, so a partly salvaged file would show as 3
    // instead of the default 5.
    const Case cases[] = {
        { "empty", {}, false },
        { "white space", text (" \r\n\t"), false },
        { "malformed", text ("{ \"pillCount\": 3,"), true },
        { "array", text ("[ { \"pillCount\": 3 } ]"), true },
        { "scalar", text ("42"), true },
        { "binary", binary, true },
        { "not UTF-8", juce::MemoryBlock (invalidUtf8, sizeof (invalidUtf8) - 1), true },
        { "nested past any sane depth", text (juce::String::repeatedString ("[", 200000)), true },
        { "larger than a settings file may be", text (huge), true },
    };

    for (const auto& c : cases)
    {
        // Both files go first, or a copy kept aside by the previous case would be taken for this
        // one's.
        file().deleteFile();
        profileFolder().getChildFile ("prefs.json.bad").deleteFile();
        file().replaceWithData (c.bytes.getData(), c.bytes.getSize());

        // From the second case on, the store last held 4 for this key. Getting 5 shows that it
        // noticed a file replaced without going through `set`.
        EXPECT_EQ ((int) PrefsStore::get ("pillCount", 5), 5) << c.name;
        const auto parsed = PrefsStore::parse (file());
        ASSERT_NE (parsed.getDynamicObject(), nullptr) << c.name;
        EXPECT_EQ (parsed.getDynamicObject()->getProperties().size(), 0) << c.name;
        EXPECT_EQ (bytesOf (file()), c.bytes) << c.name << ": a read leaves the file alone";

        PrefsStore::set ("pillCount", 4);
        EXPECT_EQ ((int) PrefsStore::get ("pillCount", 5), 4) << c.name;
        EXPECT_EQ (PrefsStore::parse (file()).getDynamicObject()->getProperties().size(), 1) << c.name;
        const auto kept = profileFolder().getChildFile ("prefs.json.bad");
        EXPECT_EQ (kept.existsAsFile(), c.keptAside) << c.name;
        if (c.keptAside)
        {
            EXPECT_EQ (bytesOf (kept), c.bytes) << c.name;
        }
    }

    // A missing file parses to an empty object, not to null, so the result can be used without a
    // check.
    EXPECT_EQ (PrefsStore::parse (profileFolder().getChildFile ("missing.json")).getDynamicObject()->getProperties().size(), 0);
    EXPECT_FALSE (profileFolder().getChildFile ("missing.json").exists());
}

TEST_F (Prefs, AReaderRacingTheWriterAlwaysSeesAWholeFile)
{
    PrefsStore::set ("n", 0);
    PrefsStore::set ("scanFolders", juce::StringArray ({ "/a/first folder", "/b/second folder" }));

    constexpr int writes = 150;
    std::atomic<bool> done { false };
    // Plain ints are enough: the reader thread alone changes them, and the test reads them after
    // `join`.
    int torn = 0, reads = 0, backwards = 0;
    std::thread reader ([&]
                        {
                            int last = 0;
                            while (! done.load())
                            {
                                const auto n = PrefsStore::get ("n", -1);
                                const int value = (int) n;
                                // Adds 1 when a read fell back to the default -1 or found the
                                // folder list without its two entries, as a half-written file
                                // would cause.
                                torn += n.isVoid() || value < 0 || PrefsStore::get ("scanFolders", {}).size() != 2;
                                // The writer counts upwards, so a value below the highest one seen
                                // would be stale data.
                                backwards += value < last;
                                last = juce::jmax (last, value);
                                ++reads;
                            }
                        });

    const int before = PrefsStore::revision();
    for (int i = 1; i <= writes; ++i)
        PrefsStore::set ("n", i);
    done = true;
    reader.join();

    EXPECT_EQ (PrefsStore::revision(), before + writes);
    // Without a single read the two zero counts below would prove nothing.
    EXPECT_GT (reads, 0);
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ ((int) PrefsStore::get ("n", -1), writes);
    // The one entry is `prefs.json` itself.
    EXPECT_EQ (profileFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "no temporary file is left behind";
}

TEST_F (Prefs, AFolderThatCannotBeWrittenLosesTheWriteQuietlyAndChangesNothing)
{
    // A plain file where the profile folder should be: nothing can be created under it.
    const auto folder = test::TempHome::appData().getChildFile ("KIV Zuri/Profile");
    folder.getParentDirectory().createDirectory();
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    const int before = PrefsStore::revision();
    PrefsStore::set ("lowCpu", true);
    // The revision rises although the write failed, so it tells readers to look again, not that a
    // value was stored.
    EXPECT_EQ (PrefsStore::revision(), before + 1) << "readers re-read and see the unchanged file";
    EXPECT_FALSE ((bool) PrefsStore::get ("lowCpu", false));
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
}
