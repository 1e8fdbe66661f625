/*
 * Checks how a typed word is turned into a control, concept or module, and how the intent state
 * keeps its base in step with the host. The lookup depends on a mode number, so one word can have
 * different targets, and the kind of the result tells which field to read. The later tests use the
 * fixture, where concept amounts, overrides and suppressed modules lie on top of the base.
 * Rebasing takes the present chain as the new base and clears those layers, while absorbing manual
 * edits adds just the difference made by hand.
 */
#include "ai/IntentTestSupport.h"

#include "params/ParamSpec.h"

using namespace zarvik;
using namespace zarvik::ai;

TEST (IntentTargets, AliasTables)
{
    // The sizes are asserted before the last entries are indexed. Adding an alias means updating
    // the count, and a new last entry changes the final check too.
    ASSERT_EQ (controlAliases().size(), 15u);
    EXPECT_STREQ (controlAliases()[0].word, "volume");
    EXPECT_STREQ (controlAliases()[14].id, "comp_knee_db");
    ASSERT_EQ (moduleAliases().size(), 43u);
    EXPECT_STREQ (moduleAliases()[0].word, "compressor");
    EXPECT_STREQ (moduleAliases()[42].id, "verb224");
    // An alias is free text pointing at an id, so a misspelt id would otherwise go unnoticed until
    // someone used that word.
    for (const auto& a : controlAliases())
        EXPECT_NE (findParamSpec (a.id), nullptr) << a.id;
    for (const auto& a : moduleAliases())
        EXPECT_NE (findModuleInfo (a.id), nullptr) << a.id;
}

TEST (IntentTargets, Precedence)
{
    // Mode 3 prefers modules, so "reverb" gives verb224 there but the space concept in mode 0. It
    // is a preference and not a filter: "warmth" still finds its concept in mode 3. Case and
    // surrounding spaces do not matter.
    const struct
    {
        const char* word;
        int mode;
        int kind;
        const char* id; // concept id, control id or module id
    } cases[] {
        { " Ratio ", 0, TargetRef::kindControl, "comp_ratio" },
        { "comp_knee_db", 1, TargetRef::kindControl, "comp_knee_db" },
        { "", 0, TargetRef::kindNone, "" },
        { "   ", 3, TargetRef::kindNone, "" },
        { "glockenspiel", 0, TargetRef::kindNone, "" },
        { "glockenspiel", 3, TargetRef::kindNone, "" },
        { "reverb", 3, TargetRef::kindModule, "verb224" },
        { "reverb", 0, TargetRef::kindConcept, "space" },
        { "tuning", 3, TargetRef::kindModule, "pitch" },
        { "tuning", 0, TargetRef::kindConcept, "tuning" },
        { "volume", 0, TargetRef::kindControl, "out_gain_db" },
        { "Output Gain", 0, TargetRef::kindControl, "out_gain_db" },
        { "COMP", 0, TargetRef::kindControl, "comp_on" }, // the on-switch's display name is "Comp"
        { "COMP", 3, TargetRef::kindModule, "comp" },
        { "Chorus", 0, TargetRef::kindModule, "ce1" },
        { "224", 0, TargetRef::kindModule, "verb224" },
        { "tape", 0, TargetRef::kindModule, "tape" },
        { "warmth", 3, TargetRef::kindConcept, "warmth" },
    };
    for (const auto& c : cases)
    {
        const auto t = resolveTarget (c.word, c.mode);
        EXPECT_EQ (t.kind, c.kind) << c.word << " " << c.mode;
        // An unresolved word falls through to the module id, which must then be empty to match the
        // table.
        const auto id = t.kind == TargetRef::kindConcept ? conceptIdAt (t.conceptIndex)
                      : t.kind == TargetRef::kindControl ? t.controlId
                                                         : t.moduleId;
        EXPECT_EQ (id, c.id) << c.word;
    }

    TargetRef ref;
    EXPECT_FALSE (resolveModuleWord ("", ref));
    EXPECT_EQ (ref.kind, TargetRef::kindNone);
    EXPECT_TRUE (resolveModuleWord (" De-Esser ", ref));
    EXPECT_EQ (ref.moduleId, "tdeess");
}

using IntentState_ = test::IntentFixture;

TEST_F (IntentState_, ConstructionAndBase)
{
    EXPECT_EQ (intent.base.values.size(), paramSpecs().size());
    EXPECT_TRUE (conceptsNeutral (intent.amounts));
    // An unknown id reads as 0 instead of failing.
    EXPECT_EQ (intent.currentValue ("no_such_param"), 0.0f);
    host.setPlain ("comp_ratio", 7.0f);
    EXPECT_NEAR (intent.currentValue ("comp_ratio"), 7.0f, 1.0e-3f);

    // An empty document is filled up from the parameter defaults, so the base keeps a value for
    // every parameter and lookups by id succeed.
    intent.setBase ({});
    ASSERT_EQ (intent.base.values.size(), paramSpecs().size());
    for (const auto& spec : paramSpecs())
        EXPECT_EQ (intent.base.values.at (spec.id), spec.defaultValue) << spec.id;

    // The layers are filled first so that finding them empty after the rebase means something.
    intent.setCurrentPreset ("trap", "Trap");
    intent.amounts[3] = 40.0f;
    intent.overrides["tape_on"] = 0.0f;
    intent.suppressed.insert ("comp");
    intent.explicitParams.insert ("comp_ratio");
    intent.rebaseOnCurrent();
    EXPECT_TRUE (conceptsNeutral (intent.amounts));
    EXPECT_TRUE (intent.overrides.empty());
    EXPECT_TRUE (intent.suppressed.empty());
    EXPECT_TRUE (intent.explicitParams.empty());
    EXPECT_TRUE (intent.presetId.isEmpty());
    // The 7 was written to the host alone, and setBase has since put the default in the base, so
    // the rebase must have read the host.
    EXPECT_NEAR (intent.base.values.at ("comp_ratio"), 7.0f, 1.0e-3f);
    const auto resolved = intent.resolveCurrent();
    EXPECT_NEAR (resolved.values.at ("comp_ratio"), 7.0f, 1.0e-3f);
}

TEST_F (IntentState_, AbsorbsManualEdits)
{
    intent.commit (intent.stageMove (findConcept ("punch")->index, 40.0f), 0, "punch");
    const auto before = intent.base.values;
    // Nothing was edited by hand, yet the host differs from the base because of the punch move.
    // Absorbing must not take that contribution into the base, or it would count twice at the next
    // resolve.
    intent.absorbManualEdits();
    for (const auto& [id, value] : intent.base.values)
    {
        const auto* spec = findParamSpec (id);
        // Floats may shift by one step, or by 0.001 if that is larger. Choices and switches must
        // match exactly.
        const float tolerance = spec != nullptr && spec->type == paramFloat ? juce::jmax (spec->step, 1.0e-3f) : 0.0f;
        EXPECT_NEAR (value, before.at (id), tolerance) << id;
    }

    const float knee = host.plain ("comp_knee_db");
    const float baseKnee = intent.base.values.at ("comp_knee_db");
    host.setPlain ("comp_knee_db", knee + 2.5f);
    intent.absorbManualEdits();
    // The base moves by the 2.5 difference and does not copy the host value, which may include
    // concept contributions.
    EXPECT_NEAR (intent.base.values.at ("comp_knee_db"), baseKnee + 2.5f, 1.0e-3f);

    host.setPlain ("in_gain_db", 24.0f);
    intent.base.values["in_gain_db"] = 23.0f;
    // With the amounts at zero the chain resolves to the base value of 23, so the difference is 1
    // and 23 + 1 lands on the upper limit.
    intent.amounts.fill (0.0f);
    intent.absorbManualEdits();
    EXPECT_FLOAT_EQ (intent.base.values.at ("in_gain_db"), 24.0f); // clamped to the range

    // A difference below 1e-4 is left alone.
    intent.base.values["in_gain_db"] = 24.0f - 5.0e-5f;
    // Near 24 the float comparison tolerates less than 0.00001, so it can tell this base value
    // from one pulled up to 24.
    intent.absorbManualEdits();
    EXPECT_FLOAT_EQ (intent.base.values.at ("in_gain_db"), 24.0f - 5.0e-5f);
}
