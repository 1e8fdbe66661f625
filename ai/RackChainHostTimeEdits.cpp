/*
 * Understands short requests about a delay or reverb, such as a longer decay or a ping-pong delay,
 * and carries them out. parseTimeEffectEdit normalises the sentence and reduces it to an object
 * with kind, what, value and sometimes mode, or returns void for a sentence it can't place.
 * runTimeEffectRequest then finds or adds a hosted slot, applies the edit and builds the reply,
 * all inside one turn. A void result from it means that no edit was applied here.
 */
#include "ai/RackChainHost.h"
#include "ai/SoundConcepts.h"

namespace zarvik::host
{
namespace
{
bool isNumberToken (const juce::String& token)
{
    return token.containsOnly ("0123456789.") && token.containsAnyOf ("0123456789");
}

/** Lower case, punctuation as spaces, number words as digits, units split from their numbers
    (the "d" and "t" of dotted and triplet notes stay on), and the "add more" phrasings folded. */
juce::String normaliseEditText (const juce::String& utterance)
{
    auto t = " " + utterance.toLowerCase().replaceCharacters (",!?\"-", "     ") + " ";
    // The order matters: ' half a second ' contains ' a second ', which would otherwise leave
    // 'half 1 s' instead of '0.5 s'.
    static const std::pair<const char*, const char*> replacements[] {
        { " half a second ", " 0.5 s " }, { " a second ", " 1 s " }, { " one ", " 1 " },     { " two ", " 2 " },
        { " three ", " 3 " },             { " four ", " 4 " },       { " five ", " 5 " },    { " six ", " 6 " },
        { " seven ", " 7 " },             { " eight ", " 8 " },      { " nine ", " 9 " },    { " ten ", " 10 " },
        { " twenty ", " 20 " },           { " thirty ", " 30 " },    { " forty ", " 40 " },  { " fifty ", " 50 " },
    };
    for (const auto& [from, to] : replacements)
        t = t.replace (from, to);

    juce::String split;
    for (int i = 0; i < t.length(); ++i)
    {
        const auto c = t[i];
        split += juce::String::charToString (c);
        const juce::juce_wchar next = i + 1 < t.length() ? t[i + 1] : 0;
        // '350ms' becomes '350 ms', while '4d' and '8t' stay whole for parseNoteValue.
        if (c >= '0' && c <= '9' && juce::CharacterFunctions::isLetter (next) && next != 'd' && next != 't')
            split += " ";
    }
    t = split.replace (" percent", " %");
    for (const char* unit : { " secs ", " sec ", " seconds ", " second " })
        t = t.replace (unit, " s ");
    // 'add more delay' has to lose its 'add', since parseTimeEffectEdit turns away sentences with
    // that word.
    for (const char* more : { " add some more ", " add a bit more ", " add a little more ", " add more " })
        t = t.replace (more, " more ");
    return t.replace (" add less ", " less ");
}

// Gives the first number in the text with the unit the aspect uses. Without a number it gives '+'
// or '-', or an empty string if the text names both directions or neither.
juce::String editValue (const juce::String& aspect, const juce::String& text)
{
    const auto tokens = juce::StringArray::fromTokens (text.replace ("%", " % ").replace ("ms", " ms ").trim(), " ", "");
    juce::StringArray words;
    for (const auto& token : tokens)
        if (token.isNotEmpty())
            words.add (token);

    for (int i = 0; i < words.size(); ++i)
    {
        if (! isNumberToken (words[i]))
            continue;
        const double number = words[i].getDoubleValue();
        // Past the last word StringArray gives an empty string, so a number at the end simply has
        // no unit.
        const auto unit = words[i + 1];
        // For time, '0.5 s' gives '500 ms' and a bare 350 gives '350 ms'. For decay, '800 ms'
        // gives '0.8 s'.
        if (aspect == "time" || aspect == "predelay")
            return ai::formatGeneralNumber ((float) (unit == "s" || unit.startsWith ("sec") ? number * 1000.0 : number)) + " ms";
        if (aspect == "decay")
            return ai::formatGeneralNumber ((float) (unit == "ms" ? number / 1000.0 : number)) + " s";
        return ai::formatGeneralNumber ((float) number) + "%";
    }

    const bool up = containsAny (text, { " more ", " longer", " bigger", " raise", " increase", " up " });
    const bool down = containsAny (text, { " less ", " shorter", " smaller", " lower", " reduce", " decrease", " down " });
    if (up == down)
        return {};
    return up ? "+" : "-";
}
} // namespace

//==============================================================================
juce::var parseTimeEffectEdit (const juce::String& utterance)
{
    const auto t = normaliseEditText (utterance);

    const bool ping = containsAny (t, { "ping pong", "pingpong", " ping " });
    // These words belong to other kinds of request, like removing or muting the effect, and end
    // the parse. Ping-pong is the exception: 'turn off ping pong on the delay' is an edit of the
    // mode.
    for (const char* phrase : { " add ", " remove ", " delete ", " mute ", " unmute ", " turn off ", " turn on ", " bypass ", " preset", " bus send", " send " })
    {
        if (! t.contains (phrase))
            continue;
        const bool allowed = ping && (juce::String (phrase) == " turn off " || juce::String (phrase) == " turn on " || juce::String (phrase) == " remove ");
        if (! allowed)
            return {};
    }

    juce::String kind;
    // Reverb is tested first, which also keeps 'reverb predelay' from being taken for a delay.
    if (containsAny (t, { "reverb", " verb", " room ", " hall " }))
        kind = "Reverb";
    else if (containsAny (t, { "delay", " echo" }))
        kind = "Delay";
    else
        return {};

    juce::String mode;
    if (kind == "Delay")
    {
        // The '!' asks for the mode to be switched off: 'take the ping pong off the delay' gives
        // '!pingpong'.
        if (ping)
            mode = onOffWord (t, false) < 0 || containsAny (t, { " not ", "n't ", " unping", " stop ", " get rid ", " take " }) ? "!pingpong" : "pingpong";
        else if (t.contains (" mono"))
            mode = "mono";
        else if (t.contains (" stereo"))
            mode = "stereo";
        else if (t.contains (" dual"))
            mode = "dual";
        else if (t.contains (" single"))
            mode = "single";
    }

    auto edit = [&] (const juce::String& what, const juce::String& value, bool withMode)
    {
        auto result = makeVarObject ({ { "kind", kind }, { "what", what }, { "value", value } });
        // A mode named along with another edit travels as an extra property; when the mode is the
        // whole edit, it is already the value.
        if (withMode && mode.isNotEmpty())
            result.getDynamicObject()->setProperty ("mode", mode);
        return result;
    };

    const auto note = parseNoteValue (t);
    const bool predelay = t.contains ("predelay") || t.contains ("pre delay");
    // A note length on a delay settles the edit before the aspect words are read, unless feedback
    // is named.
    if (kind == "Delay" && note.isNotEmpty() && ! t.contains ("feedback"))
        return edit ("note", note, true);

    juce::String aspect;
    // The order decides: 'reverb predelay time' also holds ' time', so predelay is tested before
    // decay.
    if (containsAny (t, { "feedback", "repeats", " regen" }))
        aspect = "feedback";
    else if (kind == "Reverb" && predelay)
        aspect = "predelay";
    else if (kind == "Reverb" && containsAny (t, { "decay", " tail", " length", " time", " longer", " shorter" }))
        aspect = "decay";
    else if (kind == "Reverb" && t.contains (" size"))
        aspect = "size";
    else if (containsAny (t, { " mix", " wet" }))
        aspect = "mix";
    else if (kind == "Delay" && containsAny (t, { " time", " ms ", "ms ", " longer", " shorter" }))
        aspect = "time";

    if (aspect.isNotEmpty())
    {
        const auto value = editValue (aspect, t);
        if (value.isEmpty())
            return {};
        return edit (aspect, value, true);
    }

    if (mode.isNotEmpty())
        return edit ("mode", mode, false);
    if (! extractSoundIdeas (t).isEmpty())
        return edit ("shape", t.trim(), false);

    // Nothing more specific was found, so a plain direction changes the overall amount: 'too much
    // reverb' gives '-'.
    const bool more = containsAny (t, { " more ", " louder", " turn up ", " up the ", " increase", " boost" });
    const bool less = containsAny (t, { " less ", " quieter", " turn down ", " down the ", " decrease", " too much", " lower " });
    if (more == less)
        return {};
    return edit ("amount", more ? "+" : "-", false);
}

juce::var RackChainHost::runTimeEffectRequest (const juce::String& request)
{
    if (builtinOnly())
        return {};
    const auto edit = parseTimeEffectEdit (request);
    if (! edit.isObject())
        return {};

    const auto kind = edit.getProperty ("kind", {}).toString();
    // With no hosted effect of this kind and the built-in one switched on, the request is handed
    // back and no plug-in is added.
    if (hostedSlotOfKind (kind) < 0 && builtinSwitchedOn (kind == "Delay" ? "delay" : "verb"))
        return {};

    // Opened before the slot is looked for, so that adding a plug-in and editing it belong to one
    // undo step.
    beginTurn (request);
    bool added = false;
    const int slot = hostedTimeEffectSlot (kind, added);
    if (slot < 0)
    {
        endTurn ({});
        return {};
    }

    const auto what = edit.getProperty ("what", {}).toString();
    auto result = applyTimeEffectEdit (slot, what, edit.getProperty ("value", {}).toString());
    // The pointer taken below is used without a null check, so result has to hold an object from
    // here on. Both share that object, and properties set through the pointer appear in the
    // returned value.
    if (! result.isObject())
        result = errorResult ("Nothing changed");
    auto* object = result.getDynamicObject();

    juce::String reply;
    if (what == "shape")
    {
        reply = result.hasProperty ("error") ? result.getProperty ("error", {}).toString() : result.getProperty ("reply", {}).toString();
    }
    else if (result.hasProperty ("error"))
    {
        reply = result.getProperty ("error", {}).toString();
    }
    else
    {
        const auto pluginName = rack.slotInstance (slot)->getName();
        auto shortName = pluginName.contains (" (") ? pluginName.upToLastOccurrenceOf (" (", false, false) : pluginName;
        if (shortName.isEmpty())
            shortName = pluginName;

        juce::String tail;
        if (edit.hasProperty ("mode"))
        {
            // Tried only once the main edit has worked. If the mode fails, the main edit still
            // stands and the error is added to the reply.
            const auto m = applyTimeEffectEdit (slot, "mode", edit.getProperty ("mode", {}).toString());
            if (m.hasProperty ("error"))
                tail = " " + m.getProperty ("error", {}).toString() + ".";
            else
            {
                tail = " and its " + m.getProperty ("param", {}).toString() + " to " + m.getProperty ("value", {}).toString();
                object->setProperty ("mode_param", m.getProperty ("param", {}));
                object->setProperty ("mode_value", m.getProperty ("value", {}));
            }
        }
        const auto opening = added ? "I added a " + hostedBusName (rack.slotBus (slot)) + " and set " : juce::String ("I set ");
        const bool tailIsSentence = tail.startsWithChar (' ') && ! tail.startsWith (" and ");
        reply = opening + shortName + "'s " + result.getProperty ("param", {}).toString() + " to " + result.getProperty ("value", {}).toString()
              + (tailIsSentence ? "." + tail : tail + ".");
    }

    endTurn (reply);
    object->setProperty ("reply", reply);
    return result;
}

} // namespace zarvik::host
