/*
 * Turns small spoken clauses about tuning, key, octave layers, drive and level into actions, each
 * a closure that changes nothing until it is run with an Exec. tuneClause tries its phrase tests
 * in a fixed order and returns the first match, while the other builders are handed values already
 * parsed. An action reads settings with exec.get, writes them with exec.set and words a reply.
 * Many also record in exec.owner which module and control came last, state that outlives the
 * action. The closures capture by value, so they do not depend on the clause they came from.
 */
#include "ai/VoiceRules.h"

#include "params/Rounding.h"

#include <cmath>

namespace zarvik::ai
{
namespace
{
// A stored half goes to the even neighbour, so 2.5 reads as 2 and 3.5 as 4.
int currentRoot (const VoiceRules::Exec& exec) { return (int) roundHalfEven (exec.get ("pitch_root")); }

// The inner remainder keeps the sign of p, so 12 is added and the remainder taken again: -1 gives
// 11 and 13 gives 1.
int wrapPitch (int p) noexcept { return ((p % 12) + 12) % 12; }

// Reads preferFlats at the time of the call, so an action that changes the spelling must do so
// first, as keyAction does.
void sayKey (VoiceRules::Exec& exec, int root, int scaleRow, const char* ending)
{
    const auto key = keyName (root, scaleRow, exec.owner->preferFlats);
    exec.say ("key " + key, "Key's " + key + ending);
}

// The reply picks "up" or "down" from sign alone, so value is meant as a size and not as a signed
// amount.
void outputStep (VoiceRules::Exec& exec, float value, int sign, bool reportLimit)
{
    auto& rules = *exec.owner;
    const auto* spec = findParamSpec ("out_gain_db");
    const float current = exec.get ("out_gain_db");
    float next = current + (float) sign * value;
    if (spec != nullptr && std::isfinite (next))
        next = juce::jlimit (spec->minValue, spec->maxValue, next);

    // Recorded before the limit test, so a step that goes nowhere still counts as the last one
    // made.
    rules.lastModule = rowOutput;
    rules.lastControl = -1;
    rules.lastDirection = sign;
    rules.lastStepWasRequest = false;

    // Measured after clamping: from 11 with a maximum of 12, a step of 3 moves 1, and the reply
    // says 1 dB.
    const float moved = std::abs (next - current);
    // The negated >= makes a NaN distance count as no move, which a plain < would not.
    if (reportLimit && ! (moved >= 0.01f))
    {
        if (sign > 0)
            exec.say ("output maxed", "Output's maxed.");
        else
            exec.say ("output at minimum", "Output's at its minimum.");
        return;
    }

    exec.set ("out_gain_db", next);
    const auto amount = formatNumber (moved, 1);
    exec.say ((sign > 0 ? "up " : "down ") + amount + " dB", (sign > 0 ? "Turned you up " : "Turned you down ") + amount + " dB.");
}

} // namespace

//==============================================================================
ClauseResult tuneClause (const juce::String& clause, const std::vector<Found>& mentions)
{
    // The order of the tests below settles clauses that fit several of them. A clause that fits
    // none returns the default result, with no action in it.
    const auto& w = tuneWords();
    // The phrase search needs a space on both sides, so without this padding the first and last
    // words could not match.
    const auto p = " " + clause + " ";
    const bool firstIsTune = ! mentions.empty() && mentions.front().row == rowTune;

    ClauseResult result;
    auto matched = [&result] (VoiceRules::Action action)
    {
        result.kind = 1;
        result.actions.push_back (std::move (action));
        return result;
    };

    if (containsAnyPhrase (p, w.formant) && ! containsAnyPhrase (p, w.formantBlockers))
    {
        const auto number = parseNumber (clause);
        // Only a clause with neither number nor direction is answered with a question. "formant 3"
        // has a number and counts as up.
        if (! number.found && ! containsAnyPhrase (p, w.formantDirection))
            return matched (formantQuestionAction());
        return matched (formantAction (containsAnyPhrase (p, w.formantDown) ? -1 : 1, number));
    }

    const bool up = containsAnyPhrase (p, w.octaveUp);
    const bool down = containsAnyPhrase (p, w.octaveDown);
    // If the first mention is some other module, the octave words are not taken as a request for
    // the Demon.
    if ((up || down) && (mentions.empty() || mentions.front().row == rowTune || mentions.front().row == rowDemon))
        return matched (octaveAction (up, containsAnyPhrase (p, w.removal)));

    if (containsAnyPhrase (p, w.noOctave))
        return matched (octavesOffAction());

    const bool hard = containsAnyPhrase (p, w.hard);
    const bool natural = containsAnyPhrase (p, w.natural);
    bool naturalClause = clause == "natural tune";
    for (const auto* whole : w.naturalClauses)
        naturalClause = naturalClause || clause == whole;

    // A clause with a number is left out, because this action knows two fixed retune times and
    // would drop the number. If hard and natural words both appear, hard wins.
    if ((firstIsTune || containsAnyPhrase (p, w.robot) || naturalClause) && (hard || natural)
        && ! containsAnyPhrase (p, w.softening) && ! parseNumber (clause).found)
        return matched (hardOrNaturalAction (hard));

    if (containsAnyPhrase (p, w.lessRobotic))
        return matched (slowerRetuneAction());

    return result;
}

// Sets no parameter; it only asks, and leaves the last module and control pointing at what was
// asked about.
VoiceRules::Action formantQuestionAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        exec.owner->lastModule = rowTune;
        exec.owner->lastControl = 4;
        exec.fixedReply = "Formant up or down?";
    };
}

// From a shift of 2, "down" alone steps one semitone to 1, "down by 3" moves relative to the
// current value and gives -1, and "down 3" sets -3 outright.
VoiceRules::Action formantAction (int sign, const SpokenNumber& number)
{
    return [sign, number] (VoiceRules::Exec& exec)
    {
        const float current = exec.get ("pitch_formant_shift");
        float value = current + (float) sign;
        if (number.found && number.afterBy)
            value = current + (float) sign * std::abs (number.value);
        else if (number.found)
            // "formant down 3" means -3, as "formant up 3" means +3.
            value = sign < 0 ? -std::abs (number.value) : number.value;
        // Clamped before both the write and the reply, so "formant up 20" sends 12 and also says
        // +12.
        value = juce::jlimit (-12.0f, 12.0f, value);

        exec.set ("pitch_formant_shift", value);
        exec.set ("pitch_on", 1.0f);
        exec.owner->lastModule = rowTune;

        const auto text = (value >= 0.0f ? "+" : "") + formatNumber (value, 0);
        exec.say ("formant " + text, "Formant at " + text + " semitones.");
    };
}

// With off set, only the chosen voice's mix goes to zero; the module's own switch is left as it
// is.
VoiceRules::Action octaveAction (bool up, bool off)
{
    return [up, off] (VoiceRules::Exec& exec)
    {
        const juce::String mix = up ? "demon_upper_mix" : "demon_lower_mix";
        exec.owner->lastModule = rowDemon;
        if (off)
        {
            exec.set (mix, 0.0f);
            exec.say (up ? "octave up off" : "octave down off");
            return;
        }

        exec.set ("demon_on", 1.0f);
        // An added octave would hardly be heard through a nearly dry module, so a mix under 10
        // goes to 100. Higher settings are kept.
        if (exec.get ("fx_demon_mix") < 10.0f)
            exec.set ("fx_demon_mix", 100.0f);
        exec.set (up ? "demon_upper_semis" : "demon_lower_semis", up ? 12.0f : -12.0f);
        const float m = exec.get (mix);
        // A voice that is practically off starts at 0.5 and a repeated request adds 0.1, giving
        // 0.5, 0.6, 0.7.
        exec.set (mix, m < 0.05f ? 0.5f : m + 0.1f);
        if (up)
            exec.say ("octave up on the Demon", "Added an octave up on the Demon.");
        else
            exec.say ("octave down on the Demon", "Added an octave down on the Demon.");
    };
}

// Switches the whole module off, where octaveAction with off silences one voice.
VoiceRules::Action octavesOffAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        setModuleOn (exec, rowDemon, false);
        exec.say ("octaves off", "Demon off.");
    };
}

VoiceRules::Action hardOrNaturalAction (bool hard)
{
    return [hard] (VoiceRules::Exec& exec)
    {
        exec.set ("pitch_on", 1.0f);
        exec.set ("pitch_retune_ms", hard ? 0.0f : 70.0f);
        exec.owner->lastModule = rowTune;
        exec.owner->lastControl = -1;
        if (hard)
            exec.say ("hard tune", "Hard tune, fastest retune.");
        else
            exec.say ("natural tune", "Natural tune, slower retune.");
    };
}

// Relative, so requests add up: two of them after a hard tune go from 0 to 40 ms.
VoiceRules::Action slowerRetuneAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        exec.set ("pitch_on", 1.0f);
        exec.set ("pitch_retune_ms", exec.get ("pitch_retune_ms") + 20.0f);
        exec.owner->lastModule = rowTune;
        exec.say ("retune slower", "Slower retune, more natural.");
    };
}

//==============================================================================
VoiceRules::Action transposeAction (int sign, int semitones)
{
    return [sign, semitones] (VoiceRules::Exec& exec)
    {
        const int row = exec.scaleIndex();
        // Root 2 moved down 3 becomes 119 and wraps to 11. The scale is not written; its row is
        // read for the reply.
        const int root = wrapPitch (currentRoot (exec) + sign * semitones + 120);
        exec.set ("pitch_root", (float) root);
        exec.set ("pitch_on", 1.0f);
        exec.owner->lastModule = rowTune;
        sayKey (exec, root, row, " now.");
    };
}

VoiceRules::Action relativeKeyAction (bool minor)
{
    return [minor] (VoiceRules::Exec& exec)
    {
        // Nine semitones up is the same pitch class as three down, so major root 0 gives minor
        // root 9, and adding 3 leads from 9 back to 0.
        const int root = wrapPitch (currentRoot (exec) + (minor ? 9 : 3));
        exec.set ("pitch_root", (float) root);
        exec.set ("pitch_scale", minor ? 2.0f : 1.0f);
        exec.set ("pitch_scale_mask", -1.0f);
        exec.set ("pitch_on", 1.0f);
        // The row named here and the scale value set above are separate literals. Change them
        // together, or the reply names a different scale from the one set.
        sayKey (exec, root, minor ? 4 : 5, " now.");
    };
}

// Whatever the speaker left out stays: a negative pitchClass keeps the current root, and a
// scaleRow outside the table keeps the current scale.
VoiceRules::Action keyAction (const NoteName& note, int scaleRow)
{
    return [note, scaleRow] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        // Must come before sayKey, which spells the key by this flag. A note with neither sign
        // leaves the earlier preference alone.
        if (note.flat && ! note.sharp)
            rules.preferFlats = true;
        else if (note.sharp)
            rules.preferFlats = false;

        const int root = note.pitchClass >= 0 ? wrapPitch (note.pitchClass) : currentRoot (exec);
        const auto& scales = scaleTable();
        const int row = juce::isPositiveAndBelow (scaleRow, (int) scales.size()) ? scaleRow : exec.scaleIndex();
        exec.set ("pitch_root", (float) root);
        exec.set ("pitch_scale", (float) scales[(size_t) row].scaleValue);
        exec.set ("pitch_scale_mask", (float) scales[(size_t) row].mask);
        exec.set ("pitch_on", 1.0f);
        rules.lastModule = rowTune;
        sayKey (exec, root, row, ".");
    };
}

//==============================================================================
VoiceRules::Action deeperAction (int sign, float amount)
{
    return [sign, amount] (VoiceRules::Exec& exec)
    {
        setModuleOn (exec, rowDemon, true);
        nudgeControl (exec, rowDemon, 1, sign, amount);
        exec.owner->lastModule = rowDemon;
        exec.owner->lastControl = 1;
        // Comes after the nudge, so that this wording replaces the reply standing last at that
        // point.
        if (sign > 0)
            replaceLastReply (exec, "demon deeper", "Demon deeper, more low octave.");
        else
            replaceLastReply (exec, "demon lighter", "Less low octave on the Demon.");
    };
}

// Raises control 2, whereas deeperAction with a negative sign lowers control 1.
VoiceRules::Action lighterAction (float amount)
{
    return [amount] (VoiceRules::Exec& exec)
    {
        setModuleOn (exec, rowDemon, true);
        nudgeControl (exec, rowDemon, 2, 1, amount);
        exec.owner->lastModule = rowDemon;
        exec.owner->lastControl = 2;
    };
}

VoiceRules::Action widerAction (int sign, float amount)
{
    return [sign, amount] (VoiceRules::Exec& exec)
    {
        setModuleOn (exec, rowDouble, true);
        nudgeControl (exec, rowDouble, 1, sign, amount);
        exec.owner->lastModule = rowDouble;
        exec.owner->lastControl = 1;
        if (sign > 0)
            replaceLastReply (exec, "double wider", "Double wider.");
        else
            replaceLastReply (exec, "double narrower", "Double narrower.");
    };
}

// Does not switch the double on, which widerAction does even when its sign is negative.
VoiceRules::Action narrowerAction (float amount)
{
    return [amount] (VoiceRules::Exec& exec)
    {
        nudgeControl (exec, rowDouble, 1, -1, amount);
        exec.owner->lastModule = rowDouble;
        exec.owner->lastControl = 1;
        replaceLastReply (exec, "double narrower", "Double narrower.");
    };
}

VoiceRules::Action tighterAction (float amount)
{
    return [amount] (VoiceRules::Exec& exec)
    {
        // amount scales a step of 2 cents: 0.5 takes off 1 cent and 2 takes off 4.
        exec.set ("width_detune_cents", exec.get ("width_detune_cents") - 2.0f * amount);
        exec.owner->lastModule = rowDouble;
        exec.owner->lastControl = 4;
        exec.say ("double tighter", "Double tighter, less detune.");
    };
}

VoiceRules::Action doubledVocalAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        setModuleOn (exec, rowDouble, true);
        // A floor and not a fixed setting: 0.2 is raised to 0.5, while 0.7 stays.
        if (exec.get ("width_doubler_mix") < 0.5f)
            exec.set ("width_doubler_mix", 0.5f);
        if (exec.get ("fx_width_mix") < 10.0f)
            exec.set ("fx_width_mix", 100.0f);
        exec.owner->lastModule = rowDouble;
        exec.say ("doubled", "Doubled your vocal.");
    };
}

// Input moves by addition and attack by ratio, with amount as the exponent. An amount of 2 adds 4
// dB and multiplies the attack by 0.7 * 0.7 = 0.49. One gentler step nearly undoes one aggressive
// step, as 0.7 * 1.4 = 0.98.
VoiceRules::Action aggressiveAction (int sign, float amount)
{
    return [sign, amount] (VoiceRules::Exec& exec)
    {
        setModuleOn (exec, rowFet, true);
        exec.set ("comp_input_db", exec.get ("comp_input_db") + 2.0f * (float) sign * amount);
        exec.set ("comp_attack_ms", exec.get ("comp_attack_ms") * std::pow (sign > 0 ? 0.7f : 1.4f, amount));
        exec.owner->lastModule = rowFet;
        if (sign > 0)
            exec.say ("1176 more aggressive", "1176 more aggressive: more input, faster attack.");
        else
            exec.say ("1176 gentler", "1176 gentler: less input, slower attack.");
    };
}

//==============================================================================
VoiceRules::Action clippingAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        exec.set ("out_gain_db", exec.get ("out_gain_db") - 2.0f);
        exec.owner->lastModule = rowOutput;
        exec.say ("output down 2 dB", "Pulled the output down 2 dB.");
    };
}

// Clamps without reporting the limit, so a step against the end still writes and answers with the
// distance moved, which may be 0.
VoiceRules::Action signedLevelAction (float value, int sign)
{
    return [value, sign] (VoiceRules::Exec& exec) { outputStep (exec, value, sign, false); };
}

// At the limit it leaves the parameter unwritten and says which end was reached.
VoiceRules::Action levelStepAction (float value, int sign)
{
    return [value, sign] (VoiceRules::Exec& exec) { outputStep (exec, value, sign, true); };
}

//==============================================================================
VoiceRules::Action evilAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        // If the module is already on, the request means more of it; otherwise it is handled like
        // a spoken "add" without a number.
        if (isModuleOn (exec, rowDemon))
            stepModule (exec, rowDemon, 1, 1.0f);
        else
            moduleClauseAction (exec, rowDemon, directionAdd, -1, SpokenNumber(), false, 1.0f);
    };
}

VoiceRules::Action gritAction (int row, int sign, float amount)
{
    return [row, sign, amount] (VoiceRules::Exec& exec)
    {
        stepModule (exec, row, sign, amount);
        // Written after stepModule, so these values stand whatever that call leaves in the same
        // fields.
        auto& rules = *exec.owner;
        rules.lastModule = row;
        rules.lastControl = -1;
        rules.lastDirection = sign;
        rules.lastAmount = amount;
        rules.lastStepWasRequest = false;
    };
}

} // namespace zarvik::ai
