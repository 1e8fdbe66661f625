/*
 * Checks how a request is judged before it is carried out. Validation reads the request against
 * the session book and the intent and returns a verdict with a list of issues, each holding a
 * level, a code, the field concerned, a message and hints. Warnings leave the verdict valid, while
 * an error decides which kind of refusal it is. The cases steer the outcome through pinned values,
 * suppressed modules, saved styles and host parameters, and these build up within a test, so the
 * order of the checks matters.
 */
#include "ai/IntentTestSupport.h"
#include "ai/RequestEngine.h"

#include <limits>

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// Each test gets its own book and intent from GoogleTest, but a change made early in a test still
// holds for the later calls in it.
struct Validating : test::IntentFixture
{
    SessionBook book;

    // Judges against the current book and intent, so a case has to put its state in place before
    // calling.
    ValidationResult validate (const Request& r) { return RequestEngine::validate (r, book, intent); }

    static Request req (RequestOp op, const juce::String& target, const juce::String& amount = {})
    {
        Request r (op, target);
        r.amount = amount;
        return r;
    }
};

// Keeps the order in which issues were reported, so comparing the result checks which codes came
// up, how many there were and their sequence.
juce::StringArray codesOf (const ValidationResult& r)
{
    juce::StringArray codes;
    for (const auto& i : r.issues)
        codes.add (issueCodeText (i.code));
    return codes;
}
} // namespace

TEST (ValidationWords, TablesAndHelpers)
{
    ASSERT_EQ (impossibleRequests().size(), 11u);
    EXPECT_STREQ (impossibleRequests()[10].word, "autotune the beat");
    // Values outside the enums fall back to the refusing text, so a stray code does not read as
    // success.
    EXPECT_EQ (issueCodeText ((IssueCode) 99), "bad_arguments");
    EXPECT_EQ (verdictText ((ValidationVerdict) 9), "invalid");
    EXPECT_EQ (issueLevelText (IssueLevel::info), "info");

    // Matching goes by whole words: "mastering" and "remaster" do not contain the word "master",
    // but a full stop or a hyphen ends a word, so "master." and "vocoder-ish" match. Phrases of
    // several words match as a unit, and a null word means no match is expected.
    const struct
    {
        const char* text;
        const char* word;
    } cases[] {
        { "add some harmony please", "harmony" }, { "HARMONY", "harmony" }, { "de-reverb it", "de-reverb" },
        { "autotune the beat", "autotune the beat" }, { "mastering", nullptr }, { "stems", nullptr },
        { "remaster", nullptr }, { "master.", "master" }, { "", nullptr }, { "vocoder-ish", "vocoder" },
    };
    for (const auto& c : cases)
    {
        const auto* row = findImpossibleRequest (c.text);
        if (c.word == nullptr)
        {
            EXPECT_EQ (row, nullptr) << c.text;
        }
        else
        {
            ASSERT_NE (row, nullptr) << c.text;
            EXPECT_STREQ (row->word, c.word);
        }
    }

    // A word that resembles nothing gets four fixed suggestions. Otherwise the closest match leads
    // the list, which holds at most five.
    EXPECT_EQ (suggestTargets ("qqq"), juce::StringArray ({ "brightness", "warmth", "punch", "space" }));
    EXPECT_EQ (suggestTargets ("bright").size(), 4);
    EXPECT_EQ (suggestTargets ("bright")[0], "brightness");
    EXPECT_LE (suggestTargets ("e").size(), 5);

    // This control has four choices, so 3 is the last valid index and 4 is one too many. The
    // twenty-digit number checks that an overflowing value does not wrap round to a valid index.
    const auto* scale = findParamSpec ("pitch_scale");
    EXPECT_TRUE (isChoiceIndex (*scale, " 3 "));
    EXPECT_FALSE (isChoiceIndex (*scale, "4"));
    EXPECT_FALSE (isChoiceIndex (*scale, "-1"));
    EXPECT_FALSE (isChoiceIndex (*scale, "99999999999999999999"));
    EXPECT_TRUE (isChoiceName ("pitch_scale", ""));
    EXPECT_TRUE (isChoiceName ("pitch_scale", "minor pentatonic"));
    EXPECT_FALSE (isChoiceName ("pitch_scale", "dorian"));
}

TEST_F (Validating, CommonChecksInOrder)
{
    // An unknown operation is reported before anything else, with the known names as hints.
    auto unknown = validate (Request());
    EXPECT_EQ (unknown.verdict, ValidationVerdict::invalid);
    EXPECT_EQ (unknown.issues[0].message, "Not an operation PLIM knows");
    EXPECT_EQ (unknown.issues[0].hints, requestOpNames());

    // The target and amount are fine on their own; the utterance alone makes the request
    // impossible. There are no hints because no rewording would help.
    auto vocoder = req (RequestOp::modify, "brightness", "+3");
    vocoder.utterance = "make it a vocoder";
    const auto impossible = validate (vocoder);
    EXPECT_EQ (impossible.verdict, ValidationVerdict::impossible);
    EXPECT_EQ (impossible.issues[0].message, "There is no vocoder in the chain.");
    EXPECT_TRUE (impossible.issues[0].hints.isEmpty());
    // The target is searched for impossible words too, not just the utterance.
    EXPECT_EQ (validate (req (RequestOp::inspect, "master")).issues[0].message, "PLIM is a vocal chain, not a mastering chain.");

    const auto noAmount = validate (req (RequestOp::modify, "brightness"));
    EXPECT_EQ (noAmount.verdict, ValidationVerdict::needs_information);
    EXPECT_EQ (noAmount.issues[0].message, "Modify needs to know how much");
    EXPECT_EQ (noAmount.issues[0].hints, juce::StringArray ({ "slightly", "more", "a lot", "max" }));
    // Target and amount are both empty here, and the target is reported first.
    EXPECT_EQ (validate (req (RequestOp::set, "")).issues[0].message, "Set needs to know what to act on");
}

TEST_F (Validating, ControlsConceptsAndModules)
{
    // The operation is blamed rather than the amount: a switch has no more or less, so a different
    // number would not help. Setting it works, with any recognised switch word.
    const auto switchMove = validate (req (RequestOp::modify, "tape_on", "+1"));
    EXPECT_EQ (switchMove.verdict, ValidationVerdict::invalid);
    EXPECT_EQ (switchMove.issues[0].field, "op");
    EXPECT_EQ (switchMove.issues[0].message, "Tape On is a switch - there is no more or less of it");
    EXPECT_EQ (switchMove.issues[0].hints, juce::StringArray ({ "on", "off" }));
    EXPECT_EQ (validate (req (RequestOp::set, "tape_on", "engaged")).verdict, ValidationVerdict::valid);
    EXPECT_EQ (validate (req (RequestOp::set, "tape_on", "half")).issues[0].message, "Tape On is a switch and only takes on or off, not \"half\"");

    // A choice can be set by name in any case or by index. Index 4 is past the end, and the hints
    // then list the four real choices.
    EXPECT_EQ (validate (req (RequestOp::set, "pitch_scale", "MINOR")).verdict, ValidationVerdict::valid);
    EXPECT_EQ (validate (req (RequestOp::set, "pitch_scale", "3")).verdict, ValidationVerdict::valid);
    const auto badChoice = validate (req (RequestOp::set, "pitch_scale", "4"));
    EXPECT_EQ (badChoice.verdict, ValidationVerdict::unsupported);
    EXPECT_EQ (badChoice.issues[0].hints.size(), 4);
    EXPECT_EQ (validate (req (RequestOp::modify, "pitch_scale", "+1")).issues[0].message, "Scale is a selection - name the one you want");

    const auto nothing = validate (req (RequestOp::modify, "qqq", "+1"));
    EXPECT_EQ (nothing.verdict, ValidationVerdict::unsupported);
    EXPECT_EQ (nothing.issues[0].message, "Don't know what \"qqq\" refers to");
    EXPECT_EQ (nothing.issues[0].hints, juce::StringArray ({ "brightness", "warmth", "punch", "space" }));

    // "bright" is not an amount, so the hints show the forms that are accepted, including a signed
    // number.
    const auto badAmount = validate (req (RequestOp::modify, "warmth", "bright"));
    EXPECT_EQ (codesOf (badAmount), juce::StringArray ("bad_arguments"));
    EXPECT_EQ (badAmount.issues[0].hints, juce::StringArray ({ "slightly", "more", "a lot", "+20", "max" }));

    // One override pins the ratio and the other takes the compressor out of circuit, so a single
    // request draws three warnings in a fixed order. It stays valid because none of them is an
    // error.
    intent.overrides["comp_ratio"] = 4.0f;
    intent.overrides["comp_on"] = 0.0f;
    const auto warned = validate (req (RequestOp::set, "ratio", "50"));
    EXPECT_EQ (warned.verdict, ValidationVerdict::valid);
    EXPECT_EQ (codesOf (warned), juce::StringArray ({ "conflicting", "out_of_range", "no_effect" }));
    EXPECT_EQ (warned.issues[0].message, "Comp Ratio is currently pinned by an explicit instruction; this replaces it");
    // The request is accepted although 50 is beyond the ratio's range; the value is cut back to
    // the limit instead of being refused.
    EXPECT_TRUE (warned.issues[1].message.endsWith (" - the request will be clamped"));
    EXPECT_EQ (warned.issues[2].message, "1176 Compression is out of circuit, so this will not be audible until it is switched on");
    // A signed amount draws no range warning, unlike the plain 50 above; the other two warnings
    // still apply.
    EXPECT_EQ (codesOf (validate (req (RequestOp::set, "ratio", "+50"))), juce::StringArray ({ "conflicting", "no_effect" }));

    // A module as target accepts a switch word, but a number is ambiguous because a module has
    // several things that could change.
    EXPECT_EQ (validate (req (RequestOp::set, "tape", "off")).verdict, ValidationVerdict::valid);
    const auto module = validate (req (RequestOp::set, "tape", "50"));
    EXPECT_EQ (module.verdict, ValidationVerdict::needs_information);
    EXPECT_EQ (module.issues[0].message, "\"tape\" is a module - say what about it should change");
}

TEST_F (Validating, StylesModulesAndFiles)
{
    const auto style = validate (req (RequestOp::apply_style, "qqq"));
    EXPECT_EQ (style.issues[0].message, "No style matches \"qqq\"");
    EXPECT_EQ (style.issues[0].hints.size(), 6);
    // Styles saved in the session count alongside the built-in ones, and case is ignored.
    book.savedStyles.push_back ({ "mine", "Mine", {} });
    EXPECT_EQ (validate (req (RequestOp::apply_style, "MINE")).verdict, ValidationVerdict::valid);

    // The two targets stay the same throughout; only the weights change from row to row.
    auto blend = req (RequestOp::blend_styles, "");
    blend.targets = { "trap", "radio" };
    // NaN and infinity share the message for negative weights. A NaN fails every ordered
    // comparison, so a test for "less than zero" alone would let it through.
    const std::pair<std::vector<float>, const char*> weights[] {
        { { 1.0f, -1.0f }, "Blend weights cannot be negative" },
        { { 0.0f, 0.0f }, "Blend weights add up to nothing" },
        { { 1.0f, 1.0f, 1.0f }, "There are 2 styles but 3 weights" },
        { { 1.0f, std::numeric_limits<float>::quiet_NaN() }, "Blend weights cannot be negative" },
        { { std::numeric_limits<float>::infinity(), 1.0f }, "Blend weights cannot be negative" },
    };
    for (const auto& [w, message] : weights)
    {
        blend.weights = w;
        const auto r = validate (blend);
        EXPECT_EQ (r.verdict, ValidationVerdict::invalid);
        EXPECT_EQ (r.issues[0].message, message);
    }
    // Weights need not add up to 1; only their proportion matters, here two to one.
    blend.weights = { 2.0f, 1.0f };
    EXPECT_EQ (validate (blend).verdict, ValidationVerdict::valid);

    // The limiter cannot be bypassed at all, so this is impossible rather than merely without
    // effect.
    const auto limiter = validate (req (RequestOp::bypass, "limiter"));
    EXPECT_EQ (limiter.verdict, ValidationVerdict::impossible);
    EXPECT_EQ (codesOf (limiter), juce::StringArray ("not_bypassable"));
    auto off = req (RequestOp::bypass, "width");
    off.on = false;
    // The switch is turned off on the host first and the intent rebased afterwards, so the check
    // sees the module as already off. Asking for that again is allowed but reported.
    host.setPlain ("width_on", 0.0f);
    intent.rebaseOnCurrent();
    const auto already = validate (off);
    EXPECT_EQ (already.verdict, ValidationVerdict::valid);
    EXPECT_EQ (already.issues[0].message, "Width is already bypassed");
    // Has to run before the insertion below: with nothing suppressed there is nothing to restore.
    EXPECT_EQ (validate (req (RequestOp::restore_module, "comp")).verdict, ValidationVerdict::impossible);
    // Resetting a suppressed module is only a no_effect issue. "compressor" also shows that the
    // module is found by a word other than its id.
    intent.suppressed.insert ("comp");
    EXPECT_EQ (codesOf (validate (req (RequestOp::reset_module, "compressor"))), juce::StringArray ("no_effect"));
    EXPECT_EQ (validate (req (RequestOp::reset_module, "qqq")).issues[0].hints.size(), (int) moduleInfos().size());

    // The name is recognised in any case, but comparing with a reference is impossible in this
    // state, while "hold" is accepted.
    EXPECT_EQ (validate (req (RequestOp::compare, "Reference")).verdict, ValidationVerdict::impossible);
    EXPECT_EQ (validate (req (RequestOp::compare, "hold")).verdict, ValidationVerdict::valid);
    EXPECT_EQ (validate (req (RequestOp::compare, "qqq")).issues[0].message,
               "Can compare against \"base\", \"hold\", \"reference\" or a style - not \"qqq\"");

    // createTempFile only picks an unused path; the folder does not exist until it is created on
    // the next line.
    const auto folder = juce::File::createTempFile ("dir");
    folder.createDirectory();
    const auto file = folder.getChildFile ("a.plimpreset");
    file.replaceWithText ("{}");
    // The path must lead to an ordinary file. A relative path, a folder and a device are all
    // refused, although the last two exist; reading /dev/zero would not end.
    EXPECT_EQ (validate (req (RequestOp::load_preset, "relative/a.plimpreset")).issues[0].message, "No preset file at \"relative/a.plimpreset\"");
    EXPECT_EQ (codesOf (validate (req (RequestOp::load_preset, folder.getFullPathName()))), juce::StringArray ("unknown_preset"));
    EXPECT_EQ (codesOf (validate (req (RequestOp::load_preset, "/dev/zero"))), juce::StringArray ("unknown_preset"));
    // An empty JSON object is enough here, so validation does not judge whether the contents make
    // a usable preset.
    EXPECT_EQ (validate (req (RequestOp::load_preset, file.getFullPathName())).verdict, ValidationVerdict::valid);
    // A failed EXPECT does not leave the test, so this cleanup is still reached after one.
    folder.deleteRecursively();

    EXPECT_EQ (validate (req (RequestOp::undo, "")).issues[0].message, "Nothing to undo");
    EXPECT_EQ (codesOf (validate (req (RequestOp::redo, ""))), juce::StringArray ("nothing_to_redo"));
    // The same request is filled in step by step: first neither root nor scale, then a root that
    // is not recognised. The message joins both parts as they were given.
    auto key = req (RequestOp::key, "");
    EXPECT_EQ (validate (key).issues[0].message, "A key request needs a root note or a scale");
    key.root = "H";
    key.scale = "minor";
    EXPECT_EQ (validate (key).issues[0].message, "Unrecognised key: \"H minor\"");
    EXPECT_EQ (validate (req (RequestOp::inspect, "qqq")).issues[0].message, "Nothing to inspect called \"qqq\"");
    EXPECT_EQ (validate (req (RequestOp::inspect, "History")).verdict, ValidationVerdict::valid);
    EXPECT_EQ (validate (req (RequestOp::explain, "qqq")).verdict, ValidationVerdict::unsupported);
    // The compressor is still suppressed from above, yet the macro layer counts as neutral:
    // suppression alone does not give reset anything to do.
    EXPECT_EQ (validate (req (RequestOp::reset, "")).issues[0].message, "The macro layer is already neutral");
    auto build = req (RequestOp::build_style, "");
    // The name is checked before the state of the macro layer, so the neutral message appears only
    // once a name is given.
    EXPECT_EQ (validate (build).issues[0].message, "A style needs a name");
    build.name = "x";
    EXPECT_EQ (validate (build).issues[0].message, "The macro layer is neutral - there is nothing to name yet");
}

TEST_F (Validating, DescribeIssues)
{
    // Built by hand with just a warning, so the verdict printed is the default one, valid.
    ValidationResult r;
    r.issues.push_back ({ IssueLevel::warn, IssueCode::no_effect, "target", "Width is already bypassed", {} });
    // The level is padded to five characters so that the codes line up under each other. Hints are
    // added in brackets only when there are some.
    EXPECT_EQ (describeIssues (r), "valid\n  warn  [no_effect] Width is already bypassed");
    const auto refused = validate (req (RequestOp::modify, "qqq", "+1"));
    EXPECT_EQ (describeIssues (refused),
               "unsupported\n  error [unknown_target] Don't know what \"qqq\" refers to  (try: brightness, warmth, punch, space)");
}
