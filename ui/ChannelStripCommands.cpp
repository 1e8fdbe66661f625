/*
 * Turns one spoken clause about the channel strip into parameter writes on one of four instances
 * and a single reply. The entry function picks the instance, reads direction, on or off and a
 * target value from the words, then switches on the matched control. StripEdit carries the
 * clause's state through that switch: it activates the strip before a write, collects lines for
 * the changes worth naming and joins them into the answer. The turn opens once the instance is
 * known, and StripEdit::reply must come last on each path after that, because it also ends the
 * turn.
 */
#include "ui/UiContextUnitsRun.h"

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "params/ValueText.h"
#include "processor/ZarvikProcessor.h"

#include <cmath>
#include <cstring>

namespace zarvik::ui::unitcommands
{

namespace
{
// Instance keys in the order they are handed out. The first is also the fallback and is spoken
// without a number; for the others the last character is the spoken number, so "e4000x3" becomes
// "KIV 4000E (3)".
const char* const stripKeys[] { "e4000", "e4000x2", "e4000x3", "e4000x4" };

/** The clause folded for reading numbers: full stops, colons and hyphens stay ("2.5", "4:1",
    "-6"), and the strip's own name is taken out so that its digits are not read as a value. */
juce::String numberText (const juce::String& clause)
{
    // Apostrophes, straight and typographic, are dropped rather than turned into spaces, so
    // "what's" stays one word.
    auto u = clause.toLowerCase().removeCharacters (juce::String ("'") + juce::String::charToString ((juce::juce_wchar) 0x2019));
    for (const char c : { ',', '!', '?', ';', '"' })
        u = u.replaceCharacter ((juce::juce_wchar) c, ' ');
    // The padding lets names and lead words, which carry a space on both sides, match at the very
    // start or end of the clause too.
    u = " " + u + " ";
    for (const char* name : { " 4000e ", " 4000 e ", " e4000 ", " 4000 " })
        u = u.replace (name, " ");
    return u;
}

/** The spoken target value with its unit ("-20db", "3khz", "4:1", "10%"); empty when none was said. */
juce::String spokenValue (const juce::String& u)
{
    juce::String taken;
    // The leads are tried in this order, not in the order spoken, and one that no number follows
    // is passed over: in "set it to gate at -20 db" the text after " to " is "gate at...", so " at
    // " supplies "-20 db".
    for (const char* lead : { " to ", " at ", " around ", " of " })
    {
        const int at = u.indexOf (lead);
        if (at < 0)
            continue;
        const auto rest = u.substring (at + (int) std::strlen (lead)).trim();
        if (rest.isNotEmpty()
            && (juce::CharacterFunctions::isDigit (rest[0]) || rest[0] == '-' || rest[0] == '+' || rest.startsWith ("minus ") || rest.startsWith ("negative ")))
        {
            taken = rest;
            break;
        }
    }

    juce::String v;
    if (taken.isNotEmpty())
    {
        // "minus 20 decibels" becomes "-20 db" here and "-20db" below. The space before "seconds"
        // keeps that rule from matching inside "milliseconds", and closing up " k " lets "3 k hz"
        // end as "3khz".
        taken = taken.replace ("minus ", "-")
                    .replace ("negative ", "-")
                    .replace (" k ", "k ")
                    .replace (" kilohertz", " khz")
                    .replace (" hertz", " hz")
                    .replace (" decibels", " db")
                    .replace (" seconds", " s")
                    .replace (" milliseconds", " ms");
        auto tokens = juce::StringArray::fromTokens (taken, " ", "");
        tokens.removeEmptyStrings();
        if (! tokens.isEmpty())
        {
            v = tokens[0];
            static const juce::StringArray units { "db", "hz", "khz", "k", "ms", "s", "sec", "percent", "%", "to", "1" };
            // Only a known unit word is joined to the number, so "3 please" stays "3". A ratio
            // spoken as "4 to 1" takes its third token as well and becomes "4:1".
            if (tokens.size() > 1 && units.contains (tokens[1]))
            {
                if (tokens[1] == "percent")
                    v << "%";
                else if (tokens[1] == "to")
                    v << (tokens.size() >= 3 ? ":" + tokens[2] : juce::String ("to"));
                else
                    v << tokens[1];
            }
        }
    }

    // A ratio may come without a lead word, as in "4:1 ratio". If several tokens qualify, the last
    // one wins.
    if (v.isEmpty())
        for (const auto& token : juce::StringArray::fromTokens (u, " ", ""))
            if (token.containsChar (':') && juce::CharacterFunctions::isDigit (token[0]))
                v = token;
    return v;
}

/** One clause's edit of one strip instance: what it asks, what it wrote and how it answers. */
struct StripEdit
{
    StripEdit (UnitCommandRun& r, const juce::String& k, const juce::String& l) : run (r), key (k), label (l) {}

    UnitCommandRun& run;
    juce::String key, label, value;
    // up and down can both be set when a clause holds words of both kinds; step then goes up.
    bool up = false, down = false, activated = false;
    juce::StringArray lines;

    // Full parameter id on this instance: "gate_in" on "e4000x2" gives "e4000x2_gate_in".
    juce::String id (const char* name) const { return key + "_" + name; }

    // The writers below call this first, so a clause that sets several parameters activates the
    // strip a single time.
    void activateOnce()
    {
        if (! activated)
            run.activate (key);
        activated = true;
    }

    // The value is read back after the write, so the reply states what the parameter holds rather
    // than what was asked for. "4000E " is cut from the name because the label already says it; an
    // unknown id adds no line.
    void addChangeLine (const juce::String& paramId)
    {
        if (const auto* spec = findParamSpec (paramId))
            lines.add (juce::String (spec->name).replace ("4000E ", "").toLowerCase() + " " + formatParamValue (*spec, (float) run.value (paramId)));
    }

    // Pass withLine as false when the caller words its own line, or the change would be named
    // twice.
    void setByText (const char* name, const juce::String& valueText, bool withLine = true)
    {
        activateOnce();
        run.setText (id (name), valueText);
        if (withLine)
            addChangeLine (id (name));
    }

    void setNumber (const char* name, double number)
    {
        activateOnce();
        run.setNumber (id (name), number);
        addChangeLine (id (name));
    }

    // Moves up unless only a down word was said, so a clause without direction raises the control.
    // The result stays in the parameter's range: a step of 0.1 from 0.95 ends at 1.0 when the
    // maximum is 1. An unknown id returns before the strip is activated.
    void step (const char* name, double size)
    {
        const auto* spec = findParamSpec (id (name));
        if (spec == nullptr)
            return;
        const double sign = down && ! up ? -1.0 : 1.0;
        setNumber (name, juce::jlimit ((double) spec->minValue, (double) spec->maxValue, run.value (id (name)) + sign * size));
    }

    // Adds no line, so a caller whose switch should be heard in the reply must add one.
    void toggle (const char* name, bool on)
    {
        activateOnce();
        run.setNumber (id (name), on ? 1.0 : 0.0);
    }

    /** Writes an equaliser band's frequency first when its gain sits at zero, so that a fresh
        boost or cut lands where the voice needs it. */
    void placeBandWhenFlat (const char* gain, const char* frequency, double position)
    {
        // Has to run before the gain is written, since afterwards the band no longer counts as
        // flat. A band already in use keeps its frequency.
        if (std::abs (run.value (id (gain))) <= 0.05)
            setNumber (frequency, position);
    }

    // With lines the reply reads "KIV 4000E: listen on."; without them just the text and a full
    // stop.
    void reply (const juce::String& text)
    {
        const auto r = text + (lines.isEmpty() ? juce::String() : ": " + lines.joinIntoString (", ")) + ".";
        run.endTurnAndFinish (r);
    }
};

// The first table entry with a matching word wins, so the order of the table settles clauses that
// name several controls. 0 means that no control was named and the clause is about the strip
// itself.
int stripControl (const UnitCommandRun& run)
{
    for (const auto& control : channelStripWords().controls)
        if (run.any (control.words))
            return control.control;
    return 0;
}
} // namespace

void runChannelStripCommand (UnitCommandRun& run)
{
    const auto& w = channelStripWords();
    const bool another = run.any (w.another);

    juce::String key;
    if (! another)
    {
        // A word of the strip rather than its kind key, so that an active copy is preferred.
        key = run.host.resolveUnits ("channel strip", true, false);
        if (key.isEmpty())
            key = stripKeys[0];
    }
    else
    {
        // Takes the first key not in use: with only "e4000" active, "e4000x2" is chosen.
        for (const char* candidate : stripKeys)
            if (key.isEmpty() && ! run.isActive (candidate))
                key = candidate;
        if (key.isEmpty())
        {
            // No turn has been opened yet, so this exit uses plain finish rather than
            // StripEdit::reply.
            run.finish ("All four KIV 4000Es are already in use.");
            return;
        }
    }

    StripEdit edit (run, key, key == stripKeys[0] ? juce::String ("KIV 4000E") : "KIV 4000E (" + key.getLastCharacters (1) + ")");
    // "take" and "out" are tested apart because words may stand between them, as in "take the
    // strip out". Removing implies off, so the branches below need to test only off.
    const bool remove = run.any (w.remove) || (run.has (" take ") && run.text.trimEnd().endsWith (" out"));
    const bool off = remove || run.any (w.off);
    const bool on = run.any (w.on);
    edit.up = run.any (w.up);
    edit.down = run.any (w.down);
    const bool up = edit.up, down = edit.down;
    edit.value = spokenValue (numberText (run.clause));
    const auto& v = edit.value;
    const bool valueGiven = v.isNotEmpty();

    const int control = stripControl (run);
    run.beginTurn();
    const auto& label = edit.label;

    switch (control)
    {
        case 0:
            if (run.any (w.open))
            {
                edit.activateOnce();
                run.context.showUnit (key);
                edit.reply ("Here's the " + label);
            }
            else if (off)
            {
                // Written straight through run: the StripEdit writers would activate the strip
                // first, which a bypass or removal must not do.
                run.setModuleOn (key, false);
                if (remove)
                {
                    run.markRemoved (key, true);
                    edit.reply ("Took the " + label + " out");
                }
                else
                {
                    edit.reply (label + " bypassed");
                }
            }
            else if (on || another || (! up && ! down))
            {
                // Read before activateOnce, after which the strip would count as active and the
                // reply could no longer tell an addition from a strip already there. A bare
                // mention without direction also lands here and adds the strip.
                const bool added = another || ! run.isActive (key);
                edit.activateOnce();
                edit.reply (another ? juce::String ("Added another KIV 4000E")
                                    : added ? "Added the " + label + ", right after the 1176" : "The " + label + " is already on, right after the 1176");
            }
            else
            {
                // Reached only with a direction and no on, off or another, so the whole strip gets
                // louder or quieter by 1.5 on the fader.
                edit.step ("fader", 1.5);
                edit.reply (label + (up || ! down ? " up" : " down"));
            }
            return;

        case 1:
            // An up word outweighs an off word, here and in the compressor, drive and filter
            // cases.
            if (! off || up)
            {
                edit.toggle ("gate_in", true);
                edit.toggle ("dyn_in", true);
                // The first matching word decides where a value goes: with "release" it sets the
                // release, and with no such word the threshold. With neither value nor direction
                // the gate is just switched in.
                if (run.has (" release"))
                {
                    if (valueGiven)
                        edit.setByText ("gate_release", v);
                    else
                        edit.step ("gate_release", 0.1);
                }
                else if (run.has (" range") || run.has (" depth") || run.has (" deeper") || run.has (" how much"))
                {
                    if (valueGiven)
                        edit.setByText ("gate_range", v);
                    else
                        edit.step ("gate_range", 0.12);
                }
                else if (run.has (" expander") || run.has (" expand") || run.has (" gentle") || run.has (" softer") || run.has (" smooth"))
                {
                    edit.setByText ("gate_mode", "Exp", false);
                    edit.lines.add ("mode Exp");
                }
                else if (valueGiven)
                {
                    edit.setByText ("gate_thresh", v);
                }
                else if (up || down)
                {
                    edit.step ("gate_thresh", 0.08);
                }
                edit.reply ("Gate on the " + label);
            }
            else
            {
                // Only the gate's own switch is cleared; dyn_in stays as it is because the
                // compressor cases rely on it too.
                edit.toggle ("gate_in", false);
                edit.reply ("Gate off on the " + label);
            }
            return;

        case 2:
            if (valueGiven)
                edit.setByText ("comp_ratio", v);
            else
                edit.step ("comp_ratio", 0.08);
            edit.toggle ("comp_in", true);
            edit.toggle ("dyn_in", true);
            break;

        case 3:
            if (valueGiven)
                edit.setByText ("comp_release", v);
            else
                edit.step ("comp_release", 0.1);
            break;

        case 4:
        {
            // A clause with none of these words and no lone down word switches fast attack off.
            const bool fast = run.has (" fast") || run.has (" faster") || run.has (" quick") || run.has (" quicker") || run.has (" less attack")
                           || run.has (" kill the transient") || run.has (" tame the transient") || (down && ! up);
            edit.toggle ("comp_fast", fast);
            edit.lines.add (fast ? "fast attack on" : "fast attack off");
            break;
        }

        case 5:
            if (! off || up)
            {
                edit.toggle ("comp_in", true);
                edit.toggle ("dyn_in", true);
                if (valueGiven)
                    edit.setByText ("comp_thresh", v);
                else
                    edit.step ("comp_thresh", 0.1);
                // Uses the same direction rule as step, so the wording agrees with the move when
                // no value was given.
                edit.reply ((up || ! down ? "More compression on the " : "Less compression on the ") + label);
            }
            else
            {
                edit.toggle ("comp_in", false);
                edit.reply ("Compressor off on the " + label);
            }
            return;

        case 6:
            if (! off || up)
            {
                if (valueGiven)
                    edit.setByText ("drive", v);
                else
                    edit.step ("drive", 0.15);
            }
            else
            {
                // Zero stands for drive off. This branch words its own reply and returns, so that
                // the shared one at the end does not follow it.
                edit.setNumber ("drive", 0.0);
                edit.reply ("Drive off on the " + label);
                return;
            }
            break;

        case 7:
        case 8:
        {
            const char* filter = control == 7 ? "hpf" : "lpf";
            // Where a filter starts when it is brought in from zero; the two controls need
            // different positions.
            const double switchedIn = control == 7 ? 0.47 : 0.2;
            const bool softer = run.has (" less") || run.has (" lower") || run.has (" reduce") || run.has (" decrease") || run.has (" back off")
                             || run.has (" gentler") || run.has (" softer");
            if (off && ! up)
            {
                edit.setNumber (filter, 0.0);
            }
            else if (valueGiven)
            {
                edit.setByText (filter, v);
            }
            else
            {
                const double c = run.value (edit.id (filter));
                // From 0 a first request jumps the "hpf" to 0.47 and the next moves it to 0.57. A
                // softer request never jumps: from 0.05 it is clamped to 0.
                if (c < 0.03 && ! softer)
                    edit.setNumber (filter, switchedIn);
                else
                    edit.setNumber (filter, juce::jlimit (0.0, 1.0, softer ? c - 0.1 : c + 0.1));
            }
            break;
        }

        case 9:
        {
            edit.toggle ("eq_in", true);
            edit.placeBandWhenFlat ("lmf_gain", "lmf_freq", 0.16);
            // Cutting is the default, since talk of mud usually asks for less. A boost needs an up
            // word and none of the vetoing words, so "too" turns even a clause with "up" into a
            // cut of 2.
            const bool boost = up && ! down && ! run.has (" less") && ! run.has (" cut") && ! run.has (" remove") && ! run.has (" fix") && ! run.has (" too ");
            edit.setNumber ("lmf_gain", juce::jlimit (-15.0, 15.0, run.value (edit.id ("lmf_gain")) + (boost ? 2.0 : -2.0)));
            edit.reply ((boost ? "More low mids on the " : "Less mud on the ") + label);
            return;
        }

        case 10:
            edit.toggle ("eq_in", true);
            edit.placeBandWhenFlat ("hmf_gain", "hmf_freq", 0.72);
            edit.step ("hmf_gain", 2.0);
            break;

        case 11:
        {
            edit.toggle ("eq_in", true);
            const bool duller = run.has (" dark") || run.has (" darker") || run.has (" harsh") || run.has (" less bright") || run.has (" less air")
                             || run.has (" less highs") || run.has (" less treble");
            // A duller word beats any direction, so "less bright" cuts by 2; otherwise only a lone
            // down word cuts.
            const double delta = duller ? -2.0 : (up || ! down) ? 2.0 : -2.0;
            edit.placeBandWhenFlat ("hf_gain", "hf_freq", 0.9);
            edit.setNumber ("hf_gain", juce::jlimit (-15.0, 15.0, run.value (edit.id ("hf_gain")) + delta));
            break;
        }

        case 12:
            edit.toggle ("eq_in", true);
            edit.placeBandWhenFlat ("lf_gain", "lf_freq", 0.45);
            edit.step ("lf_gain", 2.0);
            break;

        case 13:
        {
            const char* level = run.has (" trim") ? "trim" : "fader";
            if (valueGiven)
                edit.setByText (level, v);
            else
            {
                // Direction comes from this list rather than from edit.down; with none of the
                // words the level rises by 1.5.
                const bool lower = run.has (" quieter") || run.has (" down") || run.has (" lower") || run.has (" less") || run.has (" reduce");
                edit.setNumber (level, run.value (edit.id (level)) + (lower ? -1.5 : 1.5));
            }
            break;
        }

        case 14:
            if (valueGiven)
                edit.setByText ("line", v);
            else
                edit.step ("line", 0.05);
            break;

        case 15:
            edit.toggle ("listen", ! off);
            edit.lines.add (off ? "listen off" : "listen on");
            break;

        case 16:
        {
            const bool brown = run.has (" brown");
            // The change line is suppressed because the next line words the choice itself.
            edit.setByText ("eq_type", brown ? "Brown" : "Black", false);
            edit.lines.add (brown ? "EQ type Brown" : "EQ type Black");
            break;
        }

        case 17:
        {
            // Without an off word this is a flip, so the same command given twice returns to
            // normal polarity. An off word gives normal whatever the current state.
            const bool flipped = ! off && run.value (edit.id ("phase")) < 0.5;
            edit.toggle ("phase", flipped);
            edit.lines.add (run.value (edit.id ("phase")) >= 0.5 ? "polarity flipped" : "polarity normal");
            break;
        }

        case 18:
        default:
            // As the default, this also takes any control number without a case of its own.
            edit.toggle ("eq_in", ! off);
            edit.lines.add (off ? "EQ out" : "EQ in");
            break;
    }

    // Shared ending for the cases that break; those that return have already replied and ended the
    // turn.
    edit.reply (label);
}

} // namespace zarvik::ui::unitcommands
