/*
 * Finds module, scale and note names in spoken text and turns them into table rows and pitch
 * classes. Alias strings separated by "|" are split once into shared lists; findModules searches
 * the text with them and settles overlaps, and markModules replaces what is left with "~". A
 * module or scale is known throughout by its row index in its table, and the list accessors answer
 * an index out of range with an empty list. Searches need lower-case text padded with a space at
 * both ends, since aliases match only between spaces.
 */
#include "ai/VoiceRules.h"

#include <algorithm>

namespace zarvik::ai
{
namespace
{
juce::StringArray splitPattern (const char* pattern)
{
    // A null or empty pattern gives an empty list, which matches nothing. Tokens are not trimmed,
    // so a space beside a "|" would become part of the alias.
    juce::StringArray parts;
    if (pattern == nullptr || *pattern == 0)
        return parts;
    parts.addTokens (pattern, "|", "");
    return parts;
}

/** Every alias list of the module table, split once. */
struct ModuleAliases
{
    // Both are indexed by module table row. The misheard forms are kept apart because findModules
    // tries them only under a condition.
    std::vector<juce::StringArray> rows, misheard;
    // Indexed by row, then by the control's place in that row.
    std::vector<std::vector<juce::StringArray>> controls;

    ModuleAliases()
    {
        for (const auto& row : moduleTable())
        {
            // Every row adds one entry to each of the three lists, even when it has no aliases or
            // controls; skipping one would shift all later indexes.
            rows.push_back (splitPattern (row.aliases));
            misheard.push_back (splitPattern (row.misheardAliases));
            auto& list = controls.emplace_back();
            for (const auto& control : row.controls)
                list.push_back (splitPattern (control.aliases));
        }
    }

    static const ModuleAliases& get()
    {
        static const ModuleAliases aliases;
        return aliases;
    }
};

const juce::StringArray& emptyList()
{
    // The accessors return references, so the empty answer has to outlive the call.
    static const juce::StringArray none;
    return none;
}

/** Every place the padded text holds an alias between spaces. Positions are characters; a
    text of plain ASCII (nearly every utterance) is searched as bytes, where they are the same. */
void addOccurrences (const juce::String& padded, bool ascii, const juce::StringArray& aliases, int row, bool misheard, std::vector<Found>& out)
{
    const std::string_view bytes (padded.toRawUTF8());
    for (const auto& alias : aliases)
    {
        if (ascii)
        {
            const std::string_view needle (alias.toRawUTF8());
            for (auto pos = findSpacedPhrase (bytes, needle, 0); pos != std::string_view::npos; pos = findSpacedPhrase (bytes, needle, pos + 2))
                out.push_back ({ row, (int) pos, (int) needle.size() + 2, misheard });
            continue;
        }
        // The match includes both spaces. In " add air " the alias "air" is found at position 4
        // with length 5. The next search starts one character on, so a closing space can also open
        // the following match.
        const auto spaced = " " + alias + " ";
        for (int pos = padded.indexOf (spaced); pos >= 0; pos = padded.indexOf (pos + 1, spaced))
            out.push_back ({ row, pos, spaced.length(), misheard });
    }
}

bool isControlAlias (int row, const juce::String& word)
{
    // The row is used unchecked and must be a valid index, as the rows from findModules are. The
    // comparison is exact and covers the whole alias.
    const auto& controls = ModuleAliases::get().controls[(size_t) row];
    for (const auto& aliases : controls)
        if (aliases.contains (word))
            return true;
    return false;
}

/** A spoken letter ("see", "bee") as the letter it names. */
juce::String spokenLetter (const juce::String& word)
{
    if (word == "see" || word == "sea")
        return "c";
    if (word == "bee" || word == "be")
        return "b";
    if (word == "eh")
        return "a";
    if (word == "dee")
        return "d";
    if (word == "gee")
        return "g";
    if (word == "ef" || word == "eff")
        return "f";
    // Other words pass through unchanged, so "c#" or "bflat" still reach the suffix checks in
    // parseNoteName.
    return word;
}

int letterPitchClass (juce::juce_wchar letter)
{
    // Semitones above C. Anything but a lower-case a to g gives -1, including the null character
    // read from an empty word.
    switch (letter)
    {
        case 'a': return 9;
        case 'b': return 11;
        case 'c': return 0;
        case 'd': return 2;
        case 'e': return 4;
        case 'f': return 5;
        case 'g': return 7;
        default: return -1;
    }
}

// The remainder of a negative number is negative in C++, hence the added 12: C flat is 0 - 1 = -1
// and wraps to 11, while B sharp is 12 and wraps to 0.
int wrapPitchClass (int p) noexcept { return ((p % 12) + 12) % 12; }

} // namespace

//==============================================================================
int moduleRowIndex (const juce::String& id)
{
    const auto& rows = moduleTable();
    for (size_t i = 0; i < rows.size(); ++i)
        if (id == rows[i].id)
            return (int) i;
    return -1;
}

const juce::StringArray& moduleAliasList (int row)
{
    const auto& a = ModuleAliases::get();
    return juce::isPositiveAndBelow (row, (int) a.rows.size()) ? a.rows[(size_t) row] : emptyList();
}

const juce::StringArray& moduleMisheardList (int row)
{
    const auto& a = ModuleAliases::get();
    return juce::isPositiveAndBelow (row, (int) a.misheard.size()) ? a.misheard[(size_t) row] : emptyList();
}

const juce::StringArray& controlAliasList (int row, int control)
{
    const auto& a = ModuleAliases::get();
    if (! juce::isPositiveAndBelow (row, (int) a.controls.size()))
        return emptyList();
    const auto& list = a.controls[(size_t) row];
    return juce::isPositiveAndBelow (control, (int) list.size()) ? list[(size_t) control] : emptyList();
}

std::vector<Found> findModules (const juce::String& padded)
{
    // Misheard aliases count only when the text also holds a command word, so ordinary talk is
    // less likely to be taken for a module.
    const bool command = containsAnyPhrase (padded, commandWords());
    const auto& aliases = ModuleAliases::get();

    const std::string_view bytes (padded.toRawUTF8());
    // Found positions are later passed to substring, which counts characters. Byte offsets equal
    // them only in pure ASCII, so a single other character sends the whole text down the slower
    // path.
    const bool ascii = std::all_of (bytes.begin(), bytes.end(), [] (char c) { return (unsigned char) c < 0x80; });
    std::vector<Found> matches;
    for (int row = 0; row < (int) aliases.rows.size(); ++row)
    {
        addOccurrences (padded, ascii, aliases.rows[(size_t) row], row, false, matches);
        if (command)
            addOccurrences (padded, ascii, aliases.misheard[(size_t) row], row, true, matches);
    }
    if (matches.empty())
        return {};

    // At the same start the longest alias comes first and so wins the overlap pass below. The
    // stable sort leaves full ties in table order.
    std::stable_sort (matches.begin(), matches.end(), [] (const Found& a, const Found& b)
                      { return a.position != b.position ? a.position < b.position : a.length > b.length; });

    // Neighbouring matches share the space between them; anything starting earlier overlaps.
    std::vector<Found> kept { matches.front() };
    // The earliest start wins. After a match at 4 with length 11, whose closing space is at 14, a
    // match at 14 is kept and one at 8 is dropped.
    for (size_t i = 1; i < matches.size(); ++i)
    {
        const auto& last = kept.back();
        if (matches[i].position + 1 >= last.position + last.length - 1)
            kept.push_back (matches[i]);
    }

    // One properly named module outweighs all misheard guesses; they survive only when nothing
    // else was found.
    if (std::any_of (kept.begin(), kept.end(), [] (const Found& f) { return ! f.misheard; }))
        kept.erase (std::remove_if (kept.begin(), kept.end(), [] (const Found& f) { return f.misheard; }), kept.end());

    for (size_t i = 1; i < kept.size();)
    {
        const auto& prev = kept[i - 1];
        const auto& m = kept[i];
        // True only when no word stands between the two matches. The second word may then be a
        // control of the first module, or a level word (output, input, rack mix) that belongs to
        // it, and is not counted as a module of its own.
        if (prev.position + prev.length >= m.position)
        {
            const auto word = padded.substring (m.position + 1, m.position + m.length - 1);
            const bool levelRow = m.row == rowOutput || m.row == rowInput || m.row == rowRackMix;
            if (isControlAlias (prev.row, word) || (levelRow && prev.row != m.row))
            {
                // The erase moves the next match into slot i, so i stays as it is. prev and m must
                // not be used after this.
                kept.erase (kept.begin() + (std::ptrdiff_t) i);
                continue;
            }
        }
        ++i;
    }

    // Keeps the first mention of each row, in text order, so markModules leaves later mentions of
    // the same module in the text.
    std::vector<Found> result;
    for (const auto& f : kept)
        if (std::none_of (result.begin(), result.end(), [&f] (const Found& r) { return r.row == f.row; }))
            result.push_back (f);
    return result;
}

juce::String moduleDisplayName (int row)
{
    const auto& rows = moduleTable();
    if (! juce::isPositiveAndBelow (row, (int) rows.size()))
        return {};
    // Replies speak of the rack mix by what it is, not by the product's name for it.
    if (row == rowRackMix)
        return rows[(size_t) row].id;
    const juce::String name (rows[(size_t) row].displayName);
    // These names keep their own spelling; the others are lowered to read naturally inside a
    // sentence.
    if (name == "LA-2A" || name == "1176")
        return name;
    return name.toLowerCase();
}

juce::String markModules (const juce::String& padded)
{
    auto text = padded;
    const auto found = findModules (padded);
    // Works from the last match to the first, because each replacement changes the length and
    // would shift the positions after it. Neighbours that share a space also come out right: " air
    // reverb " becomes " air ~ " and then " ~ ~ ".
    for (auto it = found.rbegin(); it != found.rend(); ++it)
        text = text.substring (0, it->position) + " ~ " + text.substring (it->position + it->length);
    return collapseSpaces (text);
}

juce::String moduleMarkedText (const juce::String& text)
{
    // Adds the padding itself, so it takes plain text. An empty result means that no module was
    // named.
    const auto marked = markModules (" " + text + " ");
    return marked.containsChar ('~') ? marked : juce::String();
}

//==============================================================================
const juce::StringArray& scaleAliasList (int row)
{
    static const std::vector<juce::StringArray> lists = []
    {
        std::vector<juce::StringArray> out;
        for (const auto& entry : scaleTable())
            out.push_back (splitPattern (entry.aliases));
        return out;
    }();
    return juce::isPositiveAndBelow (row, (int) lists.size()) ? lists[(size_t) row] : emptyList();
}

int parseScale (const juce::String& padded)
{
    // Table order decides, not the place in the text or the alias length. A scale whose alias also
    // occurs inside another scale's alias must therefore sit in a later row.
    for (int row = 0; row < (int) scaleTable().size(); ++row)
        for (const auto& alias : scaleAliasList (row))
            if (containsPhrase (padded, alias))
                return row;
    return -1;
}

NoteName parseNoteName (const juce::String& text)
{
    juce::StringArray words;
    words.addTokens (text.trim(), " ", "");

    // The first word that reads as a note wins. The article "a" counts as the note A and "be" as
    // B, so the text should already be narrowed to the part that names a key.
    for (int i = 0; i < words.size(); ++i)
    {
        const auto word = spokenLetter (words[i]);
        const int letter = letterPitchClass (word[0]);
        if (letter < 0)
            continue;

        // The length tells joined spellings apart: "bb" has 2 characters, "eflat" 5 and "csharp"
        // 6. Other words that merely start with a to g, such as "delay" or "flat", are skipped.
        const int length = word.length();
        NoteName note;
        int accidental = 0;
        if (length == 2 && word[1] == '#')
        {
            note.sharp = true;
            accidental = 1;
        }
        else if (length == 2 && word[1] == 'b')
        {
            note.flat = true;
            accidental = -1;
        }
        else if (length == 5 && word.endsWith ("flat"))
        {
            note.flat = true;
            accidental = -1;
        }
        else if (length == 6 && word.endsWith ("sharp"))
        {
            note.sharp = true;
            accidental = 1;
        }
        else if (length != 1)
        {
            continue;
        }

        // Past the last word this is an empty string, so no accidental is added. "e flat" gives 4
        // - 1 = 3.
        const auto next = words[i + 1];
        if (next == "sharp" || next == "shark" || next == "#" || next == "sharpe")
        {
            note.sharp = true;
            accidental = 1;
        }
        else if (next == "flat" || next == "flats")
        {
            note.flat = true;
            accidental = -1;
        }

        note.pitchClass = wrapPitchClass (letter + accidental);
        return note;
    }
    return {};
}

juce::String keyName (int pitchClass, int scaleRow, bool flats)
{
    const auto& names = flats ? flatNoteNames() : sharpNoteNames();
    const auto& scales = scaleTable();
    // A row out of range, including the -1 from parseScale, reads as "minor".
    const char* scale = juce::isPositiveAndBelow (scaleRow, (int) scales.size()) ? scales[(size_t) scaleRow].name : "minor";
    return juce::String (names[(size_t) wrapPitchClass (pitchClass)]) + " " + scale;
}

} // namespace zarvik::ai
