#include "ai/ChainAgentRunTestSupport.h"

#include "processor/ZarvikProcessor.h"
#include "ui/PrefsStore.h"

namespace zarvik::test
{
namespace
{
// Holds an agent with a null host, which is enough because these tests build bodies and run no
// tool. GoogleTest makes a new fixture object for each test, so a promptSource replaced in one
// test doesn't reach the next.
class ChainAgentBody : public ::testing::Test
{
protected:
    /** A conversation: the system message (prompt at level 0 plus a hint), the request, then
        `tools` tool messages of `chars` characters each with an assistant message before each. */
    juce::Array<juce::var> conversation (int tools, int chars)
    {
        // The hint follows the prompt so that a test can see whether a prompt rebuilt for another
        // level keeps the text that was appended to the old one.
        juce::Array<juce::var> list { ai::makeChatMessage ("system", agentRunPrompt (request, 0) + hint),
                                      ai::makeChatMessage ("user", request) };
        // Tool result i lands at index 3 + 2 * i, and the list has 2 + 2 * tools messages: with 5
        // tools the results are at 3, 5, 7, 9 and 11 of 12.
        for (int i = 0; i < tools; ++i)
        {
            list.add (ai::makeChatMessage ("assistant", ""));
            // A single digit marks which result this is; i % 10 keeps it to one character, so the
            // content is exactly `chars` long.
            auto tool = ai::makeChatMessage ("tool", juce::String::repeatedString (juce::String (i % 10), chars));
            tool.getDynamicObject()->setProperty ("tool_name", "list_chain");
            list.add (tool);
        }
        return list;
    }

    // Compares by JSON text because two juce::var objects are equal only when they share the same
    // object. The text also depends on the order of the properties.
    static juce::String text (const juce::var& v) { return juce::JSON::toString (v, true, 15); }

    const juce::String request { "make the vocal brighter" };
    const juce::String hint { "\n- This is a placement question." };
    ai::ChainAgent agent { nullptr, juce::String() };

    void SetUp() override { agent.promptSource = agentRunPrompt; }
};
} // namespace

TEST_F (ChainAgentBody, AShortConversationGoesOutUnchangedAtLevelZero)
{
    auto messages = conversation (1, 100);
    // Taken before the call, which receives the list by reference and may change it.
    const auto before = text (messages);
    const auto tools = agentRunTools();
    // The level goes in as the starting point and comes back as the one the body was built at.
    int level = 0;
    const auto body = agent.buildRequestBody (request, messages, tools, true, level);

    EXPECT_EQ (level, 0);
    EXPECT_EQ (text (messages), before);
    auto* b = body.getDynamicObject();
    ASSERT_NE (b, nullptr);
    juce::StringArray keys;
    for (const auto& p : b->getProperties())
        keys.add (p.name.toString());
    // StringArray equality is ordered, so this pins the order of the keys as well as their names.
    EXPECT_EQ (keys, juce::StringArray ({ "model", "messages", "tools", "stream", "keep_alive", "options" }));
    EXPECT_EQ (body["model"].toString(), "qwen3:4b-instruct-2507-q4_K_M");
    EXPECT_EQ (text (body["messages"]), before);
    EXPECT_EQ (text (body["tools"]), text (tools));
    EXPECT_FALSE ((bool) body["stream"]);
    EXPECT_EQ (body["keep_alive"].toString(), "30m");
    EXPECT_EQ (text (body["options"]), R"({"temperature": 0.0, "num_ctx": 8192, "seed": 7})");
    EXPECT_TRUE (body["options"]["temperature"].isDouble());
}

TEST_F (ChainAgentBody, ToolResultsAreCutByAgeAndLevel)
{
    // Five tool results; the last two sit among the last three messages, the first three do not.
    auto messages = conversation (5, 2000);
    int level = 0;
    const auto body = agent.buildRequestBody (request, messages, agentRunTools(), true, level);
    const auto* sent = body["messages"].getArray();
    ASSERT_NE (sent, nullptr);
    ASSERT_EQ (sent->size(), 12);
    EXPECT_EQ (sent->getReference (11)["content"].toString(), juce::String::repeatedString ("4", 1600) + " ...");
    EXPECT_EQ (sent->getReference (9)["content"].toString(), juce::String::repeatedString ("3", 1600) + " ...");
    // The result at index 7 is outside the last three messages (9 to 11) and gets a third of the
    // cut: 1600 / 3 = 533 in whole numbers, with the marker added on top.
    EXPECT_EQ (sent->getReference (7)["content"].toString(), juce::String::repeatedString ("2", 533) + " ...");
    EXPECT_EQ (sent->getReference (7)["tool_name"].toString(), "list_chain");
    // The caller's list keeps the whole results below level 4.
    EXPECT_EQ (messages[11]["content"].toString().length(), 2000);
}

TEST_F (ChainAgentBody, DescriptionsShortenWithTheLevelAndLevelFourKeepsFourMessages)
{
    struct Case
    {
        int level, description, resultCut;
    };
    // resultCut leaves out the four characters of the " ..." marker, which is why the check below
    // adds 4: a 2000-character result becomes 1604 at level 1 and 304 at level 4.
    const Case cases[] = { { 1, 220, 1600 }, { 2, 140, 900 }, { 3, 90, 500 }, { 4, 60, 300 } };
    for (const auto& c : cases)
    {
        // One tool gives four messages, so level 4 drops none of them, and the result at index 3
        // is recent enough to get the full cut rather than a third of it.
        auto messages = conversation (1, 2000);
        int level = c.level;
        const auto body = agent.buildRequestBody (request, messages, agentRunTools(), true, level);
        // The starting level must already be enough; if the body were too long the level would
        // have climbed and the figures below would belong to another row.
        EXPECT_EQ (level, c.level);
        EXPECT_EQ (body["messages"][0]["content"].toString(), agentRunPrompt (request, c.level) + hint) << c.level;
        EXPECT_EQ (body["messages"][3]["content"].toString().length(), c.resultCut + 4) << c.level;
        for (const auto& tool : *body["tools"].getArray())
        {
            EXPECT_LE (tool["function"]["description"].toString().length(), c.description) << c.level;
            if (auto* properties = tool["function"]["parameters"]["properties"].getDynamicObject())
                for (const auto& p : properties->getProperties())
                {
                    EXPECT_TRUE (p.value["description"].isString()) << c.level; // one without a description gets ""
                    // Whole-number thirds: 73, 46, 30 and 20 characters for levels 1 to 4. The
                    // "target" description starts at 120, so it has to be cut at each of these
                    // levels.
                    EXPECT_LE (p.value["description"].toString().length(), c.description / 3) << c.level;
                }
        }
    }

    auto messages = conversation (4, 100); // 10 messages
    // Saved as text now, because the call shortens the list to four and index 9 is then gone. At
    // 100 characters the result is under level 4's cut of 300, so it must arrive unaltered.
    const auto last = text (messages[9]);
    int level = 4;
    const auto body = agent.buildRequestBody (request, messages, agentRunTools(), true, level);
    ASSERT_EQ (body["messages"].size(), 4);
    // The request survives the shortening along with the newest result; what goes is the older
    // exchange between them.
    EXPECT_EQ (body["messages"][1]["content"].toString(), request);
    EXPECT_EQ (text (body["messages"][3]), last);
    EXPECT_EQ (messages.size(), 4); // the run carries on with the shortened list
}

TEST_F (ChainAgentBody, NoToolsKeyWhenNoneAreOffered)
{
    auto messages = conversation (0, 0);
    int level = 0;
    // The tool list is passed in all the same: the false keeps it out, and the key has to be
    // missing altogether rather than hold an empty list.
    const auto body = agent.buildRequestBody (request, messages, agentRunTools(), false, level);
    EXPECT_FALSE (body.getDynamicObject()->hasProperty ("tools"));
}

TEST_F (ChainAgentBody, ALongBodyRaisesTheLevelUpToFiveAndIsSentThere)
{
    // A user message too long for any level: the level climbs to 5 and the body goes as it is.
    juce::Array<juce::var> messages { ai::makeChatMessage ("system", agentRunPrompt (request, 0)),
                                      ai::makeChatMessage ("user", juce::String::repeatedString ("x", 30000)) };
    int level = 0;
    const auto body = agent.buildRequestBody (request, messages, agentRunTools(), true, level);
    EXPECT_EQ (level, 5);
    EXPECT_GE (text (body).length(), 21687);

    // A body that fits once the prompt is rebuilt at level 1 stops there.
    agent.promptSource = [] (const juce::String&, int lvl) { return juce::String::repeatedString ("p", lvl == 0 ? 25000 : 500); };
    juce::Array<juce::var> fitting { ai::makeChatMessage ("system", agent.promptSource (request, 0)), ai::makeChatMessage ("user", request) };
    // The call above left 5 here. Without the reset this one would start at 5 and could not show
    // that the climb stops at 1.
    level = 0;
    const auto fitted = agent.buildRequestBody (request, fitting, agentRunTools(), true, level);
    EXPECT_EQ (level, 1);
    // No hint was appended to this system message, so its length is exactly that of the level 1
    // prompt.
    EXPECT_EQ (fitted["messages"][0]["content"].toString().length(), 500);
}

namespace
{
using ChainAgentRun = ChainAgentRunFixture;

// Gives the names in body order. A body without a tools key gives an empty list, so a check that a
// name is absent passes there too; pair it with a check that some other name is present.
juce::StringArray toolNamesOf (const juce::var& body)
{
    juce::StringArray names;
    if (const auto* tools = body["tools"].getArray())
        for (const auto& t : *tools)
            names.add (t["function"]["name"].toString());
    return names;
}

/** Sets the builtinOnly preference for its lifetime. */
struct BuiltinOnlyPreference
{
    BuiltinOnlyPreference() { ui::PrefsStore::set ("builtinOnly", true); }
    // Runs even when a failed ASSERT leaves the test early, so the setting doesn't leak into later
    // tests. It writes false, not the value found at the start.
    ~BuiltinOnlyPreference() { ui::PrefsStore::set ("builtinOnly", false); }
};
} // namespace

TEST_F (ChainAgentRun, AMultiToolExchangeSendsTheResultsBackAndEndsOneTurn)
{
    // The first call carries its arguments as an object, the second as a string of JSON. Both must
    // reach the host as an object, which the unescaped arguments in the recorded events show.
    script (R"([
        {"message": {"role": "assistant", "content": "", "tool_calls": [
            {"function": {"name": "set_param", "arguments": {"target": "builtin:tair", "param": "tair_high", "value": "0.3"}}},
            {"function": {"name": "set_module", "arguments": "{\"module\": \"pitch\", \"on\": true}"}}]}},
        {"message": {"role": "assistant", "content": "Raised the air to 0.3 and switched tuning on."}}
    ])");
    host.answer = [] (const juce::String& name, const juce::var&)
    {
        return parse (name == "set_param" ? R"({"param": "tair_high", "value": "0.300"})" : R"({"ok": true, "module": "pitch"})");
    };

    const auto r = agent->run ("more air and tune it");
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (r.error, "");
    EXPECT_EQ (r.reply, "Raised the air to 0.3 and switched tuning on.");
    EXPECT_EQ (host.events, juce::StringArray ({ "begin more air and tune it",
                                                 R"(tool set_param {"target": "builtin:tair", "param": "tair_high", "value": "0.3"})",
                                                 R"(tool set_module {"module": "pitch", "on": true})",
                                                 "end Raised the air to 0.3 and switched tuning on." }));
    ASSERT_EQ (r.tools.size(), 2);
    EXPECT_EQ (juce::JSON::toString (r.tools[1], true),
               R"({"tool": "set_module", "args": {"module": "pitch", "on": true}, "result": {"ok": true, "module": "pitch"}})");
    // "turn_1" is made by RecordingChainHost::endTurn, so this shows that the run hands back the
    // entry its host returned.
    EXPECT_EQ (r.entry["id"].toString(), "turn_1");
    EXPECT_GT (r.seconds, 0.0);

    const auto bodies = chatBodies();
    ASSERT_EQ (bodies.size(), 2u);
    EXPECT_EQ (bodies[0]["messages"].size(), 2);
    EXPECT_EQ (bodies[0]["messages"][0]["role"].toString(), "system");
    EXPECT_EQ (bodies[0]["messages"][1]["content"].toString(), "more air and tune it");
    // System message and request, then the assistant message with its two calls, then one tool
    // message per call in call order: 2 + 1 + 2 = 5.
    const auto& second = bodies[1]["messages"];
    ASSERT_EQ (second.size(), 5);
    EXPECT_EQ (second[2]["role"].toString(), "assistant");
    EXPECT_EQ (second[2]["tool_calls"].size(), 2);
    // The result travels as JSON text inside the content string, hence the escaped quotes.
    EXPECT_EQ (juce::JSON::toString (second[3], true), R"({"role": "tool", "content": "{\"param\": \"tair_high\", \"value\": \"0.300\"}", "tool_name": "set_param"})");
    EXPECT_EQ (second[4]["tool_name"].toString(), "set_module");
    EXPECT_TRUE (toolNamesOf (bodies[1]).contains ("set_param"));
}

TEST_F (ChainAgentRun, CallsWrittenInTheTextOrAsBareCommandsRun)
{
    struct Case
    {
        const char* content;
        const char* event; ///< the one tool event, or nullptr for none
    };
    // In order: a call inside prose; an unknown tool; an object without arguments, passed over for
    // the complete one after it; braces and escaped quotes inside a string, which must not end the
    // object early; a bare set_param, whose target is supplied by the agent and whose full stop is
    // dropped from "3."; a bare set_module with OFF read as false and the module's case kept; then
    // three texts that must not count as calls, the last being JSON that is never closed.
    const Case cases[] = {
        { R"(Sure: {"name": "set_module", "arguments": {"module": "pitch", "on": true}} done)", R"(tool set_module {"module": "pitch", "on": true})" },
        { R"({"name": "no_such_tool", "arguments": {"module": "pitch"}})", nullptr },
        { R"({"name": "set_module"} then {"name": "set_module", "arguments": {"module": "gate", "on": false}})", R"(tool set_module {"module": "gate", "on": false})" },
        { R"({"note": "a } in \"a string\" {", "name": "set_module", "arguments": {"module": "air", "on": true}})", R"(tool set_module {"module": "air", "on": true})" },
        { "set_param tair_high 3.", R"(tool set_param {"target": "builtin:tair", "param": "tair_high", "value": "3"})" },
        { "  set_module Pitch OFF..", R"(tool set_module {"module": "Pitch", "on": false})" },
        { "set_param tair 3", nullptr },
        { "set_module pitch maybe", nullptr },
        { "{\"name\": \"set_module\", \"arguments\": {", nullptr },
    };
    for (const auto& c : cases)
    {
        host.events.clear();
        const auto steps = juce::Array<juce::var> {
            parse (R"({"message": {"role": "assistant"}})"), parse (R"({"message": {"role": "assistant", "content": "Done."}})")
        };
        // Set as a property so that JSON::toString does the escaping. The var shares its object,
        // so the change shows in steps.
        steps[0]["message"].getDynamicObject()->setProperty ("content", c.content);
        script (juce::JSON::toString (juce::var (steps), true));

        const auto r = agent->run ("tune my vocal");
        if (c.event != nullptr)
        {
            EXPECT_EQ (host.count ("tool"), 1) << c.content;
            // Index 0 is the "begin" event, so the tool call is at 1.
            EXPECT_EQ (host.events[1], juce::String (c.event)) << c.content;
            EXPECT_EQ (r.reply, "Done.") << c.content;
        }
        else
        {
            EXPECT_EQ (host.count ("tool"), 0) << c.content;
            // With no call found, the text itself is the answer, and the scripted "Done." must not
            // appear.
            EXPECT_EQ (r.reply, juce::String (c.content).trim()) << c.content;
        }
        EXPECT_TRUE (r.ok) << c.content;
    }
}

TEST_F (ChainAgentRun, ThinkBlocksAreDroppedFromTheAnswer)
{
    struct Case
    {
        const char* message;
        const char* reply;
        bool ok;
        const char* error;
    };
    // Text around a think block is joined as it stands and then trimmed. The "thinking" field is a
    // fallback for when the content leaves nothing, as with a block that is never closed. Where
    // neither yields text the run keeps asking until the steps are used up, which is why those
    // rows expect "Too many steps" and not a parsing error.
    const Case cases[] = {
        { R"({"role": "assistant", "content": "<think>the user wants air</think>\n Added air. "})", "Added air.", true, "" },
        { R"({"role": "assistant", "content": "<think>a</think>One<think>b</think> two"})", "One two", true, "" },
        { R"({"role": "assistant", "content": "<think>never closed", "thinking": ""})", "", false, "Too many steps" },
        { R"({"role": "assistant", "content": "<think>never closed", "thinking": "  From the thinking.  "})", "From the thinking.", true, "" },
        { R"({"role": "assistant", "content": 42})", "", false, "Too many steps" },
        { R"("just a string")", "", false, "Too many steps" },
    };
    for (const auto& c : cases)
    {
        script ("[{\"message\": " + juce::String (c.message) + "}]");
        host.events.clear();
        const auto r = agent->run ("add air");
        EXPECT_EQ (r.reply, c.reply) << c.message;
        EXPECT_EQ (r.ok, c.ok) << c.message;
        EXPECT_EQ (r.error, c.error) << c.message;
        EXPECT_EQ (host.count ("begin"), 1) << c.message;
        // A failed run must close its turn too, or the host would be left with one open.
        EXPECT_EQ (host.count ("end"), 1) << c.message;
    }

    // Valid JSON without a message counts as an empty answer, not as a broken one.
    script (R"([{"body": {"done": true}}])");
    const auto r = agent->run ("add air");
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "Too many steps");
}

TEST_F (ChainAgentRun, TheStepLimitEndsTheRunWithACheckedSummary)
{
    script (R"([{"message": {"role": "assistant", "content": "", "tool_calls": [
        {"function": {"name": "set_param", "arguments": {"target": "builtin:comp", "param": "comp_threshold_db", "value": "-20"}}}]}}])");
    int calls = 0;
    host.answer = [&] (const juce::String&, const juce::var&)
    {
        ++calls;
        if (calls == 1)
            return parse (R"({"error": "Unknown built-in parameter comp_threshold_db"})");
        if (calls == 2)
            return parse (R"({"param": "comp_threshold_db", "value": "-20.0 dB", "unchanged": true, "note": "Already there."})");
        // The reply says 20 dB where the value is -20.0 dB. The check has to accept that, so
        // neither the sign nor the ".0" may count as a difference.
        return parse (R"({"param": "comp_threshold_db", "value": "-20.0 dB", "reply": "Threshold at 20 dB."})");
    };

    const auto r = agent->run ("compress it");
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "Too many steps");
    // Eight is the limit when stepLimit is left alone: one request and one call per step.
    EXPECT_EQ (chatBodies().size(), 8u);
    EXPECT_EQ (r.tools.size(), 8);
    // The summary takes one sentence per call: the error of the first, the note of the second, and
    // the reply of the other six. Equal sentences are not merged.
    juce::StringArray expected { "Unknown built-in parameter comp_threshold_db", "Already there." };
    for (int i = 2; i < 8; ++i)
        expected.add ("Threshold at 20 dB.");
    EXPECT_EQ (r.reply, expected.joinIntoString (" ")); // 20 dB is what was applied, so the check keeps it
    EXPECT_EQ (host.events[host.events.size() - 1], "end " + r.reply);

    // A summary that states a value nothing applied is replaced by the list of changes.
    calls = 2;
    // The value applied is still -20.0 dB, so the 12 dB in the reply has no result behind it.
    host.answer = [&] (const juce::String&, const juce::var&) { return parse (R"({"param": "comp_threshold_db", "value": "-20.0 dB", "reply": "Threshold at 12 dB."})"); };
    agent->stepLimit = 1;
    EXPECT_EQ (agent->run ("compress it").reply, "Set comp_threshold_db to -20.0 dB.");

    agent->stepLimit = 0;
    host.events.clear();
    const auto none = agent->run ("compress it");
    EXPECT_EQ (none.error, "Too many steps");
    // With no steps allowed no tool runs, yet the turn is still opened and closed, with an empty
    // reply.
    EXPECT_EQ (host.events, juce::StringArray ({ "begin compress it", "end " }));
}

TEST_F (ChainAgentRun, ContextErrorsRetryWithHarderCompaction)
{
    // The text is what sets this answer apart. The same status with "boom" as its text ends in the
    // plain "error 500" message in RuntimeFailuresEndTheRunWithTheirError.
    const juce::String context = R"({"status": 500, "raw": "{\"error\": \"prompt exceeds the context length\"}"})";
    script ("[" + context + ", " + context + R"(, {"message": {"role": "assistant", "content": "Fits now."}}])");
    auto r = agent->run ("make it brighter");
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (r.reply, "Fits now.");
    auto bodies = chatBodies();
    ASSERT_EQ (bodies.size(), 3u);
    // The third attempt went out at level 2: tool descriptions cut to 140 characters.
    int longest = 0;
    for (const auto& tool : *bodies[2]["tools"].getArray())
        longest = juce::jmax (longest, tool["function"]["description"].toString().length());
    // The descriptions start at 300 characters and level 2 cuts them to 140, so two context errors
    // raised the level by two, one for each error.
    EXPECT_EQ (longest, 140);

    script ("[" + context + "]");
    host.events.clear();
    r = agent->run ("make it brighter");
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "That one was too long for the local AI. Try asking it in fewer words.");
    EXPECT_EQ (r.reply, "");
    EXPECT_TRUE (r.tools.isEmpty());
    // The context error now repeats without end: the first attempt and three more go out, then the
    // run gives up.
    EXPECT_EQ (chatBodies().size(), 4u);
    EXPECT_EQ (host.events, juce::StringArray ({ "begin make it brighter", "end " }));
}

TEST_F (ChainAgentRun, RuntimeFailuresEndTheRunWithTheirError)
{
    struct Case
    {
        const char* steps;
        const char* error;
    };
    // A bad status is reported by its number, without the raw text. An answer that can't be used
    // as JSON gets one fixed sentence whatever it held.
    const Case cases[] = {
        { R"([{"status": 404, "raw": "model not found"}])", "The local AI couldn't answer that (error 404)." },
        { R"([{"status": 500, "raw": "boom"}])", "The local AI couldn't answer that (error 500)." },
        { R"([{"raw": "garbage"}])", "Local AI returned non-JSON" },
        { R"([{"huge": 1100000}])", "Local AI returned non-JSON" },
    };
    for (const auto& c : cases)
    {
        script (c.steps);
        host.events.clear();
        const auto r = agent->run ("add reverb");
        EXPECT_FALSE (r.ok) << c.steps;
        EXPECT_EQ (r.error, c.error) << c.steps;
        EXPECT_EQ (r.reply, "") << c.steps;
        EXPECT_EQ (host.events, juce::StringArray ({ "begin add reverb", "end " })) << c.steps;
    }

    agent->endpoint = "http://127.0.0.1:" + juce::String (freePort()) + "/api/chat";
    EXPECT_EQ (agent->run ("add reverb").error, "Local AI isn't set up yet. Set it up in Settings.");
}

TEST_F (ChainAgentRun, ToolsAreFilteredAndUnofferedCallsRunNothing)
{
    const auto answer = R"({"message": {"role": "assistant", "content": "Ok."}})";
    script (juce::String ("[") + answer + "]");
    agent->run ("add a compressor");
    auto names = toolNamesOf (chatBodies()[0]);
    // The wording of the request decides: "add a compressor" leaves shape_sound out, while
    // "smoother and darker" below brings it in and adds a hint to the system message.
    EXPECT_FALSE (names.contains ("shape_sound"));
    EXPECT_TRUE (names.contains ("add_plugin"));

    script (juce::String ("[") + answer + "]");
    agent->run ("make the reverb smoother and darker");
    const auto smooth = chatBodies()[0];
    EXPECT_TRUE (toolNamesOf (smooth).contains ("shape_sound"));
    EXPECT_TRUE (smooth["messages"][0]["content"].toString().contains ("\n- This request has sound words"));

    {
        // The block ends the preference here, so the placement question further down runs with it
        // off again.
        BuiltinOnlyPreference builtinOnly;
        // Three awkward calls in one step: a tool that the preference has removed, a call without
        // a name, and a set_module whose arguments are an array. Only the last one runs, with an
        // empty object for its arguments.
        script (R"([{"message": {"role": "assistant", "content": "", "tool_calls": [
            {"function": {"name": "add_plugin", "arguments": {"plugin": "Big Verb"}}},
            {"function": {"arguments": {"plugin": "Big Verb"}}},
            {"function": {"name": "set_module", "arguments": [1, 2]}}]}},
            {"message": {"role": "assistant", "content": "Used the built-in reverb."}}])");
        host.events.clear();
        const auto r = agent->run ("add a reverb plugin");
        const auto bodies = chatBodies();
        ASSERT_EQ (bodies.size(), 2u);
        names = toolNamesOf (bodies[0]);
        for (const auto* pluginTool : { "find_plugins", "add_plugin", "replace_plugin", "remove_plugin" })
            EXPECT_FALSE (names.contains (pluginTool)) << pluginTool;
        EXPECT_EQ (host.events, juce::StringArray ({ "begin add a reverb plugin", "tool set_module {}", "end Used the built-in reverb." }));
        // Refused calls are left out of the run's record, though the model is still told about
        // them.
        EXPECT_EQ (r.tools.size(), 1);
        const auto& sent = bodies[1]["messages"];
        // Indexes 0 to 2 are the system message, the request and the assistant message, so 3 and 4
        // answer the first two calls. The nameless call leaves two spaces in its text.
        EXPECT_EQ (sent[3]["content"].toString(), R"({"error": "Tool add_plugin is not available"})");
        EXPECT_EQ (sent[4]["content"].toString(), R"({"error": "Tool  is not available"})");
    }

    // A placement question: no tools in the body, and a call the model makes anyway runs nothing.
    script (R"([{"message": {"role": "assistant", "content": "", "tool_calls": [{"function": {"name": "set_module", "arguments": {"module": "deesser", "on": true}}}]}},
                {"message": {"role": "assistant", "content": "After the EQ."}}])");
    host.events.clear();
    const auto r = agent->run ("where should I put the de-esser?");
    EXPECT_FALSE (chatBodies()[0].getDynamicObject()->hasProperty ("tools"));
    EXPECT_TRUE (chatBodies()[0]["messages"][0]["content"].toString().endsWith ("Answer in one short sentence about where it goes in a vocal chain.\n"));
    EXPECT_EQ (host.count ("tool"), 0);
    EXPECT_EQ (r.reply, "After the EQ.");

    // With the runtime gone the fixed sentence answers.
    agent->endpoint = "http://127.0.0.1:" + juce::String (freePort()) + "/api/chat";
    const auto stopped = agent->run ("where should I put the de-esser?");
    // A placement question survives a missing runtime: ok stays true and the error empty, where
    // "add reverb" in the test before gets the "isn't set up" error.
    EXPECT_TRUE (stopped.ok);
    EXPECT_EQ (stopped.error, "");
    EXPECT_EQ (stopped.reply, "Put the KIV De-Esser after the Pro Q and before the 1176, so the esses are tamed before they get louder.");
}

TEST_F (ChainAgentRun, AtMostEightCallsRunPerStepAndResultsAreCut)
{
    juce::Array<juce::var> calls;
    // Two calls more than a step may run, so the last two must be dropped.
    for (int i = 0; i < 10; ++i)
        calls.add (parse (R"({"function": {"name": "list_chain", "arguments": {}}})"));
    auto first = parse (R"({"message": {"role": "assistant", "content": ""}})");
    first["message"].getDynamicObject()->setProperty ("tool_calls", calls);
    script ("[" + juce::JSON::toString (first, true) + R"(, {"message": {"role": "assistant", "content": "Listed."}}])");
    host.answer = [] (const juce::String&, const juce::var&)
    {
        auto* o = new juce::DynamicObject();
        // Six characters a thousand times makes 6000, longer than either cut made on the way to
        // the model.
        o->setProperty ("chain", juce::String::repeatedString ("gate, ", 1000));
        return juce::var (o);
    };
    const auto r = agent->run ("what is on my chain");
    EXPECT_EQ (host.count ("tool"), 8);
    EXPECT_EQ (r.tools.size(), 8);
    EXPECT_EQ (r.tools[0]["result"]["chain"].toString().length(), 6000); // the record keeps the whole result
    const auto sent = chatBodies()[1]["messages"];
    // System message and request, the assistant message, and a result for each of the eight calls
    // that ran. The two dropped calls get no message, so index 10 is the newest result and has the
    // full 1600 rather than a third.
    EXPECT_EQ (sent.size(), 2 + 1 + 8);
    EXPECT_EQ (sent[10]["content"].toString().length(), 1600 + 4); // cut to 3000 when kept, then by the body's level
}

TEST_F (ChainAgentRun, AShapeSoundReplyIsTheFinalReply)
{
    // The model's closing words claim a 9 dB cut that the tool didn't report. The tool's own reply
    // must win over them.
    script (R"([{"message": {"role": "assistant", "content": "", "tool_calls": [{"function": {"name": "shape_sound", "arguments": {"target": "reverb", "idea": "darker"}}}]}},
                {"message": {"role": "assistant", "content": "I cut 9 dB of highs."}}])");
    host.answer = [] (const juce::String&, const juce::var&) { return parse (R"({"param": "verb_damp", "value": "6.0 kHz", "reply": "Darkened the reverb."})"); };
    const auto r = agent->run ("make the reverb darker");
    EXPECT_TRUE (r.ok);
    EXPECT_EQ (r.reply, "Darkened the reverb.");
    EXPECT_EQ (host.events[host.events.size() - 1], "end Darkened the reverb.");
}

TEST_F (ChainAgentRun, CancellingDuringAToolEndsTheRunBeforeTheNextStep)
{
    script (R"([{"message": {"role": "assistant", "content": "", "tool_calls": [{"function": {"name": "list_chain", "arguments": {}}}]}}])");
    // Raises the flag while the tool is still running, so the call itself completes and is
    // recorded; the run has to notice before it sends a second request.
    host.onTool = [this] { agent->cancelFlag.store (true); };
    const auto r = agent->run ("list it");
    EXPECT_FALSE (r.ok);
    EXPECT_EQ (r.error, "Cancelled");
    EXPECT_EQ (chatBodies().size(), 1u);
    EXPECT_EQ (r.tools.size(), 1);
    // A tool did run, but its {"ok": true} names no parameter, so the summary has no change to
    // list.
    EXPECT_EQ (r.reply, "Nothing changed.");
    EXPECT_EQ (host.count ("end"), 1);

    // The next run clears the flag.
    host.onTool = nullptr;
    script (R"([{"message": {"role": "assistant", "content": "Fine."}}])");
    EXPECT_TRUE (agent->run ("list it").ok);
}

namespace
{
/** A local model that counts as ready, so that the processor lets its agent run. */
class AgentRunReadyModel final : public ai::LocalModel
{
public:
    AgentRunReadyModel() { ready.store (true); }
};

// Adds a real processor whose own agent works on the real chain host. The fixture's agent and
// recording host still exist, but here that agent just lends its endpoint, so host.events stays
// empty and the tests read parameter values instead.
class ChainAgentRunProcessor : public ChainAgentRunFixture
{
protected:
    void SetUp() override
    {
        ChainAgentRunFixture::SetUp();
        processor = std::make_unique<ZarvikProcessor>();
        processor->setLocalModel (std::make_shared<AgentRunReadyModel>());
        processor->getChainHost();
        auto processorAgent = processor->getChainAgent();
        processorAgent->endpoint = agent->endpoint;
        processorAgent->promptSource = agentRunPrompt;
        processorAgent->toolSource = agentRunTools;
    }

    void TearDown() override
    {
        processor.reset();
        ChainAgentRunFixture::TearDown();
    }

    // Gives the parameter in its own units, such as dB, not scaled to 0..1. The id must exist,
    // since getRawParameterValue returns null for an unknown one and the result is dereferenced at
    // once.
    float plain (const char* id) const { return processor->getState().getRawParameterValue (id)->load(); }

    std::unique_ptr<ZarvikProcessor> processor;
};
} // namespace

TEST_F (ChainAgentRunProcessor, ARunOnTheRealChainHostIsUndoneAsOneStep)
{
    script (R"([
        {"message": {"role": "assistant", "content": "", "tool_calls": [
            {"function": {"name": "set_param", "arguments": {"target": "builtin:comp", "param": "comp_threshold_db", "value": "-30"}}},
            {"function": {"name": "set_module", "arguments": {"module": "comp", "on": false}}}]}},
        {"message": {"role": "assistant", "content": "The 1176 is off with its threshold at -30 dB."}}
    ])");
    const auto threshold = plain ("comp_threshold_db");
    const auto on = plain ("comp_on");
    // If the threshold already stood at -30, the checks after the run and after the undo would
    // pass without anything having happened. The next line guards the on switch in the same way.
    ASSERT_NE (threshold, -30.0f);
    ASSERT_GT (on, 0.5f);

    juce::var outcome;
    ASSERT_TRUE (processor->askChainAgent ("set the compressor threshold to -30", [&] (juce::var v) { outcome = v; }));
    // The answer arrives through the callback while the message loop is pumped; outcome stays void
    // until then, which makes it the signal to stop.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! outcome.isVoid(); }, 10000));

    EXPECT_TRUE ((bool) outcome["ok"]) << juce::JSON::toString (outcome);
    EXPECT_EQ (outcome["reply"].toString(), "The 1176 is off with its threshold at -30 dB.");
    EXPECT_EQ (outcome["tools"].size(), 2);
    EXPECT_EQ (outcome["entry"]["request"].toString(), "set the compressor threshold to -30");
    EXPECT_FLOAT_EQ (plain ("comp_threshold_db"), -30.0f);
    EXPECT_LT (plain ("comp_on"), 0.5f);

    // One undo must bring back both values, although two separate tool calls changed them.
    processor->getChainHost()->undoLastTurn();
    // Gives messages posted by the undo time to be handled before the values are read.
    runMessageLoopFor (50);
    EXPECT_FLOAT_EQ (plain ("comp_threshold_db"), threshold);
    EXPECT_GT (plain ("comp_on"), 0.5f);
}

TEST_F (ChainAgentRunProcessor, DestroyingTheProcessorDuringAStalledRequestReturnsInTime)
{
    // The answer is held back for 20 seconds, far beyond the 1500 ms allowed below, so destruction
    // can't pass by waiting it out.
    script (R"([{"delay_ms": 20000}])");
    // Shared and captured by value, so a callback that came late would still have a valid counter
    // to raise.
    auto calls = std::make_shared<int> (0);
    ASSERT_TRUE (processor->askChainAgent ("add a delay", [calls] (juce::var) { ++*calls; }));
    // The run opens its turn on the message thread, then waits for the stalled runtime.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! chatBodies().empty(); }, 10000));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    processor.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1500.0);
    // Pumps the loop once more so that a callback posted during destruction would run and be
    // counted.
    runMessageLoopFor (50);
    EXPECT_EQ (*calls, 0);
}

} // namespace zarvik::test
