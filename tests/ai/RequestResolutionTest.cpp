/*
 * Checks how a loosely worded request is filled in before anything acts on it. Each case passes a
 * request to the resolver together with the session book and the intent, then reads back a status,
 * the rewritten request, notes on what was assumed and asks for what could not be. The word tables
 * behind this are tested first, because comparatives, follow-ups and judgements are all recognised
 * through them. The book is the shared state: its last target and preset name supply defaults, so
 * a case must set them before it resolves.
 */
#include "ai/IntentTestSupport.h"
#include "ai/RequestEngine.h"

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// GoogleTest builds a new fixture for each test, so the book starts fresh in every one, but within
// a test it carries over from one resolve call to the next.
struct Resolving : test::IntentFixture
{
    SessionBook book;

    // Reads the book and intent as they stand at the call, so a change made between two calls
    // alters the second result even for the same request.
    Resolution resolve (const Request& r) { return RequestEngine::resolve (r, book, intent); }

    // An amount left at its default stays empty, which is what makes the resolver supply or ask
    // for one.
    static Request req (RequestOp op, const char* target, const char* amount = "")
    {
        Request r (op, target);
        r.amount = amount;
        return r;
    }
};
} // namespace

TEST (ResolutionWords, TablesAndLookups)
{
    // The sizes are pinned on purpose: adding a word means updating them here. This one is an
    // ASSERT so that a shorter table ends the test before row 33 is read.
    ASSERT_EQ (comparativeWords().size(), 37u);
    EXPECT_STREQ (comparativeWords()[33].word, "louder");
    EXPECT_STREQ (comparativeWords()[33].conceptId, "volume");
    EXPECT_EQ (followUpWords().size(), 10u);
    EXPECT_EQ (judgementWords().size(), 14u);
    EXPECT_EQ (degreeWords().size(), 12u);
    EXPECT_EQ (conceptOptions().size(), 6);
    EXPECT_EQ (amountOptions().size(), 5);
    EXPECT_EQ (keyOptions().size(), 12);
    EXPECT_EQ (inspectOptions().size(), 7);

    // Lookups ignore case and outer spaces. The sign gives the direction: -1 for less of the
    // concept, +1 for more.
    EXPECT_EQ (findComparative (" Darker ")->direction, -1.0f);
    EXPECT_EQ (findComparative ("dark"), nullptr);
    EXPECT_EQ (followUpDirection ("  AGAIN "), 1.0f);
    EXPECT_EQ (followUpDirection ("ease off"), -1.0f);
    // No match is an empty optional, which keeps it distinct from a direction of zero.
    EXPECT_FALSE (followUpDirection ("").has_value());
    EXPECT_TRUE (isJudgement ("Make it better"));
    EXPECT_TRUE (isJudgement ("fixed"));
    // A judgement must fill the whole phrase: "make it" in front is accepted, but a trailing
    // "please" defeats the match, and a comparative such as "brighter" does not count.
    EXPECT_FALSE (isJudgement ("make it brighter"));
    EXPECT_FALSE (isJudgement ("better please"));
    EXPECT_TRUE (isDegreeWord ("A Bit"));
    EXPECT_FALSE (isDegreeWord ("bit"));
    EXPECT_EQ (styleChoiceNames().size(), (int) styleCatalogue().size());
    EXPECT_EQ (styleChoiceNames()[0], "Clean Vocal");
}

TEST_F (Resolving, FollowUpsContinueTheLastTarget)
{
    // The second argument becomes the request's target and the third is the label quoted in the
    // note.
    book.setLastTarget ("macro", "warmth", "Warmth");
    auto r = resolve (req (RequestOp::modify, "", " Again "));
    EXPECT_EQ (r.status, Resolution::resolved);
    EXPECT_EQ (r.request.target, "warmth");
    // The amount keeps its spaces, here and in the note; trimming serves the lookup only.
    EXPECT_EQ (r.request.amount, " Again ");
    EXPECT_EQ (r.notes, juce::StringArray ("\" Again \" continues with Warmth (the last thing changed)"));

    book.setLastTarget ("param", "comp_ratio", "Comp Ratio");
    EXPECT_EQ (resolve (req (RequestOp::set, "", "less")).request.target, "comp_ratio");

    // These kinds cannot be continued by "more", so the resolver asks instead. The kind is matched
    // exactly: "param" works above, "parameter" does not.
    for (const auto* kind : { "module", "style", "parameter" })
    {
        // A separate book keeps the comp_ratio target set above out of these cases.
        SessionBook other;
        other.setLastTarget (kind, "comp", "comp");
        const auto asked = RequestEngine::resolve (req (RequestOp::modify, "", "more"), other, intent);
        EXPECT_EQ (asked.status, Resolution::needsInformation) << kind;
        ASSERT_EQ (asked.asks.size(), 1u);
        EXPECT_EQ (asked.asks[0].question, "More of what?");
        EXPECT_EQ (asked.asks[0].options, conceptOptions());
        EXPECT_TRUE (asked.notes.isEmpty());
    }
}

TEST_F (Resolving, JudgementsComparativesAndControls)
{
    // A judgement is questioned even when an amount comes with it. The seven options are the six
    // concept options plus "apply a style" at index 6.
    auto judged = resolve (req (RequestOp::modify, "better", "+3"));
    EXPECT_EQ (judged.status, Resolution::needsInformation);
    EXPECT_EQ (judged.notes, juce::StringArray ("\"better\" is a judgement, not an engineering instruction"));
    ASSERT_EQ (judged.asks.size(), 1u);
    EXPECT_EQ (judged.asks[0].options.size(), 7);
    EXPECT_EQ (judged.asks[0].options[6], "apply a style");

    // With no target given, the judgement is picked up from the utterance instead.
    auto spoken = req (RequestOp::modify, "");
    spoken.utterance = "make it better";
    EXPECT_EQ (resolve (spoken).notes[0], "\"make it better\" is a judgement, not an engineering instruction");

    // The comparative's direction is merged with the amount. An empty amount becomes "more" or
    // "less", a degree word gets the direction appended ("a bit" gives "a bit more"), and a number
    // such as "+2" is left alone.
    const struct
    {
        const char* target;
        const char* amount;
        const char* wantTarget;
        const char* wantAmount;
    } comparatives[] {
        { "brighter", "", "brightness", "more" },
        { "brighter", "a bit", "brightness", "a bit more" },
        { "brighter", "+2", "brightness", "+2" },
        { "further", "", "forward", "less" },
    };
    for (const auto& c : comparatives)
    {
        const auto r = resolve (req (RequestOp::modify, c.target, c.amount));
        EXPECT_EQ (r.request.target, c.wantTarget);
        EXPECT_EQ (r.request.amount, c.wantAmount);
        // The note names only the direction, so "a bit more" and "+2" are both reported as "more".
        EXPECT_EQ (r.notes[0], "\"" + juce::String (c.target) + "\" reads as " + c.wantTarget + " " + (juce::String (c.wantAmount).contains ("less") ? "less" : "more"));
    }

    // Two readings are chained here, and the notes keep their order: the comparative first, then
    // the control that "volume" stands for. The target itself stays "volume".
    const auto louder = resolve (req (RequestOp::modify, "louder"));
    EXPECT_EQ (louder.request.target, "volume");
    EXPECT_EQ (louder.notes, juce::StringArray ({ "\"louder\" reads as volume more", "\"volume\" reads as the Output Gain control" }));

    // A note appears only when the wording differs from the control's label, so "output gain" is
    // silent while the id "comp_ratio" is explained.
    EXPECT_TRUE (resolve (req (RequestOp::set, "output gain", "3")).notes.isEmpty());
    EXPECT_EQ (resolve (req (RequestOp::set, "comp_ratio", "3")).notes, juce::StringArray ("\"comp_ratio\" reads as the Comp Ratio control"));

    const auto howMuch = resolve (req (RequestOp::modify, "brightness"));
    EXPECT_EQ (howMuch.asks[0].question, "How much?");
    EXPECT_EQ (howMuch.asks[0].options, juce::StringArray ({ "slightly", "more", "a lot", "max", "off" }));
    // When target and amount are both absent, the target is asked for first.
    EXPECT_EQ (resolve (req (RequestOp::modify, "")).asks[0].question, "What should change?");
}

TEST_F (Resolving, OtherOperations)
{
    // Three styles without weights get a third each; a single style is not enough to blend.
    auto blend = req (RequestOp::blend_styles, "");
    blend.targets = { "trap", "radio", "dry" };
    const auto blended = resolve (blend);
    ASSERT_EQ (blended.request.weights.size(), 3u);
    EXPECT_FLOAT_EQ (blended.request.weights[1], 1.0f / 3.0f);
    EXPECT_EQ (blended.notes[0], "No weights given - blending in equal parts");
    blend.targets = { "trap" };
    EXPECT_EQ (resolve (blend).asks[0].question, "Which styles should be blended?");

    auto save = req (RequestOp::save_preset, "");
    save.name = "Take: one!";
    const auto saved = resolve (save);
    EXPECT_EQ (saved.status, Resolution::resolved);
    EXPECT_EQ (saved.request.name, "Take one");
    EXPECT_EQ (saved.notes[0], "Name cleaned up to \"Take one\"");
    save.name = "";
    EXPECT_EQ (resolve (save).asks[0].options, juce::StringArray ("Untitled"));
    // With no name in the request, the book's preset name is used, after the same cleaning: dots,
    // slashes and the colon go, leaving "etcOld take".
    book.preset = "../../etc/Old: take";
    const auto over = resolve (save);
    EXPECT_EQ (over.request.name, "etcOld take");
    EXPECT_EQ (over.notes[0], "Saving over \"etcOld take\"");

    auto build = req (RequestOp::build_style, "");
    build.name = "Mine";
    const auto neutral = resolve (build);
    EXPECT_EQ (neutral.status, Resolution::needsInformation);
    EXPECT_EQ (neutral.notes[0], "The macro layer is neutral - there is no engineering statement to name yet");
    EXPECT_EQ (neutral.asks[0].question, "Apply or adjust something first, then name it?");
    // Dots clean away to nothing, so the name is asked for first although the macro layer is still
    // neutral.
    build.name = "...";
    const auto dots = resolve (build);
    EXPECT_EQ (dots.notes[0], "Name cleaned up to \"\"");
    EXPECT_EQ (dots.asks[0].question, "What should this style be called?");
    EXPECT_EQ (dots.asks[0].options, juce::StringArray ("My Style"));

    const auto compare = resolve (req (RequestOp::compare, ""));
    EXPECT_EQ (compare.request.target, "base");
    EXPECT_EQ (compare.notes[0], "Comparing against the base chain (what the macro layer is doing)");
    const auto explain = resolve (req (RequestOp::explain, ""));
    // The target stays empty for explain; the default shows only in the note, whereas compare
    // writes "base" into the request.
    EXPECT_TRUE (explain.request.target.isEmpty());
    EXPECT_EQ (explain.notes[0], "Explaining the last change");

    EXPECT_EQ (resolve (req (RequestOp::bypass, "")).asks[0].options.size(), (int) moduleInfos().size());
    // A module as last target serves the module operations, although "more" could not continue
    // from it.
    book.setLastTarget ("module", "tape", "tape");
    const auto focused = resolve (req (RequestOp::reset_module, ""));
    EXPECT_EQ (focused.request.target, "tape");
    EXPECT_EQ (focused.notes[0], "Using tape (the module last worked on)");
    EXPECT_EQ (resolve (req (RequestOp::restore_module, "")).status, Resolution::resolved);
    EXPECT_EQ (resolve (req (RequestOp::key, "")).asks[0].options, keyOptions());
    EXPECT_EQ (resolve (req (RequestOp::inspect, "")).asks[0].question, "Inspect what?");
    EXPECT_EQ (resolve (req (RequestOp::load_preset, "")).asks[0].question, "Which preset file?");
    EXPECT_EQ (resolve (req (RequestOp::apply_style, "")).asks[0].question, "Which style?");
}

TEST_F (Resolving, Describe)
{
    // A default request has no known operation, so it fails rather than asking for details. Notes
    // print before asks, and options follow the question in brackets.
    EXPECT_EQ (resolve (Request()).describe(),
               "failed: Unknown\n"
               "  note: Unrecognised operation - nothing was assumed\n"
               "  ask: Which operation is this?  [" + requestOpNames().joinIntoString (", ") + "]\n");
    EXPECT_EQ (resolve (req (RequestOp::undo, "")).describe(), "resolved: Undo\n");
    EXPECT_EQ (resolve (req (RequestOp::modify, "warmth", "+3")).describe(), "resolved: Modify warmth +3\n");
    EXPECT_EQ (resolve (req (RequestOp::load_preset, "")).describe(), "needs information: Load Preset\n  ask: Which preset file?\n");
    // Resolving does not check that a target exists, so even 5000 letters pass through. The
    // temporary string outlives the call, which keeps the raw pointer valid while req copies it.
    EXPECT_EQ (resolve (req (RequestOp::modify, juce::String::repeatedString ("x", 5000).toRawUTF8(), "+1")).status, Resolution::resolved);
}
