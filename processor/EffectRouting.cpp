/*
 * Converts, repairs and stores the effect order, the send routes, the send layout and the list of
 * removed modules. The free functions turn loosely typed or textual state into checked values, and
 * the processor methods publish or copy them. An effect order is completed before it reaches the
 * chain, while routes are written straight into the chain's atomic table, followed by a latency
 * report. Send names, send order and removed modules are shared between callers under layoutLock,
 * and their getters hand out copies.
 */
#include "processor/EffectRouting.h"

#include "processor/DefaultRack.h"
#include "processor/ZarvikProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zarvik
{
namespace
{
constexpr int numBuses = 4;
constexpr int maxSendNameLength = 24;
constexpr float firstSendLevelDb = -27.0f;

int saturate (juce::int64 v) noexcept
{
    return (int) juce::jlimit ((juce::int64) std::numeric_limits<int>::min(), (juce::int64) std::numeric_limits<int>::max(), v);
}

// Accumulates in 64 bits so that a long row of digits saturates instead of overflowing. Reading
// stops at the first character that is no digit: " -12ab" gives -12.
int integerOfText (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 v = 0;
    // The cap is one above the largest int, so that after negation the smallest int, -2147483648,
    // is still reachable; a positive value at the cap is brought down to 2147483647 by saturate.
    for (; *p >= '0' && *p <= '9'; ++p)
        v = juce::jmin ((juce::int64) std::numeric_limits<int>::max() + 1, v * 10 + (*p - '0'));
    return saturate (negative ? -v : v);
}
} // namespace

//==============================================================================
bool isEffectPermutation (const std::array<int, numEffects>& order) noexcept
{
    // As many entries as there are effects, all in range and none repeated, must cover every
    // index, so no separate search for missing ones is needed.
    std::array<bool, numEffects> seen {};
    for (int e : order)
    {
        if (e < 0 || e >= numEffects || seen[(size_t) e])
            return false;
        seen[(size_t) e] = true;
    }
    return true;
}

std::optional<std::array<int, numEffects>> completeEffectOrder (const juce::StringArray& keys)
{
    std::vector<int> list;
    std::array<bool, numEffects> present {};
    for (const auto& key : keys)
    {
        const int index = effectKeyIndex (key.trim());
        if (index < 0)
            continue;
        // A repeated key makes the wanted position ambiguous, so the whole order is refused.
        if (present[(size_t) index])
            return std::nullopt;
        present[(size_t) index] = true;
        list.push_back (index);
    }

    const auto& defaults = defaultEffectOrder();
    // The walk must follow the default order: an instance inserted in one step is the predecessor
    // sought in the next. If only "tape" is listed, "tapex2" goes after it, "tapex3" after
    // "tapex2", and "tapex4" after that, wherever "tape" stands.
    for (size_t pos = 0; pos < defaults.size(); ++pos)
    {
        const int index = defaults[pos];
        if (present[(size_t) index])
            continue;
        if (index < firstMultiInstanceIndex)
            return std::nullopt;

        // The default order keeps a kind's instances together, so the entry before a missing
        // one is its previous instance, or for a first instance the entry the kind follows.
        auto at = list.begin();
        if (pos > 0)
            if (const int before = defaults[pos - 1]; present[(size_t) before])
                at = std::find (list.begin(), list.end(), before) + 1;
        // Inserting can invalidate iterators into the vector, which is why the position is
        // searched afresh for each missing entry.
        list.insert (at, index);
        present[(size_t) index] = true;
    }

    // The size must be checked before the copy, which would otherwise run past the fixed array or
    // leave part of it at 0.
    if (list.size() != (size_t) numEffects)
        return std::nullopt;
    std::array<int, numEffects> order {};
    std::copy (list.begin(), list.end(), order.begin());
    if (! isEffectPermutation (order))
        return std::nullopt;
    return order;
}

// [3, 3, 9, 1] becomes 3, 1, 2, 4: the repeat and the out-of-range 9 are dropped, and the absent
// buses are appended. A value that is no array gives 1, 2, 3, 4.
juce::Array<int> repairSendOrder (const juce::var& order)
{
    juce::Array<int> result;
    if (const auto* items = order.getArray())
        for (const auto& item : *items)
            if (const int bus = integerValueOf (item); bus >= 1 && bus <= numBuses)
                result.addIfNotAlreadyThere (bus);
    for (int bus = 1; bus <= numBuses; ++bus)
        result.addIfNotAlreadyThere (bus);
    return result;
}

void applySendLayout (juce::StringArray& names, juce::Array<int>& order, const juce::var& layout)
{
    if (const auto* items = layout.getProperty ("names", {}).getArray())
    {
        // Names match by position, and surplus entries on either side are left alone. A blank
        // entry keeps the old name, so one name can be changed without knowing the others.
        for (int i = 0; i < names.size() && i < items->size(); ++i)
        {
            const auto name = (*items)[i].toString().trim().substring (0, maxSendNameLength);
            if (name.isNotEmpty())
                names.set (i, name);
        }
    }
    // The array test keeps the current order when the layout has none; repairSendOrder alone would
    // reset it to 1, 2, 3, 4.
    if (const auto orderValue = layout.getProperty ("order", {}); orderValue.isArray())
        order = repairSendOrder (orderValue);
}

int integerValueOf (const juce::var& value) noexcept
{
    if (value.isBool())
        return (bool) value ? 1 : 0;
    if (value.isInt())
        return (int) value;
    if (value.isInt64())
        return saturate ((juce::int64) value);
    if (value.isDouble())
    {
        // NaN needs its own exit because it passes through the limits, and converting it to int is
        // undefined. Limiting before the cast does the same for huge values; -2.7 becomes -2.
        const double d = (double) value;
        if (std::isnan (d))
            return 0;
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), std::trunc (d));
    }
    if (value.isString())
        return integerOfText (value.toString());
    return 0;
}

std::vector<std::pair<int, int>> parseSendGroups (const juce::String& text)
{
    std::vector<std::pair<int, int>> taken;
    juce::StringArray tokens;
    tokens.addTokens (text, ",", "");
    for (const auto& token : tokens)
    {
        const int colon = token.indexOfChar (':');
        const auto key = colon < 0 ? token : token.substring (0, colon);
        // An item without a colon, or without digits after it, reads as bus 0, which is accepted
        // and means no send group.
        const int bus = colon < 0 ? 0 : integerOfText (token.substring (colon + 1));
        const int index = effectKeyIndex (key);
        // Above 0 shuts out both unknown keys (-1) and index 0, "pitch", which cannot be routed to
        // a bus. Keys are not trimmed, so " tape:1" is skipped.
        if (index > 0 && bus >= 0 && bus <= numBuses)
            taken.emplace_back (index, bus);
    }
    return taken;
}

juce::String sendGroupsText (const std::array<int, numEffects>& routes)
{
    juce::StringArray items;
    for (int e = 0; e < numEffects; ++e)
        if (const int bus = routes[(size_t) e]; bus >= 1 && bus <= numBuses)
            items.add (effectKeys()[e] + ":" + juce::String (bus));
    return items.joinIntoString (",");
}

//==============================================================================
juce::StringArray ZarvikProcessor::getEffectOrder() const
{
    std::array<int, numEffects> order {};
    // When the chain yields no order, the default one is reported, so callers get a full list of
    // keys either way.
    if (! chain.readEffectOrder (order))
        order = defaultEffectOrder();
    juce::StringArray keys;
    for (int e : order)
        keys.add (effectKeys()[e]);
    return keys;
}

bool ZarvikProcessor::setEffectOrder (const juce::StringArray& keys)
{
    const auto order = completeEffectOrder (keys);
    if (! order)
        return false;
    // Completing the order needs no shared state and is done before locking; the lock keeps this
    // publication and publishDefaultOrder from overlapping.
    const juce::ScopedLock sl (layoutLock);
    return chain.publishEffectOrder (*order);
}

bool ZarvikProcessor::publishDefaultOrder() noexcept
{
    const juce::ScopedLock sl (layoutLock);
    return chain.publishEffectOrder (defaultEffectOrder());
}

void ZarvikProcessor::reportRoutingLatency()
{
    // The host is told the sum of the hosted rack's latency and the chain's own, so this has to
    // run again after a change to either.
    setLatencySamples (hostedRack.totalLatency.load() + chain.latencySamples());
    mixerLatencyDirty.exchange (true);
}

bool ZarvikProcessor::setSendRoute (const juce::String& key, int route)
{
    const int index = effectKeyIndex (key);
    // As unsigned, a negative route becomes a very large number, so one comparison checks for 0 to
    // 4.
    const bool taken = index > 0 && (unsigned) route <= (unsigned) numBuses;
    if (taken)
        chain.sendRoutes[(size_t) index].store (route, std::memory_order_relaxed);
    // The latency is reported after a refused route as well; the return value alone tells whether
    // the route was stored.
    reportRoutingLatency();
    return taken;
}

bool ZarvikProcessor::setSendGroup (const juce::String& key, int bus)
{
    // Must be determined before the route is set, since afterwards the bus would hold this very
    // effect. Bus 0 never counts as empty, and an effect already on the bus makes it occupied.
    bool busWasEmpty = bus > 0;
    for (const auto& route : chain.sendRoutes)
        busWasEmpty = busWasEmpty && route.load (std::memory_order_relaxed) != bus;

    const bool taken = setSendRoute (key, bus);
    // Only the first effect on an empty bus sets its level: routing to an empty bus 2 sets
    // "send2_level" to -27. Later additions leave the level as the user has it.
    if (taken && busWasEmpty)
        applyPlainValues (state, { { "send" + juce::String (bus) + "_level", firstSendLevelDb } });
    return taken;
}

juce::var ZarvikProcessor::getSendGroups() const
{
    juce::DynamicObject::Ptr groups (new juce::DynamicObject());
    // Effects on route 0 are left out, so a key missing from the result means that the effect is
    // on no bus.
    for (int e = 0; e < numEffects; ++e)
        if (const int bus = chain.sendRoutes[(size_t) e].load (std::memory_order_relaxed); bus >= 1)
            groups->setProperty (effectKeys()[e], bus);
    return juce::var (groups.get());
}

juce::var ZarvikProcessor::getSendLayout() const
{
    juce::Array<juce::var> names, order;
    {
        // Both lists are copied under one lock so that they belong to the same layout; the result
        // object is built after its release.
        const juce::ScopedLock sl (layoutLock);
        for (const auto& name : sendNames)
            names.add (name);
        for (int bus : sendOrder)
            order.add (bus);
    }
    juce::DynamicObject::Ptr layout (new juce::DynamicObject());
    layout->setProperty ("names", names);
    layout->setProperty ("order", order);
    return juce::var (layout.get());
}

void ZarvikProcessor::setSendLayout (const juce::var& layout)
{
    const juce::ScopedLock sl (layoutLock);
    applySendLayout (sendNames, sendOrder, layout);
}

void ZarvikProcessor::restoreEnabledModules()
{
    // Works on a copy so that the parameters are read without holding layoutLock. A key with no
    // "_on" parameter is never collected and stays removed.
    const auto removed = getRemovedModules();
    juce::StringArray enabled;
    for (const auto& key : removed)
        if (auto* sw = state.getParameter (key + "_on"))
            if (sw->convertFrom0to1 (sw->getValue()) >= 0.5f)
                enabled.add (key);

    const juce::ScopedLock sl (layoutLock);
    // The list may have changed since the copy, so entries are matched by key and not by position.
    // Counting down keeps the indices still to be visited valid after a removal.
    for (int i = removedModules.size(); --i >= 0;)
        if (enabled.contains (removedModules[i]))
            removedModules.remove (i);
}

juce::StringArray ZarvikProcessor::getRemovedModules() const
{
    const juce::ScopedLock sl (layoutLock);
    return removedModules;
}

// Repeating a call changes nothing: a key is listed once at most, and removing an absent key has
// no effect.
void ZarvikProcessor::setModuleRemoved (const juce::String& key, bool removed)
{
    const juce::ScopedLock sl (layoutLock);
    if (removed)
        removedModules.addIfNotAlreadyThere (key);
    else
        removedModules.removeString (key);
}

juce::StringArray ZarvikProcessor::getSendNames() const
{
    const juce::ScopedLock sl (layoutLock);
    return sendNames;
}

// Returned by value, so the caller can go through the order after the lock is released while
// setSendLayout replaces it.
juce::Array<int> ZarvikProcessor::getSendOrder() const
{
    const juce::ScopedLock sl (layoutLock);
    return sendOrder;
}

} // namespace zarvik
