#pragma once

#include "processor/EffectKeys.h"

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace zarvik
{

/** The order made from `keys` (each trimmed; words that are no effect key skipped), with every
    missing modelled instance placed right after its predecessor in the default order, or at the
    front when that is missing too. None for a repeated key or a missing built-in effect. */
std::optional<std::array<int, numEffects>> completeEffectOrder (const juce::StringArray& keys);

/** True when `order` holds each of 0..74 exactly once. */
bool isEffectPermutation (const std::array<int, numEffects>& order) noexcept;

/** Bus numbers 1..4 of an array in their first-seen order, then the missing ones ascending. */
juce::Array<int> repairSendOrder (const juce::var& order);

/** Takes the names (trimmed, cut to 24 characters, empty ones ignored) and the bus order of a
    send layout object into `names` and `order`; parts that are absent or not arrays change nothing. */
void applySendLayout (juce::StringArray& names, juce::Array<int>& order, const juce::var& layout);

/** The integer value of a state value: numbers truncated and saturated, booleans 0 or 1, texts
    read as leading digits after an optional sign (0 when there are none); 0 for anything else. */
int integerValueOf (const juce::var& value) noexcept;

/** The taken items of a "send_groups" text ("comp:2,tape:1"): effect index above 0 and bus 0..4. */
std::vector<std::pair<int, int>> parseSendGroups (const juce::String& text);

/** The "send_groups" text of a route table: "key:bus" for every route 1..4, in effect order. */
juce::String sendGroupsText (const std::array<int, numEffects>& routes);

} // namespace zarvik
