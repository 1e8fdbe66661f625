/*
 * Writes the readable account of a chain change: what moved, why it moved and which limits held it
 * back. A bare change set gets a title and a list grouped by module. A full request is explained
 * by comparing the intent state and resolver notes from before and after it, with contributions
 * looked up through the resolver's own functions. The structured fields are filled first and the
 * plain text is assembled from them last.
 */
#include "ai/ChangeExplanation.h"

#include "ai/RequestEngine.h"
#include "params/ParamSpec.h"
#include "processor/ChangeDescriptions.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace zarvik::ai
{
namespace
{
// Fills both the module names and the indented change list, so the two follow the same group
// order.
void listChanges (Explanation& e, const ChangeSet& set)
{
    for (const auto& group : groupChangesByModule (set))
    {
        e.modules.add (group.moduleName);
        e.changes << group.moduleName << "\n";
        for (const auto& line : group.lines)
            e.changes << "  - " << line << "\n";
    }
}

// Falls back to the table default, so a value missing from one base and stored at its default in
// the other doesn't count as a change.
float baseValueOf (const IntentState& state, const ParamSpec& spec)
{
    return documentValueOr (state.base, spec.id, spec.defaultValue);
}

bool noteHolds (const ResolveNotes& notes, const juce::String& id)
{
    for (const auto& entry : notes.entries)
        if (entry.ids.contains (id))
            return true;
    return false;
}

/** What one module collected while the parameter changes were walked. */
struct ModuleReasons
{
    // Indices of the concepts that reach a changed parameter of the module, each kept once.
    std::vector<int> concepts;
    juce::StringArray directlySet;
    juce::StringArray pinned;
    // Set when a parameter whose base value changed also has concept moves on top, so its final
    // value differs from the one set directly.
    bool stillReceivesMacros = false;
};
} // namespace

// Gives "a", "a and b" or "a, b and c", and an empty string for no items.
juce::String joinWithAnd (const juce::StringArray& items)
{
    if (items.isEmpty())
        return {};
    if (items.size() == 1)
        return items[0];
    juce::StringArray head (items);
    head.remove (head.size() - 1);
    return head.joinIntoString (", ") + " and " + items[items.size() - 1];
}

juce::String conceptAmountText (int conceptIndex, float amount)
{
    // Only positive amounts get an added plus sign. Zero has no sign but still takes the word for
    // more.
    const auto& c = conceptAt (conceptIndex);
    auto text = juce::String (c.label) + " " + (amount > 0.0f ? "+" : "") + formatGeneralNumber (amount);
    const juce::String word (amount >= 0.0f ? c.moreWord : c.lessWord);
    if (word.isNotEmpty())
        text << " (" << word << ")";
    return text;
}

Explanation explainChangeSet (const juce::String& title, const ChangeSet& changeSet)
{
    Explanation e;
    e.title = title;
    e.paramChanges = changeSet.changes;
    listChanges (e, changeSet);
    e.text = title + "\n";
    if (e.changes.isNotEmpty())
        e.text << "\n" << e.changes;
    return e;
}

// Collects evidence per module in one walk over the changes and then writes the sentences in
// module table order. The before state is needed throughout, because only differences count as
// reasons.
Explanation RequestEngine::explain (const Request& request, const IntentOutcome& outcome, const std::vector<ParamChange>& changes)
{
    Explanation e;
    const auto& before = outcome.before;
    const auto& after = outcome.after;
    e.title = outcome.label.isNotEmpty() ? outcome.label : request.describe();
    e.paramChanges = changes;

    ChangeSet set;
    set.label = e.title;
    set.changes = changes;
    listChanges (e, set);

    std::vector<int> moved;
    // Differences under 0.01 are treated as unmoved. What is recorded is the new amount, not the
    // distance travelled.
    for (int i = 0; i < numConcepts; ++i)
        if (std::abs (after.amounts[(size_t) i] - before.amounts[(size_t) i]) >= 0.01f)
        {
            moved.push_back (i);
            e.conceptMoves.push_back ({ conceptIdAt (i), after.amounts[(size_t) i] });
        }

    if (after.presetId != before.presetId && after.presetName.isNotEmpty())
        e.why.add ("Style " + quote + after.presetName + quote + " states its intent as macro targets; they resolve through the same mappings a spoken request uses.");
    for (const auto i : moved)
        e.why.add (conceptAmountText (i, after.amounts[(size_t) i]) + " - " + conceptAt (i).description);

    std::map<juce::String, ModuleReasons, ParamKeyLess> reasons;
    for (const auto& change : changes)
    {
        const auto* spec = findParamSpec (change.id);
        if (spec == nullptr)
            continue;
        auto& r = reasons[spec->module];
        // Uses the state after the request, including its suppressed modules, so a module that has
        // been reset gets no concept reasons.
        const auto contributions = conceptContributions (change.id, after.amounts, &after.suppressed);
        for (const auto& c : contributions)
            if (std::find (r.concepts.begin(), r.concepts.end(), c.conceptIndex) == r.concepts.end())
                r.concepts.push_back (c.conceptIndex);
        // A different base value means the parameter itself was edited, apart from what the
        // concepts add.
        if (std::abs (baseValueOf (after, *spec) - baseValueOf (before, *spec)) > 0.000001f)
        {
            r.directlySet.addIfNotAlreadyThere (spec->name);
            if (! contributions.empty())
                r.stillReceivesMacros = true;
        }
        // Only a new or altered override counts; one carried over with the same value didn't cause
        // this change.
        if (const auto a = after.overrides.find (change.id); a != after.overrides.end())
        {
            const auto b = before.overrides.find (change.id);
            if (b == before.overrides.end() || std::abs (b->second - a->second) > 0.000001f)
                r.pinned.addIfNotAlreadyThere (spec->name);
        }
    }
    for (const auto& info : moduleInfos())
    {
        const auto found = reasons.find (info.id);
        if (found == reasons.end())
            continue;
        const auto& r = found->second;
        const juce::String name (info.longName);
        // Without a moved concept this line is skipped, so a purely direct edit isn't credited to
        // concepts that were already in place.
        if (! r.concepts.empty() && ! moved.empty())
        {
            juce::StringArray texts;
            for (const auto i : r.concepts)
                texts.add (conceptAmountText (i, after.amounts[(size_t) i]));
            e.why.add (name + " moved because " + joinWithAnd (texts) + (texts.size() == 1 ? " reaches it." : " reach it."));
        }
        if (! r.directlySet.isEmpty())
            e.why.add (name + ": " + joinWithAnd (r.directlySet) + " set directly on the base chain"
                       + (r.stillReceivesMacros ? "; the macro layer still adds to it." : "."));
        if (! r.pinned.isEmpty())
            e.why.add (name + ": " + joinWithAnd (r.pinned) + " pinned by an explicit instruction, which outranks the macro layer.");
    }
    // Compares suppression itself instead of the change list, so a reset is reported even when no
    // value of the module moved.
    for (const auto& info : moduleInfos())
    {
        const bool wasReset = before.suppressed.count (info.id) > 0;
        const bool isReset = after.suppressed.count (info.id) > 0;
        const juce::String name (info.longName);
        if (wasReset && ! isReset)
            e.why.add (name + " follows the concept layer again.");
        else if (isReset && ! wasReset)
        {
            auto line = name + " no longer follows the concept layer, so it stays where this reset put it";
            juce::StringArray labels;
            // Passing nullptr ignores suppression on purpose: this module is suppressed now, and
            // with the real set the list of concepts that used to reach it would come back empty.
            for (const auto& spec : paramSpecs())
                if (info.id == juce::String (spec.module))
                    for (const auto& c : conceptContributions (spec.id, after.amounts, nullptr))
                        labels.addIfNotAlreadyThere (conceptLabelAt (c.conceptIndex));
            if (! labels.isEmpty())
                line << " - " << joinWithAnd (labels) << " still reach the rest of the chain";
            e.why.add (line + ".");
        }
    }

    if (changes.empty())
        e.why.add ("Nothing changed - the chain is already where this request would put it.");

    // Each note in force is reported, but only parameters that were not already held before the
    // request are named as held back.
    for (const auto& entry : outcome.notesAfter.entries)
    {
        juce::StringArray heldBack;
        for (const auto& id : entry.ids)
            if (! noteHolds (outcome.notesBefore, id))
                if (const auto* spec = findParamSpec (id))
                    heldBack.add (spec->name);
        e.limits.add (heldBack.isEmpty() ? entry.text : entry.text + " (" + joinWithAnd (heldBack) + " held back)");
    }
    // The reverse case: a parameter held before and free now may move although nobody asked for
    // it. If the trim had kept output gain at 4 and it now returns to 6, the line says it rose.
    for (const auto& entry : outcome.notesBefore.entries)
    {
        juce::StringArray released;
        for (const auto& id : entry.ids)
        {
            if (noteHolds (outcome.notesAfter, id))
                continue;
            const auto* spec = findParamSpec (id);
            // A released parameter is mentioned only if it is among the changes, since otherwise
            // there is no movement to explain.
            const auto change = std::find_if (changes.begin(), changes.end(), [&id] (const ParamChange& c) { return c.id == id; });
            if (spec != nullptr && change != changes.end())
                released.add (juce::String (spec->name) + " " + (change->before < change->after ? "rose" : "fell"));
        }
        if (! released.isEmpty())
            e.limits.add ("The " + entry.key + " no longer applies, so " + joinWithAnd (released) + " - that movement is the guard letting go, not the request asking for it.");
    }

    // Built last because it repeats the finished lists; empty sections are left out along with
    // their headings.
    e.text = e.title + "\n";
    if (e.changes.isNotEmpty())
        e.text << "\n" << e.changes;
    if (! e.why.isEmpty())
    {
        e.text << "\nWhy\n";
        for (const auto& line : e.why)
            e.text << "  - " << line << "\n";
    }
    if (! e.limits.isEmpty())
    {
        e.text << "\nEngineering limits applied\n";
        for (const auto& line : e.limits)
            e.text << "  ! " << line << "\n";
    }
    return e;
}

} // namespace zarvik::ai
