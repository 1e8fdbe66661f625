/*
 * Turns a typed or spoken request into one preset id, using the compiled-in browser table, name
 * normalisation and a small memory of earlier picks. parsePresetRequest splits off a follow-up
 * command, looks for a section, a preset name and artists in the rest, builds a candidate list
 * from those and draws one entry. Text is compared in normalised form with a space at both ends,
 * so that searches can match whole words. The lookup tables are built on first use and stay
 * constant, while the pick memory changes between calls and makes repeated requests for one artist
 * depend on their order.
 */
#include "ai/PresetRequests.h"

#include "ai/RackChainHost.h"
#include "presets/ArtistCatalog.h"

#include <map>
#include <set>

namespace zarvik::host
{
namespace presetreq
{
// Compared exactly with the section text of the table rows, so a different spelling here would
// leave no artist rows to match.
const juce::String artistSection { "Artist presets" };

// Main rows can be requested by name. Rows of other sections are reached only as adlib, double or
// harmony candidates.
bool isMainSection (const juce::String& section)
{
    return section == artistSection || section == "Studio" || section == "Templates";
}

juce::String collapseSpaces (juce::String text)
{
    // One pass only halves a long run: four spaces become two, then one, hence the loop.
    while (text.contains ("  "))
        text = text.replace ("  ", " ");
    return text;
}

juce::StringArray wordsOf (const juce::String& text)
{
    // The blanks at both ends of normalised text would otherwise count as words and upset the word
    // counts made by callers.
    auto words = juce::StringArray::fromTokens (text, " ", "");
    words.removeEmptyStrings();
    return words;
}

/** The artist keys of the "Artist presets" rows, so that a phrase's key can be checked. */
const std::set<juce::String>& artistRowKeys()
{
    static const std::set<juce::String> keys = []
    {
        std::set<juce::String> made;
        for (const auto& row : browserPresetEntries())
            if (row.section == artistSection)
                made.insert (artistKeyOfName (row.name));
        return made;
    }();
    return keys;
}

// Looked up with the result of artistKeyOfName, so the table's artist column has to use that same
// form. If an artist is listed twice, the later row wins.
const std::map<juce::String, juce::String>& defaultPresetPerArtist()
{
    static const std::map<juce::String, juce::String> table = []
    {
        std::map<juce::String, juce::String> made;
        for (const auto& row : presetrows::defaultPresets)
            made[row.artist] = row.presetId;
        return made;
    }();
    return table;
}

/** Process-wide, never saved: the artists whose default was offered, and each artist's last pick.
    Both hold at most one entry per artist of the browser table. */
struct PickMemory
{
    std::set<juce::String> askedArtists;
    std::map<juce::String, juce::String> lastPick;
    // Empty means the system random generator is used.
    std::function<int (int)> draw;
};

// Access takes no lock, so callers on several threads have to serialise their requests themselves.
PickMemory& pickMemory()
{
    static PickMemory memory;
    return memory;
}

// Needs a count of at least 1, because zero leaves no valid index; parsePresetRequest returns
// before drawing when it has no candidates.
int drawPresetIndex (int count)
{
    const auto& draw = pickMemory().draw;
    const int drawn = draw ? draw (count) : juce::Random::getSystemRandom().nextInt (count);
    // A replaced source is trusted no further than the candidates reach.
    return juce::jlimit (0, count - 1, drawn);
}

// The pointer refers into the static table, which is not changed after it is built, so it stays
// valid for later use. Null means the id is not listed, which includes bundle presets.
const BrowserPresetEntry* entryWithId (const juce::String& id)
{
    for (const auto& row : browserPresetEntries())
        if (row.id == id)
            return &row;
    return nullptr;
}

/** The artist of a row: that of its parent's name, or of its own when the parent is not listed. */
juce::String rowArtist (const BrowserPresetEntry& row)
{
    if (row.parentId.isNotEmpty())
        if (const auto* parent = entryWithId (row.parentId))
            return artistKeyOfName (parent->name);
    return artistKeyOfName (row.name);
}

const char* singularSection (const juce::String& section)
{
    if (section == "Adlibs")
        return "adlib";
    if (section == "Doubles")
        return "double";
    // Also the answer for "Harmonies", the one remaining section the parser passes in.
    return "harmony";
}
} // namespace presetreq

//==============================================================================
const std::vector<BrowserPresetEntry>& browserPresetEntries()
{
    static const std::vector<BrowserPresetEntry> entries = []
    {
        std::vector<BrowserPresetEntry> made;
        for (const auto& row : presetrows::browserRows)
        {
            // Leaving bundle presets out here keeps them from being named, drawn or found as a
            // parent.
            if (isBundlePresetId (row.id))
                continue;
            made.push_back ({ row.id, juce::String::fromUTF8 (row.name), row.section, row.parentId });
        }
        return made;
    }();
    return entries;
}

const juce::StringArray& mainPresetIdList()
{
    static const juce::StringArray ids (presetrows::mainIds, (int) std::size (presetrows::mainIds));
    return ids;
}

const juce::StringArray& browserPresetIds()
{
    static const juce::StringArray ids = []
    {
        // A copy, so the full list that still contains bundle ids stays intact.
        auto made = mainPresetIdList();
        // Runs backwards so that a removal does not shift entries that are still to be checked.
        for (int i = made.size(); --i >= 0;)
            if (isBundlePresetId (made[i]))
                made.remove (i);
        return made;
    }();
    return ids;
}

const juce::StringArray& artistFirstWords()
{
    static const juce::StringArray words (presetrows::firstWords, (int) std::size (presetrows::firstWords));
    return words;
}

const juce::StringArray& anotherPresetPhrases()
{
    // Entries must be lower case, unpunctuated and single-spaced, since they are compared with
    // normalised text.
    static const juce::StringArray phrases { "again",        "do it again",       "another",         "another one",         "different one",    "a different one",
                                             "try another",  "try another one",   "next one",        "one more",            "again please",     "give me another",
                                             "give me another one", "another preset", "different preset", "a different preset", "next", "something else" };
    return phrases;
}

// Passing an empty function brings back the system random generator.
void setPresetDrawSource (std::function<int (int count)> source)
{
    presetreq::pickMemory().draw = std::move (source);
}

// Makes the next request for an artist count as a first ask again. A replaced draw source stays in
// place.
void resetPresetRequestState()
{
    presetreq::pickMemory().askedArtists.clear();
    presetreq::pickMemory().lastPick.clear();
}

//==============================================================================
juce::String normaliseRequestText (const juce::String& text)
{
    // Accented letters are mapped first because the character filter below would drop them and
    // shorten the word.
    auto t = text.toLowerCase()
                 .replace (juce::String::fromUTF8 ("\xc3\x8b"), "e")
                 .replace (juce::String::fromUTF8 ("\xc3\xab"), "e")
                 .replace (juce::String::fromUTF8 ("\xe2\x80\x94"), " ");
    // Marks become spaces before the filter runs, so "lo-fi" gives "lo fi" and not "lofi".
    // Characters outside this list are simply dropped, so "a&b" becomes "ab".
    for (const char* mark : { "-", "_", "\"", "'", "!", ".", ",", "?" })
        t = t.replace (mark, " ");
    t = presetreq::collapseSpaces (t.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ")).trim();
    // The outer spaces let a search for " use " match at the start or end of the text but not
    // inside "because".
    return " " + t + " ";
}

juce::String presetNameKey (const juce::String& text)
{
    auto t = text.toLowerCase();
    // Only the part after the last dot counts, which lets dotted ids and plain names share a key.
    // Text ending in a dot gives an empty key.
    if (t.containsChar ('.'))
        t = t.fromLastOccurrenceOf (".", false, false);
    t = " " + t.replace ("-", " ").replace ("_", " ") + " ";
    // Fillers match whole words only, thanks to the padding. For example, "studio.lead-vocal"
    // becomes " lead vocal " and ends as "lead".
    for (const char* filler : { " vocal preset ", " preset ", " the ", " vocal ", " fl studio ", " stock ", " waves only ", " load ", " my " })
        t = t.replace (filler, " ");
    return presetreq::collapseSpaces (t.retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 ")).trim();
}

// The key is the first word, or the first two when the first is listed in artistFirstWords. If
// "big" is listed, "Big Name Vocal" gives "big name"; if not, it gives "big".
juce::String artistKeyOfName (const juce::String& name)
{
    const auto words = presetreq::wordsOf (normaliseRequestText (name));
    if (words.isEmpty())
        return {};
    if (words.size() >= 2 && artistFirstWords().contains (words[0]))
        return words[0] + " " + words[1];
    return words[0];
}

// Goes from phrase to catalogue id to catalogue name. The result may belong to an artist without
// any preset row, so the parser checks it against artistRowKeys.
juce::String artistKeyForPhrase (const juce::String& phrase)
{
    const auto id = fixArtistSpelling (phrase);
    if (id.isEmpty())
        return {};
    if (const auto* artists = artistCatalog().getArray())
        for (const auto& artist : *artists)
            if (artist.getProperty ("id", {}).toString() == id)
                return normalizeSpeechText (artist.getProperty ("name", {}).toString());
    return {};
}

// The whole text has to be one of the phrases: "Another one!" matches, "another one for the
// chorus" does not.
bool isAnotherPresetRequest (const juce::String& text)
{
    return anotherPresetPhrases().contains (normaliseRequestText (text).trim());
}

//==============================================================================
juce::String presetIdForName (const juce::String& name)
{
    const auto query = presetNameKey (name);
    if (query.isEmpty())
        return {};
    // A query containing a word under three characters can match only by exact key or id, not by
    // reordered words.
    const auto queryWords = presetreq::wordsOf (query);
    bool wordsLongEnough = true;
    for (const auto& word : queryWords)
        wordsLongEnough = wordsLongEnough && word.length() >= 3;

    juce::String best;
    int bestScore = 0;
    for (const auto& id : browserPresetIds())
    {
        // A literal id wins at once, even over a better-looking key match found earlier in the
        // list.
        if (id.equalsIgnoreCase (name))
            return id;
        const auto key = presetNameKey (id);
        int score = 0;
        if (key == query)
        {
            score = 1000;
        }
        else if (wordsLongEnough)
        {
            // Word order is ignored but the word counts must agree. "lead bright" against the key
            // "bright lead" scores 500 - 11 = 489, below the 1000 of an equal key.
            const auto keyWords = presetreq::wordsOf (key);
            bool all = keyWords.size() == queryWords.size();
            for (const auto& word : queryWords)
                all = all && keyWords.contains (word);
            if (all)
                score = 500 - key.length();
        }
        // Strictly greater, so the earlier id in the list wins a tie.
        if (score > bestScore)
        {
            bestScore = score;
            best = id;
        }
    }
    return bestScore > 0 ? best : juce::String();
}

//==============================================================================
PresetRequest parsePresetRequest (const juce::String& utterance)
{
    using namespace presetreq;
    PresetRequest request;
    auto t = normaliseRequestText (utterance);
    // Tested on the whole utterance before any splitting, so such a question returns an empty
    // request without follow-up text.
    if (containsAny (t, { " your name ", " who are you ", " what are you ", " you called ", " whats your name " }))
        return request;

    // " and " takes precedence wherever it stands: "use A then B and C" is split before C, leaving
    // "use A then B" to be parsed.
    const char* separator = t.contains (" and ") ? " and " : t.contains (" then ") ? " then " : nullptr;
    if (separator != nullptr)
    {
        // Cut from the original utterance to keep its case and punctuation. It stays set even if
        // the first half turns out to hold no preset request.
        request.followUpText = utterance.fromFirstOccurrenceOf (separator, false, true).trim();
        const auto before = utterance.upToFirstOccurrenceOf (separator, false, true);
        t = normaliseRequestText (before);
    }

    juce::String section;
    if (containsAny (t, { " adlib", " ad lib", " adlibs " }))
        section = "Adlibs";
    else if (containsAny (t, { " double ", " doubles " }))
        section = "Doubles";
    else if (containsAny (t, { " harmony ", " harmonies " }))
        section = "Harmonies";

    const bool requestWord = containsAny (t, { " sound like ", " like ", " preset", " load ", " give me ", " make me ", " put on ", " style ", " vibe ", " use ",
                                               " switch to ", " try " });

    const auto& rows = browserPresetEntries();
    const BrowserPresetEntry* named = nullptr;
    juce::String namedText;
    for (const auto& row : rows)
    {
        if (! isMainSection (row.section))
            continue;
        const auto n = normaliseRequestText (row.name);
        // A one-word name is too easily part of ordinary speech, so it counts only for Studio and
        // Templates rows and only beside a request word. One-word artist rows are still reached
        // through the artist search below.
        if (wordsOf (n).size() == 1 && ! (requestWord && (row.section == "Studio" || row.section == "Templates")))
            continue;
        // With a section requested, a main preset whose own name contains such a word is not taken
        // as the parent.
        if (section.isNotEmpty() && containsAny (n, { " adlib", " double ", " dub " }))
            continue;
        // The longest matching name wins, so a name that extends another is preferred to the
        // shorter one.
        if (t.contains (n) && (named == nullptr || n.length() > namedText.length()))
        {
            named = &row;
            namedText = n;
        }
    }

    juce::StringArray artists;
    for (const auto& row : rows)
        if (row.section == artistSection)
            if (const auto key = artistKeyOfName (row.name); key.length() >= 3 && t.contains (" " + key + " "))
                artists.addIfNotAlreadyThere (key);
    // Tries each run of one to three words, nine runs for a four-word text, to find artists whose
    // row key does not appear literally.
    const auto words = wordsOf (t);
    for (int run = 1; run <= 3; ++run)
        for (int start = 0; start + run <= words.size(); ++start)
            if (const auto key = artistKeyForPhrase (words.joinIntoString (" ", start, run)); key.length() >= 3 && artistRowKeys().count (key) != 0)
                artists.addIfNotAlreadyThere (key);

    const auto trimmedT = t.trim();
    const bool noPreset = section.isEmpty() && named == nullptr && artists.isEmpty();
    // A lone "harmony" is ignored, while "a harmony" or "harmony chain" counts as a request.
    const bool bareSection = section.isNotEmpty() && ! requestWord && ! containsAny (t, { " chain", " vocal", " an ", " a " }) && artists.isEmpty();
    // Without a request word, an artist alone is not enough and a preset name must fill at least
    // half of the text: 12 characters pass in a text of 24 but not in one of 25.
    const bool bareName = ! requestWord && section.isEmpty() && (named == nullptr || 2 * namedText.trim().length() < trimmedT.length());
    if (noPreset || bareSection || bareName)
        return request;

    std::vector<const BrowserPresetEntry*> candidates;
    if (section.isNotEmpty())
    {
        const juce::String singular = singularSection (section);
        for (const auto& row : rows)
        {
            if (row.section != section)
                continue;
            // A named preset restricts the choice to its own children and overrides the artists.
            // Otherwise the artists filter the rows, and with none given the whole section
            // qualifies.
            if (named != nullptr ? row.parentId == named->id : artists.isEmpty() || artists.contains (rowArtist (row)))
                candidates.push_back (&row);
        }
        if (named != nullptr)
            request.howChosen = "random " + singular + " of " + named->name;
        else if (! artists.isEmpty())
            request.howChosen = "random " + singular + " (" + artists.joinIntoString ("/") + ")";
        else
            request.howChosen = "random " + singular + " (any artist)";
    }
    else if (named != nullptr)
    {
        candidates.push_back (named);
        request.howChosen = "named preset";
    }
    else
    {
        for (const auto& row : rows)
            if (row.section == artistSection && artists.contains (artistKeyOfName (row.name)))
                candidates.push_back (&row);
        request.howChosen = "random main preset (" + artists.joinIntoString ("/") + ")";
    }

    request.candidateCount = (int) candidates.size();
    for (const auto* row : candidates)
        request.candidateIds.add (row->id);
    // Here howChosen is already set but presetId is still empty, for example when the named preset
    // has no child in the requested section.
    if (candidates.empty())
        return request;

    const auto count = (int) candidates.size();
    // Drawn before the default is considered, so a replaced source is called even when its result
    // is then discarded.
    const BrowserPresetEntry* chosen = candidates[(size_t) drawPresetIndex (count)];
    if (section.isEmpty() && named == nullptr && artists.size() == 1)
    {
        auto& memory = pickMemory();
        const auto& artist = artists[0];
        const auto defaults = defaultPresetPerArtist().find (artist);
        const bool defaultOffered = memory.askedArtists.count (artist) != 0;
        // The default is offered once per artist, and only if it is among the candidates, which
        // also guarantees that entryWithId finds it.
        if (defaults != defaultPresetPerArtist().end() && ! defaultOffered && request.candidateIds.contains (defaults->second))
        {
            memory.askedArtists.insert (artist);
            chosen = entryWithId (defaults->second);
            request.howChosen = "default " + artist + " preset (first ask)";
        }
        else if (count >= 2)
        {
            const auto last = memory.lastPick.find (artist);
            // Redraws to avoid repeating the last pick. The limit of 32 ends the loop when a
            // replaced source keeps returning the same index, in which case the repeat is
            // accepted.
            for (int again = 0; again < 32 && last != memory.lastPick.end() && chosen->id == last->second; ++again)
                chosen = candidates[(size_t) drawPresetIndex (count)];
        }
        // Stored for the default as well, so the second ask tries to move away from it.
        memory.lastPick[artist] = chosen->id;
    }

    request.presetId = chosen->id;
    request.presetName = chosen->name;
    return request;
}

} // namespace zarvik::host
