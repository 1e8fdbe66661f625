/*
 * Checks how a recorded parameter change becomes a line of text, and how a whole change set is
 * split into groups by module. The first test runs a table of before and after values through
 * describeParamChange. The second feeds one mixed set, built by setOf, to both changedModules and
 * groupChangesByModule and expects the same modules in the same order from each. No processor or
 * parameter tree is set up: ids and values are the only input.
 */
#include <gtest/gtest.h>

#include "processor/ChangeDescriptions.h"

using zarvik::ChangeSet;
using zarvik::ParamChange;

namespace
{
// Reads the bytes as UTF-8, because the expected lines hold an arrow written as the three bytes e2
// 86 92, while juce::String takes a plain char pointer as ASCII.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

ChangeSet setOf (std::vector<ParamChange> changes)
{
    ChangeSet set;
    set.id = "cs_1";
    set.changes = std::move (changes);
    return set;
}
} // namespace

TEST (ChangeDescriptions, OneLinePerKindOfParameter)
{
    struct Case { const char* id; float before, after; const char* expected; };
    // For switches the rows also fix where on begins: 0.5 reads as on, 0.4 as disabled.
    const Case cases[] = {
        // switches that turn a module on or off, plain and numbered
        { "comp_on", 0.0f, 1.0f, "1176 Compression enabled" },
        { "pitch_on", 1.0f, 0.0f, "Pitch disabled" },
        { "ce1x2_on", 0.0f, 1.0f, "CE-1 Chorus (2) enabled" },
        { "e4000x4_on", 1.0f, 0.4f, "Console Channel Strip (4) disabled" },
        // other switches
        { "lim_auto_release", 0.0f, 0.5f, "Limiter Auto Release on" },
        { "lim_auto_release", 1.0f, 0.0f, "Limiter Auto Release off" },
        // choices name the new entry
        { "pitch_root", 0.0f, 2.0f, "Key \xe2\x86\x92 D" },
        { "lim_mode", 1.0f, 2.0f, "Limiter Protection \xe2\x86\x92 Loud" },
        // values with phrases: more for a raise, less otherwise (equal values included)
        { "comp_threshold_db", -30.0f, -20.0f, "Less compression (-30.0 dB \xe2\x86\x92 -20.0 dB)" },
        { "in_gain_db", 3.0f, -1.5f, "Quieter input (3.00 dB \xe2\x86\x92 -1.50 dB)" },
        { "in_gain_db", 2.0f, 2.0f, "Quieter input (2.00 dB \xe2\x86\x92 2.00 dB)" },
        { "pitch_retune_ms", 10.0f, 120.0f, "Slower retune (10 ms \xe2\x86\x92 120 ms)" },
        { "pitch_range_low", 28.0f, 40.0f, "Higher floor (E1 \xe2\x86\x92 E2)" },
        // values without phrases use the display name, in real units for the console knobs
        { "lim_ceiling_db", -0.3f, -1.0f, "Limiter Ceiling -0.3 dB \xe2\x86\x92 -1.0 dB" },
        { "e4000x3_comp_ratio", 0.75f, 1.0f, "4000E Comp Ratio (3) 4.0:1 \xe2\x86\x92 limit (inf:1)" },
        { "e4000_hf_freq", 0.0f, 1.0f, "4000E HF Freq 1.50 kHz \xe2\x86\x92 16.0 kHz" },
        // ids without a row
        { "mystery_knob", 0.0f, 1.0f, "mystery_knob changed" },
    };

    for (auto& c : cases)
        EXPECT_EQ (zarvik::describeParamChange ({ c.id, c.before, c.after }), utf8 (c.expected)) << c.id;
}

TEST (ChangeDescriptions, GroupsFollowTheModuleTable)
{
    // The input order differs from the expected one: ce1x2 comes first here and last in the
    // result. The two pitch changes share one group and keep their order inside it, while
    // unknown_id belongs to no module and drops out.
    auto set = setOf ({ { "ce1x2_mix", 1.0f, 0.5f },
                        { "out_gain_db", 0.0f, 2.0f },
                        { "unknown_id", 0.0f, 1.0f },
                        { "pitch_retune_ms", 50.0f, 10.0f },
                        { "pitch_on", 0.0f, 1.0f },
                        { "ce1_on", 1.0f, 0.0f } });

    EXPECT_EQ (zarvik::changedModules (set), juce::StringArray ({ "pitch", "output", "ce1", "ce1x2" }));

    auto groups = zarvik::groupChangesByModule (set);
    ASSERT_EQ (groups.size(), 4u);
    EXPECT_EQ (groups[0].moduleId, "pitch");
    EXPECT_EQ (groups[0].moduleName, "Pitch");
    // One element is a juce::String and the other a literal, so the list type has to be spelled
    // out.
    EXPECT_EQ (groups[0].lines, juce::StringArray (std::initializer_list<juce::String> { utf8 ("Faster retune (50 ms \xe2\x86\x92 10 ms)"), "Pitch enabled" }));
    EXPECT_EQ (groups[1].moduleName, "Output");
    EXPECT_EQ (groups[1].lines, juce::StringArray (utf8 ("Louder output (0.00 dB \xe2\x86\x92 2.00 dB)")));
    EXPECT_EQ (groups[2].lines, juce::StringArray ("CE-1 Chorus disabled"));
    EXPECT_EQ (groups[3].moduleName, "CE-1 Chorus (2)");
    EXPECT_EQ (groups[3].lines.size(), 1);

    EXPECT_TRUE (zarvik::changedModules (setOf ({})).isEmpty());
    // A set with nothing but unknown ids gives no group at all, not one without a name.
    EXPECT_TRUE (zarvik::groupChangesByModule (setOf ({ { "unknown_id", 0.0f, 1.0f } })).empty());
}
