/*
 * Turns a heard sentence into a plan for undo, redo, resets, saving, bypass and solo, effect order
 * or preset choice. planHistoryRules tries its rules in a fixed order and the first match answers;
 * when none fits, it returns nullopt. The plans carry lambdas that work on an Exec, filling its
 * outcome and reply, so matching text stays apart from changing sound. Those lambdas share state
 * on the VoiceRules owner: previousOrder and orderUndoPending link order changes to undo, while
 * switchSnapshot links bypass and solo to restore. The owner's callbacks may be unset, so they are
 * tested before they are called.
 */
#include "ai/VoiceRulesPlanning.h"

#include "params/Rounding.h"

#include <cmath>

namespace zarvik::ai
{

// Holds the order that orderResetAction hands to setChainOrder. The array is built on the first
// call and returned by reference, so callers share one copy that lives as long as the program.
const juce::StringArray& voiceDefaultEffectOrder()
{
    static const juce::StringArray order { "pitch", "gate", "eq", "comp", "comp2", "deesser", "air",
                                           "limiter", "demon", "width", "chorus", "delay", "ghost", "verb" };
    return order;
}

namespace
{
// The phrases the rules below match against, grouped by the question each rule asks. Some words
// stand in several lists, such as "last" in place, endPhrases, previous and undoCountWords, so
// what a word means depends on which rule gets to test it first.
struct HistoryLists
{
    PhraseList oneStepUndo { "undo", "go back", "undo that", "put that back", "put it back", "take that back", "revert that",
                             "scratch that", "undo it", "back", "undo last", "undo the last one", "go back one", "reverse that",
                             "i dont like that" };
    PhraseList twoStepUndo { "undo undo", "undo twice", "undo the last two", "go back two", "go back twice", "undo two", "undo 2",
                             "undo 2 times", "undo two times", "go back two steps" };
    PhraseList redo { "redo", "redo that", "redo it" };
    PhraseList reset { "reset", "start over", "start fresh", "from scratch", "factory reset", "clear everything", "go back to default",
                       "back to default", "default settings", "reset everything", "reset all", "stock settings", "clean slate",
                       "fresh start", "from the top" };
    // Compared with single words after the text is split on spaces, so an entry holding a space
    // could not match. planResets takes a sentence made up wholly of these words as a reset of the
    // whole rack.
    PhraseList resetFiller { "reset", "the", "preset", "my", "this", "it", "all", "everything", "please", "rack", "yo", "hey",
                             "start", "over", "fresh", "factory", "back", "to", "default", "defaults", "go", "can", "you",
                             "settings", "plugin", "whole", "entire", "now" };
    PhraseList reload { "back to the preset", "go back to the preset", "original preset", "reload the preset", "reload preset" };
    PhraseList factory { "default", "defaults", "factory", "stock" };
    PhraseList saveQuestions { "save", "save this", "save it", "save preset", "save the preset", "save as", "save this preset",
                               "save my preset", "save that", "save this as", "save it as" };
    // The first prefix that fits is used, so longer ones must stand before the shorter ones they
    // contain. With "call this " ahead of "call this preset ", the sentence "call this preset
    // dusk" would give the name "preset dusk". The trailing space makes sure a further word
    // follows.
    PhraseList saveAsPrefixes { "save this as ", "save it as ", "save as ", "save preset as ", "save this preset as ",
                                "call this preset ", "name this preset ", "call this ", "name this ", "call it ", "name it " };
    PhraseList bypass { "bypass everything", "bypass all", "turn everything off", "everything off", "all off", "turn it all off",
                        "kill everything", "turn off everything", "turn all effects off", "hear it dry", "let me hear it dry",
                        "dry signal", "hear the original", "no effects", "raw vocal", "turn off all effects", "bypass the rack",
                        "bypass the whole rack", "mute everything", "without effects", "without any effects", "no fx",
                        "without the effects", "hear it without" };
    PhraseList restore { "back on", "everything on", "turn everything on", "turn everything back on", "unbypass", "unsolo",
                         "un solo", "bring it back", "bring everything back", "restore", "turn it all back on", "all back on",
                         "everything back" };
    PhraseList solo { "solo", "only the", "everything but", "everything except", "all but" };
    PhraseList order { "before", "after", "ahead of", "in front of", "behind", "swap", "switch the order", "to the end",
                       "to the start", "to the front", "to the beginning", "last in the chain", "first in the chain",
                       "at the end", "at the start" };
    PhraseList orderReset { "reset the order", "default order", "original order", "put the order back", "reset order",
                            "normal order", "order back" };
    PhraseList place { "first", "last", "end", "start", "front", "beginning" };
    PhraseList endPhrases { "to the end", "last in the chain", "at the end", "last" };
    PhraseList startPhrases { "to the start", "to the front", "to the beginning", "first in the chain", "at the start", "first" };
    // The word "one" is here so that "another one" or "previous one" can step through presets
    // without the word preset being said.
    PhraseList presetWords { "preset", "presets", "one", "sound", "artist" };
    PhraseList next { "next", "another", "skip" };
    PhraseList previous { "previous", "last", "prior", "go back to the last" };
    PhraseList random { "random", "surprise me", "any" };
    PhraseList naming { "save", "call", "name" };
    PhraseList presetList { "list presets", "what presets", "which presets", "my presets", "presets do i have", "show presets" };
    PhraseList pitchTrouble { "pitchy", "off key", "offkey", "out of tune", "fix the pitch", "fix my pitch", "im flat", "im sharp",
                              "singing flat", "singing sharp", "sounds off", "out of key", "off pitch" };

    // Place words that let a lone module move, and the words that end the multiplier test of undo.
    PhraseList lonePlace { "end", "start", "front", "beginning", "last", "first" };
    PhraseList undoCountWords { "times", "steps", "last" };
    PhraseList soloWords { "only", "just" };

    // The lists are built once, on the first call, and then shared read-only. Initialising a
    // function-local static is thread-safe in C++.
    static const HistoryLists& get()
    {
        static const HistoryLists lists;
        return lists;
    }
};

// The switches that takeSnapshot saves and turns off. A switch missing from this array is neither
// silenced by bypass and solo nor brought back by restoreAction.
constexpr const char* moduleSwitches[] { "pitch_on", "comp_on", "comp2_on", "demon_on", "width_on" };

// Largest count undoSteps accepts; a bigger number makes it return 0, and the sentence goes on to
// the later rules.
constexpr int maxUndoSteps = 20;
// Largest number planPresets takes as a place in the preset list. numberedLoadAction still checks
// the number against the real list size.
constexpr int maxPresetNumber = 200;

//==============================================================================
// Rule 17: undo.
int undoSteps (const Heard& h, const HistoryLists& lists)
{
    if (h.is (lists.oneStepUndo))
        return 1;
    if (h.is (lists.twoStepUndo))
        return 2;
    if (h.text.startsWith ("undo ") || h.text.startsWith ("go back "))
    {
        const auto n = parseNumber (h.text);
        // The number alone is not enough, because a long sentence may hold one for another reason.
        // It needs a word such as "steps" beside it or a text of at most 15 characters: "undo 3
        // changes" has 14 and passes without a count word.
        if (n.found && n.value >= 1.0f && n.value <= (float) maxUndoSteps && (h.says (lists.undoCountWords) || h.text.length() <= 15))
            return (int) roundHalfEven (n.value);
    }
    return 0;
}

// Tries three sources of undo in turn and stops at the first that has something to take back: the
// agent's turn, a pending order change, then the engine's history. The step count matters only for
// the last of these.
VoiceRules::Action undoAction (int steps)
{
    return [steps] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        // An empty reply from the callback means there was no agent turn to undo, and the search
        // moves on.
        if (rules.undoAgentTurn)
        {
            const auto agentReply = rules.undoAgentTurn();
            if (agentReply.isNotEmpty())
            {
                // Drops the pending order undo, so a following "undo" will not put back an order
                // saved before this point.
                rules.orderUndoPending = false;
                exec.outcome->applied = true;
                exec.fixedReply = agentReply;
                return;
            }
        }

        // An empty previousOrder means the old order could not be read when it was changed, so
        // there is nothing to put back.
        if (rules.orderUndoPending && ! rules.previousOrder.isEmpty() && rules.setChainOrder)
        {
            // A copy is needed because the next statement overwrites previousOrder with the
            // current order.
            const auto order = rules.previousOrder;
            rules.previousOrder = rules.getChainOrder ? rules.getChainOrder() : juce::StringArray();
            rules.setChainOrder (order);
            // Clears the flag so that the next undo goes on to the engine's history and does not
            // flip the order back again.
            rules.orderUndoPending = false;
            exec.fixedReply = "Order's back.";
            return;
        }

        int undone = 0;
        juce::String lastMessage;
        // Stops at the first failure, so asking for 5 steps with 2 in the history undoes 2 and
        // still counts as success.
        for (int i = 0; i < steps; ++i)
        {
            const auto result = rules.getEngine().undo();
            if (! result.ok)
                break;
            exec.merge (result);
            lastMessage = result.message;
            ++undone;
        }

        if (undone == 0)
        {
            exec.outcome->applied = false;
            exec.fixedReply = "Nothing to undo.";
            return;
        }
        exec.outcome->applied = true;
        // Names the change when just one was undone, even if more were asked for. With 3 asked and
        // 2 undone the reply is "Undid the last 2."
        if (steps < 2 || undone == 1)
        {
            // Takes the text after the first colon of the engine's message. Without a colon the
            // result is empty, and then, as with text of 40 characters or more, the plain
            // "Undone." is used.
            const auto what = lastMessage.fromFirstOccurrenceOf (":", false, false).trim();
            exec.fixedReply = what.isNotEmpty() && what.length() < 40 ? "Undid " + what + "." : juce::String ("Undone.");
        }
        else
        {
            exec.fixedReply = "Undid the last " + juce::String (undone) + ".";
        }
    };
}

// Redoes one step. The result is merged into the exec only on success, so a failed redo adds
// nothing to the outcome beyond applied being false.
VoiceRules::Action redoAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        const auto result = exec.owner->getEngine().redo();
        if (result.ok)
            exec.merge (result);
        exec.outcome->applied = result.ok;
        exec.fixedReply = result.ok ? "Redone." : "Nothing to redo.";
    };
}

//==============================================================================
// Rule 19: resets.
VoiceRules::Action reloadAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        const auto id = rules.getIntent().presetId;
        const auto* style = id.isNotEmpty() ? findStyle (id) : nullptr;
        if (style == nullptr)
        {
            exec.fixedReply = "No preset to reload.";
            return;
        }
        const auto name = style->name;
        const auto result = exec.executeRequest (Request (RequestOp::apply_style, id));
        if (result.ok)
        {
            // Told only after the request succeeded, so a failed reload is not announced as a
            // loaded preset.
            if (rules.onPresetLoaded)
                rules.onPresetLoaded (id);
            exec.say ("reloaded " + name, "Reloaded " + name + ".");
            return;
        }
        exec.fixedReply = result.message.isNotEmpty() ? result.message : juce::String ("Couldn't load that one.");
    };
}

// Prefers the resetRack callback. Without it, the default style is applied at full strength
// through the intent layer.
VoiceRules::Action resetAllAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        exec.flush();
        if (rules.resetRack)
        {
            rules.resetRack();
            exec.outcome->applied = true;
            exec.outcome->changed = true;
            exec.say ("back to default", "Back to default, like a fresh Zuri.");
            return;
        }

        exec.openGroup();
        const auto result = rules.getIntent().applyStyle (defaultStyle(), 1, 1.0f);
        // This path calls applyStyle directly and has no result to merge, so the change count and
        // change set id are copied into the outcome by hand. A null or empty change set leaves
        // changed as it was.
        if (result.changeSet != nullptr && ! result.changeSet->changes.empty())
        {
            exec.outcome->changed = true;
            exec.outcome->changeCount += (int) result.changeSet->changes.size();
            exec.outcome->changeSetId = result.changeSet->id;
        }
        exec.outcome->applied = result.applied;
        exec.say ("back to default", "Back to default.");
    };
}

// Puts one module's parameters back, either to the current preset's values or, when factory is
// true, to the defaults in paramSpecs.
VoiceRules::Action moduleResetAction (int row, bool factory)
{
    return [row, factory] (VoiceRules::Exec& exec)
    {
        const juce::String chainId (moduleTable()[(size_t) row].chainModuleId);
        juce::StringArray moduleIds;
        // The compression row stands for two chain modules, so both are reset together. Other rows
        // reset the single module named in the table, and a row without a chain id is refused
        // below.
        if (row == rowCompression)
            moduleIds = { "comp", "comp2" };
        else if (chainId.isNotEmpty())
            moduleIds.add (chainId);
        if (moduleIds.isEmpty())
        {
            exec.fixedReply = "I can't reset that.";
            return;
        }

        auto& intent = exec.owner->getIntent();
        ParamMap presetValues;
        bool fromPreset = false;
        if (! factory)
        {
            if (const auto* style = findStyle (intent.presetId))
            {
                // The style is staged at full strength just to read its resolved values; the
                // writing is left to exec.set, limited to the chosen modules.
                presetValues = intent.stageStyle (*style, 1.0f).resolved.values;
                fromPreset = true;
            }
        }

        for (const auto& spec : paramSpecs())
        {
            if (! moduleIds.contains (spec.module))
                continue;
            const auto found = presetValues.find (spec.id);
            // When factory was asked for or no preset was found, presetValues is empty and each
            // lookup falls back to the default. The same fallback covers a parameter the preset
            // does not hold.
            exec.set (spec.id, found != presetValues.end() ? found->second : spec.defaultValue);
        }

        const auto shortName = moduleDisplayName (row);
        const auto capitalName = capitalise (shortName);
        exec.say (shortName + " reset",
                  fromPreset ? capitalName + " back to the preset." : capitalName + " reset to default.");
    };
}

//==============================================================================
// Rule 22: bypass everything, restore and solo.
void takeSnapshot (VoiceRules::Exec& exec, const char* kind)
{
    auto& rules = *exec.owner;
    // Saves only when no snapshot is held. If comp_on is 1, bypass stores 1 and sets 0; a solo
    // after that must keep the stored 1, because saving again would record the 0 and restore would
    // bring back silence.
    if (rules.switchSnapshot.empty())
        for (const auto* id : moduleSwitches)
            rules.switchSnapshot[id] = exec.get (id);
    rules.snapshotKind = kind;
    for (const auto* id : moduleSwitches)
        exec.set (id, 0.0f);
}

VoiceRules::Action bypassAllAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        takeSnapshot (exec, "all");
        exec.say ("everything bypassed", "Everything's bypassed. Say back on to bring it back.");
    };
}

// Writes the saved switches back and then empties the snapshot. An empty snapshot is the sign that
// nothing is bypassed, and it lets the next bypass or solo save afresh.
VoiceRules::Action restoreAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        if (rules.switchSnapshot.empty())
        {
            exec.fixedReply = "Nothing's bypassed.";
            return;
        }
        for (const auto& [id, value] : rules.switchSnapshot)
            exec.set (id, value);
        rules.switchSnapshot.clear();
        rules.snapshotKind.clear();
        exec.say ("back on", "Back on.");
    };
}

// Turns the saved switches off and one module back on. The snapshot must come first: afterwards it
// would switch the chosen module off again and could save its changed state.
VoiceRules::Action soloAction (int row)
{
    return [row] (VoiceRules::Exec& exec)
    {
        takeSnapshot (exec, "solo");
        setModuleOn (exec, row, true);

        const auto& module = moduleTable()[(size_t) row];
        // A mix-style module whose main parameter sits at its minimum would be on yet add nothing
        // to hear, so it is raised by one step. The size of the step is used because it may be
        // negative: a minimum of 0 and a step of -5 give 5.
        if (module.mixStyle && module.mainParam != nullptr)
            if (const auto* spec = findParamSpec (module.mainParam))
                if (exec.get (module.mainParam) <= spec->minValue + 0.0001f)
                    exec.set (module.mainParam, spec->minValue + std::abs (module.mainStep));

        const auto name = moduleDisplayName (row);
        exec.say ("soloed the " + name, "Soloed the " + name + ". Say unsolo to bring the rest back.");
    };
}

/** "only the demon", "just the limiter please": nothing but module names after "only" or "just". */
bool onlyNamesModules (const Heard& h, const HistoryLists& lists)
{
    // Both conditions are needed, since "just" on its own opens many sentences that have nothing
    // to do with solo.
    if (! (h.text.startsWith ("only ") || h.text.startsWith ("just ")) || ! h.namesModule())
        return false;
    // The spaces at both ends let the first and last word match the space-padded search below.
    auto rest = " " + stripFillerWords (markModules (h.padded)) + " ";
    for (size_t i = 0; i < lists.soloWords.size(); ++i)
        while (containsPhrase (rest, lists.soloWords[i]))
            rest = rest.replace (" " + juce::String (lists.soloWords[i]) + " ", " ");
    // Whatever is left once the "~" marks are gone is a word that is neither module, filler nor
    // solo word, and it means the sentence asks for something else.
    return rest.removeCharacters ("~").trim().isEmpty();
}

//==============================================================================
// Rules 23 to 25: the effect order.
VoiceRules::Action orderResetAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        if (! rules.setChainOrder)
        {
            exec.fixedReply = "I can't change the order here.";
            return;
        }
        // Must be read before the new order is set. If the order cannot be read, an empty list is
        // stored and undoAction passes over it.
        rules.previousOrder = rules.getChainOrder ? rules.getChainOrder() : juce::StringArray();
        rules.setChainOrder (voiceDefaultEffectOrder());
        rules.orderUndoPending = true;
        exec.outcome->applied = true;
        exec.fixedReply = "Order's back to default.";
    };
}

// Sends a reverb move to the moveModule callback and passes on its reply, in place of editing the
// chain order as moveAction does. An unset callback and an empty reply are treated alike.
VoiceRules::Action reverbMoveAction (const juce::String& where)
{
    return [where] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        const auto reply = rules.moveModule ? rules.moveModule ("reverb", where) : juce::String();
        if (reply.isEmpty())
        {
            exec.fixedReply = "I don't see a reverb plugin to move.";
            return;
        }
        exec.fixedReply = reply;
        exec.outcome->applied = true;
        // Whether something changed is judged from the wording of the reply. A callback that
        // declines in words without "can't", "already" or "don't see" would be counted as a
        // change.
        exec.outcome->changed = ! reply.containsIgnoreCase ("can't") && ! reply.containsIgnoreCase ("already")
                                && ! reply.containsIgnoreCase ("don't see");
    };
}

// Moves the first module relative to the second, or to an end of the chain. The second row is -1
// when no target was named, and mode is "swap", "end", "start", "before" or "after". The work is
// done on a copy of the order, so an early return leaves the chain untouched.
VoiceRules::Action moveAction (int first, int second, const juce::String& mode)
{
    return [first, second, mode] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        const auto& rows = moduleTable();
        const juce::String name (rows[(size_t) first].chainModuleId);
        const juce::String target (second >= 0 ? rows[(size_t) second].chainModuleId : "");
        if (name.isEmpty() || (second >= 0 && target.isEmpty()))
        {
            exec.fixedReply = "I can't move that one.";
            return;
        }
        if (! rules.getChainOrder || ! rules.setChainOrder)
        {
            exec.fixedReply = "I can't change the order here.";
            return;
        }

        auto order = rules.getChainOrder();
        const auto old = order;
        if (mode == "swap")
        {
            // Both places are looked up before either is written; after the first write the same
            // id would stand in the list twice.
            const int i = order.indexOf (name);
            const int j = order.indexOf (target);
            if (i < 0 || j < 0)
            {
                exec.fixedReply = "I can't move that one.";
                return;
            }
            order.getReference (i) = target;
            order.getReference (j) = name;
        }
        else
        {
            // The module is taken out before the target is looked up, so the index fits the
            // shortened list. Moving pitch after eq in pitch, gate, eq leaves gate, eq; eq is at
            // 1, and inserting at 2 gives gate, eq, pitch. A module named as its own target is no
            // longer found and is refused.
            order.removeString (name);
            if (mode == "end")
            {
                order.add (name);
            }
            else if (mode == "start")
            {
                order.insert (0, name);
            }
            else
            {
                const int at = order.indexOf (target);
                if (at < 0)
                {
                    exec.fixedReply = "I can't move that one.";
                    return;
                }
                order.insert (mode == "after" ? at + 1 : at, name);
            }
        }

        const auto firstName = moduleDisplayName (first);
        // An unchanged order returns here, before the undo state is touched, so an earlier order
        // change can still be undone.
        if (order == old)
        {
            exec.fixedReply = capitalise (firstName) + " is already there.";
            return;
        }
        if (! rules.setChainOrder (order))
        {
            exec.fixedReply = "Couldn't change the order.";
            return;
        }

        // Recorded only once the new order has been accepted. The saved order and the flag belong
        // together, as undoAction needs both.
        rules.previousOrder = old;
        rules.orderUndoPending = true;
        exec.outcome->applied = true;
        exec.outcome->changed = true;
        if (mode == "swap")
            exec.fixedReply = "Swapped the " + firstName + " and " + moduleDisplayName (second) + ".";
        else if (mode == "end")
            exec.fixedReply = capitalise (firstName) + " is last now.";
        else if (mode == "start")
            exec.fixedReply = capitalise (firstName) + " is first now.";
        else
            exec.fixedReply = capitalise (firstName) + " now " + mode + " " + moduleDisplayName (second) + ".";
    };
}

//==============================================================================
// Rules 26 to 28: presets.
juce::String presetDisplayName (const juce::String& id)
{
    const auto* style = findStyle (id);
    return style != nullptr ? style->name : id;
}

// Loads a preset by its zero-based place in the list. planPresets accepts numbers from 1 up, so
// the index is not negative here and only the upper end needs a check.
VoiceRules::Action numberedLoadAction (int index)
{
    return [index] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        if (! rules.listPresetIds)
        {
            exec.fixedReply = "Say the preset name.";
            return;
        }
        const auto ids = rules.listPresetIds();
        if (index < ids.size())
            presetLoadAction (ids[index], false) (exec);
        else
            exec.fixedReply = "You have " + juce::String (ids.size()) + " presets. Say a lower number or the name.";
    };
}

// Moves through the preset list: 1 is forward, -1 is back and 2 is a random pick, which may land
// on the current preset.
VoiceRules::Action stepAction (int direction)
{
    return [direction] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        const auto ids = rules.listPresetIds ? rules.listPresetIds() : juce::StringArray();
        // An empty list leaves nothing to step to; it reads as presets this place cannot see.
        if (ids.isEmpty())
        {
            exec.fixedReply = "I can't see your presets here.";
            return;
        }
        const int count = ids.size();
        const int current = ids.indexOf (rules.getIntent().presetId);
        int index = 0;
        if (direction == 2)
            index = juce::Random::getSystemRandom().nextInt (count);
        else if (current >= 0)
            index = (current + direction + count) % count;
        presetLoadAction (ids[index], false) (exec);
    };
}

VoiceRules::Action listAction()
{
    return [] (VoiceRules::Exec& exec)
    {
        auto& rules = *exec.owner;
        if (! rules.listPresetIds)
        {
            exec.fixedReply = "Open the preset browser to see them.";
            return;
        }
        const auto ids = rules.listPresetIds();
        if (ids.isEmpty())
        {
            exec.fixedReply = "You have no presets yet.";
            return;
        }
        juce::StringArray names;
        // Names at most five presets to keep the reply short; the total still tells the full
        // count.
        for (int i = 0; i < std::min (5, ids.size()); ++i)
            names.add (presetDisplayName (ids[i]));
        exec.fixedReply = "You have " + juce::String (ids.size()) + " presets, like " + names.joinIntoString (", ") + ".";
    };
}

//==============================================================================
RuleVerdict planResets (const Heard& h, const HistoryLists& lists)
{
    // The lone words are compared with the whole text, because "default" inside a longer sentence
    // may belong to something else, such as the effect order.
    bool reset = h.says (lists.reset) || h.text == "default" || h.text == "stock" || h.text == "defaults";
    if (h.namesModule() && (h.mentionsWord ("default") || h.mentionsWord ("stock") || h.mentionsWord ("factory"))
        && ! h.mentionsWord ("order"))
        reset = true;

    if (! reset)
    {
        if (h.says (lists.reload) && ! h.namesModule())
            return makePlan ("reset-preset", true, reloadAction());
        return std::nullopt;
    }

    juce::StringArray words;
    words.addTokens (h.text, " ", "");
    bool onlyFiller = true;
    for (const auto& word : words)
        if (word.isNotEmpty() && ! lists.resetFiller.equals (word))
            onlyFiller = false;

    // A sentence made of filler words resets the whole rack even if one of them also counts as a
    // module name. Sentences with "order" are held back so that "default order" can reach
    // planOrder, and those with "key" are not taken as a wish to clear everything.
    if ((onlyFiller || ! h.namesModule()) && ! h.mentionsWord ("order") && ! h.mentionsWord ("key"))
        return makePlan ("reset-all", true, resetAllAction());

    if (h.namesModule())
    {
        auto plan = makePlan ("reset-plugin", true, {});
        const bool factory = h.says (lists.factory);
        // Adds one reset for each module mentioned, so a single sentence can reset several.
        // Without a word such as "default" or "stock", they go back to the current preset.
        for (const auto& f : h.mentions)
            plan->actions.push_back (moduleResetAction (f.row, factory));
        return plan;
    }
    return std::nullopt;
}

/** The name after a save-as prefix, in the case it was typed; empty when there is none. */
juce::String spokenSaveName (const Heard& h, const juce::String& prefix)
{
    auto u = h.utterance.trim();
    while (u.endsWithChar ('.') || u.endsWithChar ('!') || u.endsWithChar ('?'))
        u = u.dropLastCharacters (1);
    const auto lower = u.toLowerCase();

    juce::String name;
    // For "Save this as Late Night!" the mark is dropped, " as " is found at 9, and the name
    // starts at 9 + 4 = 13, giving "Late Night".
    if (lower.contains (" as "))
    {
        name = u.substring (lower.indexOf (" as ") + 4).trim();
    }
    else
    {
        // The prefix is searched without its trailing space but skipped at its full length, so
        // "Call it Dusk" is found at 0 and cut at 8, giving "Dusk".
        const int at = lower.indexOf (prefix.trimEnd());
        name = u.substring (at >= 0 ? at + prefix.length() : prefix.length() - 1).trim();
    }
    // Falls back to the matched text when the utterance yields nothing; the name then has that
    // text's case.
    if (name.isEmpty())
        name = h.text.substring (prefix.length()).trim();
    return name;
}

// Tests bypass first, then restore, then solo, so a sentence that fits more than one takes the
// earliest.
RuleVerdict planBypass (const Heard& h, const HistoryLists& lists)
{
    const bool bypass = h.says (lists.bypass);
    const bool restore = h.says (lists.restore);
    const bool soloIntent = h.says (lists.solo) || onlyNamesModules (h, lists);
    const bool solo = soloIntent && h.namesModule() && ! h.mentionsWord ("unsolo");

    // A sentence whose only module is the rack mix still means the whole rack, so it does not stop
    // a full bypass. The namesModule test matters because all_of is true for an empty list.
    const bool onlyRackMix = h.namesModule()
                             && std::all_of (h.mentions.begin(), h.mentions.end(), [] (const Found& f) { return f.row == rowRackMix; });
    if ((! h.namesModule() || onlyRackMix) && bypass)
        return makePlan ("bypass-all", true, bypassAllAction());

    // With a module named, "back on" may mean that module alone, so a full restore then also needs
    // "unsolo", "un solo" or "everything".
    if (restore && (! h.namesModule() || h.mentionsWord ("unsolo") || h.mentionsWord ("un solo") || h.mentionsWord ("everything")))
        return makePlan ("restore", true, restoreAction());

    if (solo)
        return makePlan ("solo", true, soloAction (h.firstRow()));
    return std::nullopt;
}

// Handles the order reset first, then the reverb against a compressor, then general moves, which
// go to moveAction.
RuleVerdict planOrder (const Heard& h, const HistoryLists& lists)
{
    const bool orderWord = h.says (lists.order);

    if (h.says (lists.orderReset))
        return makePlan ("order-reset", false, orderResetAction());

    // Runs ahead of the general move so that a reverb paired with a compressor goes through the
    // moveModule callback.
    if (orderWord && (h.mentionsWord ("reverb") || h.mentionsWord ("verb"))
        && std::any_of (h.mentions.begin(), h.mentions.end(),
                        [] (const Found& f) { return f.row == rowFet || f.row == rowOpto || f.row == rowCompression; }))
    {
        const juce::String where = h.mentionsWord ("after") || h.mentionsWord ("behind") ? "after compressor" : "compressor";
        return makePlan ("order", false, reverbMoveAction (where));
    }

    const bool moveWord = (h.mentionsWord ("move") || h.mentionsWord ("put")) && h.says (lists.place);
    if (! (orderWord || moveWord) || ! h.namesModule())
        return std::nullopt;

    int second = -1;
    if (h.mentions.size() == 1)
    {
        // One module alone can move only if the sentence names a place; "put the eq before" gives
        // no target and is left to later rules.
        if (! h.says (lists.lonePlace))
            return std::nullopt;
    }
    else
    {
        second = h.mentions[1].row;
    }

    // "before" is the mode when no other word fits. The checks run from the most specific word
    // down, so swap wins over after, and after wins over the end phrases.
    juce::String mode = "before";
    if (h.mentionsWord ("swap") || h.mentionsWord ("switch the order"))
        mode = "swap";
    else if (h.mentionsWord ("after") || h.mentionsWord ("behind"))
        mode = "after";
    else if (h.says (lists.endPhrases))
        mode = "end";
    else if (second < 0 && h.says (lists.startPhrases))
        mode = "start";
    return makePlan ("order", false, moveAction (h.firstRow(), second, mode));
}

// Looks for a preset number, then a step or random pick, then a request for the list.
RuleVerdict planPresets (const Heard& h, const HistoryLists& lists)
{
    int direction = 0;
    // The next words win over the previous words, and those over the random ones. A value of 0
    // means no step was asked for.
    if (h.says (lists.presetWords))
        direction = h.says (lists.next) ? 1 : h.says (lists.previous) ? -1 : h.says (lists.random) ? 2 : 0;
    if (h.text == "next" || h.text == "next one")
        direction = 1;

    // Skips sentences with a naming word, so that "save preset 2" does not load one. The number
    // must carry no unit, and a spoken 3 becomes index 2.
    if (h.mentionsWord ("preset") && ! h.says (lists.naming))
    {
        const auto n = parseNumber (h.text);
        if (n.found && n.unit.isEmpty() && n.value >= 1.0f && n.value <= (float) maxPresetNumber)
            return makePlan ("preset-number", true, numberedLoadAction ((int) roundHalfEven (n.value) - 1));
    }

    // Has none of the presetWords in it, so it is not caught by the test above and is set here.
    if (h.text == "surprise me")
        direction = 2;
    if (direction != 0)
        return makePlan ("preset-nav", true, stepAction (direction));

    if (h.says (lists.presetList))
        return makePlan ("preset-list", false, listAction());
    return std::nullopt;
}

} // namespace

//==============================================================================
RuleVerdict planHistoryRules (VoiceRules& rules, const Heard& h)
{
    const auto& lists = HistoryLists::get();

    // Rule 17: undo.
    if (const int steps = undoSteps (h, lists); steps > 0)
        return makePlan ("undo", false, undoAction (steps));

    // Rule 18: redo.
    if (h.is (lists.redo))
        return makePlan ("redo", false, redoAction());

    // Rule 19: resets.
    if (auto verdict = planResets (h, lists))
        return verdict;

    // Rule 20: save, asking for the name.
    if (h.is (lists.saveQuestions))
        return replyPlan ("save-ask", "What should I call it?", [] (VoiceRules::Exec& exec) { exec.owner->awaitingSaveName = true; });

    // Rule 21: save under a spoken name.
    for (size_t i = 0; i < lists.saveAsPrefixes.size(); ++i)
    {
        const juce::String prefix (lists.saveAsPrefixes[i]);
        if (! h.text.startsWith (prefix))
            continue;
        const auto name = spokenSaveName (h, prefix);
        // Without a usable name the prefix search ends, and the sentence is offered to the
        // remaining rules.
        if (name.isEmpty())
            break;
        // The name has now been given, so a pending question from rule 20 no longer stands.
        rules.awaitingSaveName = false;
        return makePlan ("save-as", false, saveUnderNameAction (name));
    }

    // Rule 22: bypass everything, restore, solo.
    if (auto verdict = planBypass (h, lists))
        return verdict;

    // Rules 23 to 25: the effect order.
    if (auto verdict = planOrder (h, lists))
        return verdict;

    // Rules 26 to 28: presets.
    if (auto verdict = planPresets (h, lists))
        return verdict;

    // Rule 29: a singer who sounds off key.
    if (h.says (lists.pitchTrouble) && parseNoteName (h.padded).pitchClass < 0 && ! h.namesModule())
        return replyPlan ("pitchy", "What key is the song in?", [] (VoiceRules::Exec& exec) { exec.owner->awaitingKey = true; });

    return std::nullopt;
}

} // namespace zarvik::ai
