/*
 * Checks how the chain agent's system prompt is put together: a mode line, a base text, guide
 * sections and unit notes picked by the words of the request, and the user's profile. The guide
 * text is split at a marker line into the mixing guide and the unit notes, and each part has its
 * own selector. Higher levels shrink or drop parts by fixed character limits. Small made-up guides
 * pin down the selection rules, while the later tests hold the embedded guide to the structure
 * those rules depend on. The profile text is shared by the whole process, so tests that set it
 * also have to clear it.
 */
#include "ai/AgentTexts.h"
#include "ai/ChainAgent.h"
#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "support/TempHome.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// One character long, so a text cut with a line break and this mark is two characters over its
// limit.
const juce::String promptEllipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

// A small guide with traps for the selector: no section 6, introductions to be dropped, a table
// row that does not follow the send levels, a bold line before the first family, and families
// without a body.
const juce::String promptTestGuide = "Preamble line.\n\n"
                               "## 1. One\none\n"
                               "## 2. Two\ntwo\n"
                               "## 3. Three\nthree\n"
                               "## 4. Four\nfour\n"
                               "## 5. Five\nfive\n"
                               "## 7. Seven\n"
                               "Intro, dropped.\n"
                               "Rule of thumb: quiet.\n"
                               "**Send levels:**\n"
                               "| a | b |\n"
                               "| 1 | 2 |\n"
                               "After the table, dropped.\n"
                               "| stray | row |\n"
                               "Rule of thumb: duck.\n"
                               "## 8. Families\n"
                               "Intro, dropped.\n"
                               "**Note: lead line**\n"
                               "**a. Zelvo hard**\n"
                               "zelvo body\n"
                               "**b. Plain**\n"
                               "**c. Wide airy nyra**\n"
                               "**d. Dark**\n"
                               "**f. Built in**\n";

// Sections 1, 3 and 5 go out for every request in the table below, together with the lines above
// the first heading.
const juce::String promptCoreSections = "Preamble line.\n\n## 1. One\none\n## 3. Three\nthree\n## 5. Five\nfive\n";

// Two unit notes and one general note. The "Words:" lines only pick notes and do not reach the
// prompt.
const juce::String promptTestUnits = "Units preamble.\n"
                               "## unit: Reverb\n"
                               "Words: verb, plate, a, reverb hall\n"
                               "The 224 (verb224). Big room.\n"
                               "## unit: Air\n"
                               "Words: shimmer\n"
                               "KIV Air (tair). Top.\n"
                               "## sends\n"
                               "Words: send\n"
                               "Sends note.\n";

// The list names both units whatever the request was, and leaves out the sends note. The names
// come from the start of each description, up to its first full stop.
const juce::String promptTestUnitList = "Units in the rack (id in brackets; list_params <id> for every control): The 224 (verb224); KIV Air (tair).\n";

juce::String promptFamiliesBlock (const juce::String& families)
{
    // The heading replaces the guide's own section 8 heading, and the intro under it is not sent.
    return "## 8. Preset families (the ones that match this request)\n" + families + "\n";
}

/** The text promptBlockBetween two markers of a prompt (to the end when `to` is empty or missing). */
juce::String promptBlockBetween (const juce::String& text, const juce::String& from, const juce::String& to)
{
    // Without this check a lost opening marker could pass for a block that is merely short.
    if (! text.contains (from))
        return {};
    auto rest = text.fromFirstOccurrenceOf (from, false, false);
    // When the closing marker is not there, the block runs to the end. The levels test needs that
    // where no profile follows the unit notes.
    return to.isNotEmpty() && rest.contains (to) ? rest.upToFirstOccurrenceOf (to, false, false) : rest;
}

// Both headers have to match the prompt to the letter, since they also serve as the cut points for
// promptBlockBetween.
const juce::String promptUnitsHeader = "\n\nKIV Zuri (the rack the user sees; prefer these KIV units and their ids):\n";
const juce::String promptProfileHeader = "\n\nAbout this user (their local profile; prefer their plugins, presets and genres when it fits, and pitch "
                                   "your words to their Level):\n";

/** A long request: every word a different one, odd Unicode promptBlockBetween them. */
juce::String longPromptRequest (int words)
{
    // The opening words make sure that a family, the send section and the hook section are asked
    // for, whatever the random words are.
    juce::String r ("make it like zelvo with a reverb send on the hook, ");
    // A fixed seed gives the same text on each run, so a failure can be repeated.
    juce::Random random (7);
    for (int i = 0; i < words; ++i)
    {
        // One word in seven is followed by a sharp sign and a letter with a combining accent, so
        // characters of several bytes run through the selection too.
        r << "w" << juce::String (random.nextInt (1000000)) << (i % 7 == 0 ? juce::String::fromUTF8 (" f\xe2\x99\xaf e\xcc\x81") : "") << " ";
    }
    return r;
}

// Clears the shared profile text when the test ends. As a destructor it also runs when an ASSERT
// returns early, so the text cannot leak into the next test.
struct PromptProfileReset
{
    ~PromptProfileReset() { setAssistantProfileText ({}); }
};
} // namespace

//==============================================================================
TEST (ChainAgentPrompt, GuideSectionsForTheRequest)
{
    // Far above the length of the test guide, so no row is affected by cutting.
    const int big = 100000;
    const struct
    {
        const char* request;
        juce::String expected;
    } cases[] {
        { "hello there", promptCoreSections },
        // Section 2 on adlib words, section 4 on stock words.
        { "an ad-lib for the hook", promptCoreSections + "## 2. Two\ntwo\n" },
        { "FL only please", promptCoreSections + "## 4. Four\nfour\n" },
        // Section 7 reduced to its heading, rules of thumb and the table right after the send levels.
        { "a delay throw", promptCoreSections + "## 7. Seven\nRule of thumb: quiet.\n**Send levels:**\n| a | b |\n| 1 | 2 |\nRule of thumb: duck.\n\n" },
        // Families by a request word of 3 or more characters that is not a stop word.
        { "sound like nyra", promptCoreSections + promptFamiliesBlock ("**c. Wide airy nyra**") },
        { "airy", promptCoreSections + promptFamiliesBlock ("**c. Wide airy nyra**") },
        { "ok", promptCoreSections },
        // Stop words alone take no family, even when a family contains them.
        { "make the vocal dark and wide with more air", promptCoreSections },
        // The lines before the first family that begin "**" are one extra family, placed first.
        { "a note on zelvo", promptCoreSections + promptFamiliesBlock ("**Note: lead line**\n**a. Zelvo hard**\nzelvo body") },
        // Family words by their letters.
        { "rage", promptCoreSections + promptFamiliesBlock ("**d. Dark**") },
        { "static prayer", promptCoreSections + promptFamiliesBlock ("**d. Dark**") },
        { "classic house", promptCoreSections + promptFamiliesBlock ("**b. Plain**") },
        { "stock", promptCoreSections + "## 4. Four\nfour\n" + promptFamiliesBlock ("**f. Built in**") },
        // At most two families, in guide order.
        { "nyra stock zelvo rage", promptCoreSections + "## 4. Four\nfour\n" + promptFamiliesBlock ("**a. Zelvo hard**\nzelvo body\n**c. Wide airy nyra**") },
    };
    // Whole strings are compared, so order and line breaks count as much as which sections were
    // picked.
    for (const auto& c : cases)
        EXPECT_EQ (selectGuideSections (promptTestGuide, c.request, big), c.expected) << c.request;
}

TEST (ChainAgentPrompt, GuideCutsEndInAnEllipsis)
{
    // From the largest level limit down to 1, to cover cuts at awkward places as well as the usual
    // ones.
    for (const int limit : { 7000, 5000, 3000, 1500, 40, 1 })
    {
        // The uncut selection is the reference: a cut must be its exact beginning and not a
        // different choice of sections.
        const auto full = selectGuideSections (host::assistantGuideText(), "send reverb stock adlib zelvo", 100000);
        const auto cut = selectGuideSections (host::assistantGuideText(), "send reverb stock adlib zelvo", limit);
        if (full.length() > limit)
            EXPECT_EQ (cut, full.substring (0, limit) + "\n" + promptEllipsis) << limit;
        else
            EXPECT_EQ (cut, full) << limit;
    }
    // The limit counts the text before the mark. "Preamble line." and its two line breaks take 16
    // characters, so only "## 1" of the first heading remains before the line break and ellipsis.
    EXPECT_EQ (selectGuideSections (promptTestGuide, "hello", 20), promptCoreSections.substring (0, 20) + "\n" + promptEllipsis);

    // Missing or empty sections add nothing; nothing at all still gives the empty preamble.
    EXPECT_EQ (selectGuideSections ("## 3. Three\nthree\n", "send stock zelvo", 1000), "\n\n## 3. Three\nthree\n");
    EXPECT_EQ (selectGuideSections ({}, "send", 1000), "\n\n");
    // A family section without families does not even bring its heading.
    EXPECT_EQ (selectGuideSections ("## 8. Families\n", "zelvo", 1000), "\n\n");
}

TEST (ChainAgentPrompt, FindsASectionByItsNumber)
{
    // "## 10." stands before "## 2." to show that asking for 2 or 10 compares the whole number and
    // not its first digit. Of two sections with the same number the first one counts.
    const juce::StringArray sections { "## 1. One\n", "## 10. Ten\n", "## 2. Two\n", "## 2. Again\n" };
    EXPECT_EQ (findGuideSection (sections, "2"), "## 2. Two\n");
    EXPECT_EQ (findGuideSection (sections, "10"), "## 10. Ten\n");
    EXPECT_EQ (findGuideSection (sections, "3"), "");
}

TEST (ChainAgentPrompt, UnitNotesForTheRequest)
{
    // This is a plain character pointer, so the rows wrap it in juce::String before joining it to
    // a literal with +.
    const auto reverbNote = "## unit: Reverb\nThe 224 (verb224). Big room.\n\n";
    // "more reverb" picks no note: "verb" inside "reverb" is no whole word, and the phrase "reverb
    // hall" is not in the request. "Verb." does match, so case and the full stop do not matter.
    const struct
    {
        const char* request;
        juce::String expected;
    } cases[] {
        // A short trigger word matches whole words only; one of 5 or more letters matches anywhere.
        { "more verb please", "Units preamble.\n" + juce::String (reverbNote) + promptTestUnitList },
        { "more reverb", "Units preamble.\n" + promptTestUnitList },
        { "Verb.", "Units preamble.\n" + juce::String (reverbNote) + promptTestUnitList },
        { "shimmery", "Units preamble.\n## unit: Air\nKIV Air (tair). Top.\n\n" + promptTestUnitList },
        // A one-letter trigger word is ignored.
        { "a", "Units preamble.\n" + promptTestUnitList },
        // A note that is not about a unit is sent but stays out of the unit list.
        { "send", "Units preamble.\n## sends\nSends note.\n\n" + promptTestUnitList },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selectUnitNotes (promptTestUnits, c.request, 6000), c.expected) << c.request;

    // A note that would pass the limit is skipped; the whole is cut to the limit.
    const auto noRoom = selectUnitNotes (promptTestUnits, "verb", 80);
    // The preamble takes 16 of the 80 characters and the unit list is cut after 64. Unlike the
    // guide, this cut gets no ellipsis.
    EXPECT_EQ (noRoom, ("Units preamble.\n" + promptTestUnitList).substring (0, 80));
    EXPECT_EQ (selectUnitNotes ({}, "verb", 6000), "");
    // A unit note without its lines names no unit.
    EXPECT_EQ (selectUnitNotes ("## unit: Bare\n", "verb", 6000), "\n");
}

//==============================================================================
TEST (ChainAgentPrompt, ModeLineFollowsTheThirdPartySetting)
{
    test::TempHome home;
    const ChainAgent agent (nullptr, host::assistantGuideText());

    // The same agent is used for both settings, so the preference has to be read on each call and
    // not kept from construction.
    ui::PrefsStore::set ("builtinOnly", true);
    const auto off = agent.systemPrompt ("more reverb", 0);
    EXPECT_TRUE (off.startsWith ("\nMODE NOW: Third Party Plugins is OFF.")) << off.substring (0, 80);

    ui::PrefsStore::set ("builtinOnly", false);
    const auto on = agent.systemPrompt ("more reverb", 0);
    const juce::String onLine ("\nMODE NOW: Third Party Plugins is ON. The user's installed plugins can be used (find_plugins, add_plugin) as "
                               "well as the built-in KIV units.\n");
    // The mode line comes first and the base text follows directly, with nothing between them.
    EXPECT_TRUE (on.startsWith (onLine + chainAgentBaseText()));
    // The base text has to end in this heading because the guide sections are attached right
    // behind it. The levels test also uses it to find where the guide starts.
    EXPECT_TRUE (chainAgentBaseText().endsWith ("House mixing techniques:\n"));
}

TEST (ChainAgentPrompt, EachLevelKeepsItsLimits)
{
    test::TempHome home;
    PromptProfileReset reset;
    // 16 characters plus 200 times 17 make 3416, longer than the largest profile limit of 1500, so
    // each cut shows.
    const juce::String profile = "Level: beginner\n" + juce::String::repeatedString ("likes dark trap; ", 200);
    setAssistantProfileText (profile);
    const ChainAgent agent (nullptr, host::assistantGuideText());
    const auto guideStart = "\nHouse mixing techniques:\n";

    const struct
    {
        int level;
        int guide; // -1: left out
        int units;
        // Levels past 4 behave like 4, as the row for 9 shows, so a caller that keeps raising the
        // level ends at the smallest prompt.
        int profile; // -1: left out
    } levels[] { { 0, 7000, 6000, 1500 }, { 1, 5000, 5000, 600 }, { 2, 3000, 3000, 600 }, { 3, 1500, 1500, -1 }, { 4, -1, 900, -1 }, { 9, -1, 900, -1 } };

    // The first request hits many trigger words to fill the parts; the second is very long, so
    // that its length is shown not to change the limits.
    for (const auto& request : { juce::String ("send reverb delay stock adlib zelvo quillo verb eq air tune demon"), longPromptRequest (5000) })
    {
        for (const auto& l : levels)
        {
            // Adds the level to a failure message, which would otherwise not say which row failed.
            SCOPED_TRACE (l.level);
            const auto prompt = agent.systemPrompt (request, l.level);
            const auto guide = promptBlockBetween (prompt, guideStart, promptUnitsHeader);
            // The 2 extra characters are the line break and ellipsis of a cut. With no guide, the
            // units header follows the base text directly and the block is empty.
            if (l.guide < 0)
                EXPECT_EQ (guide, "");
            else
                EXPECT_LE (guide.length(), l.guide + 2);

            const auto units = promptBlockBetween (prompt, promptUnitsHeader, promptProfileHeader);
            EXPECT_TRUE (units.startsWith ("Unit notes:"));
            // No allowance is added here, since the unit notes are cut exactly at their limit.
            EXPECT_LE (units.length(), l.units);

            // The profile is the last part of the prompt, cut without any mark, so the end of the
            // prompt can be compared with the beginning of the profile.
            if (l.profile < 0)
                EXPECT_FALSE (prompt.contains (promptProfileHeader));
            else
                EXPECT_TRUE (prompt.endsWith (promptProfileHeader + profile.substring (0, l.profile)));
        }
    }

    // Level 4 sends the unit notes right after the base text.
    EXPECT_TRUE (agent.systemPrompt ("eq", 4).contains (chainAgentBaseText() + promptUnitsHeader));
    // At level 3 the guide is cut to 1500 characters and ends in a line break and an ellipsis.
    const auto level3 = promptBlockBetween (agent.systemPrompt ("send reverb stock adlib zelvo", 3), guideStart, promptUnitsHeader);
    // 1500 characters of guide, one line break and one ellipsis.
    EXPECT_EQ (level3.length(), 1502);
    EXPECT_TRUE (level3.endsWith ("\n" + promptEllipsis));
}

TEST (ChainAgentPrompt, GuideWithoutMarkerOrContent)
{
    test::TempHome home;
    PromptProfileReset reset;
    // The checks below look at the end of the prompt, where a profile would otherwise stand.
    setAssistantProfileText ({});

    // Without the marker the whole guide is the first part: no unit notes, no unit list.
    const ChainAgent noMarker (nullptr, promptTestGuide + promptTestUnits);
    const auto prompt = noMarker.systemPrompt ("more verb", 0);
    EXPECT_FALSE (prompt.contains ("KIV Zuri (the rack"));
    EXPECT_FALSE (prompt.contains ("Units in the rack"));
    // The unit notes are then treated as ordinary guide text and go through the same selection,
    // with the level 0 limit of 7000.
    EXPECT_TRUE (prompt.endsWith ("House mixing techniques:\n" + selectGuideSections (promptTestGuide + promptTestUnits, "more verb", 7000)));
    EXPECT_FALSE (prompt.contains ("About this user"));

    // An empty guide and an empty second part add no blocks; nothing fails.
    const ChainAgent empty (nullptr, {});
    // The base text ends in one line break and the empty selection adds its two. At level 4 the
    // guide is left out, so only the first remains.
    EXPECT_TRUE (empty.systemPrompt ({}, 0).endsWith ("House mixing techniques:\n\n\n"));
    EXPECT_TRUE (empty.systemPrompt ({}, 4).endsWith ("House mixing techniques:\n"));
    // A marker with nothing behind it must not produce a header over an empty block.
    const ChainAgent firstOnly (nullptr, promptTestGuide + guideMarkerLine);
    EXPECT_FALSE (firstOnly.systemPrompt ("verb", 0).contains ("KIV Zuri (the rack"));
    // The reverse case: the guide part is empty, yet the unit notes still come through with the
    // level 0 limit of 6000.
    const ChainAgent secondOnly (nullptr, guideMarkerLine + promptTestUnits);
    EXPECT_TRUE (secondOnly.systemPrompt ("verb", 0).endsWith (promptUnitsHeader + selectUnitNotes (promptTestUnits, "verb", 6000)));
}

TEST (ChainAgentPrompt, ProfileTextIsSharedAcrossThreads)
{
    PromptProfileReset reset;
    setAssistantProfileText ("Level: advanced");
    EXPECT_EQ (userProfileText(), "Level: advanced");

    // The two texts differ in letter and in length, so a read that mixed one write with another
    // would equal neither.
    const juce::String a = juce::String::repeatedString ("a", 300), b = juce::String::repeatedString ("b", 900);
    std::atomic<bool> stop { false };
    std::thread writer ([&]
    {
        for (int i = 0; i < 2000; ++i)
            setAssistantProfileText (i % 2 == 0 ? a : b);
        stop = true;
    });
    int reads = 0;
    // Reads go on while the writer works. The second condition forces at least one read in case
    // the writer finishes before this loop starts.
    while (! stop.load() || reads == 0)
    {
        const auto seen = userProfileText();
        // The first text is allowed too, because a read may come before the writer's first change.
        ASSERT_TRUE (seen == a || seen == b || seen == "Level: advanced");
        ++reads;
    }
    // The writer has to be finished before the text is cleared, or a late write could undo the
    // clearing and fail the last check.
    writer.join();
    setAssistantProfileText ({});
    EXPECT_EQ (userProfileText(), "");
}

//==============================================================================
TEST (ChainAgentPrompt, EmbeddedGuideHasTheExpectedStructure)
{
    const auto& guide = host::assistantGuideText();
    // The first and last position agree only if the marker does not occur twice, since the split
    // happens at the first one.
    ASSERT_EQ (guide.indexOf (guideMarkerLine), guide.lastIndexOf (guideMarkerLine));
    const auto first = guide.upToFirstOccurrenceOf (guideMarkerLine, false, false);
    const auto second = guide.fromFirstOccurrenceOf (guideMarkerLine, false, false);
    // This also catches a guide with no marker at all: both positions above would then be -1 and
    // equal, but the second part would be empty.
    ASSERT_TRUE (first.isNotEmpty() && second.isNotEmpty());

    // The packed texts are the committed sources (tools/make_agent_texts.py was re-run).
    const auto sources = juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/agent_texts");
    // The comparison is exact, so an edit to a source text fails here until the packed copy is
    // made again.
    EXPECT_EQ (first, sources.getChildFile ("rack_guide.md").loadFileAsString());
    EXPECT_EQ (second, sources.getChildFile ("rack_units.md").loadFileAsString());
    EXPECT_EQ (chainAgentBaseText(), sources.getChildFile ("agent_base.txt").loadFileAsString());

    // Sections 1 to 8, in order, each a "## N." heading line.
    int from = 0;
    for (int n = 1; n <= 8; ++n)
    {
        // The search starts behind the previous heading, which enforces the order, and the full
        // stop keeps "1." from matching a heading such as "10.".
        const auto at = first.indexOf (from, "\n## " + juce::String (n) + ".");
        ASSERT_GT (at, 0) << n;
        from = at + 1;
    }
    const auto lines = juce::StringArray::fromLines (first);
    const auto sendLevels = lines.indexOf ("**Send levels (dB on the send, with the vocal at 0):**");
    ASSERT_GE (sendLevels, 0);
    // The table has to begin on the very next line, because the selector keeps only a table that
    // directly follows the send levels line.
    EXPECT_TRUE (lines[sendLevels + 1].startsWith ("|"));
    EXPECT_TRUE (first.contains ("\nRule of thumb"));
    // Words such as "rage" or "stock" pick a family by its letter, so renaming one of these
    // letters in the guide would silently stop them from working.
    for (const auto* family : { "\n**a.", "\n**b.", "\n**d.", "\n**f." })
        EXPECT_TRUE (first.fromFirstOccurrenceOf ("\n## 8.", false, false).contains (family)) << family;

    // Every unit note: a heading, a trigger-word line and one description line whose first
    // sentence names a built-in module by its id in brackets.
    std::set<std::string> units;
    const auto notes = juce::StringArray::fromLines (second);
    int unitCount = 0;
    for (int i = 0; i < notes.size(); ++i)
    {
        // General notes, such as one on sends, have no unit id and are passed over.
        if (! notes[i].startsWith ("## unit:"))
            continue;
        ++unitCount;
        // Reading past the end of a StringArray gives an empty string, so a heading on the last
        // line fails this check without a crash.
        ASSERT_TRUE (notes[i + 1].startsWith ("Words: ")) << notes[i];
        // "The 224 (verb224). Big room." gives the name "The 224 (verb224)" and the id "verb224".
        // The last opening bracket counts, so a name may hold brackets of its own.
        const auto name = notes[i + 2].upToFirstOccurrenceOf (".", false, false);
        const auto id = name.fromLastOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
        EXPECT_TRUE (name.endsWith ("(" + id + ")")) << name;
        EXPECT_NE (findModuleInfo (id), nullptr) << id;
        // insert reports false for an id that is already in the set, so two notes about the same
        // unit fail here.
        EXPECT_TRUE (units.insert (id.toStdString()).second) << id;
        // The description has to fit on one line: the line after it must be the next heading or
        // the end of the text.
        EXPECT_TRUE (i + 3 >= notes.size() || notes[i + 3].startsWith ("## ")) << notes[i];
    }
    // This number has to be raised or lowered together with the notes in rack_units.md.
    EXPECT_EQ (unitCount, 25);

    // Every parameter the texts name exists (placeholders such as <n> aside).
    const std::regex idPattern ("[a-z][a-z0-9]*_[a-z0-9_]*[a-z0-9]");
    // Tool names such as find_plugins have the same shape as parameter ids, so they are collected
    // here to be accepted as well.
    std::set<std::string> toolNames;
    const auto tools = chainAgentTools();
    for (const auto& t : *tools.getArray())
        toolNames.insert (t["function"]["name"].toString().toStdString());
    for (const auto& text : { guide, chainAgentBaseText() })
    {
        const auto s = text.toStdString();
        for (std::sregex_iterator it (s.begin(), s.end(), idPattern), end; it != end; ++it)
        {
            const auto word = it->str();
            const auto next = (size_t) (it->position() + it->length());
            // A match that runs into "<" or "_" is only the front of a placeholder name: in
            // "x_y<n>" the pattern stops at "x_y", which need not exist.
            if (next < s.size() && (s[next] == '<' || s[next] == '_'))
                continue;
            // The same at the other end: in "<n>a_b" the match begins right behind the ">" and is
            // only the tail of a name.
            if (it->position() > 0 && (s[(size_t) it->position() - 1] == '_' || s[(size_t) it->position() - 1] == '>'))
                continue;
            // Either a parameter or a tool will do; a word that is neither would send the agent
            // after something that does not exist.
            EXPECT_TRUE (findParamSpec (word) != nullptr || toolNames.count (word) > 0) << word;
        }
    }
}

TEST (ChainAgentPrompt, ArtistAndRecordWordsAreRegisterRows)
{
    // Read from the source tree when the test runs, so the sources have to be present at that
    // path.
    const auto registerRows = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    auto artist = [&] (const juce::String& key)
    {
        for (const auto& a : *registerRows["artists"].getArray())
            if (a["key"].toString() == key)
                return a;
        // A key that is not found gives a void value, which the isObject checks below turn into a
        // failure before any field is read.
        return juce::var();
    };
    ASSERT_TRUE (artist ("zelvo").isObject());
    const auto quillo = artist ("quillo");
    ASSERT_TRUE (quillo.isObject());
    juce::StringArray titles;
    // Titles are put in lower case because the record words below are written that way.
    for (const auto& t : *quillo["titles"].getArray())
        titles.add (t["title"].toString().toLowerCase());
    for (const auto* record : { "static prayer", "signature" })
    {
        EXPECT_TRUE (titles.contains (record)) << record;
        // ...and each picks family d of the embedded guide.
        const auto picked = selectGuideSections (host::assistantGuideText(), record, 100000);
        EXPECT_TRUE (picked.contains ("\n**d.")) << record;
    }
    // An artist word works through the text of the family itself, so the name has to stay in the
    // heading of family a.
    const auto zelvo = selectGuideSections (host::assistantGuideText(), "zelvo", 100000);
    EXPECT_TRUE (zelvo.contains ("\n**a. Zelvo"));
}

TEST (ChainAgentPrompt, ProcessorAgentGetsTheEmbeddedGuide)
{
    test::TempHome home;
    ZarvikProcessor p;
    p.getChainHost();
    const auto agent = p.getChainAgent();
    // The agent is asked for only after getChainHost has run, and it has to exist before its texts
    // can be compared.
    ASSERT_NE (agent, nullptr);
    EXPECT_EQ (agent->guideText(), host::assistantGuideText());
    // The unit list comes from the part behind the marker, so finding it shows that the
    // processor's agent was given both halves of the guide.
    EXPECT_TRUE (agent->systemPrompt ("more verb", 0).contains ("Units in the rack"));
}
