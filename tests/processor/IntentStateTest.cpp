/*
 * Checks how a processor's intent (style, concept amounts, overrides, suppressed modules, explicit
 * parameters) travels through its saved JSON state. The tests change one processor through its
 * intent or request engine, save it with saveJson, and load the result into a separate processor
 * with restoreJson, so a match can only come from the saved state. Damaged JSON must fall back to
 * neutral values instead of keeping the target's earlier intent, and a rack reset must clear the
 * same data in place.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"

#include "ai/ChainIntent.h"
#include "params/ParamSpec.h"

#include <cmath>

using namespace zarvik;
using namespace zarvik::test;

TEST (IntentState, SurvivesAStateRoundTrip)
{
    ZarvikProcessor a;
    auto& intent = a.getIntent();
    intent.applyStyle (*ai::findStyle ("radio"), 0, 0.5f);
    intent.commit (intent.stageMove (ai::findConcept ("warmth")->index, 30.0f), 1, "warmer");
    intent.commit (intent.stageModuleReset ("width"), 1, "reset width");
    intent.commit (intent.stageBypass ("tape", false), 1, "tape off");
    // Set directly rather than through a staged commit, so that the saved explicit ids include one
    // made this way.
    intent.setParameter ("comp_ratio", 0, "ratio", 6.0f);

    const auto saved = saveJson (a);
    EXPECT_EQ (saved["style"]["id"].toString(), "radio");
    EXPECT_TRUE (saved["explicit_params"].isArray());

    ZarvikProcessor b;
    restoreJson (b, saved);
    const auto& restored = b.getIntent();
    EXPECT_EQ (restored.presetId, "radio");
    EXPECT_EQ (restored.presetName, "Radio");
    for (size_t i = 0; i < intent.amounts.size(); ++i)
        EXPECT_NEAR (restored.amounts[i], intent.amounts[i], 1.0e-4f) << i;
    EXPECT_EQ (restored.overrides, intent.overrides);
    EXPECT_EQ (restored.suppressed, intent.suppressed);
    EXPECT_EQ (restored.explicitParams, intent.explicitParams);
    EXPECT_EQ (restored.explicitParams.count ("comp_ratio"), 1u);
    // Iterates over the first processor's values; at() throws if the restored base lacks an id, so
    // a dropped entry fails the test too.
    for (const auto& [id, value] : intent.base.values)
        EXPECT_NEAR (restored.base.values.at (id), value, 1.0e-4f) << id;

    // The restored intent resolves to what the first processor shows.
    for (const auto& [id, value] : b.getIntent().resolveCurrent().values)
        EXPECT_NEAR (value, plain (a, id), juce::jmax (findParamSpec (id)->step, 1.0e-3f)) << id;
}

TEST (IntentState, PlainOrCorruptSavedIntentRestoresEmpty)
{
    ZarvikProcessor a;
    a.getIntent().commit (a.getIntent().stageMove (ai::findConcept ("air")->index, 40.0f), 1, "air");
    auto json = saveJson (a);
    auto* object = json.getDynamicObject();
    object->removeProperty ("base");
    object->removeProperty ("macros");
    object->removeProperty ("style");
    // A plain string where the round trip expects an array; it must give an empty set, not one
    // holding comp_on.
    object->setProperty ("explicit_params", "comp_on");

    ZarvikProcessor b;
    // Gives the target a non-neutral intent first, so the neutral amounts checked below show that
    // restoring replaced it.
    b.getIntent().commit (b.getIntent().stageMove (ai::findConcept ("punch")->index, 40.0f), 1, "punch");
    restoreJson (b, json);
    EXPECT_TRUE (ai::conceptsNeutral (b.getIntent().amounts));
    EXPECT_TRUE (b.getIntent().presetId.isEmpty());
    EXPECT_TRUE (b.getIntent().explicitParams.empty());
    // With no saved base, the base takes the restored parameter value, which already contains the
    // air move.
    EXPECT_NEAR (b.getIntent().base.values.at ("tair_high"), plain (a, "tair_high"), 1.0e-3f);

    auto broken = saveJson (a);
    // 1e39 is a valid double but exceeds the float maximum of about 3.4e38, so an unchecked
    // narrowing would yield infinity.
    broken.getDynamicObject()->setProperty ("macros", juce::JSON::parse (R"({"air": "loud", "warmth": 1e39, "nonsense": 5})"));
    broken.getDynamicObject()->setProperty ("explicit_params", juce::JSON::parse (R"([1, "no_such", "comp_ratio", null])"));
    ZarvikProcessor c;
    restoreJson (c, broken);
    for (const auto a_ : c.getIntent().amounts)
        EXPECT_TRUE (std::isfinite (a_));
    EXPECT_EQ (c.getIntent().explicitParams, (ai::IdSet { "comp_ratio" }));
}

TEST (IntentState, ResetClearsTheMacroLayer)
{
    ZarvikProcessor p;
    auto& intent = p.getIntent();
    intent.commit (intent.stageMove (ai::findConcept ("air")->index, 40.0f), 1, "air");
    intent.commit (intent.stageModuleReset ("comp"), 1, "reset");
    intent.commit (intent.stageBypass ("tape", true), 1, "tape");
    p.resetRackToDefaults();
    EXPECT_TRUE (ai::conceptsNeutral (intent.amounts));
    EXPECT_TRUE (intent.suppressed.empty());
    EXPECT_TRUE (intent.overrides.empty());
    EXPECT_EQ (intent.presetId, "default");
    // The three commits before the reset must leave nothing to undo.
    EXPECT_EQ (p.getHistory().undoCount(), 0);
}

TEST (IntentState, SessionStylesTravelInTheState)
{
    ZarvikProcessor a;
    auto& engine = a.getRequestEngine();
    engine.handle (ai::Request::modify ("air", "+40"));
    ai::Request build (ai::RequestOp::build_style, {});
    build.name = "Zzq Air";
    ASSERT_TRUE (engine.handle (build).ok);

    const auto saved = saveJson (a);
    EXPECT_TRUE (saved["session_styles"].isArray());
    ZarvikProcessor b;
    restoreJson (b, saved);
    ASSERT_EQ (b.getRequestEngine().getSession().savedStyles.size(), 1u);
    // The id is derived from the name: "Zzq Air" becomes lower case with an underscore for the
    // space.
    EXPECT_EQ (b.getRequestEngine().getSession().savedStyles[0].id, "zzq_air");

    b.resetRackToDefaults();
    EXPECT_TRUE (b.getRequestEngine().getSession().savedStyles.empty());
}
