/*
 * Turns a parameter name and a value text into a change on a hosted plug-in or a built-in
 * parameter. setParam picks the destination: a target that names a hosted slot goes to
 * setHostedParam, some delay and reverb requests go through sendNudgeForKind or hostedAspectEdit,
 * and the rest reach setBuiltinParam. setHostedParam looks for the position between 0 and 1 whose
 * shown text fits the request, records the old value and hands the move to queueGlide. That search
 * may move the live parameter for a moment, so the order of reading, searching and recording
 * matters.
 */
#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"

#include <cmath>

namespace zarvik::host
{
namespace
{
constexpr int mostListedParams = 24;
constexpr int mostOptionEntries = 512;
constexpr int mostProbedEntries = 128;
constexpr int defaultOptionEntries = 201;
constexpr int samplePositions = 96;
constexpr int movingHalvings = 24;
constexpr int sampledHalvings = 28;
constexpr float nudgeDb = 3.0f;

juce::String displayText (const juce::AudioProcessorParameter& param)
{
    return (param.getCurrentValueAsText() + " " + param.getLabel()).trim();
}

// Step counts from 2 to 128 count as stepped even if the plug-in doesn't call the parameter
// discrete. Stepped parameters are matched against their entry texts and are never glided.
bool isSteppedParam (const juce::AudioProcessorParameter& param)
{
    const int steps = param.getNumSteps();
    return param.isDiscrete() || param.isBoolean() || (steps >= 2 && steps <= 128);
}

/** Reads the texts a parameter shows at positions, either by asking for the text of a position
    or, for plug-ins whose text ignores the position asked, by moving the parameter and putting
    its value back. */
struct TextProbe
{
    // Equal texts at both ends are taken as a sign that getText ignores its argument. A parameter
    // whose ends really read the same therefore takes the moving path too.
    explicit TextProbe (juce::AudioProcessorParameter& p)
        : param (p), followsPosition (p.getText (0.0f, 64) != p.getText (1.0f, 64))
    {
    }

    juce::String at (float position) const
    {
        return followsPosition ? (param.getText (position, 64) + " " + param.getLabel()).trim() : textAtValue (param, position);
    }

    juce::AudioProcessorParameter& param;
    const bool followsPosition;
};

/** Halves [low, high] towards the position whose shown number is the wanted one. */
float bisectNumber (const std::function<std::optional<double> (float)>& numberAt, float low, float high, int halvings, double wanted,
                    bool falls)
{
    for (int i = 0; i < halvings; ++i)
    {
        const float middle = 0.5f * (low + high);
        // A position without a number counts as a hit, which pulls in the high end when the
        // numbers rise and the low end when they fall.
        const double shown = numberAt (middle).value_or (wanted);
        // For rising numbers, a reading below the wanted one moves the low end up; falls turns the
        // test round. If a display runs from 20 at 0 down to 0 at 1 and 5 is wanted, the middle
        // 0.5 reads 10, so low becomes 0.5 and the search goes on towards 0.75.
        if ((shown < wanted) != falls)
            low = middle;
        else
            high = middle;
    }
    // The halvings close in on the place where the shown text turns past the wanted number, so a
    // rounded display may read one step short at the middle: an end that reads nearer wins.
    const float middle = 0.5f * (low + high);
    // A position without a number gets a huge distance, so it can't win against one that shows a
    // number. Equal distances keep the middle.
    auto distance = [&] (float position) { return std::abs (numberAt (position).value_or (1.0e30) - wanted); };
    const double atMiddle = distance (middle), atLow = distance (low), atHigh = distance (high);
    if (atHigh < atMiddle && atHigh <= atLow)
        return high;
    if (atLow < atMiddle)
        return low;
    return middle;
}

// Returns a position only. On both paths the parameter ends at the value it had on entry, and the
// caller makes the real move.
float continuousNumberPosition (juce::AudioProcessorParameter& param, const TextProbe& probe, double wanted)
{
    if (! probe.followsPosition)
    {
        // The plug-in only shows its current value: move it, read, and put it back exactly.
        const float kept = param.getValue();
        auto readAt = [&param] (float position) -> std::optional<double>
        {
            param.setValue (position);
            // A text without a number reads as 0, so the result always holds a value and can be
            // dereferenced below.
            return leadingNumber (param.getCurrentValueAsText()).value_or (0.0);
        };
        const double atOne = *readAt (1.0f);
        const double atZero = *readAt (0.0f);
        // The two ends only give the direction, so this path relies on numbers that run one way
        // across the range. Each halving moves the live plug-in once.
        const float position = bisectNumber (readAt, 0.0f, 1.0f, movingHalvings, wanted, atZero > atOne);
        param.setValue (kept);
        return position;
    }

    auto numberAt = [&param] (float position) { return leadingNumber (param.getText (position, 64)); };
    std::vector<std::optional<double>> samples;
    samples.reserve (samplePositions + 1);
    // The 97 samples cut the range into 96 parts, so a display that changes direction can still be
    // searched within a single part.
    for (int i = 0; i <= samplePositions; ++i)
        samples.push_back (numberAt ((float) i / (float) samplePositions));

    double nearest = 1.0e30;
    float nearestPosition = 0.0f;
    int crossing = -1;
    bool falls = false;
    for (int i = 0; i <= samplePositions; ++i)
    {
        if (! samples[(size_t) i].has_value())
            continue;
        const double here = *samples[(size_t) i];
        if (std::abs (here - wanted) < nearest)
        {
            nearest = std::abs (here - wanted);
            nearestPosition = (float) i / (float) samplePositions;
        }
        // Only the first pair of neighbours around the wanted number counts, and both must show a
        // number, so a text such as 'Off' can't form a crossing. If the first such pair is 10 at i
        // = 4 and 14 at i = 5, a wanted 12 gives crossing 5 and a search from 4/96 to 5/96.
        if (crossing < 0 && i > 0 && samples[(size_t) i - 1].has_value())
        {
            const double previous = *samples[(size_t) i - 1];
            if (previous <= wanted && wanted <= here)
                crossing = i;
            else if (previous >= wanted && wanted >= here)
            {
                crossing = i;
                falls = true;
            }
        }
    }
    // Without a crossing the nearest sample is used: 30 asked of a display that ends at 12 gives
    // the position of the 12. If no sample shows a number, the position stays 0.
    if (crossing < 0)
        return nearestPosition;
    return bisectNumber (numberAt, (float) (crossing - 1) / (float) samplePositions, (float) crossing / (float) samplePositions,
                         sampledHalvings, wanted, falls);
}
} // namespace

//==============================================================================
juce::AudioProcessorParameter* RackChainHost::findHostedParam (int slot, const juce::String& name) const
{
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr)
        return nullptr;

    // A text of punctuation alone normalises to nothing, which every name would contain.
    const auto wanted = normalisedName (name);
    // The first name that merely contains the text is held back while the search for an equal name
    // goes on. So 'gain' finds 'Gain' even if 'Input Gain' comes earlier in the list.
    juce::AudioProcessorParameter* candidate = nullptr;
    for (auto* param : instance->getParameters())
    {
        const auto paramName = param->getName (64);
        // This comparison comes before display-only controls are skipped, so such a control can
        // still be reached by its full name.
        if (paramName.equalsIgnoreCase (name))
            return param;
        if (wanted.isEmpty() || isDisplayOnlyControl (paramName))
            continue;
        const auto n = normalisedName (paramName);
        if (n == wanted)
            return param;
        if (candidate == nullptr && n.contains (wanted))
            candidate = param;
    }
    return candidate;
}

juce::var RackChainHost::setHostedParam (int slot, const juce::String& paramText, const juce::String& valueText)
{
    auto* instance = rack.slotInstance (slot);
    auto* param = findHostedParam (slot, paramText);
    // The parameter ID is tried only after the name lookup fails, and it must match exactly,
    // including case.
    if (param == nullptr && instance != nullptr)
        for (auto* candidate : instance->getParameters())
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (candidate); hosted != nullptr && hosted->getParameterID() == paramText)
            {
                param = candidate;
                break;
            }
    if (param == nullptr)
    {
        if (instance == nullptr)
            return errorResult ("Slot " + juce::String (slot) + " is empty (call list_chain for slot numbers)");
        juce::StringArray names;
        for (auto* p : instance->getParameters())
            if (names.size() < mostListedParams && ! isDisplayOnlyControl (p->getName (64)))
                names.add (p->getName (64));
        return errorResult ("Slot " + juce::String (slot) + " holds " + instance->getName() + ", which has no parameter '" + paramText
                            + "'. Its parameters: " + names.joinIntoString (", "));
    }

    const int index = param->getParameterIndex();
    const auto name = param->getName (64);
    // Read before any probing, because a probe may move the parameter to see its text.
    const float now = param->getValue();

    // 'norm:0.25' sets position 0.25 without a text search or a glide. Numbers outside 0 to 1 are
    // clamped, and a missing number becomes 0.
    if (valueText.startsWith ("norm:"))
    {
        const float position = (float) juce::jlimit (0.0, 1.0, leadingNumber (valueText.substring (5)).value_or (0.0));
        recordHostedParamChange (slot, index, now, position);
        queueGlide (slot, index, false, position);
        return makeVarObject ({ { "slot", slot }, { "param", name }, { "value", displayText (*param) } });
    }

    const bool stepped = isSteppedParam (*param);
    const auto t = normalisedName (valueText);
    const auto number = leadingNumber (valueText);
    const bool fraction = valueText.containsChar ('/');
    // The tolerance grows with the number: 4000 allows a difference of 0.004, while numbers up to
    // 1 allow 0.000001.
    const double tolerance = juce::jmax (std::abs (number.value_or (0.0)), 1.0) * 0.000001;
    const TextProbe probe (*param);

    // Texts that look alike must also agree as numbers if both show one. A request or an entry
    // without a number passes.
    auto numberAgrees = [&] (const juce::String& entry)
    {
        if (! number.has_value())
            return true;
        const auto shown = leadingNumber (entry);
        return ! shown.has_value() || std::abs (*shown - *number) <= tolerance;
    };

    std::optional<float> chosen;
    // A plain number for a continuous parameter skips this block. Everything else is matched from
    // strict to loose: equal text, nearest note length, same beginning, contained text, on/off
    // word, nearest number. Each pass runs only while nothing is chosen, so their order decides
    // which reading wins.
    if (stepped || ! number.has_value() || fraction)
    {
        const int steps = param->getNumSteps();
        // A reported count of 2 to 99999 is used up to 512 entries; otherwise 201 positions are
        // read, 0.005 apart. The list is cut to 128 entries for plug-ins that must be moved to be
        // read.
        const int n = steps >= 2 && steps <= 99999 ? juce::jmin (steps, mostOptionEntries) : defaultOptionEntries;
        const int count = probe.followsPosition ? n : juce::jmin (n, mostProbedEntries);
        std::vector<juce::String> entries;
        entries.reserve ((size_t) count);
        for (int i = 0; i < count; ++i)
            entries.push_back (probe.at (count > 1 ? (float) i / (float) (count - 1) : 0.0f));
        // The entries are spread evenly with both ends included: five of them lie at 0, 0.25, 0.5,
        // 0.75 and 1.
        auto positionOf = [count] (size_t i) { return count > 1 ? (float) i / (float) (count - 1) : 0.0f; };

        for (size_t i = 0; i < entries.size() && ! chosen; ++i)
            if (normalisedName (entries[i]) == t && numberAgrees (entries[i]))
                chosen = positionOf (i);

        // Note lengths are compared as beats, so an entry that is written differently can still
        // match. The nearest one wins, and the first of equals is kept.
        if (! chosen && fraction)
            if (const auto wantedBeats = noteFractionBeats (valueText))
            {
                double best = 1.0e30;
                for (size_t i = 0; i < entries.size(); ++i)
                    if (const auto beats = noteFractionBeats (entries[i]); beats && std::abs (*beats - *wantedBeats) < best)
                    {
                        best = std::abs (*beats - *wantedBeats);
                        chosen = positionOf (i);
                    }
            }

        if (! chosen && ! fraction && t.isNotEmpty())
            for (size_t i = 0; i < entries.size() && ! chosen; ++i)
                if (normalisedName (entries[i]).startsWith (t) && numberAgrees (entries[i]))
                    chosen = positionOf (i);

        // At least four characters are needed here, so that a short text isn't found by chance
        // inside a longer word.
        if (! chosen && stepped && ! fraction && t.length() >= 4)
            for (size_t i = 0; i < entries.size() && ! chosen; ++i)
                if (normalisedName (entries[i]).contains (t))
                    chosen = positionOf (i);

        if (! chosen && stepped)
            chosen = switchChoiceValue (*param, onOffWord (valueText, true));

        // Goes over all n positions, not the shorter entries list. With 400 steps on a plug-in
        // that must be moved, entries holds 128 readings but this loop reads all 400.
        if (! chosen && stepped && number.has_value() && ! fraction)
        {
            double best = 1.0e30;
            for (int i = 0; i < n; ++i)
            {
                const float position = n > 1 ? (float) i / (float) (n - 1) : 0.0f;
                if (const auto shown = leadingNumber (probe.at (position)); shown && std::abs (*shown - *number) < best)
                {
                    best = std::abs (*shown - *number);
                    chosen = position;
                }
            }
        }

        // Without a number there is nothing left to search for, and the dereference of number
        // below relies on this return.
        if (! chosen && ! number.has_value())
            return errorResult ("Can't set '" + name + "' to '" + valueText + "'");
    }
    if (! chosen)
        chosen = continuousNumberPosition (*param, probe, *number);

    const float position = juce::jlimit (0.0f, 1.0f, *chosen);
    const auto before = displayText (*param);
    recordHostedParamChange (slot, index, now, position);
    // A gliding parameter still shows its old value when this method returns, so its final text is
    // read for the target position beforehand. A parameter set at once is read afterwards and
    // shows what the plug-in made of the value.
    const bool glide = ! stepped && glidesEnabled;
    auto after = glide ? textAtValue (*param, position) : juce::String();
    auto& lines = ensureTurn().changeLines;
    // The change line counts slots from 1, while the returned object keeps the number that a
    // 'slot:<n>' target takes. The line goes in before the move, and its end is filled in by index
    // later.
    lines.add ("Slot " + juce::String (slot + 1) + " " + instance->getName() + " - " + name + ": " + before + " -> ");
    const int line = lines.size() - 1;
    queueGlide (slot, index, glide, position);
    if (! glide)
        after = displayText (*param);
    lines.set (line, lines[line] + after);
    return makeVarObject ({ { "slot", slot }, { "param", name }, { "value", after } });
}

//==============================================================================
juce::var RackChainHost::setParam (const juce::String& target, const juce::String& param, const juce::String& value)
{
    // A target that names a slot settles the matter here. If that slot is empty, setHostedParam
    // reports an error and no built-in is tried.
    if (const int slot = hostedSlotForTarget (rack, target); slot >= 0)
        return setHostedParam (slot, param, value);

    if (const auto* spec = findParamSpec (param); spec != nullptr && sendUnitKey (spec->module, false).isNotEmpty())
        return setBuiltinParam (param, value);

    const auto filter = target.containsChar (':') ? target.fromFirstOccurrenceOf (":", false, false).trim() : juce::String();
    if (! builtinOnly())
    {
        const auto text = (filter + " " + param + " " + target).toLowerCase();
        // The words are looked for in the module filter, the parameter and the target together.
        // Delay words come first, so a text with both 'delay' and 'verb' counts as Delay.
        const juce::String kind = containsAny (text, { "delay", "echo" }) ? "Delay" : text.contains ("verb") ? "Reverb" : "";
        if (kind.isNotEmpty())
        {
            const bool builtinOn = builtinSwitchedOn (kind == "Delay" ? "delay" : "verb");
            const int bus = hostedBusOfKind (kind);
            // A built-in effect that is switched on keeps the request unless a hosted bus of the
            // same kind exists.
            if (bus >= 0 || ! builtinOn)
            {
                const auto p = param.toLowerCase();
                const bool sendWord = containsAny (p, { "mix", "wet", "send", "level" });
                if (bus >= 0 && sendWord)
                    return sendNudgeForKind (kind, bus, param, value);
                bool added = false;
                // Level words only look for a slot that is already there. Other words may make
                // hostedTimeEffectSlot add an effect.
                const int slot = sendWord ? hostedSlotOfKind (kind) : hostedTimeEffectSlot (kind, added);
                if (slot >= 0)
                {
                    auto edited = hostedAspectEdit (kind, slot, param, value);
                    // A void result means the edit was not taken on or failed, so the request goes
                    // on to the built-in parameters.
                    if (! edited.isVoid())
                        return edited;
                }
            }
        }
    }

    if (findParamSpec (param) != nullptr)
        return setBuiltinParam (param, value);

    // A name of punctuation alone would be contained in every display name.
    const auto wanted = normalisedName (param);
    const char* winner = nullptr;
    if (wanted.isNotEmpty())
        for (const auto& spec : paramSpecs())
        {
            // The part of the target after the colon limits the match to one module.
            if (filter.isNotEmpty() && ! filter.equalsIgnoreCase (spec.module))
                continue;
            const auto shown = normalisedName (spec.name);
            if (shown == wanted)
            {
                winner = spec.id;
                break;
            }
            if (winner == nullptr && shown.contains (wanted))
                winner = spec.id;
        }
    if (winner == nullptr)
        return errorResult ("Unknown parameter '" + param + "' (use list_params)");
    return setBuiltinParam (winner, value);
}

juce::var RackChainHost::sendNudgeForKind (const juce::String& kind, int bus, const juce::String& param, const juce::String& value)
{
    // The value decides only the direction, as the send always moves by 3 dB. Without a number,
    // wanted equals current and the send goes up unless the request text says otherwise.
    double current = 0.5;
    if (findParamSpec (param) != nullptr)
        if (auto* raw = paramTree.getRawParameterValue (param))
            current = raw->load();
    double wanted = leadingNumber (value).value_or (current);
    // '30' and '30%' both become 0.3, while '0.3' stays as it is. Against a current value of 0.5,
    // all three mean down.
    if (wanted > 1.0 || value.containsChar ('%'))
        wanted /= 100.0;

    // The added spaces let words such as ' less ' match at either end of the request. These words
    // outrank the comparison of numbers, and the ones for down outrank ' more '.
    const auto request = " " + ensureTurn().request.toLowerCase() + " ";
    bool down = current > wanted;
    if (containsAny (request, { " less ", " lower", " too much", " reduce", " quieter", " drier", " dryer" }))
        down = true;
    else if (request.contains (" more "))
        down = false;

    nudgeBusSend (bus, down ? -nudgeDb : nudgeDb);
    const auto busName = hostedBusName (bus);
    return makeVarObject ({ { "bus", busName },
                            { "send_db", rack.busSendDb (bus) },
                            { "note", "The " + kind.toLowerCase() + " is the " + busName + ": its send went " + (down ? "down" : "up") + " 3 dB" } });
}

juce::var RackChainHost::hostedAspectEdit (const juce::String& kind, int slot, const juce::String& param, const juce::String& value)
{
    // The order of the tests matters because a name can hold several words: 'predelay time' has to
    // become a predelay before 'time' is looked at. Mix and wet are turned down with a void
    // result, as are unknown words.
    const auto p = param.toLowerCase();
    const auto v = value.toLowerCase();
    juce::String aspect, text = value;

    if (kind == "Delay" && (containsAny (p, { "ping", "mode", "stereo", "mono", "style" }) || v.contains ("ping") || v == "stereo" || v == "mono"))
    {
        aspect = "mode";
        const int w = onOffWord (v, true);
        text = v.contains ("mono") ? "mono" : v.contains ("stereo") ? "stereo" : w == -1 ? "!pingpong" : (w == 1 || v.contains ("ping")) ? "pingpong" : v;
        if (! p.contains ("ping") && ! v.contains ("ping") && w != 0)
            text = w > 0 ? "pingpong" : "!pingpong";
    }
    else if (p.contains ("feedback"))
        aspect = "feedback";
    else if (containsAny (p, { "mix", "wet" }))
        return {};
    else if (p.contains ("pre"))
        aspect = "predelay";
    else if (p.contains ("size"))
        aspect = "size";
    else if (kind == "Reverb" && containsAny (p, { "decay", "time" }))
        aspect = "decay";
    else if (parseNoteValue (value).isNotEmpty() || containsAny (p, { "division", "note", "sync" }))
    {
        const auto trimmed = value.trim().toLowerCase();
        if (parseNoteValue (trimmed).isEmpty())
        {
            const auto digits = trimmed.retainCharacters ("0123456789");
            // A bare number that parseNoteValue can't read is spelled out as a note: '8' becomes
            // '1/8', '8d' becomes '1/8 dotted' and '16t' becomes '1/16 triplet'. The limit of nine
            // digits keeps the number within the range of an int.
            if (digits.isNotEmpty() && digits.length() <= 9 && digits.getIntValue() <= 64 && ! trimmed.contains ("ms"))
                text = "1/" + digits + (trimmed.containsChar ('d') ? " dotted" : trimmed.containsChar ('t') ? " triplet" : "");
        }
        // If the text still isn't a note, it is passed on as a time.
        aspect = parseNoteValue (text).isNotEmpty() ? "note" : "time";
    }
    else if (p.contains ("time"))
        aspect = "time";
    else
        return {};

    // Feedback up to 1 without a percent sign is taken as a fraction: 0.5 is sent as 50 percent,
    // while 35 is passed on as typed.
    if (aspect == "feedback" && ! value.containsChar ('%'))
        if (const auto n = leadingNumber (value); n && *n <= 1.0)
            text = juce::String (*n * 100.0) + "%";

    auto result = applyTimeEffectEdit (slot, aspect, text);
    if (! result.isObject() || result.hasProperty ("error"))
        return {};
    auto note = "The " + kind.toLowerCase() + " is " + rack.slotInstance (slot)->getName();
    if (const int bus = rack.slotBus (slot); bus >= 0)
        note += " on the " + hostedBusName (bus);
    if (auto* object = result.getDynamicObject())
        object->setProperty ("note", note + ": set there");
    return result;
}

//==============================================================================
int RackChainHost::hostedTimeEffectSlot (const juce::String& kind, bool& added)
{
    added = false;
    // A hosted effect that is already there comes first, even if the built-in is on. Only when
    // neither is in use is a new one added, and its slot is then found by the same lookup.
    if (const int slot = hostedSlotOfKind (kind); slot >= 0)
        return slot;
    if (builtinSwitchedOn (kind == "Delay" ? "delay" : "verb"))
        return -1;
    const auto result = addHostedBusEffect (kind == "Delay" ? "delay" : "reverb", 1, std::nullopt);
    added = ! result.hasProperty ("error");
    return hostedSlotOfKind (kind);
}

void RackChainHost::setSlotBypassed (int slot, bool bypassed)
{
    rack.setBypassed (slot, bypassed);
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr)
        return;

    juce::AudioProcessorParameter* bypass = nullptr;
    for (auto* param : instance->getParameters())
    {
        const auto name = param->getName (64).trim();
        if (name.equalsIgnoreCase ("Bypass") || name.equalsIgnoreCase ("Plugin Bypass"))
            bypass = param;
    }
    // An exact name is preferred. Only without one is the first name that contains 'bypass' used,
    // leaving out those that also mention MIDI.
    if (bypass == nullptr)
        for (auto* param : instance->getParameters())
        {
            const auto name = param->getName (64).trim();
            if (name.containsIgnoreCase ("bypass") && ! name.containsIgnoreCase ("midi"))
            {
                bypass = param;
                break;
            }
        }
    if (bypass != nullptr)
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
}

} // namespace zarvik::host
