/*
 * Checks the commands that act on the rack as a whole: undo and redo, effect order, bypass and
 * solo, resets, saving and stepping through presets, and the question about the song's key.
 * Utterances go in through say(), which returns the plan's id, its undoGroup flag and an outcome
 * with the reply and the applied and changed flags. Much of the work passes through hooks on
 * rules, and tests set a hook to null to reach the fallback. Parameter changes live in the
 * engine's history, while an order change is taken back through a pending flag of its own, so what
 * "undo" does depends on the commands just before it.
 */
#include "ai/VoiceRulesTestSupport.h"

#include "support/TempHome.h"

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// Adds an engine step with a known label and gain, plus a reference order, to the hooked fixture.
// Tests seed the undo history through step() so that replies such as "Undid louder." can be
// predicted exactly.
struct History : test::HookedVoiceRulesFixture
{
    /** One recorded engine step that sets the output gain, in an undo group named `label`. */
    void step (const juce::String& label, float gain)
    {
        // The gain is captured by value, so the step does not depend on the argument staying
        // alive.
        run ({ [gain] (VoiceRules::Exec& x) { x.set ("out_gain_db", gain); } }, label);
    }

    // Kept as the reference for order, which the spoken moves change during a test.
    juce::StringArray defaultOrder = voiceDefaultEffectOrder();
};

// Mixes on and off on purpose: a restore that simply switched everything on would pass with
// uniform values but fails with these.
const test::ParamValues someSwitches { { "pitch_on", 1.0f }, { "comp_on", 1.0f }, { "comp2_on", 0.0f }, { "demon_on", 1.0f },
                                       { "width_on", 0.0f } };
// Lists the same five switches as above, so a bypass can be compared with them one for one.
const test::ParamValues allOff { { "pitch_on", 0.0f }, { "comp_on", 0.0f }, { "comp2_on", 0.0f }, { "demon_on", 0.0f }, { "width_on", 0.0f } };
} // namespace

TEST_F (History, UndoCountsAreReadFromTheWords)
{
    // Step n sets the gain to n times 0.5, so the gain reveals how many steps remain. After "undo
    // 3" two steps are left and the gain reads 1.0.
    constexpr int recorded = 5;
    for (int i = 0; i < recorded; ++i)
        step ("step " + juce::String (i + 1), (float) (i + 1) * 0.5f);

    const struct
    {
        const char* utterance;
        int steps; // 0: no undo plan
    } cases[] {
        { "undo", 1 },           { "scratch that", 1 },      { "I don't like that", 1 }, { "put it back", 1 },
        { "undo twice", 2 },     { "go back two steps", 2 }, { "undo 3", 3 },            { "go back five steps", 5 },
        { "undo three times", 3 }, { "undo the last 4", 4 }, { "undo 20", 20 },          { "undo 25", 0 },
        { "undo 0", 0 },         { "go back to what we had 2 minutes ago", 0 },
        { "undo the reverb change from 3 minutes ago", 0 },
    };
    for (const auto& c : cases)
    {
        const auto said = say (c.utterance);
        // These must not be taken as an undo and must leave the history whole. In the two phrases
        // with minutes the number belongs to a time, and reading it as a count would drop steps
        // the user wanted to keep.
        if (c.steps == 0)
        {
            EXPECT_NE (said.id, "undo") << c.utterance;
            EXPECT_EQ (history.undoCount(), recorded) << c.utterance;
            continue;
        }
        // A request for more steps than exist is cut to what is there. "undo 20" takes back five
        // and says so, while 25 and 0 are not accepted as counts at all.
        const int undone = std::min (c.steps, recorded);
        EXPECT_EQ (said.id, "undo") << c.utterance;
        EXPECT_FALSE (said.undoGroup);
        EXPECT_EQ (history.undoCount(), recorded - undone) << c.utterance;
        EXPECT_NEAR (host.plain ("out_gain_db"), (float) (recorded - undone) * 0.5f, 1.0e-3f) << c.utterance;
        // A single undo names the newest step by its label, and a longer one gives the number
        // really undone rather than the number asked for.
        const auto reply = undone == 1 ? juce::String ("Undid step 5.") : "Undid the last " + juce::String (undone) + ".";
        EXPECT_EQ (said.outcome.reply, reply) << c.utterance;
        EXPECT_TRUE (said.outcome.applied && said.outcome.changed) << c.utterance;
        // Puts back exactly what was undone, so the next row starts from five steps again.
        for (int i = 0; i < undone; ++i)
            engine.redo();
    }
}

TEST_F (History, UndoRepliesWithWhatItTookBack)
{
    // An empty history gives a plain reply and leaves applied false, so a caller can tell it from
    // a real undo.
    EXPECT_EQ (say ("undo").outcome.reply, "Nothing to undo.");
    EXPECT_FALSE (say ("undo").outcome.applied);

    step ("louder", 3.0f);
    step ("brighter please", 4.0f);
    const auto both = say ("undo three times");
    EXPECT_EQ (both.outcome.reply, "Undid the last 2.");
    EXPECT_EQ (both.outcome.changeCount, 2);
    EXPECT_NEAR (host.plain ("out_gain_db"), 0.0f, 1.0e-3f);

    step ("louder", 3.0f);
    // Three steps are asked for and one exists, so the reply takes the singular form with the
    // label.
    EXPECT_EQ (say ("undo 3").outcome.reply, "Undid louder.");

    step ("a label long enough to make the reply read badly", 2.0f);
    // A long label is left out of the reply, which falls back to a plain "Undone."
    EXPECT_EQ (say ("undo").outcome.reply, "Undone.");

    // Redo puts the step back; with nothing left it says so.
    const auto redone = say ("redo");
    EXPECT_EQ (redone.id, "redo");
    EXPECT_FALSE (redone.undoGroup);
    EXPECT_EQ (redone.outcome.reply, "Redone.");
    EXPECT_TRUE (redone.outcome.applied && redone.outcome.changed);
    EXPECT_NEAR (host.plain ("out_gain_db"), 2.0f, 1.0e-3f);
    const auto nothing = say ("redo it");
    EXPECT_EQ (nothing.outcome.reply, "Nothing to redo.");
    EXPECT_FALSE (nothing.outcome.applied);
}

// Fixes the precedence of "undo": the agent's turn comes before a pending order change and before
// the engine's history.
TEST_F (History, TheAgentsTurnIsUndoneFirst)
{
    step ("louder", 3.0f);
    say ("move the demon before the limiter");
    agentReply = "Took back the last assistant turn.";
    const auto said = say ("undo");
    EXPECT_EQ (said.outcome.reply, "Took back the last assistant turn.");
    EXPECT_TRUE (said.outcome.applied);
    // The engine's step is still there, because the agent's answer ended the command before the
    // engine was asked.
    EXPECT_EQ (history.undoCount(), 1);
    // The flag is dropped although the order was not put back. Left set, it would make the next
    // "undo" restore the order instead of reaching the engine, which the last check expects.
    EXPECT_FALSE (rules.orderUndoPending);
    EXPECT_NE (order, defaultOrder);

    // Once the agent has nothing to take back, the engine does.
    agentReply.clear();
    EXPECT_EQ (say ("undo").outcome.reply, "Undid louder.");
}

TEST_F (History, AnOrderChangeIsTakenBackByTheNextUndo)
{
    step ("louder", 3.0f);
    const auto moved = say ("move the demon before the limiter");
    EXPECT_EQ (moved.id, "order");
    // No undo group is opened because the order is not part of the engine's history. The rules
    // keep the way back themselves.
    EXPECT_FALSE (moved.undoGroup);
    EXPECT_EQ (moved.outcome.reply, "Demon now before limiter.");
    EXPECT_TRUE (moved.outcome.applied && moved.outcome.changed);
    EXPECT_LT (order.indexOf ("demon"), order.indexOf ("limiter"));

    const auto back = say ("undo");
    EXPECT_EQ (back.outcome.reply, "Order's back.");
    EXPECT_EQ (order, defaultOrder);
    EXPECT_FALSE (rules.orderUndoPending);
    // With the pending flag used up, the same word now reaches the engine's older step.
    EXPECT_EQ (say ("undo").outcome.reply, "Undid louder.");

    // Anything else in between lets the undo go to the engine.
    step ("louder", 3.0f);
    say ("move the demon to the end");
    // Even a command that changes nothing ends the chance to take the order back. The undo after
    // it goes to the engine, and the demon stays last.
    say ("help");
    EXPECT_EQ (say ("undo").outcome.reply, "Undid louder.");
    EXPECT_EQ (order[order.size() - 1], "demon");

    // An order reset is undone the same way.
    const auto reset = say ("reset the order");
    EXPECT_EQ (reset.id, "order-reset");
    EXPECT_FALSE (reset.undoGroup);
    EXPECT_EQ (reset.outcome.reply, "Order's back to default.");
    EXPECT_EQ (order, defaultOrder);
    EXPECT_EQ (say ("undo").outcome.reply, "Order's back.");
    // Undoing the reset returns to the order from just before it, with the demon at the end, and
    // not to an earlier one.
    EXPECT_EQ (order[order.size() - 1], "demon");
}

// The rows build on each other: a move starts from the order the row before it left. Adding,
// removing or shifting a row changes what later rows must expect.
TEST_F (History, OrderMovesWithTheirReplies)
{
    const struct
    {
        const char* utterance;
        const char* reply;
        std::vector<const char*> orderAfter; // the first ids of the order after the move
    } cases[] {
        { "move the demon before the limiter", "Demon now before limiter.", { "pitch", "gate", "eq", "comp", "comp2", "deesser", "air", "demon", "limiter" } },
        { "move the demon before the limiter", "Demon is already there.", { "pitch", "gate", "eq", "comp", "comp2", "deesser", "air", "demon", "limiter" } },
        { "swap the 1176 and the la2a", "Swapped the 1176 and LA-2A.", { "pitch", "gate", "eq", "comp2", "comp" } },
        { "put the tune after the double", "Tune now after double.", { "gate", "eq", "comp2", "comp", "deesser", "air", "demon", "limiter", "width", "pitch" } },
        { "move the demon to the front", "Demon is first now.", { "demon", "gate" } },
        { "move the demon to the end", "Demon is last now.", { "gate", "eq" } },
        { "move the output before the demon", "I can't move that one.", { "gate", "eq" } },
        { "move the demon behind the output", "I can't move that one.", { "gate", "eq" } },
    };
    for (const auto& c : cases)
    {
        const auto said = say (c.utterance);
        EXPECT_EQ (said.id, "order") << c.utterance;
        EXPECT_EQ (said.outcome.reply, c.reply) << c.utterance;
        // Compares just the leading ids, so a short list in a row leaves the tail unchecked.
        for (size_t i = 0; i < c.orderAfter.size(); ++i)
            EXPECT_EQ (order[(int) i], c.orderAfter[i]) << c.utterance << " at " << i;
    }
    EXPECT_EQ (order[order.size() - 1], "demon");
    // A move takes an id out and puts it in again. An unchanged size guards against losing one or
    // inserting it twice.
    EXPECT_EQ (order.size(), defaultOrder.size());

    // A lone module needs a place word.
    EXPECT_NE (say ("move the demon").id, "order");

    // Makes the order setter refuse, which has to show up as neither applied nor changed.
    acceptOrder = false;
    const auto refused = say ("move the demon to the front");
    EXPECT_EQ (refused.outcome.reply, "Couldn't change the order.");
    EXPECT_FALSE (refused.outcome.applied || refused.outcome.changed);

    // A move has to read the current order first, so a missing getter is enough to block it. The
    // reset below is tried with the setter gone as well.
    rules.getChainOrder = nullptr;
    EXPECT_EQ (say ("move the demon to the front").outcome.reply, "I can't change the order here.");
    rules.setChainOrder = nullptr;
    EXPECT_EQ (say ("reset the order").outcome.reply, "I can't change the order here.");
}

// The place is passed to the hook as one string: the bare id means before it, and "after " in
// front means behind it. The 1176, the LA-2A and "the compressor" all become "compressor" here.
TEST_F (History, TheReverbPluginMovesThroughTheModuleHook)
{
    const struct
    {
        const char* utterance;
        const char* place;
        const char* hookReply;
        const char* reply;
        bool changed;
    } cases[] {
        { "put the reverb after the compressor", "after compressor", "Moved the reverb after the compressor.",
          "Moved the reverb after the compressor.", true },
        { "move the reverb before the 1176", "compressor", "Moved the reverb before the compressor.",
          "Moved the reverb before the compressor.", true },
        { "put the verb behind the la2a", "after compressor", "The reverb is already there.", "The reverb is already there.", false },
        { "move the reverb ahead of the compressor", "compressor", "", "I don't see a reverb plugin to move.", false },
    };
    for (const auto& c : cases)
    {
        // Emptied for each row, so the size check below counts this row's call alone.
        moduleMoves.clear();
        moduleMoveReply = c.hookReply;
        const auto said = say (c.utterance);
        EXPECT_EQ (said.id, "order") << c.utterance;
        // Stops before the next lines index an empty list.
        ASSERT_EQ (moduleMoves.size(), 1u) << c.utterance;
        EXPECT_EQ (moduleMoves[0].first, "reverb");
        EXPECT_EQ (moduleMoves[0].second, c.place) << c.utterance;
        EXPECT_EQ (said.outcome.reply, c.reply) << c.utterance;
        EXPECT_EQ (said.outcome.changed, c.changed) << c.utterance;
    }
    rules.moveModule = nullptr;
    EXPECT_EQ (say ("put the reverb after the compressor").outcome.reply, "I don't see a reverb plugin to move.");
}

// The switches are stored when the first of these commands runs, and a solo after a bypass must
// not store them again. Otherwise "unsolo" would bring back the all-off state instead of the
// user's own settings.
TEST_F (History, BypassSoloAndRestoreKeepTheFirstSnapshot)
{
    resetAll (someSwitches);
    const auto bypassed = say ("bypass everything");
    EXPECT_EQ (bypassed.id, "bypass-all");
    // Unlike an order move, this changes parameters, so it needs an undo group for one "undo" to
    // reverse it.
    EXPECT_TRUE (bypassed.undoGroup);
    EXPECT_EQ (bypassed.outcome.reply, "Everything's bypassed. Say back on to bring it back.");
    test::expectParams (host, allOff, "bypass");
    EXPECT_EQ (rules.snapshotKind, "all");

    const auto soloed = say ("solo the demon");
    EXPECT_EQ (soloed.id, "solo");
    EXPECT_EQ (soloed.outcome.reply, "Soloed the demon. Say unsolo to bring the rest back.");
    test::expectParams (host, { { "pitch_on", 0.0f }, { "comp_on", 0.0f }, { "demon_on", 1.0f } }, "solo");
    // The kind follows the latest command, though the stored switches are still those from before
    // the bypass.
    EXPECT_EQ (rules.snapshotKind, "solo");

    const auto restored = say ("unsolo");
    EXPECT_EQ (restored.id, "restore");
    EXPECT_EQ (restored.outcome.reply, "Back on.");
    test::expectParams (host, someSwitches, "restore");
    // Restoring uses the snapshot up, which is why asking once more finds nothing bypassed.
    EXPECT_TRUE (rules.switchSnapshot.empty() && rules.snapshotKind.isEmpty());

    const auto nothing = say ("turn everything back on");
    EXPECT_EQ (nothing.id, "restore");
    EXPECT_EQ (nothing.outcome.reply, "Nothing's bypassed.");
    EXPECT_FALSE (nothing.outcome.changed);

    // Bypassing everything is one undo step.
    say ("let me hear it dry");
    test::expectParams (host, allOff, "dry");
    say ("undo");
    test::expectParams (host, someSwitches, "undo of bypass");
}

TEST_F (History, SoloNamesOneModuleAndMakesItHeard)
{
    const struct
    {
        const char* utterance;
        test::ParamValues after;
        const char* reply;
    } cases[] {
        { "only the demon", { { "demon_on", 1.0f }, { "fx_demon_mix", 10.0f }, { "pitch_on", 0.0f } }, "Soloed the demon. Say unsolo to bring the rest back." },
        { "just the double please", { { "width_on", 1.0f }, { "fx_width_mix", 10.0f }, { "demon_on", 0.0f } }, "Soloed the double. Say unsolo to bring the rest back." },
        { "solo the limiter", { { "fx_limiter_bypass", 0.0f }, { "pitch_on", 0.0f } }, "Soloed the limiter. Say unsolo to bring the rest back." },
        { "everything but the compression", { { "comp_on", 1.0f }, { "comp2_on", 1.0f }, { "demon_on", 0.0f } }, "Soloed the compression. Say unsolo to bring the rest back." },
    };
    for (const auto& c : cases)
    {
        // Starts with both mixes at 0 and the limiter bypassed, so switching a module on would not
        // be enough to hear it. A solo has to lift the mix to 10. The limiter works the other way
        // round from the other switches: its bypass at 0 means it is on.
        resetAll ({ { "fx_demon_mix", 0.0f }, { "fx_width_mix", 0.0f }, { "fx_limiter_bypass", 1.0f }, { "demon_on", 1.0f } });
        // Drops the snapshot of the previous row, so this row's solo stores the switches set just
        // above.
        rules.switchSnapshot.clear();
        const auto said = say (c.utterance);
        EXPECT_EQ (said.id, "solo") << c.utterance;
        EXPECT_EQ (said.outcome.reply, c.reply) << c.utterance;
        test::expectParams (host, c.after, c.utterance);
    }

    // A module turned back on is no restore; words left over make "only" no solo.
    EXPECT_NE (say ("turn the demon back on").id, "restore");
    EXPECT_NE (say ("only turn the demon up").id, "solo");
}

TEST_F (History, ResetsOfTheRackAndOfModules)
{
    resetAll ({ { "out_gain_db", 6.0f }, { "demon_on", 1.0f } });
    const auto hooked = say ("reset");
    EXPECT_EQ (hooked.id, "reset-all");
    EXPECT_TRUE (hooked.undoGroup);
    EXPECT_EQ (hooked.outcome.reply, "Back to default, like a fresh Zuri.");
    // Counts calls of the hook, which shows that the reset was handed over and happened once.
    EXPECT_EQ (resets, 1);
    EXPECT_TRUE (hooked.outcome.changed && hooked.outcome.applied);
    test::expectParams (host, { { "out_gain_db", 0.0f }, { "demon_on", 0.0f } }, "hooked reset");

    // Without the hook the rules reset the parameters themselves. That path reports a change count
    // and is a single step in the history, so one undo brings the gain back to 6 and the demon
    // back on.
    rules.resetRack = nullptr;
    resetAll ({ { "out_gain_db", 6.0f }, { "demon_on", 1.0f } });
    const auto own = say ("start over");
    EXPECT_EQ (own.id, "reset-all");
    EXPECT_EQ (own.outcome.reply, "Back to default.");
    EXPECT_TRUE (own.outcome.changed && own.outcome.applied);
    EXPECT_GT (own.outcome.changeCount, 0);
    EXPECT_EQ (history.undoCount(), 1);
    EXPECT_NE (host.plain ("out_gain_db"), 6.0f);
    say ("undo");
    test::expectParams (host, { { "out_gain_db", 6.0f }, { "demon_on", 1.0f } }, "undo of reset");

    const auto factory = say ("reset the demon to factory");
    EXPECT_EQ (factory.id, "reset-plugin");
    EXPECT_EQ (factory.outcome.reply, "Demon reset to default.");
    for (const auto& spec : paramSpecs())
    {
        // Other modules are skipped here. The output gain is checked after the loop to show that
        // the reset stayed within the demon.
        if (juce::String (spec.module) != "demon")
            continue;
        // Allows half a step of the parameter, since a stepped value may land beside its exact
        // default, and at least 0.001 for steps that are very small or zero.
        EXPECT_NEAR (host.plain (spec.id), spec.defaultValue, std::max (1.0e-3f, spec.step * 0.5f)) << spec.id;
    }
    EXPECT_NEAR (host.plain ("out_gain_db"), 6.0f, 1.0e-3f);

    EXPECT_EQ (say ("reset the output").outcome.reply, "I can't reset that.");
    // Two modules in one sentence are reset in the order they were spoken, and the reply joins
    // their results.
    EXPECT_EQ (say ("reset the la2a and the 1176").outcome.reply, "LA-2A reset, 1176 reset.");
}

TEST_F (History, AModuleResetReturnsToTheLoadedPreset)
{
    presets = { "trap" };
    say ("load preset 1");
    ASSERT_EQ (intent.presetId, "trap");
    // Keeps the values the preset itself set, before they are changed below, as the target for
    // both kinds of reset.
    const auto comp = host.plain ("comp_ratio");
    const auto width = host.plain ("width_amount");
    given ({ { "comp_ratio", 2.0f }, { "width_amount", 0.2f } });
    // Names the preset as the current one, which the resets below need in order to have something
    // to return to.
    intent.setCurrentPreset ("trap", "Trap");

    const auto said = say ("reset the 1176");
    EXPECT_EQ (said.id, "reset-plugin");
    EXPECT_EQ (said.outcome.reply, "1176 back to the preset.");
    EXPECT_NEAR (host.plain ("comp_ratio"), comp, 1.0e-2f);
    // The width was changed too and must stay at 0.2, because a module reset touches the named
    // module and not the whole preset.
    EXPECT_NEAR (host.plain ("width_amount"), 0.2f, 1.0e-3f);
    // Guards the test itself: if the preset happened to hold 2.0 or 0.2, the checks on moved and
    // unmoved values would prove nothing.
    EXPECT_NE (comp, 2.0f);
    EXPECT_NE (width, 0.2f);

    // The reload puts the whole preset back.
    const auto reload = say ("back to the preset");
    EXPECT_EQ (reload.id, "reset-preset");
    EXPECT_EQ (reload.outcome.reply, "Reloaded Trap.");
    EXPECT_NEAR (host.plain ("width_amount"), width, 1.0e-2f);
    EXPECT_EQ (loadedNotices[loadedNotices.size() - 1], "trap");

    // An empty id means no preset is loaded, so there is nothing to reload.
    intent.setCurrentPreset ({}, {});
    EXPECT_EQ (say ("reload the preset").outcome.reply, "No preset to reload.");
}

// The name keeps its capitals, while the colon after "as" and the closing mark are taken off:
// "Save it as: Sunday Tape!" is saved as "Sunday Tape".
TEST_F (History, SavingUnderASpokenName)
{
    const struct
    {
        const char* utterance;
        const char* name;
    } cases[] {
        { "save this as Late Night", "Late Night" },
        { "Save it as: Sunday Tape!", "Sunday Tape" },
        { "Name this preset Glass Room.", "Glass Room" },
        { "call this Velvet Hour", "Velvet Hour" },
    };
    for (const auto& c : cases)
    {
        // Cleared so that the row is read as a fresh command and not as the answer to an earlier
        // question for a name.
        rules.awaitingSaveName = false;
        const auto said = say (c.utterance);
        EXPECT_EQ (said.id, "save-as") << c.utterance;
        EXPECT_FALSE (said.undoGroup);
        EXPECT_EQ (savedNames[savedNames.size() - 1], c.name) << c.utterance;
        EXPECT_EQ (said.outcome.reply, "Saved as " + juce::String (c.name) + ".") << c.utterance;
    }
    // A save without a name becomes a question instead of a preset with an empty name.
    EXPECT_EQ (say ("save it as").id, "save-ask");
    EXPECT_NE (say ("name it").id, "save-as");
}

TEST_F (History, SavingFallsBackToTheEngineWithoutTheSaveHook)
{
    test::TempHome home;
    // Points the engine at the temporary home before anything is saved, so the test does not write
    // into a real preset folder.
    engine.presetFolder = home.folder().getChildFile ("presets");
    rules.savePresetAs = nullptr;
    const auto said = say ("save this as Late Night");
    EXPECT_EQ (said.outcome.reply, "Saved as Late Night.");
    EXPECT_TRUE (engine.presetFolder.getChildFile ("Late Night.plimpreset").existsAsFile());
    // Stops before the index below. The fallback must also report its work as a request, which the
    // outcome carries.
    ASSERT_EQ (said.outcome.requests.size(), 1u);
    EXPECT_EQ (said.outcome.requests[0].op, RequestOp::save_preset);
}

// Stepping wraps at both ends of the list: from "trap" at index 2 the next is index 0, and from
// index 0 the previous is index 2. A current id that is not in the list leads to the first preset
// in either direction. Spoken numbers start at 1, so "load preset 3" means index 2.
TEST_F (History, PresetsAreSteppedAndWrapBothWays)
{
    presets = { "clean_vocal", "modern_pop", "trap" };
    const struct
    {
        const char* current;
        const char* utterance;
        const char* id;
        const char* loaded;
        const char* reply;
    } cases[] {
        { "trap", "next preset", "preset-nav", "clean_vocal", "Clean Vocal loaded." },
        { "clean_vocal", "previous preset", "preset-nav", "trap", "Trap loaded." },
        { "clean_vocal", "next", "preset-nav", "modern_pop", "Modern Pop loaded." },
        { "modern_pop", "go back to the last preset", "preset-nav", "clean_vocal", "Clean Vocal loaded." },
        { "somewhere_else", "next preset", "preset-nav", "clean_vocal", "Clean Vocal loaded." },
        { "somewhere_else", "previous preset", "preset-nav", "clean_vocal", "Clean Vocal loaded." },
        { "", "load preset 3", "preset-number", "trap", "Trap loaded." },
        { "", "preset two", "preset-number", "modern_pop", "Modern Pop loaded." },
    };
    for (const auto& c : cases)
    {
        // Sets the starting point by hand, so a row does not depend on what the row before it
        // loaded.
        intent.setCurrentPreset (c.current, {});
        const auto said = say (c.utterance);
        EXPECT_EQ (said.id, c.id) << c.utterance;
        EXPECT_TRUE (said.undoGroup);
        EXPECT_EQ (intent.presetId, c.loaded) << c.current << " " << c.utterance;
        EXPECT_EQ (loadedNotices[loadedNotices.size() - 1], c.loaded);
        EXPECT_EQ (said.outcome.reply, c.reply) << c.utterance;
    }
    // Seven is a valid number but beyond the three presets, so it gets a helpful reply. The
    // utterances below are not read as preset numbers at all.
    EXPECT_EQ (say ("load preset 7").outcome.reply, "You have 3 presets. Say a lower number or the name.");
    for (const auto* notNumbered : { "preset 0", "preset 500", "save preset 3" })
        EXPECT_NE (say (notNumbered).id, "preset-number") << notNumbered;

    const auto random = say ("surprise me");
    EXPECT_EQ (random.id, "preset-nav");
    // The pick is random, so the test can ask no more than that it comes from the list.
    EXPECT_TRUE (presets.contains (intent.presetId));

    // The hook's loader takes store presets itself.
    hookLoadPrefixes = { "store." };
    presets = { "store.night_drive", "store.glass_room" };
    intent.setCurrentPreset ("store.night_drive", {});
    const auto hooked = say ("next preset");
    EXPECT_EQ (hookLoads[hookLoads.size() - 1], "store.glass_room");
    // The preset has no display name here, so the reply falls back to its id.
    EXPECT_EQ (hooked.outcome.reply, "store.glass_room loaded.");
}

TEST_F (History, PresetListsAndMissingOrEmptyLists)
{
    presets = { "clean_vocal", "modern_pop", "trap", "store.a", "store.b", "store.c", "store.d" };
    const auto listed = say ("what presets do i have");
    EXPECT_EQ (listed.id, "preset-list");
    EXPECT_FALSE (listed.undoGroup);
    // The total counts the whole list, but five names at most are read out, so the sixth and
    // seventh are left off.
    EXPECT_EQ (listed.outcome.reply, "You have 7 presets, like Clean Vocal, Modern Pop, Trap, store.a, store.b.");

    // An empty list can neither be stepped through nor listed.
    presets.clear();
    EXPECT_EQ (say ("next preset").outcome.reply, "I can't see your presets here.");
    EXPECT_EQ (say ("surprise me").outcome.reply, "I can't see your presets here.");
    EXPECT_EQ (say ("show presets").outcome.reply, "You have no presets yet.");
    // An empty list still has a size to report. With the hook missing, as below, the size is
    // unknown, so the reply asks for a name instead.
    EXPECT_EQ (say ("load preset 1").outcome.reply, "You have 0 presets. Say a lower number or the name.");

    rules.listPresetIds = nullptr;
    EXPECT_EQ (say ("load preset 2").outcome.reply, "Say the preset name.");
    EXPECT_EQ (say ("previous preset").outcome.reply, "I can't see your presets here.");
    EXPECT_EQ (say ("list presets").outcome.reply, "Open the preset browser to see them.");
    // None of these failed commands may leave an empty undo step behind, or a later "undo" would
    // seem to do nothing.
    EXPECT_EQ (history.undoCount(), 0);
}

TEST_F (History, AnOffKeySingerIsAskedForTheKey)
{
    for (const auto* u : { "im flat", "I'm sharp", "my vocal sounds pitchy", "fix my pitch" })
    {
        // Cleared first, so a true value afterwards must come from this utterance.
        rules.awaitingKey = false;
        const auto said = say (u);
        EXPECT_EQ (said.id, "pitchy") << u;
        EXPECT_FALSE (said.undoGroup);
        EXPECT_EQ (said.outcome.reply, "What key is the song in?") << u;
        // The flag lets the next utterance be taken as the answer, so it has to be set together
        // with the question.
        EXPECT_TRUE (rules.awaitingKey) << u;
    }
    rules.awaitingKey = false;
    // The first of these already names a key, so asking for one would be pointless. Neither may
    // leave the flag set, or the next sentence could be mistaken for an answer.
    for (const auto* u : { "im flat in c", "the tune sounds off" })
    {
        EXPECT_NE (say (u).id, "pitchy") << u;
        EXPECT_FALSE (rules.awaitingKey) << u;
    }
}
