/*
 * Pins the exact text shown for parameter values. Most tests list value and text pairs and run
 * them through formatParamValue or formatModuleValue; formatSignedDb and formatFrequency are
 * called directly. Made-up specs from floatSpec isolate one formatting rule at a time, and real
 * rows from findParamSpec then show that the table leads to the same rule. The last test covers
 * the point where the two paths meet, with formatParamValue giving console texts for certain ids.
 */
#include "params/ValueText.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// The range is wide enough to hold the largest test value, 2000000, and the default id is not a
// console knob's. The bool and choice tests reuse this spec and overwrite its type.
zarvik::ParamSpec floatSpec (float step, const char* unit, const char* id = "probe")
{
    zarvik::ParamSpec s;
    s.id = id;
    s.module = "input";
    s.name = "Probe";
    s.type = zarvik::paramFloat;
    s.minValue = -1.0e7f;
    s.maxValue = 1.0e7f;
    s.step = step;
    s.unit = unit;
    return s;
}

struct Case
{
    float value;
    const char* text;
};

void expectTexts (const zarvik::ParamSpec& spec, std::initializer_list<Case> cases)
{
    for (auto& c : cases)
        EXPECT_EQ (zarvik::formatParamValue (spec, c.value), juce::String (c.text)) << spec.id << " at " << c.value;
}

// Takes an id and a raw knob position, with no spec involved.
void expectModuleTexts (const char* id, std::initializer_list<Case> cases)
{
    for (auto& c : cases)
        EXPECT_EQ (zarvik::formatModuleValue (id, c.value), juce::String (c.text)) << id << " at " << c.value;
}
} // namespace

TEST (ValueText, Bool)
{
    auto spec = floatSpec (1.0f, "");
    spec.type = zarvik::paramBool;
    // NaN reads as Off, in line with a comparison against 0.5 that is false for NaN.
    expectTexts (spec, { { 0.5f, "On" }, { 0.49f, "Off" }, { 1.0f, "On" }, { 0.0f, "Off" }, { notANumber, "Off" } });
}

TEST (ValueText, ChoiceRoundsHalfToEvenAndClamps)
{
    static const char* const names[] { "Zero", "One", "Two", "Three" };
    auto spec = floatSpec (1.0f, "");
    spec.type = zarvik::paramChoice;
    spec.choices = names;
    spec.numChoices = 4;
    // The spec's range still spans ±1e7, so holding -1 to the first name and 7 to the last must
    // come from numChoices. Halves go to the even index: 1.5 and 2.5 both read Two.
    expectTexts (spec, { { -1.0f, "Zero" }, { 7.0f, "Three" }, { 1.5f, "Two" }, { 2.5f, "Two" }, { 0.5f, "Zero" }, { 2.51f, "Three" }, { notANumber, "Zero" } });

    expectTexts (*zarvik::findParamSpec ("pitch_scale"), { { 2.0f, "Minor" }, { 3.0f, "Minor Pentatonic" } });
}

TEST (ValueText, NoteNames)
{
    const auto& low = *zarvik::findParamSpec ("pitch_range_low");
    // The octave is note / 12 - 1: 127 is 10 * 12 + 7, giving G in octave 9. Values are held to
    // 0..127 and rounded half to even first, so 60.5 stays C4 while 61.5 becomes 62, D4.
    expectTexts (low, { { 60.0f, "C4" }, { 61.0f, "C#4" }, { 0.0f, "C-1" }, { 127.0f, "G9" }, { -3.0f, "C-1" }, { 200.0f, "G9" },
                        { 69.4f, "A4" }, { 60.5f, "C4" }, { 61.5f, "D4" }, { 28.0f, "E1" } });
}

TEST (ValueText, FloatDecimalsFollowTheStep)
{
    // A step of 0.01 gives two decimals. A value that rounds to zero loses its minus sign, so
    // -0.004 reads 0.00.
    expectTexts (floatSpec (0.01f, "dB"), { { 3.0f, "3.00 dB" }, { -0.004f, "0.00 dB" }, { -0.006f, "-0.01 dB" }, { -12.345f, "-12.35 dB" } });
    expectTexts (floatSpec (1.0f, "ms"), { { 120.0f, "120 ms" }, { 12.5f, "12.5 ms" } });
    // Without a unit and with a step of 1, values within half a step of zero read 0, yet 0.7 keeps
    // its fraction. Larger ones show up to six significant digits, then an exponent.
    expectTexts (floatSpec (1.0f, ""), { { 0.3f, "0" }, { 0.7f, "0.7" }, { 2000000.0f, "2e+06" }, { 1500000.0f, "1.5e+06" },
                                         { 14.285716f, "14.2857" }, { 12.0f, "12" }, { -0.3f, "0" } });
    expectTexts (floatSpec (0.1f, "%"), { { -0.04f, "0.0 %" }, { 55.0f, "55.0 %" }, { 0.06f, "0.1 %" } });
    // A finer step does not add decimals beyond two.
    expectTexts (floatSpec (0.001f, ""), { { 0.5f, "0.50" } });

    expectTexts (*zarvik::findParamSpec ("in_gain_db"), { { 3.0f, "3.00 dB" } });
    expectTexts (*zarvik::findParamSpec ("pitch_ref_hz"), { { 440.0f, "440.0 Hz" } });
    expectTexts (*zarvik::findParamSpec ("out_pan"), { { -0.5f, "-0.50" } });
}

TEST (ValueText, SignedDecibels)
{
    // The sign follows the rounded value: 0.04 becomes 0.0 with no plus, 0.06 becomes +0.1.
    const std::pair<float, const char*> cases[] { { 3.0f, "+3.0 dB" }, { -3.0f, "-3.0 dB" }, { 0.04f, "0.0 dB" }, { -0.04f, "0.0 dB" },
                                                  { 0.0f, "0.0 dB" }, { 0.06f, "+0.1 dB" }, { -20.0f, "-20.0 dB" } };
    for (auto& [db, text] : cases)
        EXPECT_EQ (zarvik::formatSignedDb (db), juce::String (text)) << db;
}

TEST (ValueText, Frequencies)
{
    // The unit and decimals are chosen before rounding: 999.6 is below 1000 and reads 1000 Hz, and
    // 9999 is below 10000 and reads 10.00 kHz, not 10.0.
    const std::pair<float, const char*> cases[] { { 999.6f, "1000 Hz" }, { 80.4f, "80 Hz" }, { 80.5f, "80 Hz" }, { 81.5f, "82 Hz" },
                                                  { 1500.0f, "1.50 kHz" }, { 9999.0f, "10.00 kHz" }, { 12000.0f, "12.0 kHz" },
                                                  { 1000.0f, "1.00 kHz" }, { 10000.0f, "10.0 kHz" } };
    for (auto& [hz, text] : cases)
        EXPECT_EQ (zarvik::formatFrequency (hz), juce::String (text)) << hz;
}

TEST (ValueText, ConsoleKnobsInRealUnits)
{
    // Positions are held to 0..1, so 1.7 reads like 1, and NaN reads like 0.
    expectModuleTexts ("e4000_line", { { 0.5f, "0.0 dB" }, { 1.0f, "+20.0 dB" }, { 0.0f, "-20.0 dB" }, { 1.7f, "+20.0 dB" }, { notANumber, "-20.0 dB" } });
    expectModuleTexts ("e4000_drive", { { 0.5f, "15.0 dB" }, { 0.0f, "0.0 dB" } });
    // At 0.02 the filter is out; the sweep starts at 0.03 and is logarithmic. Halfway, 20 *
    // 17.5^(0.47 / 0.97) is about 80 Hz.
    expectModuleTexts ("e4000x2_hpf", { { 0.02f, "OUT" }, { 0.03f, "20 Hz" }, { 0.5f, "80 Hz" }, { 1.0f, "350 Hz" }, { notANumber, "OUT" } });
    expectModuleTexts ("e4000_lpf", { { 0.0f, "OUT" }, { 0.03f, "12.0 kHz" }, { 0.5f, "6.13 kHz" }, { 1.0f, "3.00 kHz" }, { notANumber, "OUT" } });
    expectModuleTexts ("e4000_hf_freq", { { 0.0f, "1.50 kHz" }, { 1.0f, "16.0 kHz" } });
    expectModuleTexts ("e4000x3_hf_freq", { { 0.0f, "1.50 kHz" } });
    expectModuleTexts ("e4000_hmf_freq", { { 0.0f, "600 Hz" }, { 1.0f, "7.00 kHz" } });
    expectModuleTexts ("e4000_lmf_freq", { { 0.0f, "200 Hz" }, { 1.0f, "2.50 kHz" } });
    // The midpoint is the geometric mean of the ends: sqrt(30 * 450) is about 116.
    expectModuleTexts ("e4000_lf_freq", { { 0.5f, "116 Hz" }, { 0.0f, "30 Hz" }, { 1.0f, "450 Hz" } });
    expectModuleTexts ("e4000_hmf_q", { { 0.0f, "Q 3.00" }, { 0.5f, "Q 1.22" }, { 1.0f, "Q 0.50" } });
    expectModuleTexts ("e4000x4_lmf_q", { { 0.5f, "Q 1.22" } });
    // The ratio is 1 / (1 - position): 0.75 gives 4 and 0.95 gives 20. At 0.999 the text switches
    // to the limit wording.
    expectModuleTexts ("e4000_comp_ratio", { { 0.0f, "1.0:1" }, { 0.75f, "4.0:1" }, { 0.9f, "10.0:1" }, { 0.95f, "20:1" }, { 0.93f, "14.2857:1" },
                                             { 0.99f, "100:1" }, { 0.998f, "500.006:1" }, { 0.999f, "limit (inf:1)" }, { 1.0f, "limit (inf:1)" } });
    // This knob runs backwards: turning it up lowers the threshold.
    expectModuleTexts ("e4000_comp_thresh", { { 0.0f, "+10.0 dB" }, { 1.0f, "-20.0 dB" } });
    expectModuleTexts ("e4000_comp_release", { { 0.5f, "0.63 s" }, { 0.0f, "0.10 s" }, { 1.0f, "4.00 s" } });
    expectModuleTexts ("e4000_gate_release", { { 0.5f, "0.63 s" } });
    expectModuleTexts ("e4000_gate_thresh", { { 0.75f, "0.0 dB" }, { 1.0f, "+10.0 dB" } });
    expectModuleTexts ("e4000_gate_range", { { 0.5f, "20.0 dB" } });

    // An empty string means there is no console text. The whole id has to match, so a bare prefix,
    // a missing prefix or an extra tail gives nothing.
    for (auto* id : { "e4000_hf_gain", "e4000_on", "pre1073_hpf", "e4000", "e4000_", "line", "e4000_line_x", "" })
        EXPECT_EQ (zarvik::formatModuleValue (id, 0.5f), juce::String()) << id;
}

TEST (ValueText, ParamValueUsesConsoleTextsOnlyForTheSixteenKnobs)
{
    expectTexts (*zarvik::findParamSpec ("e4000x2_hpf"), { { 0.5f, "80 Hz" } });
    expectTexts (*zarvik::findParamSpec ("e4000_comp_ratio"), { { 0.75f, "4.0:1" } });
    // With no console text for this id, the ordinary decimals and unit apply.
    expectTexts (*zarvik::findParamSpec ("e4000_hf_gain"), { { 3.0f, "3.0 dB" } });
    expectTexts (*zarvik::findParamSpec ("e4000_on"), { { 1.0f, "On" } });
    expectTexts (*zarvik::findParamSpec ("e4000_gate_mode"), { { 2.0f, "Gate 2" } });
    expectTexts (*zarvik::findParamSpec ("pre1073_hf"), { { 0.5f, "0.50" } });
}
