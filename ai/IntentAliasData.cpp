/*
 * Supplies two fixed tables that translate everyday words into ids, one leading to parameters and
 * the other to modules. Each is built on the first call of its function and returned by reference.
 */
#include "ai/ChainIntent.h"

namespace zarvik::ai
{

const std::vector<TargetAlias>& controlAliases()
{
    // Nothing here checks the ids against the parameter table, so a misspelt one still compiles.
    // Bare dynamics words such as "threshold" and "attack" lead to the `comp` parameters, not to
    // those of `comp2`.
    static const std::vector<TargetAlias> rows {
        { "volume", "out_gain_db" },
        { "output", "out_gain_db" },
        { "level", "out_gain_db" },
        { "gain", "out_gain_db" },
        { "input", "in_gain_db" },
        { "input gain", "in_gain_db" },
        { "retune", "pitch_retune_ms" },
        { "retune speed", "pitch_retune_ms" },
        { "detune", "width_detune_cents" },
        { "ceiling", "lim_ceiling_db" },
        { "threshold", "comp_threshold_db" },
        { "ratio", "comp_ratio" },
        { "attack", "comp_attack_ms" },
        { "release", "comp_release_ms" },
        { "knee", "comp_knee_db" },
    };
    return rows;
}

const std::vector<TargetAlias>& moduleAliases()
{
    // Several words may share an id, as "delay" and "echo" do, but no word stands here twice, so
    // row order never has to decide between two targets for the same word.
    static const std::vector<TargetAlias> rows {
        { "compressor", "comp" }, { "compression", "comp" }, { "comp", "comp" }, { "1176", "comp" },
        { "la-2a", "comp2" }, { "la2a", "comp2" }, { "opto", "comp2" },
        { "width", "width" }, { "doubler", "width" }, { "stereo", "width" },
        { "pitch", "pitch" }, { "autotune", "pitch" }, { "auto-tune", "pitch" }, { "tuning", "pitch" },
        { "pitch correction", "pitch" }, { "tune", "pitch" },
        { "limiter", "limiter" },
        { "demon", "demon" }, { "octave", "demon" }, { "octaver", "demon" },
        { "curve", "curve" }, { "pro q", "curve" },
        { "de-esser", "tdeess" }, { "deesser", "tdeess" }, { "de esser", "tdeess" },
        { "air", "tair" },
        { "tape", "tape" },
        { "1073", "pre1073" }, { "preamp", "pre1073" },
        { "eqp1a", "eqp1a" },
        { "distress", "distress" },
        { "cl1b", "cl1b" },
        { "chorus", "ce1" },
        { "4000e", "e4000" }, { "channel strip", "e4000" }, { "4000 e", "e4000" }, { "ssl", "e4000" },
        { "console strip", "e4000" }, { "four thousand", "e4000" },
        { "delay", "echo201" }, { "echo", "echo201" },
        { "reverb", "verb224" }, { "verb", "verb224" },
    };
    return rows;
}

} // namespace zarvik::ai
