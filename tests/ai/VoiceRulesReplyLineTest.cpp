/*
 * Checks the short lines spoken back after a request, from raw text up to the wording chosen for
 * each operation. Most tests are tables that pass hand-built requests and outcomes to the
 * formatting functions and compare the whole line, so a change of wording has to be made here as
 * well. Two small builders supply the successful outcomes and the requests for the largest table.
 * One fixture-based test feeds real engine results through the same formatter, which ties the
 * hand-built outcomes to what the engine returns.
 */
#include "ai/VoiceRulesTestSupport.h"

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
using ReplyLines = test::VoiceRulesFixture;

// Fills in the texts of a successful outcome and leaves its change set and parameter changes at
// their defaults. The helpers withChanges and withParamChange add those where a row needs them.
RequestOutcome okOutcome (const juce::String& title = {}, const juce::String& message = {}, const juce::String& result = {})
{
    RequestOutcome o;
    o.ok = true;
    o.explanation.title = title;
    o.message = message;
    o.result = result;
    return o;
}

// The on flag matters to the bypass rows, where the line ends in "on" or "off"; the other rows
// leave it at true.
Request requestFor (RequestOp op, const juce::String& target = {}, bool on = true)
{
    Request r (op, target);
    r.on = on;
    return r;
}
} // namespace

// Tidying trims the text, raises the first letter and adds a full stop unless the text already
// ends in a stop, question mark or exclamation mark. Blank text stays empty instead of becoming a
// lone stop. An overlong line is cut to at most 60 characters, then gets three dots. In the "one
// breath" row the 60-character cut would fall inside "breath by", so the line goes back to the
// space after "breath", at 58 characters.
TEST (VoiceRulesReplyLine, LinesAreTidied)
{
    const struct
    {
        const char* text;
        const char* line;
    } cases[] {
        { "", "" },
        { "   ", "" },
        { "  done  ", "Done." },
        { "what now?", "What now?" },
        { "wow!", "Wow!" },
        { "already ended.", "Already ended." },
        { "This reply line is far too long to be spoken in one breath by the assistant",
          "This reply line is far too long to be spoken in one breath..." },
        // No space after the 20th character: the cut stays at 60.
        { "Averyveryveryveryverylongwordthatgoesonandonandonandonandonandonforever",
          "Averyveryveryveryverylongwordthatgoesonandonandonandonandona..." },
        { "Short words x yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
          "Short words x yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy..." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tidyReplyLine (c.text), c.line) << c.text;
}

// The sign of the move from the second argument to the third picks the word, and the concept's
// name matches in either case. An empty string means there is no word to say, either because
// nothing moved or because the concept is unknown.
TEST (VoiceRulesReplyLine, ConceptWordsFollowTheMove)
{
    EXPECT_EQ (conceptDirectionWord ("brightness", 0.0f, 20.0f), "brighter");
    EXPECT_EQ (conceptDirectionWord ("Brightness", 20.0f, -5.0f), "darker");
    EXPECT_EQ (conceptDirectionWord ("warmth", 10.0f, 10.0f), "");
    // A float near 1 can't hold a step of 1.0e-8, so the sum rounds back to exactly 1 and this
    // counts as no move. The next line shows that 0.01 is enough to count.
    EXPECT_EQ (conceptDirectionWord ("warmth", 1.0f, 1.0f + 1.0e-8f), "");
    EXPECT_EQ (conceptDirectionWord ("warmth", 1.0f, 1.01f), "warmer");
    EXPECT_EQ (conceptDirectionWord ("no such concept", 0.0f, 20.0f), "");
    // An infinite start must still read as a rise to 0, so the test for "no move" may not swallow
    // it.
    EXPECT_EQ (conceptDirectionWord ("punch", -std::numeric_limits<float>::infinity(), 0.0f), "punchier");
}

// Walks the choice of wording. A failure speaks its message or a stock apology. A success prefers
// a phrase of its own, then the recorded parameter change, then the title, and ends at "Done." or
// "No change." when none of these can be spoken.
TEST (VoiceRulesReplyLine, EachOperationHasItsLine)
{
    // Rows built with withChanges hold a pointer to this object, so it has to outlive the table
    // and the loop that reads it. Its single entry isn't named in the reply; its presence turns
    // "No change." into "Done."
    ChangeSet changed;
    changed.changes.push_back ({ "comp_knee_db", 6.0f, 9.0f });

    // Works on its own copy of the outcome, so the caller's value is not altered.
    auto withChanges = [&] (RequestOutcome o)
    {
        o.changeSet = &changed;
        return o;
    };
    // Records the move in the explanation only and leaves the change set alone. The formatter
    // compares before with after: for comp_ratio, 3 to 6 gives "More compression." and 6 to 3
    // gives "Less compression."
    auto withParamChange = [] (RequestOutcome o, const char* id, float before, float after)
    {
        o.explanation.paramChanges.push_back ({ id, before, after });
        return o;
    };
    // The ok flag is not set, because a default outcome already counts as failed. The row without
    // a message depends on the same default.
    RequestOutcome failed;
    failed.message = "Nothing to undo";

    // A title with an arrow is not read out as it stands: "Brightness 0 -> +20" becomes
    // "Brighter." and a knee title becomes "Done." or "No change." For a title with a colon the
    // part after it is spoken, so "Saved: Late Night" gives "Late Night." Results of several lines
    // are counted for analyze and suggest, where a final line break adds no line: "nothing
    // clips\n" is read out as one line.
    const struct
    {
        const char* name;
        Request request;
        RequestOutcome outcome;
        const char* line;
    } cases[] {
        { "failure message", requestFor (RequestOp::undo), failed, "Nothing to undo." },
        { "failure without message", requestFor (RequestOp::modify, "brightness"), RequestOutcome(), "Couldn't do that." },
        { "artist phrase", requestFor (RequestOp::apply_style, "artist.zelvo.modern_aggressive"), okOutcome ("Style: Zelvo"),
          "Zelvo loaded. Hard, bright and up front." },
        { "style without phrase", requestFor (RequestOp::apply_style, "trap"), okOutcome ("Style: Trap"), "Trap." },
        { "load without phrase", requestFor (RequestOp::load_preset, "store.night_drive"), okOutcome ("Preset: Night Drive"), "Night Drive." },
        { "concept move", requestFor (RequestOp::modify, "brightness"), okOutcome ("Brightness 0 -> +20"), "Brighter." },
        { "concept move down", requestFor (RequestOp::modify, "warmth"), okOutcome ("warmth 30 -> 10"), "Cooler." },
        { "control more phrase", requestFor (RequestOp::set, "comp_ratio"), withParamChange (okOutcome ("Comp Ratio -> 6"), "comp_ratio", 3.0f, 6.0f),
          "More compression." },
        { "control less phrase", requestFor (RequestOp::modify, "comp_ratio"), withParamChange (okOutcome ("x"), "comp_ratio", 6.0f, 3.0f),
          "Less compression." },
        { "switch with On in its name", requestFor (RequestOp::set, "distress_on"), withParamChange (okOutcome ("x"), "distress_on", 0.0f, 1.0f),
          "Distress on." },
        { "switch off", requestFor (RequestOp::set, "distress_on"), withParamChange (okOutcome ("x"), "distress_on", 1.0f, 0.0f), "Distress off." },
        { "switch named without On", requestFor (RequestOp::set, "comp_on"), withParamChange (okOutcome ("x"), "comp_on", 0.0f, 1.0f), "Comp on." },
        { "control up", requestFor (RequestOp::set, "comp_knee_db"), withParamChange (okOutcome ("x"), "comp_knee_db", 6.0f, 9.0f), "Comp Knee up." },
        { "control down", requestFor (RequestOp::set, "comp_knee_db"), withParamChange (okOutcome ("x"), "comp_knee_db", 9.0f, 6.0f), "Comp Knee down." },
        { "title", requestFor (RequestOp::set, "comp_knee_db"), okOutcome ("Comp Knee set"), "Comp Knee set." },
        { "arrow title, changed", requestFor (RequestOp::set, "comp_knee_db"), withChanges (okOutcome ("Comp Knee -> 9 dB")), "Done." },
        { "arrow title, unchanged", requestFor (RequestOp::set, "comp_knee_db"), okOutcome ("Comp Knee -> 9 dB"), "No change." },
        { "bypass on", requestFor (RequestOp::bypass, "comp", true), okOutcome(), "1176 Compression on." },
        { "bypass off", requestFor (RequestOp::bypass, "demon", false), okOutcome(), "Demon off." },
        { "bypass of no module", requestFor (RequestOp::bypass, "shimmer thing", false), okOutcome(), "Shimmer thing off." },
        { "key", requestFor (RequestOp::key), okOutcome ("Key: A Minor"), "A Minor." },
        { "key without colon", requestFor (RequestOp::key), okOutcome ("Key"), "" },
        { "undo", requestFor (RequestOp::undo), okOutcome ({}, "Undid: louder"), "Undid: louder." },
        { "undo without message", requestFor (RequestOp::undo), okOutcome(), "Undone." },
        { "redo without message", requestFor (RequestOp::redo), okOutcome(), "Redone." },
        { "compare", requestFor (RequestOp::compare), okOutcome ({}, {}, "  before and after differ \nin three places"), "Before and after differ." },
        { "inspect", requestFor (RequestOp::inspect), okOutcome ({}, {}, "comp ratio is 3"), "Comp ratio is 3." },
        { "analyze, one line", requestFor (RequestOp::analyze), okOutcome ({}, {}, "nothing clips\n"), "Nothing clips." },
        { "analyze, three lines", requestFor (RequestOp::analyze), okOutcome ({}, {}, "a\nb\nc"), "3 notes." },
        { "suggest, two lines", requestFor (RequestOp::suggest), okOutcome ({}, {}, "a\r\nb"), "2 ideas." },
        { "suggest, lone carriage returns", requestFor (RequestOp::suggest), okOutcome ({}, {}, "a\rb\rc\rd"), "4 ideas." },
        { "unknown with title", requestFor (RequestOp::unknown), okOutcome ("nothing to do here"), "Nothing to do here." },
        { "unknown with arrow", requestFor (RequestOp::unknown), withChanges (okOutcome ("a -> b")), "Done." },
        { "unknown without title", requestFor (RequestOp::unknown), okOutcome(), "No change." },
        { "reset", requestFor (RequestOp::reset), okOutcome ("Back to the base chain"), "Back to the base chain." },
        { "save", requestFor (RequestOp::save_preset), okOutcome ("Saved: Late Night"), "Late Night." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatReplyLine (c.request, c.outcome), c.line) << c.name;
}

// The outcome carries its own request, so both arguments come from one engine call. Success is
// asserted first, since a failed outcome would be worded from its message and hide the real cause.
TEST_F (ReplyLines, EngineResultsAreWordedByTheirOperation)
{
    const auto brighter = engine.handle (Request::modify ("brightness", "+20"));
    ASSERT_TRUE (brighter.ok);
    EXPECT_EQ (formatReplyLine (brighter.request, brighter), "Brighter.");

    const auto louder = engine.handle (Request::modify ("out_gain_db", "+3"));
    ASSERT_TRUE (louder.ok);
    EXPECT_EQ (formatReplyLine (louder.request, louder), "Louder output.");

    // Undo takes back the output gain, the latest change. Its line is compared with the tidied
    // message and not with a literal, so only the opening word is fixed here.
    const auto undone = engine.undo();
    EXPECT_EQ (formatReplyLine (undone.request, undone), tidyReplyLine (undone.message));
    EXPECT_TRUE (formatReplyLine (undone.request, undone).startsWith ("Undid"));
}

TEST (VoiceRulesReplyLine, ErrorsQuestionsAndLinesOfEngineTexts)
{
    // The warning comes before the error, which shows that the text is picked by level and not by
    // position.
    ValidationResult refused;
    refused.verdict = ValidationVerdict::unsupported;
    refused.issues.push_back ({ IssueLevel::warn, IssueCode::no_effect, "target", "already there", {} });
    refused.issues.push_back ({ IssueLevel::error, IssueCode::unknown_module, "target", "no module matches \"x\"", {} });
    EXPECT_EQ (firstErrorText (refused), "No module matches \"x\".");

    // With the error gone only a warning is left. The text then falls back to the verdict followed
    // by the listed issues, and tidying keeps the line break inside it.
    refused.issues.pop_back();
    EXPECT_EQ (firstErrorText (refused), "Unsupported\n  warn  [no_effect] already there.");

    // No questions give an empty text. With two waiting, only the first is asked, and it is tidied
    // like a reply.
    std::vector<Resolution::Ask> asks;
    EXPECT_EQ (firstQuestionText (asks), "");
    asks.push_back ({ "amount", "how much", {} });
    asks.push_back ({ "target", "which one?", {} });
    EXPECT_EQ (firstQuestionText (asks), "How much.");

    // A carriage return followed by a line feed ends one line, not two, so "a\r\nb\rc\nd" has 4
    // lines. Text made only of spaces and breaks has 0, which goes with an empty first line.
    const struct
    {
        const char* text;
        const char* first;
        int lines;
    } cases[] {
        { "", "", 0 }, { "  \n \r\n ", "", 0 }, { "  one  ", "one", 1 }, { " one \ntwo", "one", 2 }, { "a\r\nb\rc\nd", "a", 4 },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (firstLineOf (c.text), c.first) << c.text;
        EXPECT_EQ (lineCount (c.text), c.lines) << c.text;
    }
}
