#pragma once

#include "ProcessorTestSupport.h"

#include <gtest/gtest.h>

namespace zarvik::test
{

/** The processor's saved state as text. */
inline juce::String saveText (ZarvikProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toString();
}

/** The processor's saved state as a JSON object. */
inline juce::var saveJson (ZarvikProcessor& p)
{
    return juce::JSON::parse (saveText (p));
}

/** Restores a state given as text (UTF-8, no terminating zero). */
inline void restoreText (ZarvikProcessor& p, const juce::String& text)
{
    p.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}

inline void restoreJson (ZarvikProcessor& p, const juce::var& json)
{
    restoreText (p, juce::JSON::toString (json, false, 15));
}

/** A parameter's value in plain units. */
inline float plain (ZarvikProcessor& p, const juce::String& id)
{
    auto* param = p.getState().getParameter (id);
    EXPECT_NE (param, nullptr) << id;
    return param == nullptr ? 0.0f : param->convertFrom0to1 (param->getValue());
}

/** Routes of all 75 effects. */
inline std::vector<int> routesOf (ZarvikProcessor& p)
{
    std::vector<int> routes;
    for (auto& r : p.getChain().sendRoutes)
        routes.push_back (r.load());
    return routes;
}

/** The default order as keys. */
inline juce::StringArray defaultOrderKeys()
{
    juce::StringArray keys;
    for (int e : defaultEffectOrder())
        keys.add (effectKeys()[e]);
    return keys;
}

} // namespace zarvik::test
