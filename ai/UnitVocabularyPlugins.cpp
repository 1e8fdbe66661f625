/*
 * Turns plug-in names, effect words, ordinals, note fractions and send words into unit keys,
 * kinds, numbers or installed plug-ins. Most functions bring the text into a plain lower-case form
 * and then walk a vocabulary table until the first hit. Picking a plug-in for a kind goes further:
 * alias, house names with their equivalents, general list, and finally the shared catalog, which
 * decides what is installed. A miss is an ordinary result, returned as an empty text or list, 0, a
 * null pointer or no value, so callers have to test for it.
 */
#include "ai/RackChainHost.h"
#include "ai/UnitVocabulary.h"

#include "host/PluginCatalog.h"

#include <map>

namespace zarvik::host
{
// Plain case-sensitive substring test. Word boundaries exist only where the caller pads the text
// and writes spaces into the words, as `spaceEffectKind` does.
bool containsAny (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text.contains (w))
            return true;
    return false;
}

namespace
{
// Filters candidates in `bestInstalledForKind`; `firstInstalledOf` does not apply it.
bool isNeverPicked (const juce::String& name)
{
    return name.startsWithIgnoreCase ("Fruity") || name.startsWithIgnoreCase ("uaudio_");
}
} // namespace

//==============================================================================
juce::String normalisedName (const juce::String& text)
{
    // Makes spelling variants comparable: "Pro-Q 3" and "pro q3" both become "proq3". The slash is
    // kept, unlike in `unitForPlugin`.
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789/");
}

juce::String kivPluginUnit (const juce::String& idOrName)
{
    auto name = idOrName;
    // A known id is replaced by its catalog name. For an unknown id with a format prefix, the text
    // after the first hyphen serves as the name; whatever follows the name does no harm, because
    // only prefixes are compared. "VST3-KIV 1176-0a" becomes "kiv11760a" and still gives "comp".
    if (const auto known = PluginCatalog::shared()->findById (idOrName))
        name = known->name;
    else if (idOrName.startsWithIgnoreCase ("VST3-") || idOrName.startsWithIgnoreCase ("AudioUnit-"))
        name = idOrName.fromFirstOccurrenceOf ("-", false, false);

    const auto n = normalisedName (name);
    // The rack itself is a KIV plug-in too, but stands for no unit.
    if (! n.startsWith ("kiv") || n.startsWith ("kivrack"))
        return {};
    const auto rest = n.substring (3);
    for (const auto& row : kivUnitTable())
        if (rest.startsWith (row.word))
            return row.key;
    return {};
}

// Tries the KIV names first because several of them, such as "KIV Gate", have no matching row in
// the general table.
juce::String unitForPlugin (const juce::String& name)
{
    if (auto kiv = kivPluginUnit (name); kiv.isNotEmpty())
        return kiv;

    // Cuts a bracketed addition first, so that a word inside the brackets cannot decide the unit.
    const auto s = name.upToFirstOccurrenceOf (" (", false, false).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
    // The prefix pass covers the whole table before any substring counts. "Reverb Delay" therefore
    // gives "verb224", although the "delay" row stands earlier and would win a substring search.
    for (const auto& row : pluginUnitTable())
        if (s.startsWith (row.word))
            return row.key;
    // Short words (l1, l2, eq) would hide inside unrelated names: they count only as a prefix.
    for (const auto& row : pluginUnitTable())
        if (juce::String (row.word).length() >= 4 && s.contains (row.word))
            return row.key;
    return {};
}

juce::String spaceEffectKind (const juce::String& text)
{
    // Hyphens and underscores become spaces and the text is padded, so " room " matches the first
    // or last word too but not "mushroom".
    auto t = " " + text.toLowerCase().replaceCharacters ("-_", "  ").trim() + " ";
    if (t.startsWith (" kiv "))
        t = " " + t.substring (5);

    // Tested first, since "shimmer reverb" would otherwise be reported as a plain reverb.
    if (t.contains ("shimmer"))
        return "shimmer";
    // Delay words go before reverb words, so a name holding both is a delay.
    if (containsAny (t, { " delay", " echo", " slapback", " slap ", " ping pong", " pingpong", " tape echo", "h delay", "echoboy", "timeless",
                          "supertap" }))
        return "delay";
    // "ValhallaDelay" written as one word misses " delay" above and arrives here through
    // "valhalla"; the extra check turns it back into a delay.
    if (containsAny (t, { " reverb", " verb", " room ", " hall ", " plate ", " chamber", " ambience", " space ", "valhalla", "rverb", "h reverb",
                          "pro r", "supermassive" }))
        return t.contains ("valhalla") && t.contains ("delay") ? "delay" : "reverb";
    return {};
}

// The whole text has to be the effect word: "noise gates" gives "gate", while a longer sentence
// gives an empty text.
juce::String effectKindWord (const juce::String& text)
{
    const auto t = text.toLowerCase().trim();
    for (const auto& row : effectKindWordTable())
        if (t == row.word || t == juce::String (row.word) + "s")
            return row.key;
    return {};
}

// Gives a position counted from 1, with 0 for no number: "third", "three", "3rd", "#3" and "3" all
// give 3. A typed "0" also gives 0 and so reads as none.
int parseOrdinal (const juce::String& text)
{
    static const juce::StringArray ordinals { "first", "second", "third",   "fourth",   "fifth",    "sixth",
                                              "seventh", "eighth", "ninth", "tenth", "eleventh", "twelfth" };
    static const juce::StringArray numbers { "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve" };

    auto t = text.toLowerCase().trim();
    if (ordinals.contains (t))
        return ordinals.indexOf (t) + 1;
    if (numbers.contains (t))
        return numbers.indexOf (t) + 1;

    // Digits beyond nine are cut off: a position is never that large, and a long run of digits
    // must not overflow.
    auto digitsValue = [] (const juce::String& digits) { return digits.substring (0, 9).getIntValue(); };
    // The length test leaves at least one character before the ending; an empty head would pass
    // `containsOnly` and count as digits.
    for (const char* ending : { "st", "nd", "rd", "th" })
        if (t.endsWith (ending) && t.length() > 2)
        {
            const auto head = t.dropLastCharacters (2);
            if (head.containsOnly ("0123456789"))
                return digitsValue (head);
        }
    if (t.startsWithChar ('#'))
        t = t.substring (1);
    if (t.isNotEmpty() && t.containsOnly ("0123456789"))
        return digitsValue (t);
    return 0;
}

juce::StringArray knownPluginsForRole (const juce::String& role)
{
    // Groups the house rows by role once, keeping their order. Lookup is by exact role name, and
    // callers get a copy.
    static const std::map<juce::String, juce::StringArray> byRole = []
    {
        std::map<juce::String, juce::StringArray> map;
        for (const auto& row : houseRoleTable())
            for (const char* name : row.plugins)
                map[row.name].add (name);
        return map;
    }();
    const auto it = byRole.find (role);
    return it != byRole.end() ? it->second : juce::StringArray();
}

// Takes the first name the catalog resolves to something starting with that same name. A "Pro-Q 4"
// offered for "Pro-Q 3" is refused, because "proq4" does not start with "proq3".
std::optional<juce::PluginDescription> firstInstalledOf (const juce::StringArray& names)
{
    const auto* catalog = PluginCatalog::shared();
    for (const auto& name : names)
        if (const auto d = catalog->resolve (name); d.has_value() && normalisedName (d->name).startsWith (normalisedName (name)))
            return d;
    return std::nullopt;
}

std::optional<juce::PluginDescription> RackChainHost::bestInstalledForKind (const juce::String& kind)
{
    auto k = kind.toLowerCase().trim();
    for (const auto& alias : kindAliasTable())
        if (k == alias.word)
        {
            k = alias.key;
            break;
        }

    const PluginList* row = nullptr;
    for (const auto& r : kindPluginTable())
        if (k == r.name)
            row = &r;
    if (row == nullptr)
        return std::nullopt;

    // Builds one ranked list in which a repeated name keeps its earliest place. For "limiter" it
    // is "L1 limiter", "L1", "Fruity Limiter", "Pro-L 2", "Pro-L".
    juce::StringArray candidates;
    for (const auto& name : knownPluginsForRole (k))
    {
        for (const auto& pair : pluginEquivalentTable())
            if (name == pair.word)
                candidates.addIfNotAlreadyThere (pair.key);
        candidates.addIfNotAlreadyThere (name);
    }
    for (const char* name : row->plugins)
        candidates.addIfNotAlreadyThere (name);

    const auto* catalog = PluginCatalog::shared();
    for (const auto& name : candidates)
    {
        if (isNeverPicked (name))
            continue;
        const auto d = catalog->resolve (name);
        // Compares only the first word of the candidate, which is looser than `firstInstalledOf`:
        // for "Pro-Q 3" a resolved "Pro-Q 4" is accepted. The plug-in must also be usable.
        if (d.has_value() && d->name.startsWithIgnoreCase (name.upToFirstOccurrenceOf (" ", false, false)) && PluginCatalog::isUsable (*d))
            return d;
    }
    return std::nullopt;
}

//==============================================================================
juce::StringArray extractSoundIdeas (const juce::String& text)
{
    // Each punctuation mark becomes one space and both ends are padded, so short words can be
    // found by their leading space.
    auto t = " " + text.toLowerCase().replaceCharacters (",.!?-", "     ") + " ";
    juce::StringArray ideas;
    // Ideas come out in table order, not in the order spoken: "bigger and darker" gives "dark",
    // then "big".
    for (const auto& row : soundIdeaWords())
    {
        const juce::String word (row.word);
        // A short word must start a word of the text ("mud" is not inside "smudge").
        const auto key = word.length() > 4 ? word : " " + word;
        const int at = t.indexOf (key);
        if (at < 0)
            continue;
        ideas.addIfNotAlreadyThere (row.key);
        // Blanked so that a later, shorter entry cannot read the same words again.
        t = t.replaceSection (at, key.length(), juce::String::repeatedString (" ", key.length()));
    }
    return ideas;
}

// The outer loop runs over the words, so an earlier word beats an earlier parameter: "High Cut" is
// chosen over a "Tone" that the plug-in lists before it. An excluded word rules a parameter out
// for every search word. The pointer belongs to the instance.
juce::AudioProcessorParameter* findShapeParam (juce::AudioPluginInstance& instance, const ShapeControlWords& words)
{
    const auto& params = instance.getParameters();
    for (const char* word : words.words)
        for (auto* param : params)
        {
            const auto full = param->getName (64);
            const auto name = full.toLowerCase();
            if (isDisplayOnlyControl (full) || name.startsWith ("midi") || name == "bypass")
                continue;
            bool vetoed = false;
            for (const char* exclude : words.excludes)
                vetoed = vetoed || name.contains (exclude);
            if (! vetoed && name.contains (word))
                return param;
        }
    return nullptr;
}

//==============================================================================
std::optional<float> noteFractionBeats (const juce::String& text)
{
    const auto t = text.toLowerCase();
    const int at = t.indexOf ("1/");
    if (at < 0)
        return std::nullopt;
    int i = at + 2;
    while (i < t.length() && t[i] >= '0' && t[i] <= '9')
        ++i;
    const auto digits = t.substring (at + 2, i);
    // Nine digits fit an int; the check below also keeps "1/0" from dividing by zero.
    const int number = digits.substring (0, 9).getIntValue();
    if (digits.isEmpty() || number <= 0)
        return std::nullopt;

    // A whole note is four beats, so "1/8" gives 0.5, dotted 0.75 and triplet about 0.333.
    float beats = 4.0f / (float) number;
    const auto rest = t.substring (i).trim();
    if (rest.startsWith ("d") || rest.startsWith ("."))
        beats *= 1.5f;
    else if (rest.startsWith ("t"))
        beats *= 0.6666667f;
    return beats;
}

// Resolves a typed key first and, only if `aliases` is set, a spoken word. "builtin:spoolx2" is
// recognised through its base "spool" but returned as "spoolx2", so the copy stays addressed.
// "comp2" is refused as typed, whereas "la2a" reaches it by alias.
juce::String sendUnitKey (const juce::String& word, bool aliases)
{
    const auto cleaned = word.toLowerCase().trim().replace ("builtin:", "").replace ("kiv ", "").trim();
    auto base = cleaned;
    for (const char* copy : { "x2", "x3", "x4" })
        if (cleaned.endsWith (copy) && sendableUnitKeys().contains (cleaned.dropLastCharacters (2)))
            base = cleaned.dropLastCharacters (2);

    // These five are sendable only when a word names them, never as a typed key.
    static const juce::StringArray notAsTyped { "pitch", "comp", "comp2", "width", "demon" };
    if (sendableUnitKeys().contains (base) && ! notAsTyped.contains (base))
        return cleaned;
    if (! aliases)
        return {};
    for (const auto& alias : sendWordAliases())
        if (cleaned == alias.word)
            return alias.key;
    return {};
}

} // namespace zarvik::host
