/*
 * Turns a spoken clause that names one or more audio modules into parameter changes and a reply.
 * moduleClause reads direction, amount, number and control from the text and returns either a help
 * text or a deferred action, so nothing is changed while parsing. When the action runs,
 * moduleClauseAction handles each named row in turn and passes it to the value, extreme, step,
 * nudge or switch helpers, which read and write parameters and add replies through the shared
 * Exec. The rowCompression row has no level of its own here: the helpers split it into rowFet and
 * rowOpto and try to merge the two replies into one. Changes to either compressor's amount go
 * through setCompressAmount, because threshold, output and other settings must move with it.
 */
#include "ai/VoiceRules.h"

#include <cmath>

namespace zarvik::ai
{
namespace
{
const VoiceModule* rowAt (int row)
{
    const auto& rows = moduleTable();
    return juce::isPositiveAndBelow (row, (int) rows.size()) ? &rows[(size_t) row] : nullptr;
}

// A control of -1 means that the module itself is meant. It fails the range check and gives
// nullptr, so callers test the pointer instead of the index.
const VoiceControl* controlAt (int row, int control)
{
    const auto* r = rowAt (row);
    return r != nullptr && juce::isPositiveAndBelow (control, (int) r->controls.size()) ? &r->controls[(size_t) control] : nullptr;
}

const ParamSpec* specOf (const char* id) { return id != nullptr ? findParamSpec (id) : nullptr; }

float clampTo (const ParamSpec& spec, float value) { return value < spec.minValue ? spec.minValue : std::min (value, spec.maxValue); }

juce::String shortName (int row) { return moduleDisplayName (row); }

juce::String capitalName (int row) { return capitalise (moduleDisplayName (row)); }

juce::String displayName (int row)
{
    const auto* r = rowAt (row);
    return r != nullptr ? juce::String (r->displayName) : juce::String();
}

juce::String labelPhrase (int row, const VoiceControl& control) { return shortName (row) + " " + control.label; }

/** Removes every whole-word occurrence, neighbours included. */
juce::String removeWholeWord (juce::String padded, const juce::String& word)
{
    const auto needle = " " + word + " ";
    // One replace pass is not enough, because neighbouring words share a space: in " a a " the
    // first match uses up the middle space, leaving " a " for the next pass.
    while (padded.contains (needle))
        padded = padded.replace (needle, " ");
    return padded;
}

// Keeps the first count replies and removes the later ones. Fragments and sentences are parallel
// lists, so both must be cut at the same place.
void dropRepliesFrom (VoiceRules::Exec& exec, int count)
{
    exec.fragments.removeRange (count, exec.fragments.size() - count);
    exec.sentences.removeRange (count, exec.sentences.size() - count);
}

// Expects a wanted value outside the range: whatever is not above the maximum is reported as the
// minimum.
juce::String limitWord (float wanted, const ParamSpec& spec) { return wanted > spec.maxValue ? "max." : "minimum."; }

/** Past the top of the main parameter: the first intensity control that can still move does. */
void pushOver (VoiceRules::Exec& exec, int row, float amount)
{
    const auto& r = *rowAt (row);
    for (const auto& entry : r.intensity)
    {
        const auto* spec = specOf (entry.param);
        if (spec == nullptr)
            continue;
        const float o = exec.get (entry.param);
        // Within 0.2 % of the range counts as being at the end, so rounding can't make a finished
        // control look movable. On a 0 to 100 range, a rising entry is skipped from 99.8 upwards.
        // A negative step is tested against the minimum instead.
        const float margin = (spec->maxValue - spec->minValue) * 0.002f;
        const bool canMove = entry.step >= 0.0f ? o < spec->maxValue - margin : o > spec->minValue + margin;
        if (! canMove)
            continue;
        exec.set (entry.param, o + entry.step * amount);
        exec.say (shortName (row) + " " + entry.label + " up",
                  displayName (row) + "'s maxed, so I pushed the " + entry.label + ".");
        return;
    }
    exec.say (shortName (row) + " maxed", displayName (row) + "'s maxed.");
}

// Handles max, min and half. Max means the strongest effect, not the largest number, so for a 'v'
// control or a module with a negative mainStep it writes the minimum value. Half is the middle of
// the range either way. The row must be valid, since r is used without a check when no control is
// named.
void extremes (VoiceRules::Exec& exec, int row, int direction, int control)
{
    const float fraction = direction == directionMax ? 1.0f : direction == directionMin ? 0.0f : 0.5f;
    if (row == rowCompression)
    {
        setModuleLevel (exec, row, false, 100.0f * fraction);
        return;
    }

    const auto* r = rowAt (row);
    const auto* c = controlAt (row, control);
    const char* target = c != nullptr ? c->param : r->mainParam;
    const auto* spec = specOf (target);
    if (spec == nullptr)
        return;

    const bool reversed = c != nullptr ? c->kind == 'v' : r->mainStep < 0.0f;
    float value = (spec->minValue + spec->maxValue) * 0.5f;
    if (direction == directionMax)
        value = reversed ? spec->minValue : spec->maxValue;
    else if (direction == directionMin)
        value = reversed ? spec->maxValue : spec->minValue;

    if (c != nullptr)
        setControlValue (exec, row, control, value);
    else
        setModuleLevel (exec, row, false, value);
}

// Marks the outcome as not applied and answers with a question or the module's help text. The row
// must be valid, which moduleClauseAction has checked before it gets here.
void ask (VoiceRules::Exec& exec, int row, bool fromClause)
{
    exec.outcome->applied = false;
    exec.fixedReply = fromClause ? "What do you want to do with the " + shortName (row) + "?" : juce::String (rowAt (row)->helpText);
}

// Applies a spoken number. With up, down or "by" it is a distance from the current value,
// otherwise it is the target itself: at -6, "down 3" gives -9, while a plain -3 gives -3. The
// result may lie outside the range; the setters called at the end clamp it and mention the limit.
void valuePath (VoiceRules::Exec& exec, int row, int direction, int control, const SpokenNumber& number)
{
    const auto* r = rowAt (row);
    const auto* c = controlAt (row, control);
    // The pair has no single parameter to read, so the first compressor's amount supplies the
    // range, the unit and the starting point for relative changes.
    const char* target = row == rowCompression ? "fx_comp_compress" : c != nullptr ? c->param : r->mainParam;
    const auto* spec = specOf (target);
    if (spec == nullptr)
    {
        exec.say (shortName (row) + " has no level", capitalName (row) + " doesn't have a level I can set.");
        return;
    }

    float value = spokenValueFor (*spec, number.value, number.unit);
    if (direction == directionUp || direction == directionDown || number.afterBy)
        value = exec.get (target) + (direction == directionDown ? -std::abs (value) : std::abs (value));
    // Clears the remembered step direction, since a number is not a step. moduleClauseAction
    // records a direction just for up and down without a number.
    exec.owner->lastDirection = 0;

    if (c != nullptr)
        setControlValue (exec, row, control, value);
    else
        setModuleLevel (exec, row, true, value);
}

// Tells whether a larger value means slower, which moduleClause needs for "faster" and "slower". A
// 'v' control answers false because nudgeControl already inverts its steps; inverting here as well
// would cancel that out.
bool isTimeControl (const VoiceControl& control)
{
    if (control.kind == 't')
        return true;
    if (control.kind == 'v')
        return false;
    return containsPhrase (" " + juce::String (control.aliases) + " ", "time");
}

} // namespace

//==============================================================================
DirectionRead parseDirection (const juce::String& padded)
{
    const auto& w = directionWords();
    DirectionRead read;
    read.amount = amountScale (padded);

    const auto t = padded.trim();
    // On, off, up and down count as an ending just when they are the last word, so the same words
    // in the middle of a clause don't set the direction by themselves.
    auto endsWithWord = [&t] (const char* word) { return t == word || t.endsWith (" " + juce::String (word)); };
    const bool endOn = endsWithWord ("on"), endOff = endsWithWord ("off");
    const bool endUp = endsWithWord ("up"), endDown = endsWithWord ("down");

    if (containsAnyPhrase (padded, w.unwanted))
        read.direction = directionOff;
    else if (containsAnyPhrase (padded, w.keep))
        read.direction = directionLeave;
    else if (containsPhrase (padded, "way too much"))
    {
        read.direction = directionDown;
        read.amount = 2.0f;
    }
    else if (containsAnyPhrase (padded, w.down) || endDown)
        read.direction = directionDown;
    else if (containsAnyPhrase (padded, w.off) || endOff)
        read.direction = directionOff;
    else if (containsAnyPhrase (padded, w.maximum))
        read.direction = directionMax;
    else if (containsAnyPhrase (padded, w.minimum))
        read.direction = directionMin;
    else if (containsAnyPhrase (padded, w.half) && ! containsAnyPhrase (padded, w.halfStep))
        read.direction = directionHalf;
    else if (containsAnyPhrase (padded, w.up) || endUp)
        read.direction = directionUp;
    else if (containsAnyPhrase (padded, w.on) || endOn || t.startsWith ("on "))
        read.direction = directionOn;
    else if (containsAnyPhrase (padded, w.add))
        read.direction = directionAdd;
    else if (containsAnyPhrase (padded, w.set))
        read.direction = directionSet;
    return read;
}

// Returns the control with the longest alias found in the text, or -1. Length decides because a
// short alias can be part of a longer one: if both "time" and "decay time" match, the second wins.
// On equal length the earlier control stays.
int findControl (int row, const juce::String& padded)
{
    const auto* r = rowAt (row);
    if (r == nullptr)
        return -1;
    int best = -1, bestLength = 0;
    for (int i = 0; i < (int) r->controls.size(); ++i)
        for (const auto& alias : controlAliasList (row, i))
            if (alias.length() > bestLength && containsPhrase (padded, alias))
            {
                best = i;
                bestLength = alias.length();
            }
    return best;
}

// Parses one clause. The result has kind 1 with an action to run later, kind 2 with a help text
// when too much of the clause was not understood, or is left at its defaults when no module is
// mentioned.
ClauseResult moduleClause (const juce::String& clause, const std::vector<Found>& mentions, juce::String& runningTemplate)
{
    ClauseResult result;
    if (mentions.empty())
        return result;

    const auto marked = markModules (" " + clause + " ");
    // Numbers and controls are looked up in the marked text. Direction and speed words are looked
    // up in bare, where each ~ has become a space.
    const auto bare = " " + marked.replaceCharacter ('~', ' ') + " ";
    auto [direction, amount] = parseDirection (bare);
    const auto number = parseNumber (marked);
    const int firstRow = mentions.front().row;
    const bool single = mentions.size() == 1;

    // A number after "down" hides the down ending ("output down by 3 db"); read as a set, it would
    // turn the level up.
    if (direction == directionNone && number.found && containsPhrase (bare, "down"))
        direction = directionDown;

    // Stays -1 when several modules are named, so the action then works on each module's main
    // parameter.
    int control = -1;
    if (single)
    {
        control = findControl (firstRow, " " + marked + " ");
        // With no control named, the unit can pick one: "20 ms" selects the module's first control
        // measured in ms. Percent is left out and goes to the main parameter, as does a number
        // without a unit.
        if (control < 0 && number.found && number.unit.isNotEmpty() && number.unit != "%")
        {
            const auto& controls = rowAt (firstRow)->controls;
            for (int i = 0; i < (int) controls.size() && control < 0; ++i)
                if (const auto* spec = findParamSpec (controls[(size_t) i].param))
                    if (juce::String (spec->unit).toLowerCase() == number.unit)
                        control = i;
        }
    }

    const bool faster = containsAnyPhrase (bare, fasterWords());
    if (single && (faster || containsAnyPhrase (bare, slowerWords()))
        && (direction == directionNone || direction == directionUp || direction == directionDown))
    {
        // The clause named no control, so the module's speed control is tried first and then its
        // rate control. If neither exists, the direction stays as parsed.
        if (control < 0)
            control = findControl (firstRow, " speed ");
        if (control < 0)
            control = findControl (firstRow, " rate ");
        if (control >= 0)
        {
            const bool time = isTimeControl (rowAt (firstRow)->controls[(size_t) control]);
            // Faster raises a rate but shortens a time, and slower does the reverse. For a time
            // control, "faster" gives true != true, which is down; for a rate it gives true !=
            // false, which is up.
            direction = faster != time ? directionUp : directionDown;
            if (amount <= 0.0f)
                amount = 1.0f;
        }
    }

    // Removes everything that has been understood, so that what remains shows whether the clause
    // said something else. Numbers and number words are skipped in the loop below, because
    // parseNumber deals with them.
    auto rest = " " + stripFillerWords (marked) + " ";
    for (const auto* word : residueWords())
        rest = removeWholeWord (rest, word);
    if (control >= 0)
        for (const auto& alias : controlAliasList (firstRow, control))
            rest = removeWholeWord (rest, alias);
    bool leftOver = false;
    for (const auto& word : juce::StringArray::fromTokens (rest, " ", ""))
    {
        if (word.isEmpty() || juce::CharacterFunctions::isDigit (word[0]) || word[0] == '-')
            continue;
        if (numberWordValue (word) >= 0 || word == "hundred" || word == "point")
            continue;
        leftOver = true;
    }

    const bool quiet = ! number.found && direction == directionNone;
    bool build = ! leftOver;
    // An up or down with neither control nor number is a weak match, so for a single module any
    // unexplained word leads to the help text. Two or more modules, a number, a named control or
    // another direction are enough to act despite leftover words. A clause with no direction and
    // no number needs to be fully understood.
    if (control < 0 && (direction == directionUp || direction == directionDown) && ! number.found)
        build = mentions.size() >= 2 || ! leftOver;
    else if (! quiet)
        build = true;

    if (! build)
    {
        result.kind = 2;
        result.text = rowAt (firstRow)->helpText;
        return result;
    }

    // "Set" without a number says nothing to carry out. Turning it into none makes the action ask
    // what is wanted, or switch on a 'b' control, and keeps the clause from becoming the running
    // template below.
    if (direction == directionSet && ! number.found)
        direction = directionNone;

    // The action runs after this function has returned, so it holds its own copy of the rows and
    // not a reference to mentions.
    std::vector<int> rows;
    for (const auto& m : mentions)
        rows.push_back (m.row);

    result.kind = 1;
    // Direction and amount come from a structured binding, which C++17 lambdas can't capture by
    // name; the init captures copy them into ordinary members.
    result.actions.push_back ([rows, direction = direction, control, number, amount = amount] (VoiceRules::Exec& exec)
                              {
                                  for (const int row : rows)
                                      moduleClauseAction (exec, row, direction, control, number, true, amount);
                              });
    // The template changes just for clauses with a direction. One that holds a number alone leaves
    // the earlier template in place.
    if (direction != directionNone)
        runningTemplate = moduleMarkedText (clause);
    return result;
}

//==============================================================================
void moduleClauseAction (VoiceRules::Exec& exec, int row, int direction, int control, const SpokenNumber& number,
                         bool fromClause, float amount)
{
    const auto* r = rowAt (row);
    if (r == nullptr)
        return;
    const auto* c = controlAt (row, control);
    if (c == nullptr)
        control = -1;

    auto& rules = *exec.owner;
    // Stored before any branch returns, so a request that ends in a question or in leaving the
    // module alone is remembered too. With several rows in a clause, the last one stays.
    rules.lastModule = row;
    rules.lastControl = control;
    rules.lastStepWasRequest = false;
    rules.lastRequests.clear();

    if (direction == directionLeave)
    {
        exec.say ("leaving the " + shortName (row) + " alone", "Leaving the " + shortName (row) + " alone.");
        return;
    }

    // On and off take precedence over a number, which is then ignored.
    if (number.found && direction != directionOn && direction != directionOff)
    {
        valuePath (exec, row, direction, control, number);
        return;
    }

    const int sign = direction == directionDown ? -1 : 1;

    if (c != nullptr && c->kind == 'b')
    {
        switch (direction)
        {
            // Naming a 'b' control without a direction counts as switching it on. Switching it on
            // also starts a module that is off; switching it off leaves the module's own switch
            // alone.
            case directionNone:
            case directionOn:
            case directionOff:
            case directionAdd:
                nudgeControl (exec, row, control, direction == directionOff ? -1 : 1, amount);
                if (direction != directionOff && ! isModuleOn (exec, row))
                    setModuleOn (exec, row, true);
                return;
            case directionMax:
            case directionMin:
            case directionHalf: extremes (exec, row, direction, control); return;
            case directionUp:
            case directionDown:
                rules.lastDirection = sign;
                rules.lastAmount = amount;
                nudgeControl (exec, row, control, sign, amount);
                return;
            default: ask (exec, row, fromClause); return;
        }
    }

    switch (direction)
    {
        case directionOn:
        case directionAdd:
        {
            if (row == rowCompression)
            {
                // Both halves are checked one by one because isModuleOn for the pair is true as
                // soon as one of them runs. This must be read before setModuleOn, or the reply
                // would claim that both were already on.
                const bool bothOn = isModuleOn (exec, rowFet) && isModuleOn (exec, rowOpto);
                if (bothOn && direction == directionAdd)
                {
                    stepModule (exec, row, 1, amount);
                    return;
                }
                setModuleOn (exec, row, true);
                exec.say ("compressors on", bothOn ? "Both compressors are already on." : "Both compressors on.");
                return;
            }
            // A module without a switch counts as running, so on and add raise its level by a step
            // instead.
            if (r->onSwitch == nullptr)
            {
                stepModule (exec, row, 1, amount);
                return;
            }
            if (isModuleOn (exec, row))
            {
                if (direction == directionAdd)
                    stepModule (exec, row, 1, amount);
                else
                    exec.say (shortName (row) + " already on", capitalName (row) + "'s already on.");
                return;
            }
            setModuleOn (exec, row, true);
            const auto* spec = specOf (r->mainParam);
            // A mixStyle module at its minimum would be on without effect, so it gets one step as
            // a starting level. With a minimum of 0 and a mainStep of 10, "on" gives 10, while
            // "add" at an amount of 0.5 gives 5.
            if (r->mixStyle && spec != nullptr && exec.get (r->mainParam) <= spec->minValue + 0.0001f)
            {
                writeModuleParam (exec, row, r->mainParam,
                                  spec->minValue + std::abs (r->mainStep) * (direction == directionAdd ? amount : 1.0f));
                const auto text = unitSuffix (*spec, exec.get (r->mainParam));
                exec.say (shortName (row) + " on at " + text, capitalName (row) + " on at " + text + ".");
                return;
            }
            exec.say (shortName (row) + " on", capitalName (row) + " on.");
            return;
        }

        case directionOff:
        {
            if (row == rowCompression)
            {
                setModuleOn (exec, row, false);
                exec.say ("compressors off", "Both compressors off.");
                return;
            }
            if (r->onSwitch == nullptr)
            {
                // Without a switch, off means the lowest level, except for input and output, which
                // return to their default.
                if (const auto* spec = specOf (r->mainParam))
                    setModuleLevel (exec, row, false,
                                    row == rowOutput || row == rowInput ? spec->defaultValue : spec->minValue);
                return;
            }
            if (! isModuleOn (exec, row))
            {
                exec.say (shortName (row) + " already off", capitalName (row) + "'s already off.");
                return;
            }
            setModuleOn (exec, row, false);
            if (row == rowLimiter)
                exec.say ("limiter off", "Limiter off. Watch your levels.");
            else
                exec.say (shortName (row) + " off", capitalName (row) + " off.");
            return;
        }

        case directionUp:
        case directionDown:
            rules.lastDirection = sign;
            rules.lastAmount = amount;
            if (c == nullptr)
                stepModule (exec, row, sign, amount);
            else
                nudgeControl (exec, row, control, sign, amount);
            return;

        case directionMax:
        case directionMin:
        case directionHalf: extremes (exec, row, direction, control); return;

        default: ask (exec, row, fromClause); return;
    }
}

//==============================================================================
bool isModuleOn (const VoiceRules::Exec& exec, int row)
{
    if (row == rowCompression)
        return exec.get ("comp_on") >= 0.5f || exec.get ("comp2_on") >= 0.5f;
    const auto* r = rowAt (row);
    if (r == nullptr || r->onSwitch == nullptr)
        return true;
    const float value = exec.get (r->onSwitch);
    return r->inverted ? value < 0.5f : value >= 0.5f;
}

void setModuleOn (VoiceRules::Exec& exec, int row, bool on)
{
    if (row == rowCompression)
    {
        setModuleOn (exec, rowFet, on);
        setModuleOn (exec, rowOpto, on);
        return;
    }
    const auto* r = rowAt (row);
    if (r == nullptr || r->onSwitch == nullptr)
        return;
    // Comparing with inverted flips the written value for inverted switches: on gives 0, which
    // isModuleOn reads back as on.
    exec.set (r->onSwitch, on != r->inverted ? 1.0f : 0.0f);
}

// Use this instead of exec.set for any parameter that may be a compressor amount. A direct write
// would move the amount and leave the settings derived from it behind.
void writeModuleParam (VoiceRules::Exec& exec, int row, const juce::String& paramId, float value)
{
    if ((row == rowFet && paramId == "fx_comp_compress") || (row == rowOpto && paramId == "fx_comp2_compress"))
        setCompressAmount (exec, row, value);
    else
        exec.set (paramId, value);
}

// Sets one compressor's amount from 0 to 100 and shifts the settings that depend on it by the
// difference between the old and the new amount. Adjustments made by hand are therefore kept as
// offsets and not overwritten. rowOpto moves threshold and output; rowFet moves attack, release
// and ratio as well. A value that isn't finite is refused, as it would spread into all of them.
void setCompressAmount (VoiceRules::Exec& exec, int row, float amount)
{
    if (! std::isfinite (amount) || (row != rowFet && row != rowOpto))
        return;

    const bool fet = row == rowFet;
    const juce::String prefix = fet ? "comp_" : "comp2_";
    const juce::String amountId = fet ? "fx_comp_compress" : "fx_comp2_compress";

    // The old amount must be read before the new one is written, because every shift below is
    // measured from it.
    const float before = juce::jlimit (0.0f, 100.0f, exec.get (amountId));
    const float after = juce::jlimit (0.0f, 100.0f, amount);
    exec.set (amountId, after);

    // Threshold in dB: 0 at no compression, -18 at 40, -60 at 100.
    auto threshold = [] (float x) { return x <= 40.0f ? -18.0f * x / 40.0f : -18.0f - 42.0f * (x - 40.0f) / 60.0f; };
    // Going from 0 to 40 lowers a threshold of -20 dB to -38 dB, and going on to 100 lowers it by
    // another 42 dB.
    exec.set (prefix + "threshold_db", exec.get (prefix + "threshold_db") + threshold (after) - threshold (before));

    if (fet)
    {
        // Attack and release are scaled, not shifted, so their proportion to the curve is kept.
        // From 0 to 50 the factor is 0.525, turning 10 ms into 5.25 ms. At 100 the divisors are
        // still 0.05 and 50, so they stay above zero.
        const float a = before / 100.0f, b = after / 100.0f;
        if (1.0f - 0.95f * a > 0.0f)
            exec.set (prefix + "attack_ms", exec.get (prefix + "attack_ms") * (1.0f - 0.95f * b) / (1.0f - 0.95f * a));
        if (1000.0f - 950.0f * a > 0.0f)
            exec.set (prefix + "release_ms",
                      exec.get (prefix + "release_ms") * (1000.0f - 950.0f * b) / (1000.0f - 950.0f * a));
        // The ratio moves in stages: from 20 to 60 it rises by 12 - 4 = 8, so a ratio set by hand
        // to 6 becomes 14.
        auto ratio = [] (float x) { return x < 25.0f ? 4.0f : x < 50.0f ? 8.0f : x < 75.0f ? 12.0f : 20.0f; };
        exec.set (prefix + "ratio", exec.get (prefix + "ratio") + ratio (after) - ratio (before));
    }

    // Output rises with the amount, by 4.5 dB over the full travel, so a move from 0 to 50 adds
    // 2.25 dB.
    exec.set (prefix + "output_db", exec.get (prefix + "output_db") + 4.5f * (after - before) / 100.0f);
}

// Converts a spoken number to the parameter's own scale, without clamping. On a unitless 0 to 1 or
// 0 to 2 range, both "30 percent" and a bare 30 become 0.3. On a -60 to 0 range in another unit,
// 50 percent becomes -30. 1.5 s becomes 1500 for a parameter in ms. Other units pass through
// unchanged.
float spokenValueFor (const ParamSpec& spec, float value, const juce::String& unit)
{
    const juce::String paramUnit (spec.unit != nullptr ? spec.unit : "");
    const bool percentLike = paramUnit.isEmpty() && spec.type == paramFloat && spec.minValue == 0.0f
                             && (spec.maxValue == 1.0f || spec.maxValue == 2.0f || spec.maxValue == 100.0f);

    if (unit == "%")
    {
        if (paramUnit == "%" || spec.maxValue == 100.0f)
            return value;
        if (percentLike)
            return value / 100.0f;
        return spec.minValue + value * (spec.maxValue - spec.minValue) / 100.0f;
    }
    if (unit == "s")
        return paramUnit == "ms" ? value * 1000.0f : value;
    if (unit.isEmpty())
    {
        if (paramUnit == "%" || (percentLike && spec.maxValue == 100.0f))
            return value;
        if (percentLike)
            return value / 100.0f;
    }
    return value;
}

// Writes a control's value within its range and starts the module if it was off, so that the
// change takes effect. A 'b' control doesn't start the module here; moduleClauseAction does that
// where it is wanted.
void setControlValue (VoiceRules::Exec& exec, int row, int control, float value)
{
    const auto* c = controlAt (row, control);
    const auto* spec = c != nullptr ? findParamSpec (c->param) : nullptr;
    if (spec == nullptr || ! std::isfinite (value))
        return;

    const float written = clampTo (*spec, value);
    writeModuleParam (exec, row, c->param, written);
    if (rowAt (row)->onSwitch != nullptr && ! isModuleOn (exec, row) && c->kind != 'b')
        setModuleOn (exec, row, true);

    const auto phrase = labelPhrase (row, *c);
    const auto text = unitSuffix (*spec, written);
    // The tolerance grows with the value, so rounding on large numbers isn't reported as a limit:
    // at 20000, a difference of up to 2 is ignored.
    if (std::abs (written - value) > 0.0001f * std::max (std::abs (value), 1.0f))
    {
        // The last character is cut off so that the sentence can go on with the value and the
        // limit.
        const auto sentence = sentenceCase (phrase).dropLastCharacters (1);
        exec.say (phrase + " at " + text, sentence + " at " + text + ", that's the " + limitWord (value, *spec));
    }
    else
    {
        exec.say (phrase + " at " + text);
    }
}

void setModuleLevel (VoiceRules::Exec& exec, int row, bool announceLimit, float value)
{
    if (! std::isfinite (value))
        return;

    if (row == rowCompression)
    {
        // Remembers how many replies existed, so that the two single replies can be dropped and
        // replaced by one for the pair.
        const int said = exec.fragments.size();
        setModuleLevel (exec, rowFet, false, value);
        setModuleLevel (exec, rowOpto, false, value);
        dropRepliesFrom (exec, said);
        exec.say ("compression at " + formatNumber (value, 0) + " percent");
        return;
    }

    const auto* r = rowAt (row);
    const auto* spec = r != nullptr ? specOf (r->mainParam) : nullptr;
    if (spec == nullptr)
        return;

    const float written = clampTo (*spec, value);
    // For a mixStyle module the minimum means off. The minimum is stored as well, so a later "on"
    // finds it there and lifts the level by one step.
    if (r->mixStyle && written <= spec->minValue + 0.0001f)
    {
        setModuleOn (exec, row, false);
        writeModuleParam (exec, row, r->mainParam, written);
        exec.say (shortName (row) + " off", displayName (row) + " off.");
        return;
    }

    if (! isModuleOn (exec, row))
        setModuleOn (exec, row, true);
    writeModuleParam (exec, row, r->mainParam, written);

    const auto text = unitSuffix (*spec, written);
    // Callers pass announceLimit as false where the limit itself was asked for or needs no
    // mention. With a maximum of 12 and a request for 20, the reply gives 12 and adds that it is
    // the maximum.
    if (announceLimit && std::abs (written - value) > 0.0001f)
        exec.say (shortName (row) + " at " + text,
                  displayName (row) + " at " + text + ", that's the " + limitWord (value, *spec));
    else
        exec.say (shortName (row) + " at " + text);
}

// Moves the main parameter one step. A module that is off is started by a step up and stays off on
// a step down. One already at its top hands over to pushOver.
void stepModule (VoiceRules::Exec& exec, int row, int sign, float amount)
{
    if (row == rowCompression)
    {
        stepModule (exec, rowFet, sign, amount);
        stepModule (exec, rowOpto, sign, amount);
        const int n = exec.fragments.size();
        for (const auto* ending : { " up", " down" })
        {
            // The replies are merged just when both halves moved the same way. If one was off or
            // at its limit, its own message stays. A pushOver reply that moved something also ends
            // in " up" and is merged too.
            if (n >= 2 && exec.fragments[n - 1].endsWith (ending) && exec.fragments[n - 2].endsWith (ending))
            {
                dropRepliesFrom (exec, n - 2);
                exec.say (juce::String ("compression") + ending);
                return;
            }
        }
        return;
    }

    const auto* r = rowAt (row);
    const auto* spec = r != nullptr ? specOf (r->mainParam) : nullptr;
    if (spec == nullptr)
        return;

    const float range = spec->maxValue - spec->minValue;
    const float step = r->mainStep * amount;
    const float current = exec.get (r->mainParam);

    if (isModuleOn (exec, row))
    {
        // With a negative mainStep, "up" lowers the stored value, so the limit to test is the
        // opposite end.
        const int effective = r->mainStep < 0.0f ? -sign : sign;
        const float margin = range * 0.002f;
        const bool atLimit = effective > 0 ? current >= spec->maxValue - margin : current <= spec->minValue + margin;
        // A mixStyle module at its bottom is let through, so that the step down below can switch
        // it off instead of reporting a minimum.
        if (atLimit && (effective > 0 || ! r->mixStyle))
        {
            if (sign < 0)
                exec.say (shortName (row) + " at minimum", displayName (row) + "'s at its minimum.");
            else
                pushOver (exec, row, amount);
            return;
        }

        const float next = clampTo (*spec, current + (float) sign * step);
        // Reaching the bottom switches the module off without writing the level. From 8 with a
        // step of 10 the stored value stays 8, and a later "on" returns to it.
        if (sign < 0 && r->mixStyle && next <= spec->minValue + range * 0.001f)
        {
            setModuleOn (exec, row, false);
            exec.say (shortName (row) + " off", displayName (row) + " off.");
            return;
        }
        writeModuleParam (exec, row, r->mainParam, next);
        exec.say (shortName (row) + (sign > 0 ? " up" : " down"));
        return;
    }

    if (sign < 0)
    {
        exec.say (shortName (row) + " already off", displayName (row) + "'s already off.");
        return;
    }
    setModuleOn (exec, row, true);
    if (r->mixStyle)
    {
        // A step up from off starts at one step above the minimum and not at the old level, so the
        // module comes back gently. Modules that aren't mixStyle keep their level and are just
        // switched on.
        const float value = spec->minValue + std::abs (step);
        writeModuleParam (exec, row, r->mainParam, value);
        const auto text = unitSuffix (*spec, value);
        exec.say (shortName (row) + " on at " + text, displayName (row) + " was off. Turned it on at " + text + ".");
        return;
    }
    exec.say (shortName (row) + " on", displayName (row) + " was off. Turned it on.");
}

// Moves a control by its kind: 'c' by one whole unit whatever the amount, 'b' to 1 or 0, 't' by a
// factor, 'v' against the sign, and others by step times amount. The first two return early and
// don't start the module.
void nudgeControl (VoiceRules::Exec& exec, int row, int control, int sign, float amount)
{
    const auto* c = controlAt (row, control);
    const auto* spec = c != nullptr ? findParamSpec (c->param) : nullptr;
    if (spec == nullptr)
        return;

    const auto phrase = labelPhrase (row, *c);
    const float current = exec.get (c->param);

    if (c->kind == 'c')
    {
        const float next = clampTo (*spec, current + (float) sign);
        writeModuleParam (exec, row, c->param, next);
        exec.say (phrase + " " + unitSuffix (*spec, exec.get (c->param)));
        return;
    }
    if (c->kind == 'b')
    {
        writeModuleParam (exec, row, c->param, sign > 0 ? 1.0f : 0.0f);
        exec.say (phrase + (sign > 0 ? " on" : " off"));
        return;
    }

    float next = current + (float) sign * c->step * amount;
    if (c->kind == 't')
    {
        // Times move by factors, so a step means as much at 1 ms as at 1 s.
        next = current * std::pow (sign > 0 ? 1.4f : 0.7f, amount);
        // Very short times would hardly move, and 0 would stay at 0. From 1 ms the factor gives
        // 1.4, a gain below 1, so the amount is added instead and the result is 2. From 10 ms the
        // factor gives 14 and is kept.
        if (sign > 0 && next - current < 1.0f)
            next = current + amount;
    }
    else if (c->kind == 'v')
    {
        next = current - c->step * (float) sign * amount;
    }

    const float margin = (spec->maxValue - spec->minValue) * 0.002f;
    // The limit is tested by where the value goes, not by the sign, because a 'v' control falls
    // when it is turned up. That is also why a rising 'v' control is reported as slowest.
    const bool rising = next > current;
    const bool atLimit = rising ? current >= spec->maxValue - margin : current <= spec->minValue + margin;
    if (atLimit)
    {
        if (c->kind == 'v')
            exec.say (shortName (row) + (rising ? " at its slowest" : " at its fastest"),
                      capitalName (row) + (rising ? "'s at its slowest." : "'s at its fastest."));
        else
            exec.say (phrase + (rising ? " maxed" : " at minimum"),
                      capitalise (phrase) + (rising ? "'s maxed." : "'s at its minimum."));
        return;
    }

    writeModuleParam (exec, row, c->param, clampTo (*spec, next));
    if (rowAt (row)->onSwitch != nullptr && ! isModuleOn (exec, row))
        setModuleOn (exec, row, true);
    exec.say (phrase + (sign > 0 ? " up" : " down"));
}

// Overwrites the latest reply, or adds one if there is none. It relies on fragments and sentences
// having the same length, since just the fragments are tested. An empty sentence is built from the
// fragment.
void replaceLastReply (VoiceRules::Exec& exec, const juce::String& fragment, const juce::String& sentence)
{
    if (exec.fragments.isEmpty())
    {
        exec.say (fragment, sentence);
        return;
    }
    exec.fragments.set (exec.fragments.size() - 1, fragment);
    exec.sentences.set (exec.sentences.size() - 1, sentence.isEmpty() ? sentenceCase (fragment) : sentence);
}

} // namespace zarvik::ai
