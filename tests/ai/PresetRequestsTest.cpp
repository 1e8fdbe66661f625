/*
 * Checks how request text becomes a preset id, in layers: the table of browser rows, text folding,
 * name lookup, the full parse, and last the load_preset tool. The plain cases call host functions
 * directly; the fixture cases go through a host and compare the tool's reply with lastPresetId.
 * The draw source and the memory of earlier picks live outside any object, so cases that depend on
 * them install a source first and reset both at the end. Expected ids, names and counts are
 * literals that mirror the committed rows, so an edit to those rows has to be carried over here.
 */
#include "ChainHostEnv.h"

#include "ai/PresetRequests.h"

#include <map>

namespace zarvik::test
{
namespace
{
using host::BrowserPresetEntry;
using host::PresetRequest;

/** Fixes the random draws to a script of indices (then 0) and forgets earlier picks. */
struct ScriptedPresetDraws
{
    // The state is reset before the source goes in, so an artist asked for in an earlier test
    // counts as a first ask again. The lambda captures this, so the object has to stay in place,
    // uncopied, for as long as requests are parsed.
    explicit ScriptedPresetDraws (std::vector<int> script = {}) : draws (std::move (script))
    {
        host::resetPresetRequestState();
        host::setPresetDrawSource ([this] (int count)
        {
            counts.push_back (count);
            // Past the end of the script the index is 0, so a default-constructed object picks the
            // first candidate each time. drawn still advances there, which makes it a count of
            // calls and not of script entries used.
            const int next = drawn < draws.size() ? draws[drawn] : 0;
            ++drawn;
            return next;
        });
    }
    ~ScriptedPresetDraws()
    {
        // Takes the lambda out before the members it reaches through this are gone; a later draw
        // would otherwise read a dead object.
        host::setPresetDrawSource ({});
        host::resetPresetRequestState();
    }

    std::vector<int> draws;
    size_t drawn = 0;
    // Pool size passed in for each draw, in call order, so a test can tell how many draws a parse
    // made and over how many candidates.
    std::vector<int> counts;
};

// Exact match on the section title; a title that no row carries gives 0.
int browserRowsIn (const juce::String& section)
{
    int n = 0;
    for (const auto& row : host::browserPresetEntries())
        n += row.section == section ? 1 : 0;
    return n;
}
} // namespace

//==============================================================================
TEST (PresetBrowserTable, HoldsTheSectionsInBrowserOrderWithTheirParents)
{
    const auto& rows = host::browserPresetEntries();
    ASSERT_EQ (rows.size(), 165u);
    // The six counts add up to 165 (67 + 63 + 14 + 14 + 5 + 2), so together with the size check
    // above no row can sit in a section missing from this map.
    const std::map<juce::String, int> counts { { "Artist presets", 67 }, { "Adlibs", 63 }, { "Studio", 14 }, { "Doubles", 14 }, { "Templates", 5 }, { "Harmonies", 2 } };
    for (const auto& [section, count] : counts)
        EXPECT_EQ (browserRowsIn (section), count) << section;

    juce::StringArray mains;
    for (const auto& row : rows)
    {
        // Three sections hold variants of a main preset. For them a parent id and a "~" in the
        // row's own id must both be present, and for the other sections both must be absent.
        const bool variant = row.section == "Adlibs" || row.section == "Doubles" || row.section == "Harmonies";
        EXPECT_EQ (row.parentId.isNotEmpty(), variant) << row.id;
        EXPECT_EQ (row.id.contains ("~"), variant) << row.id;
        if (! variant)
            mains.add (row.id);
    }
    // A second pass, because mains has to be complete before a parent is looked up; a variant may
    // then stand ahead of its parent in the table.
    for (const auto& row : rows)
    {
        if (row.parentId.isNotEmpty())
        {
            EXPECT_TRUE (mains.contains (row.parentId)) << row.id;
            // A variant's id is its parent's id, "~" and a suffix, as in
            // "store.default-mixing-template-version-2~adlib-1". Renaming a main preset therefore
            // means renaming its variants too.
            EXPECT_TRUE (row.id.startsWith (row.parentId + "~")) << row.id;
        }
    }

    // The main list is the main rows in browser order; the bundles are ids, never rows.
    EXPECT_EQ (host::mainPresetIdList().size(), 88);
    // mains was gathered row by row, so this compares the order as well as the ids.
    EXPECT_EQ (host::browserPresetIds(), mains);
    // Artist presets, Studio and Templates make 67 + 14 + 5 = 86 rows, two fewer than the 88 ids
    // in the main list. This pack is one that has an id and no row.
    EXPECT_TRUE (host::mainPresetIdList().contains ("store.the-zelvo-pack"));
    EXPECT_FALSE (host::browserPresetIds().contains ("store.the-zelvo-pack"));

    const juce::StringArray studio { "modern_pop", "radio", "clean_vocal", "trap", "aggressive_rap", "melodic_rap", "large_space",
                                     "small_space", "wide_adlibs", "vintage", "telephone", "dry", "dark_melodic" };
    // Advances on Studio rows alone, so rows of other sections in between don't matter. The list
    // names the first 13 of the 14 Studio rows, and the size test ends the comparison there.
    int at = 0;
    for (const auto& row : rows)
        if (row.section == "Studio" && at < studio.size())
        {
            EXPECT_EQ (row.id, studio[at++]);
        }
    EXPECT_EQ (host::artistFirstWords().size(), 29);
    EXPECT_EQ (host::anotherPresetPhrases().size(), 18);
}

TEST (PresetBrowserTable, GeneratorReproducesTheCommittedRows)
{
    const juce::File source (ZURI_SOURCE_DIR);
    const juce::TemporaryFile scratch;
    // TemporaryFile hands out an unused path and creates nothing, so the same path can be turned
    // into a directory for the generator's output.
    const auto out = scratch.getFile();
    ASSERT_TRUE (out.createDirectory());

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { "python3", source.getChildFile ("tools/make_browser_presets.py").getFullPathName(), "--out",
                                                      out.getFullPathName() }));
    // Reading until the stream ends comes before the wait: a child that fills its output pipe
    // would block, and waiting first could then run into the 60 second limit.
    const auto output = generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u) << output;

    juce::MemoryBlock made, committed;
    ASSERT_TRUE (out.getChildFile ("ai/PresetBrowserRows.cpp").loadFileAsData (made));
    ASSERT_TRUE (source.getChildFile ("ai/PresetBrowserRows.cpp").loadFileAsData (committed));
    // Raw bytes are compared, so a hand edit, a changed line ending or different spacing in the
    // committed rows is enough to fail.
    EXPECT_TRUE (made == committed);
    // TemporaryFile's own cleanup deletes a single file and can't remove a directory that still
    // has content.
    out.deleteRecursively();
}

//==============================================================================
TEST (PresetTextFolding, FoldsRequestsNamesAndArtists)
{
    struct Case
    {
        const char* text;
        // Lower case, punctuation turned into spaces, accents folded to plain letters, and one
        // space at each end. Blank text therefore gives two spaces, not an empty string.
        const char* request;
        // Words such as load, store, the, my and preset are dropped, which can leave nothing, as
        // with "my_vocal preset". Accented letters are lost here instead of folded: "Zoë" becomes
        // "zo", while the request form has "zoe".
        const char* nameKey;
        // The first word of the folded text, or two for names such as "zoe amberline" and "hyper
        // pop". No check is made that an artist of that name exists: "Load the ..." gives "load".
        const char* artist;
    };
    const Case cases[] {
        { "Load the RECORDING-template, please!", " load the recording template please ", "recording template please", "load" },
        { "store.the-recording-template", " store the recording template ", "recording template", "store" },
        { "Zo\xc3\xab Amberline Honey Static", " zoe amberline honey static ", "zo amberline honey static", "zoe amberline" },
        { "Pellux \xe2\x80\x94 Glass Hours", " pellux glass hours ", "pellux glass hours", "pellux" },
        { "my_vocal preset", " my vocal preset ", "", "my" },
        { "HYPER POP v2", " hyper pop v2 ", "hyper pop v2", "hyper pop" },
        { "  ", "  ", "", "" },
    };
    for (const auto& c : cases)
    {
        // The table holds raw UTF-8 bytes, and juce::String's constructor from a char pointer
        // expects ASCII.
        const auto text = juce::String::fromUTF8 (c.text);
        EXPECT_EQ (host::normaliseRequestText (text), c.request) << c.text;
        EXPECT_EQ (host::presetNameKey (text), c.nameKey) << c.text;
        EXPECT_EQ (host::artistKeyOfName (text), c.artist) << c.text;
    }

    // A phrase's artist comes from the catalog's name, through its misheard spellings.
    EXPECT_EQ (host::artistKeyForPhrase ("sell vo"), "zelvo");
    EXPECT_EQ (host::artistKeyForPhrase ("Glass Hours"), "pellux");
    // Part of a name is enough when it points to one artist, and the answer is the full two-word
    // key.
    EXPECT_EQ (host::artistKeyForPhrase ("zoe"), "zoe amberline");
    EXPECT_EQ (host::artistKeyForPhrase ("kade"), ""); // two artists answer to it
    EXPECT_EQ (host::artistKeyForPhrase ("reverb"), "");
}

TEST (PresetTextFolding, AnotherPresetIsOneOfTheWholePhrases)
{
    for (const char* yes : { "another one", "Another one!", "next", "Give me another one.", "something else", "a-different preset" })
        EXPECT_TRUE (host::isAnotherPresetRequest (yes)) << yes;
    // One word too many is enough to fail: "next" is a phrase of its own, "next preset" is not.
    // Case, punctuation and hyphens are forgiven in the list above.
    for (const char* no : { "another one please", "next preset", "", "give me a zelvo preset" })
        EXPECT_FALSE (host::isAnotherPresetRequest (no)) << no;
}

TEST (PresetIdForName, PrefersTheWholeKeyThenTheShortestWithEveryWord)
{
    struct Case
    {
        const char* name;
        const char* id;
    };
    // The upper-case id and "the recording template preset" end at the same preset as the plain
    // name, in line with the name key dropping store, the and preset. "preset" alone leaves an
    // empty key, which must find nothing, since any name would contain all of its zero words.
    const Case cases[] {
        { "recording template", "store.the-recording-template" },
        { "STORE.THE-RECORDING-TEMPLATE", "store.the-recording-template" },
        { "the recording template preset", "store.the-recording-template" },
        { "template recording", "store.the-recording-template" }, // every word, any order
        { "zelvo rage mode", "store.zelvo-rage-mode" },
        { "oru2", "store.oru2" },
        { "quillo v2", "store.quillo-v2" },      // whole key: short words are fine
        { "v2 quillo", "" },                     // a two-letter word only matches as the whole key
        { "modern pop", "modern_pop" },
        { "preset", "" },
        { "no such thing", "" },
        { "the zelvo pack", "" }, // a bundle is no browser preset
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::presetIdForName (c.name), c.id) << c.name;
}

//==============================================================================
TEST (ParsePresetRequest, NamedPresetsSectionsAndGates)
{
    struct Case
    {
        const char* text;
        const char* id;
        const char* how;
        // Size of the pool the pick came from: 1 for a preset asked for by name, 0 when the text
        // is no preset request.
        int candidates;
        // What is left of the sentence for the next step. It can be filled without a preset: "make
        // it brighter then add reverb" yields no id but still passes on "add reverb".
        const char* followUp;
    };
    const Case cases[] {
        { "who are you", "", "", 0, "" },
        { "what's your name, load the radio preset", "", "", 0, "" },
        { "give me an adlib", "store.default-mixing-template-version-2~adlib-1", "random adlib (any artist)", 63, "" },
        { "an adlib", "store.default-mixing-template-version-2~adlib-1", "random adlib (any artist)", 63, "" },
        { "adlib", "", "", 0, "" },
        { "load the default mix v2 preset and make it darker", "store.default-mixing-template-version-2", "named preset", 1, "make it darker" },
        { "give me a double of default mix v2", "store.default-mixing-template-version-2~double-1", "random double of Default Mix v2", 3, "" },
        { "switch to a zelvo adlib", "artist.zelvo.modern_aggressive~adlib-1", "random adlib (zelvo)", 3, "" },
        { "give me a harmony", "store.drezzy-ice-cold-summer~harmony-1", "random harmony (any artist)", 2, "" },
        { "load the radio preset", "radio", "named preset", 1, "" },
        { "radio", "", "", 0, "" },                         // one word, no request word
        { "zelvo rage mode", "store.zelvo-rage-mode", "named preset", 1, "" }, // the name is most of the text
        { "i was listening to zelvo rage mode on the way to the studio today", "", "", 0, "" },
        { "make it brighter then add reverb", "", "", 0, "add reverb" },
        { "use the recording preset", "store.the-recording-template", "named preset", 1, "" },
    };
    for (const auto& c : cases)
    {
        // A fresh object for each row clears earlier picks and restarts at index 0, so rows can be
        // added or moved without changing one another's result.
        ScriptedPresetDraws draws;
        const auto request = host::parsePresetRequest (c.text);
        EXPECT_EQ (request.presetId, c.id) << c.text;
        EXPECT_EQ (request.howChosen, c.how) << c.text;
        EXPECT_EQ (request.candidateCount, c.candidates) << c.text;
        EXPECT_EQ (request.candidateIds.size(), c.candidates) << c.text;
        EXPECT_EQ (request.followUpText, c.followUp) << c.text;
    }
}

TEST (ParsePresetRequest, CandidatesFollowBrowserOrder)
{
    ScriptedPresetDraws draws ({ 2 });
    const auto request = host::parsePresetRequest ("give me a double of default mix v2");
    EXPECT_EQ (request.candidateIds, juce::StringArray ({ "store.default-mixing-template-version-2~double-1", "store.default-mixing-template-version-2~double-2",
                                                          "store.default-mixing-template-version-2~double-3" }));
    EXPECT_EQ (request.presetId, "store.default-mixing-template-version-2~double-3");
    EXPECT_EQ (request.presetName, "Default Mix v2 Double R");
    // The braces build a vector with the single element 3: exactly one draw was made, over three
    // candidates. Its index 2 gives the third id.
    EXPECT_EQ (draws.counts, std::vector<int> { 3 });
}

TEST (ParsePresetRequest, AnArtistGetsItsDefaultOnceThenAnotherPickEachTime)
{
    // The first ask uses up the 3 and still answers with the default. The second takes 1. The
    // third gets 1 twice, which is the last pick, and then 2, so five draws are gone and the final
    // 2 stays unused.
    ScriptedPresetDraws draws ({ 3, 1, 1, 1, 2, 2 });
    const juce::StringArray zelvo { "artist.zelvo.modern_aggressive", "store.the-mainstream-preset", "store.zelvo-rage-mode", "store.zelvo-melodic-nights" };

    const auto first = host::parsePresetRequest ("make me sound like zelvo");
    EXPECT_EQ (first.presetId, "artist.zelvo.modern_aggressive");
    EXPECT_EQ (first.howChosen, "default zelvo preset (first ask)");
    EXPECT_EQ (first.candidateIds, zelvo);

    const auto second = host::parsePresetRequest ("make me sound like zelvo");
    EXPECT_EQ (second.presetId, "store.the-mainstream-preset");
    EXPECT_EQ (second.howChosen, "random main preset (zelvo)");

    // The draw repeats while it gives the last pick again.
    const auto third = host::parsePresetRequest ("make me sound like sell vo"); // misheard
    EXPECT_EQ (third.presetId, "store.zelvo-rage-mode");
    EXPECT_EQ (draws.drawn, 5u);

    // A source stuck on the last pick stops after 32 more draws.
    host::setPresetDrawSource ([] (int) { return 2; });
    // Swapping the source leaves the memory of picks alone. Index 2 is what the third ask chose,
    // so this source offers nothing but the last pick, and the parse must give it again instead of
    // looping without end.
    const auto stuck = host::parsePresetRequest ("make me sound like zelvo");
    EXPECT_EQ (stuck.presetId, "store.zelvo-rage-mode");

    // A source that answers outside the candidates is held to them.
    host::setPresetDrawSource ([] (int) { return 1000; });
    // The index is clamped, not wrapped: with two harmonies 1000 becomes 1, the second one,
    // whereas 1000 % 2 would be 0 and give the first.
    EXPECT_EQ (host::parsePresetRequest ("give me a harmony").presetId, "store.jessa-quill-honeycomb~harmony-1");
}

TEST (ParsePresetRequest, TwoArtistsShareTheDrawInBrowserOrder)
{
    ScriptedPresetDraws draws;
    const auto request = host::parsePresetRequest ("something like grimlo or oru");
    // With two artists the default on a first ask doesn't apply; the pick is random at once. The
    // names are listed oru first although the request says grimlo first, and the candidates stay
    // in browser order without being grouped by artist.
    EXPECT_EQ (request.howChosen, "random main preset (oru/grimlo)");
    EXPECT_EQ (request.candidateIds, juce::StringArray ({ "artist.oru.clean_intimate", "artist.grimlo.distorted_wide", "store.oru2", "store.grimlo-wreckage" }));
}

//==============================================================================
class LoadPresetTool : public ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        host::resetPresetRequestState();
        host::setPresetDrawSource ([] (int) { return 0; });
    }
    void TearDown() override
    {
        // The source and the picks outlive the fixture, so without this a later test would inherit
        // the constant 0 and the remembered picks.
        host::setPresetDrawSource ({});
        host::resetPresetRequestState();
        ChainHostEnv::TearDown();
    }

    // Goes through callTool, so the tool's lookup by name, its argument and its error reply are
    // covered along with the load.
    juce::var load (const juce::String& name) { return host->callTool ("load_preset", args ({ { "name", name } })); }
};

TEST_F (LoadPresetTool, LoadsThroughTheBrowsersLoaderAsAClickDoes)
{
    struct Case
    {
        const char* name;
        const char* id;
    };
    const Case cases[] {
        { "clean vocal", "clean_vocal" },                      // no basic preset holds it
        { "Clean Lead Vocal preset", "basics.clean-lead-vocal" }, // "preset" is dropped first
        { "my new clean lead vocal", "basics.clean-lead-vocal" }, // a basic name inside the text
        { "recording template", "store.the-recording-template" },
        { "Quillo Signature", "store.the-quillo-preset" },
    };
    juce::StringArray loaded;
    // Captures the local list by reference, so the loader may be called only while this test body
    // is running. Returning true reports a successful load.
    host->presetLoader = [&] (const juce::String& id)
    {
        loaded.add (id);
        return true;
    };
    for (const auto& c : cases)
    {
        const auto result = load (c.name);
        EXPECT_EQ (result.getProperty ("preset", {}).toString(), c.id) << c.name;
        EXPECT_TRUE ((bool) result.getProperty ("loaded", false)) << c.name;
        EXPECT_EQ (result.getProperty ("from", {}).toString(), "Zuri browser");
        EXPECT_EQ (result.getProperty ("note", {}).toString(),
                   "Loaded exactly as a click in the browser loads it. Done: don't change anything else unless the user asked for more.");
        EXPECT_EQ (host->lastPresetId, c.id);
        EXPECT_EQ (loaded.strings.getLast(), c.id);
    }
    // One loader call for each case; the check on the last id alone would miss the same preset
    // being loaded twice.
    EXPECT_EQ (loaded.size(), (int) std::size (cases));
}

TEST_F (LoadPresetTool, FailuresSayWhyAndLeaveTheLastPreset)
{
    host->presetLoader = [] (const juce::String&) { return true; };
    // A load that succeeds comes first, so lastPresetId has a value that the failures below could
    // wrongly overwrite.
    ASSERT_TRUE (load ("radio").isObject());
    EXPECT_EQ (errorOf (load ("no such sound")), "No preset called 'no such sound' in the Zuri browser");
    EXPECT_EQ (errorOf (load ("")), "No preset called '' in the Zuri browser");

    // Here the name is found but the loader refuses. The reply must carry an error and no "loaded"
    // property at all, not one set to false.
    host->presetLoader = [] (const juce::String&) { return false; };
    const auto refused = load ("trap");
    EXPECT_TRUE (errorOf (refused).contains ("trap")) << errorOf (refused);
    EXPECT_FALSE (refused.hasProperty ("loaded"));
    EXPECT_EQ (host->lastPresetId, "radio");
}

TEST_F (LoadPresetTool, WithoutALoaderTheBuildsFailureIsTheAnswer)
{
    // Whether this build can produce the chain isn't known in advance, so the direct build is
    // asked first and its outcome decides what the tool must answer: the same error text with no
    // preset remembered, or a load that is remembered.
    const auto report = host->buildDecodedPresetChain ("trap");
    const auto result = load ("trap");
    if (report.hasProperty ("error"))
    {
        EXPECT_EQ (errorOf (result), errorOf (report));
        EXPECT_FALSE (result.hasProperty ("loaded"));
        EXPECT_TRUE (host->lastPresetId.isEmpty());
    }
    else
    {
        EXPECT_TRUE ((bool) result.getProperty ("loaded", false));
        EXPECT_EQ (host->lastPresetId, "trap");
    }
}

} // namespace zarvik::test
