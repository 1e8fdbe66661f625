/*
 * Checks how the plug-in catalog loads, repairs and saves its files in the hosting folder, and how
 * the scan log is written. A test first puts a cache, a blacklist or a marker file on disk, then
 * calls acquire(), which reads them, and compares the list in memory with the files left behind.
 * The order matters: the catalog is shared while someone holds it, so files must be in place
 * before the first acquire(), and all references must be gone before a reload can be observed.
 */
#include "ScanTestEnv.h"

#include <regex>

namespace
{
using zarvik::test::ScanTestEnv;
namespace host = zarvik::host;

// The uniqueId is the same for each entry, so entries in one list differ by their file or
// identifier, which has to be distinct.
juce::PluginDescription type (const juce::String& name, const juce::String& maker, const juce::String& id, const juce::String& format = "VST3")
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.manufacturerName = maker;
    d.pluginFormatName = format;
    d.fileOrIdentifier = id;
    d.uniqueId = 1234;
    return d;
}

class CatalogFiles : public ScanTestEnv
{
protected:
    // Call this before acquire(). With `migrated` true the marker file is present and the load
    // leaves the blacklist alone; with false no marker is written, so the migration runs if the
    // folder has none yet. The function returns void because ASSERT_TRUE needs that, and a failed
    // assertion leaves just this helper, not the calling test.
    void writeCache (const std::vector<juce::PluginDescription>& types, const juce::StringArray& blacklisted, bool migrated)
    {
        juce::KnownPluginList l;
        for (const auto& t : types)
            l.addType (t);
        for (const auto& b : blacklisted)
            l.addToBlacklist (b);
        hosting().createDirectory();
        ASSERT_TRUE (l.createXml()->writeTo (hostingFile ("known-plugins.xml")));
        if (migrated)
            hostingFile ("blocklist-migrated-3.0.2").replaceWithText ("0");
    }

    static juce::StringArray names (const host::PluginCatalog& c)
    {
        juce::StringArray n;
        for (const auto& t : c.list.getTypes())
            n.add (t.name);
        // The case-sensitive sort makes the comparison independent of the order in which the list
        // stores its entries.
        n.sort (false);
        return n;
    }
};
} // namespace

TEST_F (CatalogFiles, HostingFolderComesFromTheEnvironmentOnlyWhenAbsolute)
{
    const auto custom = root.getChildFile ("custom/hosting");
    setEnv ("KIV_RACK_HOSTING_DIR", custom.getFullPathName());
    EXPECT_EQ (host::hostingDirectory(), custom);
    // The test never creates this folder, so its existence shows that hostingDirectory() does.
    EXPECT_TRUE (custom.isDirectory());
    EXPECT_EQ (host::knownPluginsFile(), custom.getChildFile ("known-plugins.xml"));
    EXPECT_EQ (host::scanInProgressFile(), custom.getChildFile ("scan-in-progress.txt"));

    const auto fallback = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KIV Zuri/Hosting");
    ASSERT_TRUE (fallback.isAChildOf (home())); // the test's own home, never the real one
    for (const char* ignored : { "relative/hosting", "", "./x" })
    {
        setEnv ("KIV_RACK_HOSTING_DIR", ignored);
        EXPECT_EQ (host::hostingDirectory(), fallback) << ignored;
    }
    EXPECT_TRUE (fallback.isDirectory());

    // A leading ~ counts as absolute and resolves against the test's home folder, unlike the
    // relative paths above.
    setEnv ("KIV_RACK_HOSTING_DIR", "~/tilde-hosting");
    EXPECT_EQ (host::hostingDirectory(), home().getChildFile ("tilde-hosting"));
}

// An Audio Unit identifier ends in type, subtype and manufacturer, and only the last field
// decides: "aufx,appl,abcd" has appl as its subtype and is not Apple's. Paths count when they lie
// under /System/Library, not under plain /Library. Letter case is ignored for both.
TEST_F (CatalogFiles, AppleAndSystemIdentifiers)
{
    const struct
    {
        const char* id;
        bool apple;
    } cases[] = {
        { "AudioUnit:Effects/aufx,dcmp,appl", true },
        { "audiounit:Synths/aumu,dls ,APPL", true },
        { "/System/Library/Components/CoreAudio.component", true },
        { "/system/library/x.vst3", true },
        { "/Library/Audio/Plug-Ins/VST3/Any.vst3", false },
        { "AudioUnit:Effects/aufx,abcd,Abcd", false },
        { "AudioUnit:Effects/aufx,appl,abcd", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::isAppleAudioUnitId (c.id), c.apple) << c.id;
}

TEST_F (CatalogFiles, ACacheWithOnlyBlacklistedFilesLoadsAsEmptyAndKeepsTheBlacklist)
{
    // The marker must be there, or the migration would lift /x/Bad.vst3 and the blacklist check
    // below would fail.
    writeCache ({}, { "/x/Bad.vst3" }, true);
    auto catalog = host::PluginCatalog::acquire();
    EXPECT_EQ (catalog->list.getNumTypes(), 0);
    EXPECT_EQ (catalog->list.getBlacklistedFiles(), juce::StringArray ({ "/x/Bad.vst3" }));
    EXPECT_EQ (readText (hostingFile ("scan-incomplete.txt")), "ignored empty plugin cache");
    EXPECT_TRUE (catalog->scanIncompleteFile());
}

TEST_F (CatalogFiles, ApplesOwnEntriesAreDroppedAtLoad)
{
    // The first entry is dropped for its identifier and the second for its maker. The maker
    // comparison is case-sensitive, so "apple" stays, while identifiers are matched in any letter
    // case.
    writeCache ({ type ("AppleAU", "Maker", "AudioUnit:Effects/aufx,dcmp,appl", "AudioUnit"),
                  type ("ByApple", "Apple", "/x/ByApple.vst3"),
                  type ("LowerApple", "apple", "/x/LowerApple.vst3"),
                  type ("Other", "Maker", "/x/Other.vst3") },
                {}, true);
    auto catalog = host::PluginCatalog::acquire();
    EXPECT_EQ (names (*catalog), juce::StringArray ({ "LowerApple", "Other" }));
    // The cache file keeps them until the next save.
    EXPECT_TRUE (readText (hostingFile ("known-plugins.xml")).contains ("AppleAU"));
}

TEST_F (CatalogFiles, TheBlocklistMigrationRunsOncePerHostingFolder)
{
    // Of the four blocked entries the three file paths are lifted and the Apple identifier stays
    // blocked, which gives the 3 in the note and in the marker.
    writeCache ({ type ("Other", "Maker", "/x/Other.vst3") },
                { "/x/A.vst3", "/x/B.vst3", "/x/C.vst3", "AudioUnit:Effects/aufx,dcmp,appl" }, false);
    // A is both blocked and named as being scanned. After the load it must be off the blacklist
    // and this file must be gone.
    hostingFile ("scan-in-progress.txt").replaceWithText ("/x/A.vst3\n");

    {
        // The inner scope drops the last reference, so the acquire() further down loads from disk
        // again instead of returning this object.
        auto catalog = host::PluginCatalog::acquire();
        EXPECT_EQ (catalog->list.getBlacklistedFiles(), juce::StringArray ({ "AudioUnit:Effects/aufx,dcmp,appl" }));
    }
    EXPECT_EQ (readText (hostingFile ("scan-incomplete.txt")), "3.0.2 migration: lifted 3 blocked plugin(s)");
    EXPECT_EQ (readText (hostingFile ("blocklist-migrated-3.0.2")), "3");
    EXPECT_FALSE (hostingFile ("scan-in-progress.txt").exists());
    // The migration also rewrites the cache file, so the lifted entries do not come back with the
    // next load.
    EXPECT_FALSE (readText (hostingFile ("known-plugins.xml")).contains ("/x/A.vst3"));

    // With the note removed, its return would reveal a second migration. The cache text is kept
    // for the same purpose: a second load must leave it unchanged.
    hostingFile ("scan-incomplete.txt").deleteFile();
    const auto cacheBefore = readText (hostingFile ("known-plugins.xml"));
    {
        auto catalog = host::PluginCatalog::acquire();
        EXPECT_EQ (catalog->list.getNumTypes(), 1);
    }
    EXPECT_FALSE (hostingFile ("scan-incomplete.txt").exists());
    EXPECT_EQ (readText (hostingFile ("blocklist-migrated-3.0.2")), "3");
    EXPECT_EQ (readText (hostingFile ("known-plugins.xml")), cacheBefore);
}

// Having nothing to load is not treated as an incomplete scan: the marker records 0 lifted
// entries, and neither a note nor a cache file appears.
TEST_F (CatalogFiles, AFirstLoadOfAnEmptyFolderOnlyWritesTheMarker)
{
    auto catalog = host::PluginCatalog::acquire();
    EXPECT_EQ (readText (hostingFile ("blocklist-migrated-3.0.2")), "0");
    EXPECT_FALSE (hostingFile ("scan-incomplete.txt").exists());
    EXPECT_FALSE (hostingFile ("known-plugins.xml").exists());
    EXPECT_FALSE (catalog->scanIncompleteFile());
}

TEST_F (CatalogFiles, CorruptOrHostileCachesLoadWithoutHarm)
{
    juce::MemoryBlock noise (4096);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    juce::Random rng (42);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) rng.nextInt (256);

    // Markup characters, quotes and printf-style specifiers test the escaping, and the 2000
    // repeats test the length. The path below takes just the first 100 characters.
    const juce::String hostileName = juce::String::repeatedString ("\xe2\x80\xae<&\"'%s%n", 2000);
    auto hostile = type (hostileName, hostileName, "/x/" + hostileName.substring (0, 100) + ".vst3");

    // The hostile entry has to stay last, because the check after the loop reads the folder as the
    // final round leaves it.
    const std::function<void()> writers[] = {
        [&] { hostingFile ("known-plugins.xml").replaceWithData (noise.getData(), noise.getSize()); },
        [&] { hostingFile ("known-plugins.xml").replaceWithText ("<KNOWNPLUGINS><PLUGIN name=\"half"); },
        [&] { hostingFile ("known-plugins.xml").replaceWithText ("<KNOWNPLUGINS><PLUGIN/><BLACKLISTED/><PLUGIN name=\"x\" format=\"\"/><OTHER/></KNOWNPLUGINS>"); },
        [&] { hostingFile ("known-plugins.xml").replaceWithText ("<OTHERROOT><PLUGIN name=\"x\"/></OTHERROOT>"); },
        [&] { writeCache ({ hostile }, { hostileName }, true); },
    };

    for (const auto& write : writers)
    {
        hosting().deleteRecursively();
        hosting().createDirectory();
        // Deleting the folder also removed the marker, so it is put back to keep the migration out
        // of these rounds.
        hostingFile ("blocklist-migrated-3.0.2").replaceWithText ("0");
        write();
        auto catalog = host::PluginCatalog::acquire();
        // Saving right after a damaged load checks that whatever was accepted can also be written
        // out again.
        catalog->saveCache();
        EXPECT_LE (catalog->list.getNumTypes(), 1);
    }

    // This load reads the cache that the last round saved, so the hostile name has by now been
    // written, loaded, saved and loaded once more without a change.
    auto catalog = host::PluginCatalog::acquire();
    ASSERT_EQ (catalog->list.getNumTypes(), 1);
    EXPECT_EQ (catalog->list.getTypes()[0].name, hostileName);
}

TEST_F (CatalogFiles, ScanLogLinesGoToEveryLogAndTheHostEventSink)
{
    realHomeFolder().createDirectory();
    juce::StringArray events;
    host::setHostEventSink ([&events] (const juce::String& e) { events.add (e); });

    host::scanLog ("first line");
    host::scanLog ("second\nline");

    // The sink gets the message behind a "scan " prefix, with its line break as given and without
    // a time.
    EXPECT_EQ (events, juce::StringArray ({ "scan first line", "scan second\nline" }));

    // A line break inside a message becomes \r\n in the log, and the continuation carries no time
    // of its own. The pattern must cover the whole file, so extra lines fail too.
    const std::regex line (R"(^\d{1,2}:\d{2}:\d{2} first line\r\n\d{1,2}:\d{2}:\d{2} second\r\nline\r\n$)");
    for (const auto& log : { hostingFile ("scan.log"),
                             home().getChildFile ("Library/Logs/KIV Zuri/scan.log"),
                             realHomeFolder().getChildFile ("Library/Logs/KIV Zuri/scan.log") })
    {
        const auto text = readText (log).toStdString();
        EXPECT_TRUE (std::regex_match (text, line)) << log.getFullPathName() << ":\n" << text;
    }
}

TEST_F (CatalogFiles, ScanLogsStayBounded)
{
    const auto log = hostingFile ("scan.log");
    hosting().createDirectory();
    // 15000 lines of 100 bytes make 1,500,000 bytes, above the 1,048,576 that the assertion below
    // asks for. Writing with "\n" keeps each line at 100 bytes.
    const auto big = juce::String::repeatedString (juce::String::repeatedString ("x", 99) + "\n", 15000);
    log.replaceWithText (big, false, false, "\n");
    ASSERT_GT (log.getSize(), 1024 * 1024);

    // One new line is enough to trigger the trimming: the file falls below 307,200 bytes, keeps
    // some of its old lines and ends with the new one.
    host::scanLog ("newest");
    EXPECT_LT (log.getSize(), 300 * 1024);
    const auto text = readText (log);
    EXPECT_TRUE (text.endsWith (" newest\r\n"));
    EXPECT_TRUE (text.startsWith ("xxxx")); // cut at a line start
}

TEST_F (CatalogFiles, OneCatalogPerProcessWhileReferenced)
{
    auto a = host::PluginCatalog::acquire();
    auto b = host::PluginCatalog::acquire();
    EXPECT_EQ (a.get(), b.get());

    std::shared_ptr<host::PluginCatalog> fromThread;
    std::thread t ([&fromThread] { fromThread = host::PluginCatalog::acquire(); });
    // The join comes before fromThread is read, so the two threads do not touch it at the same
    // time.
    t.join();
    EXPECT_EQ (fromThread.get(), a.get());

    const auto* old = a.get();
    a.reset();
    b.reset();
    // All three references must be released; one left over would keep the old catalog alive.
    fromThread.reset();
    auto c = host::PluginCatalog::acquire();
    ASSERT_NE (c, nullptr);
    // The old address is not compared, since the allocator may hand out the same memory again. A
    // use count of 1 shows instead that nothing but `c` owns the catalog.
    juce::ignoreUnused (old);
    EXPECT_EQ (c.use_count(), 1);
}
