/*
 * Checks that the host-side parameter list mirrors the rows of paramSpecs(). The first test walks
 * both lists with one index, compares the fields every type shares, then casts each parameter to
 * the JUCE class its row's type calls for. The second goes round the table: makeSpec builds small
 * rows by hand and createHostParameter turns them into parameters, which pins how defaults are
 * rounded and what an unknown type gives.
 */
#include "params/ParamSpec.h"
#include "support/ParameterTreeHost.h"

#include <gtest/gtest.h>

namespace
{
// Fields not assigned here keep ParamSpec's own initial values, so a test that needs another step,
// range or unit sets it on the returned copy.
zarvik::ParamSpec makeSpec (int type, float defaultValue)
{
    // Static because s.choices keeps a pointer to this array after the function has returned.
    static const char* const names[] { "First", "Second", "Third", "Fourth" };
    zarvik::ParamSpec s;
    s.id = "probe";
    s.module = "input";
    s.name = "Probe";
    s.type = type;
    s.defaultValue = defaultValue;
    if (type == zarvik::paramChoice)
    {
        // Four names take indices 0 to 3, hence the maximum of 3.
        s.choices = names;
        s.numChoices = 4;
        s.maxValue = 3.0f;
    }
    return s;
}
} // namespace

TEST (ParameterLayout, OneHostParameterPerRowInTableOrder)
{
    zarvik::test::ParameterTreeHost processor;
    auto& tree = processor.tree;

    const auto& specs = zarvik::paramSpecs();
    const auto& parameters = processor.getParameters();
    // Adding or removing a table row means changing this number as well.
    ASSERT_EQ (parameters.size(), 1391);
    // Asserted, not just expected, because the loop below indexes specs with the parameter's
    // position.
    ASSERT_EQ ((size_t) parameters.size(), specs.size());

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& spec = specs[(size_t) i];
        SCOPED_TRACE (spec.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), juce::String (spec.id));
        EXPECT_EQ (p->getVersionHint(), 1);
        // The argument is a maximum length; 1000 keeps names from being cut short.
        EXPECT_EQ (p->getName (1000), juce::String (spec.name));
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // If two rows shared an id, the lookup could return just one of them and this would fail
        // for the other.
        EXPECT_EQ (tree.getParameter (spec.id), p);

        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, spec.minValue);
        EXPECT_EQ (range.end, spec.maxValue);

        switch (spec.type)
        {
            case zarvik::paramBool:
            {
                auto* b = dynamic_cast<juce::AudioParameterBool*> (p);
                ASSERT_NE (b, nullptr);
                EXPECT_EQ (b->get(), spec.defaultValue >= 0.5f);
                EXPECT_EQ (b->getLabel(), juce::String());
                break;
            }
            case zarvik::paramFloat:
            {
                auto* f = dynamic_cast<juce::AudioParameterFloat*> (p);
                ASSERT_NE (f, nullptr);
                // Step and skew are compared for float rows alone; the bool and choice cases check
                // just the start and end of the range.
                EXPECT_EQ (range.interval, spec.step);
                EXPECT_EQ (range.skew, spec.skew);
                EXPECT_FALSE (range.symmetricSkew);
                EXPECT_FLOAT_EQ (f->get(), spec.defaultValue);
                EXPECT_EQ (f->getLabel(), juce::String (spec.unit));
                break;
            }
            case zarvik::paramChoice:
            {
                auto* c = dynamic_cast<juce::AudioParameterChoice*> (p);
                ASSERT_NE (c, nullptr);
                ASSERT_EQ (c->choices.size(), spec.numChoices);
                for (int k = 0; k < spec.numChoices; ++k)
                    EXPECT_EQ (c->choices[k], juce::String (spec.choices[k]));
                // The cast truncates, so this holds for whole-number defaults. A default of 1.5
                // would give 1 here, while the parameter rounds it to 2, as the next test shows.
                EXPECT_EQ (c->getIndex(), (int) spec.defaultValue);
                break;
            }
            default:
                FAIL() << "unknown type";
        }
    }

    // The loop compares parameters with the table, so a wrong table value would pass it. These
    // checks use literal values instead.
    auto* root = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("pitch_root"));
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getCurrentChoiceName(), "C");
    auto* scale = dynamic_cast<juce::AudioParameterChoice*> (tree.getParameter ("pitch_scale"));
    ASSERT_NE (scale, nullptr);
    EXPECT_EQ (scale->getCurrentChoiceName(), "Minor");
    auto* low = dynamic_cast<juce::AudioParameterFloat*> (tree.getParameter ("pitch_range_low"));
    ASSERT_NE (low, nullptr);
    EXPECT_EQ (low->getLabel(), "note");
    // Pins an absolute position: a row inserted anywhere before this one shifts it and fails here.
    EXPECT_EQ (tree.getParameter ("curvex4_b8_byp"), parameters[1229]);
}

TEST (ParameterLayout, HostParameterFollowsItsRow)
{
    struct BoolCase
    {
        float defaultValue;
        bool startsOn;
    };
    // The switch point is 0.5 inclusive: 0.5 starts on, 0.4 starts off.
    for (auto c : { BoolCase { 0.5f, true }, BoolCase { 0.4f, false }, BoolCase { 1.0f, true }, BoolCase { 0.0f, false } })
    {
        auto p = zarvik::createHostParameter (makeSpec (zarvik::paramBool, c.defaultValue));
        auto* b = dynamic_cast<juce::AudioParameterBool*> (p.get());
        ASSERT_NE (b, nullptr);
        EXPECT_EQ (b->get(), c.startsOn) << c.defaultValue;
        EXPECT_EQ (b->getParameterID(), "probe");
        EXPECT_EQ (b->getVersionHint(), 1);
    }

    struct ChoiceCase
    {
        float defaultValue;
        int index;
    };
    // Halves go to the even index: 1.5 and 2.5 both give 2, and 0.5 gives 0. Other values go to
    // the nearest, so 2.6 gives 3.
    for (auto c : { ChoiceCase { 2.0f, 2 }, ChoiceCase { 1.5f, 2 }, ChoiceCase { 2.5f, 2 }, ChoiceCase { 0.5f, 0 }, ChoiceCase { 2.6f, 3 } })
    {
        auto p = zarvik::createHostParameter (makeSpec (zarvik::paramChoice, c.defaultValue));
        auto* ch = dynamic_cast<juce::AudioParameterChoice*> (p.get());
        ASSERT_NE (ch, nullptr);
        EXPECT_EQ (ch->getIndex(), c.index) << c.defaultValue;
        EXPECT_EQ (ch->getCurrentChoiceName(), ch->choices[c.index]);
    }

    auto unitlessSpec = makeSpec (zarvik::paramFloat, 0.25f);
    unitlessSpec.step = 0.01f;
    auto unitless = zarvik::createHostParameter (unitlessSpec);
    ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (unitless.get()), nullptr);
    EXPECT_EQ (unitless->getLabel(), juce::String());
    // getValue() is normalised to 0..1, so it is converted back before being compared with the
    // default.
    EXPECT_FLOAT_EQ (unitless->convertFrom0to1 (unitless->getValue()), 0.25f);

    auto noteSpec = makeSpec (zarvik::paramFloat, 60.0f);
    // The range has to reach past the default of 60.
    noteSpec.maxValue = 127.0f;
    noteSpec.unit = "note";
    EXPECT_EQ (zarvik::createHostParameter (noteSpec)->getLabel(), "note");

    // A type that is none of the three known ones yields a null pointer, not a fallback parameter.
    EXPECT_EQ (zarvik::createHostParameter (makeSpec (7, 0.0f)), nullptr);
}
