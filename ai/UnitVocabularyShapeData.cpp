/*
 * Supplies the words for shaping a sound: which phrases point to an idea, how an idea is said
 * back, and which parameter names belong to a control. `extractSoundIdeas` reads the first table
 * and blanks each phrase it finds, while `findShapeParam` searches a plug-in's parameters with one
 * row of the last table. Both depend on the order of entries, so adding a word means choosing its
 * place as well as its group.
 */
#include "ai/UnitVocabulary.h"

namespace zarvik::host
{

const std::vector<WordKey>& soundIdeaWords()
{
    // Phrases stand before the single words they contain, so "less bright" is taken as dark
    // before "bright" alone can be read.
    static const std::vector<WordKey> table = []
    {
        // Groups words by idea for easier editing; an idea may appear in several runs because the
        // negated phrases need an earlier place. In "too big" the first hit is "tight" and the
        // phrase is blanked, so the later "big" finds nothing. Words of up to four letters must
        // start a word of the text, longer ones match anywhere, which lets the stem "sparkl" catch
        // "sparkling".
        const std::vector<std::pair<std::vector<const char*>, const char*>> runs {
            { { "less bright", "too bright", "not so bright", "less harsh", "too harsh", "less sizzl", "less tinny", "too tinny", "less airy",
                "too airy", "less shrill", "less sharp", "too sharp" },
              "dark" },
            { { "less dark", "too dark", "not so dark", "less muffled", "too muffled", "less dull", "too dull", "less warm" }, "bright" },
            { { "less washy", "too washy", "less wash", "less big", "too big", "too long", "less long", "less ambient", "too roomy",
                "less roomy", "less space", "too much space", "less spacious", "less reverb tail", "too wet" },
              "tight" },
            { { "less tight", "too tight", "too short", "too small", "too dry", "less dry" }, "big" },
            { { "less busy", "too busy", "not so busy", "fewer repeats", "less repeats", "less cluttered", "too cluttered", "less messy",
                "too messy", "less chaotic", "too chaotic", "less echo", "too many echoes", "too many repeats" },
              "lessbusy" },
            { { "more busy", "busier", "more repeats", "more echoes", "more chaotic" }, "morebusy" },
            { { "longer tail" }, "big" },
            { { "less muddy", "too muddy", "muddy", "mud", "boomy", "too much low", "less low", "less bass", "too bassy", "woolly", "wooly",
                "thinner", "cleaner low", "clean up the low", "less boxy", "murky", "cloudy" },
              "unmud" },
            { { "less grainy", "less metallic", "less ringy", "less grit", "less choppy", "less robotic" }, "smooth" },
            { { "darker", "dark", "warmer", "warm", "duller", "mellow", "muffled", "vintage", "lofi", "lo fi", "softer top" }, "dark" },
            { { "brighter", "bright", "airier", "airy", "more air", "crisper", "crisp", "shinier", "shiny", "sparkl", "open it up",
                "more open", "presence", "clearer", "hi fi", "modern" },
              "bright" },
            { { "smoother", "smooth", "silkier", "silky", "lusher", "lush", "creamy", "creamier", "softer", "glossy", "polished", "dreamy",
                "dreamier", "velvet", "buttery", "prettier", "gentler" },
              "smooth" },
            { { "washier", "more washy", "washy", "more wash", "bigger", "larger", "huge", "massive", "epic", "spacious", "more space",
                "roomier", "ambient", "cavernous", "deeper", "longer", "wetter", "cathedral", "big" },
              "big" },
            { { "tighter", "tight", "smaller", "shorter", "drier", "dryer", "subtle", "closer", "upfront", "controlled" }, "tight" },
            { { "cleaner", "calmer", "simpler", "cluttered" }, "lessbusy" },
        };
        // Flattens the runs without changing their order. The words are string literals, so they
        // outlive the temporary groups.
        std::vector<WordKey> pairs;
        for (const auto& [words, idea] : runs)
            for (const char* word : words)
                pairs.push_back ({ word, idea });
        return pairs;
    }();
    return table;
}

// The way back from an idea to a comparative for replies. It has one row for each idea used in
// `soundIdeaWords`; a new idea needs a row here too.
const std::vector<WordKey>& soundIdeaPhrases()
{
    static const std::vector<WordKey> table {
        { "dark", "darker" }, { "bright", "brighter" },  { "smooth", "smoother" },    { "big", "bigger" },
        { "tight", "tighter" }, { "unmud", "less muddy" }, { "lessbusy", "less busy" }, { "morebusy", "busier" },
    };
    return table;
}

const ShapeControlWords& shapeControlWords (ShapeControl control)
{
    // Rows must stand in the order of the `ShapeControl` enumerators, because the value is used
    // directly as the index. The first list holds lower-case search words, most specific first, so
    // "tone" counts only when no clearer high-cut name exists. The second list vetoes a parameter:
    // "Color Mode" contains "mode" but is passed over because of "color". The space in " q" limits
    // that veto to a q that starts a word.
    static const std::vector<ShapeControlWords> table {
        { { "highcut", "high cut", "hicut", "hi cut", "lopass", "lo pass", "lowpass", "low pass", "lpf", "treble", "tone" }, { " q", "slope", "start" } },
        { { "highshelf", "high shelf", "hi shelf", "treble gain" }, {} },
        { { "damp" }, {} },
        { { "reverbmode", "reverb mode", "algorithm", "algo", "type", "mode" }, { "color", "colour", "sync", "ping", "bypass", "meter", "stereo" } },
        { { "moddepth", "mod depth", "modulation depth", "modulation", "depth" }, { "rate" } },
        { { "latediffusion", "late diffusion", "diffusion" }, {} },
        { { "decay", "rt60", "length", "reverb time" }, { "pre" } },
        { { "size", "room size" }, {} },
        { { "feedback", "fdbk", "regen", "repeats" }, {} },
        { { "lowcut", "low cut", "locut", "lo cut", "hipass", "hi pass", "highpass", "high pass", "hpf" }, { " q", "slope" } },
        { { "bassmult", "bass mult", "bass multiply", "low mult", "bass" }, { "xover", "freq", "crossover" } },
    };
    return table[(size_t) control];
}

} // namespace zarvik::host
