/*
 * Turns a base preset plus a set of concept amounts into a finished parameter document. A lookup
 * index is built once from the parameter, concept and module tables, and resolve then works on
 * plain arrays indexed by table position. It layers concept moves over base values, then explicit
 * overrides, then clamping, then the rules for switched-off modules, added gain and the limiter
 * ceiling. That order matters, since the later steps overrule the earlier ones. The free functions
 * apply the same module and gain rules to whole documents, or report which concepts reach a
 * parameter.
 */
#include "ai/ChainIntent.h"

#include "params/ParamSpec.h"

#include <algorithm>
#include <cmath>

namespace zarvik::ai
{
namespace
{
/** Table facts the resolver needs per call, worked out once so no call scans the table per parameter. */
struct ResolverIndex
{
    // Resolved documents copy these strings, and copies of a juce::String share one text buffer,
    // which is what lets resolve match keys by pointer.
    std::vector<juce::String> ids;              // by table index
    // This order must agree with the key order of a document's values, because resolve walks both
    // side by side.
    std::vector<int> byId;                      // table indices in id order
    std::vector<std::vector<int>> moveIndex;    // per concept, per move: table index or -1
    struct Module
    {
        juce::String id;
        int enableIndex = -1;
        std::vector<int> params; // table indices, the on-switch excluded
    };
    std::vector<Module> switchedModules;        // module rows with an on-switch, table order
    std::map<juce::String, std::vector<int>, ParamKeyLess> paramsOfModule;
    // A negative index means the table has no such parameter, so it must be tested before it is
    // used as a subscript.
    int makeupIndex = -1, gainIndex = -1, ceilingIndex = -1, compEnableIndex = -1;
    // Separates a missing compressor module, whose makeup counts as zero, from one without an
    // on-switch, whose makeup counts at all times. Both leave compEnableIndex at -1.
    bool compKnown = false;

    ResolverIndex()
    {
        const auto& specs = paramSpecs();
        // The ids have to be complete before the sort below, since its comparator reads them.
        for (const auto& spec : specs)
            ids.emplace_back (spec.id);
        byId.resize (specs.size());
        for (size_t i = 0; i < specs.size(); ++i)
            byId[i] = (int) i;
        std::sort (byId.begin(), byId.end(), [this] (int a, int b) { return ParamKeyLess::compareKeys (ids[(size_t) a], ids[(size_t) b]) < 0; });

        for (const auto& row : conceptTable())
        {
            // Unknown parameters keep their -1 entry instead of being dropped, so that position k
            // here still matches move k of the concept.
            std::vector<int> indices;
            for (const auto& move : row.moves)
                indices.push_back (paramSpecIndex (move.paramId));
            moveIndex.push_back (std::move (indices));
        }

        // Filled before the module loop, which takes its parameter lists from this map.
        for (size_t i = 0; i < specs.size(); ++i)
            paramsOfModule[specs[i].module].push_back ((int) i);
        for (const auto& info : moduleInfos())
        {
            // A module without an on-switch can never be off, so it needs no restoring and is left
            // out.
            if (info.enableParam == nullptr)
                continue;
            Module m;
            m.id = info.id;
            m.enableIndex = paramSpecIndex (info.enableParam);
            // The switch itself stays out of the list; otherwise restoring a switched-off module
            // would also overwrite the value that turned it off.
            for (const auto i : paramsOfModule[info.id])
                if (i != m.enableIndex)
                    m.params.push_back (i);
            switchedModules.push_back (std::move (m));
        }

        makeupIndex = paramSpecIndex ("comp_makeup_db");
        gainIndex = paramSpecIndex ("out_gain_db");
        ceilingIndex = paramSpecIndex ("lim_ceiling_db");
        if (const auto* comp = findModuleInfo ("comp"))
        {
            compKnown = true;
            compEnableIndex = comp->enableParam != nullptr ? paramSpecIndex (comp->enableParam) : -1;
        }
    }
};

const ResolverIndex& resolverIndex()
{
    static const ResolverIndex index;
    return index;
}

// Brings a value into the form its parameter type allows. The finite test comes first because NaN
// would pass straight through the clamp. Choices round to a whole index from 0 to numChoices - 1,
// so 1.7 becomes 2, and switches become exactly 0 or 1 with 0.5 counting as on.
float normalised (const ParamSpec& spec, float value)
{
    if (! std::isfinite (value))
        value = spec.defaultValue;
    value = juce::jlimit (spec.minValue, spec.maxValue, value);
    if (spec.type == paramChoice)
        return juce::jlimit (0.0f, (float) juce::jmax (0, spec.numChoices - 1), std::nearbyint (value));
    if (spec.type == paramBool)
        return value >= 0.5f ? 1.0f : 0.0f;
    return value;
}

/** The budget's decision for one set of values. */
struct BudgetTrim
{
    bool over = false;
    // The sum before trimming, filled in even when nothing is cut.
    float total = 0.0f;
    float makeupCut = 0.0f;
    float gainCut = 0.0f;
};

// Cuts makeup first and output gain only for what is left. If the budget were 6 dB, makeup 2 and
// gain 7 give a total of 9 and an excess of 3, so makeup loses 2 and gain loses 1. An explicitly
// set gain turns the trim off.
BudgetTrim budgetFor (float makeup, float gain, bool explicitlySet)
{
    BudgetTrim trim;
    // Negative output gain counts as zero, so it can't buy room for more makeup: gain -6 with
    // makeup 8 totals 8, not 2.
    trim.total = juce::jmax (0.0f, gain) + makeup;
    if (trim.total <= addedGainBudgetDb || explicitlySet)
        return trim;
    trim.over = true;
    const float excess = trim.total - addedGainBudgetDb;
    // Negative makeup gives a cut of zero here, which leaves the whole excess to the output gain.
    trim.makeupCut = juce::jmax (0.0f, juce::jmin (makeup, excess));
    trim.gainCut = juce::jmax (0.0f, excess - trim.makeupCut);
    return trim;
}

void noteBudget (ResolveNotes* notes, const BudgetTrim& trim)
{
    if (notes == nullptr || ! trim.over)
        return;
    const auto text = "Added-gain budget: " + juce::String (trim.total, 1) + " dB trimmed to "
                    + juce::String (addedGainBudgetDb, 1) + " dB";
    // The ids name just the parameters that were cut; the change explanation compares them before
    // and after a request to tell what was held back or let go.
    ResolveNote note { "added-gain budget", text, {} };
    if (trim.makeupCut > 0.0f)
        note.ids.add ("comp_makeup_db");
    if (trim.gainCut > 0.0f)
        note.ids.add ("out_gain_db");
    notes->lines.add (text);
    notes->entries.push_back (std::move (note));
}

} // namespace

// Either of the two parameters is enough, and it lifts the trim from both.
bool explicitGainHeld (const IdSet* explicitParams)
{
    return explicitParams != nullptr && (explicitParams->count ("out_gain_db") > 0 || explicitParams->count ("comp_makeup_db") > 0);
}

//==============================================================================
bool moduleIsSuppressed (const IdSet* suppressed, const juce::String& paramId)
{
    // Skips the table lookup in the common case. An id the table doesn't know is never suppressed.
    if (suppressed == nullptr || suppressed->empty())
        return false;
    const auto* spec = findParamSpec (paramId);
    return spec != nullptr && suppressed->count (spec->module) > 0;
}

float documentValueOr (const PresetDocument& document, const juce::String& id, float fallback)
{
    const auto found = document.values.find (id);
    return found != document.values.end() ? found->second : fallback;
}

std::vector<ConceptContribution> conceptContributions (const juce::String& paramId, const ConceptAmounts& amounts, const IdSet* suppressed)
{
    std::vector<ConceptContribution> list;
    if (moduleIsSuppressed (suppressed, paramId))
        return list;
    // Contributions are listed one by one, not summed, so a concept with two moves on this
    // parameter appears twice. Effects of a millionth or less are dropped as no effect.
    for (const auto& [index, amount] : sparseConceptAmounts (amounts))
        for (const auto& move : conceptAt (index).moves)
            if (paramId == move.paramId)
                if (const auto v = conceptMoveValue (move, amount); std::abs (v) > 1.0e-6f)
                    list.push_back ({ index, v, move.kind });
    return list;
}

// Puts the parameters of each switched-off module back to their base values, or to the table
// default where the base has none. A switch missing from the document counts as off.
void restoreDisabledModules (PresetDocument& resolved, const PresetDocument& base)
{
    const auto& index = resolverIndex();
    const auto& specs = paramSpecs();
    for (const auto& m : index.switchedModules)
    {
        if (documentValueOr (resolved, index.ids[(size_t) m.enableIndex], 0.0f) >= 0.5f)
            continue;
        for (const auto i : m.params)
            resolved.values[index.ids[(size_t) i]] = documentValueOr (base, index.ids[(size_t) i], specs[(size_t) i].defaultValue);
    }
}

// The document counterpart of the last steps in resolve: it trims the two gains in place and then
// takes the limiter ceiling from the base again.
void applyGainBudget (PresetDocument& resolved, const PresetDocument& base, ResolveNotes* notes, const IdSet* explicitParams)
{
    const auto& index = resolverIndex();
    float makeup = 0.0f;
    // A compressor that is off adds no gain, so its makeup counts as zero and is left untrimmed.
    if (index.compKnown && (index.compEnableIndex < 0 || documentValueOr (resolved, index.ids[(size_t) index.compEnableIndex], 0.0f) >= 0.5f))
        makeup = resolved.values["comp_makeup_db"];
    const auto gainFound = resolved.values.find ("out_gain_db");
    const float gain = gainFound != resolved.values.end() ? gainFound->second : 0.0f;

    const auto trim = budgetFor (makeup, gain, explicitGainHeld (explicitParams));
    if (trim.makeupCut > 0.0f)
        resolved.values["comp_makeup_db"] -= trim.makeupCut;
    if (trim.gainCut > 0.0f)
        resolved.values["out_gain_db"] -= trim.gainCut;
    noteBudget (notes, trim);

    const auto* ceiling = findParamSpec ("lim_ceiling_db");
    resolved.values["lim_ceiling_db"] = documentValueOr (base, "lim_ceiling_db", ceiling != nullptr ? ceiling->defaultValue : 0.0f);
}

//==============================================================================
PresetDocument ChainIntent::resolve (const PresetDocument& base, const ConceptAmounts& amounts, ResolveNotes* notes,
                                     const ParamMap* overrides, const IdSet* suppressed, const IdSet* explicitParams)
{
    // The stages below share one set of arrays of size n, all indexed by table position; ids come
    // back into play only for overrides and for the final document.
    const auto& index = resolverIndex();
    const auto& specs = paramSpecs();
    const auto n = specs.size();

    // Base values by table index; a saved value that is not finite counts as missing.
    std::vector<float> baseValues (n);
    {
        // A base that came from an earlier resolution shares the index's key texts, so the
        // pointer test settles most keys without comparing characters.
        const auto sameText = [] (const juce::String& a, const juce::String& b) noexcept
        { return a.getCharPointer().getAddress() == b.getCharPointer().getAddress(); };
        // A single forward pass over two sorted sequences. With base keys a and c and table keys
        // a, b and c, the iterator stops at c while b is looked up, so b takes its default and c
        // is still found next. Base keys unknown to the table are passed over and don't reach the
        // result.
        auto it = base.values.begin();
        for (const auto i : index.byId)
        {
            const auto& id = index.ids[(size_t) i];
            int order = 1;
            while (it != base.values.end() && (order = sameText (it->first, id) ? 0 : ParamKeyLess::compareKeys (it->first, id)) < 0)
                ++it;
            const bool present = it != base.values.end() && order == 0 && std::isfinite (it->second);
            baseValues[(size_t) i] = present ? it->second : specs[(size_t) i].defaultValue;
        }
    }
    // The untouched copy in baseValues is needed later for switched-off modules and the ceiling.
    auto values = baseValues;

    // Moves are collected per parameter first and applied together afterwards, so an add is not
    // scaled differently depending on which concept came first.
    std::vector<float> addSum (n, 0.0f), octaveSum (n, 0.0f), setValue (n, 0.0f);
    std::vector<char> hasSet (n, 0);
    const bool anySuppressed = suppressed != nullptr && ! suppressed->empty();
    for (const auto& [conceptIndex, amount] : sparseConceptAmounts (amounts))
    {
        const auto& moves = conceptAt (conceptIndex).moves;
        const auto& moveIndex = index.moveIndex[(size_t) conceptIndex];
        for (size_t k = 0; k < moves.size(); ++k)
        {
            const auto i = moveIndex[k];
            if (i < 0 || (anySuppressed && suppressed->count (specs[(size_t) i].module) > 0))
                continue;
            const auto& move = moves[k];
            switch (move.kind)
            {
                case moveAdd: addSum[(size_t) i] += conceptMoveValue (move, amount); break;
                case moveOctaves: octaveSum[(size_t) i] += conceptMoveValue (move, amount); break;
                case moveSet:
                {
                    // A set move acts only from its threshold on: with a threshold of 0.5, an
                    // amount of 50 gives h = 0.5 and applies plusValue, while -30 gives 0.3 in
                    // size and does nothing. Targets below -1.0e8 are ignored. If two concepts set
                    // the same parameter, the later one wins.
                    const float h = amount / 100.0f;
                    const float s = h > 0.0f ? move.plusValue : move.minusValue;
                    if (s >= -1.0e8f && std::abs (h) >= move.threshold)
                    {
                        setValue[(size_t) i] = s;
                        hasSet[(size_t) i] = 1;
                    }
                    break;
                }
                default: break;
            }
        }
    }
    for (size_t i = 0; i < n; ++i)
    {
        // Adds come before octaves, and a set value replaces both. Base 1000 with adds of 200 and
        // octave moves of 0.5 and 0.5 gives 1200 * 2 = 2400.
        values[i] += addSum[i];
        if (octaveSum[i] != 0.0f)
            values[i] *= std::exp2 (octaveSum[i]);
        if (hasSet[i] != 0)
            values[i] = setValue[i];
    }

    // Overrides replace whatever the concepts produced. They go in before clamping and before the
    // switch test, so they are held to the parameter's range and can themselves turn a module on
    // or off.
    if (overrides != nullptr)
        for (const auto& [id, value] : *overrides)
            if (const auto i = paramSpecIndex (id); i >= 0 && std::isfinite (value))
                values[(size_t) i] = value;

    // Clamping has to precede the budget, which should count the gain a parameter can really hold.
    for (size_t i = 0; i < n; ++i)
        values[i] = normalised (specs[i], values[i]);

    // Switched-off modules carry no concept moves.
    for (const auto& m : index.switchedModules)
        if (values[(size_t) m.enableIndex] < 0.5f)
            for (const auto i : m.params)
                values[(size_t) i] = baseValues[(size_t) i];

    if (index.makeupIndex >= 0 && index.gainIndex >= 0)
    {
        float makeup = 0.0f;
        if (index.compKnown && (index.compEnableIndex < 0 || values[(size_t) index.compEnableIndex] >= 0.5f))
            makeup = values[(size_t) index.makeupIndex];
        const auto trim = budgetFor (makeup, values[(size_t) index.gainIndex], explicitGainHeld (explicitParams));
        // Both cuts are zero when nothing is over budget, so the subtraction needs no test.
        values[(size_t) index.makeupIndex] -= trim.makeupCut;
        values[(size_t) index.gainIndex] -= trim.gainCut;
        noteBudget (notes, trim);
    }
    // Runs after concepts and overrides, so neither of them moves the ceiling away from the base.
    if (index.ceilingIndex >= 0)
        values[(size_t) index.ceilingIndex] = baseValues[(size_t) index.ceilingIndex];

    PresetDocument resolved;
    resolved.name = base.name;
    // Walking byId yields keys in ascending order, so each insertion lands at the end as hinted.
    // Values are normalised once more because those copied back from the base have not been
    // clamped yet.
    resolved.values.reserve (index.byId.size());
    for (const auto i : index.byId)
        resolved.values.emplace_hint (resolved.values.end(), index.ids[(size_t) i], normalised (specs[(size_t) i], values[(size_t) i]));
    return resolved;
}

} // namespace zarvik::ai
