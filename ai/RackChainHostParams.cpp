/*
 * Reads values written as text and sets built-in parameters with them. setBuiltinParam turns the
 * text into a target by the parameter's type, using parseModuleValue or leadingNumber for numbers,
 * then weighs it against the wording of the request. What remains is committed to changeHistory,
 * merged into the turn's record and passed to the hooks, in that order. setBuiltinParamNumber
 * writes its number as text and takes the same road, so both entrances keep the same rules.
 */
#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "params/Rounding.h"
#include "params/ValueText.h"
#include "processor/ChangeDescriptions.h"
#include "ui/PrefsStore.h"

#include <algorithm>
#include <cmath>

namespace zarvik::host
{
namespace
{
// Differences below this count as no change, which keeps float rounding from making empty history
// entries.
constexpr float sameValue = 0.0001f;

// Words outside this list, including unknown ones, mean off to the caller.
bool isSwitchOnWord (const juce::String& value)
{
    const auto n = normalisedName (value);
    return n == "on" || n == "true" || n == "1" || n == "yes" || n == "enabled";
}

bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

/** A target that goes the wrong way for "more" or "less" in the request is corrected: less lowers
    by the smaller of half the way to the minimum and a tenth of the range, more raises by a tenth. */
float correctDirection (const ParamSpec& spec, const juce::String& request, float current, float target)
{
    // Padding and blanking punctuation let the phrases below match as whole words, also at the
    // start and end of the request.
    auto q = request.toLowerCase();
    for (const char* c : { ",", ".", "!", "?", "'" })
        q = q.replace (c, " ");
    q = " " + q + " ";
    const bool less = containsAny (q, { " less ", " lower ", " reduce ", " decrease ", " softer ", " quieter ", " too much ", " cut ", " turn down ",
                                        " back off ", " dial back ", " not as much ", " dryer ", " drier " });
    const bool more = containsAny (q, { " more ", " louder ", " raise ", " increase ", " boost ", " turn up ", " not enough ", " wetter ", " harder ",
                                        " heavier " });
    const auto id = juce::String (spec.id).toLowerCase();
    // Only ids that speak of an amount are corrected. For a threshold or a frequency, "more"
    // doesn't say which way the number should go.
    const bool amount = containsAny (id, { "mix", "level", "amount", "wet", "send", "depth", "drive", "ratio" });
    const auto module = juce::String (spec.module).toLowerCase();
    // The request must name the module, so "more reverb" doesn't bend a change to another one.
    // Names under three letters are not looked for, as they would turn up inside other words.
    const bool named = (module.length() >= 3 && q.contains (module)) || (module == "verb" && q.contains ("reverb"))
                    || (module == "delay" && q.contains ("echo"));
    const float range = spec.maxValue - spec.minValue;
    // On a 0 to 1 range, "less" with current 0.4 and target 0.5 gives 0.4 - min(0.2, 0.1) = 0.3;
    // from 0.1 it gives 0.05, so small values shrink without hitting zero. A target equal to the
    // current value is corrected too.
    if (less && ! more && amount && named && target >= current)
        return juce::jlimit (spec.minValue, spec.maxValue, current - juce::jmin (0.5f * (current - spec.minValue), 0.1f * range));
    if (more && ! less && amount && named && target <= current)
        return juce::jlimit (spec.minValue, spec.maxValue, current + 0.1f * range);
    return target;
}
} // namespace

//==============================================================================
std::optional<double> leadingNumber (const juce::String& text)
{
    // The number may stand anywhere in the text: "about -3.5 dB" gives -3.5. A sign or point
    // starts a number only when a digit or point follows, so a plain dash is passed over.
    const auto t = text.trim();
    const int length = t.length();
    int start = -1;
    for (int i = 0; i < length && start < 0; ++i)
    {
        const auto c = t[i];
        if (isDigit (c))
            start = i;
        else if ((c == '-' || c == '+' || c == '.') && i + 1 < length && (isDigit (t[i + 1]) || t[i + 1] == '.'))
            start = i;
    }
    if (start < 0)
        return std::nullopt;

    int end = start + 1;
    bool seenPoint = t[start] == '.';
    for (; end < length; ++end)
    {
        const auto c = t[end];
        if (c == '.')
        {
            // A second point ends the number: "1.2.3" reads as 1.2.
            if (seenPoint)
                break;
            seenPoint = true;
        }
        else if (! isDigit (c))
            break;
    }
    double value = t.substring (start, end).getDoubleValue();
    // The k must touch the digits: "2.5k" is 2500, "2.5 k" stays 2.5.
    if (end < length && (t[end] == 'k' || t[end] == 'K'))
        value *= 1000.0;
    return value;
}

// Gives -1 for off, 1 for on and 0 when the text says neither. With digitsCount, a 0 or 1 counts
// only when it is the whole text, so the 1 in "band 1" is not a switch.
int onOffWord (const juce::String& text, bool digitsCount)
{
    auto t = text.toLowerCase();
    for (const char* c : { "-", "_", ".", ",", "!", "?", ";", ":" })
        t = t.replace (c, " ");
    t = " " + t.trim() + " ";
    if (digitsCount && t == " 0 ")
        return -1;
    if (digitsCount && t == " 1 ")
        return 1;
    // Off words are tested first and win when both kinds occur: "turn off the active eq" gives -1.
    if (containsAny (t, { " off ", " disable ", " disabled ", " no ", " false ", " none ", " remove ", " kill ", " stop ", " bypass ", " bypassed ",
                          " deactivate ", " without " }))
        return -1;
    if (containsAny (t, { " on ", " enable ", " enabled ", " yes ", " true ", " activate ", " active " }))
        return 1;
    return 0;
}

// Gives a form such as "1/8", "1/8d" for dotted or "1/8t" for triplet, and an empty string when no
// note value is found. Words are first rewritten as fractions, so that both spellings share the
// parsing below.
juce::String parseNoteValue (const juce::String& text)
{
    // Hyphens become spaces so that "thirty-second" matches its entry, and the padding lets words
    // match at the ends.
    auto t = " " + text.toLowerCase().replace ("-", " ") + " ";
    const std::pair<const char*, const char*> words[] { { " thirty second ", " 1/32 " }, { " 32nd ", " 1/32 " }, { " sixteenth ", " 1/16 " },
                                                         { " 16th ", " 1/16 " },          { " eighth ", " 1/8 " },  { " eight note ", " 1/8 " },
                                                         { " 8th ", " 1/8 " },            { " quarter ", " 1/4 " }, { " half ", " 1/2 " },
                                                         { " whole ", " 1/1 " } };
    for (const auto& [from, to] : words)
        t = t.replace (from, to);
    // These marks may stand anywhere and are used only when no suffix follows the digits: "dotted
    // eighth" becomes "dotted 1/8" and ends as "1/8d". Dotted wins over triplet.
    const bool dotted = t.contains ("dotted") || t.contains (" dot ");
    const juce::String tripletMark = (t.contains ("triplet") || t.contains (" trip ")) ? "t" : "";

    const int at = t.indexOf ("1/");
    if (at < 0)
        return {};
    int i = at + 2;
    juce::String digits;
    while (i < t.length() && isDigit (t[i]))
        digits += juce::String::charToString (t[i++]);
    if (digits.isEmpty())
        return {};
    while (i < t.length() && t[i] == ' ')
        ++i;

    juce::String suffix;
    if (i < t.length() && (t[i] == 'd' || t[i] == 't' || t[i] == '.'))
    {
        const auto c = t[i];
        // A letter after the d or t means an ordinary word unless it spells "dotted" or begins
        // "trip": "1/4 time" stays "1/4", while "1/4 triplet" gives "1/4t".
        const bool letterAfter = i + 1 < t.length() && juce::CharacterFunctions::isLetter (t[i + 1]);
        const auto rest = t.substring (i);
        if (! letterAfter || rest.startsWith ("dotted") || rest.startsWith ("trip"))
            suffix = c == 't' ? "t" : "d";
    }
    if (suffix.isEmpty())
        suffix = dotted ? juce::String ("d") : tripletMark;
    return "1/" + digits + suffix;
}

// Turns a value in the knob's own units into a 0 to 1 position. No result means the id or the text
// isn't handled here, and setBuiltinParam then reads it as a plain number.
std::optional<float> parseModuleValue (const juce::String& id, const juce::String& valueText)
{
    if (! id.startsWith ("e4000"))
        return std::nullopt;
    // The part after the first underscore names the knob, so "e4000_comp_ratio" gives
    // "comp_ratio".
    const auto knob = id.fromFirstOccurrenceOf ("_", false, false);
    static const juce::StringArray knobs { "line",       "drive",       "comp_thresh", "comp_ratio", "comp_release", "gate_release",
                                           "gate_thresh", "gate_range", "hmf_q",       "lmf_q",      "hpf",          "lpf",
                                           "hf_freq",    "hmf_freq",    "lmf_freq",    "lf_freq" };
    if (! knobs.contains (knob))
        return std::nullopt;
    const auto v = valueText.toLowerCase().trim();
    if (v.isEmpty())
        return std::nullopt;
    // Position 0 is the out setting of both filters, which is why their real frequencies start at
    // 0.03 below.
    if ((knob == "hpf" || knob == "lpf") && (v == "out" || v == "off" || v == "bypass" || v == "none"))
        return 0.0f;
    if (knob == "comp_ratio" && (v.contains ("inf") || v.contains (juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e"))) || v.contains ("limit") || v.contains ("brick")))
        return 1.0f;

    // Cutting at the colon reads "4:1" as 4; without it the digits would join into 41.
    const auto numberPart = v.upToFirstOccurrenceOf (":", false, false).retainCharacters ("0123456789.-+");
    if (numberPart.isEmpty() || numberPart == "-" || numberPart == "." || numberPart == "+")
        return std::nullopt;
    const double x = numberPart.getDoubleValue();
    // A percentage is the knob position itself, not its unit: "35%" gives 0.35.
    if (v.endsWithChar ('%'))
        return (float) juce::jlimit (0.0, 1.0, x / 100.0);

    // Kilohertz is tested first because "khz" also contains "hz". A trailing k counts too, unless
    // the text speaks of dB.
    const bool kHz = v.contains ("khz") || (v.endsWithChar ('k') && ! v.contains ("db"));
    const bool hz = ! kHz && v.contains ("hz");
    const bool ms = v.contains ("ms") || v.contains ("msec") || v.contains ("milli");
    // The upper bands read a bare small number as kilohertz ("6" is 6 kHz).
    const double upperHz = (kHz || (! hz && x <= 20.0)) ? x * 1000.0 : x;
    // The low cut and the low band take a bare number as hertz, so "20" is 20 Hz here but 20 kHz
    // for the upper bands.
    const double plainHz = kHz ? x * 1000.0 : x;

    double value = 0.0;
    // The branches invert the knob scales. A comp_thresh of 10 gives 0 and -20 gives 1; a ratio of
    // 4 gives 1 - 1/4 = 0.75; a Q of 3 gives 0 and 0.5 gives 1. For hpf, 20 Hz gives 0.03 and 350
    // Hz gives 1; for lpf, 12 kHz gives 0.03 and 3 kHz gives 1.
    if (knob == "line")
        value = (x + 20.0) / 40.0;
    else if (knob == "drive")
        value = x / 30.0;
    else if (knob == "comp_thresh")
        value = (10.0 - x) / 30.0;
    else if (knob == "comp_ratio")
        value = x <= 1.0 ? 0.0 : 1.0 - 1.0 / x;
    else if (knob == "comp_release" || knob == "gate_release")
    {
        // A bare number above 10 is taken as milliseconds: "400" is 0.4 s, and so is "0.4".
        const double seconds = (ms || (! v.containsChar ('s') && x > 10.0)) ? x / 1000.0 : x;
        // The scale runs from 0.1 s at 0 to 4 s at 1, so 0.4 s lands near 0.376. Zero or less
        // would break the logarithm and gives 0.
        value = seconds <= 0.0 ? 0.0 : std::log (seconds / 0.1) / std::log (40.0);
    }
    else if (knob == "gate_thresh")
        value = (x + 30.0) / 40.0;
    else if (knob == "gate_range")
        value = x / 40.0;
    else if (knob == "hmf_q" || knob == "lmf_q")
        value = x <= 0.0 ? 1.0 : std::log (3.0 / x) / std::log (6.0);
    else if (knob == "hpf")
        value = plainHz <= 0.0 ? 0.0 : 0.03 + 0.97 * std::log (juce::jmax (plainHz, 20.0) / 20.0) / std::log (17.5);
    else if (knob == "lpf")
        value = upperHz <= 0.0 ? 0.0 : 0.03 + 0.97 * std::log (12000.0 / juce::jmin (upperHz, 12000.0)) / std::log (4.0);
    else if (knob == "hf_freq")
        value = std::log (juce::jmax (upperHz, 1.0) / 1500.0) / std::log (16000.0 / 1500.0);
    else if (knob == "hmf_freq")
        value = std::log (juce::jmax (upperHz, 1.0) / 600.0) / std::log (7000.0 / 600.0);
    else if (knob == "lmf_freq")
        value = std::log (juce::jmax (upperHz, 1.0) / 200.0) / std::log (2500.0 / 200.0);
    else if (knob == "lf_freq")
        value = std::log (juce::jmax (plainHz, 1.0) / 30.0) / std::log (15.0);
    // Clamping alone wouldn't catch a NaN, so it is refused before the limit.
    if (! std::isfinite (value))
        return std::nullopt;
    return (float) juce::jlimit (0.0, 1.0, value);
}

// The preference counts only when the send hook is set as well.
bool RackChainHost::builtinOnly() const
{
    return (bool) ui::PrefsStore::get ("builtinOnly", false) && setModuleSend != nullptr;
}

//==============================================================================
juce::var RackChainHost::setBuiltinParam (const juce::String& id, const juce::String& valueText)
{
    const auto* spec = findParamSpec (id);
    auto* raw = paramTree.getRawParameterValue (id);
    if (spec == nullptr || raw == nullptr)
        return errorResult ("Unknown built-in parameter " + id);

    // An empty value would pick the first choice or switch a switch off without being asked to.
    const bool empty = valueText.trim().isEmpty();
    float target = 0.0f;
    if (spec->type == paramBool)
    {
        if (empty)
            return errorResult ("'" + valueText + "' is not a choice for " + id);
        target = isSwitchOnWord (valueText) ? 1.0f : 0.0f;
    }
    else if (spec->type == paramChoice)
    {
        // The whole name is tried before its beginning. With "Plate Long" listed ahead of "Plate",
        // a prefix search alone would never reach "Plate".
        const auto wanted = normalisedName (valueText);
        int choice = -1;
        for (int i = 0; i < spec->numChoices && choice < 0 && ! empty; ++i)
            if (normalisedName (spec->choices[i]) == wanted)
                choice = i;
        for (int i = 0; i < spec->numChoices && choice < 0 && ! empty; ++i)
            if (normalisedName (spec->choices[i]).startsWith (wanted))
                choice = i;
        // As a last try a number is the choice's index from 0, held to the list: "7" among four
        // choices picks the last. Text with a slash is kept out, or an unknown "1/4" would pick
        // index 1. The inner limit keeps the cast to int in range.
        if (choice < 0 && spec->numChoices > 0 && ! valueText.containsChar ('/'))
            if (const auto n = leadingNumber (valueText); n.has_value() && std::isfinite (*n))
                choice = juce::jlimit (0, spec->numChoices - 1, (int) juce::jlimit (-1.0e6, 1.0e6, *n));
        if (choice < 0)
            return errorResult ("'" + valueText + "' is not a choice for " + id);
        target = (float) choice;
    }
    else
    {
        const auto module = parseModuleValue (id, valueText);
        const auto trimmed = valueText.trim();
        // A plain number up to 1 is a knob position even where parseModuleValue could read units:
        // "0.5" stays 0.5, while "-5" has a sign and goes by units.
        const bool rawFraction = trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789.") && trimmed.getDoubleValue() <= 1.0;
        if (module.has_value() && ! rawFraction)
        {
            target = *module;
        }
        else
        {
            const auto n = leadingNumber (valueText);
            if (! n.has_value() || ! std::isfinite (*n))
                return errorResult ("'" + valueText + "' is not a number for " + id);
            double v = *n;
            // On a unitless range from 0 up to at most 1, "35" and "35%" both mean 0.35, and
            // "0.5%" means 0.005. A bare "0.5" is left as it is.
            if (spec->minValue == 0.0f && spec->maxValue <= 1.0f && juce::String (spec->unit).isEmpty() && (v > 1.0 || valueText.containsChar ('%')))
                v /= 100.0;
            target = (float) juce::jlimit ((double) spec->minValue, (double) spec->maxValue, v);
        }
    }

    auto& turn = ensureTurn();
    const float current = raw->load();
    // Direction is corrected only on a parameter's first change in a turn, because the current
    // value afterwards already holds that change.
    const bool changedBefore = std::any_of (turn.paramChanges.begin(), turn.paramChanges.end(), [&] (const ParamChange& c) { return c.id == id; });
    if (changedBefore)
    {
        // Under a "harder" request, a second and different value would push the same parameter
        // further for one wish, so it is answered as done.
        if (std::abs (target - current) > sameValue && turn.request.containsIgnoreCase ("harder"))
            return makeVarObject ({ { "param", id },
                                    { "value", formatParamValue (*spec, current) },
                                    { "unchanged", true },
                                    { "note", "Already changed this turn: done." } });
    }
    else if (spec->type != paramBool && spec->type != paramChoice)
    {
        target = correctDirection (*spec, turn.request, current, target);
    }

    // Returning here keeps a repeated value out of the history and the turn record. The test comes
    // after the correction, which may have moved the target.
    if (std::abs (target - current) < sameValue)
    {
        const auto shown = formatParamValue (*spec, current);
        return makeVarObject ({ { "param", id },
                                { "value", shown },
                                { "unchanged", true },
                                { "note", "It was already " + shown + ": nothing changed. For 'more/harder/less' go past the current value." } });
    }

    // A commit that gives no set adds nothing to the turn's record.
    if (const auto* set = changeHistory.commit ({ ParamValue { id, target } }, 1, turn.request))
        for (const auto& change : set->changes)
        {
            // A parameter changed twice in a turn keeps one entry and only its end value moves on:
            // going to 0.3 and then 0.4 leaves one change ending at 0.4. The change lines still
            // get both steps.
            auto known = std::find_if (turn.paramChanges.begin(), turn.paramChanges.end(), [&] (const ParamChange& c) { return c.id == change.id; });
            if (known != turn.paramChanges.end())
                known->after = change.after;
            else
                turn.paramChanges.push_back (change);
            turn.changeLines.add (describeParamChange (change));
        }

    if (absorbManualEdits)
        absorbManualEdits();
    // The hook and the reply read the parameter again instead of using the target, so they carry
    // what is stored after the commit.
    if (applyParameterValue)
        applyParameterValue (id, raw->load());
    return makeVarObject ({ { "param", id }, { "value", formatParamValue (*spec, raw->load()) } });
}

// Passes a number through setBuiltinParam as text. A NaN or infinity is refused first, since it
// could be neither a choice index nor a readable number.
juce::var RackChainHost::setBuiltinParamNumber (const juce::String& id, float number)
{
    const auto* spec = findParamSpec (id);
    if (spec == nullptr)
        return errorResult ("Unknown built-in parameter " + id);
    if (! std::isfinite (number))
        return errorResult ("'" + juce::String (number) + "' is not a number for " + id);
    juce::String text;
    // For a choice the number is an index, held to the list and replaced by the choice's name, so
    // the name search finds it. A switch is on from 0.5 up, and other values keep four decimals.
    if (spec->type == paramChoice && spec->numChoices > 0)
        text = spec->choices[juce::jlimit (0, spec->numChoices - 1, (int) juce::jlimit (-1.0e6, 1.0e6, roundHalfEven ((double) number)))];
    else if (spec->type == paramBool)
        text = number >= 0.5f ? "on" : "off";
    else
        text = juce::String (number, 4);
    return setBuiltinParam (id, text);
}

} // namespace zarvik::host
