/*
 * Carries out edits such as a ping-pong mode, a note value, a longer time or more feedback on the
 * plug-in in a rack slot. applyTimeEffectEdit takes an aspect and a value, fetches the word lists
 * of that aspect and lets findParamByWords pick a parameter by its name. Named choices are found
 * by probing positions across the normalised range and reading the text shown there, while plain
 * numbers are passed on as text in the parameter's own units. Parameter writes go through
 * setHostedParam, and tempo sync is switched before a note value or a time is written.
 */
#include "ai/RackChainHost.h"
#include "ai/SoundConcepts.h"

namespace zarvik::host
{
namespace
{
// Caps the choices quoted in an error message; the search itself goes on past the cap.
constexpr int mostListedModes = 16;
constexpr int mostNoteOptions = 40;
// Share of the normalised range moved by "+" or "-": 0.50 becomes 0.60 or 0.40.
constexpr float relativeStep = 0.1f;
constexpr float sameSetting = 0.0001f;

// Words for finding a parameter by name: earlier include words win over later ones, and a single
// exclude word in the name rules the parameter out.
struct WordLists
{
    std::vector<const char*> include, exclude;
};

// Gives the lists of an aspect, or null for an unknown one; the pointer stays valid because the
// table is static. The order of the words matters: for "time", a name holding "time" is preferred
// to one holding just "delay", and "pre" keeps a predelay from being taken for the delay time.
const WordLists* listsForAspect (const juce::String& aspect)
{
    static const std::vector<std::pair<const char*, WordLists>> table {
        { "mode",
          { { "pingpong", "ping pong", "ping-pong", "stereo mode", "delaystyle", "style", "mode", "stereo", "channel" },
            { "start", "direction", "sync", "bpm", "division", "analog", "lofi", "phase" } } },
        { "note", { { "bpm", "division", "note", "rhythm", "beat", "sync rate", "sync time", "subdiv" }, {} } },
        { "feedback", { { "feedback", "fdbk", "regen", "repeats" }, {} } },
        { "mix", { { "mix", "wet", "dry/wet" }, { "duck" } } },
        { "time", { { "time", "delay sec", "delay ms", "delay" }, { "bpm", "division", "pre", "sync" } } },
        { "decay", { { "decay", "rt60", "time", "length" }, { "pre" } } },
        { "size", { { "size" }, {} } },
        { "predelay", { { "predelay", "pre-delay", "pre delay" }, {} } },
        { "sync", { { "sync", "tempo", "mode" }, { "bpm", "division", "note", "time" } } },
    };
    for (const auto& [name, lists] : table)
        if (aspect == name)
            return &lists;
    return nullptr;
}

const std::vector<const char*>& upPhrases()
{
    // The blanks mark word edges, so " up " is not found inside "setup". The text searched must
    // therefore be padded with a blank at both ends, or a phrase at its start or end is missed.
    static const std::vector<const char*> phrases { " longer", " more ", " bigger", " larger", " raise", " increase", " turn up ", " up " };
    return phrases;
}

const std::vector<const char*>& downPhrases()
{
    static const std::vector<const char*> phrases { " shorter", " less ", " smaller", " lower", " reduce", " decrease", " turn down ", " down " };
    return phrases;
}

/** The probe count of a search: the plug-in's own steps when few, else a fixed grid. */
int probeCount (const juce::AudioProcessorParameter& param, int mostSteps, int grid)
{
    // A continuous parameter reports a huge step count and falls to the grid. With limits 63 and
    // 64, 5 steps give 5 probes and 1000 steps give 64.
    const int steps = param.getNumSteps();
    return steps >= 2 && steps <= mostSteps ? steps : grid;
}

// Spreads the probes over 0 to 1 with both ends included: of 5 probes, k = 1 is 0.25 and k = 4 is
// 1.0. A count of 1 stays at 0 instead of dividing by zero.
float probePosition (int k, int count)
{
    return count > 1 ? (float) k / (float) (count - 1) : 0.0f;
}

// Makes spellings comparable: "Ping-Pong" and "ping pong" both become "pingpong".
juce::String squeezed (const juce::String& text)
{
    return text.toLowerCase().removeCharacters (" -_");
}
} // namespace

//==============================================================================
bool containsAnyPhrase (const juce::String& text, const std::vector<const char*>& phrases)
{
    // The comparison is case-sensitive, so the text has to be lower-cased by the caller.
    for (const char* phrase : phrases)
        if (text.contains (phrase))
            return true;
    return false;
}

// Runs through the words outside and the parameters inside, so the rank of a word decides before
// the plug-in's parameter order does. Words match anywhere in the lower-cased name. Returns null
// when nothing fits, which callers must check.
juce::AudioProcessorParameter* findParamByWords (juce::AudioPluginInstance& instance, const std::vector<const char*>& include,
                                                 const std::vector<const char*>& exclude)
{
    for (const char* word : include)
        for (auto* param : instance.getParameters())
        {
            const auto name = param->getName (64);
            const auto lower = name.toLowerCase();
            if (isDisplayOnlyControl (name) || lower.startsWith ("midi"))
                continue;
            bool vetoed = false;
            for (const char* out : exclude)
                vetoed = vetoed || lower.contains (out);
            if (! vetoed && lower.contains (word))
                return param;
        }
    return nullptr;
}

// Sends the position through the same text route as other values, marked "norm:" so that it is not
// read as a number in the parameter's units. The parameter is addressed by its name there, not by
// this reference.
juce::var RackChainHost::setHostedParamNormalised (int slot, juce::AudioProcessorParameter& param, float position)
{
    return setHostedParam (slot, param.getName (64), "norm:" + juce::String (position, 6));
}

// Switches the plug-in between tempo-synced and free running, as far as it has a parameter with a
// recognised label. If there is none, nothing changes and no error is raised, so callers can go on
// regardless.
void RackChainHost::setHostedTempoSync (int slot, juce::AudioPluginInstance& instance, bool on)
{
    const auto* lists = listsForAspect ("sync");
    auto* param = findParamByWords (instance, lists->include, lists->exclude);
    if (param == nullptr)
        return;

    static const std::vector<const char*> onWords { "host", "sync", "on", "tempo", "note", "bpm" };
    static const std::vector<const char*> offWords { "ms", "free", "off", "time" };
    const int count = probeCount (*param, 63, 64);
    // The word order ranks the labels: with on set, a choice called "Host" is taken before one
    // called "Sync", wherever they stand in the range. Labels must match as a whole, since "on"
    // would otherwise be found inside "mono".
    for (const char* word : on ? onWords : offWords)
        for (int k = 0; k < count; ++k)
        {
            const float position = probePosition (k, count);
            if (! param->getText (position, 32).trim().equalsIgnoreCase (word))
                continue;
            // Skips the write when the parameter already stands there; the search ends at the
            // first matching label either way.
            if (std::abs (param->getValue() - position) > sameSetting)
                setHostedParamNormalised (slot, *param, position);
            return;
        }
}

// Applies one edit and returns an object with slot, plug-in, parameter, shown value and bus, or an
// error object. The value is a name for "mode", a note value for "note", and otherwise "+", "-" or
// a number that may carry a unit.
juce::var RackChainHost::applyTimeEffectEdit (int slot, const juce::String& what, const juce::String& value)
{
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr)
        return errorResult ("Slot " + juce::String (slot) + " is empty");
    const auto pluginName = instance->getName();
    const int bus = rack.slotBus (slot);

    auto editResult = [&] (const juce::String& param, const juce::String& shown)
    {
        return makeVarObject ({ { "slot", slot },
                                { "plugin", pluginName },
                                { "param", param },
                                { "value", shown },
                                { "bus", bus >= 0 ? hostedBusName (bus) : juce::String() } });
    };

    if (what == "mode")
    {
        // A leading "!" asks for a setting other than the named one: "!pingpong" takes the first
        // choice that is not ping-pong.
        const bool negate = value.startsWithChar ('!');
        const auto wanted = value.toLowerCase().removeCharacters (" -_!");
        const auto* lists = listsForAspect ("mode");
        auto* param = findParamByWords (*instance, lists->include, lists->exclude);
        if (param == nullptr)
            return errorResult (pluginName + " has no ping-pong / stereo mode");

        juce::StringArray options;
        std::optional<float> chosen;
        const int count = probeCount (*param, 63, 64);
        for (int k = 0; k < count && ! chosen; ++k)
        {
            const float position = probePosition (k, count);
            const auto text = textAtValue (*param, position);
            if (! options.contains (text) && options.size() < mostListedModes)
                options.add (text);
            const auto t = squeezed (text);
            bool matches = false;
            if (wanted == "pingpong")
                matches = t.contains ("pingpong") || t == "ping" || t.contains ("pp");
            else if (wanted == "stereo")
                matches = t.contains ("stereo") || t == "st";
            else
                matches = t.contains (wanted);
            // Without negation this takes a match, with negation a non-match. The loop then stops,
            // so the lowest fitting position wins.
            if (matches != negate)
                chosen = position;
        }
        // A switch that is itself named after ping-pong may show just "On" and "Off", texts that
        // the probing above cannot match.
        if (! chosen && wanted == "pingpong" && param->getName (64).toLowerCase().contains ("ping"))
            chosen = switchChoiceValue (*param, negate ? -1 : 1);
        if (! chosen)
            return errorResult (pluginName + " has no " + value.removeCharacters ("!") + " mode (its " + param->getName (64) + " has "
                                + options.joinIntoString (", ") + ")");
        const auto set = setHostedParamNormalised (slot, *param, *chosen);
        return editResult (param->getName (64), set.getProperty ("value", {}).toString());
    }

    if (what == "shape")
        return shapeSound (slot, value);

    if (what == "amount")
    {
        // A slot without a bus has no send to turn, so its own mix control stands in for the
        // amount.
        if (bus < 0)
            return applyTimeEffectEdit (slot, "mix", value);
        nudgeBusSend (bus, value == "-" ? -3.0f : 3.0f);
        return editResult ("send", juce::String (rack.busSendDb (bus), 1) + " dB");
    }

    if (what == "note")
    {
        const auto* lists = listsForAspect ("note");
        auto* param = findParamByWords (*instance, lists->include, lists->exclude);
        if (param == nullptr)
            return errorResult (pluginName + " has no note-value parameter");

        const auto target = parseNoteValue (value);
        juce::StringArray options;
        std::optional<float> chosen;
        const int count = probeCount (*param, 4096, 512);
        // Both sides go through parseNoteValue, so different spellings of one note value can meet.
        // A request that does not parse leaves target empty and matches nothing, even choices that
        // do not parse either.
        for (int k = 0; k < count && ! chosen; ++k)
        {
            const float position = probePosition (k, count);
            const auto text = param->getText (position, 32);
            if (! options.contains (text) && options.size() < mostNoteOptions)
                options.add (text);
            if (target.isNotEmpty() && parseNoteValue (text) == target)
                chosen = position;
        }
        if (! chosen)
            return errorResult (pluginName + "'s " + param->getName (64) + " has no " + value + " (it has " + options.joinIntoString (", ") + ")");

        // Done after the search has succeeded, so a note value the plug-in lacks leaves its sync
        // setting alone.
        setHostedTempoSync (slot, *instance, true);
        auto shown = setHostedParamNormalised (slot, *param, *chosen).getProperty ("value", {}).toString();
        if (shown.isEmpty())
            shown = textAtValue (*param, param->getValue());
        return editResult (param->getName (64), shown);
    }

    // "sync" has word lists for setHostedTempoSync but is no edit of its own, so it ends in the
    // error below like an unknown aspect.
    const auto* lists = what == "sync" ? nullptr : listsForAspect (what);
    auto* param = lists != nullptr ? findParamByWords (*instance, lists->include, lists->exclude) : nullptr;
    if (param == nullptr)
        return errorResult (pluginName + " has no " + what + " parameter");

    // Comes before the current value is read below, so that the comparison sees the parameter as
    // it reads in free running.
    if (what == "time")
        setHostedTempoSync (slot, *instance, false);

    juce::var set;
    if (value == "+" || value == "-")
    {
        // The clamp keeps the ends reachable: 0.95 raised by a step becomes 1.0, not 1.05.
        const float position = juce::jlimit (0.0f, 1.0f, param->getValue() + (value == "+" ? relativeStep : -relativeStep));
        set = setHostedParamNormalised (slot, *param, position);
    }
    else
    {
        // Leaves the bare number: "350 ms" becomes "350" and "40%" becomes "40".
        auto numberText = value.upToFirstOccurrenceOf (" ", false, false);
        while (numberText.endsWithChar ('%'))
            numberText = numberText.dropLastCharacters (1);
        // A percentage asked of a control that shows a fraction is that fraction: forty percent
        // of feedback is 0.4, not the top of its range.
        const auto top = leadingNumber (param->getText (1.0f, 32));
        // The text at position 1.0 tells the scale. A control that tops out at 100 keeps the 40,
        // and so does one whose label already shows a percent sign.
        if (value.containsChar ('%') && ! param->getLabel().containsChar ('%') && top.has_value() && *top <= 1.0 && numberText.getDoubleValue() > 1.0)
            numberText = ai::formatGeneralNumber ((float) (numberText.getDoubleValue() / 100.0));
        if (const auto current = leadingNumber (param->getCurrentValueAsText()))
        {
            // Punctuation becomes blanks and the ends are padded so that the phrases with blanks
            // match: "Turn it up!" ends as " turn it up  ". If no turn is open, ensureTurn starts
            // one whose request holds none of the phrases.
            auto request = ensureTurn().request.toLowerCase();
            for (const char* mark : { ",", ".", "!", "?" })
                request = request.replace (mark, " ");
            request = " " + request + " ";
            // With both directions or neither in the request, the number stands. Otherwise,
            // "longer" with 300 asked at a current 400 gives 520, and "shorter" with 500 asked
            // gives 300. Raising from 0 gives 1, as a factor alone would stay at 0.
            const bool up = containsAnyPhrase (request, upPhrases());
            const bool down = containsAnyPhrase (request, downPhrases());
            const double n = numberText.getDoubleValue();
            // A number that goes against the words of the request is taken as a slip: the words win.
            if (up && ! down && *current >= n)
                numberText = ai::formatGeneralNumber ((float) (*current * 1.3 + (*current == 0.0 ? 1.0 : 0.0)));
            else if (down && ! up && n >= *current)
                numberText = ai::formatGeneralNumber ((float) (*current * 0.75));
        }
        set = setHostedParam (slot, param->getName (64), numberText);
        if (set.hasProperty ("error"))
            return set;
    }

    auto shown = set.getProperty ("value", {}).toString();
    if (shown.isEmpty())
        shown = textAtValue (*param, param->getValue());
    return editResult (param->getName (64), shown);
}

} // namespace zarvik::host
