/*
 * Keeps the intent behind the chain's values and works out what a user's word names.
 * `resolvedState` turns the base, amounts, overrides and id sets into a document and caches it
 * until one of those inputs differs, so writers need no invalidation call. `absorbManualEdits`
 * runs the other way: it compares the live parameters with the resolved document and moves the
 * difference into the base. The lock can be taken again by the thread that holds it, and methods
 * here rely on that when they call each other.
 */
#include "ai/ChainIntent.h"

#include "params/ParamSpec.h"

#include <cmath>
#include <utility>
#include <cstring>

namespace zarvik::ai
{
namespace
{
/** Lower-cased display names to the first spec id that carries them, built once. */
const std::map<juce::String, juce::String, ParamKeyLess>& displayNameIndex()
{
    static const auto index = []
    {
        std::map<juce::String, juce::String, ParamKeyLess> m;
        for (const auto& spec : paramSpecs())
            m.emplace (juce::String (spec.name).toLowerCase(), juce::String (spec.id));
        return m;
    }();
    return index;
}

/** Keys copied from one map into another share their text, so most comparisons end at the pointer. */
bool sameIntentKey (const juce::String& a, const juce::String& b) noexcept
{
    return a.getCharPointer().getAddress() == b.getCharPointer().getAddress() || a == b;
}

/** Bitwise, so a NaN compares equal to itself and the cache is not refilled for nothing. */
bool sameIntentValue (float a, float b) noexcept
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

bool sameIntentMap (const ParamMap& a, const ParamMap& b) noexcept
{
    if (a.sharesEntriesWith (b))
        return true;
    // Equal sizes let the loop below test only `x` against its end. Both maps are in key order, so
    // equal maps line up pair by pair; values go first because they are cheaper to compare than
    // text.
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (! sameIntentValue (x->second, y->second) || ! sameIntentKey (x->first, y->first))
            return false;
    return true;
}

bool sameIntentSet (const IdSet& a, const IdSet& b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (! sameIntentKey (*x, *y))
            return false;
    return true;
}

/** A concept amount as every writer stores it: finite and within -100..100. */
float cleanAmount (float amount) noexcept
{
    // Clamping alone would let a NaN through, so the finite test decides first: NaN becomes 0, 150
    // becomes 100.
    return std::isfinite (amount) ? juce::jlimit (-100.0f, 100.0f, amount) : 0.0f;
}
} // namespace

//==============================================================================
bool resolveModuleWord (const juce::String& word, TargetRef& ref)
{
    const auto w = word.trim().toLowerCase();
    if (w.isEmpty())
        return false;
    juce::String found;
    if (const auto* info = findModuleInfo (w))
        found = info->id;
    if (found.isEmpty())
        for (const auto& alias : moduleAliases())
            if (w == alias.word)
            {
                found = alias.id;
                break;
            }
    if (found.isEmpty())
        for (const auto& info : moduleInfos())
            if (info.label != nullptr && w.equalsIgnoreCase (juce::String::fromUTF8 (info.label)))
            {
                found = info.id;
                break;
            }
    if (found.isEmpty())
        return false;
    // `ref` is written only after a hit, so a failed call leaves it as it was; `resolveTarget`
    // depends on that to go on with an empty one.
    ref.kind = TargetRef::kindModule;
    ref.moduleId = found;
    return true;
}

TargetRef resolveTarget (const juce::String& word, int mode)
{
    TargetRef ref;
    const auto w = word.trim().toLowerCase();
    if (w.isEmpty())
        return ref;
    // In this mode a word naming both a module and a concept or control goes to the module; in the
    // other modes modules are tried last.
    if (mode == (int) IntentKind::bypass && resolveModuleWord (w, ref))
        return ref;
    if (const auto* row = findConcept (w))
    {
        ref.kind = TargetRef::kindConcept;
        ref.conceptIndex = row->index;
        return ref;
    }
    if (findParamSpec (w) != nullptr)
    {
        ref.kind = TargetRef::kindControl;
        ref.controlId = w;
        return ref;
    }
    for (const auto& alias : controlAliases())
        if (w == alias.word)
        {
            ref.kind = TargetRef::kindControl;
            ref.controlId = alias.id;
            return ref;
        }
    if (const auto found = displayNameIndex().find (w); found != displayNameIndex().end())
    {
        ref.kind = TargetRef::kindControl;
        ref.controlId = found->second;
        return ref;
    }
    resolveModuleWord (w, ref);
    return ref;
}

//==============================================================================
ChainIntent::ChainIntent (ChangeHistory& h, juce::AudioProcessorValueTreeState& p)
    : base (PresetDocument::fromParameters (p, {})), history (h), parameters (p)
{
}

IntentState ChainIntent::captureState() const
{
    const juce::ScopedLock sl (lock);
    // Filled by position, so the order must follow `IntentState`, which differs from the field
    // order of this class. The two id sets share a type, as do the two preset strings, and
    // swapping them would still compile.
    return { base, amounts, presetId, presetName, overrides, suppressed, explicitParams };
}

void ChainIntent::takeState (const IntentState& state)
{
    const juce::ScopedLock sl (lock);
    base = state.base;
    for (size_t i = 0; i < amounts.size(); ++i)
        amounts[i] = cleanAmount (state.amounts[i]);
    presetId = state.presetId;
    presetName = state.presetName;
    overrides = state.overrides;
    suppressed = state.suppressed;
    explicitParams = state.explicitParams;
}

void ChainIntent::restoreState (const IntentState& state)
{
    takeState (state);
}

PresetDocument ChainIntent::resolveCurrent() const
{
    return resolvedState()->document;
}

std::shared_ptr<const ResolvedIntent> ChainIntent::resolvedState() const
{
    const juce::ScopedLock sl (lock);
    // The preset id and name are absent because `resolve` does not take them. An input added to
    // `resolve` has to be compared here and recorded below, or a stale document would be returned.
    const bool unchanged = resolvedCache != nullptr
                           && std::memcmp (amounts.data(), resolvedInputs.amounts.data(), sizeof (float) * amounts.size()) == 0
                           && sameIntentKey (base.name, resolvedInputs.base.name)
                           && sameIntentMap (overrides, resolvedInputs.overrides)
                           && sameIntentSet (suppressed, resolvedInputs.suppressed)
                           && sameIntentSet (explicitParams, resolvedInputs.explicitParams)
                           && sameIntentMap (base.values, resolvedInputs.base.values);
    if (unchanged)
        return resolvedCache;

    // A new object each time, since callers may still hold the previous one and read it outside
    // the lock.
    auto fresh = std::make_shared<ResolvedIntent>();
    fresh->document = resolve (base, amounts, &fresh->notes, &overrides, &suppressed, &explicitParams);
    resolvedCache = std::move (fresh);
    resolvedInputs.base.name = base.name;
    resolvedInputs.base.values = base.values;
    resolvedInputs.amounts = amounts;
    resolvedInputs.overrides = overrides;
    resolvedInputs.suppressed = suppressed;
    resolvedInputs.explicitParams = explicitParams;
    return resolvedCache;
}

bool ChainIntent::resolvesLikeCurrent (const ParamMap& overrideMap, const IdSet& suppressedSet, const IdSet& explicitSet) const
{
    // Base and amounts are not compared, so true only means that these three inputs would not
    // change the result.
    const juce::ScopedLock sl (lock);
    // Explicit parameters reach the resolution only through the gain budget.
    return sameIntentMap (overrideMap, overrides) && sameIntentSet (suppressedSet, suppressed)
           && explicitGainHeld (&explicitSet) == explicitGainHeld (&explicitParams);
}

void ChainIntent::keepResolution (const IntentOutcome& committed) const
{
    // A staged outcome carries its state's resolution; taking it saves resolving the state
    // again on the next read. Only when the fields took the state unchanged (amounts are cleaned
    // on the way in).
    const juce::ScopedLock sl (lock);
    // An outcome staged with an amount of 120 is stored as 100, so the test fails, the cache is
    // left alone and `resolvedState` resolves when next asked.
    const auto& after = committed.after;
    if (std::memcmp (amounts.data(), after.amounts.data(), sizeof (float) * amounts.size()) != 0
        || ! sameIntentKey (base.name, after.base.name) || ! sameIntentMap (base.values, after.base.values)
        || ! sameIntentMap (overrides, after.overrides) || ! sameIntentSet (suppressed, after.suppressed)
        || ! sameIntentSet (explicitParams, after.explicitParams))
        return;
    resolvedCache = std::make_shared<const ResolvedIntent> (ResolvedIntent { committed.resolved, committed.notesAfter });
    resolvedInputs.base.name = base.name;
    resolvedInputs.base.values = base.values;
    resolvedInputs.amounts = amounts;
    resolvedInputs.overrides = overrides;
    resolvedInputs.suppressed = suppressed;
    resolvedInputs.explicitParams = explicitParams;
}

float ChainIntent::currentValue (const juce::String& id) const
{
    if (auto* parameter = history.parameterFor (id))
        return parameter->convertFrom0to1 (parameter->getValue());
    return 0.0f;
}

void ChainIntent::absorbManualEdits()
{
    const juce::ScopedLock sl (lock);
    const auto current = PresetDocument::fromParameters (parameters, {});
    // The shared pointer keeps this resolution fixed while the loop edits the base, so every
    // difference is measured against the same document.
    const auto resolvedNow = resolvedState();
    const auto& resolved = resolvedNow->document.values;
    // Runs after every single write of the chain host, so it reads without searching: both
    // maps are in key order and are walked side by side, and the base is only touched (and
    // made its own) where a value really moved.
    auto r = resolved.begin();
    for (const auto& [id, value] : current.values)
    {
        if (! std::isfinite (value))
            continue;
        // Steps over ids that only the resolved document has. `r` never moves back, which works
        // only while both maps use the same key order.
        while (r != resolved.end() && ParamKeyLess() (r->first, id))
            ++r;
        if (r != resolved.end() && ParamKeyLess::compareKeys (r->first, id) == 0)
        {
            // Only the difference goes into the base, so an additive concept move is not counted
            // twice: base 3 moved by +2 resolves to 5; a parameter set to 6 gives d = 1, the base
            // becomes 4 and resolves to 6 again.
            const float d = value - r->second;
            if (std::abs (d) < 1.0e-4f)
                continue;
            const auto* spec = findParamSpec (id);
            if (spec == nullptr)
                continue;
            auto& b = base.values[id];
            // Clamping can swallow part of the change: base 9 with d = 3 and a maximum of 10 ends
            // at 10.
            b = juce::jlimit (spec->minValue, spec->maxValue, (std::isfinite (b) ? b : spec->defaultValue) + d);
        }
        else
        {
            // The resolution has no value for this id, so there is no move to subtract and the
            // parameter's value is taken whole. The const view lets the lookup run without
            // touching the base.
            const auto& baseValues = std::as_const (base.values);
            const auto b = baseValues.find (id);
            if (b != baseValues.end() && std::abs (b->second - value) <= 1.0e-4f)
                continue;
            const auto* spec = findParamSpec (id);
            if (spec == nullptr)
                continue;
            base.values[id] = juce::jlimit (spec->minValue, spec->maxValue, value);
        }
    }
}

void ChainIntent::setBase (const PresetDocument& document)
{
    const juce::ScopedLock sl (lock);
    base = document;
    // `emplace` leaves the document's own values alone and adds defaults for the rest, so the base
    // has a value for every spec.
    for (const auto& spec : paramSpecs())
        base.values.emplace (juce::String (spec.id), spec.defaultValue);
}

void ChainIntent::setCurrentPreset (const juce::String& id, const juce::String& name)
{
    const juce::ScopedLock sl (lock);
    presetId = id;
    presetName = name;
}

void ChainIntent::rebaseOnCurrent()
{
    const juce::ScopedLock sl (lock);
    base = PresetDocument::fromParameters (parameters, {});
    // The parameters already contain the concept moves, so an amount left standing would apply its
    // move again: base 3 with a move of +2 reads 5, and the next resolve would give 7.
    amounts.fill (0.0f);
    overrides.clear();
    suppressed.clear();
    explicitParams.clear();
    presetId.clear();
    presetName.clear();
}

void ChainIntent::clearMacroLayer()
{
    // Writes no parameter. Until the newly resolved values are written out, the parameters still
    // hold the old moves, and `absorbManualEdits` would take them for manual edits and move them
    // into the base.
    const juce::ScopedLock sl (lock);
    explicitParams.clear();
    amounts.fill (0.0f);
    overrides.clear();
    suppressed.clear();
}

} // namespace zarvik::ai
