/*
 * Works out what is needed once a turn has finished: the cache key of its spoken reply and the
 * record of what it changed. The key follows from the reply text and the speech rules. The record
 * combines the turn's rule id, request ops and newest change set, and takes its scope from
 * turnFocus.
 */
#include "ui/EditorReplies.h"

#include "params/ParamSpec.h"
#include "processor/ChangeDescriptions.h"
#include "ui/SpeechText.h"

namespace zarvik::ui
{
namespace editorreplies
{
// True as soon as one request carries any of the ops; a turn without requests gives false.
bool hasRequestOp (const ai::TextPipeline::Turn& turn, std::initializer_list<ai::RequestOp> ops)
{
    for (const auto& request : turn.requests)
        for (const auto op : ops)
            if (request.op == op)
                return true;
    return false;
}
} // namespace editorreplies

const char* const replyCacheArtistWord = "nyra solenne";

juce::String replyCacheKey (const juce::String& text)
{
    const char* prefix = "reply.v3.";
    const auto pronounced = applySpokenPronunciations (text);
    // The first test that holds names the prefix, so a reply that is both trimmed and has units
    // respelled gets v7, not v6. Reordering the tests would move existing replies to other keys.
    if (trimReplyForSpeech (text) != text.trim())
        prefix = "reply.v7.";
    else if (spellUnitsAndNotes (pronounced) != pronounced)
        prefix = "reply.v6.";
    else if (text.contains ("zelvo"))
        prefix = "reply.v5.";
    else if (text.contains (replyCacheArtistWord))
        prefix = "reply.v4.";
    // The hash is taken of the written text, not the spoken form, so only the prefix reflects the
    // speech rules.
    return prefix + juce::String (text.hashCode64());
}

TurnFocus turnFocus (const ai::TextPipeline::Turn& turn, const ChangeSet* changeSet)
{
    using editorreplies::hasRequestOp;
    const bool global = turn.ruleId == "voice:reset-all" || turn.ruleId == "voice:reset-preset" || hasRequestOp (turn, { ai::RequestOp::reset });
    if (global)
        return { "global", "pitch" };

    const bool module = turn.ruleId == "voice:reset-plugin" || hasRequestOp (turn, { ai::RequestOp::reset_module });
    // The first change with a known parameter names the module for the whole set. Without a change
    // set, or with no known parameter, the focus stays empty.
    if (changeSet != nullptr && module)
        for (const auto& change : changeSet->changes)
            if (const auto* spec = findParamSpec (change.id))
                return { "module", spec->module };
    return {};
}

juce::var voiceChangeFor (const ai::TextPipeline::Turn& turn, const ChangeSet* newest, int turnNumber, juce::int64 nowMs)
{
    // The turn's applied flag is the pipeline's ok flag: the execution succeeded.
    const bool applied = turn.ok;
    const bool loadsPreset = editorreplies::hasRequestOp (turn, { ai::RequestOp::apply_style, ai::RequestOp::blend_styles, ai::RequestOp::load_preset });

    // The id check keeps an older change set from being reported as this turn's work.
    if (applied && turn.changed && ! loadsPreset && newest != nullptr && newest->id == turn.changeSetId)
    {
        juce::Array<juce::var> edits;
        for (const auto& change : newest->changes)
        {
            auto* edit = new juce::DynamicObject();
            edit->setProperty ("param", change.id);
            // An unknown parameter still gets its text, only without "effect".
            if (const auto* spec = findParamSpec (change.id))
                edit->setProperty ("effect", juce::String (spec->module));
            edit->setProperty ("text", describeParamChange (change));
            edits.add (juce::var (edit));
        }
        auto* record = new juce::DynamicObject();
        record->setProperty ("id", newest->id);
        record->setProperty ("edits", edits);
        const auto focus = turnFocus (turn, newest);
        if (focus.scope.isNotEmpty())
        {
            record->setProperty ("scope", focus.scope);
            record->setProperty ("focus", focus.focus);
        }
        return juce::var (record);
    }

    // Catches a global reset that produced no record above, for instance because nothing changed.
    // Passing no change set is enough, as only a module focus needs one.
    if (applied && turnFocus (turn, nullptr).scope == "global")
    {
        auto* record = new juce::DynamicObject();
        // Turn 7 at 1000 ms gives "focus.7.1000".
        record->setProperty ("id", "focus." + juce::String (turnNumber) + "." + juce::String (nowMs));
        record->setProperty ("edits", juce::Array<juce::var>());
        record->setProperty ("scope", "global");
        record->setProperty ("focus", "pitch");
        return juce::var (record);
    }
    return {};
}

} // namespace zarvik::ui
