/*
 * Runs ChainAgent::checkReply() over a table of model replies and the tool results that came
 * before them. A number with an examined unit, such as dB, Hz, ms, s or %, must be matched by a
 * number among the reported parameter values; if one is not, the whole reply gives way to a
 * sentence listing the changes. replyCheckCalls() builds the records from JSON texts, and one loop
 * checks each row for the returned text and for unmodified records.
 */
#include "ai/ChainAgent.h"

#include <gtest/gtest.h>

namespace zarvik::test
{
namespace
{
/** Tool-call records whose results are given as JSON texts (key order kept); "-" is a record
    without a result and "[]" one whose result is not an object. */
juce::Array<juce::var> replyCheckCalls (std::initializer_list<const char*> results)
{
    juce::Array<juce::var> calls;
    for (const auto* text : results)
    {
        // The var made when the record is added below takes ownership; DynamicObject is
        // reference-counted, so nothing deletes it by hand.
        auto* record = new juce::DynamicObject();
        record->setProperty ("tool", "set_param");
        record->setProperty ("args", juce::var (new juce::DynamicObject()));
        if (juce::String (text) != "-")
            record->setProperty ("result", juce::JSON::parse (juce::String (text)));
        calls.add (juce::var (record));
    }
    return calls;
}

struct ReplyCheckCase
{
    const char* what;
    // An initializer_list does not own its elements. Their storage lasts as long as the row built
    // in place from braces, so a row copied to somewhere longer-lived would dangle.
    std::initializer_list<const char*> results;
    const char* reply;
    const char* expected; ///< nullptr: the reply comes back untouched
};
} // namespace

TEST (ChainAgentReplyCheck, KeepsSupportedRepliesAndReplacesTheRestByTheChanges)
{
    // Reported as -3.0 but matched by 3 dB and +3 dB alike. Many rows below reuse it as the
    // unrelated change: 5 s or 30% finds nothing near 3 to rest on.
    const char* const gain = R"({"param":"gain_db","value":"-3.0 dB"})";
    // 1.1 % of 100 is 1.1, so 101 Hz (off by 1) stands and 98.8 Hz (off by 1.2) is replaced.
    const char* const hundred = R"({"param":"eq_freq","value":"100 Hz"})";
    // 1.1 % of 0.3 would be only 0.0033, so the fixed minimum of 0.011 decides: 0.31 is off by
    // 0.01 and stands, 0.32 is off by 0.02 and does not.
    const char* const third = R"({"param":"dly_time","value":"0.3 s"})";
    // Support comes from the number alone, not from its unit or parameter: a verb_pre of 250 backs
    // a delay of 250 ms. In the replacement sentence a change reads as param to value; a
    // mode_param adds a second pair, and a plugin name goes in front without its bracketed maker,
    // so A (B) gives A's P.
    const ReplyCheckCase cases[] = {
        { "no value change", { R"({"ok":true,"chain":"gate, comp"})" }, "Your delay is at 250 ms.", nullptr },
        { "bus sends only", { R"({"bus":"Verb Bus","send_db":-12.0,"note":"Send lowered"})" }, "The send is at 20 dB now.", nullptr },
        { "signs are not compared", { gain }, "I cut it by 3 dB.", nullptr },
        { "signs are not compared (plus)", { gain }, "Now +3 dB.", nullptr },
        { "within 1.1 % above", { hundred }, "Low cut at 101 Hz.", nullptr },
        { "outside 1.1 % below", { hundred }, "Low cut at 98.8 Hz.", "Set eq_freq to 100 Hz." },
        { "at least 0.011", { third }, "Delay 0.31 s.", nullptr },
        { "just past 0.011", { third }, "Delay 0.32 s.", "Set dly_time to 0.3 s." },
        { "250 ms against 25 ms", { R"({"param":"dly_time","value":"25 ms"})" }, "Set the delay to 250 ms.",
          "Set dly_time to 25 ms." },
        { "another value supports it", { R"({"param":"dly_time","value":"25 ms"})", R"({"param":"verb_pre","value":"250"})" },
          "Set the delay to 250 ms.", nullptr },
        { "numbers without units stand", { gain }, "Pro-Q 4, band 3, 2 plug-ins, ratio 4:1.", nullptr },
        { "semitones are not examined", { gain }, "Up 4 semitones.", nullptr },
        { "seconds spelt out", { gain }, "Tail of 5 seconds.", "Set gain_db to -3.0 dB." },
        { "sec", { gain }, "Tail of 5 sec", "Set gain_db to -3.0 dB." },
        { "s at the very end", { gain }, "Tail of 5s", "Set gain_db to -3.0 dB." },
        { "s and a blank", { gain }, "A 5 s tail", "Set gain_db to -3.0 dB." },
        { "s and a point", { gain }, "Tail: 5 s.", "Set gain_db to -3.0 dB." },
        { "s and a comma", { gain }, "Tail 5 s, nice", "Set gain_db to -3.0 dB." },
        { "a decade reads as seconds", { gain }, "That 80s sound.", "Set gain_db to -3.0 dB." },
        { "s inside a word is no unit", { gain }, "Used 5 steps.", nullptr },
        { "percent", { gain }, "Mix 30%.", "Set gain_db to -3.0 dB." },
        { "thousands separator splits", { R"({"param":"eq_freq","value":"1000 Hz"})" }, "Boost at 1,000 Hz.",
          "Set eq_freq to 1000 Hz." },
        { "no unit conversion", { R"({"param":"eq_freq","value":"1.2 kHz"})" }, "Boost at 1200 Hz.", "Set eq_freq to 1.2 kHz." },
        { "capitals kept", { R"({"param":"eq_freq","value":"2 kHz"})" }, "Boosted 2 KHZ, Nice.", nullptr },
        { "a 2 after a letter starts a number", { gain }, "L2 dB", "Set gain_db to -3.0 dB." },
        { "choice values add no number", { R"({"param":"tape_mode","value":"Vintage"})" }, "Now at 3 dB.",
          "Set tape_mode to Vintage." },
        { "choice values and a plain reply", { R"({"param":"tape_mode","value":"Vintage"})" }, "Switched to vintage.", nullptr },
        { "a number value is read as text", { R"({"param":"comp_ratio","value":4.0})" }, "Ratio 4 dB.", nullptr },
        { "a leading point is dropped", { R"({"param":"gain_db","value":".5 dB"})" }, "Now 5 dB.", nullptr },
        { "plug-in prefix and second change",
          { R"x({"slot":0,"param":"P","value":"2 dB","plugin":"A (B)"})x", R"({"param":"Q","value":"4 ms"})" }, "Raised it 10 dB.",
          "Set A's P to 2 dB, Q to 4 ms." },
        { "an empty name before the maker", { R"x({"param":"P","value":"2 dB","plugin":" (Maker)"})x" }, "10 dB.",
          "Set  (Maker)'s P to 2 dB." },
        { "mode lines", { R"({"param":"tair_on","value":"on","mode_param":"tair_mode","mode_value":"Wide"})" }, "Up 3 dB.",
          "Set tair_on to on, tair_mode to Wide." },
        { "unchanged results count", { R"({"param":"gain_db","value":"3 dB","unchanged":true,"note":"Already there"})" },
          "Set to 3 dB.", nullptr },
        { "errors, missing and odd results add nothing", { R"({"error":"Unknown built-in parameter x"})", "-", "[]", gain },
          "Now 7 dB.", "Set gain_db to -3.0 dB." },
        { "repeats are kept", { gain, gain }, "Now 7 dB.", "Set gain_db to -3.0 dB, gain_db to -3.0 dB." },
        { "an empty reply stays empty", { gain }, "", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto calls = replyCheckCalls (c.results);
        // Vars share their objects, so a write inside checkReply() would reach these records too;
        // comparing with this text after the call reveals it.
        const auto before = juce::JSON::toString (juce::var (calls), true);
        const juce::String expected (c.expected != nullptr ? c.expected : c.reply);
        EXPECT_EQ (ai::ChainAgent::checkReply (c.reply, calls), expected) << c.what;
        EXPECT_EQ (juce::JSON::toString (juce::var (calls), true), before) << c.what;
    }
}

} // namespace zarvik::test
