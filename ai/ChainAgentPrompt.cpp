/*
 * Builds the system prompt for a model step, with budgets for guide, unit notes and profile that
 * shrink as the level rises. The request is turned into padded lower-case text once, and simple
 * word tests on that text choose what goes in from the guide. A marker line divides the guide: the
 * first part yields numbered sections and preset families, the second yields unit notes and a list
 * of units. The user's profile text sits in one lock-guarded store, written by
 * setAssistantProfileText and read when the prompt is built; at the lower levels it closes the
 * prompt.
 */
#include "ai/ChainAgent.h"

#include "ai/AgentTexts.h"
#include "ui/PrefsStore.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zarvik::ai
{

// Both line breaks belong to the marker, so it matches only on a line of its own, and neither part
// of the guide keeps it.
const char* const guideMarkerLine = "\n<!--KIV-RACK-V3-GUIDE-->\n";

namespace
{
//==============================================================================
// Word tests run on UTF-8 bytes: a request may be tens of kilobytes, and the prompt is built
// twice per model step.

/** The request in lower case, sentence marks as spaces, with one space at each end. */
std::string promptRequestText (const juce::String& request)
{
    // The spaces at both ends let a test for " verb " match the first and last word too: "Dark
    // verb!" becomes " dark verb  ".
    std::string t = " ";
    t += request.toLowerCase().toStdString();
    for (auto& c : t)
        if (c == '.' || c == ',' || c == '!' || c == '?' || c == ';' || c == ':' || c == '\'' || c == '"' || c == '(' || c == ')')
            c = ' ';
    t += ' ';
    return t;
}

bool promptHas (std::string_view text, std::string_view word)
{
    // memmem skips ahead by the word; a plain find stops at every space of a long request.
    return word.empty() || ::memmem (text.data(), text.size(), word.data(), word.size()) != nullptr;
}

bool promptHasAny (std::string_view text, std::initializer_list<std::string_view> words)
{
    for (const auto w : words)
        if (promptHas (text, w))
            return true;
    return false;
}

/** Characters, not bytes, so that a word with an accent counts as long as it reads. */
size_t promptCharCount (std::string_view word)
{
    // In UTF-8 the second and later bytes of a character have the form 10xxxxxx and are skipped,
    // so "é" counts as 1 although it takes two bytes.
    size_t n = 0;
    for (const auto c : word)
        if ((static_cast<unsigned char> (c) & 0xC0u) != 0x80u)
            ++n;
    return n;
}

//==============================================================================
/** The lines of a text; a final line break ends the last line rather than opening an empty one. */
juce::StringArray guideLines (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text);
    if (text.endsWithChar ('\n') && ! lines.isEmpty() && lines[lines.size() - 1].isEmpty())
        lines.remove (lines.size() - 1);
    return lines;
}

struct GuideSplit
{
    juce::String preamble;
    juce::StringArray sections;
};

/** A "## " line opens a section; every line is kept with its line break. */
GuideSplit splitGuidePart (const juce::String& part)
{
    // current gathers lines until the next heading or the end, and is then stored as a section or,
    // if no heading came before, as the preamble. A part with no heading at all is therefore all
    // preamble.
    GuideSplit split;
    juce::String current;
    bool inSection = false;
    for (const auto& line : guideLines (part))
    {
        if (line.startsWith ("## "))
        {
            if (inSection)
                split.sections.add (current);
            else
                split.preamble = current;
            current = {};
            inSection = true;
        }
        current << line << "\n";
    }
    if (inSection)
        split.sections.add (current);
    else
        split.preamble = current;
    return split;
}

/** Section 7 reduced to its heading, its rules of thumb and the send-level table. */
juce::String sendAdviceLines (const juce::String& section)
{
    juce::StringArray kept;
    // The table rows must follow the "**Send levels" line directly: the first line without a
    // leading "|" ends the table, a blank line included, and rows after it are dropped until
    // another such line.
    bool inTable = false;
    for (const auto& line : guideLines (section))
    {
        if (inTable && line.startsWith ("|"))
        {
            kept.add (line);
            continue;
        }
        inTable = false;
        if (line.startsWith ("## ") || line.startsWith ("Rule of thumb"))
            kept.add (line);
        else if (line.startsWith ("**Send levels"))
        {
            kept.add (line);
            inTable = true;
        }
    }
    return kept.joinIntoString ("\n") + "\n\n";
}

// Words too common in requests to single out a preset family. They are compared with lower-case
// words, so entries stay in lower case; familyMatches looks for "clean" and "stock" separately.
const std::unordered_set<std::string_view>& guideStopWords()
{
    static const std::unordered_set<std::string_view> words {
        "make", "sound", "like", "more", "less", "vocal", "vocals", "style", "with", "chain", "preset", "the", "my", "and",
        "his", "that", "this", "build", "load", "use", "want", "give", "some", "into", "from", "what", "song", "track",
        "mix", "plugin", "plugins", "waves", "fabfilter", "verb", "delay", "reverb", "air", "fresh", "comp", "compress",
        "compression", "harder", "softer", "tune", "tuning", "auto", "bright", "brighter", "dark", "darker", "wide",
        "wider", "clean", "cleaner", "eq", "bass", "low", "high", "mid", "mids", "harsh", "sibilance", "esses", "loud",
        "louder", "quiet", "chorus", "flanger", "limiter", "gate", "noise", "tame", "add", "remove", "lead", "main", "bus",
        "buses", "send", "sends", "level", "levels", "adlib", "adlibs", "double", "doubles", "stock", "only", "chain",
        "all", "too", "much", "bit", "little"
    };
    return words;
}

/** The request's words that may name a preset family, each once. */
std::vector<std::string_view> familyWords (std::string_view t)
{
    // The result holds views into t, not copies, so t must outlive it.
    std::vector<std::string_view> words;
    std::unordered_set<std::string_view> seen;
    size_t start = 0;
    // i runs one past the last byte so that a word at the very end is closed too. A hyphen
    // separates words like a space: "rage-style" gives "rage" and "style", and the stop words drop
    // "style".
    for (size_t i = 0; i <= t.size(); ++i)
    {
        if (i < t.size() && t[i] != ' ' && t[i] != '-')
            continue;
        if (i > start)
        {
            const auto w = t.substr (start, i - start);
            if (promptCharCount (w) >= 3 && guideStopWords().count (w) == 0 && seen.insert (w).second)
                words.push_back (w);
        }
        start = i + 1;
    }
    return words;
}

// Expects family in lower case. It matches if its text contains one of the request's words,
// anywhere in its lines. Failing that, four families have fixed trigger words, chosen by the
// letter that opens their heading; some of these, such as "clean", are stop words and would not
// reach the first test.
bool familyMatches (const std::string& family, std::string_view t, const std::vector<std::string_view>& words)
{
    for (const auto w : words)
        if (w.size() <= family.size() && promptHas (family, w))
            return true;

    const std::string_view f (family);
    if (f.substr (0, 4) == "**d.")
        return promptHasAny (t, { "quillo", "rage", "melodic", "2026", "modern", "static prayer", "signature" });
    if (f.substr (0, 4) == "**a.")
        return promptHas (t, "zelvo");
    if (f.substr (0, 4) == "**b.")
        return promptHasAny (t, { "clean", "classic", "house" });
    if (f.substr (0, 4) == "**f.")
        return promptHas (t, "stock");
    return false;
}

/** Section 8's families that the request names, at most two, in guide order. */
juce::String matchingFamilies (const juce::String& section, std::string_view t)
{
    juce::StringArray families;
    juce::StringArray leadLines;
    bool inFamily = false;
    for (const auto& line : guideLines (section))
    {
        if (line.startsWith ("**") && line.length() > 3 && line[3] == '.')
        {
            families.add (line);
            inFamily = true;
        }
        else if (inFamily)
            families.getReference (families.size() - 1) << "\n" << line;
        else if (line.startsWith ("**"))
            leadLines.add (line);
    }
    // Bold lines above the first family become one entry of their own at the front, so they too
    // must match the request and count towards the two.
    if (! leadLines.isEmpty())
        families.insert (0, leadLines.joinIntoString ("\n"));

    const auto words = familyWords (t);
    juce::StringArray taken;
    for (const auto& family : families)
    {
        if (familyMatches (family.toLowerCase().toStdString(), t, words))
            taken.add (family);
        if (taken.size() == 2)
            break;
    }
    if (taken.isEmpty())
        return {};
    return "## 8. Preset families (the ones that match this request)\n" + taken.joinIntoString ("\n") + "\n";
}

juce::String guideSectionsFor (const juce::String& guidePart, std::string_view t, int limit)
{
    // Sections 1, 3 and 5 go in for every request, ahead of the ones picked by word, so a cut at
    // limit falls on the optional parts first.
    const auto split = splitGuidePart (guidePart);
    juce::String result = split.preamble.trim() + "\n\n";
    for (const auto* n : { "1", "3", "5" })
        result << findGuideSection (split.sections, n);

    if (promptHasAny (t, { "adlib", "ad-lib", " lib", "double", "harmon", "ghost", "stack", "backing", "hook" }))
        result << findGuideSection (split.sections, "2");
    if (promptHasAny (t, { "stock", "fl only", "no plugins", "without plugins", "free plugins", "fruity" }))
        result << findGuideSection (split.sections, "4");
    if (promptHasAny (t, { "send", "verb", "reverb", "delay", "echo", " bus", "level", "wet", "space", "room", "throw" }))
    {
        const auto advice = findGuideSection (split.sections, "7");
        if (advice.isNotEmpty())
            result << sendAdviceLines (advice);
    }
    const auto families = findGuideSection (split.sections, "8");
    if (families.isNotEmpty())
        result << matchingFamilies (families, t);

    // The cut counts characters and may fall mid-sentence; the line break and the ellipsis come on
    // top of limit.
    if (result.length() > limit)
        result = result.substring (0, juce::jmax (0, limit)) + "\n" + juce::String::charToString ((juce::juce_wchar) 0x2026);
    return result;
}

/** A unit note's trigger word as the request must hold it. */
bool unitWordMatches (const juce::String& word, std::string_view t)
{
    // A word of two to four characters must stand alone, while one of five or more may sit inside
    // another: "verb" does not match "reverb", but "delay" matches "delays".
    const auto w = word.toStdString();
    if (promptCharCount (w) < 2)
        return false;
    if (promptHas (t, " " + w + " "))
        return true;
    return promptCharCount (w) >= 5 && promptHas (t, w);
}

// Gives the notes of the units the request names, then a list of the units in the guide part. The
// list is added last and the whole is cut at limit, so a tight limit shortens the list before the
// notes.
juce::String unitNotesFor (const juce::String& guidePart, std::string_view t, int limit)
{
    if (guidePart.isEmpty())
        return {};

    const auto split = splitGuidePart (guidePart);
    juce::String result = split.preamble.trim() + "\n";
    juce::StringArray units;
    for (const auto& section : split.sections)
    {
        const auto heading = section.upToFirstOccurrenceOf ("\n", false, false);
        juce::String body;
        bool matched = false;
        const auto wordsAt = section.indexOf ("\nWords:");
        if (wordsAt >= 0)
        {
            // 7 is the length of the line break plus "Words:". That line serves the matching alone
            // and is kept out of body, as is anything between it and the heading.
            const auto afterLabel = section.substring (wordsAt + 7);
            body = afterLabel.fromFirstOccurrenceOf ("\n", false, false);
            for (const auto& word : juce::StringArray::fromTokens (afterLabel.upToFirstOccurrenceOf ("\n", false, false), ",", {}))
                if (unitWordMatches (word.trim().toLowerCase(), t))
                {
                    matched = true;
                    break;
                }
        }
        else
        {
            body = section.fromFirstOccurrenceOf ("\n", false, false);
        }

        // A unit note without a description names no unit: the list gets no empty entry.
        if (heading.startsWith ("## unit:"))
            if (const auto unit = body.upToFirstOccurrenceOf (".", false, false).trim(); unit.isNotEmpty())
                units.add (unit);
        // A note goes in whole or not at all; a long one that doesn't fit leaves room for a
        // shorter one after it. section.length() is at least what is written here, as it still
        // counts the Words line.
        if (matched && result.length() + section.length() <= limit)
            result << heading << "\n" << body << "\n";
    }
    if (! units.isEmpty())
        result << "Units in the rack (id in brackets; list_params <id> for every control): " << units.joinIntoString ("; ") << ".\n";
    return result.substring (0, juce::jmax (0, limit));
}

//==============================================================================
struct PromptLimits
{
    int guide; // 0: left out
    int units;
    int profile; // 0: left out
};

PromptLimits promptLimitsAt (int level)
{
    // Higher levels trade knowledge for room: at level 3 the profile goes, from level 4 on the
    // guide sections too, while up to 900 characters of unit notes remain. A negative level counts
    // as 0.
    switch (juce::jmax (0, level))
    {
        case 0: return { 7000, 6000, 1500 };
        case 1: return { 5000, 5000, 600 };
        case 2: return { 3000, 3000, 600 };
        case 3: return { 1500, 1500, 0 };
        default: return { 0, 900, 0 };
    }
}

// text is read and written with lock held, so that one thread can set the profile while another
// builds a prompt.
struct AssistantProfileStore
{
    juce::SpinLock lock;
    juce::String text;
};

AssistantProfileStore& assistantProfileText()
{
    static AssistantProfileStore store;
    return store;
}
} // namespace

//==============================================================================
juce::String findGuideSection (const juce::StringArray& sections, const juce::String& number)
{
    // The point after the number keeps "1" from also finding "## 10."; a missing section gives an
    // empty string, which can be appended without a check.
    const auto start = "## " + number + ".";
    for (const auto& s : sections)
        if (s.startsWith (start))
            return s;
    return {};
}

juce::String selectGuideSections (const juce::String& guidePart, const juce::String& request, int limit)
{
    return guideSectionsFor (guidePart, promptRequestText (request), limit);
}

juce::String selectUnitNotes (const juce::String& guidePart, const juce::String& request, int limit)
{
    return unitNotesFor (guidePart, promptRequestText (request), limit);
}

void setAssistantProfileText (const juce::String& text)
{
    auto& store = assistantProfileText();
    juce::String old;
    {
        const juce::SpinLock::ScopedLockType hold (store.lock);
        old = std::exchange (store.text, text);
    }
    // The old text is released here, outside the lock.
}

juce::String userProfileText()
{
    auto& store = assistantProfileText();
    // The returned copy is made before hold is destroyed, so the lock covers it.
    const juce::SpinLock::ScopedLockType hold (store.lock);
    return store.text;
}

// The prompt runs in the order mode, base text, guide sections, unit notes, profile. Mode and base
// text have no limit and go in at every level.
juce::String ChainAgent::systemPrompt (const juce::String& request, int level) const
{
    const auto limits = promptLimitsAt (level);
    const auto t = promptRequestText (request);

    juce::String prompt;
    if ((bool) ui::PrefsStore::get ("builtinOnly", false))
        prompt << "\nMODE NOW: Third Party Plugins is OFF. Use only the built-in KIV units and the sends SEND A-D made of them. Never "
                  "add, name or offer a plugin of another maker (such as H-Delay, Valhalla, Pro-Q or Auto-Tune). When a reverb, delay "
                  "or chorus is already on a send, change that send or its unit; never add another bus unless the user asks for one.\n";
    else
        prompt << "\nMODE NOW: Third Party Plugins is ON. The user's installed plugins can be used (find_plugins, add_plugin) as well as "
                  "the built-in KIV units.\n";

    prompt << chainAgentBaseText();

    // A guide without the marker is all first part: no unit notes, no unit list.
    const auto markerAt = guide.indexOf (guideMarkerLine);
    // strlen counts bytes and substring counts characters; the two agree because the marker is
    // plain ASCII.
    const auto firstPart = markerAt >= 0 ? guide.substring (0, markerAt) : guide;
    const auto secondPart = markerAt >= 0 ? guide.substring (markerAt + (int) std::strlen (guideMarkerLine)) : juce::String();

    if (limits.guide > 0)
        prompt << guideSectionsFor (firstPart, t, limits.guide);

    if (secondPart.isNotEmpty())
        prompt << "\n\nKIV Zuri (the rack the user sees; prefer these KIV units and their ids):\n" << unitNotesFor (secondPart, t, limits.units);

    if (limits.profile > 0)
    {
        const auto profile = userProfileText();
        if (profile.isNotEmpty())
            prompt << "\n\nAbout this user (their local profile; prefer their plugins, presets and genres when it fits, and pitch your "
                      "words to their Level):\n"
                   << profile.substring (0, limits.profile);
    }
    return prompt;
}

} // namespace zarvik::ai
