/*
 * Keeps the fixed word lists that turn plug-in names, spoken effect words and send targets into
 * unit keys, effect kinds and plug-in preferences. Each table is a function-local static, built on
 * the first call and handed out by const reference, so callers share one copy and the reference
 * stays valid while the program runs. The lookup functions scan the rows from the top, some
 * comparing prefixes or substrings and others whole words, so row order carries meaning wherever
 * one word can hide inside another. Words are written in the exact form the lookup leaves its
 * input in, and a row spelled otherwise would not match.
 */
#include "ai/UnitVocabulary.h"

namespace zarvik::host
{

// Read by `kivPluginUnit`, which compares each word with the start of a normalised name whose
// "kiv" has been cut. "KIV 1176" becomes "kiv1176", then "1176", and gives "comp". Because a
// prefix is enough, "limit" also covers "limiter". Words here must be lower-case without spaces or
// hyphens.
const std::vector<WordKey>& kivUnitTable()
{
    static const std::vector<WordKey> table {
        { "tune", "pitch" },    { "gate", "gate" },   { "1176", "comp" },  { "la2a", "comp2" },
        { "limit", "limiter" }, { "demon", "demon" }, { "double", "width" }, { "ghost", "ghost" },
    };
    return table;
}

// Read by `unitForPlugin` in two passes, first as prefixes and then, for words of four or more
// characters, anywhere in the name. The first hit wins, so a longer word has to stand before a
// shorter one it begins with: "valhalladelay" precedes "valhalla", otherwise that delay would be
// taken for "verb224". Names are stripped to lower-case letters and digits beforehand, which is
// why "Pro-C 2" is found as "proc".
const std::vector<WordKey>& pluginUnitTable()
{
    static const std::vector<WordKey> table {
        { "autotune", "pitch" },     { "melodyne", "pitch" },   { "graillon", "pitch" },  { "pitchcorrect", "pitch" },
        { "deess", "tdeess" },       { "sibilance", "tdeess" }, { "prods", "tdeess" },    { "proq", "curve" },
        { "cla76", "comp" },         { "1176", "comp" },        { "cla2a", "comp2" },     { "la2a", "comp2" },
        { "rcomp", "comp2" },        { "proc", "comp2" },       { "vcomp", "comp2" },     { "compressor", "comp2" },
        { "freshair", "tair" },      { "vitamin", "tair" },     { "saturn", "tape" },     { "decapitator", "tape" },
        { "tape", "tape" },          { "l1", "limiter" },       { "l2", "limiter" },      { "prol", "limiter" },
        { "limit", "limiter" },      { "doubler", "width" },    { "chorus", "ce1" },      { "hdelay", "echo201" },
        { "supertap", "echo201" },   { "valhalladelay", "echo201" }, { "echoboy", "echo201" }, { "delay", "echo201" },
        { "valhalla", "verb224" },   { "rverb", "verb224" },    { "hreverb", "verb224" }, { "reverb", "verb224" },
        { "verb", "verb224" },       { "eq", "curve" },
    };
    return table;
}

// Maps what a person calls an effect to its kind. `effectKindWord` compares the whole text and
// also accepts one added "s", so "compressors" gives "comp" without a row of its own. Hyphens and
// inner spaces are not folded there, hence separate rows for "de-esser", "deesser" and "de esser".
const std::vector<WordKey>& effectKindWordTable()
{
    static const std::vector<WordKey> table {
        { "compressor", "comp" },    { "comp", "comp" },         { "compression", "comp" },    { "eq", "eq" },
        { "equalizer", "eq" },       { "equaliser", "eq" },      { "de-esser", "deesser" },    { "deesser", "deesser" },
        { "de esser", "deesser" },   { "reverb", "verb" },       { "verb", "verb" },           { "delay", "delay" },
        { "echo", "delay" },         { "saturation", "sat" },    { "saturator", "sat" },       { "distortion", "sat" },
        { "limiter", "limiter" },    { "gate", "gate" },         { "noise gate", "gate" },     { "autotune", "pitch" },
        { "auto-tune", "pitch" },    { "tuner", "pitch" },       { "pitch correction", "pitch" }, { "imager", "width" },
        { "stereo imager", "width" }, { "chorus", "chorus" },    { "exciter", "air" },         { "air", "air" },
    };
    return table;
}

// Applied once by `RackChainHost::bestInstalledForKind` before it looks for a kind row. Words that
// already are kind names, such as "eq" or "chorus", need no row because they pass through
// unchanged. Each key must be a row name of `kindPluginTable`, since a result is not looked up
// here a second time.
const std::vector<WordKey>& kindAliasTable()
{
    static const std::vector<WordKey> table {
        { "equalizer", "eq" },     { "equaliser", "eq" },   { "compressor", "comp" }, { "1176", "comp" },
        { "de-esser", "deesser" }, { "de esser", "deesser" }, { "reverb", "verb" },   { "echo", "delay" },
        { "saturation", "sat" },   { "saturator", "sat" },  { "distortion", "sat" },  { "limit", "limiter" },
        { "noise gate", "gate" },  { "autotune", "pitch" }, { "auto-tune", "pitch" }, { "tuner", "pitch" },
        { "tune", "pitch" },       { "imager", "width" },   { "stereo", "width" },    { "exciter", "air" },
    };
    return table;
}

// Pairs a name from `houseRoleTable` with the name to try just before it. The comparison is exact,
// including case and hyphens, so the left side must be spelled as the house table spells it. For
// "RComp" the candidate list gets "RCompressor" first and "RComp" second.
const std::vector<WordKey>& pluginEquivalentTable()
{
    static const std::vector<WordKey> table {
        { "RComp", "RCompressor" },
        { "L1", "L1 limiter" },
        { "Auto-Tune", "Auto-Tune Pro" },
        { "Auto-Tune Artist", "Auto-Tune Pro" },
    };
    return table;
}

// Lists the plug-ins to try for each kind, best first, after the house names of the same kind. A
// kind without a row here yields no plug-in at all, even if `houseRoleTable` has names for it.
// "sat" and "width" have no house row, so this list alone decides for them.
const std::vector<PluginList>& kindPluginTable()
{
    static const std::vector<PluginList> table {
        { "eq", { "Pro-Q 4", "Pro-Q 3", "Pro-Q 2", "PuigTec EQP1A", "Q10", "REQ" } },
        { "comp", { "CLA-76", "CLA-2A", "RCompressor", "Pro-C 2", "Renaissance Compressor", "BNO COMP-1" } },
        { "deesser", { "DeEsser", "RDeEsser", "Pro-DS", "Sibilance" } },
        { "verb", { "ValhallaVintageVerb", "Pro-R 2", "H-Reverb", "Flamingo Verb V2", "BNO VERB-1" } },
        { "delay", { "H-Delay", "Timeless 3", "Fox Echo Chorus V2", "BNO ECHO-1" } },
        { "sat", { "Saturn 2", "Vitamin", "BNO SAT-1", "Gorilla Drive V2" } },
        { "limiter", { "L1 limiter", "Pro-L 2", "Pro-L" } },
        { "gate", { "NS1", "Pro-G" } },
        { "pitch", { "Auto-Tune Pro", "Auto-Tune EFX+", "Waves Tune Real-Time", "Melodyne" } },
        { "width", { "Ozone Imager 2", "S1 Imager", "Doubler2" } },
        { "chorus", { "BNO CHOR-1", "Fox Echo Chorus V2", "MetaFlanger" } },
        { "air", { "Fresh Air", "Vitamin" } },
    };
    return table;
}

// Preferred plug-ins per role, in order of preference, tried ahead of `kindPluginTable`. The role
// names must equal the kind names there for `bestInstalledForKind` to reach them. Names starting
// with "Fruity" or "uaudio_" are skipped by that picker, yet `knownPluginsForRole` still returns
// them, so they are not dead entries.
const std::vector<PluginList>& houseRoleTable()
{
    static const std::vector<PluginList> table {
        { "eq", { "Pro-Q 3", "SSLChannel", "Fruity Parametric EQ 2", "Pro-Q 4", "PuigTec EQP1A", "Fruity Parametric EQ", "Virtual Mix Zuri" } },
        { "comp", { "CLA-76", "RComp", "CLA-2A", "Fruity Compressor", "Maximus", "Fruity Multiband Compressor", "uaudio_teletronix_la-2a_tc",
                    "uaudio_ua_1176" } },
        { "air", { "Fresh Air", "Soundgoodizer", "Saturn 2", "Vitamin" } },
        { "pitch", { "Auto-Tune", "Auto-Tune Pro", "Auto-Tune Artist" } },
        { "gate", { "NS1" } },
        { "deesser", { "DeEsser", "RDeEsser" } },
        { "chorus", { "Fruity Flangus", "Fruity Chorus", "Fruity Stereo Shaper", "Fruity Flanger", "Hyper Chorus" } },
        { "limiter", { "L1", "Fruity Limiter" } },
        { "verb", { "ValhallaVintageVerb", "Fruity Reeverb 2", "RVerb" } },
        { "delay", { "Fruity Delay 3", "H-Delay" } },
    };
    return table;
}

// The lower-case keys `sendUnitKey` checks a typed word against, also after cutting a copy ending
// such as "x2". Being listed is not enough to be typed directly: "pitch", "comp", "comp2", "width"
// and "demon" are held back there and need an alias.
const juce::StringArray& sendableUnitKeys()
{
    static const juce::StringArray keys { "pitch", "pre1073", "curve", "tdeess", "comp",  "eqp1a", "comp2", "cl1b",  "distress", "tape",   "tair",
                                          "width", "demon",   "ce1",   "echo201", "verb224", "spool", "lumen", "tlim", "clip",     "voices", "e4000" };
    return keys;
}

// Compared with the whole cleaned word, so row order does not decide between "echo" and "tape
// echo". The targets differ on purpose from `pluginUnitTable` and the two cannot be merged:
// "delay" means "spool" here but "echo201" there, and "limiter" means "tlim" here but "limiter"
// there.
const std::vector<WordKey>& sendWordAliases()
{
    static const std::vector<WordKey> table {
        { "reverb", "verb224" },      { "verb", "verb224" },         { "224", "verb224" },        { "hall", "verb224" },
        { "plate", "verb224" },       { "delay", "spool" },          { "ridu didid", "spool" },   { "spool", "spool" },
        { "echo", "echo201" },        { "201", "echo201" },          { "tape echo", "echo201" },  { "lumen", "lumen" },
        { "limiter", "tlim" },        { "kiv limiter", "tlim" },     { "brickwall", "tlim" },     { "clip", "clip" },
        { "clipper", "clip" },        { "voices", "voices" },        { "four voice", "voices" },  { "ghost", "ghost" },
        { "4000e", "e4000" },         { "4000 e", "e4000" },         { "e4000", "e4000" },        { "4000", "e4000" },
        { "the 4000", "e4000" },      { "four thousand", "e4000" },  { "ssl", "e4000" },          { "channel strip", "e4000" },
        { "console", "e4000" },       { "console strip", "e4000" },  { "chorus", "ce1" },         { "ce-1", "ce1" },
        { "ce 1", "ce1" },            { "de-esser", "tdeess" },      { "deesser", "tdeess" },     { "de esser", "tdeess" },
        { "deess", "tdeess" },        { "air", "tair" },             { "tape", "tape" },          { "saturation", "tape" },
        { "sat", "tape" },            { "pro q", "curve" },          { "proq", "curve" },         { "eq", "curve" },
        { "equalizer", "curve" },     { "1073", "pre1073" },         { "neve", "pre1073" },       { "preamp", "pre1073" },
        { "eqp", "eqp1a" },           { "eqp-1a", "eqp1a" },         { "pultec", "eqp1a" },       { "distress", "distress" },
        { "distressor", "distress" }, { "cl1b", "cl1b" },            { "cl 1b", "cl1b" },         { "cl-1b", "cl1b" },
        { "doubler", "width" },       { "double", "width" },         { "width", "width" },        { "1176", "comp" },
        { "la-2a", "comp2" },         { "la2a", "comp2" },           { "demon", "demon" },        { "tune", "pitch" },
    };
    return table;
}

} // namespace zarvik::host
