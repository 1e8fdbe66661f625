/*
 * Gives each effect its fixed index and derives the key lists and the default order from that
 * numbering. The 24 base keys come from a table, and the numbered instances are generated behind
 * them. Each list is a function-local static, built once on first use and then shared by
 * reference, so later calls neither allocate nor lock out readers. The shorter lists and the
 * default order are built through effectKeys, which fills the full table first if needed.
 */
#include "processor/EffectKeys.h"

namespace zarvik
{
namespace
{
// A key's position here is its effect index. The seven single effects must stay in front, because
// every index from firstMultiInstanceIndex on is treated as a kind with four instances.
const char* const baseKeys[firstExtraInstanceIndex] = {
    "pitch", "comp", "comp2", "limiter", "demon", "width", "ghost",
    "pre1073", "eqp1a", "distress", "cl1b", "ce1", "echo201", "verb224", "curve",
    "tdeess", "tair", "tape", "spool", "lumen", "tlim", "clip", "voices", "e4000"
};

// The default order names base keys only; every multi-instance kind expands in place.
const char* const defaultBaseOrder[firstExtraInstanceIndex] = {
    "pitch", "pre1073", "curve", "tdeess", "comp", "e4000", "eqp1a", "comp2", "cl1b", "distress", "tape", "tair",
    "limiter", "demon", "clip", "width", "voices", "echo201", "spool", "ce1", "verb224", "lumen", "ghost", "tlim"
};
} // namespace

const juce::StringArray& effectKeys()
{
    static const juce::StringArray keys = []
    {
        juce::StringArray k;
        for (auto* key : baseKeys)
            k.add (key);
        for (int i = firstExtraInstanceIndex; i < numEffects; ++i)
        {
            // Instances run in rounds of 17, the reverse of instanceEffectIndex: index 24 gives
            // kind 0, instance 2 ("pre1073x2"), 41 gives "pre1073x3", and 74 gives kind 16,
            // instance 4 ("e4000x4").
            const int kind = (i - firstExtraInstanceIndex) % numMultiInstanceKinds;
            const int instance = 2 + (i - firstExtraInstanceIndex) / numMultiInstanceKinds;
            k.add (juce::String (baseKeys[firstMultiInstanceIndex + kind]) + "x" + juce::String (instance));
        }
        return k;
    }();
    return keys;
}

int effectKeyIndex (const juce::String& key)
{
    const auto& keys = effectKeys();
    for (int i = 0; i < keys.size(); ++i)
        if (keys[i] == key)
            return i;
    return -1;
}

const juce::StringArray& firstInstanceKeys()
{
    static const juce::StringArray keys = []
    {
        juce::StringArray k;
        for (int i = firstMultiInstanceIndex; i < firstExtraInstanceIndex; ++i)
            k.add (effectKeys()[i]);
        return k;
    }();
    return keys;
}

const juce::StringArray& extraInstanceKeys()
{
    static const juce::StringArray keys = []
    {
        juce::StringArray k;
        for (int i = firstExtraInstanceIndex; i < numEffects; ++i)
            k.add (effectKeys()[i]);
        return k;
    }();
    return keys;
}

const std::array<int, numEffects>& defaultEffectOrder()
{
    static const std::array<int, numEffects> order = []
    {
        std::array<int, numEffects> o {};
        int n = 0;
        for (auto* key : defaultBaseOrder)
        {
            // Each name in defaultBaseOrder must also be in baseKeys, since an unknown key would
            // yield -1 as its index.
            const int index = effectKeyIndex (key);
            o[(size_t) n++] = index;
            // "pre1073" has index 7, so 24, 41 and 58 follow it directly. Seven single effects and
            // 17 kinds of four fill exactly 75 places.
            if (index >= firstMultiInstanceIndex)
                for (int instance = 2; instance <= 4; ++instance)
                    o[(size_t) n++] = instanceEffectIndex (index - firstMultiInstanceIndex, instance);
        }
        jassert (n == numEffects);
        return o;
    }();
    return order;
}

} // namespace zarvik
