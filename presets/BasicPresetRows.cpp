/*
 * Builds the catalog of 25 basic vocal presets from constant tables. Each row starts as an array
 * of parameter values, which basicOverrides turns into the row's value list, while a module list
 * comes from basicModules for the first ten rows and from basicModulesPlus for the other fifteen.
 * The helper row() joins the two with the id, the display name and one send table shared by the
 * whole catalog. Values and modules are kept apart, so a row that writes values for an extra
 * module such as clip, voices or width must also ask for that module where it is pushed.
 */
#include "presets/BasicPresets.h"

#include <iterator>

namespace zarvik
{

namespace
{
// Each row's own values. Every row sets the lumen and spool mixes, the ghost sync and (all but
// the slap preset, whose delay runs free) the spool sync; the rest is the row's character.

const PresetValue cleanLeadVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.15f }, { "echo201_echo_vol", 0.25f }, { "verb224_program", 1.0f }, { "send2_level", -24.0f },
    { "spool_division", 8.0f }, { "spool_feedback", 28.0f }, { "spool_lp", 4500.0f }, { "spool_hp", 180.0f },
    { "lumen_mode", 7.0f }, { "lumen_decay", 0.3f }, { "lumen_predelay", 0.2f }, { "ghost_mix", 10.0f },
    { "ghost_space", 40.0f }, { "ghost_division", 2.0f }, { "spool_analog", 1.0f },
};

// One of four rows that leave echo201_echo_vol out, though it does write the module's rate and
// intensity. spool_depth and spool_rate are written as a pair wherever they occur, and a larger
// depth never comes with a faster rate: 12 with 0.6 here, 25 with 0.3 in nightSpaceVocal.
const PresetValue darkRnbVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.35f }, { "verb224_program", 2.0f }, { "send2_level", -20.0f }, { "spool_division", 11.0f },
    { "spool_feedback", 45.0f }, { "spool_lp", 3200.0f }, { "spool_hp", 200.0f }, { "lumen_mode", 2.0f },
    { "lumen_decay", 0.48f }, { "lumen_predelay", 0.3f }, { "ghost_mix", 22.0f }, { "ghost_space", 70.0f },
    { "ghost_division", 4.0f }, { "width_doubler_mix", 0.35f }, { "echo201_rate", 0.62f },
    { "echo201_intensity", 0.4f }, { "spool_analog", 2.0f }, { "spool_depth", 12.0f }, { "spool_rate", 0.6f },
    { "lumen_color", 0.0f },
};

// The one row without spool_division: with spool_sync at 0 it gives spool_time 100 instead, and
// spool_feedback is 0. Setting the sync back to 1 would call for a division here too. It is also
// the one row that writes echo201_on, at 0, so the echo201 volume, mode, rate and intensity beside
// it are stored with that module's switch off.
const PresetValue rapSlapVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "ce1_mix", 0.1f },
    { "echo201_echo_vol", 0.5f }, { "verb224_program", 4.0f }, { "send2_level", -30.0f }, { "spool_feedback", 0.0f },
    { "spool_lp", 6000.0f }, { "spool_hp", 250.0f }, { "lumen_mode", 6.0f }, { "lumen_decay", 0.247f },
    { "lumen_predelay", 0.1f }, { "ghost_mix", 8.0f }, { "ghost_space", 30.0f }, { "ghost_division", 0.0f },
    { "width_doubler_mix", 0.6f }, { "echo201_mode", 2.0f }, { "echo201_rate", 0.45f }, { "echo201_intensity", 0.3f },
    { "send1_level", -10.0f }, { "spool_sync", 0.0f }, { "spool_time", 100.0f }, { "echo201_on", 0.0f },
    { "spool_analog", 3.0f }, { "lumen_color", 2.0f },
};

// Uses all four voices, mirrored around the centre: pans of -0.8 and -0.35 answer 0.35 and 0.8,
// and the outer pair is 1 louder than the inner one (-9 against -10). The delays of 11, 17, 24 and
// 31 all differ and the detune changes sign from voice to voice, so no two voices line up. When
// one voice is changed, its mirror needs the same change to keep the balance.
const PresetValue airyMelodicVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.25f }, { "echo201_echo_vol", 0.2f }, { "verb224_program", 3.0f }, { "send2_level", -22.0f },
    { "spool_division", 9.0f }, { "spool_feedback", 35.0f }, { "spool_lp", 5000.0f }, { "spool_hp", 220.0f },
    { "lumen_mode", 4.0f }, { "lumen_decay", 0.36f }, { "lumen_predelay", 0.25f }, { "ghost_mix", 18.0f },
    { "ghost_space", 60.0f }, { "ghost_division", 3.0f }, { "spool_pingpong", 1.0f }, { "lumen_color", 1.0f },
    { "voices_v1_on", 1.0f }, { "voices_v1_pan", -0.8f }, { "voices_v1_delay", 11.0f }, { "voices_v1_detune", 7.0f },
    { "voices_v1_gain", -9.0f }, { "voices_v2_on", 1.0f }, { "voices_v2_pan", -0.35f }, { "voices_v2_delay", 17.0f },
    { "voices_v2_detune", -8.0f }, { "voices_v2_gain", -10.0f }, { "voices_v3_on", 1.0f }, { "voices_v3_pan", 0.35f },
    { "voices_v3_delay", 24.0f }, { "voices_v3_detune", 10.0f }, { "voices_v3_gain", -10.0f }, { "voices_v4_on", 1.0f },
    { "voices_v4_pan", 0.8f }, { "voices_v4_delay", 31.0f }, { "voices_v4_detune", -11.0f },
    { "voices_v4_gain", -9.0f }, { "voices_mod_depth", 15.0f }, { "voices_mod_rate", 0.6f }, { "voices_mix", 70.0f },
};

// spool_hp 300 and spool_lp 2500 bound the delay's band; the high-pass value stays below the
// low-pass value in every row, and new values must keep that order. spool_lofi 1 comes with
// lumen_color 0 here and in the four other rows that set it. echo201_mode 0 is a chosen mode, not
// a missing value.
const PresetValue lofiTapeVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.4f }, { "verb224_program", 6.0f }, { "send2_level", -26.0f }, { "spool_division", 12.0f },
    { "spool_feedback", 55.0f }, { "spool_lp", 2500.0f }, { "spool_hp", 300.0f }, { "lumen_mode", 5.0f },
    { "lumen_decay", 0.25f }, { "lumen_predelay", 0.15f }, { "ghost_mix", 12.0f }, { "ghost_space", 45.0f },
    { "ghost_division", 2.0f }, { "echo201_mode", 0.0f }, { "echo201_rate", 0.6f }, { "echo201_intensity", 0.45f },
    { "spool_lofi", 1.0f }, { "spool_analog", 4.0f }, { "spool_depth", 20.0f }, { "spool_rate", 0.4f },
    { "lumen_color", 0.0f },
};

// Has the highest ghost_mix of the catalog, 30. It writes both width_doubler_mix and
// verb224_predelay, and its call to basicModules accordingly passes true for the first two
// switches; dropping either value or either switch means looking at the other.
const PresetValue wideGhostHook[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.3f }, { "echo201_echo_vol", 0.15f }, { "verb224_program", 5.0f }, { "send2_level", -16.0f },
    { "spool_division", 14.0f }, { "spool_feedback", 40.0f }, { "spool_lp", 4000.0f }, { "spool_hp", 200.0f },
    { "lumen_mode", 3.0f }, { "lumen_decay", 0.55f }, { "lumen_predelay", 0.35f }, { "ghost_mix", 30.0f },
    { "ghost_space", 85.0f }, { "ghost_division", 6.0f }, { "width_doubler_mix", 0.55f }, { "verb224_predelay", 0.2f },
    { "spool_pingpong", 1.0f }, { "lumen_mod_depth", 0.45f },
};

// Settings that pick from a list, such as spool_division 11, ghost_division 4 and echo201_mode 4,
// are whole numbers held as floats because a PresetValue has a single value type. The two
// divisions are numbered separately: 11 goes with 4 here, while lofiTapeVocal pairs 12 with 2.
const PresetValue smoothLeadVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.2f }, { "echo201_echo_vol", 0.4f }, { "verb224_program", 1.0f }, { "send2_level", -18.0f },
    { "spool_division", 11.0f }, { "spool_feedback", 25.0f }, { "spool_lp", 5500.0f }, { "spool_hp", 160.0f },
    { "lumen_mode", 7.0f }, { "lumen_decay", 0.28f }, { "lumen_predelay", 0.22f }, { "ghost_mix", 10.0f },
    { "ghost_space", 50.0f }, { "ghost_division", 4.0f }, { "width_doubler_mix", 0.25f }, { "echo201_mode", 4.0f },
    { "echo201_rate", 0.35f }, { "spool_analog", 1.0f }, { "lumen_color", 1.0f },
};

// Takes the ghost settings to their highest in the catalog, ghost_space 90 and ghost_division 7.
// Its spool_feedback of 62 is exceeded only by the 65 of ambientDreamVocal. As in wideGhostHook,
// verb224_predelay and width_doubler_mix go with two true switches in the call to basicModules.
const PresetValue nightSpaceVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.45f }, { "echo201_echo_vol", 0.3f }, { "verb224_program", 2.0f }, { "send2_level", -14.0f },
    { "spool_division", 15.0f }, { "spool_feedback", 62.0f }, { "spool_lp", 2800.0f }, { "spool_hp", 240.0f },
    { "lumen_mode", 10.0f }, { "lumen_decay", 0.6f }, { "lumen_predelay", 0.3f }, { "ghost_mix", 26.0f },
    { "ghost_space", 90.0f }, { "ghost_division", 7.0f }, { "width_doubler_mix", 0.3f }, { "echo201_rate", 0.7f },
    { "echo201_intensity", 0.5f }, { "verb224_predelay", 0.25f }, { "spool_pingpong", 1.0f }, { "spool_depth", 25.0f },
    { "spool_rate", 0.3f }, { "spool_analog", 2.0f }, { "lumen_mod_depth", 0.55f },
};

// Two voices mirrored in pan (0.9 either side), detune (6 either way) and gain (-6 each); their
// delays of 12 and 19 differ so the sides are not the same signal at the same moment. Voices 3 and
// 4 and voices_mod_depth are written as 0 on purpose, since a value left out is one this row does
// not decide.
const PresetValue brightPopVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.12f }, { "echo201_echo_vol", 0.45f }, { "verb224_program", 7.0f }, { "send2_level", -20.0f },
    { "spool_division", 8.0f }, { "spool_feedback", 30.0f }, { "spool_lp", 7000.0f }, { "spool_hp", 200.0f },
    { "lumen_mode", 1.0f }, { "lumen_decay", 0.34f }, { "lumen_predelay", 0.2f }, { "ghost_mix", 14.0f },
    { "ghost_space", 55.0f }, { "ghost_division", 3.0f }, { "echo201_mode", 9.0f }, { "spool_dual", 1.0f },
    { "spool_pingpong", 1.0f }, { "lumen_color", 2.0f }, { "voices_v1_on", 1.0f }, { "voices_v1_pan", -0.9f },
    { "voices_v1_delay", 12.0f }, { "voices_v1_detune", 6.0f }, { "voices_v1_gain", -6.0f }, { "voices_v2_on", 1.0f },
    { "voices_v2_pan", 0.9f }, { "voices_v2_delay", 19.0f }, { "voices_v2_detune", -6.0f }, { "voices_v2_gain", -6.0f },
    { "voices_v3_on", 0.0f }, { "voices_v4_on", 0.0f }, { "voices_mod_depth", 0.0f }, { "voices_mix", 75.0f },
};

// The only row with verb224_program 0 and lumen_mode 0. Both are choices like the numbers in the
// other rows, so they must not be dropped as if they were empty defaults. This is also the last
// row that writes ghost_mix, ghost_space and ghost_division; the fifteen after it set no ghost
// value beyond the sync.
const PresetValue warmHifiVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.3f }, { "echo201_echo_vol", 0.38f }, { "verb224_program", 0.0f }, { "send2_level", -24.0f },
    { "spool_division", 9.0f }, { "spool_feedback", 38.0f }, { "spool_lp", 3500.0f }, { "spool_hp", 180.0f },
    { "lumen_mode", 0.0f }, { "lumen_decay", 0.3f }, { "lumen_predelay", 0.18f }, { "ghost_mix", 16.0f },
    { "ghost_space", 50.0f }, { "ghost_division", 4.0f }, { "tape_input", 7.0f }, { "width_doubler_mix", 0.2f },
    { "echo201_intensity", 0.4f }, { "spool_analog", 3.0f }, { "spool_lofi", 1.0f }, { "lumen_color", 0.0f },
};

// Writes the full set of clip values, with the highest clip_amount of the catalog, 8.
// clip_softness appears exactly in the rows whose clip_mode is 0 (0.8 here); rows with mode 1
// leave it out. A change of mode should therefore add or remove the softness as well. Its
// distress_input of 7.6 is the highest too.
const PresetValue distortedRageVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.12f }, { "echo201_echo_vol", 0.2f }, { "verb224_program", 4.0f }, { "send2_level", -26.0f },
    { "spool_division", 8.0f }, { "spool_feedback", 30.0f }, { "spool_lp", 4200.0f }, { "spool_hp", 250.0f },
    { "lumen_mode", 9.0f }, { "lumen_decay", 0.3f }, { "lumen_predelay", 0.15f }, { "clip_drive", 6.0f },
    { "clip_amount", 8.0f }, { "clip_mode", 0.0f }, { "clip_softness", 0.8f }, { "clip_ceiling", -1.0f },
    { "clip_mix", 100.0f }, { "tape_input", 6.0f }, { "distress_audio", 1.0f }, { "distress_input", 7.6f },
    { "tair_high", 0.5f },
};

// Spreads four voices over the full width, pans -1, -0.45, 0.45 and 1, with the outer pair 2
// louder than the inner (-7 against -9). It needs two added modules: the voices_ values belong to
// "voices" and width_doubler_mix to "width". spool_pp_width 80 is written together with
// spool_pingpong 1, as in stadiumVocal.
const PresetValue wideStackHook[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.3f }, { "verb224_program", 1.0f }, { "send2_level", -20.0f }, { "spool_division", 11.0f },
    { "spool_feedback", 35.0f }, { "spool_lp", 5000.0f }, { "spool_hp", 200.0f }, { "lumen_mode", 2.0f },
    { "lumen_decay", 0.42f }, { "lumen_predelay", 0.25f }, { "width_doubler_mix", 0.6f }, { "fx_width_mix", 45.0f },
    { "spool_pingpong", 1.0f }, { "spool_pp_width", 80.0f }, { "voices_v1_on", 1.0f }, { "voices_v1_pan", -1.0f },
    { "voices_v1_delay", 10.0f }, { "voices_v1_detune", 8.0f }, { "voices_v1_gain", -7.0f }, { "voices_v2_on", 1.0f },
    { "voices_v2_pan", -0.45f }, { "voices_v2_delay", 16.0f }, { "voices_v2_detune", -9.0f },
    { "voices_v2_gain", -9.0f }, { "voices_v3_on", 1.0f }, { "voices_v3_pan", 0.45f }, { "voices_v3_delay", 22.0f },
    { "voices_v3_detune", 11.0f }, { "voices_v3_gain", -9.0f }, { "voices_v4_on", 1.0f }, { "voices_v4_pan", 1.0f },
    { "voices_v4_delay", 29.0f }, { "voices_v4_detune", -12.0f }, { "voices_v4_gain", -7.0f },
    { "voices_mod_depth", 12.0f }, { "voices_mix", 80.0f },
};

// The lightest clipping among the rows that add "clip": clip_amount 2.5 under a clip_ceiling of
// -0.3, the highest ceiling used. clip_mode is 1, so there is no clip_softness entry.
const PresetValue loudRadioVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.15f }, { "echo201_echo_vol", 0.25f }, { "verb224_program", 1.0f }, { "send2_level", -26.0f },
    { "spool_division", 8.0f }, { "spool_feedback", 22.0f }, { "spool_lp", 6000.0f }, { "spool_hp", 220.0f },
    { "lumen_mode", 7.0f }, { "lumen_decay", 0.26f }, { "lumen_predelay", 0.18f }, { "clip_amount", 2.5f },
    { "clip_mode", 1.0f }, { "clip_ceiling", -0.3f }, { "tair_high", 0.58f }, { "tair_mid", 0.5f },
};

// Two voices at -0.85 and 0.85 with equal gain (-5), opposite detune of 10 and unequal delays of
// 13 and 21. The other two voices are switched off explicitly. Its send1_level of -9 is the
// highest of the five rows that write one; the remaining rows do not decide that level.
const PresetValue trapAdlibVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.35f }, { "echo201_echo_vol", 0.4f }, { "verb224_program", 3.0f }, { "send2_level", -18.0f },
    { "spool_division", 8.0f }, { "spool_feedback", 45.0f }, { "spool_lp", 4500.0f }, { "spool_hp", 300.0f },
    { "lumen_mode", 6.0f }, { "lumen_decay", 0.4f }, { "lumen_predelay", 0.2f }, { "curve_b1_freq", 260.0f },
    { "send1_level", -9.0f }, { "spool_pingpong", 1.0f }, { "voices_v1_on", 1.0f }, { "voices_v1_pan", -0.85f },
    { "voices_v1_delay", 13.0f }, { "voices_v1_detune", 10.0f }, { "voices_v1_gain", -5.0f }, { "voices_v2_on", 1.0f },
    { "voices_v2_pan", 0.85f }, { "voices_v2_delay", 21.0f }, { "voices_v2_detune", -10.0f },
    { "voices_v2_gain", -5.0f }, { "voices_v3_on", 0.0f }, { "voices_v4_on", 0.0f }, { "voices_mix", 85.0f },
};

// Draws on two added modules, "clip" and "voices", so both groups of values depend on
// hyperpopVocalAdded. The detune of 15 either way is the widest of the catalog and the first
// voice's delay of 8 the shortest. clip_mode 0 brings its clip_softness, 0.55.
const PresetValue hyperpopVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.3f }, { "verb224_program", 6.0f }, { "send2_level", -22.0f }, { "spool_division", 5.0f },
    { "spool_feedback", 35.0f }, { "spool_lp", 7000.0f }, { "spool_hp", 250.0f }, { "lumen_mode", 1.0f },
    { "lumen_decay", 0.32f }, { "lumen_predelay", 0.12f }, { "curve_b1_freq", 200.0f }, { "tair_high", 0.75f },
    { "tair_mid", 0.6f }, { "clip_amount", 5.0f }, { "clip_mode", 0.0f }, { "clip_softness", 0.55f },
    { "clip_ceiling", -0.5f }, { "spool_pingpong", 1.0f }, { "lumen_color", 2.0f }, { "voices_v1_on", 1.0f },
    { "voices_v1_pan", -0.7f }, { "voices_v1_delay", 8.0f }, { "voices_v1_detune", 15.0f }, { "voices_v1_gain", -6.0f },
    { "voices_v2_on", 1.0f }, { "voices_v2_pan", 0.7f }, { "voices_v2_delay", 14.0f }, { "voices_v2_detune", -15.0f },
    { "voices_v2_gain", -6.0f }, { "voices_v3_on", 0.0f }, { "voices_v4_on", 0.0f }, { "voices_mod_depth", 20.0f },
    { "voices_mod_rate", 2.0f }, { "voices_mix", 75.0f },
};

// Combines values for "width" (width_doubler_mix 0.6) and "clip" (clip_amount 3), both named in
// emoRockVocalAdded. The tape_input and distress_ values have no entry there, so the row itself
// does not ask for those modules.
const PresetValue emoRockVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.2f }, { "echo201_echo_vol", 0.3f }, { "verb224_program", 7.0f }, { "send2_level", -22.0f },
    { "spool_division", 11.0f }, { "spool_feedback", 30.0f }, { "spool_lp", 3800.0f }, { "spool_hp", 200.0f },
    { "lumen_mode", 9.0f }, { "lumen_decay", 0.36f }, { "lumen_predelay", 0.2f }, { "tape_input", 7.0f },
    { "distress_audio", 1.0f }, { "distress_input", 7.3f }, { "clip_amount", 3.0f }, { "clip_mode", 1.0f },
    { "clip_ceiling", -0.5f }, { "width_doubler_mix", 0.6f }, { "tair_high", 0.4f }, { "spool_lofi", 1.0f },
    { "lumen_color", 0.0f },
};

const PresetValue bedroomPopVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.4f }, { "echo201_echo_vol", 0.25f }, { "verb224_program", 5.0f }, { "send2_level", -24.0f },
    { "spool_division", 12.0f }, { "spool_feedback", 40.0f }, { "spool_lp", 3500.0f }, { "spool_hp", 200.0f },
    { "lumen_mode", 5.0f }, { "lumen_decay", 0.22f }, { "lumen_predelay", 0.1f }, { "distress_input", 5.5f },
    { "tair_high", 0.5f }, { "spool_depth", 15.0f }, { "spool_rate", 0.5f }, { "lumen_color", 0.0f },
    { "voices_v1_on", 1.0f }, { "voices_v1_pan", -0.5f }, { "voices_v1_detune", 5.0f }, { "voices_v1_gain", -10.0f },
    { "voices_v2_on", 0.0f }, { "voices_v3_on", 1.0f }, { "voices_v3_pan", 0.5f }, { "voices_v3_detune", -5.0f },
    { "voices_v3_gain", -10.0f }, { "voices_v4_on", 0.0f }, { "voices_mod_depth", 25.0f }, { "voices_mix", 60.0f },
};

// Three voices: a pair at -0.8 and 0.8 with gain -9, and a third in the centre at -12, 3 below the
// sides. Their delays climb 12, 19, 27 and the centre voice has the largest detune, 14. Voice 4 is
// switched off explicitly.
const PresetValue cloudRapVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.4f }, { "echo201_echo_vol", 0.35f }, { "verb224_program", 3.0f }, { "send2_level", -14.0f },
    { "spool_division", 11.0f }, { "spool_feedback", 52.0f }, { "spool_lp", 3200.0f }, { "spool_hp", 260.0f },
    { "lumen_mode", 10.0f }, { "lumen_decay", 0.56f }, { "lumen_predelay", 0.3f }, { "tair_high", 0.55f },
    { "send1_level", -11.0f }, { "spool_pingpong", 1.0f }, { "lumen_mod_depth", 0.5f }, { "voices_v1_on", 1.0f },
    { "voices_v1_pan", -0.8f }, { "voices_v1_delay", 12.0f }, { "voices_v1_detune", 9.0f }, { "voices_v1_gain", -9.0f },
    { "voices_v2_on", 1.0f }, { "voices_v2_pan", 0.8f }, { "voices_v2_delay", 19.0f }, { "voices_v2_detune", -9.0f },
    { "voices_v2_gain", -9.0f }, { "voices_v3_on", 1.0f }, { "voices_v3_pan", 0.0f }, { "voices_v3_delay", 27.0f },
    { "voices_v3_detune", 14.0f }, { "voices_v3_gain", -12.0f }, { "voices_v4_on", 0.0f },
    { "voices_mod_depth", 30.0f }, { "voices_mix", 70.0f },
};

// Sits at the low end of the catalog for space: ce1_mix 0.08 and lumen_predelay 0.08 are the
// smallest values used, and lumen_decay 0.2 is matched only by telephoneLofiVocal. clip_mode 1
// again comes without a softness.
const PresetValue drillVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.08f }, { "echo201_echo_vol", 0.3f }, { "verb224_program", 5.0f }, { "send2_level", -30.0f },
    { "spool_division", 7.0f }, { "spool_feedback", 28.0f }, { "spool_lp", 4500.0f }, { "spool_hp", 300.0f },
    { "lumen_mode", 5.0f }, { "lumen_decay", 0.2f }, { "lumen_predelay", 0.08f }, { "curve_b1_freq", 180.0f },
    { "distress_input", 7.4f }, { "clip_amount", 3.0f }, { "clip_mode", 1.0f }, { "clip_ceiling", -0.5f },
    { "tair_high", 0.48f },
};

// width_doubler_mix 0.25 is the value that goes with the added "width" module. eqp1a_low_boost is
// written by no other row, so for the rest of the catalog that setting is not decided here.
const PresetValue soulfulRnbVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.25f }, { "echo201_echo_vol", 0.3f }, { "verb224_program", 1.0f }, { "send2_level", -18.0f },
    { "spool_division", 11.0f }, { "spool_feedback", 38.0f }, { "spool_lp", 4000.0f }, { "spool_hp", 180.0f },
    { "lumen_mode", 7.0f }, { "lumen_decay", 0.38f }, { "lumen_predelay", 0.24f }, { "width_doubler_mix", 0.25f },
    { "tair_high", 0.5f }, { "eqp1a_low_boost", 4.5f }, { "lumen_color", 1.0f },
};

// Two voices at the extreme pans, -1 and 1, with gain 0, where no other row goes above -5. It
// alone writes voices_direct, at 0, alongside voices_mix 100; these belong together and should be
// changed together. Delays of 11 and 17 and detune of 7 either way keep the two voices apart.
const PresetValue rapDoubleVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.1f }, { "echo201_echo_vol", 0.2f }, { "verb224_program", 4.0f }, { "send2_level", -30.0f },
    { "spool_division", 8.0f }, { "spool_feedback", 20.0f }, { "spool_lp", 4500.0f }, { "spool_hp", 260.0f },
    { "lumen_mode", 5.0f }, { "lumen_decay", 0.22f }, { "lumen_predelay", 0.1f }, { "curve_b1_freq", 220.0f },
    { "send1_level", -16.0f }, { "voices_v1_on", 1.0f }, { "voices_v1_pan", -1.0f }, { "voices_v1_delay", 11.0f },
    { "voices_v1_detune", 7.0f }, { "voices_v1_gain", 0.0f }, { "voices_v2_on", 1.0f }, { "voices_v2_pan", 1.0f },
    { "voices_v2_delay", 17.0f }, { "voices_v2_detune", -7.0f }, { "voices_v2_gain", 0.0f }, { "voices_v3_on", 0.0f },
    { "voices_v4_on", 0.0f }, { "voices_mix", 100.0f }, { "voices_direct", 0.0f },
};

// The only row that switches on curve bands. In order of frequency, band 1 is at 420, band 6 at
// 1500 with gain 4, and band 5 at 3400. Band 5 takes a slope and band 6 a gain and a q, following
// their different shapes, 4 and 0. The delay band of 500 to 2500 is the narrowest of the catalog,
// and clip_ceiling -2 the lowest ceiling.
const PresetValue telephoneLofiVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.2f }, { "echo201_echo_vol", 0.3f }, { "verb224_program", 6.0f }, { "send2_level", -26.0f },
    { "spool_division", 8.0f }, { "spool_feedback", 40.0f }, { "spool_lp", 2500.0f }, { "spool_hp", 500.0f },
    { "lumen_mode", 8.0f }, { "lumen_decay", 0.2f }, { "lumen_predelay", 0.1f }, { "curve_b1_freq", 420.0f },
    { "curve_b5_on", 1.0f }, { "curve_b5_shape", 4.0f }, { "curve_b5_freq", 3400.0f }, { "curve_b5_slope", 3.0f },
    { "curve_b6_on", 1.0f }, { "curve_b6_shape", 0.0f }, { "curve_b6_freq", 1500.0f }, { "curve_b6_gain", 4.0f },
    { "curve_b6_q", 0.45f }, { "clip_drive", 4.0f }, { "clip_amount", 5.0f }, { "clip_mode", 0.0f },
    { "clip_softness", 0.7f }, { "clip_ceiling", -2.0f }, { "tair_high", 0.2f }, { "spool_lofi", 1.0f },
    { "lumen_color", 0.0f },
};

// Four mirrored voices, pans -0.9, -0.4, 0.4 and 0.9, with the outer pair 1 louder than the inner.
// Their delays rise from 14 to 36, the longest voice delay used. The row leaves the voice
// modulation undecided, unlike ambientDreamVocal.
const PresetValue stadiumVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.2f }, { "echo201_echo_vol", 0.35f }, { "verb224_program", 2.0f }, { "send2_level", -14.0f },
    { "spool_division", 12.0f }, { "spool_feedback", 40.0f }, { "spool_lp", 4500.0f }, { "spool_hp", 200.0f },
    { "lumen_mode", 2.0f }, { "lumen_decay", 0.5f }, { "lumen_predelay", 0.32f }, { "tair_high", 0.6f },
    { "spool_pingpong", 1.0f }, { "spool_pp_width", 70.0f }, { "voices_v1_on", 1.0f }, { "voices_v1_pan", -0.9f },
    { "voices_v1_delay", 14.0f }, { "voices_v1_detune", 6.0f }, { "voices_v1_gain", -10.0f }, { "voices_v2_on", 1.0f },
    { "voices_v2_pan", -0.4f }, { "voices_v2_delay", 21.0f }, { "voices_v2_detune", -7.0f },
    { "voices_v2_gain", -11.0f }, { "voices_v3_on", 1.0f }, { "voices_v3_pan", 0.4f }, { "voices_v3_delay", 28.0f },
    { "voices_v3_detune", 8.0f }, { "voices_v3_gain", -11.0f }, { "voices_v4_on", 1.0f }, { "voices_v4_pan", 0.9f },
    { "voices_v4_delay", 36.0f }, { "voices_v4_detune", -9.0f }, { "voices_v4_gain", -10.0f }, { "voices_mix", 65.0f },
};

// Uses the outer voices, 1 and 4, and switches off 2 and 3: pans of -0.6 and 0.6, detune 12 and
// -12, both at -12. Several values are the catalog's highest, among them spool_feedback 65,
// lumen_decay 0.7, lumen_predelay 0.4 and send2_level -12, so raising any of them goes beyond what
// the other presets use.
const PresetValue ambientDreamVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.45f }, { "echo201_echo_vol", 0.4f }, { "verb224_program", 2.0f }, { "send2_level", -12.0f },
    { "spool_division", 15.0f }, { "spool_feedback", 65.0f }, { "spool_lp", 2800.0f }, { "spool_hp", 300.0f },
    { "lumen_mode", 11.0f }, { "lumen_decay", 0.7f }, { "lumen_predelay", 0.4f }, { "tair_high", 0.62f },
    { "send1_level", -10.0f }, { "spool_pingpong", 1.0f }, { "spool_depth", 20.0f }, { "spool_rate", 0.3f },
    { "lumen_mod_depth", 0.6f }, { "voices_v1_on", 1.0f }, { "voices_v1_pan", -0.6f }, { "voices_v1_delay", 18.0f },
    { "voices_v1_detune", 12.0f }, { "voices_v1_gain", -12.0f }, { "voices_v2_on", 0.0f }, { "voices_v3_on", 0.0f },
    { "voices_v4_on", 1.0f }, { "voices_v4_pan", 0.6f }, { "voices_v4_delay", 33.0f }, { "voices_v4_detune", -12.0f },
    { "voices_v4_gain", -12.0f }, { "voices_mod_depth", 40.0f }, { "voices_mod_rate", 0.3f }, { "voices_mix", 60.0f },
};

// Has the highest tape_input, 9, and is the one row to write tape_ips and pre1073_hf. clip_mode 0
// comes with clip_softness 0.65, and spool_lofi 1 with lumen_color 0, the same pairings as in the
// other rows.
const PresetValue grittyTapeVocal[] {
    { "lumen_mix", 1.0f }, { "spool_mix", 100.0f }, { "ghost_sync_on", 1.0f }, { "spool_sync", 1.0f },
    { "ce1_mix", 0.3f }, { "echo201_echo_vol", 0.45f }, { "verb224_program", 6.0f }, { "send2_level", -26.0f },
    { "spool_division", 9.0f }, { "spool_feedback", 42.0f }, { "spool_lp", 3000.0f }, { "spool_hp", 250.0f },
    { "lumen_mode", 9.0f }, { "lumen_decay", 0.3f }, { "lumen_predelay", 0.15f }, { "tape_input", 9.0f },
    { "tape_ips", 1.0f }, { "distress_audio", 2.0f }, { "distress_input", 7.0f }, { "clip_amount", 4.0f },
    { "clip_mode", 0.0f }, { "clip_softness", 0.65f }, { "clip_ceiling", -1.0f }, { "tair_high", 0.35f },
    { "pre1073_hf", -0.1f }, { "echo201_mode", 2.0f }, { "spool_lofi", 1.0f }, { "lumen_color", 0.0f },
};

// Pairs a module with a send number: echo201 and spool on 1, verb224 and lumen on 2. row() gives
// this table to all 25 presets, so a change here moves the module in every one of them. The rows'
// send1_level and send2_level values were chosen against this split.
const PresetSend sharedSends[] {
    { "echo201", 1 }, { "verb224", 2 }, { "spool", 1 }, { "lumen", 2 },
};

// These lists name the modules a row adds through basicModulesPlus. In all fifteen rows they match
// the value tables: a table has clip_, voices_ or width_ values exactly when its list names that
// module. They stay arrays even with one entry, because std::size needs the array to give the
// length.
const char* const distortedRageVocalAdded[] { "clip" };
// "voices" covers the four voice groups of wideStackHook, and "width" its width_doubler_mix.
const char* const wideStackHookAdded[] { "voices", "width" };
const char* const loudRadioVocalAdded[] { "clip" };
const char* const trapAdlibVocalAdded[] { "voices" };
// Two groups of values in hyperpopVocal rely on this list, so removing a name here would leave its
// group without the module the row asks for.
const char* const hyperpopVocalAdded[] { "clip", "voices" };
// Pairs with width_doubler_mix and the three clip_ values of emoRockVocal.
const char* const emoRockVocalAdded[] { "width", "clip" };
const char* const bedroomPopVocalAdded[] { "voices" };
const char* const cloudRapVocalAdded[] { "voices" };
const char* const drillVocalAdded[] { "clip" };
const char* const soulfulRnbVocalAdded[] { "width" };
const char* const rapDoubleVocalAdded[] { "voices" };
const char* const telephoneLofiVocalAdded[] { "clip" };
const char* const stadiumVocalAdded[] { "voices" };
const char* const ambientDreamVocalAdded[] { "voices" };
const char* const grittyTapeVocalAdded[] { "clip" };

// Fills in what all rows have in common, so a caller supplies just the four parts that differ.
// Both vectors are taken by value: the callers pass temporaries, which end up in the preset
// without their elements being copied.
BasicPreset row (const char* id, const char* name, std::vector<const char*> modules, std::vector<PresetValue> overrides)
{
    // The initialisers follow the member order of BasicPreset, so reordering its members means
    // changing this line. The empty braces leave the fifth member empty for every row. After the
    // moves, modules and overrides must not be read again.
    return { id, name, std::move (modules), std::move (overrides), {}, copyPairList (sharedSends, (int) std::size (sharedSends)) };
}
} // namespace

// Appends the rows one by one, and the catalog keeps them in that order. Each value array is named
// twice in its row, once for the pointer and once for std::size, since a pointer carries no
// length; both must name the same array, or the length will not fit the data.
BasicPresetCatalog buildBasicPresetCatalog()
{
    BasicPresetCatalog rows;
    // 25 is the number of rows pushed below, ten with basicModules and fifteen with
    // basicModulesPlus. It saves moving rows as the list grows; a further row would still be added
    // correctly, but the number should follow.
    rows.reserve (25);
    // The three switches follow the value tables of the first ten rows: the first is true exactly
    // where width_doubler_mix is written, the second where verb224_predelay is, the third where
    // voices_ values are. cleanLeadVocal has none of them, hence three times false.
    rows.push_back (row ("basics.clean-lead-vocal", "Clean Lead Vocal",
                         basicModules (false, false, false),
                         basicOverrides (cleanLeadVocal, (int) std::size (cleanLeadVocal))));
    rows.push_back (row ("basics.dark-rnb-vocal", "Dark R&B Vocal",
                         basicModules (true, false, false),
                         basicOverrides (darkRnbVocal, (int) std::size (darkRnbVocal))));
    rows.push_back (row ("basics.rap-slap-vocal", "Rap Slap Vocal",
                         basicModules (true, false, false),
                         basicOverrides (rapSlapVocal, (int) std::size (rapSlapVocal))));
    // airyMelodicVocal writes voices_ values but neither width_doubler_mix nor verb224_predelay,
    // so only the third switch is true.
    rows.push_back (row ("basics.airy-melodic-vocal", "Airy Melodic Vocal",
                         basicModules (false, false, true),
                         basicOverrides (airyMelodicVocal, (int) std::size (airyMelodicVocal))));
    rows.push_back (row ("basics.lofi-tape-vocal", "Lo-Fi Tape Vocal",
                         basicModules (false, false, false),
                         basicOverrides (lofiTapeVocal, (int) std::size (lofiTapeVocal))));
    // Both width_doubler_mix 0.55 and verb224_predelay 0.2 are in this row's table, which matches
    // the first two switches.
    rows.push_back (row ("basics.wide-ghost-hook", "Wide Ghost Hook",
                         basicModules (true, true, false),
                         basicOverrides (wideGhostHook, (int) std::size (wideGhostHook))));
    rows.push_back (row ("basics.smooth-lead-vocal", "Smooth Lead Vocal",
                         basicModules (true, false, false),
                         basicOverrides (smoothLeadVocal, (int) std::size (smoothLeadVocal))));
    rows.push_back (row ("basics.night-space-vocal", "Night Space Vocal",
                         basicModules (true, true, false),
                         basicOverrides (nightSpaceVocal, (int) std::size (nightSpaceVocal))));
    rows.push_back (row ("basics.bright-pop-vocal", "Bright Pop Vocal",
                         basicModules (false, false, true),
                         basicOverrides (brightPopVocal, (int) std::size (brightPopVocal))));
    rows.push_back (row ("basics.warm-hifi-vocal", "Warm Hi-Fi Vocal",
                         basicModules (true, false, false),
                         basicOverrides (warmHifiVocal, (int) std::size (warmHifiVocal))));
    // From here on, rows name their extra modules in a list instead of passing switches, which is
    // how "clip" gets in: basicModules is called with no switch that goes with clip values.
    rows.push_back (row ("basics.distorted-rage-vocal", "Distorted Rage Vocal",
                         basicModulesPlus (distortedRageVocalAdded, (int) std::size (distortedRageVocalAdded)),
                         basicOverrides (distortedRageVocal, (int) std::size (distortedRageVocal))));
    rows.push_back (row ("basics.wide-stack-hook", "Wide Stack Hook",
                         basicModulesPlus (wideStackHookAdded, (int) std::size (wideStackHookAdded)),
                         basicOverrides (wideStackHook, (int) std::size (wideStackHook))));
    rows.push_back (row ("basics.loud-radio-vocal", "Loud Radio Vocal",
                         basicModulesPlus (loudRadioVocalAdded, (int) std::size (loudRadioVocalAdded)),
                         basicOverrides (loudRadioVocal, (int) std::size (loudRadioVocal))));
    rows.push_back (row ("basics.trap-adlib-vocal", "Trap Adlib Vocal",
                         basicModulesPlus (trapAdlibVocalAdded, (int) std::size (trapAdlibVocalAdded)),
                         basicOverrides (trapAdlibVocal, (int) std::size (trapAdlibVocal))));
    rows.push_back (row ("basics.hyperpop-vocal", "Hyperpop Vocal",
                         basicModulesPlus (hyperpopVocalAdded, (int) std::size (hyperpopVocalAdded)),
                         basicOverrides (hyperpopVocal, (int) std::size (hyperpopVocal))));
    rows.push_back (row ("basics.emo-rock-vocal", "Emo Rock Vocal",
                         basicModulesPlus (emoRockVocalAdded, (int) std::size (emoRockVocalAdded)),
                         basicOverrides (emoRockVocal, (int) std::size (emoRockVocal))));
    rows.push_back (row ("basics.bedroom-pop-vocal", "Bedroom Pop Vocal",
                         basicModulesPlus (bedroomPopVocalAdded, (int) std::size (bedroomPopVocalAdded)),
                         basicOverrides (bedroomPopVocal, (int) std::size (bedroomPopVocal))));
    rows.push_back (row ("basics.cloud-rap-vocal", "Cloud Rap Vocal",
                         basicModulesPlus (cloudRapVocalAdded, (int) std::size (cloudRapVocalAdded)),
                         basicOverrides (cloudRapVocal, (int) std::size (cloudRapVocal))));
    rows.push_back (row ("basics.drill-vocal", "Drill Vocal",
                         basicModulesPlus (drillVocalAdded, (int) std::size (drillVocalAdded)),
                         basicOverrides (drillVocal, (int) std::size (drillVocal))));
    rows.push_back (row ("basics.soulful-rnb-vocal", "Soulful R&B Vocal",
                         basicModulesPlus (soulfulRnbVocalAdded, (int) std::size (soulfulRnbVocalAdded)),
                         basicOverrides (soulfulRnbVocal, (int) std::size (soulfulRnbVocal))));
    rows.push_back (row ("basics.rap-double-vocal", "Rap Double Vocal",
                         basicModulesPlus (rapDoubleVocalAdded, (int) std::size (rapDoubleVocalAdded)),
                         basicOverrides (rapDoubleVocal, (int) std::size (rapDoubleVocal))));
    rows.push_back (row ("basics.telephone-lofi-vocal", "Telephone Lo-Fi Vocal",
                         basicModulesPlus (telephoneLofiVocalAdded, (int) std::size (telephoneLofiVocalAdded)),
                         basicOverrides (telephoneLofiVocal, (int) std::size (telephoneLofiVocal))));
    rows.push_back (row ("basics.stadium-vocal", "Stadium Vocal",
                         basicModulesPlus (stadiumVocalAdded, (int) std::size (stadiumVocalAdded)),
                         basicOverrides (stadiumVocal, (int) std::size (stadiumVocal))));
    rows.push_back (row ("basics.ambient-dream-vocal", "Ambient Dream Vocal",
                         basicModulesPlus (ambientDreamVocalAdded, (int) std::size (ambientDreamVocalAdded)),
                         basicOverrides (ambientDreamVocal, (int) std::size (ambientDreamVocal))));
    rows.push_back (row ("basics.gritty-tape-vocal", "Gritty Tape Vocal",
                         basicModulesPlus (grittyTapeVocalAdded, (int) std::size (grittyTapeVocalAdded)),
                         basicOverrides (grittyTapeVocal, (int) std::size (grittyTapeVocal))));
    // Returned by value, so each call builds a complete new catalog and the caller owns it.
    return rows;
}

} // namespace zarvik
