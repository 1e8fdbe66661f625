/*
 * Turns spoken or typed words into unit keys, effect indices, roles and bus labels, and reads or
 * picks the settings of hosted plug-in controls. The word lookups clean the text, then walk a
 * table in order and take the first row that fits, so table order decides ties. The control
 * functions build on each other: switchChoiceValue asks isOptionControl, then samples the texts
 * through optionValues, which may have to move the control and put it back. The one state kept
 * between calls is the replaceable draw source behind drawUnitOutcome.
 */
#include "ai/UnitVocabulary.h"

#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"

namespace zarvik::host
{
namespace
{
std::function<int (int)>& drawSource()
{
    static std::function<int (int)> source;
    return source;
}

bool hasInstanceSuffix (const juce::String& key)
{
    // The length test keeps both indexes valid and demands something before the "x". "ce1x3"
    // passes; "comp2" does not, its last digit being part of the key.
    const int n = key.length();
    return n >= 3 && key[n - 2] == 'x' && juce::CharacterFunctions::isDigit (key[n - 1]);
}
} // namespace

//==============================================================================
void setUnitDrawSource (std::function<int (int count)> source)
{
    drawSource() = std::move (source);
}

int drawUnitOutcome (int count)
{
    const int drawn = drawSource() ? drawSource() (count) : juce::Random::getSystemRandom().nextInt (count);
    // A replaced source may return anything, so its number is forced into 0..count-1. The inner
    // jmax keeps the limits in order when count is 0.
    return juce::jlimit (0, juce::jmax (0, count - 1), drawn);
}

//==============================================================================
juce::StringArray unitsForAlias (const juce::String& text)
{
    // The added spaces let table words such as " eq " match at either end of the text, and
    // "de-ess" becomes "de ess" to fit the table's spelling.
    const auto prepared = " " + text.toLowerCase().replaceCharacters ("-_", "  ").trim() + " ";
    // "space echo" is the tape echo's name, not a space to reverberate in.
    const auto withoutSpaceEcho = prepared.replace ("space echo", "");

    for (const auto& row : unitAliasTable())
    {
        bool hit = false;
        for (const char* word : row.words)
        {
            const juce::String w (word);
            // Only the word "space" looks at the shortened text. "space echo" thus passes the
            // reverb row and is caught, whole, by the echo201 row further down.
            hit = (w == "space" ? withoutSpaceEcho : prepared).contains (w);
            if (hit)
                break;
        }
        if (! hit)
            continue;

        juce::StringArray keys;
        for (const char* key : row.keys)
            keys.add (key);
        // The draw gives 0..4, so a row with 4 swaps its keys on a 4 alone, one time in five. Each
        // call draws afresh: the same text may give the other order next time, and callers that
        // need one answer must keep it.
        if (keys.size() == 2 && drawUnitOutcome (5) >= row.keepOrderFifths)
            keys.move (1, 0);
        return keys;
    }
    return {};
}

juce::String stripInstanceSuffix (const juce::String& key)
{
    return hasInstanceSuffix (key) ? key.dropLastCharacters (2) : key;
}

juce::String unitDisplayName (const juce::String& key)
{
    int copy = 1;
    auto base = key;
    if (hasInstanceSuffix (key))
    {
        copy = key.getLastCharacter() - '0';
        base = key.dropLastCharacters (2);
    }
    juce::String name = base;
    for (const auto& row : unitDisplayNames())
        if (base == row.key)
            name = row.name;
    // Copy numbers below 2 are not shown, so a suffix "x1" yields the plain name, while "lumenx3"
    // ends in " (3)".
    return copy < 2 ? name : name + " (" + juce::String (copy) + ")";
}

int sendCarryingUnit (const juce::var& sends, const juce::String& word)
{
    if (! sends.isArray())
        return -1;
    // Looked up once for all sends. A word for two units, such as "reverb", matches a send that
    // holds either, so the drawn order has no effect here.
    const auto named = unitsForAlias (word);
    for (const auto& send : *sends.getArray())
    {
        const auto units = send.getProperty ("units", {});
        if (! units.isArray())
            continue;
        for (const auto& unit : *units.getArray())
        {
            // Copies count as their base unit: a send holding "lumenx2" is found by "lumen".
            const auto key = stripInstanceSuffix (unit.toString());
            if (word == "ghost" ? key == "ghost" : named.contains (key))
                return (int) send.getProperty ("send", -1);
        }
    }
    return -1;
}

juce::String stripArticles (const juce::String& text)
{
    auto t = text.toLowerCase().trim();
    // Repeats until a pass changes nothing, since one removal can uncover another. "my the verb
    // plugin" becomes "the verb" in the first pass and "verb" in the second. Each removal shortens
    // the text, so the loop ends.
    for (;;)
    {
        const auto before = t;
        for (const char* article : { "the ", "a ", "an ", "my ", "that " })
            if (t.startsWith (article))
                t = t.substring ((int) strlen (article)).trim();
        for (const char* tail : { " plugin", " effect", " one" })
            if (t.endsWith (tail))
                t = t.dropLastCharacters ((int) strlen (tail)).trim();
        if (t == before)
            return t;
    }
}

juce::String roleOf (const juce::String& word)
{
    const auto w = stripArticles (word);
    for (const auto& row : roleWordTable())
    {
        if (w == row.role)
            return row.role;
        for (const char* spoken : row.spoken)
            if (w == spoken || w == juce::String (spoken) + "s")
                return row.role;
    }
    return w;
}

bool matchesRole (const juce::String& pluginName, const juce::String& word)
{
    const auto role = roleOf (word);
    const auto name = pluginName.toLowerCase();
    // An empty string is contained in every name, so without this test an empty word would match
    // all plug-ins.
    if (role.isEmpty() || name.isEmpty())
        return false;
    for (const auto& row : roleWordTable())
        if (role == row.role)
        {
            for (const char* part : row.pluginWords)
                if (*part != 0 && name.contains (part))
                    return true;
            // A known role is judged by its plug-in words alone. Just an unknown role gets the
            // plain substring test below.
            return false;
        }
    return name.contains (role);
}

//==============================================================================
int builtinEffectIndex (const juce::String& word)
{
    auto text = word;
    // 8 is the length of "builtin:". With nothing after the prefix the whole word is kept.
    if (const int at = word.indexOfIgnoreCase ("builtin:"); at >= 0 && word.substring (at + 8).isNotEmpty())
        text = word.substring (at + 8);
    const auto s = normalisedName (text);
    // Every string starts with the empty one, so an empty name would match the first module row
    // below.
    if (s.isEmpty())
        return -1;

    if (const int exact = effectKeyIndex (s); exact >= 0)
        return exact;
    // Here the word may be longer than the alias: "delaythrow" starts with "delay". The module
    // names below work the other way round, with the word as the start of the name. An alias hit
    // returns at once, without trying the modules.
    for (const auto& alias : builtinAliasTable())
        if (s.startsWith (alias.alias))
            return effectKeyIndex (alias.key);
    for (const auto& row : moduleInfos())
        if (normalisedName (row.longName).startsWith (s) || normalisedName (row.label != nullptr ? row.label : "").startsWith (s))
            return effectKeyIndex (row.id);
    return -1;
}

const char* moduleEnableParam (const juce::String& word)
{
    // Full names are tried over all rows before any prefix, so an exact match in a late row beats
    // a partial one in an early row.
    for (const auto& row : moduleInfos())
        if (word.equalsIgnoreCase (row.id) || (row.label != nullptr && word.equalsIgnoreCase (row.label))
            || (row.longName != nullptr && word.equalsIgnoreCase (row.longName)))
            return row.enableParam;

    const auto n = normalisedName (word);
    // One or two letters would be the start of too many names to pick one.
    if (n.length() < 3)
        return nullptr;
    for (const auto& row : moduleInfos())
        if (normalisedName (row.id).startsWith (n) || normalisedName (row.longName != nullptr ? row.longName : "").startsWith (n))
            return row.enableParam;
    return nullptr;
}

juce::String effectKey (int index)
{
    return index >= 0 && index < numEffects ? effectKeys()[index] : juce::String();
}

juce::String busKind (const juce::String& name, const juce::StringArray& pluginNames)
{
    // A leading "=" marks a label to be used as it stands, with no word search.
    if (name.startsWith ("="))
        return name.substring (1).trim();
    if (name == "Blank" && pluginNames.isEmpty())
        return "Blank";

    juce::StringArray texts (name == "Blank" ? juce::String() : name);
    texts.addArray (pluginNames);
    for (auto text : texts)
    {
        // Two of the maker names removed here contain "filter" and "hall", which would label the
        // bus by its maker. Dropping spaces, hyphens and underscores makes "Ping-Pong" match
        // "pingpong". The bus name is searched first, through all rows, before its plug-ins.
        text = text.toLowerCase().replace ("waves", " ").replace ("fabfilter", " ").replace ("valhalla", " ").removeCharacters (" -_");
        for (const auto& row : busKindTable())
            for (const char* w : row.words)
                if (text.contains (w))
                    return row.label;
    }
    return "FX";
}

//==============================================================================
bool isDisplayOnlyControl (const juce::String& name)
{
    if (name.isEmpty())
        return true;
    // Case matters in these tests: "Tab" does not hit "Stable", and "mid slider" needs both
    // spellings.
    for (const char* shown : { "VU", "Meter", "Dummy", "Display", "Led", "Clip", "Graph", "Skin", "Tab", "Popup", "Attn", "Energy",
                               "mid slider", "mid Slider" })
        if (name.contains (shown))
            return true;
    if (name.containsChar ('_'))
    {
        const auto tail = name.fromLastOccurrenceOf ("_", false, false);
        // "Knob_12" is taken as an internal name, "Gain_L" is not.
        if (tail.isNotEmpty() && tail.containsOnly ("-0123456789"))
            return true;
    }
    return false;
}

bool isOptionControl (juce::AudioProcessorParameter& control)
{
    const int steps = control.getNumSteps();
    if (control.isBoolean() || control.isDiscrete() || (steps >= 2 && steps <= 64))
        return true;
    const auto text = control.getCurrentValueAsText();
    // Judged by the text shown right now, so the answer can change as the control moves. "off" and
    // "inf" are left out because continuous controls also show them at an end of their range.
    return text.isNotEmpty() && ! text.containsAnyOf ("0123456789") && ! text.equalsIgnoreCase ("off") && ! text.containsIgnoreCase ("inf");
}

juce::String textAtValue (juce::AudioProcessorParameter& control, float position)
{
    const float kept = control.getValue();
    // The plug-in really holds this position until the value is put back two lines below.
    control.setValue (position);
    const auto text = (control.getCurrentValueAsText() + " " + control.getLabel()).trim();
    control.setValue (kept);
    return text;
}

juce::String positionText (juce::AudioProcessorParameter& control, float position)
{
    // Equal texts at both ends suggest getText ignores the position, so the control has to be
    // moved to read it.
    if (control.getText (0.0f, 64) == control.getText (1.0f, 64))
        return textAtValue (control, position);
    return (control.getText (position, 64) + " " + control.getLabel()).trim();
}

std::vector<std::pair<float, juce::String>> optionValues (juce::AudioProcessorParameter& control, int maximum)
{
    const int steps = control.getNumSteps();
    // n is at least 2, which keeps the division by n - 1 valid. Without a usable step count, 129
    // samples stand 1/128 apart.
    const int n = control.isBoolean() ? 2 : (steps >= 2 && steps <= 128 ? steps : 129);

    // Whether the texts follow the position asked for is the same for every sample: asked once,
    // so a plug-in that ignores it costs two value changes per sample and no more.
    const bool followsPosition = control.getText (0.0f, 64) != control.getText (1.0f, 64);
    std::vector<std::pair<float, juce::String>> options;
    juce::String previous;
    for (int i = 0; i < n && (int) options.size() < maximum; ++i)
    {
        const float x = (float) i / (float) (n - 1);
        const auto text = followsPosition ? (control.getText (x, 64) + " " + control.getLabel()).trim() : textAtValue (control, x);
        const bool listed = std::any_of (options.begin(), options.end(), [&] (const auto& o) { return o.second == text; });
        if (text != previous && ! listed)
            options.emplace_back (x, text);
        previous = text;
    }
    return options;
}

std::optional<float> switchChoiceValue (juce::AudioProcessorParameter& control, int direction)
{
    if (direction == 0 || ! isOptionControl (control))
        return std::nullopt;
    // The limit of 8 ends the sampling early on a control with many texts, which the next test
    // then rejects.
    const auto options = optionValues (control, 8);
    if (options.size() != 2 && options.size() != 3)
        return std::nullopt;

    const auto name = control.getName (64).toLowerCase();
    const bool reversed = name.contains (" off") || name.endsWith ("off") || name.contains ("bypass") || name.contains ("disable");

    for (const auto& [position, text] : options)
    {
        // The added spaces make " on " a whole word, so "None" is not read as on.
        const auto t = " " + text.toLowerCase() + " ";
        const bool on = t.contains (" on ") || t.contains ("enabled") || t.contains (" yes ") || t.contains ("active");
        const bool off = t.contains (" off ") || t.contains ("disabled") || t.contains (" no ");
        const bool bypass = t.contains ("bypass");
        if (direction > 0 && on && ! off && ! bypass)
            return position;
        if (direction < 0 && (off || bypass) && ! on)
            return position;
    }
    // Reached when no text decided. The last position counts as on unless the name reverses it:
    // "Bypass" with texts "0" and "1" and direction +1 gives the first.
    const bool last = (direction > 0) != reversed;
    return last ? options.back().first : options.front().first;
}

} // namespace zarvik::host
