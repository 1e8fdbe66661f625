/*
 * Compares the tool list from chainAgentTools() with a golden JSON file and checks single tools
 * built by toolSchemaJson(). Golden entries are flat (name, required, properties), so the first
 * test walks both lists by index and unwraps each tool through its function and parameters levels.
 * toolKeysOf() and toolJsonText() turn the JSON into ordered key lists and one-line text, which
 * makes key order part of what is checked. The later tests cover empty arrays, exact wording and
 * unparsable property text.
 */
#include "ai/ChainAgent.h"

#include <gtest/gtest.h>

using namespace zarvik::ai;

namespace
{
juce::var goldenAgentTools()
{
    // A missing or unparsable file gives a void var here rather than an error, so the caller has
    // to check isArray() before indexing.
    return juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tests/ai/golden/chain_agent_tools.json"));
}

juce::StringArray toolKeysOf (const juce::var& object)
{
    juce::StringArray keys;
    // Anything but an object yields an empty list. Properties come out in insertion order and
    // StringArray compares by position, so swapped keys count as a difference.
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

juce::String toolJsonText (const juce::var& v)
{
    return juce::JSON::toString (v, true);
}
} // namespace

TEST (ChainAgentPromptTools, MatchTheGoldenSchemaFieldByField)
{
    const auto golden = goldenAgentTools();
    ASSERT_TRUE (golden.isArray());
    // The loop pairs tools by index, so both sizes are asserted first; a new tool needs a golden
    // entry at the same position.
    ASSERT_EQ (golden.size(), 24);

    const auto tools = chainAgentTools();
    ASSERT_TRUE (tools.isArray());
    ASSERT_EQ (tools.size(), 24);

    for (int i = 0; i < 24; ++i)
    {
        const auto& want = golden[i];
        const auto& tool = tools[i];
        const auto name = want["name"].toString();
        SCOPED_TRACE (name.toStdString());

        EXPECT_EQ (toolKeysOf (tool), juce::StringArray ({ "type", "function" }));
        EXPECT_EQ (tool["type"].toString(), "function");
        const auto function = tool["function"];
        EXPECT_EQ (toolKeysOf (function), juce::StringArray ({ "name", "description", "parameters" }));
        EXPECT_EQ (function["name"].toString(), name);
        EXPECT_TRUE (function["description"].toString().isNotEmpty());

        const auto parameters = function["parameters"];
        EXPECT_EQ (toolKeysOf (parameters), juce::StringArray ({ "type", "properties", "required" }));
        EXPECT_EQ (parameters["type"].toString(), "object");
        ASSERT_TRUE (parameters["required"].isArray());
        EXPECT_EQ (toolJsonText (parameters["required"]), toolJsonText (want["required"]));

        const auto properties = parameters["properties"];
        ASSERT_TRUE (properties.isObject());
        EXPECT_EQ (toolKeysOf (properties), toolKeysOf (want["properties"]));
        for (const auto& key : toolKeysOf (want["properties"]))
        {
            SCOPED_TRACE (key.toStdString());
            const auto have = properties[juce::Identifier (key)];
            const auto expected = want["properties"][juce::Identifier (key)];
            EXPECT_EQ (have["type"].toString(), expected["type"].toString());
            // A key absent on both sides gives the same text twice and passes; an enum or items on
            // one side alone, or with other content, fails.
            EXPECT_EQ (toolJsonText (have["enum"]), toolJsonText (expected["enum"]));
            EXPECT_EQ (toolJsonText (have["items"]), toolJsonText (expected["items"]));
            // A parameter's keys come in the order type, description, enum, items.
            auto wanted = toolKeysOf (expected);
            // The description wording is not compared with the golden file; its key only joins the
            // wanted list at index 1, so type, enum becomes type, description, enum.
            if (have.hasProperty ("description"))
                wanted.insert (1, "description");
            EXPECT_EQ (toolKeysOf (have), wanted);
        }
    }
}

TEST (ChainAgentPromptTools, EdgeCasesOfTheList)
{
    const auto tools = chainAgentTools();
    auto find = [&] (const char* name)
    {
        for (const auto& t : *tools.getArray())
            if (t["function"]["name"].toString() == name)
                return t["function"];
        return juce::var();
    };

    // Empty "required" arrays are arrays, not missing keys.
    EXPECT_EQ (toolJsonText (find ("list_chain")["parameters"]["required"]), "[]");
    EXPECT_EQ (toolJsonText (find ("add_bus")["parameters"]["required"]), "[]");
    EXPECT_EQ (toolJsonText (find ("list_chain")["parameters"]["properties"]), "{}");

    // add_bus requires no argument itself, yet an entry of its buses array must name an effect.
    EXPECT_EQ (toolJsonText (find ("add_bus")["parameters"]["properties"]["buses"]["items"]["required"]), "[\"effect\"]");
    EXPECT_EQ (toolKeysOf (find ("set_key")["parameters"]["properties"]), juce::StringArray ({ "key", "scale", "target" }));

    // The texts the model is told word for word.
    EXPECT_EQ (find ("list_params")["description"].toString(),
               "List the parameters of one module or hosted slot with current values, units and ranges.");
    EXPECT_EQ (find ("set_module")["description"].toString(), "Turn a built-in module on or off.");
    EXPECT_EQ (find ("restore_module")["description"].toString(), "Remove the plugin replacing a built-in module and bring the built-in back.");

    // A fresh array on every call: changing one leaves the next untouched.
    tools[0]["function"].getDynamicObject()->setProperty ("name", "changed");
    // Vars share one reference-counted object, so a list cached between calls would show the
    // changed name here. The local list keeps that name, which is why the list_chain lookups come
    // before the change.
    EXPECT_EQ (chainAgentTools()[0]["function"]["name"].toString(), "list_chain");
    // rename_bus is run by the chain host but never offered.
    EXPECT_TRUE (find ("rename_bus").isVoid());
}

TEST (ChainAgentPromptTools, OneToolFromItsParts)
{
    // b stands before a in the property text and must stay so in the result: keys are not sorted.
    const auto tool = toolSchemaJson ("probe", "Says hello.", R"({"b": {"type": "integer"}, "a": {"type": "string"}})", { "b" });
    EXPECT_EQ (toolJsonText (tool), R"({"type": "function", "function": {"name": "probe", "description": "Says hello.", "parameters": {"type": "object", "properties": {"b": {"type": "integer"}, "a": {"type": "string"}}, "required": ["b"]}}})");

    // Property text that is not an object gives a tool without parameters rather than a broken one.
    const auto broken = toolSchemaJson ("probe", "x", "[1, 2", {});
    EXPECT_EQ (toolJsonText (broken["function"]["parameters"]), R"({"type": "object", "properties": {}, "required": []})");
}
