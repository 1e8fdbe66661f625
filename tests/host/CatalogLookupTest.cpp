/*
 * Exercises catalog lookup, filtering and listing on hand-made plug-in entries instead of a real
 * scan. The lookup and listing tests fill the catalog's list in a chosen order and then query it
 * by name, by identifier, as search text or as JSON, while the usability and file checks take
 * single entries. The fixture empties the list around each test, yet a twin once found is kept for
 * the process, so names used in the twin test must not be reused elsewhere. The LV2 and
 * file-presence tests need the ZamComp plug-ins installed under /usr/lib.
 */
#include "ScanTestEnv.h"

#include <gtest/gtest.h>

using namespace zarvik;

namespace
{
// Equal arguments give an equal file and unique id, so a test can call this again to rebuild an
// entry it wants to look up or remove.
juce::PluginDescription entry (const juce::String& name, const juce::String& format, int outputs = 2,
                               const juce::String& file = {}, const juce::String& maker = "Maker", bool instrument = false)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = format;
    d.manufacturerName = maker;
    d.numInputChannels = 2;
    d.numOutputChannels = outputs;
    // Without a file, the first four letters of the name become the middle code, padded with x:
    // "Comp Synth" gives Comp, and "--" has no letters and gives xxxx.
    d.fileOrIdentifier = file.isNotEmpty() ? file : "AudioUnit:Effects/aufx," + name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").paddedRight ('x', 4).substring (0, 4) + ",Mkr1";
    // Names can share that code: "DeEsser (s)" and "De-Esser Pro" both give DeEs. The list treats
    // entries with equal file and unique id as one plug-in and replaces the older, so the name is
    // hashed in to keep them apart.
    d.uniqueId = (name + format + file).hashCode();
    d.isInstrument = instrument;
    d.category = "Fx";
    return d;
}

const juce::String zamComp = "/usr/lib/vst3/ZamComp.vst3";

/** Writes a bundle whose binary begins with `header` (32-bit words, written as given). */
juce::File bundleWith (const juce::File& root, const juce::String& name, std::initializer_list<std::pair<juce::uint32, bool>> words)
{
    auto bundle = root.getChildFile (name + ".vst3");
    auto binary = bundle.getChildFile ("Contents/MacOS").getChildFile (name);
    binary.getParentDirectory().createDirectory();
    juce::MemoryOutputStream out;
    for (const auto& [word, bigEndian] : words)
    {
        // writeInt puts the low byte first, so 0xFEEDFACF lands as CF FA ED FE, while the
        // big-endian branch writes 0xCAFEBABE as CA FE BA BE. Universal headers are big-endian on
        // disk and the single-architecture ones here are little-endian, hence a flag per word.
        if (bigEndian)
            out.writeIntBigEndian ((int) word);
        else
            out.writeInt ((int) word);
    }
    binary.replaceWithData (out.getData(), out.getDataSize());
    return bundle;
}

class CatalogLookup : public test::ScanTestEnv
{
protected:
    void SetUp() override
    {
        // The base goes first so that the catalog is acquired inside the test environment.
        // Clearing then drops whatever the catalog held on arrival.
        ScanTestEnv::SetUp();
        catalog = host::PluginCatalog::acquire();
        catalog->list.clear();
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the list is emptied while the catalog is still held, and the
        // reference is dropped before the environment goes away.
        catalog->list.clear();
        catalog.reset();
        ScanTestEnv::TearDown();
    }

    /** Fills the list in the given order (the list puts each added type in front). */
    void fill (const std::vector<juce::PluginDescription>& entries)
    {
        // Walking backwards makes the list read as written: for A, B it adds B, then A in front. A
        // second call puts its entries ahead of those already listed.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            catalog->list.addType (*it);
    }

    std::shared_ptr<host::PluginCatalog> catalog;
};
} // namespace

// Only the winner is visible here, not its score, so the sums noted in the table explain why an
// entry wins but are not asserted. The list order matters for the tie alone.
TEST_F (CatalogLookup, ResolveScoresBonusesAndTies)
{
    fill ({
        entry ("Comp", "AudioUnit", 1),
        entry ("Comp", "VST3", 2, zamComp),
        entry ("DeEsser (s)", "AudioUnit", 1),
        entry ("De-Esser Pro", "AudioUnit", 1),
        entry ("Tape -> Warm", "AudioUnit", 2),
        entry ("--", "AudioUnit", 2),
        entry ("Comp Synth", "AudioUnit", 2, {}, "Maker", true),
        entry ("Trashy", "VST3", 2, root.getChildFile (".Trash/Trashy.vst3").getFullPathName()),
        entry ("Gone", "VST3", 2, "/nowhere/Gone.vst3"),
        entry ("GraphicEQ", "AudioUnit", 2, {}, "Apple"),
        entry ("Tie", "AudioUnit", 1, "AudioUnit:Effects/aufx,tie1,Mkr1"),
        entry ("Tie", "AudioUnit", 1, "AudioUnit:Effects/aufx,tie2,Mkr1"),
    });

    struct Case
    {
        const char* query;
        const char* name;   // nullptr: nothing
        const char* format;
    };
    // The "--" entry guards the prefix match: if a name of pure punctuation counted as an empty
    // key, each query would start with it. The last four rows but one cover entries that are
    // listed and match by name but must be filtered out.
    const Case cases[] {
        { "comp", "Comp", "VST3" },                // 100 + 10 + 2 against 100
        { "de-esser", "DeEsser (s)", "AudioUnit" }, // base key equals: 110 against 70
        { "tape", "Tape -> Warm", "AudioUnit" },   // 70 + 10 - 5
        { "--", nullptr, nullptr },
        { "zzz", nullptr, nullptr },                // the "--" entry is no candidate for anything
        { "comp synth", "Comp", "VST3" },          // the instrument is skipped; "compsynth" starts with "comp"
        { "trashy", nullptr, nullptr },
        { "gone", nullptr, nullptr },
        { "graphiceq", nullptr, nullptr },
        { "tie", "Tie", "AudioUnit" },
    };
    for (const auto& c : cases)
    {
        const auto found = catalog->resolve (c.query);
        if (c.name == nullptr)
        {
            EXPECT_FALSE (found.has_value()) << c.query;
            continue;
        }
        // Stops the whole test on a miss, because the next lines dereference the result.
        ASSERT_TRUE (found.has_value()) << c.query;
        EXPECT_EQ (found->name, c.name) << c.query;
        EXPECT_EQ (found->pluginFormatName, c.format) << c.query;
    }
    EXPECT_TRUE (catalog->resolve ("tie")->fileOrIdentifier.contains ("tie1")); // equal scores: the earlier entry

    // findById knows no filter: the trashed and the instrument entries are found too.
    EXPECT_EQ (catalog->findById ("TRASHY")->name, "Trashy");
    // The instrument is rebuilt rather than fetched, and its identifier string still matches. The
    // lookup above shows that findById also takes a plain name, whatever its case.
    const auto synth = entry ("Comp Synth", "AudioUnit", 2, {}, "Maker", true);
    EXPECT_EQ (catalog->findById (synth.createIdentifierString())->name, "Comp Synth");
    EXPECT_FALSE (catalog->findById ("nothing").has_value());
    EXPECT_FALSE (catalog->findById ({}).has_value());
}

// The names differ by a hyphen, so the pair must be matched on a normalised name and not on equal
// strings.
TEST_F (CatalogLookup, TwinIsTheCatalogsOwnVst3OfTheSameNameAndIsLookedUpOncePerProcess)
{
    fill ({
        entry ("KIV Demon Twin (s)", "AudioUnit", 1),
    });
    // Listed as an instrument and with its file gone: neither matters for the twin.
    fill ({
        entry ("KIV-Demon Twin (s)", "VST3", 2, "/nowhere/KIV Demon.vst3", "KIV", true),
    });

    // The VST3 could not win by itself, being an instrument whose file is missing. It can come
    // back only by way of the Audio Unit that matched the query.
    auto found = catalog->resolve ("kiv demon twin");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->pluginFormatName, "VST3");
    EXPECT_EQ (found->name, "KIV-Demon Twin (s)");

    // The answer is kept for the process, even after the VST3 leaves the list.
    catalog->list.removeType (entry ("KIV-Demon Twin (s)", "VST3", 2, "/nowhere/KIV Demon.vst3", "KIV", true));
    // Only the Audio Unit is listed now, so a fresh search would return that format. Getting VST3
    // again shows the remembered answer in use.
    found = catalog->resolve ("kiv demon twin");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->pluginFormatName, "VST3");

    // No twin listed: the Audio Unit itself.
    fill ({
        entry ("KIV EQ Lonely", "AudioUnit", 2),
    });
    // The earlier Audio Unit is still listed as well. This name is new to the process, so no
    // remembered twin can affect it.
    EXPECT_EQ (catalog->resolve ("kiv eq lonely")->pluginFormatName, "AudioUnit");
}

TEST_F (CatalogLookup, UsableBundlesAndReasons)
{
    // The processor codes as they stand in the headers built below. A Mac binary is usable here
    // when it holds an x86 part, while one with arm alone, or with no part at all, is refused.
    constexpr juce::uint32 x86 = 0x01000007, arm = 0x0100000C;
    struct Case
    {
        const char* name;
        std::initializer_list<std::pair<juce::uint32, bool>> words;
        bool usable;
    };
    // A universal header is two words followed by five words per part, the processor code first.
    // In FatBoth the second code therefore sits at byte 8 + 20 = 28, and a reader that looked at
    // the first part only would refuse the bundle. FatHuge claims 0x7fffffff parts in a 12-byte
    // file, so the walk must end with the data and not with the count.
    const Case cases[] {
        { "FatBoth", { { 0xCAFEBABE, true }, { 2, true }, { arm, true }, { 0, true }, { 0, true }, { 0, true }, { 0, true }, { x86, true } }, true },
        { "FatArm", { { 0xCAFEBABE, true }, { 1, true }, { arm, true }, { 0, true }, { 0, true }, { 0, true }, { 0, true } }, false },
        { "FatNone", { { 0xCAFEBABE, true }, { 0, true } }, false },
        { "FatHuge", { { 0xCAFEBABE, true }, { 0x7fffffff, true }, { arm, true } }, false }, // a short file
        { "Macho64Arm", { { 0xFEEDFACF, false }, { arm, false } }, false },
        { "Macho64X86", { { 0xFEEDFACF, false }, { x86, false } }, true },
        { "Elf", { { 0x464C457F, false } }, true },
    };
    for (const auto& c : cases)
    {
        const auto bundle = bundleWith (root, c.name, c.words);
        // The preset text shows that a usable entry leaves the caller's reason untouched.
        juce::String reason = "kept";
        EXPECT_EQ (host::PluginCatalog::isUsable (entry (c.name, "VST3", 2, bundle.getFullPathName()), &reason), c.usable) << c.name;
        EXPECT_EQ (reason, c.usable ? "kept" : "Apple Silicon-only plugin") << c.name;
    }

    // No Contents/MacOS folder (every Linux bundle) and an empty one: usable.
    EXPECT_TRUE (host::PluginCatalog::isUsable (entry ("Zam", "VST3", 2, zamComp)));
    // A folder without a binary offers nothing to judge, and that must not count as a refusal.
    root.getChildFile ("Empty.vst3/Contents/MacOS").createDirectory();
    EXPECT_TRUE (host::PluginCatalog::isUsable (entry ("Empty", "VST3", 2, root.getChildFile ("Empty.vst3").getFullPathName())));

    juce::String reason;
    // The maker is compared without outer spaces or case. The next case has another maker but appl
    // as its last code, so either sign is enough by itself.
    EXPECT_FALSE (host::PluginCatalog::isUsable (entry ("Bandpass", "AudioUnit", 2, {}, " apple "), &reason));
    EXPECT_EQ (reason, "Apple built-in Audio Unit (not used in KIV Zuri)");
    // Cleared so that the second comparison cannot pass on the text left by the first.
    reason = {};
    EXPECT_FALSE (host::PluginCatalog::isUsable (entry ("Filter", "AudioUnit", 2, "AudioUnit:Effects/aufx,filt,appl", "Someone"), &reason));
    EXPECT_EQ (reason, "Apple built-in Audio Unit (not used in KIV Zuri)");

    // Audio Units: the registrar tells an app extension by its flags; odd identifiers never ask it.
    int asked = 0;
    host::setAudioComponentSource ([&asked]
    {
        ++asked;
        host::AudioComponentRecord r;
        r.type = 0x61756678;         // aufx
        r.subtype = 0x61707078;      // appx
        r.manufacturer = 0x4d6b7231; // Mkr1
        r.flags = 4;
        return std::vector<host::AudioComponentRecord> { r };
    });
    reason = {};
    EXPECT_FALSE (host::PluginCatalog::isUsable (entry ("Ext", "AudioUnit", 2, "AudioUnit:Effects/aufx,appx,Mkr1"), &reason));
    EXPECT_EQ (reason, "AUv3 app extension (not hosted in Zuri)");
    EXPECT_TRUE (host::PluginCatalog::isUsable (entry ("Other", "AudioUnit", 2, "AudioUnit:Effects/aufx,othr,Mkr1")));
    // One question per well-formed identifier: the answer to the first is not reused for the
    // second.
    EXPECT_EQ (asked, 2);
    // These have too few codes, a code of five characters, no codes, and one field too many. None
    // can be looked up, so they stay usable and the count remains 2.
    for (const auto* odd : { "AudioUnit:Effects/aufx,appx", "AudioUnit:Effects/aufx,appxx,Mkr1", "nothing-here", "aufx,appx,Mkr1,more" })
        EXPECT_TRUE (host::PluginCatalog::isUsable (entry ("Odd", "AudioUnit", 2, odd))) << odd;
    EXPECT_EQ (asked, 2);
}

// Both builds of one plug-in are listed, the LV2 build from its real description and the VST3
// build by hand.
TEST_F (CatalogLookup, Lv2EntriesOfTheRegistrarAreUsableAndLoseToTheVst3Build)
{
    host::setAudioComponentSource ({}); // the system's LV2 plug-ins
    // One installed LV2 bundle, offered through a folder of its own to keep the walk short.
    const auto folder = root.getChildFile ("lv2");
    folder.createDirectory();
    // Creating the link succeeds even if its target is absent. A missing installation shows up
    // later, when the number of entries is not 1.
    ASSERT_TRUE (juce::File ("/usr/lib/lv2/ZamComp.lv2").createSymbolicLink (folder.getChildFile ("ZamComp.lv2"), true));
    host::setLv2SearchPath (juce::FileSearchPath (folder.getFullPathName()));
    juce::LV2PluginFormat lv2;
    std::vector<juce::PluginDescription> entries;
    for (const auto& record : host::registeredAudioComponents (&lv2))
    {
        EXPECT_TRUE (host::PluginCatalog::isUsable (record.description)) << record.description.name;
        entries.push_back (record.description);
    }
    ASSERT_EQ (entries.size(), 1u);
    // Added last, so the VST3 build stands behind the LV2 one and cannot win by list order.
    entries.push_back (entry ("ZamComp", "VST3", 2, zamComp, "Damien Zammit"));
    fill (entries);
    // Both must fall under one maker, so the hand-made entry repeats the LV2 build's maker
    // exactly. Unlike the text search, the JSON listing keeps both builds.
    EXPECT_EQ (catalog->toJson()["makers"][0]["plugins"].size(), 2);
    const auto found = catalog->resolve ("zam comp");
    ASSERT_TRUE (found.has_value());
    EXPECT_EQ (found->pluginFormatName, "VST3");
}

TEST_F (CatalogLookup, ListedFilePresence)
{
    EXPECT_TRUE (host::isListedFilePresent (entry ("Z", "VST3", 2, zamComp)));
    // The upper-case extension is still recognised as a file path, and that file does not exist.
    EXPECT_FALSE (host::isListedFilePresent (entry ("Z", "VST3", 2, "/nowhere/Z.VST3")));
    EXPECT_FALSE (host::isListedFilePresent (entry ("Z", "VST3", 2, "/Users/a/.Trash/Z.vst3")));
    // The trash folder rules out an entry even when its text is an Audio Unit identifier. The one
    // after it names no file and counts as present.
    EXPECT_FALSE (host::isListedFilePresent (entry ("Z", "AudioUnit", 2, "AudioUnit:/.Trash/x")));
    EXPECT_TRUE (host::isListedFilePresent (entry ("Z", "AudioUnit", 2, "AudioUnit:Effects/aufx,zzzz,Mkr1")));
    // Neither an absolute path nor a .vst3 name, so it counts as present although no such file was
    // made.
    EXPECT_TRUE (host::isListedFilePresent (entry ("Z", "VST3", 2, "relative.vst3x")));
}

TEST_F (CatalogLookup, TextSearchMatchesEveryWordAndStopsAtTheLimit)
{
    std::vector<juce::PluginDescription> entries;
    for (int i = 0; i < 20; ++i)
        entries.push_back (entry ("Plug " + juce::String (i), "AudioUnit", 2, "AudioUnit:Effects/aufx,p" + juce::String (i).paddedLeft ('0', 3) + ",Mkr1"));
    entries.push_back (entry ("Warm EQ (Mono)", "AudioUnit", 2, "AudioUnit:Effects/aufx,wrm1,Mkr1", "Tone"));
    entries.push_back (entry ("Warm EQ (Stereo)", "VST3", 2, zamComp, "Tone"));
    entries.push_back (entry ("Warm Comp", "AudioUnit", 2, "AudioUnit:Effects/aufx,wrm2,Mkr1", "Tone"));
    entries.push_back (entry ("Warm EQ Synth", "AudioUnit", 2, "AudioUnit:Effects/aufx,wrm3,Mkr1", "Tone", true));
    fill (entries);

    // An empty query matches all 24 entries, so the limit of 15 is what ends the result.
    const auto all = catalog->toText ({}, 15);
    ASSERT_EQ (all.size(), 15);
    EXPECT_EQ (all[0]["name"].toString(), "Plug 0");
    EXPECT_EQ (all[0]["maker"].toString(), "Maker");
    EXPECT_EQ (all[0]["category"].toString(), "Fx");

    // The words may come in another order than in the name, and the comma only separates them.
    const auto both = catalog->toText ("eq, warm", 15);
    ASSERT_EQ (both.size(), 1); // the two builds share a shown name and maker; the synth is left out
    EXPECT_EQ (both[0]["name"].toString(), "Warm EQ");
    EXPECT_EQ (both[0]["maker"].toString(), "Tone");
    EXPECT_EQ (juce::JSON::toString (both[0], true), R"({"name": "Warm EQ", "maker": "Tone", "category": "Fx"})");

    // The maker is searched too, without regard to case. The hits are the merged "Warm EQ" and
    // "Warm Comp".
    EXPECT_EQ (catalog->toText ("TONE warm", 15).size(), 2);
    EXPECT_EQ (catalog->toText ("nothing-like-it", 15).size(), 0);
    // A query of 10,000 characters full of open brackets must be handled as plain text and simply
    // find nothing.
    EXPECT_EQ (catalog->toText (juce::String::repeatedString ("x(", 5000), 15).size(), 0);
}

TEST_F (CatalogLookup, ListingGroupsByMakerWithProgress)
{
    // Two entries with one identifier string: the identifier carries only a hash of the file,
    // and "Aa" and "BB" hash alike.
    auto twiceA = entry ("Twice", "AudioUnit", 2, "AudioUnit:Effects/aufx,Aa,Mkr1", "Beta");
    // The hash multiplies by 31 per character, so Aa gives 65 * 31 + 97 = 2112 and BB gives 66 *
    // 31 + 66 = 2112. The equal text around them keeps the full hashes equal.
    auto twiceB = entry ("Twice", "AudioUnit", 2, "AudioUnit:Effects/aufx,BB,Mkr1", "Beta");
    twiceB.uniqueId = twiceA.uniqueId;
    ASSERT_EQ (twiceA.createIdentifierString(), twiceB.createIdentifierString());
    fill ({
        entry ("Zed", "AudioUnit", 2, "AudioUnit:Effects/aufx,zed1,Mkr1", "beta"),
        entry ("Alpha One", "AudioUnit", 1, "AudioUnit:Effects/aufx,alp1,Mkr1", "Beta"),
        entry ("Nameless", "AudioUnit", 2, "AudioUnit:Effects/aufx,nml1,Mkr1", ""),
        entry ("Alpha Two", "AudioUnit", 2, "AudioUnit:Effects/aufx,alp2,Mkr1", "Beta"),
        entry ("Trashed", "VST3", 2, "/x/.Trash/T.vst3", "Beta"),
        entry ("Synth", "AudioUnit", 2, "AudioUnit:Effects/aufx,syn1,Mkr1", "Beta", true),
        twiceA,
        twiceB,
    });
    // The list compares the file text itself, which differs, so it keeps both "Twice" entries.
    // Dropping one is left to the listing.
    ASSERT_EQ (catalog->list.getNumTypes(), 8);

    const auto json = catalog->toJson();
    // The array belongs to json and is valid only as long as json lives.
    const auto* makers = json["makers"].getArray();
    ASSERT_NE (makers, nullptr);
    juce::StringArray names;
    for (const auto& m : *makers)
        names.add (m["name"].toString());
    // Makers are grouped by exact spelling and ordered by character code, B (66) before O (79)
    // before b (98). An empty maker is shown as "Other".
    EXPECT_EQ (names, juce::StringArray ({ "Beta", "Other", "beta" }));

    const auto& beta = (*makers)[0]["plugins"];
    // Of the eight, Zed and Nameless belong to other makers, the trashed file and the instrument
    // are left out, and "Twice" appears once.
    ASSERT_EQ (beta.size(), 3);
    EXPECT_EQ (beta[0]["name"].toString(), "Alpha One");
    EXPECT_EQ (beta[1]["name"].toString(), "Alpha Two");
    EXPECT_EQ (beta[2]["name"].toString(), "Twice");
    // Inputs come first: two in, one out.
    EXPECT_EQ (beta[0]["channels"].toString(), "2x1");
    EXPECT_EQ (beta[0]["id"].toString(), entry ("Alpha One", "AudioUnit", 1, "AudioUnit:Effects/aufx,alp1,Mkr1", "Beta").createIdentifierString());
    auto* first = beta[0].getDynamicObject();
    juce::StringArray keys;
    for (const auto& p : first->getProperties())
        keys.add (p.name.toString());
    // Compares names and order together, so an added, missing or moved key fails here.
    EXPECT_EQ (keys, juce::StringArray ({ "id", "name", "format", "category", "version", "channels" }));

    keys.clear();
    for (const auto& p : json.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "makers", "scanning", "current", "done", "total", "elapsedMs" }));
    EXPECT_FALSE ((bool) json["scanning"]);
    EXPECT_EQ ((double) json["elapsedMs"], 0.0);

    // A start time alone must not yield a duration; the scanning flag decides. The fields are set
    // by hand, so no scan really runs.
    catalog->scanStartMs = juce::Time::currentTimeMillis() - 5000;
    EXPECT_EQ ((double) catalog->toJson()["elapsedMs"], 0.0); // no scan runs
    catalog->scanning = true;
    catalog->filesDone = 3;
    catalog->filesTotal = 9;
    // The snapshot is taken before the flag is reset, so a failing check below cannot leave the
    // catalog marked as scanning.
    const auto running = catalog->toJson();
    catalog->scanning = false;
    catalog->scanStartMs = 0;
    // At least 5000, since the clock moves on between setting the start and reading it.
    EXPECT_GE ((double) running["elapsedMs"], 5000.0);
    EXPECT_EQ ((int) running["done"], 3);
    EXPECT_EQ ((int) running["total"], 9);
}
