/*
 * Exercises an ask from the editor's native function to the answer callback, with the chain agent
 * talking HTTP to a local scripted server. The agent works on its own thread and its answer is
 * delivered while the test pumps the message loop, so each test has to keep that loop running
 * until the callback has fired. The fixture starts the server first, because the agent's endpoint
 * is built from the port it gets, and opens the editor last.
 */
#include "ai/ChainAgent.h"
#include "ai/LocalModelTestSupport.h"
#include "processor/ProcessorTestSupport.h"
#include "support/EditorTesting.h"
#include "support/MessageLoop.h"
#include "ui/PlimFxEditor.h"

#include <gtest/gtest.h>

#include <memory>

namespace zarvik::test
{
namespace
{
/** An editor whose processor's chain agent asks a model runtime stand-in on 127.0.0.1 with
    scripted answers: one tool call that switches the tape on, then a reply. */
class EditorHostAgentTest : public LocalModelFixture
{
protected:
    void SetUp() override
    {
        LocalModelFixture::SetUp();
        const auto steps = juce::JSON::parse (R"([
            {"message": {"role": "assistant", "content": "", "tool_calls": [
                {"function": {"name": "set_module", "arguments": {"module": "tape", "on": true}}}]}},
            {"message": {"role": "assistant", "content": "Switched the tape on."}}
        ])");
        const int port = startStandIn ("runtime", object ({ { "chat_steps", steps } }));
        // A fatal failure in SetUp makes GoogleTest skip the test body but still run TearDown,
        // which copes with an editor that was never opened.
        ASSERT_GT (port, 0);

        auto& processor = world.processor;
        processor.setLocalModel (std::make_shared<ReadyLocalModel>());
        processor.getChainHost();
        auto agent = processor.getChainAgent();
        ASSERT_NE (agent, nullptr);
        agent->endpoint = "http://127.0.0.1:" + juce::String (port) + "/api/chat";
        agent->timeoutMs = 5000; // generous: a loaded machine may answer slowly
        // Starts from off, so that the scripted tool call is a visible change from 0 to 1 and an
        // undo has 0 to return to.
        setParam (processor, "tape_on", 0.0f);
        editor = world.open();
    }

    void TearDown() override
    {
        // Gives a running agent up to 10 seconds to finish before the editor and the base fixture
        // go. The result is ignored, so teardown goes on after a timeout too.
        runMessageLoopUntil ([this] { return ! world.processor.isAgentBusy(); }, 10000);
        editor.reset();
        LocalModelFixture::TearDown();
    }

    /** Asks through the native function; the answer lands in `answers`. */
    void ask (const juce::String& text, std::vector<juce::var>& answers)
    {
        // The var built from this pointer takes shared ownership, so there is no delete here.
        auto* payload = new juce::DynamicObject();
        payload->setProperty ("text", text);
        // The callback keeps a reference to the vector, which therefore has to outlive the answer.
        editor->handleKivHost ({ juce::var ("agentAsk"), juce::var (payload) }, [&answers] (juce::var answer) { answers.push_back (answer); });
    }

    EditorBridgeWorld world;
    std::unique_ptr<ui::PlimFxEditor> editor;
};
} // namespace

TEST_F (EditorHostAgentTest, AnAskIsAnsweredWhenTheAgentIsDoneAndASecondIsBusyAtOnce)
{
    std::vector<juce::var> first, second;
    ask ("put the tape on", first);
    EXPECT_TRUE (first.empty()); // the agent runs on its own thread
    EXPECT_TRUE ((bool) callKivHost (*editor, "agentBusy"));

    ask ("and more air", second);
    // The refusal is already there without the message loop having run, unlike the first ask's
    // answer.
    ASSERT_EQ (second.size(), 1u);
    EXPECT_FALSE ((bool) second[0]["ok"]);
    EXPECT_EQ (second[0]["error"].toString(), "The AI is still working on the last request");

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! first.empty(); }, 15000));
    // A little more loop time lets a second callback for the same ask show up before the counts
    // are checked.
    runMessageLoopFor (30);
    ASSERT_EQ (first.size(), 1u);
    EXPECT_EQ (second.size(), 1u);
    EXPECT_EQ (first[0]["entry"]["request"].toString(), "put the tape on");
    EXPECT_TRUE (first[0]["tools"].isArray());
    EXPECT_EQ (world.processor.getState().getRawParameterValue ("tape_on")->load(), 1.0f);
    EXPECT_FALSE ((bool) callKivHost (*editor, "agentBusy"));

    // The page heard of the new turn before the answer came.
    const auto histories = EditorBridgeWorld::events (*editor, "kivAgentHistory");
    ASSERT_FALSE (histories.empty());
    EXPECT_EQ (histories.back()[0]["request"].toString(), "put the tape on");
    EXPECT_EQ (callKivHost (*editor, "agentHistory")[0]["request"].toString(), "put the tape on");

    EXPECT_FALSE (callKivHost (*editor, "agentUndo").hasProperty ("error"));
    EXPECT_EQ (world.processor.getState().getRawParameterValue ("tape_on")->load(), 0.0f);
}

TEST_F (EditorHostAgentTest, TheAnswerArrivesEvenWhenTheEditorClosedMeanwhile)
{
    std::vector<juce::var> answers;
    ask ("put the tape on", answers);
    // Closes the editor while the ask is pending. The callback refers to the local vector and not
    // to the editor, so it can still be called.
    editor.reset();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! answers.empty(); }, 15000));
    EXPECT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0]["entry"]["request"].toString(), "put the tape on");
}

} // namespace zarvik::test
