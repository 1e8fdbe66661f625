/*
 * Fixed tables of parameter ids, one per binder kind, in which the position of an id is what gives
 * it its meaning. Within a table the ids stand in blocks, one per processor, voice or band, and
 * each block opens with its own `_on` id. Inserting, removing or moving an id shifts the positions
 * after it, so the code that reads by position has to change with it. The array sizes guard only
 * one side: too many ids fail to compile, while too few leave null pointers at the end.
 */
#include "dsp/hwcore/Binders.h"

// The ids each binder kind resolves, for instance 0, in the order its push reads them.

namespace zarvik::dsp
{

// Eight blocks one after another, starting at 0 (pre1073), 15 (eqp1a), 25 (distress), 34 (cl1b),
// 44 (ce1), 52 (echo201), 62 (verb224) and 72 (e4000). The last is the longest with 40 ids, which
// ends the table at 111. An id added to one block moves the start of every later block.
const std::array<const char*, 112> hwChainBindingIds {
    "pre1073_on", "pre1073_gain", "pre1073_hf", "pre1073_mid_freq", "pre1073_mid_gain",
    "pre1073_low_freq", "pre1073_low_gain", "pre1073_hpf", "pre1073_phase", "pre1073_eql",
    "pre1073_output_db", "pre1073_pad", "pre1073_micz_lo", "pre1073_fader", "pre1073_input_db",
    "eqp1a_on", "eqp1a_low_boost", "eqp1a_low_atten", "eqp1a_low_freq", "eqp1a_bandwidth",
    "eqp1a_high_boost", "eqp1a_high_freq", "eqp1a_high_atten", "eqp1a_atten_sel", "eqp1a_output_db",
    "distress_on", "distress_input", "distress_attack", "distress_release", "distress_output",
    "distress_ratio", "distress_detector", "distress_audio", "distress_mix", "cl1b_on",
    "cl1b_threshold", "cl1b_ratio", "cl1b_attack", "cl1b_release", "cl1b_select", "cl1b_output_db",
    "cl1b_parallel", "cl1b_lowcut", "cl1b_meter", "ce1_on", "ce1_intensity", "ce1_vib_depth",
    "ce1_vib_rate", "ce1_level", "ce1_mode", "ce1_input_high", "ce1_mix", "echo201_on",
    "echo201_mode", "echo201_rate", "echo201_intensity", "echo201_echo_vol", "echo201_reverb_vol",
    "echo201_bass", "echo201_treble", "echo201_input", "echo201_mix", "verb224_on",
    "verb224_program", "verb224_bass", "verb224_mid", "verb224_crossover", "verb224_treble",
    "verb224_depth", "verb224_predelay", "verb224_diffusion", "verb224_mix", "e4000_on",
    "e4000_line", "e4000_drive", "e4000_phase", "e4000_hpf", "e4000_lpf", "e4000_filt_sc",
    "e4000_filt_pre", "e4000_hf_gain", "e4000_hf_freq", "e4000_hf_bell", "e4000_hmf_gain",
    "e4000_hmf_freq", "e4000_hmf_q", "e4000_lmf_gain", "e4000_lmf_freq", "e4000_lmf_q",
    "e4000_lf_gain", "e4000_lf_freq", "e4000_lf_bell", "e4000_eq_type", "e4000_eq_in",
    "e4000_eq_sc", "e4000_eq_pre", "e4000_comp_in", "e4000_comp_thresh", "e4000_comp_ratio",
    "e4000_comp_release", "e4000_comp_fast", "e4000_link", "e4000_gate_in", "e4000_gate_thresh",
    "e4000_gate_range", "e4000_gate_release", "e4000_gate_fast", "e4000_gate_mode", "e4000_dyn_in",
    "e4000_listen", "e4000_fader", "e4000_trim"
};

// Three blocks: tdeess at 0-6, tair at 7-10 and tape at 11-18. The four tair ids keep the order
// on, mid, high, trim that the enum in `writeAirEnhancerSettings` counts from 0, so the two have
// to change together.
const std::array<const char*, 19> deEsserAirTapeBindingIds {
    "tdeess_on", "tdeess_threshold", "tdeess_range", "tdeess_freq", "tdeess_wide",
    "tdeess_lookahead", "tdeess_listen", "tair_on", "tair_mid", "tair_high", "tair_trim", "tape_on",
    "tape_type", "tape_cal", "tape_input", "tape_ips", "tape_output", "tape_mode", "tape_mix"
};

// A single block whose order does not follow the subject: `spool_pp_width` stands last at 18,
// apart from `spool_pingpong` at 7. Regrouping them would renumber the ids between.
const std::array<const char*, 19> spoolDelayBindingIds {
    "spool_on", "spool_time", "spool_time_r", "spool_division", "spool_sync", "spool_bpm",
    "spool_feedback", "spool_pingpong", "spool_dual", "spool_hp", "spool_lp", "spool_link",
    "spool_rate", "spool_depth", "spool_lofi", "spool_analog", "spool_mix", "spool_output",
    "spool_pp_width"
};

// A single block of 18. Related ids are not always neighbours: `lumen_hi_shelf` and
// `lumen_hi_freq` are at 8 and 9, the two cuts at 14 and 15.
const std::array<const char*, 18> lumenVerbBindingIds {
    "lumen_on", "lumen_mix", "lumen_predelay", "lumen_decay", "lumen_size", "lumen_attack",
    "lumen_bass_mult", "lumen_bass_xover", "lumen_hi_shelf", "lumen_hi_freq", "lumen_early_diff",
    "lumen_late_diff", "lumen_mod_rate", "lumen_mod_depth", "lumen_hi_cut", "lumen_lo_cut",
    "lumen_color", "lumen_mode"
};

// Eight shared ids, then four voices of five: on, gain, pan, delay, detune. Field f of voice v
// (from 1) sits at 8 + 5 * (v - 1) + f, so `voices_v3_delay` is at 8 + 10 + 3 = 21. The formula
// holds only while every voice has the same fields in the same order.
const std::array<const char*, 28> voicesDoublerBindingIds {
    "voices_on", "voices_direct", "voices_mix", "voices_width", "voices_mod_shape",
    "voices_mod_rate", "voices_mod_depth", "voices_output", "voices_v1_on", "voices_v1_gain",
    "voices_v1_pan", "voices_v1_delay", "voices_v1_detune", "voices_v2_on", "voices_v2_gain",
    "voices_v2_pan", "voices_v2_delay", "voices_v2_detune", "voices_v3_on", "voices_v3_gain",
    "voices_v3_pan", "voices_v3_delay", "voices_v3_detune", "voices_v4_on", "voices_v4_gain",
    "voices_v4_pan", "voices_v4_delay", "voices_v4_detune"
};

// A single block, with the on switch at 0 and the mix last at 6.
const std::array<const char*, 7> clipperBindingIds {
    "clip_on", "clip_drive", "clip_amount", "clip_mode", "clip_softness", "clip_ceiling",
    "clip_mix"
};

// A single block; `tlim_release` and `tlim_auto` are neighbours at 4 and 5, and the three ids from
// `tlim_quantize` on close it at 6-8.
const std::array<const char*, 9> kivLimiterBindingIds {
    "tlim_on", "tlim_threshold", "tlim_ceiling", "tlim_link", "tlim_release", "tlim_auto",
    "tlim_quantize", "tlim_dither", "tlim_shaping"
};

// Two shared ids, then eight bands of twelve, 2 + 8 * 12 = 98 in all. Field f of band b (from 1)
// sits at 2 + 12 * (b - 1) + f, so `curve_b3_gain` is at 2 + 24 + 3 = 29. A new field has to go
// into all eight bands at the same place, and the size grows by eight.
const std::array<const char*, 98> curveBindingIds {
    "curve_on", "curve_output", "curve_b1_on", "curve_b1_shape", "curve_b1_freq", "curve_b1_gain",
    "curve_b1_q", "curve_b1_slope", "curve_b1_dyn", "curve_b1_thr", "curve_b1_att", "curve_b1_rel",
    "curve_b1_mode", "curve_b1_byp", "curve_b2_on", "curve_b2_shape", "curve_b2_freq",
    "curve_b2_gain", "curve_b2_q", "curve_b2_slope", "curve_b2_dyn", "curve_b2_thr", "curve_b2_att",
    "curve_b2_rel", "curve_b2_mode", "curve_b2_byp", "curve_b3_on", "curve_b3_shape",
    "curve_b3_freq", "curve_b3_gain", "curve_b3_q", "curve_b3_slope", "curve_b3_dyn",
    "curve_b3_thr", "curve_b3_att", "curve_b3_rel", "curve_b3_mode", "curve_b3_byp", "curve_b4_on",
    "curve_b4_shape", "curve_b4_freq", "curve_b4_gain", "curve_b4_q", "curve_b4_slope",
    "curve_b4_dyn", "curve_b4_thr", "curve_b4_att", "curve_b4_rel", "curve_b4_mode", "curve_b4_byp",
    "curve_b5_on", "curve_b5_shape", "curve_b5_freq", "curve_b5_gain", "curve_b5_q",
    "curve_b5_slope", "curve_b5_dyn", "curve_b5_thr", "curve_b5_att", "curve_b5_rel",
    "curve_b5_mode", "curve_b5_byp", "curve_b6_on", "curve_b6_shape", "curve_b6_freq",
    "curve_b6_gain", "curve_b6_q", "curve_b6_slope", "curve_b6_dyn", "curve_b6_thr", "curve_b6_att",
    "curve_b6_rel", "curve_b6_mode", "curve_b6_byp", "curve_b7_on", "curve_b7_shape",
    "curve_b7_freq", "curve_b7_gain", "curve_b7_q", "curve_b7_slope", "curve_b7_dyn",
    "curve_b7_thr", "curve_b7_att", "curve_b7_rel", "curve_b7_mode", "curve_b7_byp", "curve_b8_on",
    "curve_b8_shape", "curve_b8_freq", "curve_b8_gain", "curve_b8_q", "curve_b8_slope",
    "curve_b8_dyn", "curve_b8_thr", "curve_b8_att", "curve_b8_rel", "curve_b8_mode", "curve_b8_byp"
};

} // namespace zarvik::dsp
