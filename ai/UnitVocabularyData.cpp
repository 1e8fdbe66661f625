/*
 * Holds the word tables that the lookup functions search. Each function builds its table on the
 * first call and returns a reference to that same static object, so the reference and the text
 * pointers in it stay valid while the program runs. Rows are data, but their order is logic: the
 * searches stop at the first hit, so a specific word has to stand above a general one it contains.
 * How a word must be spelled depends on the cleaning its reader applies first.
 */
#include "ai/UnitVocabulary.h"

namespace zarvik::host
{

// The normalised word has to start with the alias, so aliases are lower case without spaces or
// hyphens: "De-Esser" arrives as "deesser" and meets "deess". A bare "comp" has no row and is left
// to the exact key test that runs earlier. Adding it above "comp2" would send longer words such as
// "comp2b" to the wrong unit.
const std::vector<BuiltinAlias>& builtinAliasTable()
{
    static const std::vector<BuiltinAlias> table {
        { "deess", "tdeess" },  { "deesser", "tdeess" }, { "sibil", "tdeess" },   { "reverb", "verb224" },
        { "verb", "verb224" },  { "tune", "pitch" },     { "autotune", "pitch" }, { "pitch", "pitch" },
        { "limit", "limiter" }, { "comp1", "comp" },     { "compressor", "comp" }, { "1176", "comp" },
        { "la2a", "comp2" },    { "comp2", "comp2" },    { "noise", "gate" },      { "gate", "gate" },
        { "ns1", "gate" },      { "eq", "curve" },       { "proq", "curve" },      { "air", "tair" },
        { "delay", "echo201" }, { "echo", "echo201" },   { "chorus", "ce1" },      { "tape", "tape" },
        { "sat", "tape" },      { "width", "width" },    { "stereo", "width" },    { "doubler", "width" },
        { "ghost", "ghost" },   { "demon", "demon" },    { "distort", "demon" },
    };
    return table;
}

// Words are sought anywhere in a text that has lost its spaces, hyphens and underscores, so a word
// written with one could never match. Stems cover several forms: "satur" finds saturator and
// saturation. Row order settles mixed names: "Parallel Verb" is Reverb, because that row comes
// before Parallel Comp.
const std::vector<BusKindRow>& busKindTable()
{
    static const std::vector<BusKindRow> table {
        { "Chorus", { "chorus" } },
        { "Reverb", { "verb", "room", "hall", "plate", "chamber", "space", "ambien", "supermassive", "convol" } },
        { "Delay", { "delay", "echo", "dly", "tap", "timeless", "pingpong", "slap" } },
        { "Width", { "chorus", "flang", "phase", "doubl", "wide", "width", "imager", "stereo", "modulat", "dimension" } },
        { "Saturation", { "dist", "satur", "drive", "crush", "decap", "fuzz", "tape" } },
        { "Parallel Comp", { "comp", "parallel", "smash", "limit", "nyc" } },
        { "Pitch", { "pitch", "tune", "harmon", "octav", "shift", "formant" } },
        { "Filter", { "filter", "telephone", "radio", "lofi" } },
    };
    return table;
}

// Hyphens reach this table as spaces, hence "ce 1" and "pro q". Spaces around a word make it stand
// alone: " comp " does not hit "complex". "224 reverb" stops at the second row and gives verb224
// without a draw, and "output limiter" must stay above "limit" to reach its own unit. Rows that
// leave out the number keep 5, which a draw of 0..4 never reaches.
const std::vector<UnitAliasRow>& unitAliasTable()
{
    // Rows 3 and 6 name two units and draw which comes first: the listed first leads four times in five.
    static const std::vector<UnitAliasRow> table {
        { { "lumen" }, { "lumen" } },
        { { "224" }, { "verb224" } },
        { { "reverb", "verb", "hall", "plate", "room", "space" }, { "lumen", "verb224" }, 4 },
        { { "201", "tape echo", "space echo" }, { "echo201" } },
        { { "ridu didid", "spool", "ping pong" }, { "spool" } },
        { { "delay", "echo" }, { "spool", "echo201" }, 4 },
        { { "chorus", "ce 1", "ce1" }, { "ce1" } },
        { { "voices", "four voice", "stack" }, { "voices" } },
        { { "doubler", "double", "width", "widen" }, { "width" } },
        { { "ghost" }, { "ghost" } },
        { { "demon" }, { "demon" } },
        { { "clip" }, { "clip" } },
        { { "output limiter" }, { "limiter" } },
        { { "limit", "brickwall" }, { "tlim" } },
        { { "air" }, { "tair" } },
        { { "de ess", "deess", "sibil" }, { "tdeess" } },
        { { "4000e", "4000 e", "e4000", " 4000 ", "four thousand", " ssl ", "channel strip", "console" }, { "e4000" } },
        { { "pro q", "proq", " eq " }, { "curve" } },
        { { "1073", "neve", "preamp" }, { "pre1073" } },
        { { "eqp", "pultec" }, { "eqp1a" } },
        { { "distress" }, { "distress" } },
        { { "cl1b", "cl 1b" }, { "cl1b" } },
        { { "la2a", "la 2a", "opto" }, { "comp2" } },
        { { "1176", "compressor", " comp " }, { "comp" } },
        { { "tape", "saturat" }, { "tape" } },
        { { "tune", "autotune", "pitch" }, { "pitch" } },
    };
    return table;
}

// Keys are listed without a copy suffix, which the reader strips first. It scans to the end and
// keeps the last match, so a key should appear once.
const std::vector<UnitDisplayName>& unitDisplayNames()
{
    static const std::vector<UnitDisplayName> table {
        { "lumen", "KIV Lumen" },     { "tdeess", "KIV De-Esser" },  { "verb224", "KIV 224" },  { "curve", "KIV Pro Q" },
        { "spool", "KIV Ridu Didid" }, { "pre1073", "KIV 1073" },    { "echo201", "KIV 201" },  { "eqp1a", "KIV EQP-1A" },
        { "ce1", "KIV CE-1" },        { "distress", "KIV Distress" }, { "voices", "KIV Voices" }, { "cl1b", "KIV CL 1B" },
        { "width", "KIV Doubler" },   { "e4000", "KIV 4000E" },      { "ghost", "KIV Ghost" },  { "comp2", "KIV LA-2A" },
        { "demon", "KIV Demon" },     { "comp", "KIV 1176" },        { "clip", "KIV Clip" },    { "tape", "KIV Tape" },
        { "tlim", "KIV Limiter" },    { "pitch", "KIV Tune" },       { "tair", "KIV Air" },     { "limiter", "the output limiter" },
    };
    return table;
}

// Spoken words are compared whole, and hyphens are kept, so "de-esser" and "de esser" need
// separate entries. Plurals are formed from the spoken words but not from the role, which is why
// each role is repeated among them: "sats" finds "sat". Plug-in words are sought inside a
// lower-cased name and must be lower case themselves.
const std::vector<RoleWords>& roleWordTable()
{
    static const std::vector<RoleWords> table {
        { "eq", { "eq", "equalizer", "equaliser" }, { "eq", "equaliz", "pro-q", "puigtec", "req" } },
        { "comp",
          { "comp", "compressor", "compression", "1176" },
          { "compress", "1176", "la-2", "la2", "cla-76", "cla 76", "cla76", "cla-2", "cla 2", "cla2a", "cla2", "r-comp", "rcomp", "pro-c",
            "renaissance comp" } },
        { "deesser", { "deesser", "de-esser", "de esser" }, { "deess", "de-ess", "sibil", "pro-ds" } },
        { "verb", { "verb", "reverb" }, { "verb", "pro-r", "h-reverb" } },
        { "delay", { "delay", "echo" }, { "delay", "echo", "timeless", "h-delay" } },
        { "sat", { "sat", "saturation", "saturator", "distortion" }, { "satur", "decapitator", "saturn" } },
        { "limiter", { "limiter", "limit" }, { "limit", "pro-l" } },
        { "gate", { "gate", "noise gate" }, { "gate", "ns1", "pro-g" } },
        { "pitch", { "pitch", "autotune", "auto-tune", "tuner", "tune" }, { "auto-tune", "autotune", "melodyne", "waves tune" } },
        { "width", { "width", "imager", "stereo imager" }, { "imager", "doubler", "s1 imager" } },
        { "chorus", { "chorus" }, { "chorus", "flanger" } },
        { "air", { "air", "exciter" }, { "fresh air", "exciter", "vitamin" } },
    };
    return table;
}

// "gate" is the one key in this list and the next without a display name, so it is shown as it is.
const juce::StringArray& directUnitKeys()
{
    static const juce::StringArray keys { "pitch", "comp", "comp2", "limiter", "demon", "width", "ghost", "gate" };
    return keys;
}

// Base keys only: a copy such as "ce1x3" has to lose its suffix before it can be found here. No
// key is shared with directUnitKeys.
const juce::StringArray& modelledUnitKinds()
{
    static const juce::StringArray kinds { "pre1073", "eqp1a", "distress", "cl1b", "ce1",  "echo201", "verb224", "curve", "tdeess",
                                           "tair",    "tape",  "spool",    "lumen", "tlim", "clip",    "voices",  "e4000" };
    return kinds;
}

} // namespace zarvik::host
