/*
 * Tests how settings written for other plugins are carried over to the built-in units. The first
 * tests call the reading helpers directly: number parsing, parameter lookup, delay and reverb
 * detection, and knob curves. The two fixtures then drive a host, one feeding it a single plugin
 * entry at a time and the other a whole preset from a small JSON library. Both open a turn in
 * SetUp, because the mapping's changes and notes are read back from the latest turn. Results are
 * checked in the parameter tree, the rack's buses and the text of those notes.
 */
#include "ai/ChainHostEnv.h"

#include "presets/BuiltinMapping.h"
#include "presets/DecodedPresetChain.h"
#include "presets/PresetLibrary.h"

#include <limits>

namespace
{
using namespace zarvik;

TEST (BuiltinMappingRead, ValueNumbersWithUnitsKnobPositionsAndJunk)
{
    // The k multiplier must touch the number: "2.5k" is 2500 but "1.2 kHz" stays 1.2. Reading
    // stops at the first character that does not fit, so "0x1A" is a valid 0 and "2e" is 2. Words,
    // infinities and overflowing exponents count as unread and give 0. Spaces may follow "norm:"
    // but not precede it.
    const struct { const char* text; double value; bool read; } cases[] = {
        { "-3.5 dB", -3.5, true },  { "2.5k", 2500.0, true }, { "1.2 kHz", 1.2, true }, { "norm:0.42", 0.42, true },
        { "Off", 0.0, false },      { "", 0.0, false },       { "  12", 12.0, true },   { "+7", 7.0, true },
        { ".5", 0.5, true },        { "5.", 5.0, true },      { "1e3 Hz", 1000.0, true }, { "2e", 2.0, true },
        { "1e999", 0.0, false },    { "inf", 0.0, false },    { "nan", 0.0, false },    { "-", 0.0, false },
        { "  norm:0.4", 0.0, false }, { "norm:", 0.0, false }, { "0x1A", 0.0, true },   { "3K", 3000.0, true },
        { "norm: 0.4", 0.4, true }, { "1e300", 1e300, true }, { "-1e999 dB", 0.0, false },
    };
    for (const auto& c : cases)
    {
        const auto n = readValueNumber (c.text);
        EXPECT_EQ (n.read, c.read) << c.text;
        EXPECT_DOUBLE_EQ (n.value, c.value) << c.text;
    }
    EXPECT_TRUE (isNormValue ("norm:1"));
    EXPECT_FALSE (isNormValue (" norm:1"));
    // The bytes c3 9c are a capital U with umlaut; it must come through unchanged, because just
    // the ASCII letters are lowered.
    EXPECT_EQ (toLowerAscii (juce::String (juce::CharPointer_UTF8 ("AbC-\xc3\x9c"))), juce::String (juce::CharPointer_UTF8 ("abc-\xc3\x9c")));
}

TEST (BuiltinMappingRead, SourceParamsKeepTheirOrderAndAreFoundByName)
{
    const auto entry = juce::JSON::parse (R"({"plugin": "X", "params": {"Input": "-3 dB", "RATIO": 4, "Mix": true}})");
    const auto params = readSourceParams (entry);
    // Fatal, since the entries are read by index next. Numbers arrive as text, so the JSON number
    // 4 becomes "4".
    ASSERT_EQ (params.size(), 3u);
    EXPECT_EQ (params[0].first, "Input");
    EXPECT_EQ (params[1].second, "4");
    // The name is matched without regard to case in both directions: "ratio" finds "RATIO" and
    // "INPUT" finds "Input".
    EXPECT_EQ (findSourceParam (params, "ratio").value_or ("none"), "4");
    EXPECT_EQ (findSourceParam (params, "INPUT").value_or ("none"), "-3 dB");
    EXPECT_FALSE (findSourceParam (params, "Attack").has_value());
    // An entry without params and a void value both give an empty list, so callers need no check
    // of their own.
    EXPECT_TRUE (readSourceParams (juce::JSON::parse (R"({"plugin": "X"})")).empty());
    EXPECT_TRUE (readSourceParams (juce::var()).empty());
}

TEST (BuiltinMappingRead, DelayAndReverbSources)
{
    // Any one of the three texts can decide. Delay takes precedence: the row with kind "Verb" and
    // the name "Slap Delay" is a delay and not a reverb. "Doubler" is neither.
    const struct { const char* kind; const char* func; const char* name; bool delay, reverb; } cases[] = {
        { "", "", "H-Delay Compressor", true, false }, { "Delay", "", "", true, false }, { "", "delay", "", true, false },
        { "", "", "EchoBoy", true, false },            { "", "verb", "", false, true },   { "Reverb", "", "", false, true },
        { "", "", "RVerb", false, true },              { "Verb", "", "Slap Delay", true, false }, { "", "Delay", "", true, false },
        { "", "", "Doubler", false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isDelaySource (c.kind, c.func, c.name), c.delay) << c.kind << "/" << c.func << "/" << c.name;
        EXPECT_EQ (isReverbSource (c.kind, c.func, c.name), c.reverb) << c.kind << "/" << c.func << "/" << c.name;
    }
}

TEST (BuiltinMappingRead, The1176KnobCurvesInSinglePrecision)
{
    // Knob 1 is slowest and 7 fastest; 0 and 8 are held at those ends. The exponent is (knob - 1)
    // / 6, so knob 4 gives 0.5: 0.8 x 0.025^0.5 is about 0.126 ms and 1100 x (1/22)^0.5 about
    // 234.5 ms. Knob 2.5 gives the 0.25 used below.
    const struct { double knob; const char* attack; const char* release; } cases[] = {
        { 1, "0.800", "1100.0" }, { 4, "0.126", "234.5" }, { 7, "0.020", "50.0" }, { 8, "0.020", "50.0" }, { 0, "0.800", "1100.0" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (juce::String (cla76AttackMs (c.knob), 3), c.attack) << c.knob;
        EXPECT_EQ (juce::String (cla76ReleaseMs (c.knob), 1), c.release) << c.knob;
    }
    // The bases are the single-precision 0.025 and 1/22, raised with the C library's powf.
    EXPECT_EQ (cla76AttackMs (2.5), 0.8f * std::pow (0.0249999985f, 0.25f));
    EXPECT_EQ (cla76ReleaseMs (2.5), 1100.0f * std::pow (0.0454545468f, 0.25f));
}

TEST (BuiltinMappingRead, PersonNamedIdsComeFromTheRegister)
{
    // Read from the source tree at run time, so the lists in the code are held against the
    // register as it stands there.
    const auto artistRegister = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    juce::StringArray registered, aliases;
    for (const auto& p : *artistRegister["presets"].getArray())
        registered.add (p["id"].toString());
    for (const auto& a : *artistRegister["artists"].getArray())
        for (const auto& alias : *a["aliases"].getArray())
            aliases.add (alias.toString());
    // Each id in the code's list has to exist in the register; renaming one there without changing
    // the code fails here.
    for (const auto& id : demonOffPresets())
        EXPECT_TRUE (registered.contains (id)) << id;
    EXPECT_EQ (demonOffPresets().size(), 5);
    EXPECT_TRUE (registered.contains (ghostKeptPresets()[2]));
    EXPECT_TRUE (aliases.contains (ownAirFamilyWord));
}

//==============================================================================
class BuiltinMapping : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        // The base class goes first, because the host used on the next line comes from it.
        ChainHostEnv::SetUp();
        host->beginTurn ("Load preset Test");
    }

    // Builds the plugin entry by joining text, with no escaping, so params must be a complete JSON
    // object. Anything in extra has to start with a comma, as it is placed after params inside the
    // same object.
    void family (const char* name, const char* params, const char* extra = "")
    {
        const auto entry = juce::JSON::parse (juce::String ("{\"plugin\": \"") + name + "\", \"params\": " + params + extra + "}");
        host->mapPluginFamily (name, entry, readSourceParams (entry), false);
    }

    // The raw value is in the parameter's own units, not 0 to 1, so tests can compare with dB, Hz
    // or ms directly. The id has to exist in the tree.
    float builtin (const juce::String& id) const { return params.tree.getRawParameterValue (id)->load(); }
    void set (const char* id, float plain) { host::setPlainParameter (params.tree, id, plain); }
    // Returns a copy, so a count taken earlier stays valid as a marker while later mappings add
    // lines.
    juce::StringArray lines() const { return host->getTurns().back().changeLines; }
};

TEST_F (BuiltinMapping, Compressor1176Row)
{
    // Switched off beforehand, so that finding it on proves the mapping did it.
    set ("comp_on", 0.0f);
    set ("comp_ratio", 3.0f);
    family ("CLA-76 Mono", R"({"Input": "-18", "Ratio": "20", "Attack": "4", "Release": "4", "Output": "-21.5", "Mix": "50"})");
    EXPECT_EQ (builtin ("comp_on"), 1.0f);
    EXPECT_NEAR (builtin ("comp_input_db"), -12.0f, 1e-3f); // clamped by the range
    EXPECT_EQ (builtin ("comp_all_in"), 1.0f);
    // A ratio of 20 switches comp_all_in on and leaves comp_ratio at the 3 set above.
    EXPECT_NEAR (builtin ("comp_ratio"), 3.0f, 1e-3f);
    EXPECT_NEAR (builtin ("comp_attack_ms"), 0.126f, 0.002f);
    EXPECT_NEAR (builtin ("comp_release_ms"), 234.5f, 0.5f);
    EXPECT_NEAR (builtin ("comp_cla_output_db"), -21.5f, 1e-3f);
    // Percentages are stored as fractions: 50 becomes 0.5.
    EXPECT_NEAR (builtin ("comp_mix"), 0.5f, 1e-3f);
    EXPECT_EQ (lines().strings.getLast(), "CLA-76 Mono: 1176 attack/release use the 1-7 knob times (0.8 ms..0.02 ms, 1.1 s..50 ms). Input below -12 dB clamps.");

    // Cleared first, so the next family shows that an ordinary ratio of 12 goes to comp_ratio and
    // does not switch this back on.
    set ("comp_all_in", 0.0f);
    family ("UAD 1176LN", R"({"Ratio": "12", "Mix": "0.5"})");
    EXPECT_NEAR (builtin ("comp_ratio"), 12.0f, 1e-3f);
    EXPECT_EQ (builtin ("comp_all_in"), 0.0f);
    family ("UAD 1176LN", R"({"Ratio": "All", "Mix": "1"})"); // unreadable: 0.00, raised to the range's floor
    EXPECT_NEAR (builtin ("comp_ratio"), 1.0f, 1e-3f);
    // A mix of "1" means full, not 1 %.
    EXPECT_NEAR (builtin ("comp_mix"), 1.0f, 1e-3f);
}

TEST_F (BuiltinMapping, OpticalAndThresholdCompressorsGoOntoTheSecondCompressor)
{
    set ("comp2_on", 0.0f);
    family ("LA-2A Silver", R"({"Peak Reduction": "45.5", "Hi Freq": "30", "Gain": "40"})");
    EXPECT_EQ (builtin ("comp2_on"), 1.0f);
    EXPECT_NEAR (builtin ("fx_comp2_compress"), 45.5f, 1e-3f);
    EXPECT_NEAR (builtin ("fx_comp2_la2a_hifreq"), 30.0f, 1e-3f);
    EXPECT_EQ (lines().strings.getLast(), "LA-2A Silver: peak reduction and hi-freq map onto KIV LA-2A. Its Gain knob is not dB, so makeup stays on the recipe.");

    // Marks where the RCompressor's lines begin, so the loop below does not see the notes of the
    // LA-2A.
    const int before = lines().size();
    family ("RCompressor Stereo", R"({"Threshold": "-20 dB", "Ratio": "4", "Attack": "10 ms", "Release": "200 ms", "Gain": "-2 dB", "Mix": "80"})");
    EXPECT_NEAR (builtin ("comp2_threshold_db"), -20.0f, 1e-3f);
    EXPECT_NEAR (builtin ("comp2_ratio"), 4.0f, 1e-3f);
    EXPECT_NEAR (builtin ("comp2_attack_ms"), 10.0f, 1e-3f);
    EXPECT_NEAR (builtin ("comp2_release_ms"), 200.0f, 1e-3f);
    // The source's -2 dB gain ends up as 0 dB of makeup.
    EXPECT_NEAR (builtin ("comp2_makeup_db"), 0.0f, 1e-3f);
    EXPECT_NEAR (builtin ("comp2_mix"), 0.8f, 1e-3f);
    for (int i = before; i < lines().size(); ++i) // no note of its own, only its change lines
        EXPECT_FALSE (lines()[i].startsWith ("RCompressor Stereo:")) << lines()[i];
}

TEST_F (BuiltinMapping, LimiterGateDoublerAndTheUnmatched)
{
    family ("L1 limiter", R"({"Ceiling": "-1.5", "Release": "120", "Auto Release": "On"})");
    EXPECT_NEAR (builtin ("lim_ceiling_db"), -1.5f, 1e-3f);
    EXPECT_NEAR (builtin ("lim_release_ms"), 120.0f, 1e-3f);
    EXPECT_EQ (builtin ("lim_auto_release"), 1.0f);
    for (const auto* text : { "Off", "0" })
    {
        // The temporary string lives until the end of this full expression, so the pointer from
        // toRawUTF8 stays valid during the call.
        family ("L1 Ultramaximizer", (juce::String (R"({"Auto Release": ")") + text + "\"}").toRawUTF8());
        EXPECT_EQ (builtin ("lim_auto_release"), 0.0f) << text;
        // Back on for the next text, which then has to switch it off by itself.
        set ("lim_auto_release", 1.0f);
    }
    // A value of 0.4 is taken as a fraction and becomes 40, while 55 in the next call is already a
    // percentage and stays as it is.
    family ("NS1", R"({"NS1": "0.4"})");
    EXPECT_EQ (builtin ("gate_on"), 1.0f);
    EXPECT_NEAR (builtin ("fx_gate_suppression"), 40.0f, 1e-3f);
    family ("NS1 Noise Suppressor", R"({"NS1": "55"})");
    EXPECT_NEAR (builtin ("fx_gate_suppression"), 55.0f, 1e-3f);

    family ("Doubler4 Stereo", R"({"Detune": "9 cents"})");
    EXPECT_EQ (builtin ("width_on"), 1.0f);
    EXPECT_NEAR (builtin ("width_doubler_mix"), 0.57f, 1e-3f);
    EXPECT_EQ (lines().strings.getLast(), "Doubler4 Stereo: slot mix 57% onto KIV Double. Detune voices have no one-knob match.");

    const int before = lines().size();
    const auto changes = host->getTurns().back().paramChanges.size();
    // None of these may leave a trace: "Pro-Q 3" comes without bands here, and "L1+
    // Ultramaximizer" must not be mistaken for the "L1 Ultramaximizer" mapped above.
    for (const auto* name : { "Pro-Q 3", "Pro-L 2", "L1+ Ultramaximizer", "Odd Box" })
        family (name, R"({"Ceiling": "-3", "Gain": "4"})");
    EXPECT_EQ (lines().size(), before);
    EXPECT_EQ (host->getTurns().back().paramChanges.size(), changes);
}

TEST_F (BuiltinMapping, FamiliesOnTheBuiltInUnitsThatDoTheSameJob)
{
    set ("tdeess_on", 0.0f);
    family ("RDeEsser", R"({"Threshold": "-30 dB", "Freq": "7200 Hz", "Range": "9.5 dB"})");
    EXPECT_EQ (builtin ("tdeess_on"), 1.0f);
    EXPECT_NEAR (builtin ("tdeess_freq"), 7200.0f, 0.1f);
    EXPECT_NEAR (builtin ("tdeess_range"), 9.5f, 1e-3f);
    EXPECT_NEAR (builtin ("tdeess_threshold"), 0.5f, 1e-3f); // its own scale: left alone

    family ("Fresh Air", R"({"High Air": "norm:0.62", "Mid Air": "35 %"})");
    EXPECT_NEAR (builtin ("tair_high"), 0.62f, 1e-3f);
    EXPECT_NEAR (builtin ("tair_mid"), 0.35f, 1e-3f);
    // Set to 0 and mapped with the last argument true, which makes the host skip the Fresh Air
    // row: High Air 80 must not arrive.
    set ("tair_high", 0.0f);
    const auto excluded = juce::JSON::parse (R"({"plugin": "Fresh Air", "params": {"High Air": "80"}})");
    host->mapPluginFamily ("Fresh Air", excluded, readSourceParams (excluded), true);
    EXPECT_EQ (builtin ("tair_high"), 0.0f);

    // Needs no source parameters; the family name alone moves both air controls, the middle one
    // down from the 0.35 set before.
    family ("Vitamin Sonic", "{}");
    EXPECT_NEAR (builtin ("tair_high"), 0.4984f, 1e-3f);
    EXPECT_NEAR (builtin ("tair_mid"), 0.2994f, 1e-3f);

    // Source bands go onto the curve from its second band on: the first lands on curve_b2 and the
    // third on curve_b4. The fourth is not carried, so curve_b5 stays off.
    family ("Pro-Q 3", "{}", R"(, "bands": [{"Frequency": "120.5 Hz", "Gain": "-3.25 dB", "Q": "0.7"}, {"Frequency": "3000 Hz", "Gain": "2 dB"},
                                         {"Frequency": "9000 Hz", "Gain": "1.5 dB"}, {"Frequency": "15000 Hz", "Gain": "4 dB"}])");
    EXPECT_NEAR (builtin ("curve_b2_freq"), 120.5f, 0.1f);
    EXPECT_NEAR (builtin ("curve_b2_gain"), -3.25f, 0.01f);
    EXPECT_EQ (builtin ("curve_b2_on"), 1.0f);
    EXPECT_EQ (builtin ("curve_b2_shape"), 0.0f);
    EXPECT_NEAR (builtin ("curve_b4_freq"), 9000.0f, 1.0f);
    EXPECT_EQ (builtin ("curve_b5_on"), 0.0f);

    family ("Decapitator", R"({"Drive": "4"})");
    // A recognised family without a matching unit still leaves a note, unlike the unmatched names
    // in the previous test.
    EXPECT_EQ (lines().strings.getLast(), "Decapitator: no KIV unit takes its saturation settings, so it is left out.");
}

TEST_F (BuiltinMapping, EveryNoteNamesParametersThatReallyChanged)
{
    // For each family note, the parameters the note speaks of must hold the carried values.
    family ("Vitamin Sonic", "{}");
    EXPECT_TRUE (lines().strings.getLast().contains ("KIV Air"));
    EXPECT_EQ (builtin ("tair_on"), 1.0f);
    family ("Pro-Q 3", "{}", R"(, "bands": [{"Frequency": "500 Hz", "Gain": "6 dB"}])");
    EXPECT_TRUE (lines().strings.getLast().contains ("KIV Curve EQ"));
    EXPECT_NEAR (builtin ("curve_b2_gain"), 6.0f, 0.01f);
    // Goes through all lines of the turn, not just the last, so that an earlier family's note
    // cannot speak of a unit that was not set.
    for (const auto& l : lines())
    {
        EXPECT_FALSE (l.contains ("KIV saturation")) << l;
        EXPECT_FALSE (l.contains ("KIV chorus") && builtin ("ce1_on") < 0.5f) << l;
    }
}

} // namespace

namespace
{
using namespace zarvik;

class BuiltinMappingLoad : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        host->beginTurn ("Load preset Test");
    }

    // Loads one preset from a library given as text. The ASSERT leaves just this helper on bad
    // JSON; the calling test goes on and fails in its own checks.
    void map (const juce::String& id, const char* libraryJson)
    {
        const auto library = juce::JSON::parse (libraryJson);
        ASSERT_TRUE (library.isObject()) << libraryJson;
        host->mapToBuiltinUnits (id, library);
    }

    float builtin (const juce::String& id) const { return params.tree.getRawParameterValue (id)->load(); }
    // Joined with line breaks, so a check can cover two neighbouring lines and thereby their
    // order.
    juce::String lines() const { return host->getTurns().back().changeLines.joinIntoString ("\n"); }
};

TEST_F (BuiltinMappingLoad, AnUnknownPresetGetsOnlyTheGateDefaults)
{
    // Moved away from the expected 87.6, so the check below shows that the load wrote it.
    host::setPlainParameter (params.tree, "fx_gate_suppression", 10.0f);
    map ("nowhere", "{}");
    EXPECT_NEAR (builtin ("fx_gate_suppression"), 87.6f, 1e-3f);
    EXPECT_NEAR (builtin ("fx_gate_aggressive"), 77.1f, 1e-3f);
    EXPECT_TRUE (lines().endsWith ("KIV Gate suppression 87.6, aggressive 77.1, listen SIGNAL"));
    EXPECT_TRUE (host->presetRemovedModules.isEmpty());
}

TEST_F (BuiltinMappingLoad, BusLevelsTapsAndTheNinthBus)
{
    // Set beforehand to show that the load clears it on a bus it fills.
    rack.setBusPre (0, true);
    juce::String buses;
    // Ten buses here and one more below make eleven for a rack of eight. Raw 6400 is half of
    // 12800: as a send that is 20 log10(0.5) = -6.02 dB, but as a return it follows a fader curve
    // and gives -12.70 dB.
    for (int b = 0; b < 10; ++b)
        buses << (b == 0 ? "" : ",") << "{\"name\": \"Bus " << b << "\", \"kind\": \"Reverb\", \"source_send_raw\": 6400, \"source_return_raw\": "
              << (b == 1 ? 6400 : 12800) << "}";
    map ("lead", ("{\"lead\": {\"chain\": [], \"bus_list\": [" + buses
                  + R"(, {"name": "never"}]}, "other": {"bus_list": [{"name": "Plain"}, {"name": "Dry", "send_db": -12, "return_db": -3}, {"name": "Echo", "kind": "Delay", "send_db": -17}]}})")
                     .toRawUTF8());
    EXPECT_NEAR (rack.busSendDb (0), -6.02f, 0.01f);
    EXPECT_NEAR (rack.busReturnDb (0), 0.0f, 0.01f);
    EXPECT_NEAR (rack.busReturnDb (1), -12.70f, 0.01f);
    EXPECT_FALSE (rack.busPre[0].load());
    EXPECT_EQ (rack.busName[7], "Bus 7");
    // The first and last positions must agree: three buses are left over, yet the note is written
    // once.
    EXPECT_EQ (lines().indexOf ("A send bus was left off: all 8 buses are in use."), lines().lastIndexOf ("A send bus was left off"));
    EXPECT_TRUE (lines().contains ("Bus 0: reverb bus kept; the old KIV Verb is not in V3, skipped.\nBus 0 bus on the KIV version, send -6.02 dB, return 0.00 dB"));
    // A reverb on a bus takes the built-in reverb out of the chain, and it is switched off as
    // well.
    EXPECT_TRUE (host->presetRemovedModules.contains ("lumen"));
    EXPECT_EQ (builtin ("lumen_on"), 0.0f);

    map ("other", R"({"other": {"bus_list": [{"name": "Plain"}, {"name": "Dry", "send_db": -12, "return_db": -3}, {"name": "Echo", "kind": "Delay", "send_db": -17}]}})");
    // A bus that gives no levels gets a send of -24 dB and a return of 0 dB.
    EXPECT_NEAR (rack.busSendDb (0), -24.0f, 0.01f);
    EXPECT_NEAR (rack.busReturnDb (0), 0.0f, 0.01f);
    EXPECT_NEAR (rack.busSendDb (1), -12.0f, 0.01f);
    EXPECT_NEAR (rack.busReturnDb (1), -3.0f, 0.01f);
    EXPECT_TRUE (lines().contains ("Echo: delay bus kept; the old KIV Delay is not in V3, skipped."));
    EXPECT_TRUE (host->presetRemovedModules.contains ("spool"));
    EXPECT_EQ (builtin ("spool_on"), 0.0f);
    EXPECT_EQ (rack.busName[3], "Bus 3"); // beyond the list: left as it was
}

TEST_F (BuiltinMappingLoad, PartPresetsSwitchOffAndFamiliesSwitchBackOn)
{
    // All on beforehand, so each one found off was switched off by the load.
    for (const auto* id : { "comp_on", "gate_on", "width_on", "ce1_on" })
        host::setPlainParameter (params.tree, id, 1.0f);
    map ("X~adlib-2", R"({"X": {"chain": []}, "X~adlib-2": {"chain": [{"plugin": "CLA-76", "params": {"Ratio": "4"}}], "lead_fader_db": -4.5}})");
    EXPECT_EQ (builtin ("comp_on"), 1.0f);  // the family switched it back on
    EXPECT_EQ (builtin ("gate_on"), 0.0f);
    EXPECT_EQ (builtin ("width_on"), 0.0f);
    EXPECT_EQ (builtin ("ce1_on"), 1.0f);   // the ad-lib chorus
    EXPECT_NEAR (builtin ("ce1_mix"), 0.3f, 1e-3f);
    // Comes from the entry's lead_fader_db, which is already in dB and needs no conversion.
    EXPECT_NEAR (builtin ("out_gain_db"), -4.5f, 1e-3f);
    EXPECT_TRUE (lines().contains ("KIV part: building X~adlib-2 from its own chain, not the lead's."));
    EXPECT_TRUE (lines().contains ("KIV adlib: built-in chorus on, mix 30%."));
    // A part built from its own entry does not get the gate defaults that a lead or an unknown
    // preset gets.
    EXPECT_FALSE (lines().contains ("KIV Gate suppression"));
    EXPECT_TRUE (host->presetRemovedModules.contains ("width"));
    EXPECT_FALSE (host->presetRemovedModules.contains ("ce1"));

    // Without an entry of its own the variant builds from its lead, still with the ad-lib line.
    const int linesBefore = lines().length();
    // With no entry for "X~adlib-3", the name before the "~" is used. The gate value of 20 from
    // the chain is then overwritten, and a raw fader of 12800 is 0 dB.
    map ("X~adlib-3", R"({"X": {"chain": [{"plugin": "NS1", "params": {"NS1": "20"}}], "source_lead_fader_raw": 12800}})");
    EXPECT_FALSE (lines().contains ("KIV part: building X~adlib-3"));
    EXPECT_NEAR (builtin ("fx_gate_suppression"), 87.6f, 1e-3f); // the defaults come last
    EXPECT_NEAR (builtin ("out_gain_db"), 0.0f, 1e-3f);
    // Searches for the last occurrence beyond the old text's length, so the note from the first
    // load cannot satisfy it.
    EXPECT_GT (lines().lastIndexOf ("KIV adlib: built-in chorus on, mix 30%."), linesBefore);
}

TEST_F (BuiltinMappingLoad, DemonOffListAndOutputGainFromTheFaderLaw)
{
    host::setPlainParameter (params.tree, "demon_on", 1.0f);
    // The off list has to match although the id carries a "~Lead" suffix. The fader is half of its
    // scale and lands on the same -12.70 dB as a bus return.
    map ("store.hyperpop~Lead", R"({"store.hyperpop": {"chain": [], "source_lead_fader_raw": 6400, "source_gain_scale": 12800}})");
    EXPECT_EQ (builtin ("demon_on"), 0.0f);
    EXPECT_TRUE (host->presetRemovedModules.contains ("demon"));
    EXPECT_NEAR (builtin ("out_gain_db"), -12.70f, 0.01f);

    map ("zero", R"({"zero": {"source_lead_fader_raw": 12800, "source_gain_scale": 0}})");
    // A scale of 0 gives the bottom of the gain range, whatever the raw fader says.
    EXPECT_NEAR (builtin ("out_gain_db"), params.tree.getParameter ("out_gain_db")->getNormalisableRange().start, 1e-3f);
}

TEST_F (BuiltinMappingLoad, ChainDelayAndReverbLandOnTheStereoDelayAndTheVintageReverb)
{
    // In the chain, unlike on a bus, a delay or reverb is carried onto the built-in unit. With
    // sync off the time comes from "Delay Sec", yet the division is still stored for later use.
    map ("lead", R"({"lead": {"chain": [
        {"plugin": "H-Delay", "func": "delay", "params": {"Delay BPM": "1/8D", "Sync": "Off", "Delay Sec": "450", "Feedback": "40",
                                                          "PingPong": "Ping-Pong", "HiPass": "200 Hz", "LoPass": "6000 Hz"}},
        {"plugin": "RVerb", "func": "verb", "params": {"Wet-Dry": "35", "Dmp Low-F Freq": "150 Hz"}}]}})");
    const std::pair<const char*, float> expected[] {
        { "spool_on", 1.0f },      { "spool_sync", 0.0f },     { "spool_time", 450.0f },  { "spool_feedback", 40.0f }, { "spool_pingpong", 1.0f },
        { "spool_hp", 200.0f },    { "spool_lp", 6000.0f },    { "spool_division", 9.0f }, // "1/8D" among the delay's divisions
        { "lumen_on", 1.0f },      { "lumen_mix", 0.35f },     { "lumen_lo_cut", 150.0f }, { "lumen_mod_depth", 0.3f },
    };
    for (const auto& [id, value] : expected)
        EXPECT_NEAR (builtin (id), value, 0.01f) << id;
    // The entry has no diffusion setting, so no note on it may appear, while the damping note is
    // expected.
    EXPECT_FALSE (lines().contains ("RVerb diffusion"));
    EXPECT_TRUE (lines().contains ("RVerb damping ratios have no separate KIV control. "));
    EXPECT_FALSE (host->presetRemovedModules.contains ("spool"));
    EXPECT_FALSE (host->presetRemovedModules.contains ("lumen"));

    // Synced to the host, the delay takes the nearest division.
    map ("synced", R"({"synced": {"chain": [{"plugin": "EchoBoy", "params": {"Delay BPM": "1/4T", "Sync": "Host"}}]}})");
    EXPECT_EQ (builtin ("spool_sync"), 2.0f);
    EXPECT_EQ (builtin ("spool_division"), 10.0f); // "1/4T"
}

TEST_F (BuiltinMappingLoad, LeadPresetsLiftTheAirUnitAndOneFamilyOpensItFully)
{
    host::setPlainParameter (params.tree, "tair_high", 0.2f);
    host::setPlainParameter (params.tree, "tair_mid", 0.7f);
    // This library also holds an ad-lib part, but the id loaded is the lead, so the lift applies.
    map ("lead", R"({"lead": {"chain": []}, "lead~adlib-1": {"chain": []}})");
    EXPECT_NEAR (builtin ("tair_high"), 0.63f, 1e-3f); // 20 % x 0.4 + 55 %
    EXPECT_NEAR (builtin ("tair_mid"), 0.7f, 1e-3f);   // above half: stays
    EXPECT_TRUE (lines().contains ("tair_high 0.200 -> 0.630"));

    // A part preset leaves the air unit alone.
    host::setPlainParameter (params.tree, "tair_high", 0.2f);
    map ("lead~adlib-1", R"({"lead": {"chain": []}, "lead~adlib-1": {"chain": []}})");
    EXPECT_NEAR (builtin ("tair_high"), 0.2f, 1e-3f);

    // The family that carries its own air skips the Fresh Air row and opens the air fully.
    const auto family = juce::String ("store.") + ownAirFamilyWord + "-test";
    map (family, ("{\"" + family + R"(": {"chain": [{"plugin": "Fresh Air", "params": {"Mid Air": "90"}}]}})").toRawUTF8());
    EXPECT_EQ (builtin ("tair_on"), 1.0f);
    EXPECT_NEAR (builtin ("tair_high"), 1.0f, 1e-3f);
    // Mid Air 90 would have given 0.9; staying at 0.7 shows that the row was skipped.
    EXPECT_NEAR (builtin ("tair_mid"), 0.7f, 1e-3f);
}

TEST_F (BuiltinMappingLoad, TheLoadIsUndoneAsOneTurn)
{
    // These edits fall in the turn opened by SetUp. It is closed before the load starts its own,
    // so the undo below must bring back "Mine" and not the state before it.
    host::setPlainParameter (params.tree, "comp_ratio", 3.0f);
    rack.busName[0] = "Mine";
    host->endTurn ("x");
    host->beginTurn ("Load preset Library");
    // Called without a library argument, so the host supplies its own; the other tests pass theirs
    // in.
    host->mapToBuiltinUnits ("store.hyperpop");
    EXPECT_EQ (rack.busName[0], "Verb");
    host->endTurn ("Loaded");
    host->undoLastTurn();
    EXPECT_EQ (rack.busName[0], "Mine");
    // The load had written its own gate value; 80 is what the parameter held before, so parameters
    // and bus names go back together.
    EXPECT_NEAR (builtin ("fx_gate_suppression"), 80.0f, 1e-3f);
}

} // namespace
