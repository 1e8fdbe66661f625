#pragma once

#include "ai/ChainAgent.h"
#include "ai/LocalModelTestSupport.h"

#include <functional>
#include <memory>

namespace zarvik::test
{

/** A chain host that records every call in order ("begin <request>", "tool <name> <args>",
    "end <reply>") and answers tools from `answer` ({"ok": true} when unset). */
class RecordingChainHost final : public ai::ChainHost
{
public:
    juce::var callTool (const juce::String& name, const juce::var& args) override
    {
        events.add ("tool " + name + " " + juce::JSON::toString (args, true));
        if (onTool)
            onTool();
        if (answer)
            return answer (name, args);
        auto* ok = new juce::DynamicObject();
        ok->setProperty ("ok", true);
        return juce::var (ok);
    }

    void beginTurn (const juce::String& request) override { events.add ("begin " + request); }

    juce::var endTurn (const juce::String& reply) override
    {
        events.add ("end " + reply);
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", "turn_1");
        entry->setProperty ("reply", reply);
        return juce::var (entry);
    }

    /** How many recorded events begin with `prefix`. */
    int count (const juce::String& prefix) const
    {
        int n = 0;
        for (const auto& e : events)
            n += e.startsWith (prefix) ? 1 : 0;
        return n;
    }

    juce::StringArray events;
    std::function<juce::var (const juce::String&, const juce::var&)> answer;
    std::function<void()> onTool;
};

/** A tool list in the runtime's function form: eight tools with 300-character descriptions;
    set_param's "param" has no description. */
inline juce::var agentRunTools()
{
    juce::Array<juce::var> tools;
    for (const auto* name : { "list_chain", "set_param", "set_module", "shape_sound", "find_plugins", "add_plugin", "replace_plugin", "remove_plugin" })
    {
        auto* target = new juce::DynamicObject();
        target->setProperty ("type", "string");
        target->setProperty ("description", juce::String::repeatedString ("t", 120));
        auto* param = new juce::DynamicObject();
        param->setProperty ("type", "string");
        auto* properties = new juce::DynamicObject();
        properties->setProperty ("target", juce::var (target));
        properties->setProperty ("param", juce::var (param));
        auto* parameters = new juce::DynamicObject();
        parameters->setProperty ("type", "object");
        parameters->setProperty ("properties", juce::var (properties));
        auto* function = new juce::DynamicObject();
        function->setProperty ("name", name);
        function->setProperty ("description", (juce::String (name) + " ").paddedRight ('d', 300));
        function->setProperty ("parameters", juce::var (parameters));
        auto* tool = new juce::DynamicObject();
        tool->setProperty ("type", "function");
        tool->setProperty ("function", juce::var (function));
        tools.add (juce::var (tool));
    }
    return tools;
}

/** A system prompt that tells its level and shrinks as the level rises. */
inline juce::String agentRunPrompt (const juce::String& request, int level)
{
    return ("Rack rules for \"" + request + "\" at level " + juce::String (level) + ".").paddedRight ('r', 2000 - 300 * juce::jmin (level, 5));
}

/** A model runtime stand-in whose /api/chat answers come from a script, and an agent over a
    recording host that asks it. */
class ChainAgentRunFixture : public LocalModelFixture
{
protected:
    void SetUp() override
    {
        LocalModelFixture::SetUp();
        port = startStandIn ("runtime", object ({ { "chat_steps", juce::Array<juce::var>() } }));
        ASSERT_GT (port, 0);
        agent = std::make_unique<ai::ChainAgent> (&host, juce::String());
        agent->endpoint = "http://127.0.0.1:" + juce::String (port) + "/api/chat";
        agent->timeoutMs = 5000; // generous: a loaded machine may answer slowly
        agent->promptSource = agentRunPrompt;
        agent->toolSource = agentRunTools;
    }

    void TearDown() override
    {
        agent.reset();
        LocalModelFixture::TearDown();
    }

    /** Sets the answers of the coming /api/chat requests (JSON text of an array of steps) and
        forgets the requests served so far. */
    void script (const juce::String& stepsJson)
    {
        requestsFile ("runtime").deleteFile();
        const auto steps = juce::JSON::parse (stepsJson);
        ASSERT_TRUE (steps.isArray()) << stepsJson;
        writeConfig ("runtime", object ({ { "chat_steps", steps } }));
    }

    /** The chat bodies the stand-in received, oldest first. */
    std::vector<juce::var> chatBodies() const
    {
        std::vector<juce::var> bodies;
        for (const auto& r : requestsOf ("runtime"))
            if (r["path"].toString() == "/api/chat")
                bodies.push_back (juce::JSON::parse (r["body"].toString()));
        return bodies;
    }

    static juce::var parse (const juce::String& json) { return juce::JSON::parse (json); }

    int port = 0;
    RecordingChainHost host;
    std::unique_ptr<ai::ChainAgent> agent;
};

} // namespace zarvik::test
