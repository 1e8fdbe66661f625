/*
 * Turns one spoken clause into direct changes to the rack's units, such as a longer reverb, a
 * faster delay or a new pan position. parseUnitCommand builds a UnitCommandRun for the clause and
 * offers it to a fixed chain of handlers, where the first to return true ends the search. A
 * handler tests its words before it changes anything; once it accepts, it opens a turn, reads and
 * sets parameters through the run, and closes the turn with a reply. Replies that change nothing
 * call finish without opening a turn. The last distortion recipe and the random preset state live
 * in the context, so they carry over from clause to clause.
 */
#include "ui/UiContextUnitsRun.h"

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "params/ValueText.h"
#include "presets/SecondCurve.h"
#include "processor/ZarvikProcessor.h"
#include "ui/PrefsStore.h"

#include <algorithm>
#include <cmath>

namespace zarvik::ui
{

namespace unitcommands
{
//==============================================================================
UnitCommandRun::UnitCommandRun (UiContext& c, ZarvikProcessor& p, const juce::String& clauseText, std::uint32_t turn)
    : context (c), processor (p), host (*p.getChainHost()), clause (clauseText), text (normalizeWords (clauseText)), turnId (turn)
{
}

bool UnitCommandRun::any (const UnitWordList& list) const
{
    return host::containsAnyPhrase (text, list);
}

// A missing parameter reads as 0, the same as a real zero. Code that must tell the two apart asks
// hasParameter first.
double UnitCommandRun::value (const juce::String& id) const
{
    const auto* raw = processor.getState().getRawParameterValue (id);
    return raw != nullptr ? (double) raw->load() : 0.0;
}

bool UnitCommandRun::hasParameter (const juce::String& id) const
{
    return processor.getState().getRawParameterValue (id) != nullptr;
}

bool UnitCommandRun::isActive (const juce::String& key) const
{
    // Both tests are needed: the removed list is kept apart from the _on parameter, so a unit
    // counts as active when it is switched on and not listed as removed.
    return value (key + "_on") >= 0.5 && ! processor.getRemovedModules().contains (key);
}

void UnitCommandRun::markRemoved (const juce::String& key, bool removed)
{
    // Does nothing when the host has no removal hook or the unit is already in the wanted state,
    // so the sends are saved just when a change follows.
    if (! host.setModuleRemoved || processor.getRemovedModules().contains (key) == removed)
        return;
    host.saveSends();
    host.setModuleRemoved (key, removed);
}

void UnitCommandRun::activate (const juce::String& key)
{
    markRemoved (key, false);
    // A unit without an _on parameter still gets the call, because its state can't be read here.
    if (! hasParameter (key + "_on") || value (key + "_on") < 0.5)
        host.setModuleOn (key, true);
}

void UnitCommandRun::setNumber (const juce::String& id, double number)
{
    // Numbers use the same scale that value() returns, so handlers can read a setting, shift it
    // and write it back.
    host.setBuiltinParamNumber (id, (float) number);
}

void UnitCommandRun::setText (const juce::String& id, const juce::String& valueText)
{
    // Sets a choice by its text, for example "Host" or "1/8D", so callers need not know its index.
    host.setBuiltinParam (id, valueText);
}

void UnitCommandRun::setModuleOn (const juce::String& key, bool on)
{
    host.setModuleOn (key, on);
}

void UnitCommandRun::beginTurn()
{
    host.beginTurn (clause);
}

void UnitCommandRun::endTurnAndFinish (const juce::String& reply)
{
    // The turn is closed before the reply is logged and the assistant finished. Use this after
    // beginTurn, and finish alone when no turn is open.
    host.endTurn (reply);
    finish (reply);
}

void UnitCommandRun::finish (const juce::String& reply)
{
    UiContext::logTurn (processor.getTextPipeline(), clause, reply, true);
    // Drops the pending proposal, so an offer made before this command does not stay open after
    // it.
    context.pendingProposal.clear();
    context.finishAssistant (turnId);
}

juce::String unitBaseKind (const juce::String& key)
{
    // Strips an "x" and the one character after it: "curvex2" becomes "curve", while "lumen" stays
    // whole. Handlers compare the base kind but build parameter ids from the full key, so each
    // instance keeps its own settings.
    const int n = key.length();
    return n > 2 && key[n - 2] == 'x' ? key.dropLastCharacters (2) : key;
}

//==============================================================================
namespace
{
/** One way to overdrive the voice: the unit, how the reply names it and its settings in order. */
struct DistortionRecipe
{
    juce::String unit, label;
    std::vector<std::pair<juce::String, float>> settings;
};

const std::vector<DistortionRecipe>& distortionRecipes()
{
    // Each recipe starts with its unit's _on setting. runDistortion lifts the removed mark but
    // doesn't switch the unit on separately, so a recipe without that entry would leave a
    // switched-off unit silent.
    static const std::vector<DistortionRecipe> recipes {
        { "clip",
          "KIV Clip's drive",
          { { "clip_on", 1.0f }, { "clip_drive", 9.0f }, { "clip_amount", 6.0f }, { "clip_mode", 0.0f }, { "clip_softness", 0.7f },
            { "clip_ceiling", -3.0f }, { "clip_mix", 100.0f } } },
        { "distress",
          "the Distress on Dist 3, driven",
          { { "distress_on", 1.0f }, { "distress_audio", 2.0f }, { "distress_input", 7.5f }, { "distress_output", 5.0f }, { "distress_mix", 100.0f } } },
        { "tape", "KIV Tape pushed hard", { { "tape_on", 1.0f }, { "tape_input", 12.0f }, { "tape_output", -12.0f } } },
        { "distress",
          "the Distress on Dist 2",
          { { "distress_on", 1.0f }, { "distress_audio", 1.0f }, { "distress_input", 7.0f }, { "distress_output", 5.5f }, { "distress_mix", 100.0f } } },
        { "clip",
          "KIV Clip, hard and hot",
          { { "clip_on", 1.0f }, { "clip_drive", 7.0f }, { "clip_amount", 8.0f }, { "clip_mode", 1.0f }, { "clip_ceiling", -3.0f }, { "clip_mix", 100.0f } } },
    };
    return recipes;
}

/** The delay divisions that "faster" and "slower" step through, shortest first. */
const juce::StringArray& delayDivisionSteps()
{
    // runDelay looks up the current division here by its text and writes the neighbour back the
    // same way, so the spelling has to match the parameter's choices. Its fallback index 5 is
    // "1/8" and has to move if entries are inserted before it.
    static const juce::StringArray steps { "1/32", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2" };
    return steps;
}

int roundedWhole (double x)
{
    return juce::roundToInt (x);
}

/** The first " 4000 " of the folded clause is a frequency ("at 4000 hz") rather than the strip. */
bool bareStripNumberIsFrequency (const juce::String& text)
{
    const int at = text.indexOf (" 4000 ");
    if (at < 0)
        return false;
    // The match is six characters long with both spaces, so after begins at the next word: "4000
    // hz" leaves "hz".
    const auto after = text.substring (at + 6);
    if (after.startsWith ("hz") || after.startsWith ("cycles"))
        return true;
    const auto before = text.substring (0, at + 1);
    // before keeps the space in front of the number, which lets " at " match with a space on both
    // sides.
    return before.endsWith (" at ") || before.endsWith (" to ") || before.endsWith (" around ");
}

//==============================================================================
/** The unit sections of the guide's second part: the description of the unit whose longest
    word the clause names, cut to at most two sentences without parameter ids. */
juce::String unitExplanation (const juce::String& guide, const juce::String& text)
{
    static const juce::String marker ("\n<!--KIV-RACK-V3-GUIDE-->\n");
    const int markerAt = guide.indexOf (marker);
    // Without the marker there is no unit section to search, so the caller gets an empty text and
    // tries its other steps.
    if (markerAt < 0)
        return {};
    juce::StringArray lines;
    lines.addLines (guide.substring (markerAt + marker.length()));

    // A clause that holds one of these words does not pick a unit by it; another word of the unit
    // has to match.
    static const juce::StringArray skipped { "strip", "gate", "space", "wet", "listen" };
    juce::String description;
    int bestLength = 0;
    // A unit takes three lines in a row: heading, "Words: " line and description. Stopping two
    // lines early keeps lines[i + 2] in range.
    for (int i = 0; i + 2 < lines.size(); ++i)
    {
        if (! lines[i].startsWith ("## unit: ") || ! lines[i + 1].startsWith ("Words: "))
            continue;
        auto words = juce::StringArray::fromTokens (lines[i + 1].substring (7), ",", "");
        // The unit's name from the heading counts as one of its words.
        words.add (lines[i].substring (9).trim());
        for (const auto& raw : words)
        {
            const auto word = raw.trim().toLowerCase();
            if (word.length() < 3 || skipped.contains (word))
                continue;
            // The strict comparison lets the earlier unit win a tie. A clause with both "tape" and
            // "tape delay" goes to the unit that lists the longer phrase.
            if (word.length() > bestLength && text.contains (" " + word + " "))
            {
                bestLength = word.length();
                description = lines[i + 2];
            }
        }
    }
    if (description.isEmpty())
        return {};

    // Parenthesised ids and notes go; a parenthesised phrase of plain words stays.
    juce::String cleaned, inside;
    int depth = 0;
    for (const auto c : description)
    {
        if (c == '(')
        {
            // The outer bracket is left out and put back if the phrase is kept; nested brackets
            // are stored as part of it.
            if (depth++ > 0)
                inside += juce::String::charToString (c);
        }
        else if (c == ')' && depth > 0)
        {
            if (--depth == 0)
            {
                // Keeps a bracketed phrase if it has a space and neither an underscore nor a
                // semicolon: "(warm and round)" stays, "(tape_on)" and "(tape)" go.
                if (! inside.containsChar ('_') && ! inside.containsChar (';') && inside.containsChar (' '))
                    cleaned << "(" << inside << ")";
                inside.clear();
            }
            else
            {
                inside += juce::String::charToString (c);
            }
        }
        else if (depth > 0)
        {
            inside += juce::String::charToString (c);
        }
        else
        {
            cleaned += juce::String::charToString (c);
        }
    }
    // Closes the gaps that dropped brackets leave: "the drive (clip_drive)." has become "the drive
    // ." and turns into "the drive.".
    cleaned = cleaned.replace ("  ", " ").replace (" .", ".").trim();

    juce::StringArray sentences;
    int start = 0;
    const int length = cleaned.length();
    // Runs one step past the last character, so a final sentence without a full stop is still
    // collected.
    for (int i = 0; i <= length && sentences.size() < 2; ++i)
    {
        const bool end = i == length;
        // A mark ends a sentence when a space or the end of the text follows, so "7.5" is not
        // split.
        const bool stop = ! end && (cleaned[i] == '.' || cleaned[i] == '!' || cleaned[i] == '?') && (i + 1 == length || cleaned[i + 1] == ' ');
        if (! stop && ! end)
            continue;
        const auto sentence = cleaned.substring (start, stop ? i + 1 : i).trim();
        start = i + 1;
        if (sentence.isEmpty())
            continue;
        // A parameter id outside brackets ends the explanation. Sentences already collected are
        // kept; if there are none, the result is empty.
        if (sentence.containsChar ('_'))
            break;
        sentences.add (sentence);
        if (end)
            break;
    }
    return sentences.joinIntoString (" ");
}

//==============================================================================
/** "Added a reverb bus. " when the clause adds an effect that no unit plays and only built-in
    units may be used; empty otherwise. */
juce::String busOffer (UnitCommandRun& run, const juce::String& word, bool add)
{
    if (! add)
        return {};
    const auto key = run.host.resolveUnits (word, true, false);
    // A matching unit that is already active can play the effect, so no bus is added.
    if (key.isNotEmpty() && run.isActive (key))
        return {};
    if (! (bool) PrefsStore::get ("builtinOnly", false))
        return {};
    const auto result = run.host.runBusRequest ("add a " + word + " bus");
    // A failed request gives an empty prefix, so the reply never claims a bus that was not made.
    if (result.isObject() && ! result.hasProperty ("error"))
        return "Added a " + word + " bus. ";
    return {};
}

bool runPitchCorrection (UnitCommandRun& run, bool why)
{
    const auto& w = unitCommandWords();
    const bool harder = run.any (w.tuneHarder), softer = run.any (w.tuneSofter);
    const bool stabilise = run.any (w.tuneStabilise), doubler = run.any (w.tuneDoubler);
    // A clause that asks for both harder and softer cancels itself out, and is refused here unless
    // it also names the doubler or stabilising.
    if (why || ! run.any (w.tune) || run.any (w.notTune) || ! (stabilise || doubler || harder != softer))
        return false;

    const bool more = run.any (w.tuneMore), less = run.any (w.tuneLess);
    run.beginTurn();
    run.activate ("pitch");
    juce::StringArray parts;

    if (doubler)
    {
        if (less && ! more)
        {
            run.setNumber ("pitch_doubler_mix", 0.0);
            parts.add ("doubler off");
        }
        else
        {
            const double m = run.value ("pitch_doubler_mix");
            // The first request lifts the mix to at least 45; from there each one adds 15. A mix
            // of 20 becomes 45, and 45 becomes 60.
            run.setNumber ("pitch_doubler_mix", std::max (45.0, m + (m >= 45.0 ? 15.0 : 0.0)));
            run.setNumber ("pitch_doubler_width", std::max (70.0, run.value ("pitch_doubler_width")));
            // The mix is read back after it is set, so the reply reports what the parameter now
            // holds.
            parts.add ("doubler " + juce::String (roundedWhole (run.value ("pitch_doubler_mix"))) + " %");
        }
    }

    if (stabilise)
    {
        // Goes down just for "less" without "more"; otherwise up by one, within 0 to 3.
        const double step = less && ! more ? -1.0 : 1.0;
        run.setNumber ("pitch_stabilize", juce::jlimit (0.0, 3.0, run.value ("pitch_stabilize") + step));
        parts.add ("Stabilize " + juce::String (roundedWhole (run.value ("pitch_stabilize"))));
    }

    // The doubler takes the clause for itself: harder or softer wording beside it leaves the
    // retune speed alone.
    if (! doubler && harder != softer)
    {
        const bool known = run.hasParameter ("pitch_retune_ms");
        const double r = run.value ("pitch_retune_ms");
        double speed = 0.0;
        if (harder)
        {
            // Harder goes first to 0, then below it, then down in steps of 30 to -100. From 20 the
            // speeds are 0, -40, -70 and -100; the strongest wording jumps from 0 to -70 instead
            // of -40.
            if (known && r > 0.5)
                speed = 0.0;
            else if (! known || r > -0.5)
                speed = run.any (w.tuneHardest) ? -70.0 : -40.0;
            else
                speed = std::max (r - 30.0, -100.0);
        }
        else
        {
            // Softer climbs back by way of 0: from -40 it gives 0, then 50, then 90, and stops at
            // 400. An unknown speed starts at 50, since its reading of 0 would mean nothing.
            if (! known)
                speed = 50.0;
            else if (r < -0.5)
                speed = 0.0;
            else if (r < 20.0)
                speed = 50.0;
            else
                speed = std::min (r + 40.0, 400.0);
        }
        run.setNumber ("pitch_retune_ms", speed);
        if (harder)
            run.setNumber ("pitch_humanize", 0.0);
        const int shown = roundedWhole (speed);
        parts.add ("Retune Speed " + juce::String (shown) + " ms" + (shown == 0 ? " (hard tune)" : speed < 0.0 ? " (below 0: even harder)" : ""));
    }

    run.endTurnAndFinish ("KIV Tune: " + parts.joinIntoString (", ") + ".");
    return true;
}

// The word tests that runReverb and runDelay share, filled by position in parseUnitCommand, so the
// member order matters. A clause that mentions both effects is refused by both handlers.
struct EffectFlags
{
    bool reverbMention, delayMention, excluded, add;
};

bool runReverb (UnitCommandRun& run, const EffectFlags& f)
{
    const auto& w = unitCommandWords();
    const bool intense = run.any (w.intense);
    // Intense wording also counts as longer, so together with "shorter" the two cancel out and the
    // length stays unchanged.
    const bool longer = intense || run.any (w.longer), shorter = run.any (w.shorter);
    const bool darker = run.any (w.darker), brighter = run.any (w.brighter);
    if (f.excluded || ! f.reverbMention || f.delayMention || ! (longer != shorter || brighter != darker))
        return false;

    // Runs before beginTurn, and before the unit is resolved for the edit below.
    const auto prefix = busOffer (run, "reverb", f.add);
    auto key = run.host.resolveUnits ("reverb", true, false);
    if (key.isEmpty())
        key = "lumen";
    run.beginTurn();
    run.activate (key);
    const auto base = unitBaseKind (key);
    juce::StringArray parts;

    if (longer != shorter)
    {
        const double sign = longer ? 1.0 : -1.0;
        if (base == "lumen")
        {
            const double d = run.value (key + "_decay");
            // Longer adds 0.12 but lands between 0.45, or 0.6 when intense, and 0.75: 0.30 gives
            // 0.45 and 0.50 gives 0.62. Shorter takes off 0.1 and lands between 0.08 and 0.22, so
            // 0.50 drops straight to 0.22. The floors and ceilings make the first request clearly
            // audible.
            run.setNumber (key + "_decay", longer ? std::min (std::max (intense ? 0.6 : 0.45, d + 0.12), 0.75) : std::max (std::min (d - 0.1, 0.22), 0.08));
            run.setNumber (key + "_size", juce::jlimit (0.0, 1.0, run.value (key + "_size") + sign * 0.15));
        }
        else if (base == "verb224")
        {
            const double m = run.value (key + "_mid");
            // The same scheme as for the Lumen with a wider range: a mid of 0.5 becomes 0.75 when
            // longer, and 0.6 becomes 0.3 when shorter.
            run.setNumber (key + "_mid", longer ? std::min (std::max (intense ? 0.9 : 0.75, m + 0.2), 1.0) : std::max (std::min (m - 0.2, 0.3), 0.05));
            run.setNumber (key + "_bass", juce::jlimit (0.0, 1.0, run.value (key + "_bass") + sign * 0.15));
        }
        parts.add (longer ? (intense ? "a really long tail" : "a longer tail") : "a shorter, tighter tail");
    }

    if (brighter != darker)
    {
        if (base == "lumen")
            run.setNumber (key + "_hi_cut", juce::jlimit (1000.0, 20000.0, run.value (key + "_hi_cut") * (darker ? 0.55 : 1.6)));
        else if (base == "verb224")
            run.setNumber (key + "_treble", juce::jlimit (0.0, 1.0, run.value (key + "_treble") + (darker ? -0.25 : 0.25)));
        parts.add (darker ? "darker" : "brighter");
    }

    run.endTurnAndFinish (prefix + "The " + (base == "lumen" ? "Lumen" : "224") + " reverb: " + parts.joinIntoString (", ") + ".");
    return true;
}

/** The note value a clause names, as the delay's division names it ("1/8D"); empty when it names
    none, or one the delay cannot play. */
juce::String spokenDivision (const juce::String& clause)
{
    auto note = host::parseNoteValue (clause);
    // The choices write dotted and triplet with capitals, so "1/8d" has to become "1/8D" before it
    // is compared.
    if (note.endsWithChar ('d') || note.endsWithChar ('t'))
        note = note.dropLastCharacters (1) + note.getLastCharacters (1).toUpperCase();
    if (note.isEmpty())
        return {};
    // Checks against the choices of "spool_division". If that parameter is not known, no note is
    // accepted.
    if (const auto* spec = findParamSpec ("spool_division"))
        for (int i = 0; i < spec->numChoices; ++i)
            if (note == juce::String::fromUTF8 (spec->choices[i]))
                return note;
    return {};
}

bool runDelay (UnitCommandRun& run, const EffectFlags& f)
{
    const auto& w = unitCommandWords();
    const bool bouncy = run.any (w.bouncy), notBouncy = run.any (w.notBouncy);
    const bool faster = run.any (w.delayFaster), slower = run.any (w.delaySlower);
    const bool moreRepeats = run.any (w.moreRepeats), fewerRepeats = run.any (w.fewerRepeats);
    if (f.excluded || ! f.delayMention || f.reverbMention)
        return false;
    const auto note = spokenDivision (run.clause);
    // Faster with slower, or more with fewer repeats, cancel out. If nothing else is asked, the
    // clause is left to the later handlers before a bus is added or a turn opened.
    if (! (bouncy || notBouncy || note.isNotEmpty() || faster != slower || moreRepeats != fewerRepeats))
        return false;

    const auto prefix = busOffer (run, "delay", f.add);
    auto key = run.host.resolveUnits ("delay", true, false);
    run.beginTurn();
    juce::StringArray parts;

    // Ping-pong and note divisions are set on the spool unit below, so a request for them moves
    // the edit there when the resolved delay is of another kind.
    if ((bouncy || notBouncy || note.isNotEmpty()) && unitBaseKind (key) != "spool")
    {
        const auto old = key;
        key = "spool";
        run.activate (key);
        if (old.isNotEmpty() && run.isActive (old) && unitBaseKind (old) == "echo201" && (bouncy || note.isNotEmpty()))
        {
            // A send above 0 is passed on, so the new delay takes the old one's place on the same
            // send. The old unit is switched off after that.
            const int send = (int) run.processor.getSendGroups().getProperty (old, 0);
            if (send > 0)
                run.host.callTool ("send_module", host::makeVarObject ({ { "module", "spool" }, { "send", send } }));
            run.setModuleOn (old, false);
            parts.add ("the Ridu Didid in place of the 201");
        }
    }

    if (key.isEmpty())
        key = "spool";
    run.activate (key);
    const auto base = unitBaseKind (key);

    if (base == "spool")
    {
        // When the clause matches both ping-pong lists, off wins: this block is skipped and the
        // next one runs.
        if (bouncy && ! notBouncy)
        {
            run.setNumber (key + "_pingpong", 1.0);
            run.setNumber (key + "_pp_width", 100.0);
            parts.add ("ping-pong");
        }
        if (notBouncy)
        {
            run.setNumber (key + "_pingpong", 0.0);
            parts.add ("ping-pong off");
        }
        if (note.isNotEmpty())
        {
            // A named note switches the delay to host sync and takes precedence over faster or
            // slower in the same clause.
            run.setText (key + "_sync", "Host");
            run.setText (key + "_division", note);
            parts.add (note + " notes, synced to the song");
        }
        else if (faster != slower)
        {
            if (run.value (key + "_sync") < 0.5)
            {
                // A free-running delay scales its time, where faster means shorter: 300 becomes
                // 198 when faster and 450 when slower.
                run.setNumber (key + "_time", juce::jlimit (1.0, 3500.0, run.value (key + "_time") * (faster ? 0.66 : 1.5)));
                parts.add (faster ? "faster" : "slower");
            }
            else
            {
                const auto* spec = findParamSpec (key + "_division");
                const auto current = spec != nullptr ? formatParamValue (*spec, (float) run.value (key + "_division")) : juce::String ("1/8");
                auto index = delayDivisionSteps().indexOf (current);
                // A division that is not in the list is treated as "1/8", the entry at index 5.
                if (index < 0)
                    index = 5;
                // Moves one entry and stays put at either end: from "1/8" faster gives "1/8T" and
                // slower "1/8D", while "1/32" can't go faster.
                index = juce::jlimit (0, delayDivisionSteps().size() - 1, index + (faster ? -1 : 1));
                run.setText (key + "_division", delayDivisionSteps()[index]);
                parts.add (delayDivisionSteps()[index] + " notes");
            }
        }
        if (moreRepeats != fewerRepeats)
        {
            run.setNumber (key + "_feedback", juce::jlimit (0.0, 120.0, run.value (key + "_feedback") + (moreRepeats ? 15.0 : -15.0)));
            parts.add (moreRepeats ? "more repeats" : "fewer repeats");
        }
    }
    else if (base == "echo201")
    {
        if (faster != slower)
        {
            // Here a higher value is faster, so the sign is the opposite of the spool's time.
            run.setNumber (key + "_rate", juce::jlimit (0.0, 1.0, run.value (key + "_rate") + (faster ? 0.12 : -0.12)));
            parts.add (faster ? "faster" : "slower");
        }
        if (moreRepeats != fewerRepeats)
        {
            run.setNumber (key + "_intensity", juce::jlimit (0.0, 1.0, run.value (key + "_intensity") + (moreRepeats ? 0.1 : -0.1)));
            parts.add (moreRepeats ? "more repeats" : "fewer repeats");
        }
    }

    const juce::String name = base == "spool" ? "Ridu Didid" : "201";
    run.endTurnAndFinish (parts.isEmpty() ? prefix + "The " + name + " is on." : prefix + "The " + name + ": " + parts.joinIntoString (", ") + ".");
    return true;
}

/** A curve EQ instance with a high cut at or below 6 kHz and a low cut at or above 200 Hz among
    its bands that are switched on. */
bool isPhoneCurve (const UnitCommandRun& run, const juce::String& key)
{
    bool highCut = false, lowCut = false;
    for (int band = 1; band <= 8; ++band)
    {
        const auto prefix = key + "_b" + juce::String (band);
        if (run.value (prefix + "_on") < 0.5)
            continue;
        const int shape = roundedWhole (run.value (prefix + "_shape"));
        // A missing frequency would read as 0 and wrongly fail the low cut test, so an unknown one
        // counts as in range for both cuts.
        const bool known = run.hasParameter (prefix + "_freq");
        const double freq = run.value (prefix + "_freq");
        highCut = highCut || (shape == 4 && (! known || freq <= 6000.0));
        lowCut = lowCut || (shape == 2 && (! known || freq >= 200.0));
    }
    // A band has one shape, so this takes two bands that are switched on, such as a low cut at 300
    // and a high cut at 3500.
    return highCut && lowCut;
}

bool runPhoneEffect (UnitCommandRun& run, bool why, bool remove)
{
    const auto& w = unitCommandWords();
    if (! run.any (w.phone) || run.any (w.radioReady) || run.has (" preset") || why || ! (remove || run.any (w.phoneAdd)))
        return false;

    juce::String phoneUnit, freeUnit;
    // The first active instance with a phone curve is the one to remove, and the first inactive
    // one is free for adding. The plain "curve" unit is not searched, so it is never taken over or
    // removed here.
    for (const char* key : { "curvex2", "curvex3", "curvex4" })
    {
        const bool active = run.isActive (key);
        if (active && phoneUnit.isEmpty() && isPhoneCurve (run, key))
            phoneUnit = key;
        if (! active && freeUnit.isEmpty())
            freeUnit = key;
    }

    if (remove)
    {
        if (phoneUnit.isEmpty())
        {
            run.finish ("There's no phone EQ on it right now.");
            return true;
        }
        run.beginTurn();
        run.setModuleOn (phoneUnit, false);
        // Marking it removed as well as off takes the unit out of the rack; a later request finds
        // it inactive and can use it again.
        run.markRemoved (phoneUnit, true);
        run.endTurnAndFinish ("Took the phone effect off.");
        return true;
    }

    if (phoneUnit.isNotEmpty())
    {
        run.finish ("The phone effect is already on.");
        return true;
    }
    if (freeUnit.isEmpty())
    {
        run.finish ("No free Pro Q for the phone EQ. Remove one first.");
        return true;
    }

    run.beginTurn();
    // The removed mark is lifted before the settings go in, so the unit is back in the rack when
    // it is configured and placed.
    run.markRemoved (freeUnit, false);
    for (const auto& pair : curveVariantSettings (freeUnit))
        run.setNumber (pair.id, pair.value);
    // Kept in the turn so that its undo puts the unit back where it was.
    run.host.saveOrder();
    placeSecondInstance (run.processor, freeUnit);
    run.endTurnAndFinish (pickPhrase ({ "Phone effect on.", "You're on the phone now.", "Radio EQ added." }));
    return true;
}

bool runPanning (UnitCommandRun& run, bool why)
{
    const auto& w = unitCommandWords();
    if (! run.any (w.pan) || why || run.any (w.panNotVocal))
        return false;

    const bool left = run.has (" left");
    // " right " has to be a whole word and can be ruled out by the list, because "right" is also
    // used without meaning a side.
    const bool right = run.has (" right ") && ! run.any (w.notRight);
    const bool centre = run.any (w.centre);
    // "A little" is tested first and wins over "halfway"; with neither, the pan goes all the way.
    const double amount = run.any (w.aLittle) ? 0.3 : run.any (w.halfway) ? 0.6 : 1.0;

    double pan = 0.0;
    juce::String phrase;
    // Equal flags mean both sides or neither. Centre wording then gives a pan of 0; without it the
    // user is asked, and no turn is opened.
    if (left == right)
    {
        if (! centre)
        {
            run.finish ("Left or right?");
            return true;
        }
        phrase = "back to the center";
    }
    else
    {
        const juce::String side = left ? "left" : "right";
        // Left is negative, so "a little to the left" sets -0.3.
        pan = left ? -amount : amount;
        phrase = amount >= 0.99 ? "all the way " + side : amount < 0.5 ? "a little to the " + side : "halfway to the " + side;
    }

    run.beginTurn();
    run.setNumber ("out_pan", pan);
    run.endTurnAndFinish ("Panned " + phrase + ".");
    return true;
}

bool runTurnDown (UnitCommandRun& run, bool why)
{
    const auto& w = unitCommandWords();
    if (! run.any (w.quieter) || why || run.any (w.notVocalLevel) || run.has (" louder"))
        return false;

    run.beginTurn();
    // The level is lowered through the limiter's ceiling, so an inactive limiter has to be brought
    // in first, with its threshold set to 0.
    if (! run.isActive ("tlim"))
    {
        run.markRemoved ("tlim", false);
        run.setModuleOn ("tlim", true);
        run.setNumber ("tlim_threshold", 0.0);
    }

    const double c = run.value ("tlim_ceiling");
    const double n = std::max (c - 2.0, -30.0);
    // At the floor of -30 the new ceiling is no lower than the old one. The small margin absorbs
    // rounding in the stored value.
    if (n >= c - 0.01)
    {
        // The turn is already open at this point, so it is closed with an empty reply before
        // finish gives the real one.
        run.host.endTurn ({});
        run.finish ("It's as quiet as it goes.");
        return true;
    }
    run.setNumber ("tlim_ceiling", n);
    run.endTurnAndFinish ("Turned the vocal down 2 dB (out ceiling " + juce::String (n, 1) + " dB).");
    return true;
}

bool runDistortion (UnitCommandRun& run, bool why, bool remove, int& lastRecipe)
{
    const auto& w = unitCommandWords();
    if (why || remove || ! (run.any (w.distortion) && run.any (w.giveDistortion)) || run.has (" preset") || run.any (w.notDistortion))
        return false;

    const auto& recipes = distortionRecipes();
    const int count = (int) recipes.size();
    int i = drawConversationOutcome (count);
    if (i == lastRecipe)
        i = (i + 1 + drawConversationOutcome (count - 1)) % count;
    lastRecipe = i;
    const auto& recipe = recipes[(size_t) i];

    run.beginTurn();
    run.markRemoved (recipe.unit, false);
    for (const auto& [id, number] : recipe.settings)
        if (findParamSpec (id) != nullptr)
            run.setNumber (id, number);
    run.endTurnAndFinish ("Added distortion (" + recipe.label + ").");
    return true;
}
} // namespace
} // namespace unitcommands

//==============================================================================
bool UiContext::parseUnitCommand (const juce::String& clause, std::uint32_t turn)
{
    using namespace unitcommands;
    UnitCommandRun run (*this, processor, clause, turn);
    const auto& w = unitCommandWords();
    const bool remove = run.any (w.remove);
    const bool why = run.any (w.why);

    bool adlib = false;
    // Random preset requests come before the unit edits. If the loader returns false, the clause
    // goes on to the checks below.
    if (isRandomPresetRequest (clause, adlib) && loadRandomPreset (clause, adlib, turn, {}, {}, {}))
        return true;
    // "Another one" counts just after a random turn and reuses that turn's ad-lib choice, while a
    // request for something else is tried at any time.
    if (((lastTurnWasRandom.previousTurn && isAnotherOneRequest (clause)) || isSomethingElseRequest (clause))
        && loadRandomPreset (clause, lastTurnWasRandom.adlib, turn, {}, {}, {}))
        return true;

    if (run.any (w.explain) && ! run.any (w.notExplain))
        if (const auto explanation = unitExplanation (unitGuideText(), run.text); explanation.isNotEmpty())
        {
            run.finish (explanation);
            return true;
        }

    // A bare 4000 names the strip unless it reads as a frequency: "boost at 4000 hz" gets past
    // this check. Once it matches, the strip handler takes the clause for good.
    if (! why && (run.any (w.channelStrip) || (run.has (" 4000 ") && ! bareStripNumberIsFrequency (run.text))) && ! run.has (" preset"))
    {
        runChannelStripCommand (run);
        return true;
    }

    if (runPitchCorrection (run, why))
        return true;

    const EffectFlags effects { run.any (w.reverb) && ! run.any (w.preDelay), run.any (w.delay) && ! run.any (w.preDelay),
                                why || run.any (w.notEffectEdit), run.any (w.addEffectUnit) };
    // The chain stops at the first handler that accepts, so its order decides clauses that fit
    // several. False means that none of them opened a turn, and the caller can go on with the
    // clause.
    return runReverb (run, effects) || runDelay (run, effects) || runPhoneEffect (run, why, remove) || runPanning (run, why)
        || runTurnDown (run, why) || runDistortion (run, why, remove, lastDistortionRecipe);
}

} // namespace zarvik::ui
