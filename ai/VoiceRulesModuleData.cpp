/*
 * Holds the fixed vocabulary behind the voice rules: the rack modules with their aliases, controls
 * and stock replies, a list of command words, the scales, and the twelve note names in sharp and
 * in flat spelling. Each function builds its table on the first call as a function-local static
 * and then hands out a const reference to that same object, so there is no set-up call to make and
 * the initialisation order between source files does not matter. Changing what is understood or
 * said mostly means editing rows, where the position of a value within its row carries its
 * meaning.
 */
#include "ai/VoiceRules.h"

namespace zarvik::ai
{

// The product labels ("tunesmith", "peakcatcher", ...) stand alone and after the product
// initials at the end of their rows' alias patterns; none of them is a word of another row.
const std::vector<VoiceModule>& moduleTable()
{
    // Patterns list alternatives split by "|". A control phrase is not unique across rows:
    // "volume" is in the tune, 1176, LA-2A, limiter, Demon and Double rows and is an alias of
    // Output, so the module has to be settled as well. The amount beside a row's main control has
    // the same size as in that control's own entry, but its sign may differ: tune uses -20 against
    // 20 for pitch_retune_ms, the limiter -0.5 against 0.5 for lim_ceiling_db. Entries in the
    // second list repeat an id, size, letter and label from the first, so change both together.
    static const std::vector<VoiceModule> rows {
        { "tune", "pitch", "Tune",
          "autotune|tune|tuning|pitch correction|pitch correct|kiv tune|tuner|auto tuner|tunesmith|kiv tunesmith",
          "", "pitch_on", false, "pitch_retune_ms", -20.0f, false,
          {
              { "pitch_retune_ms", "retune speed|retune|speed|snap", 20.0f, 'v', "retune speed" },
              { "pitch_humanize", "humanize|humanise|human|humanizer", 10.0f, 'a', "humanize" },
              { "pitch_amount", "correction|strength|amount|correction strength", 10.0f, 'a', "correction" },
              { "pitch_mix", "mix|blend|tune mix", 10.0f, 'a', "tune mix" },
              { "pitch_formant_shift", "formant shift|formants|formant", 1.0f, 'a', "formant" },
              { "pitch_ref_hz", "reference pitch|reference|tuning reference|ref", 1.0f, 'a', "reference pitch" },
              { "fx_pitch_output", "output|out|volume|level", 1.0f, 'a', "tune output" },
              { "pitch_formant", "formant preserve|preserve formants|keep formants", 1.0f, 'b', "formant preserve" },
              { "pitch_range_low", "low range|range low|lowest note", 1.0f, 'a', "low range" },
              { "pitch_range_high", "high range|range high|highest note", 1.0f, 'a', "high range" },
          },
          {
              { "pitch_amount", 10.0f, 'a', "correction" },
              { "pitch_humanize", -10.0f, 'a', "humanize" },
          },
          "I can change the tune's retune speed, humanize, correction, mix, formant or key.",
          "Tune snaps your notes to the key. Faster retune sounds more robotic." },

        { "1176", "comp", "1176",
          "1176|fet|fet compressor|kiv 1176|punch comp|punch compressor|eleven seventy six|peakcatcher|kiv peakcatcher",
          "", "comp_on", false, "fx_comp_compress", 10.0f, false,
          {
              { "fx_comp_compress", "compress|compression|amount|squash", 10.0f, 'a', "compress" },
              { "comp_input_db", "input|drive", 2.0f, 'a', "input" },
              { "comp_threshold_db", "threshold", 3.0f, 'a', "threshold" },
              { "comp_ratio", "ratio", 1.0f, 'a', "ratio" },
              { "comp_attack_ms", "attack", 1.0f, 't', "attack" },
              { "comp_release_ms", "release", 1.0f, 't', "release" },
              { "comp_knee_db", "knee", 2.0f, 'a', "knee" },
              { "comp_makeup_db", "makeup|make up", 1.0f, 'a', "makeup" },
              { "comp_output_db", "output|out|gain|volume|level", 1.0f, 'a', "output" },
              { "comp_mix", "mix|parallel|blend|dry wet", 0.1f, 'a', "mix" },
              { "comp_auto_release", "auto release", 1.0f, 'b', "auto release" },
              { "comp_schpf_on", "sidechain filter|sidechain|sidechain hpf", 1.0f, 'b', "sidechain filter" },
              { "comp_all_in", "all buttons in|all buttons|all in|british mode", 1.0f, 'b', "all buttons in" },
          },
          {
              { "comp_input_db", 2.0f, 'a', "input" },
          },
          "I can change the 1176's compress, input, attack, release, ratio or mix.",
          "The 1176 is the fast punchy compressor. It grabs peaks and adds attitude." },

        { "la2a", "comp2", "LA-2A",
          "la2a|opto|optical|optical compressor|opto compressor|leveler|leveller|leveling amp|kiv la2a|silkleveler|kiv silkleveler",
          "", "comp2_on", false, "fx_comp2_compress", 10.0f, false,
          {
              { "fx_comp2_compress", "peak reduction|compress|compression|amount|squash", 10.0f, 'a', "compress" },
              { "comp2_input_db", "input|drive", 2.0f, 'a', "input" },
              { "comp2_threshold_db", "threshold", 3.0f, 'a', "threshold" },
              { "comp2_ratio", "ratio", 1.0f, 'a', "ratio" },
              { "comp2_attack_ms", "attack", 1.0f, 't', "attack" },
              { "comp2_release_ms", "release", 1.0f, 't', "release" },
              { "comp2_knee_db", "knee", 2.0f, 'a', "knee" },
              { "comp2_makeup_db", "makeup|make up", 1.0f, 'a', "makeup" },
              { "comp2_output_db", "output|out|gain|volume|level", 1.0f, 'a', "output" },
              { "comp2_mix", "mix|parallel|blend|dry wet", 0.1f, 'a', "mix" },
              { "fx_comp2_la2a_limit", "limit mode|limit switch|limit", 1.0f, 'b', "limit mode" },
              { "fx_comp2_la2a_hifreq", "high frequency|hi freq|hf|emphasis", 10.0f, 'a', "HF emphasis" },
              { "comp2_auto_release", "auto release", 1.0f, 'b', "auto release" },
          },
          {
              { "comp2_input_db", 2.0f, 'a', "input" },
          },
          "I can change the LA-2A's compress, input, output, limit mode or mix.",
          "The LA-2A is the smooth compressor. It evens out your level." },

        { "limiter", "limiter", "Limiter",
          "limiter|limiters|kiv limit|kiv limiter|limit|brickwall|brick wall|ceilingguard|kiv ceilingguard",
          "lemiter|limit her", "fx_limiter_bypass", true, "lim_ceiling_db", -0.5f, false,
          {
              { "lim_ceiling_db", "ceiling|threshold", 0.5f, 'a', "ceiling" },
              { "lim_drive_db", "drive|push|input gain|gain", 1.0f, 'a', "drive" },
              { "lim_release_ms", "release", 1.0f, 't', "release" },
              { "lim_auto_release", "auto release", 1.0f, 'b', "auto release" },
              { "lim_true_peak", "true peak", 1.0f, 'b', "true peak" },
              { "lim_mode", "mode", 1.0f, 'c', "mode" },
              { "fx_limiter_mix", "mix|blend", 10.0f, 'a', "mix" },
              { "fx_limiter_output", "output|out|volume|level", 1.0f, 'a', "output" },
              { "fx_limiter_input", "input", 1.0f, 'a', "input" },
          },
          {
              { "lim_drive_db", 1.0f, 'a', "drive" },
          },
          "I can change the limiter's ceiling, drive, release, mode or mix.",
          "The limiter is the safety net. It stops your vocal from clipping." },

        { "demon", "demon", "Demon",
          "demon|demons|kiv demon|octaver|octave plugin|daemon|dimon|distortion|octave|octaves",
          "diamond", "demon_on", false, "fx_demon_mix", 10.0f, true,
          {
              { "fx_demon_mix", "demon mix|mix|blend", 10.0f, 'a', "mix" },
              { "demon_lower_mix", "lower octave|low octave|octave down|lower part|low end|low one|lower|sub|bottom", 0.1f, 'a', "low octave" },
              { "demon_upper_mix", "upper octave|higher octave|high octave|octave up|upper part|high end|high one|upper|top", 0.1f, 'a', "high octave" },
              { "demon_dry_mix", "dry mix|dry|original", 0.1f, 'a', "dry" },
              { "demon_lower_semis", "lower pitch|lower semitones|lower semis", 1.0f, 'a', "low octave pitch" },
              { "demon_upper_semis", "upper pitch|upper semitones|upper semis", 1.0f, 'a', "high octave pitch" },
              { "demon_width", "width|spread|stereo", 0.1f, 'a', "width" },
              { "demon_tone", "tone", 0.1f, 'a', "tone" },
              { "demon_trim_db", "output|trim|volume|level", 1.0f, 'a', "output" },
              { "fx_demon_input", "input", 1.0f, 'a', "input" },
              { "demon_formant_shift", "formant|throat|formant shift", 1.0f, 'a', "formant" },
              { "demon_growl", "growl|grit|snarl|distortion", 0.1f, 'a', "growl" },
              { "demon_sub", "sub|sub octave|weight|rumble", 0.1f, 'a', "sub" },
              { "fx_demon_placement", "placement", 1.0f, 'b', "placement" },
          },
          {
              { "demon_lower_mix", 0.1f, 'a', "low octave" },
              { "demon_upper_mix", 0.1f, 'a', "high octave" },
          },
          "I can change the Demon's mix, low octave, high octave, width or tone.",
          "The Demon stacks octaves and grit under your vocal." },

        { "double", "width", "Double",
          "doubler|double|doubling|doubles|double plugin|kiv double|dabbler|dubbler|vocal doubler|width plugin|twinvoice|kiv twinvoice",
          "", "width_on", false, "fx_width_mix", 10.0f, true,
          {
              { "width_doubler_mix", "doubler amount|double amount|amount|thickness", 0.1f, 'a', "amount" },
              { "width_amount", "stereo width|spread|width", 0.1f, 'a', "spread" },
              { "fx_width_mix", "mix|blend", 10.0f, 'a', "mix" },
              { "width_delay_ms", "delay|offset|timing", 2.0f, 'a', "delay" },
              { "width_detune_cents", "detuning|detune", 2.0f, 'a', "detune" },
              { "width_mode", "mode", 1.0f, 'c', "mode" },
              { "width_mono_safe", "mono safe|mono compatible", 1.0f, 'b', "mono safe" },
              { "fx_width_output", "output|out|volume|level", 1.0f, 'a', "output" },
              { "fx_width_input", "input", 1.0f, 'a', "input" },
          },
          {
              { "width_doubler_mix", 0.1f, 'a', "amount" },
              { "width_amount", 0.1f, 'a', "spread" },
          },
          "I can change the Double's amount, spread, detune, delay or mix.",
          "The Double makes a fake double track for a wider vocal." },

        { "compression", "", "Compression",
          "compressors|compressor|compression|comps|comp|both compressors|compressing|the compressors|compress",
          "", nullptr, false, nullptr, 10.0f, false, {}, {},
          "I can change the compression amount on the 1176 and LA-2A.",
          "The 1176 grabs peaks fast and the LA-2A smooths your level." },

        { "output", "", "Output",
          "output|volume|output gain|master volume|master output|loudness",
          "", nullptr, false, "out_gain_db", 2.0f, false, {}, {},
          "I can turn the output up or down.",
          "Output is the final volume of your vocal." },

        { "input", "", "Input",
          "input|input gain|mic gain|mic level|preamp|input level",
          "", nullptr, false, "in_gain_db", 1.0f, false, {}, {},
          "I can turn the input up or down.",
          "Input sets how hard your mic hits the rack." },

        { "rack mix", "", "Zuri mix",
          "rack mix|overall mix|global mix|master mix|dry wet|wet dry|mix knob|effects mix|fx mix|total mix|whole rack|of everything",
          "", nullptr, false, "fx_mix", 10.0f, false, {}, {},
          "I can turn the rack mix up or down.",
          "Zuri mix blends the whole rack against your dry vocal." },
    };
    // The last four rows have no switch control and no control lists, and "compression" has no
    // main control either, so readers must allow for null pointers and empty lists. Amounts are on
    // each control's own scale: fx_demon_mix has 10 while demon_lower_mix has 0.1, so an amount
    // cannot be copied from one mix to another. The limiter is the one row whose switch is a
    // bypass control, and the one with true beside it; keep that pair together.
    return rows;
}

// Single lower-case words that belong to giving an order and name no module. Some also occur in
// control phrases: "lower" is here and is an alternative for demon_lower_mix, so finding a word in
// this list does not prove that it is only a command.
const std::vector<const char*>& commandWords()
{
    // The element type matches what PhraseList's vector constructor takes. The entries are string
    // literals, which live as long as the program, so keeping the bare pointers is fine; text
    // built at run time must not be added this way.
    static const std::vector<const char*> words {
        "more", "less", "add", "turn", "on", "off", "up", "down", "remove", "mute", "kill", "bypass", "set",
        "the", "some", "no", "raise", "lower", "boost", "increase", "decrease", "reduce", "enable", "disable",
        "max", "solo",
    };
    // Returned by reference, so callers share one list and no copy is made per utterance.
    return words;
}

// Each row gives the spoken forms of a scale, two numbers and the name used in replies.
// scaleRowNamed finds a row by that last name, so the names must stay unique, and renaming "major"
// or "minor" also means changing the callers that ask for them.
const std::vector<ScaleEntry>& scaleTable()
{
    // Longer names come before the shorter ones they contain, which matters to a search that takes
    // the first hit from the top. "C harmonic minor" holds both "harmonic minor" and "minor"; with
    // the plain minor row first it would come out as minor. In the same way "major pentatonic"
    // stands above the row that accepts a bare "pentatonic", and above the row that accepts
    // "major". "mine or" and "miner" are there because they sound like "minor". The second number
    // is -1 in four rows, so test for that before using it as a value.
    static const std::vector<ScaleEntry> rows {
        { "major pentatonic", 1, 661, "major pentatonic" },
        { "minor pentatonic|pentatonic minor|pentatonic", 3, -1, "minor pentatonic" },
        { "harmonic minor", 2, 2477, "harmonic minor" },
        { "melodic minor", 2, 2733, "melodic minor" },
        { "natural minor|aeolian|minor|min|mine or|miner", 2, -1, "minor" },
        { "ionian|major|maj", 1, -1, "major" },
        { "dorian", 2, 1709, "dorian" },
        { "phrygian", 2, 1451, "phrygian" },
        { "lydian", 1, 2773, "lydian" },
        { "mixolydian", 1, 1717, "mixolydian" },
        { "locrian", 2, 1387, "locrian" },
        { "blues scale|blues", 3, 1257, "blues" },
        { "chromatic", 0, -1, "chromatic" },
    };
    // scaleRowNamed gives out rows as int positions, so inserting or moving a row changes what a
    // stored position refers to.
    return rows;
}

// Indexed by semitones above C, from 0 to 11. Wrap a note number into that range first: in C++ -1
// % 12 is -1, while (-1 + 12) % 12 is 11, which gives "B". "sharp" is written out as a word, so
// the name reads as plain text in a reply.
const std::array<const char*, 12>& sharpNoteNames()
{
    // The size is part of the type: a thirteenth name would not compile, but a missing one would
    // leave a null pointer at the end without an error.
    static const std::array<const char*, 12> names { "C", "C sharp", "D", "D sharp", "E", "F",
                                                     "F sharp", "G", "G sharp", "A", "A sharp", "B" };
    return names;
}

// Runs parallel to sharpNoteNames: the same index is the same pitch in both. Index 1 is "C sharp"
// there and "D flat" here, and index 10 is "A sharp" or "B flat". The choice of table changes only
// the spelling.
const std::array<const char*, 12>& flatNoteNames()
{
    // The seven natural notes, at 0, 2, 4, 5, 7, 9 and 11, must read the same in both tables; only
    // the other five differ.
    static const std::array<const char*, 12> names { "C", "D flat", "D", "E flat", "E", "F",
                                                     "G flat", "G", "A flat", "A", "B flat", "B" };
    return names;
}

} // namespace zarvik::ai
