/*
 * Decides whether a request goes to the chain agent (true) or stays with the fixed rules (false).
 * The clause is brought to one spelling, then tested against phrase lists and the names of the
 * loaded plug-ins; the first test that applies settles it. The order matters: the question of
 * where a mix level should sit comes first, because it could otherwise match a later test by
 * naming a reverb or by its question mark.
 */
#include "ai/ChainAgent.h"

namespace zarvik::ai
{
namespace
{
bool routingHoldsAny (const juce::String& t, std::initializer_list<const char*> words)
{
    for (const auto* w : words)
        if (t.contains (w))
            return true;
    return false;
}

/** A loaded plug-in's name as the user would say it: without the maker in brackets, lower case,
    hyphens as spaces. */
juce::String spokenPluginName (const juce::String& name)
{
    // Only the last bracket is cut, so "Echo (Mono) (Maker)" becomes "echo (mono)".
    const auto bracket = name.lastIndexOf (" (");
    const auto bare = bracket >= 0 ? name.substring (0, bracket) : name;
    return bare.toLowerCase().replace ("-", " ").trim();
}
} // namespace

bool routesToChainAgent (const juce::String& clause, const juce::StringArray& loadedPlugins)
{
    // The added spaces let " key " match at either end of the clause. Hyphens are gone after this
    // line, so the phrases in the lists are written without them, in lower case.
    const auto t = " " + clause.toLowerCase().replace ("-", " ").replace (juce::CharPointer_UTF8 ("\xe2\x99\xaf"), "#") + " ";

    // Where the mix or wet level should sit is a question for the fixed rules.
    if (t.contains (" where ") && routingHoldsAny (t, { " mix", " wet", " dry", " blend" }))
        return false;

    if (routingHoldsAny (t, { " key ", " scale", " minor", " major", " setting", " low cpu", "cpu mode", "reduce motion", " live mode",
                              " mixing mode", "processing mode", " pills", "undo history", "auto apply", "ask first", "ask me before",
                              "event log", "cover art", "ui scale", "bigger window", "smaller window", "zoom", " reverb", " verb ",
                              " verb.", " delay", " echo", " ghost", " shimmer", " bus", " send", " insert ", " plugin", " swap ",
                              " replace ", " demon" }))
        return true;

    // Asking for more or less of an effect stays with the rules, which scale what is there.
    if (routingHoldsAny (t, { " add ", " change the ", " change my ", " give me a ", " give me an ", " put a ", " put an ", " use a ",
                              " use an ", " i want a ", " i want an " })
        && routingHoldsAny (t, { " eq", " equalizer", " compressor", " comp ", " de esser", " deesser", " reverb", " verb ", " delay",
                                 " echo", " saturat", " limiter", " gate", " autotune", " auto tune", " tuner", " imager", " chorus",
                                 " exciter" })
        && ! t.contains (" more ") && ! t.contains (" less "))
        return true;

    for (const auto& loaded : loadedPlugins)
    {
        const auto name = spokenPluginName (loaded);
        if (name.isEmpty())
            continue;
        if (t.contains (" " + name))
            return true;
        // The first word alone is enough here if it has four letters or more; "pro" from "pro q 3"
        // is too short, so that plug-in needs its full name.
        const auto firstWord = name.upToFirstOccurrenceOf (" ", false, false);
        if (firstWord.length() > 3 && t.contains (" " + firstWord))
            return true;
    }

    if (routingHoldsAny (t, { " auto tune", " autotune", " melodyne", " waves tune", " valhalla", " pro q", " cla 76", " cla 2a",
                              " h delay", " rcomp", " ssl", " puigtec", " ns1", " fresh air", " vitamin" }))
        return true;

    if (clause.contains ("?"))
        return true;

    // Without a match here either, the clause stays with the rules.
    return routingHoldsAny (t, { " what ", " what's ", " whats ", " how ", " why ", " which ", " should i ", " can you ", " could you ",
                                 " does ", " do i ", " is it ", " is my ", " explain ", " tell me ", " recommend", " suggest",
                                 " help me ", " difference ", " remove ", " delete ", " get rid " });
}

} // namespace zarvik::ai
