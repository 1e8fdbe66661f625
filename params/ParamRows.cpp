// Written-out rows of the parameter table, in table order, and their choice lists.
// Generated rows (curve bands, doubler voices, numbered instances, second compressor)
// are made from these by ParamSpecTable.cpp.

#include "params/ParamRows.h"

namespace zarvik::paramrows
{
namespace
{
// Entries climb in semitones from C, so an index is the distance above C: A is 9 and B is 11. The
// pitch_root row starts at 0, which is C. As with the other lists here, the row writes its upper
// limit and its entry count as plain numbers, 11 and 12, beside the pointer to the list. Adding or
// removing an entry means changing both by hand, because the pointer carries no length that could
// be checked against them.
const char* const pitchRootChoices[] { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
// The pitch_scale row starts at 2, so a new project opens on Minor and not on the first entry.
// Putting another scale in front of Minor would silently move that default: with one more entry
// ahead of it, 2 would mean Major. New entries therefore belong at the end, with the row's limit
// of 3 and count of 4 raised along with them.
const char* const pitchScaleChoices[] { "Chromatic", "Major", "Minor", "Minor Pentatonic" };
// Each step goes one octave further down, 12 semitones at index 0 and 24 at index 1. The
// demon_sub_oct row starts at 1, so the deeper octave is the default. The unit is part of the
// label because choice rows leave their own unit text empty; the float rows for the demon voices
// carry "st" in the unit column instead.
const char* const demonSubOctChoices[] { "-12 st", "-24 st" };
// The demon_mode row runs from 0 to 2 and starts on Normal. The last entry has the same text as
// the module's own display name, but the two strings are separate, so renaming the module leaves
// this choice as it is and the other way round.
const char* const demonModeChoices[] { "Normal", "Natural", "Demon" };
// Used by width_mode, which starts at 0, Natural. The width_amount row also runs from 0 to 2, but
// that one is a continuous amount in steps of 0.01 with 1.0 as its default. The two must not be
// confused when values are set by number: 2 means Extra Wide here and the widest amount there.
const char* const widthModeChoices[] { "Natural", "Wide", "Extra Wide" };
// Shown under the name Limiter Protection, though the row's id is lim_mode. The default of 1 is
// Balanced, with one gentler and one louder entry on either side of it. The list belongs to the
// limiter module; the separate tlim module has its own lists further down and does not use this
// one.
const char* const limModeChoices[] { "Clean", "Balanced", "Loud" };
// Off takes index 0, so the frequencies begin at 1 and the row's default of 3 is 1.6 kHz. The
// labels change from Hz to kHz between index 2 and index 3, so the leading number alone does not
// give the frequency: 700 at index 2 is lower than 1.6 at index 3. The row needs a limit of 6 for
// these seven entries.
const char* const pre1073MidFreqChoices[] { "Off", "360 Hz", "700 Hz", "1.6 kHz", "3.2 kHz", "4.8 kHz", "7.2 kHz" };
// The default of 3 is 110 Hz, counted with Off at index 0. The frequencies roughly double but
// follow no exact formula (35, 60, 110, 220), so a frequency has to be looked up by its place in
// the list. The gain that goes with it is a row of its own, pre1073_low_gain, which starts at 0.
const char* const pre1073LowFreqChoices[] { "Off", "35 Hz", "60 Hz", "110 Hz", "220 Hz" };
// Starts at 0, Off. This list has five entries, just like the low frequency list above, and both
// rows run from 0 to 4. Swapping the two pointers would therefore compile and keep the limits
// valid while showing the wrong frequencies: index 3 is 160 Hz here and 110 Hz there.
const char* const pre1073HpfChoices[] { "Off", "50 Hz", "80 Hz", "160 Hz", "300 Hz" };
// The pre1073_meter row starts at 1, Output. The same word has another index in the meter list of
// the cl1b module, where a third entry sits between the two and Output is 2. A meter value can
// therefore not be carried over from one module to the other by number.
const char* const pre1073MeterChoices[] { "Input", "Output" };
// Shown as EQP-1A CPS. The default of 2 is 60 Hz. There is no Off entry, unlike the 1073 frequency
// lists, so index 0 is already a frequency, 20 Hz. The amounts are set apart from it, by the low
// boost and low attenuation rows, and both of those start at 0 and share this one frequency
// choice.
const char* const eqp1aLowFreqChoices[] { "20 Hz", "30 Hz", "60 Hz", "100 Hz" };
// Shown as EQP-1A KCS, with 4 as the default, which is 10 kHz. The spacing is uneven: the first
// three entries are 1 kHz apart, then come jumps of 3, 2, 2 and 4. The default number 4 must not
// be read as 4 kHz, which is index 1. Seven entries go with the row's limit of 6.
const char* const eqp1aHighFreqChoices[] { "3 kHz", "4 kHz", "5 kHz", "8 kHz", "10 kHz", "12 kHz", "16 kHz" };
// The default of 1 is 10 kHz. The same frequency is index 4 in the high boost list above, and 5
// kHz is 0 here but 2 there. The boost and the attenuation thus keep separate selections, and
// copying an index from one row to the other would pick a different frequency or go past this
// list's last index, 2.
const char* const eqp1aAttenSelChoices[] { "5 kHz", "10 kHz", "20 kHz" };
// The index is not the ratio: the default of 4 stands for 6:1, while 4:1 is index 3. This differs
// from gate_ratio and comp_ratio, which are float rows holding the ratio itself. The last entry,
// Nuke at index 7, is a name and not a ratio, so code that reads a number out of the label would
// find none there.
const char* const distressRatioChoices[] { "1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1", "Nuke" };
// The order lets the index be read as two flags: 1 is HP, 2 is Band, and 3, their sum, is both
// together, with 0 for neither. Swapping HP + Band with one of the single entries would lose that
// pattern. The distress_detector row starts at 0, Normal, and allows values up to 3.
const char* const distressDetectorChoices[] { "Normal", "HP", "Band", "HP + Band" };
// The number in a label is one more than its index: Dist 2 is index 1 and Dist 3 is index 2, with
// Clean at 0 as the default. A value of 2 in the distress_audio row therefore shows as Dist 3. The
// row's limit is 2, so a value of 3 taken from the label would be out of range.
const char* const distressAudioChoices[] { "Clean", "Dist 2", "Dist 3" };
// Starts on the last entry, Manual, at index 2. The cl1b_attack and cl1b_release rows sit next to
// it with their own defaults of 0.3 and 0.4 and exist whatever is selected here. A fourth entry
// added at the end would leave the default on Manual, whereas one added before it would shift the
// default to another mode.
const char* const cl1bSelectChoices[] { "Fixed", "Fix./Man.", "Manual" };
// The default of 0 is Off, so the low cut has to be chosen before it shows a frequency; index 1 is
// then 80 Hz and index 2 is 220 Hz. The row is named Sidechain Low Cut, so keep it apart from the
// pre1073 high-pass list, which also has an 80 Hz entry but at index 2.
const char* const cl1bLowcutChoices[] { "Off", "80 Hz", "220 Hz" };
// The cl1b_meter row starts at 1, the middle entry, so Compression is what is selected at first.
// Putting Compression last would look harmless but would turn that default into Output. The row's
// limit of 2 matches the three entries.
const char* const cl1bMeterChoices[] { "Input", "Compression", "Output" };
// Chorus at index 0 is the default. The module has one intensity row named for the chorus and
// separate depth and rate rows named for the vibrato, all three starting at 0.5. They are in the
// table at the same time, so changing this mode switches between them without adding or removing a
// parameter.
const char* const ce1ModeChoices[] { "Chorus", "Vibrato" };
// The label is one ahead of the index, since the entries count from 1: the default of 3 shows as
// "4", and "11" is index 10. Index 11 is the last entry, Reverb Only, and not the one labelled 11.
// When a mode is set by number, subtract one from the label first, and use 11 for Reverb Only.
const char* const echo201ModeChoices[] { "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "Reverb Only" };
// Eight programs with short labels; the row starts at 0, Sm Hall, and ends at 7, Const Plate. The
// lumen module has its own, longer mode list with partly similar names in other places: Chamber is
// index 3 here and index 4 there. A program number therefore holds for this module alone.
const char* const verb224ProgramChoices[] { "Sm Hall", "Voc Plate", "Lg Hall", "Chamber", "Perc Plate", "Hall A", "Room", "Const Plate" };
// The labels are numerals but the values count from zero, so the default of 1 shows as "2" and the
// largest value, 2, shows as "3". Mixing up the two is easy here because 1 and 2 are valid both as
// a label and as an index. Only the label "3" would fall outside the row's range if taken as a
// value.
const char* const tapeTypeChoices[] { "1", "2", "3" };
// The default of 1 is +6. The steps are not equal: after +3 and +6 comes +7.5, then +9, so a
// formula of 3 times the position would give +9 at index 2, where +7.5 stands. Neither the labels
// nor the row's unit column gives a unit, so the bare figure is all that the table supplies.
const char* const tapeCalChoices[] { "+3", "+6", "+7.5", "+9" };
// From index 1 on, each entry is twice the one before: 7.5, 15 and 30. The default of 2 is 15. Off
// is part of this speed list even though the module also has its own switch, tape_on, which starts
// on; the two are separate rows, and setting this one to 0 leaves the value of tape_on as it was.
const char* const tapeIpsChoices[] { "Off", "7.5", "15", "30" };
// The default is the last entry, Repro, at index 3. Thru at index 0 is a mode of its own and not
// the module's switch, which is the tape_on row. If another mode is added, append it and raise the
// limit to 4 and the count to 5; putting it earlier would move the default from Repro to Sync.
const char* const tapeModeChoices[] { "Thru", "Input", "Sync", "Repro" };
// Grouped by note value and, within a group, triplet before plain before dotted, so it is not
// sorted by length. At 120 BPM, 1/16D at index 6 lasts 187.5 ms, but the next entry, 1/8T, lasts
// about 166.7 ms. Dotted forms begin at 1/16; 1/64 and 1/32 have none, so the groups differ in
// size and an index cannot be worked out as three per note. The default of 8 is 1/8, which is 250
// ms at that tempo.
const char* const spoolDivisionChoices[] { "1/64T", "1/64", "1/32T", "1/32", "1/16T", "1/16", "1/16D", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2T", "1/2", "1/2D", "1 Bar", "2 Bar" };
// Starts at 0, MS. The neighbouring rows hold a time of 375 ms, a division of 1/8 and a tempo of
// 120 BPM as separate defaults, so each keeps its own value when this choice changes. The defaults
// do not describe one and the same delay: 1/8 at 120 BPM is 250 ms, not 375.
const char* const spoolSyncChoices[] { "MS", "BPM", "Host" };
// With Off at index 0, the numeral in a label equals its index, so the value 3 shows as "3". The
// tape type and echo mode lists have no leading Off and are one apart. Removing Off here would
// break that match and turn the default of 0 from Off into "1".
const char* const spoolAnalogChoices[] { "Off", "1", "2", "3", "4" };
// In order of time, with the oldest first; the lumen_color row starts at 0, which is 1970s. The
// last label names no decade, so code that reads a year from the text would find one in the first
// two entries only. Three entries match the row's limit of 2.
const char* const lumenColorChoices[] { "1970s", "1980s", "Now" };
// Twelve modes, with the default of 0 on Concert Hall and the last, Nebula, at 11. Plate at 6 and
// Vocal Plate at 7 are separate entries, and so are the three halls at 0 to 2, so a search by part
// of a name can hit more than one. Compare the whole label, or use the index, when picking a mode.
const char* const lumenModeChoices[] { "Concert Hall", "Bright Hall", "Grand Hall", "Cathedral", "Chamber", "Studio Room", "Plate", "Vocal Plate", "Ambience", "Dark Vault", "Cloud", "Nebula" };
// Goes from fine to coarse: after Off, the bit depth is 28 minus 4 times the index, giving 24, 20
// and 16. A higher value thus means fewer bits, which is easy to get backwards. The tlim_quantize
// row starts at 0, so no bit depth is selected at first, although the dither and shaping rows
// after it do not start on Off.
const char* const tlimQuantizeChoices[] { "Off", "24 bit", "20 bit", "16 bit" };
// TPDF stands for triangular probability density function, a usual kind of dither noise. It is a
// choice row with two entries and not a bool, so the kind of dither has a name and further kinds
// can be appended. The default of 1 is TPDF, while the quantize row before it starts on Off.
const char* const tlimDitherChoices[] { "Off", "TPDF" };
// The tlim_shaping row starts at 1, Moderate, and so, like the dither row, already has a setting
// while quantizing is Off. The strength rises with the index, from Off at 0 to Aggressive at 2. A
// stronger entry belongs at the end; a weaker one placed between Off and Moderate would take over
// the default.
const char* const tlimShapingChoices[] { "Off", "Moderate", "Aggressive" };
// The default of 1 is Hard. The amount of softness is a different row, clip_softness, a float that
// starts at 0.5 and keeps its value in either mode. Swapping the two entries would leave the
// default number at 1 and so turn the starting mode into Soft.
const char* const clipModeChoices[] { "Soft", "Hard" };
// Used by the row shown as Clip Scope View, which starts at 0, Wave. The view is an ordinary
// parameter in the table, in the same module as the drive and the ceiling, so code that walks over
// the module's rows meets it together with the sound settings. The slash in the last label is part
// of one entry, Pre / Post, at index 2.
const char* const clipViewChoices[] { "Wave", "Spectrum", "Pre / Post" };
// Starts at 0, Sine. The depth row that goes with it, voices_mod_depth, starts at 0 percent, and
// the rate row at 1 Hz, so a shape is already selected before any depth is set. Random at index 2
// is the last of the three and matches the row's upper limit.
const char* const voicesModShapeChoices[] { "Sine", "Triangle", "Random" };
// One choice for the whole equaliser section and not one per band; the bell switches of the HF and
// LF bands are bool rows of their own. The e4000_eq_type row starts at 0, Black. Being a two-entry
// choice, it has the same range as a bool, 0 to 1, and differs by its type and its labels.
const char* const e4000EqTypeChoices[] { "Black", "Brown" };
// Exp at index 0 makes the numerals fit the index: Gate 1 is 1 and Gate 2 is 2. The default of 1
// is Gate 1. Whether the gate is in use is a separate row, e4000_gate_in, which starts at 0, so a
// mode is already selected while that switch is off.
const char* const e4000GateModeChoices[] { "Exp", "Gate 1", "Gate 2" };
// The pitch_law row belongs to the pitch module but stands in the tail rows, far from pitch_root
// and pitch_scale in the head rows, so look in both tables when changing that module. The default
// of 1 is Bipolar. Classic has to keep index 0, as swapping the two would change the starting law
// without a change to the row.
const char* const pitchLawChoices[] { "Classic", "Bipolar" };
} // namespace

// Rows 0 to 192: everything before the curve band loop.
const ParamSpec headRows[193] {
    { "in_gain_db", "input", "Input Gain", paramFloat, -24.0f, 24.0f, 0.0f, 0.01f, 1.0f, "dB", nullptr, 0, "Louder input", "Quieter input", 0 },
    { "pitch_on", "pitch", "Pitch Correction", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pitch_root", "pitch", "Key", paramChoice, 0.0f, 11.0f, 0.0f, 1.0f, 1.0f, "", pitchRootChoices, 12, nullptr, nullptr, 0 },
    { "pitch_scale", "pitch", "Scale", paramChoice, 0.0f, 3.0f, 2.0f, 1.0f, 1.0f, "", pitchScaleChoices, 4, nullptr, nullptr, 0 },
    { "pitch_retune_ms", "pitch", "Retune Speed", paramFloat, -100.0f, 400.0f, 0.0f, 1.0f, 1.0f, "ms", nullptr, 0, "Slower retune", "Faster retune", 0 },
    { "pitch_humanize", "pitch", "Humanize", paramFloat, 0.0f, 100.0f, 0.0f, 1.0f, 1.0f, "%", nullptr, 0, "More natural motion", "Harder tuning", 0 },
    { "pitch_amount", "pitch", "Correction Strength", paramFloat, 0.0f, 100.0f, 100.0f, 1.0f, 1.0f, "%", nullptr, 0, "Stronger tuning", "Gentler tuning", 6 },
    { "pitch_ref_hz", "pitch", "Reference Pitch", paramFloat, 415.0f, 465.0f, 440.0f, 0.5f, 1.0f, "Hz", nullptr, 0, "Sharper reference", "Flatter reference", 6 },
    { "pitch_range_low", "pitch", "Range Low", paramFloat, 24.0f, 108.0f, 28.0f, 1.0f, 1.0f, "note", nullptr, 0, "Higher floor", "Lower floor", 6 },
    { "pitch_range_high", "pitch", "Range High", paramFloat, 24.0f, 108.0f, 96.0f, 1.0f, 1.0f, "note", nullptr, 0, "Higher ceiling", "Lower ceiling", 6 },
    { "rack_bypass_all", "output", "Bypass All", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "gate_on", "gate", "Gate", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "gate_threshold_db", "gate", "Gate Threshold", paramFloat, -80.0f, 0.0f, -40.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Tighter gate", "Looser gate", 0 },
    { "gate_ratio", "gate", "Gate Ratio", paramFloat, 1.0f, 10.0f, 4.0f, 0.1f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "gate_attack_ms", "gate", "Gate Attack", paramFloat, 0.1f, 10.0f, 1.0f, 0.1f, 0.5f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "gate_release_ms", "gate", "Gate Release", paramFloat, 20.0f, 500.0f, 100.0f, 1.0f, 0.5f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "gate_hold_ms", "gate", "Gate Hold", paramFloat, 0.0f, 500.0f, 50.0f, 1.0f, 0.5f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "gate_range_db", "gate", "Gate Range", paramFloat, -80.0f, 0.0f, -80.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "gate_hysteresis", "gate", "Gate Hysteresis", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 7 },
    { "send1_level", "output", "Send A Level", paramFloat, -60.0f, 6.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "send2_level", "output", "Send B Level", paramFloat, -60.0f, 6.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "send3_level", "output", "Send C Level", paramFloat, -60.0f, 6.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "send4_level", "output", "Send D Level", paramFloat, -60.0f, 6.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "send1_mute", "output", "Send A Mute", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "send2_mute", "output", "Send B Mute", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "send3_mute", "output", "Send C Mute", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "send4_mute", "output", "Send D Mute", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "send1_bypass", "output", "Send A Bypass", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "send2_bypass", "output", "Send B Bypass", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "send3_bypass", "output", "Send C Bypass", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "send4_bypass", "output", "Send D Bypass", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "send1_duck", "output", "Send A Duck", paramFloat, 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "send2_duck", "output", "Send B Duck", paramFloat, 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "send3_duck", "output", "Send C Duck", paramFloat, 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "send4_duck", "output", "Send D Duck", paramFloat, 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "demon_on", "demon", "Demon", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "demon_lower_semis", "demon", "Demon Lower Pitch", paramFloat, -12.0f, 12.0f, -12.0f, 0.1f, 1.0f, "st", nullptr, 0, "Higher lower voice", "Lower lower voice", 0 },
    { "demon_lower_mix", "demon", "Demon Lower Mix", paramFloat, 0.0f, 1.0f, 0.8f, 0.01f, 1.0f, "", nullptr, 0, "More demon", "Less demon", 0 },
    { "demon_upper_semis", "demon", "Demon Upper Pitch", paramFloat, -12.0f, 12.0f, 12.0f, 0.1f, 1.0f, "st", nullptr, 0, "Higher upper voice", "Lower upper voice", 0 },
    { "demon_upper_mix", "demon", "Demon Upper Mix", paramFloat, 0.0f, 1.0f, 0.8f, 0.01f, 1.0f, "", nullptr, 0, "More upper octave", "Less upper octave", 0 },
    { "demon_dry_mix", "demon", "Demon Dry Mix", paramFloat, 0.0f, 1.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, "More dry vocal", "Less dry vocal", 0 },
    { "demon_formant_shift", "demon", "Demon Formant", paramFloat, -12.0f, 12.0f, -6.0f, 0.1f, 1.0f, "st", nullptr, 0, "Smaller throat", "Bigger throat", 0 },
    { "demon_growl", "demon", "Demon Growl", paramFloat, 0.0f, 1.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, "More growl", "Less growl", 0 },
    { "demon_sub", "demon", "Demon Sub", paramFloat, 0.0f, 1.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, "More sub", "Less sub", 0 },
    { "demon_sub_oct", "demon", "Demon Sub Octave", paramChoice, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", demonSubOctChoices, 2, nullptr, nullptr, 0 },
    { "demon_width", "demon", "Demon Separation", paramFloat, 0.0f, 1.0f, 0.25f, 0.01f, 1.0f, "", nullptr, 0, "Voices further apart", "Voices closer together", 0 },
    { "demon_mode", "demon", "Demon Mode", paramChoice, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, "", demonModeChoices, 3, nullptr, nullptr, 0 },
    { "demon_chorus", "demon", "Demon Chorus", paramFloat, 0.0f, 1.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, "More chorus", "Less chorus", 0 },
    { "demon_tone", "demon", "Demon Tone", paramFloat, -1.0f, 1.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, "Brighter octaves", "Darker octaves", 0 },
    { "demon_trim_db", "demon", "Demon Output", paramFloat, -24.0f, 24.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Louder", "Quieter", 0 },
    { "comp_on", "comp", "Comp", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "comp_threshold_db", "comp", "Comp Threshold", paramFloat, -60.0f, 0.0f, -18.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Less compression", "More compression", 0 },
    { "comp_ratio", "comp", "Comp Ratio", paramFloat, 1.0f, 20.0f, 3.0f, 0.1f, 0.5f, "", nullptr, 0, "More compression", "Less compression", 0 },
    { "comp_knee_db", "comp", "Comp Knee", paramFloat, 0.0f, 24.0f, 6.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "comp_attack_ms", "comp", "Comp Attack", paramFloat, 0.02f, 100.0f, 5.0f, 0.001f, 0.4f, "ms", nullptr, 0, "Slower attack", "Faster attack", 0 },
    { "comp_release_ms", "comp", "Comp Release", paramFloat, 20.0f, 1100.0f, 120.0f, 1.0f, 0.4f, "ms", nullptr, 0, "Slower release", "Faster release", 0 },
    { "comp_auto_release", "comp", "Comp Auto Release", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "comp_makeup_db", "comp", "Comp Makeup", paramFloat, 0.0f, 24.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "comp_auto_makeup", "comp", "Comp Auto Makeup", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "comp_mix", "comp", "Comp Mix", paramFloat, 0.0f, 1.0f, 1.0f, 0.01f, 1.0f, "", nullptr, 0, "More compressed blend", "More parallel dry", 0 },
    { "comp_schpf_on", "comp", "Comp Sidechain HPF", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "comp_input_db", "comp", "Comp Input", paramFloat, -12.0f, 24.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Harder into the compressor", "Easier into the compressor", 6 },
    { "comp_all_in", "comp", "Comp All In", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 6 },
    { "comp_cla_output_db", "comp", "Comp 1176 Output", paramFloat, -60.0f, 0.0f, -18.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Louder", "Quieter", 7 },
    { "width_on", "width", "Width", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "width_doubler_mix", "width", "Doubler Amount", paramFloat, 0.0f, 1.0f, 0.5f, 0.01f, 1.0f, "", nullptr, 0, "Thicker double", "Thinner double", 0 },
    { "width_delay_ms", "width", "Doubler Delay", paramFloat, 5.0f, 40.0f, 22.0f, 0.1f, 1.0f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "width_detune_cents", "width", "Doubler Detune", paramFloat, 5.0f, 25.0f, 12.0f, 0.1f, 1.0f, "ct", nullptr, 0, "More detune", "Less detune", 0 },
    { "width_amount", "width", "Stereo Width", paramFloat, 0.0f, 2.0f, 1.0f, 0.01f, 1.0f, "", nullptr, 0, "Wider", "Narrower", 0 },
    { "lim_ceiling_db", "limiter", "Limiter Ceiling", paramFloat, -12.0f, 0.0f, -0.3f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "lim_release_ms", "limiter", "Limiter Release", paramFloat, 50.0f, 500.0f, 150.0f, 1.0f, 0.5f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "lim_auto_release", "limiter", "Limiter Auto Release", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_mix", "output", "Mix", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "out_gain_db", "output", "Output Gain", paramFloat, -24.0f, 24.0f, 0.0f, 0.01f, 1.0f, "dB", nullptr, 0, "Louder output", "Quieter output", 0 },
    { "pitch_formant", "pitch", "Formant Preservation", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 7 },
    { "comp_output_db", "comp", "Comp Output", paramFloat, -24.0f, 24.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Louder", "Quieter", 7 },
    { "width_mode", "width", "Width Mode", paramChoice, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, "", widthModeChoices, 3, nullptr, nullptr, 7 },
    { "width_mono_safe", "width", "Mono Safe", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 7 },
    { "lim_drive_db", "limiter", "Limiter Drive", paramFloat, 0.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Louder", "Quieter", 7 },
    { "lim_true_peak", "limiter", "Limiter True Peak", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 7 },
    { "lim_mode", "limiter", "Limiter Protection", paramChoice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", limModeChoices, 3, nullptr, nullptr, 7 },
    { "pitch_scale_mask", "pitch", "Pitch Pitch Scale Mask", paramFloat, -1.0f, 4095.0f, -1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_gate_suppression", "gate", "Gate Suppression", paramFloat, 0.0f, 100.0f, 80.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_gate_aggressive", "gate", "Gate Aggressive", paramFloat, 0.0f, 100.0f, 40.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_gate_listen", "gate", "Gate Listen", paramFloat, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_gate_mix", "gate", "Gate Mix", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_gate_output", "gate", "Gate Output", paramFloat, -24.0f, 24.0f, 0.0f, 0.01f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_gate_input", "gate", "Gate Input", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_on", "ghost", "Ghost Enabled", paramFloat, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_rise_ms", "ghost", "Ghost Rise", paramFloat, 50.0f, 4000.0f, 500.0f, 1.0f, 0.5f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_space", "ghost", "Ghost Space", paramFloat, 0.0f, 100.0f, 55.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_mix", "ghost", "Ghost Mix", paramFloat, 0.0f, 100.0f, 22.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_predelay_ms", "ghost", "Ghost Predelay", paramFloat, 0.0f, 200.0f, 20.0f, 0.1f, 1.0f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_tone", "ghost", "Ghost Tone", paramFloat, 0.0f, 100.0f, 50.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_width", "ghost", "Ghost Width", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_duck", "ghost", "Ghost Duck", paramFloat, 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_sync_on", "ghost", "Ghost Sync", paramFloat, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_division", "ghost", "Ghost Division", paramFloat, 0.0f, 8.0f, 4.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_character", "ghost", "Ghost Character", paramFloat, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ghost_output", "ghost", "Ghost Output", paramFloat, -24.0f, 24.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_ghost_input", "ghost", "Ghost Input", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "pitch_mix", "pitch", "Pitch Pitch Mix", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "pitch_formant_shift", "pitch", "Pitch Pitch Formant Shift", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "st", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_pitch_output", "pitch", "Pitch Out Gain Db", paramFloat, -24.0f, 24.0f, 0.0f, 0.01f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_comp_compress", "comp", "Comp Compress", paramFloat, 0.0f, 100.0f, 40.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_comp_algorithm", "comp", "Comp Algorithm", paramFloat, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_comp_la2a_limit", "comp", "Comp La2A Limit", paramFloat, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_comp_la2a_hifreq", "comp", "Comp La2A Hifreq", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_demon_mix", "demon", "Demon Mix", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_demon_placement", "demon", "Demon Placement", paramFloat, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_width_mix", "width", "Width Mix", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_width_output", "width", "Width Output", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_limiter_bypass", "limiter", "Limiter Bypass", paramFloat, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_limiter_output", "limiter", "Limiter Output", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_limiter_mix", "limiter", "Limiter Mix", paramFloat, 0.0f, 100.0f, 100.0f, 1.0f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_demon_input", "demon", "Demon Input", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_width_input", "width", "Width Input", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "fx_limiter_input", "limiter", "Limiter Input", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_on", "pre1073", "1073 On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_gain", "pre1073", "1073 Gain Step", paramFloat, 0.0f, 20.0f, 3.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_hf", "pre1073", "1073 HF", paramFloat, -1.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_mid_freq", "pre1073", "1073 Mid Freq", paramChoice, 0.0f, 6.0f, 3.0f, 1.0f, 1.0f, "", pre1073MidFreqChoices, 7, nullptr, nullptr, 0 },
    { "pre1073_mid_gain", "pre1073", "1073 Mid Gain", paramFloat, -1.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_low_freq", "pre1073", "1073 Low Freq", paramChoice, 0.0f, 4.0f, 3.0f, 1.0f, 1.0f, "", pre1073LowFreqChoices, 5, nullptr, nullptr, 0 },
    { "pre1073_low_gain", "pre1073", "1073 Low Gain", paramFloat, -1.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_hpf", "pre1073", "1073 High-Pass", paramChoice, 0.0f, 4.0f, 0.0f, 1.0f, 1.0f, "", pre1073HpfChoices, 5, nullptr, nullptr, 0 },
    { "pre1073_phase", "pre1073", "1073 Phase", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_eql", "pre1073", "1073 EQL", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_output_db", "pre1073", "1073 Output", paramFloat, -24.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_pad", "pre1073", "1073 Pad -20", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_micz_lo", "pre1073", "1073 Mic Z Lo", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_fader", "pre1073", "1073 Fader", paramFloat, -60.0f, 10.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_input_db", "pre1073", "1073 Input", paramFloat, -24.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "pre1073_meter", "pre1073", "1073 Meter", paramChoice, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", pre1073MeterChoices, 2, nullptr, nullptr, 0 },
    { "eqp1a_on", "eqp1a", "EQP-1A On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "eqp1a_low_boost", "eqp1a", "EQP-1A Low Boost", paramFloat, 0.0f, 10.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "eqp1a_low_atten", "eqp1a", "EQP-1A Low Atten", paramFloat, 0.0f, 10.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "eqp1a_low_freq", "eqp1a", "EQP-1A CPS", paramChoice, 0.0f, 3.0f, 2.0f, 1.0f, 1.0f, "", eqp1aLowFreqChoices, 4, nullptr, nullptr, 0 },
    { "eqp1a_bandwidth", "eqp1a", "EQP-1A Bandwidth", paramFloat, 0.0f, 10.0f, 5.0f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "eqp1a_high_boost", "eqp1a", "EQP-1A High Boost", paramFloat, 0.0f, 10.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "eqp1a_high_freq", "eqp1a", "EQP-1A KCS", paramChoice, 0.0f, 6.0f, 4.0f, 1.0f, 1.0f, "", eqp1aHighFreqChoices, 7, nullptr, nullptr, 0 },
    { "eqp1a_high_atten", "eqp1a", "EQP-1A High Atten", paramFloat, 0.0f, 10.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "eqp1a_atten_sel", "eqp1a", "EQP-1A Atten Sel", paramChoice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", eqp1aAttenSelChoices, 3, nullptr, nullptr, 0 },
    { "eqp1a_output_db", "eqp1a", "EQP-1A Output", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "distress_on", "distress", "Distress On", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "distress_input", "distress", "Distress Input", paramFloat, 0.0f, 10.0f, 5.0f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "distress_attack", "distress", "Distress Attack", paramFloat, 0.0f, 10.0f, 4.8f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "distress_release", "distress", "Distress Release", paramFloat, 0.0f, 10.0f, 4.8f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "distress_output", "distress", "Distress Output", paramFloat, 0.0f, 10.0f, 6.2f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "distress_ratio", "distress", "Distress Ratio", paramChoice, 0.0f, 7.0f, 4.0f, 1.0f, 1.0f, "", distressRatioChoices, 8, nullptr, nullptr, 0 },
    { "distress_detector", "distress", "Distress Detector", paramChoice, 0.0f, 3.0f, 0.0f, 1.0f, 1.0f, "", distressDetectorChoices, 4, nullptr, nullptr, 0 },
    { "distress_audio", "distress", "Distress Audio", paramChoice, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, "", distressAudioChoices, 3, nullptr, nullptr, 0 },
    { "distress_mix", "distress", "Distress Mix", paramFloat, 0.0f, 1.0f, 1.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "cl1b_on", "cl1b", "CL 1B On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "cl1b_threshold", "cl1b", "CL 1B Threshold", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "cl1b_ratio", "cl1b", "CL 1B Ratio", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "cl1b_attack", "cl1b", "CL 1B Attack", paramFloat, 0.0f, 1.0f, 0.3f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "cl1b_release", "cl1b", "CL 1B Release", paramFloat, 0.0f, 1.0f, 0.4f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "cl1b_select", "cl1b", "CL 1B Attack/Release Select", paramChoice, 0.0f, 2.0f, 2.0f, 1.0f, 1.0f, "", cl1bSelectChoices, 3, nullptr, nullptr, 0 },
    { "cl1b_output_db", "cl1b", "CL 1B Output Volume", paramFloat, -11.0f, 30.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "cl1b_parallel", "cl1b", "CL 1B Parallel Compression", paramFloat, 0.0f, 1.0f, 1.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "cl1b_lowcut", "cl1b", "CL 1B Sidechain Low Cut", paramChoice, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, "", cl1bLowcutChoices, 3, nullptr, nullptr, 0 },
    { "cl1b_meter", "cl1b", "CL 1B Meter", paramChoice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", cl1bMeterChoices, 3, nullptr, nullptr, 0 },
    { "ce1_on", "ce1", "CE-1 Effect", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ce1_intensity", "ce1", "CE-1 Chorus Intensity", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ce1_vib_depth", "ce1", "CE-1 Vibrato Depth", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ce1_vib_rate", "ce1", "CE-1 Vibrato Rate", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ce1_level", "ce1", "CE-1 Level", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ce1_mode", "ce1", "CE-1 Mode", paramChoice, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", ce1ModeChoices, 2, nullptr, nullptr, 0 },
    { "ce1_input_high", "ce1", "CE-1 Input High", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "ce1_mix", "ce1", "CE-1 Mix", paramFloat, 0.0f, 1.0f, 1.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_on", "echo201", "201 On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_mode", "echo201", "201 Mode Selector", paramChoice, 0.0f, 11.0f, 3.0f, 1.0f, 1.0f, "", echo201ModeChoices, 12, nullptr, nullptr, 0 },
    { "echo201_rate", "echo201", "201 Repeat Rate", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_intensity", "echo201", "201 Intensity", paramFloat, 0.0f, 1.0f, 0.35f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_echo_vol", "echo201", "201 Echo Volume", paramFloat, 0.0f, 1.0f, 0.4f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_reverb_vol", "echo201", "201 Reverb Volume", paramFloat, 0.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_bass", "echo201", "201 Bass", paramFloat, -1.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_treble", "echo201", "201 Treble", paramFloat, -1.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_input", "echo201", "201 Input Volume", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "echo201_mix", "echo201", "201 Mix", paramFloat, 0.0f, 1.0f, 1.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_on", "verb224", "224 On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_program", "verb224", "224 Program", paramChoice, 0.0f, 7.0f, 0.0f, 1.0f, 1.0f, "", verb224ProgramChoices, 8, nullptr, nullptr, 0 },
    { "verb224_bass", "verb224", "224 Bass", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_mid", "verb224", "224 Mid", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_crossover", "verb224", "224 Crossover", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_treble", "verb224", "224 Treble Decay", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_depth", "verb224", "224 Depth", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_predelay", "verb224", "224 Pre-Delay", paramFloat, 0.0f, 1.0f, 0.1f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_diffusion", "verb224", "224 Diffusion", paramFloat, 0.0f, 1.0f, 0.7f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "verb224_mix", "verb224", "224 Mix", paramFloat, 0.0f, 1.0f, 0.25f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "curve_on", "curve", "Curve On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "curve_output", "curve", "Curve Output", paramFloat, -30.0f, 30.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
};

// Rows 289 to 369: from the de-esser to the doubler's written rows, before the voice loop.
const ParamSpec middleRows[81] {
    { "tdeess_on", "tdeess", "De-Esser On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tdeess_threshold", "tdeess", "De-Esser Threshold", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tdeess_range", "tdeess", "De-Esser Range", paramFloat, 0.0f, 24.0f, 21.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "tdeess_freq", "tdeess", "De-Esser Frequency", paramFloat, 3000.0f, 12000.0f, 6500.0f, 1.0f, 0.5f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "tdeess_wide", "tdeess", "De-Esser Wide", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tdeess_lookahead", "tdeess", "De-Esser Lookahead", paramFloat, 0.0f, 15.0f, 10.0f, 0.1f, 1.0f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "tdeess_listen", "tdeess", "De-Esser Listen", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tair_on", "tair", "Air On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tair_mid", "tair", "Mid Air", paramFloat, 0.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tair_high", "tair", "High Air", paramFloat, 0.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tair_trim", "tair", "Air Trim", paramFloat, -12.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "tape_on", "tape", "Tape On", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tape_type", "tape", "Tape Type", paramChoice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", tapeTypeChoices, 3, nullptr, nullptr, 0 },
    { "tape_cal", "tape", "Tape Cal", paramChoice, 0.0f, 3.0f, 1.0f, 1.0f, 1.0f, "", tapeCalChoices, 4, nullptr, nullptr, 0 },
    { "tape_input", "tape", "Tape Input", paramFloat, -12.0f, 24.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "tape_ips", "tape", "Tape Speed", paramChoice, 0.0f, 3.0f, 2.0f, 1.0f, 1.0f, "", tapeIpsChoices, 4, nullptr, nullptr, 0 },
    { "tape_output", "tape", "Tape Output", paramFloat, -24.0f, 12.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "tape_mode", "tape", "Tape Mode", paramChoice, 0.0f, 3.0f, 3.0f, 1.0f, 1.0f, "", tapeModeChoices, 4, nullptr, nullptr, 0 },
    { "tape_mix", "tape", "Tape Mix", paramFloat, 0.0f, 1.0f, 1.0f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_on", "spool", "Ridu Didid On", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_time", "spool", "Ridu Didid Time", paramFloat, 1.0f, 3500.0f, 375.0f, 0.1f, 0.35f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_time_r", "spool", "Ridu Didid Time R", paramFloat, 1.0f, 3500.0f, 375.0f, 0.1f, 0.35f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_division", "spool", "Ridu Didid Division", paramChoice, 0.0f, 17.0f, 8.0f, 1.0f, 1.0f, "", spoolDivisionChoices, 18, nullptr, nullptr, 0 },
    { "spool_sync", "spool", "Ridu Didid Sync", paramChoice, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, "", spoolSyncChoices, 3, nullptr, nullptr, 0 },
    { "spool_bpm", "spool", "Ridu Didid BPM", paramFloat, 30.0f, 300.0f, 120.0f, 0.1f, 1.0f, "BPM", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_feedback", "spool", "Ridu Didid Feedback", paramFloat, 0.0f, 200.0f, 60.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_pingpong", "spool", "Ridu Didid Ping Pong", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_dual", "spool", "Ridu Didid Dual", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_hp", "spool", "Ridu Didid Hipass", paramFloat, 19.0f, 20138.0f, 19.0f, 1.0f, 0.25f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_lp", "spool", "Ridu Didid Lopass", paramFloat, 19.0f, 20138.0f, 20138.0f, 1.0f, 0.25f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_link", "spool", "Ridu Didid Filter Link", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_rate", "spool", "Ridu Didid Mod Rate", paramFloat, 0.1f, 6000.0f, 0.1f, 0.01f, 0.2f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_depth", "spool", "Ridu Didid Mod Depth", paramFloat, 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_lofi", "spool", "Ridu Didid LoFi", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_analog", "spool", "Ridu Didid Analog", paramChoice, 0.0f, 4.0f, 0.0f, 1.0f, 1.0f, "", spoolAnalogChoices, 5, nullptr, nullptr, 0 },
    { "spool_mix", "spool", "Ridu Didid Mix", paramFloat, 0.0f, 100.0f, 25.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_output", "spool", "Ridu Didid Output", paramFloat, -18.0f, 18.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "spool_pp_width", "spool", "Ridu Didid Ping-Pong Width", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_on", "lumen", "Lumen On", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_mix", "lumen", "Lumen Mix", paramFloat, 0.0f, 1.0f, 0.3f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_predelay", "lumen", "Lumen Predelay", paramFloat, 0.0f, 1.0f, 0.25f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_decay", "lumen", "Lumen Decay", paramFloat, 0.0f, 1.0f, 0.35f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_size", "lumen", "Lumen Size", paramFloat, 0.0f, 1.0f, 0.333f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_attack", "lumen", "Lumen Attack", paramFloat, 0.0f, 1.0f, 0.3f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_bass_mult", "lumen", "Lumen Bass Mult", paramFloat, 0.5f, 2.0f, 1.5f, 0.01f, 1.0f, "x", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_bass_xover", "lumen", "Lumen Bass Freq", paramFloat, 50.0f, 1000.0f, 400.0f, 1.0f, 0.5f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_hi_shelf", "lumen", "Lumen High Shelf", paramFloat, -24.0f, 0.0f, -6.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_hi_freq", "lumen", "Lumen High Freq", paramFloat, 1000.0f, 20000.0f, 5000.0f, 1.0f, 0.4f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_early_diff", "lumen", "Lumen Early Diffusion", paramFloat, 0.0f, 1.0f, 0.85f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_late_diff", "lumen", "Lumen Late Diffusion", paramFloat, 0.0f, 1.0f, 0.6f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_mod_rate", "lumen", "Lumen Mod Rate", paramFloat, 0.1f, 10.0f, 0.8f, 0.01f, 0.4f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_mod_depth", "lumen", "Lumen Mod Depth", paramFloat, 0.0f, 1.0f, 0.3f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_hi_cut", "lumen", "Lumen High Cut", paramFloat, 1000.0f, 20000.0f, 16000.0f, 1.0f, 0.4f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_lo_cut", "lumen", "Lumen Low Cut", paramFloat, 10.0f, 1000.0f, 40.0f, 1.0f, 0.4f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "lumen_color", "lumen", "Lumen Color", paramChoice, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, "", lumenColorChoices, 3, nullptr, nullptr, 0 },
    { "lumen_mode", "lumen", "Lumen Mode", paramChoice, 0.0f, 11.0f, 0.0f, 1.0f, 1.0f, "", lumenModeChoices, 12, nullptr, nullptr, 0 },
    { "tlim_on", "tlim", "Limiter On", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tlim_threshold", "tlim", "Limiter Threshold", paramFloat, -30.0f, 0.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Louder", "Quieter", 0 },
    { "tlim_ceiling", "tlim", "Limiter Out Ceiling", paramFloat, -30.0f, 0.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "tlim_link", "tlim", "Limiter Link", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tlim_release", "tlim", "Limiter Release", paramFloat, 0.01f, 1000.0f, 400.0f, 0.01f, 0.12f, "ms", nullptr, 0, nullptr, nullptr, 0 },
    { "tlim_auto", "tlim", "Limiter Auto Release", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "tlim_quantize", "tlim", "Limiter Quantize", paramChoice, 0.0f, 3.0f, 0.0f, 1.0f, 1.0f, "", tlimQuantizeChoices, 4, nullptr, nullptr, 0 },
    { "tlim_dither", "tlim", "Limiter Dither", paramChoice, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", tlimDitherChoices, 2, nullptr, nullptr, 0 },
    { "tlim_shaping", "tlim", "Limiter Noise Shaping", paramChoice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", tlimShapingChoices, 3, nullptr, nullptr, 0 },
    { "clip_on", "clip", "Clip On", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "clip_drive", "clip", "Clip Drive", paramFloat, -24.0f, 24.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, "Hotter", "Cooler", 0 },
    { "clip_amount", "clip", "Clip Amount", paramFloat, 0.0f, 24.0f, 1.5f, 0.1f, 1.0f, "dB", nullptr, 0, "Harder", "Gentler", 0 },
    { "clip_mode", "clip", "Clip Mode", paramChoice, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", clipModeChoices, 2, nullptr, nullptr, 0 },
    { "clip_softness", "clip", "Clip Softness", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "clip_ceiling", "clip", "Clip Ceiling", paramFloat, -24.0f, 0.0f, -0.1f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "clip_mix", "clip", "Clip Mix", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "clip_view", "clip", "Clip Scope View", paramChoice, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, "", clipViewChoices, 3, nullptr, nullptr, 0 },
    { "voices_on", "voices", "Voices On", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "voices_direct", "voices", "Voices Direct", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "voices_mix", "voices", "Voices Mix", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "voices_width", "voices", "Voices Width", paramFloat, 0.0f, 100.0f, 100.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "voices_mod_shape", "voices", "Voices Mod Shape", paramChoice, 0.0f, 2.0f, 0.0f, 1.0f, 1.0f, "", voicesModShapeChoices, 3, nullptr, nullptr, 0 },
    { "voices_mod_rate", "voices", "Voices Mod Rate", paramFloat, 0.1f, 10.0f, 1.0f, 0.01f, 0.4f, "Hz", nullptr, 0, nullptr, nullptr, 0 },
    { "voices_mod_depth", "voices", "Voices Mod Depth", paramFloat, 0.0f, 100.0f, 0.0f, 0.1f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "voices_output", "voices", "Voices Output", paramFloat, -18.0f, 18.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
};

// Rows 390 to 434: the console channel strip and the late pitch rows.
const ParamSpec tailRows[45] {
    { "e4000_on", "e4000", "4000E On", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_line", "e4000", "4000E Line", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_drive", "e4000", "4000E Drive", paramFloat, 0.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_phase", "e4000", "4000E Phase", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_hpf", "e4000", "4000E High-Pass", paramFloat, 0.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_lpf", "e4000", "4000E Low-Pass", paramFloat, 0.0f, 1.0f, 0.0f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_filt_sc", "e4000", "4000E Filters To Sidechain", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_filt_pre", "e4000", "4000E Filters Pre Dynamics", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_hf_gain", "e4000", "4000E HF Gain", paramFloat, -15.0f, 15.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_hf_freq", "e4000", "4000E HF Freq", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_hf_bell", "e4000", "4000E HF Bell", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_hmf_gain", "e4000", "4000E HMF Gain", paramFloat, -15.0f, 15.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_hmf_freq", "e4000", "4000E HMF Freq", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_hmf_q", "e4000", "4000E HMF Q", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_lmf_gain", "e4000", "4000E LMF Gain", paramFloat, -15.0f, 15.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_lmf_freq", "e4000", "4000E LMF Freq", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_lmf_q", "e4000", "4000E LMF Q", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_lf_gain", "e4000", "4000E LF Gain", paramFloat, -15.0f, 15.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_lf_freq", "e4000", "4000E LF Freq", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_lf_bell", "e4000", "4000E LF Bell", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_eq_type", "e4000", "4000E EQ Type", paramChoice, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", e4000EqTypeChoices, 2, nullptr, nullptr, 0 },
    { "e4000_eq_in", "e4000", "4000E EQ In", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_eq_sc", "e4000", "4000E EQ To Sidechain", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_eq_pre", "e4000", "4000E EQ Pre Dynamics", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_comp_in", "e4000", "4000E Compressor In", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_comp_thresh", "e4000", "4000E Comp Threshold", paramFloat, 0.0f, 1.0f, 0.3f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_comp_ratio", "e4000", "4000E Comp Ratio", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_comp_release", "e4000", "4000E Comp Release", paramFloat, 0.0f, 1.0f, 0.4f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_comp_fast", "e4000", "4000E Comp Fast Attack", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_link", "e4000", "4000E Stereo Link", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_gate_in", "e4000", "4000E Gate In", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_gate_thresh", "e4000", "4000E Gate Threshold", paramFloat, 0.0f, 1.0f, 0.3f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_gate_range", "e4000", "4000E Gate Range", paramFloat, 0.0f, 1.0f, 0.5f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_gate_release", "e4000", "4000E Gate Release", paramFloat, 0.0f, 1.0f, 0.4f, 0.001f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_gate_fast", "e4000", "4000E Gate Fast Attack", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_gate_mode", "e4000", "4000E Gate Mode", paramChoice, 0.0f, 2.0f, 1.0f, 1.0f, 1.0f, "", e4000GateModeChoices, 3, nullptr, nullptr, 0 },
    { "e4000_dyn_in", "e4000", "4000E Dynamics In", paramBool, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_listen", "e4000", "4000E Listen", paramBool, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_fader", "e4000", "4000E Fader", paramFloat, -60.0f, 10.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "e4000_trim", "e4000", "4000E Output Trim", paramFloat, -20.0f, 20.0f, 0.0f, 0.1f, 1.0f, "dB", nullptr, 0, nullptr, nullptr, 0 },
    { "pitch_law", "pitch", "Tune Correction Law", paramChoice, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, "", pitchLawChoices, 2, nullptr, nullptr, 0 },
    { "pitch_stabilize", "pitch", "Tune Stabilize Note", paramFloat, 0.0f, 3.0f, 1.0f, 1.0f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
    { "pitch_sustain", "pitch", "Tune Sustain", paramFloat, 0.0f, 100.0f, 50.0f, 1.0f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "pitch_doubler_mix", "pitch", "Tune Doubler Mix", paramFloat, 0.0f, 100.0f, 0.0f, 1.0f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
    { "pitch_doubler_width", "pitch", "Tune Doubler Width", paramFloat, 0.0f, 100.0f, 0.0f, 1.0f, 1.0f, "%", nullptr, 0, nullptr, nullptr, 0 },
};

// Row 1390, appended after the second compressor's copies.
const ParamSpec lastRows[1] {
    { "out_pan", "output", "Output Pan", paramFloat, -1.0f, 1.0f, 0.0f, 0.01f, 1.0f, "", nullptr, 0, nullptr, nullptr, 0 },
};

// The dynamic equaliser's twelve band fields; each of the eight bands gets one row per field.
namespace
{
// Ten shapes for a field that runs from 0 to 9. The eight defaults of that field are 2 for the
// first band and 0 for the others, so the first band starts as a Low Cut and the remaining seven
// as Bell. A shape inserted before Low Cut would change the first band's starting shape, and one
// inserted before Bell would change them all; append new shapes and raise both the limit and the
// count.
const char* const curveShapeChoices[] { "Bell", "Low Shelf", "Low Cut", "High Shelf", "High Cut", "Notch", "Band Pass", "Tilt Shelf", "Flat Tilt", "All Pass" };
// Up to index 8 the slope is 6 dB per octave times the index, with Off at 0. After that the steps
// are 12 dB, so index 9 is 60 and not 54, and index 10 is 72. All eight bands start at 2, which is
// 12 dB/oct. The slope must therefore be taken from the place in the list and not from one
// multiplication for the whole range.
const char* const curveSlopeChoices[] { "Off", "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "30 dB/oct", "36 dB/oct", "42 dB/oct", "48 dB/oct", "60 dB/oct", "72 dB/oct" };
// Belongs to the field with the id "mode", whose display name is Stereo, the same word as the
// first entry. All eight bands start at 0 and so on the Stereo choice. The other four select one
// side or one part of the signal, in the pairs Left and Right at 1 and 2, and Mid and Side at 3
// and 4.
const char* const curveModeChoices[] { "Stereo", "Left", "Right", "Mid", "Side" };
} // namespace

// The braced group in a row holds one default per band, so a band's starting state is read down a
// column: the first band is on, a Low Cut at 10 Hz with 12 dB/oct, and the second is off, a Bell
// at 200 Hz. Twelve fields for eight bands make 96 rows, which fill 193 to 288 between the head
// and middle rows. A thirteenth field would make 104 and move the middle rows' start from 289 to
// 297. A default left out of a group becomes 0 without an error.
const CurveBandField curveBandFields[curveBandFieldCount] {
    { "on", "On", paramBool, 0.0f, 1.0f, { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1.0f, 1.0f, "", nullptr, 0 },
    { "shape", "Shape", paramChoice, 0.0f, 9.0f, { 2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1.0f, 1.0f, "", curveShapeChoices, 10 },
    { "freq", "Frequency", paramFloat, 10.0f, 30000.0f, { 10.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 15000.0f }, 0.01f, 0.2f, "Hz", nullptr, 0 },
    { "gain", "Gain", paramFloat, -30.0f, 30.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 0.01f, 1.0f, "dB", nullptr, 0 },
    { "q", "Q", paramFloat, 0.0f, 1.0f, { 0.453f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, 0.001f, 1.0f, "", nullptr, 0 },
    { "slope", "Slope", paramChoice, 0.0f, 10.0f, { 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f }, 1.0f, 1.0f, "", curveSlopeChoices, 11 },
    { "dyn", "Dynamic Range", paramFloat, -30.0f, 30.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 0.01f, 1.0f, "dB", nullptr, 0 },
    { "thr", "Threshold", paramFloat, 0.0f, 1.0f, { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f }, 0.001f, 1.0f, "", nullptr, 0 },
    { "att", "Attack", paramFloat, 0.0f, 100.0f, { 30.0f, 30.0f, 30.0f, 30.0f, 30.0f, 30.0f, 30.0f, 30.0f }, 0.1f, 1.0f, "", nullptr, 0 },
    { "rel", "Release", paramFloat, 0.0f, 100.0f, { 40.0f, 40.0f, 40.0f, 40.0f, 40.0f, 40.0f, 40.0f, 40.0f }, 0.1f, 1.0f, "", nullptr, 0 },
    { "mode", "Stereo", paramChoice, 0.0f, 4.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1.0f, 1.0f, "", curveModeChoices, 5 },
    { "byp", "Bypass", paramBool, 0.0f, 1.0f, { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 1.0f, 1.0f, "", nullptr, 0 },
};

// The doubler's four voices: five rows per voice in the order on, gain, pan, delay, detune.
const char* const voiceRowIds[voiceRowCount] {
    "voices_v1_on", "voices_v1_gain", "voices_v1_pan", "voices_v1_delay", "voices_v1_detune",
    "voices_v2_on", "voices_v2_gain", "voices_v2_pan", "voices_v2_delay", "voices_v2_detune",
    "voices_v3_on", "voices_v3_gain", "voices_v3_pan", "voices_v3_delay", "voices_v3_detune",
    "voices_v4_on", "voices_v4_gain", "voices_v4_pan", "voices_v4_delay", "voices_v4_detune",
};

// Runs in parallel with voiceRowIds: the entry at one index there and here describes the same row.
// The index is five times the voice, counted from 0, plus the field: pan of voice 3 is 2 x 5 + 2 =
// 12 in both lists. The twenty entries fill rows 370 to 389, between the middle and tail rows. A
// forgotten entry would not fail to compile but leave a null pointer at the end, and a swapped one
// would label the wrong parameter.
const char* const voiceRowNames[voiceRowCount] {
    "Voices V1 On", "Voices V1 Gain", "Voices V1 Pan", "Voices V1 Delay", "Voices V1 Detune",
    "Voices V2 On", "Voices V2 Gain", "Voices V2 Pan", "Voices V2 Delay", "Voices V2 Detune",
    "Voices V3 On", "Voices V3 Gain", "Voices V3 Pan", "Voices V3 Delay", "Voices V3 Detune",
    "Voices V4 On", "Voices V4 Gain", "Voices V4 Pan", "Voices V4 Delay", "Voices V4 Detune",
};

// These rows carry no id, so their order is the only link to the two lists above: on, gain, pan,
// delay, detune. The braced group holds one default per voice. Read down the first column, voice 1
// is on at -6 dB, panned -0.7, delayed 9.4 ms and detuned 6 ct. Voices 1 and 3 start on, 2 and 4
// off. Moving a row here without moving the ids and names would give, for example, a pan parameter
// the range and unit of a gain.
const VoiceField voiceFields[voiceFieldCount] {
    { paramBool, 0.0f, 1.0f, { 1.0f, 0.0f, 1.0f, 0.0f }, 1.0f, "" },
    { paramFloat, -24.0f, 24.0f, { -6.0f, -6.0f, -6.0f, -6.0f }, 0.1f, "dB" },
    { paramFloat, -1.0f, 1.0f, { -0.7f, -0.3f, 0.3f, 0.7f }, 0.01f, "" },
    { paramFloat, 0.0f, 100.0f, { 9.4f, 16.0f, 23.7f, 31.0f }, 0.1f, "ms" },
    { paramFloat, -100.0f, 100.0f, { 6.0f, -5.0f, -6.0f, 4.0f }, 1.0f, "ct" },
};

// The 27 base modules; labels are the short names the rack shows and the chain tools accept.
const ModuleInfo baseModuleRows[baseModuleCount] {
    { "input", "Input", "Input", nullptr },
    { "pitch", "Pitch", "Pitch", "pitch_on" },
    { "demon", "Demon", "Demon", "demon_on" },
    { "comp", "1176 Compression", "1176", "comp_on" },
    { "comp2", "LA-2A Compression", "LA-2A", "comp2_on" },
    { "width", "Width", "Width", "width_on" },
    { "output", "Output", "Output", nullptr },
    { "limiter", "Limiter", "Limiter", nullptr },
    { "pre1073", "1073 Preamp EQ", "1073", "pre1073_on" },
    { "eqp1a", "EQP-1A Program EQ", "EQP-1A", "eqp1a_on" },
    { "distress", "Distress Compressor", "Distress", "distress_on" },
    { "cl1b", "CL 1B Compressor", "CL 1B", "cl1b_on" },
    { "ce1", "CE-1 Chorus", "CE-1", "ce1_on" },
    { "echo201", "201 Tape Echo", "Echo", "echo201_on" },
    { "verb224", "224 Digital Reverb", "224", "verb224_on" },
    { "curve", "Pro Q Parametric EQ", "Pro Q", "curve_on" },
    { "tdeess", "De-Esser", "De-Ess", "tdeess_on" },
    { "tair", "Air Enhancer", "Air", "tair_on" },
    { "tape", "Tape Machine", "Tape", "tape_on" },
    { "spool", "Ridu Didid Stereo Delay", "Delay", "spool_on" },
    { "lumen", "Lumen Vintage Reverb", "Lumen", "lumen_on" },
    { "tlim", "Lookahead Brickwall Limiter", "Brickwall", "tlim_on" },
    { "clip", "Clipper", "Clip", "clip_on" },
    { "voices", "Four-Voice Doubler", "Doubler", "voices_on" },
    { "e4000", "Console Channel Strip", "Console", "e4000_on" },
    { "gate", "Gate", "Gate", "gate_on" },
    { "ghost", "Ghost", "Ghost", "ghost_on" },
};

} // namespace zarvik::paramrows
