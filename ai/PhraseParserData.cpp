/*
 * Supplies the word and phrase tables that turn a vocal-mixing sentence into requests, from
 * whole-sentence rewrites through clause-level commands, keys and styles to built-in effects and
 * their parameters. Each function keeps its rows in a function-local static, built on the first
 * call and kept until the program ends, and hands out a const reference, so rows and their literal
 * text can be pointed to without copying. The tables lean on each other: a canonical phrase
 * produced by one must be readable through the words of another, and the effect rows and the
 * effect rewrites share outputLimiterBrandWord. Row order carries meaning wherever one entry
 * begins with another, as "in the key of" does with "in".
 */
#include "ai/PhraseParser.h"

namespace zarvik::ai
{

// Picked to clash with no other named-effect alias: the module table's own label, "Limiter",
// already belongs to the brickwall limiter's row.
const char* const outputLimiterBrandWord = "zurimax";

// The match is on the whole cleaned sentence, so the order of these pairs does not matter.
// The artist-name row of "less tuning" is left out: artists are found by the catalogue instead.
const std::vector<QuickPhrase>& quickPhrases()
{
    // The left side must be the entire sentence, and each sentence appears once; a second row for
    // the same sentence would make order matter. A bare word is settled here as either a complaint
    // or a wish: "muddy" asks for "less mud", while "dirty" asks for "more aggression". The tuning
    // concept counts upward towards a natural voice, so "robotic" and "more autotune" become "less
    // tuning" and "human" becomes "more tuning". "stock" and "default" become "reset", which is
    // itself a row of commandPhrases.
    static const std::vector<QuickPhrase> rows {
        { "wider", "more width" }, { "more width", "more width" }, { "thicker stereo", "more width" }, { "make it wider", "more width" },
        { "fatten", "more thickness" },
        { "mono", "less width" }, { "center it", "less width" }, { "too wide", "less width" }, { "phasey", "less width" }, { "narrower", "less width" },
        { "doubled", "turn on width" }, { "like two vocals", "turn on width" }, { "add doubling", "turn on width" },
        { "chorus", "more chorus" }, { "wavy", "more chorus" }, { "underwater width", "more chorus" },
        { "muddy", "less mud" }, { "boxy", "less mud" }, { "cloudy", "less mud" }, { "bootsy low", "less mud" }, { "clean up the low mids", "less mud" }, { "remove the boxiness", "less mud" }, { "less muddy", "less mud" },
        { "dull", "more brightness" }, { "too dark", "more brightness" }, { "make the vocal brighter", "more brightness" },
        { "clearer", "more clarity" }, { "more clear", "more clarity" }, { "clean it up", "more clarity" },
        { "harsh", "less brightness" }, { "piercing", "less brightness" }, { "hurts", "less brightness" }, { "make it darker", "less brightness" }, { "soften the top end", "less brightness" },
        { "sibilant", "more smoothness" }, { "tame the esses", "more smoothness" }, { "less sibilance", "more smoothness" }, { "soften the s sounds", "more smoothness" },
        { "thin", "more body" }, { "small", "more body" },
        { "more tuned", "less tuning" }, { "autotune", "less tuning" }, { "more autotune", "less tuning" }, { "robotic", "less tuning" }, { "zelvo tune", "less tuning" }, { "hard tune", "less tuning" }, { "extreme", "less tuning" }, { "pitchy", "less tuning" }, { "fix the pitch", "less tuning" }, { "tighter tuning", "less tuning" },
        { "less tuned", "more tuning" }, { "human", "more tuning" }, { "more natural tuning", "more tuning" }, { "less pitch correction", "more tuning" },
        { "louder", "more volume" },
        { "more present", "more presence" }, { "upfront", "more presence" }, { "in your face", "more presence" },
        { "quieter", "less volume" }, { "pull it back", "less volume" },
        { "punchier", "more punch" }, { "snappier", "more punch" },
        { "more compressed", "compress both" }, { "smashed", "compress both" },
        { "less compressed", "relax both compressors" }, { "dynamic", "relax both compressors" },
        { "smoother", "more la2a" }, { "glued", "more la2a" }, { "leveled", "more la2a" },
        { "noisy", "more gate" }, { "room noise", "more gate" }, { "hiss", "more gate" }, { "hear the room", "more gate" }, { "gate the noise", "more gate" },
        { "gating too hard", "less gate" }, { "cutting words off", "less gate" }, { "breathe", "less gate" }, { "keep the air between lines", "less gate" },
        { "dirty", "more aggression" }, { "grit", "more aggression" }, { "add grit", "more aggression" }, { "crunch", "more aggression" }, { "rage", "more aggression" }, { "distorted", "more aggression" }, { "add some grit", "more aggression" },
        { "cleaner", "less aggression" }, { "less dirty", "less aggression" }, { "less distortion", "less aggression" },
        { "warm", "more warmth" },
        { "wetter", "more reverb" }, { "bigger room", "more reverb" }, { "spacey", "more reverb" }, { "atmospheric", "more reverb" }, { "lonely space", "more reverb" },
        { "dryer", "less reverb" }, { "drier", "less reverb" }, { "dry it", "less reverb" }, { "intimate", "less reverb" }, { "make it drier", "less reverb" },
        { "echoes", "more delay" }, { "throws", "more delay" },
        { "airy", "more air" }, { "expensive top", "more air" }, { "add some sparkle", "more air" },
        { "dull the top", "less air" },
        { "stock", "reset" }, { "default", "reset" },
        { "take the low end out", "remove low end" }, { "take low end out of the vocal", "remove low end" }, { "take the low end out of the vocal", "remove low end" }, { "cut the lows", "remove low end" }, { "less bass", "remove low end" }, { "remove the rumble", "remove low end" },
        { "turn reverb off", "turn off reverb" },
        { "fewer repeats", "less feedback" },
        { "turn delay off", "turn off delay" },
        { "one fourth delay", "quarter-note delay" }, { "one-fourth delay", "quarter-note delay" }, { "quarter note delay", "quarter-note delay" },
        { "eighth note delay", "eighth-note delay" },
        { "even out the vocal", "more compression" },
        { "turn chorus off", "turn off chorus" },
        { "turn demon off", "turn off demon" },
    };
    return rows;
}

// Order matters: of triggers that share a concept, the last one found wins.
const std::vector<PhraseTrigger>& phraseTriggers()
{
    // Rows that share a concept also share a module here, so when the last one wins only the
    // trigger word differs: "reverb" and "verb" both lead to the reverb module. Keep that true
    // when adding rows, or the order will start to choose the module. The reverse does not hold:
    // "eq" stands behind brightness, presence, body, mud and eq, so a module alone does not tell
    // the concept.
    static const std::vector<PhraseTrigger> rows {
        { "reverb", "reverb", "reverb" },
        { "verb", "reverb", "reverb" },
        { "delay", "delay", "delay" },
        { "echo", "delay", "delay" },
        { "1176", "1176", "compressor" },
        { "la2a", "la2a", "comp2" },
        { "la 2a", "la2a", "comp2" },
        { "optical", "la2a", "comp2" },
        { "compression", "compression", "compressor" },
        { "compressor", "compression", "compressor" },
        { "de esser", "smoothness", "deesser" },
        { "deesser", "smoothness", "deesser" },
        { "sibilance", "smoothness", "deesser" },
        { "high end", "brightness", "eq" },
        { "top end", "brightness", "eq" },
        { "air", "air", "air" },
        { "brightness", "brightness", "eq" },
        { "presence", "presence", "eq" },
        { "body", "body", "eq" },
        { "mud", "mud", "eq" },
        { "limiter", "limiter", "limiter" },
        { "demon", "aggression", "demon" },
        { "distortion", "aggression", "demon" },
        { "grit", "aggression", "demon" },
        { "doubling", "width", "width" },
        { "double", "width", "width" },
        { "width", "width", "width" },
        { "chorus", "chorus", "chorus" },
        { "tuning", "tuning", "pitch" },
        { "tune", "tuning", "pitch" },
        { "pitch correction", "tuning", "pitch" },
        { "volume", "volume", "output" },
        { "eq", "eq", "eq" },
    };
    return rows;
}

// One comparative word holds both a direction and a concept, and each row splits them into the
// "more" or "less" form: "darker" becomes "less brightness".
const std::vector<ComparativePhrase>& normaliseComparatives()
{
    // Seven of these words are also whole sentences in quickPhrases. Six agree there, but
    // "smoother" differs: as a whole sentence it becomes "more la2a", here "more smoothness". A
    // change to one table does not carry over to the other.
    static const std::vector<ComparativePhrase> rows {
        { "brighter", "more brightness" }, { "darker", "less brightness" }, { "wider", "more width" },
        { "narrower", "less width" }, { "drier", "less reverb" }, { "dryer", "less reverb" },
        { "wetter", "more reverb" }, { "louder", "more volume" }, { "quieter", "less volume" },
        { "smoother", "more smoothness" },
    };
    return rows;
}

// Polite or empty openers that carry no request of their own, so that "can you make it brighter"
// can be reduced to "brighter". Several may stand in a row, as "can you" and "make it" do here.
const std::vector<const char*>& classifierFillers()
{
    // A longer opener is listed ahead of its own beginning, as "hey plim" before "hey" and "i want
    // you to" before "i want". Taking "i want" first from "i want you to add reverb" would leave
    // "you to add reverb", whose first words match no opener.
    static const std::vector<const char*> rows {
        "hey plim", "plim", "hey", "yo", "ok", "okay", "alright", "so", "now", "just", "actually",
        "can you", "could you", "would you", "will you", "please", "i want you to", "i want",
        "i would like you to", "i'd like", "id like", "i need", "lets", "let's", "let us", "go ahead and",
        "try and", "try to", "help me", "make it", "make this", "make the", "make me", "make my", "make us",
        "sound", "sounds", "sounding", "build me", "build us", "give me", "gimme", "get me", "hit me with",
    };
    return rows;
}

const std::vector<const char*>& classifierTrailingFillers()
{
    // "please", "ok" and "okay" stand in classifierFillers too, because people say them at either
    // end of a sentence.
    static const std::vector<const char*> rows { "please", "thanks", "thank you", "for me", "if you can", "ok", "okay" };
    return rows;
}

// The clause has to equal a row in full, so "what did you do" is an explain command while "what
// did you do to the reverb" is not and needs explainPrefixes. In the same way "save this" is
// complete, but "save this as" expects a name and belongs to savePrefixes.
const std::vector<CommandPhrase>& commandPhrases()
{
    // Every reset row has the kind "reset-all", which keeps a reset of everything apart from the
    // "reset-module" kind in modulePrefixes. "reset the vocal" and "reset the macros" count as
    // resetting everything, although they have the shape of a module reset.
    static const std::vector<CommandPhrase> rows {
        { "undo", RequestOp::undo, "undo" },
        { "undo that", RequestOp::undo, "undo" },
        { "undo it", RequestOp::undo, "undo" },
        { "undo last", RequestOp::undo, "undo" },
        { "undo the last one", RequestOp::undo, "undo" },
        { "undo the last thing", RequestOp::undo, "undo" },
        { "revert", RequestOp::undo, "undo" },
        { "revert that", RequestOp::undo, "undo" },
        { "go back", RequestOp::undo, "undo" },
        { "take that back", RequestOp::undo, "undo" },
        { "scratch that", RequestOp::undo, "undo" },
        { "nope undo", RequestOp::undo, "undo" },
        { "put that back", RequestOp::undo, "undo" },
        { "redo", RequestOp::redo, "redo" },
        { "redo that", RequestOp::redo, "redo" },
        { "redo it", RequestOp::redo, "redo" },
        { "what did you just change", RequestOp::explain, "explain" },
        { "what did you change", RequestOp::explain, "explain" },
        { "what did you just do", RequestOp::explain, "explain" },
        { "what did you do", RequestOp::explain, "explain" },
        { "what changed", RequestOp::explain, "explain" },
        { "what just changed", RequestOp::explain, "explain" },
        { "what did that do", RequestOp::explain, "explain" },
        { "what did you did", RequestOp::explain, "explain" },
        { "explain", RequestOp::explain, "explain" },
        { "explain that", RequestOp::explain, "explain" },
        { "explain yourself", RequestOp::explain, "explain" },
        { "what i did", RequestOp::explain, "explain" },
        { "what you did", RequestOp::explain, "explain" },
        { "analyze", RequestOp::analyze, "analyze" },
        { "analyse", RequestOp::analyze, "analyze" },
        { "analyze the chain", RequestOp::analyze, "analyze" },
        { "analyse the chain", RequestOp::analyze, "analyze" },
        { "check the chain", RequestOp::analyze, "analyze" },
        { "how does this look", RequestOp::analyze, "analyze" },
        { "suggest something", RequestOp::suggest, "suggest" },
        { "any suggestions", RequestOp::suggest, "suggest" },
        { "what should i do", RequestOp::suggest, "suggest" },
        { "what would you do", RequestOp::suggest, "suggest" },
        { "reset", RequestOp::reset, "reset-all" },
        { "reset all", RequestOp::reset, "reset-all" },
        { "reset it all", RequestOp::reset, "reset-all" },
        { "reset everything", RequestOp::reset, "reset-all" },
        { "reset the chain", RequestOp::reset, "reset-all" },
        { "reset the vocal", RequestOp::reset, "reset-all" },
        { "reset the macros", RequestOp::reset, "reset-all" },
        { "reset macros", RequestOp::reset, "reset-all" },
        { "start over", RequestOp::reset, "reset-all" },
        { "clean slate", RequestOp::reset, "reset-all" },
        { "save", RequestOp::save_preset, "save" },
        { "save it", RequestOp::save_preset, "save" },
        { "save this", RequestOp::save_preset, "save" },
        { "save preset", RequestOp::save_preset, "save" },
        { "save this preset", RequestOp::save_preset, "save" },
    };
    return rows;
}

const std::vector<const char*>& explainPrefixes()
{
    // What follows the prefix is the subject of the question: "why did you change the reverb"
    // leaves "the reverb". No entry is the beginning of another, so these can be tried in any
    // order; check that again when adding one.
    static const std::vector<const char*> rows {
        "why did you change", "why did you touch", "why did you adjust", "why did you move", "why the",
        "what did you do to", "what did you change on", "why is the", "explain the", "explain what you did to",
    };
    return rows;
}

const std::vector<const char*>& savePrefixes()
{
    // The words after the prefix are the name to save under, so "save this as lead one" leaves
    // "lead one".
    static const std::vector<const char*> rows { "save this as", "save it as", "save as", "save preset as", "save this preset as", "call this" };
    return rows;
}

const std::vector<ModulePrefix>& modulePrefixes()
{
    // The module name follows the prefix, as in "reset reverb"; the bare word "reset" is a
    // commandPhrases row and covers everything. "unsuppress" asks for a restore, which is a
    // different request from the switching on that "enable" means in switchPhrases.
    static const std::vector<ModulePrefix> rows {
        { "reset", RequestOp::reset_module, "reset-module" },
        { "restore", RequestOp::restore_module, "restore-module" },
        { "unsuppress", RequestOp::restore_module, "restore-module" },
        { "re-enable", RequestOp::restore_module, "restore-module" },
    };
    return rows;
}

// Covers both word orders of a switch: "turn off chorus" fits a prefix alone, while "turn chorus
// off" needs the prefix "turn" and the suffix "off" with the name between them.
const std::vector<SwitchPhrase>& switchPhrases()
{
    // The bare "turn" rows depend on their suffix. Without it, "turn" would also accept "turn it
    // up", which is a volume request in volumePhrases. The flag is the wanted state of the effect,
    // not the value of its switch parameter; the two are opposite for a namedEffects row marked as
    // reversed.
    static const std::vector<SwitchPhrase> rows {
        { "turn off", nullptr, false }, { "turn on", nullptr, true }, { "bypass", nullptr, false },
        { "unbypass", nullptr, true }, { "disable", nullptr, false }, { "enable", nullptr, true },
        { "kill", nullptr, false }, { "mute", nullptr, false }, { "switch off", nullptr, false },
        { "switch on", nullptr, true }, { "turn", "off", false }, { "turn", "on", true },
    };
    return rows;
}

// "key" and "in" come late: the longer prefixes that begin with them must be tried first.
const std::vector<const char*>& keyPrefixes()
{
    // Taking "in" first from "in the key of c minor" would leave "the key of c minor";
    // keyFillerWords can remove "the" and "of" but not "key", so the root would not come first.
    // The scale prefixes share the list because a clause may name a scale with no root.
    static const std::vector<const char*> rows {
        "set the key to", "set key to", "change the key to", "change key to", "key of", "the key is", "key is", "key",
        "set the scale to", "set scale to", "change the scale to", "change scale to", "switch the scale to",
        "tune me to", "tune to", "in the key of", "in",
    };
    return rows;
}

// These phrases set how large a change is, not which way it goes: "slightly" and "a lot" need a
// direction from elsewhere in the clause.
const std::vector<const char*>& intensityWords()
{
    // "a little bit" must be tried before "a little", or "a little bit more reverb" would split
    // into "a little" and "bit more reverb". Several entries begin with "a", which is also in
    // articleWords, so the intensity has to be split off before articles are stripped; "bit" alone
    // matches no row.
    static const std::vector<const char*> rows {
        "a tiny bit", "a little bit", "a little", "a bit", "a touch", "a lot", "slightly", "somewhat",
        "significantly", "much", "way", "really", "far", "even",
    };
    return rows;
}

// The direction is the cure, not the complaint: "too wet" lowers wetness (-1) and "too dry" raises
// it (+1).
const std::vector<ComplaintWord>& complaintWords()
{
    // Some cures move a different quality from the one complained of: "harsh" raises smoothness,
    // "muddy" raises clarity and "compressed" lowers punch. "robotic" is +1 and "natural" is -1
    // because more tuning means a more natural voice, the same sense as in quickPhrases. Each word
    // has one row, so a lookup gives one answer whatever the order.
    static const std::vector<ComplaintWord> rows {
        { "wet", "wetness", -1 }, { "dry", "wetness", 1 }, { "bright", "brightness", -1 },
        { "dark", "brightness", 1 }, { "dull", "brightness", 1 }, { "harsh", "smoothness", 1 },
        { "loud", "volume", -1 }, { "quiet", "volume", 1 }, { "wide", "width", -1 },
        { "narrow", "width", 1 }, { "muddy", "clarity", 1 }, { "thin", "thickness", 1 },
        { "thick", "thickness", -1 }, { "boomy", "warmth", -1 }, { "aggressive", "aggression", -1 },
        { "soft", "aggression", 1 }, { "robotic", "tuning", 1 }, { "natural", "tuning", -1 },
        { "flat", "punch", 1 }, { "big", "space", -1 }, { "small", "space", 1 },
        { "far", "forward", 1 }, { "distant", "forward", 1 }, { "close", "forward", -1 },
        { "compressed", "punch", -1 }, { "airy", "air", -1 }, { "washy", "wetness", -1 },
        { "sibilant", "smoothness", 1 }, { "crispy", "brightness", -1 }, { "sharp", "brightness", -1 },
    };
    return rows;
}

// Words that name the opposite end of their concept, so the direction spoken has to be turned
// round: more "autotune" means less tuning, and more "dry" means less wetness.
const std::vector<const char*>& reversedConceptWords()
{
    // Plain "tuning" must stay out of this list. quickPhrases already writes its results in the
    // concept's own direction, such as "less tuning" for "hard tune", and turning that round again
    // would undo it.
    static const std::vector<const char*> rows {
        "autotune", "auto-tune", "auto tune", "hard tune", "hardtune", "hard-tune", "robotic", "pitch correction",
        "sibilance", "harshness", "mud", "muddy", "dry", "narrow", "distance",
    };
    return rows;
}

const std::vector<VolumePhrase>& volumePhrases()
{
    // These name no module, so the output level is what moves. Only the whole phrase counts: "turn
    // up the reverb" starts with "turn up" but is not equal to it, and so is not a volume request.
    static const std::vector<VolumePhrase> rows {
        { "turn it up", 1 }, { "turn me up", 1 }, { "turn it down", -1 },
        { "turn me down", -1 }, { "turn up", 1 }, { "turn down", -1 },
    };
    return rows;
}

const std::vector<ControlDirectionWord>& controlDirectionWords()
{
    // For time words the direction is that of the time value, not of the speed: "faster" and
    // "quicker" are -1 because the time gets shorter, and "slower" is +1. A time word can stand
    // without a control name, since "shorter delay" can be resolved through the module's time
    // control; "higher" or "less" says nothing about time and leaves that choice open.
    static const std::vector<ControlDirectionWord> rows {
        { "longer", 1, true }, { "shorter", -1, true }, { "lengthen", 1, true }, { "shorten", -1, true },
        { "slower", 1, true }, { "faster", -1, true }, { "quicker", -1, true }, { "higher", 1, false },
        { "lower", -1, false }, { "bigger", 1, false }, { "smaller", -1, false }, { "larger", 1, false },
        { "raise", 1, false }, { "increase", 1, false }, { "reduce", -1, false }, { "more", 1, false },
        { "less", -1, false },
    };
    return rows;
}

const std::vector<const char*>& stylePrefixes()
{
    // "use the" comes before "use", so that "use the warm preset" leaves "warm preset" and not
    // "the warm preset". Plain "like" also catches a clause that has already lost "make it" and
    // "sound" as fillers.
    static const std::vector<const char*> rows { "sound like", "sounds like", "sounding like", "make it sound like", "like", "apply", "load", "use the", "use" };
    return rows;
}

const std::vector<const char*>& styleSuffixWords()
{
    // Dropping one of these lets "warm preset" match a style called "warm". The drop is reported
    // through suffixRemoved because the extra word shows that a style was meant, which a bare
    // "warm" does not.
    static const std::vector<const char*> rows { "preset", "style", "vocal", "vocals", "sound", "chain", "patch" };
    return rows;
}

// Goes beyond articles to pointing words and "of", so "some of the reverb" comes down to "reverb".
const std::vector<const char*>& articleWords()
{
    static const std::vector<const char*> rows { "the", "a", "an", "my", "some", "that", "this", "it", "of" };
    return rows;
}

// Kept apart from articleWords because "a" is a note name: "the key of a minor" must keep its "a",
// or the root would be lost and only the scale would remain.
const std::vector<const char*>& keyFillerWords()
{
    static const std::vector<const char*> rows { "the", "of", "my", "this", "that", "it", "in" };
    return rows;
}

// A sentence whose aliases find two different main parameters names two effects and is refused.
const std::vector<NamedEffect>& namedEffects()
{
    // Other names for one effect repeat the same main parameter, so "1176 compressor" finds
    // comp_input_db twice and still counts as one effect. Steps are in each parameter's own scale,
    // hence 0.05 for the reverb mix and 10 for the demon mix. The brickwall step is negative
    // because a lower threshold means more limiting. Only the outputLimiterBrandWord row is
    // reversed: its switch is a bypass, so turning the effect on means writing 0.
    static const std::vector<NamedEffect> rows {
        { "demon", "fx_demon_mix", "demon_on", 10, false },
        { "reverb", "verb224_mix", "verb224_on", 0.05, false },
        { "verb", "verb224_mix", "verb224_on", 0.05, false },
        { "224", "verb224_mix", "verb224_on", 0.05, false },
        { "delay", "echo201_echo_vol", "echo201_on", 0.05, false },
        { "echo", "echo201_echo_vol", "echo201_on", 0.05, false },
        { "201", "echo201_echo_vol", "echo201_on", 0.05, false },
        { "chorus", "ce1_intensity", "ce1_on", 0.1, false },
        { "ce1", "ce1_intensity", "ce1_on", 0.1, false },
        { "ghost", "ghost_mix", "ghost_on", 0.05, false },
        { "double", "fx_width_mix", "width_on", 10, false },
        { "doubler", "fx_width_mix", "width_on", 10, false },
        { "doubling", "fx_width_mix", "width_on", 10, false },
        { "air", "tair_high", "tair_on", 0.1, false },
        { "deesser", "tdeess_range", "tdeess_on", 3, false },
        { "de esser", "tdeess_range", "tdeess_on", 3, false },
        { "limiter", "tlim_threshold", "tlim_on", -2, false },
        { "limit", "tlim_threshold", "tlim_on", -2, false },
        { "limiting", "tlim_threshold", "tlim_on", -2, false },
        { "brickwall", "tlim_threshold", "tlim_on", -2, false },
        { outputLimiterBrandWord, "lim_drive_db", "fx_limiter_bypass", 2, true },
        { "clip", "clip_amount", "clip_on", 1, false },
        { "clipper", "clip_amount", "clip_on", 1, false },
        { "voices", "voices_mix", "voices_on", 10, false },
        { "four voice", "voices_mix", "voices_on", 10, false },
        { "eq", "curve_output", "curve_on", 1, false },
        { "pro q", "curve_output", "curve_on", 1, false },
        { "tape", "tape_input", "tape_on", 2, false },
        { "tapeecho", "spool_mix", "spool_on", 5, false },
        { "spool", "spool_mix", "spool_on", 5, false },
        { "1073", "pre1073_gain", "pre1073_on", 1, false },
        { "neve", "pre1073_gain", "pre1073_on", 1, false },
        { "distress", "distress_input", "distress_on", 0.5, false },
        { "distressor", "distress_input", "distress_on", 0.5, false },
        { "cl1b", "cl1b_threshold", "cl1b_on", 0.1, false },
        { "cl 1b", "cl1b_threshold", "cl1b_on", 0.1, false },
        { "4000e", "e4000_fader", "e4000_on", 1, false },
        { "channel strip", "e4000_fader", "e4000_on", 1, false },
        { "eqp1a", "eqp1a_output_db", "eqp1a_on", 1, false },
        { "pultec", "eqp1a_output_db", "eqp1a_on", 1, false },
        { "tune", "pitch_amount", "pitch_on", 10, false },
        { "compression", "comp_input_db", "comp_on", 2, false },
        { "compressor", "comp_input_db", "comp_on", 2, false },
        { "1176", "comp_input_db", "comp_on", 2, false },
        { "la2a", "comp2_input_db", "comp2_on", 2, false },
        { "la 2a", "comp2_input_db", "comp2_on", 2, false },
    };
    return rows;
}

// Joins names of several words into one alias before the effects are looked up. "tape echo" left
// alone would find both tape_input and echo201_echo_vol, count as two effects and be refused;
// "tapeecho" matches neither "tape" nor "echo" as a whole word. "output limiter" would likewise
// find the brickwall row through "limiter".
const std::vector<WordRewrite>& namedEffectRewrites()
{
    // Order matters for the overlapping rows. "four thousand e" must precede "four thousand", or
    // the result would be "4000e e"; "4000 e" must precede "the 4000" for the same reason. Once
    // "the 4000 e" has become "the 4000e", the last row no longer matches, because "4000e" is a
    // different whole word.
    static const std::vector<WordRewrite> rows {
        { "tape echo", "tapeecho" }, { "ridu didid", "tapeecho" }, { "output limiter", outputLimiterBrandWord },
        { "kiv limiter", "limiter" }, { "kiv clip", "clip" }, { "kiv voices", "voices" }, { "e4000", "4000e" },
        { "4000 e", "4000e" }, { "four thousand e", "4000e" }, { "four thousand", "4000e" }, { "ssl", "4000e" },
        { "the 4000", "the 4000e" },
    };
    return rows;
}

const std::vector<const char*>& namedEffectControlWords()
{
    // These words point at one control inside an effect, while a namedEffects row knows just a
    // main parameter and a switch: "reverb decay" finds verb224_mix, which is not the decay.
    // Rewriting "output limiter" also takes "output" out of the sentence, so that name does not
    // look like a mention of an output control.
    static const std::vector<const char*> rows {
        "feedback", "attack", "release", "threshold", "frequency", "tone", "spread", "detune",
        "decay", "predelay", "speed", "depth", "input", "output", "ceiling", "softness",
    };
    return rows;
}

} // namespace zarvik::ai
