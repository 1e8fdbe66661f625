/*
 * Describes to the model the tools it can call, as the JSON a chat request carries. A static table
 * holds one row per tool: name, description, parameter schema as text, and required parameters.
 * chainAgentTools goes through the table in order and has toolSchemaJson turn each row into nested
 * objects. Nothing here runs a tool; a row only tells the model what may be called and with which
 * arguments.
 */
#include "ai/ChainAgent.h"

namespace zarvik::ai
{

// Builds the nested object for a single tool: an outer object of type "function", inside it the
// name, the description and the parameters, and inside those the properties and the required
// names. For find_plugins that gives one property, query, of type string, and a required list
// holding "query".
juce::var toolSchemaJson (const juce::String& name, const juce::String& description, const juce::String& propertiesJson,
                          const juce::StringArray& required)
{
    // A property text that does not parse to an object would give the model a tool it cannot
    // call correctly; it is offered without parameters instead.
    auto properties = juce::JSON::parse (propertiesJson);
    // Text that fails to parse gives a var without an object, and an empty object takes its place,
    // so "properties" is an object in each result. No error is reported; if a tool reaches the
    // model without its parameters, the JSON text of its row is the place to look.
    if (! properties.isObject())
        properties = juce::var (new juce::DynamicObject());

    // An empty list still gives "required" as an empty array rather than leaving it out, as with
    // list_chain and add_bus.
    juce::Array<juce::var> requiredNames;
    for (const auto& r : required)
        requiredNames.add (r);

    // The objects are built from the inside out: each is complete before it is wrapped in a var
    // and set on the next one. The var holds the reference that keeps it alive, so a raw pointer
    // made here must end up in one.
    auto* parameters = new juce::DynamicObject();
    parameters->setProperty ("type", "object");
    // Limits bind only as far as the schema spells them out. scale in set_key has an enum, while
    // the range -1 to 4 for send in send_module stands in its description alone, so a call with 7
    // still fits the schema.
    parameters->setProperty ("properties", properties);
    parameters->setProperty ("required", juce::var (requiredNames));

    auto* function = new juce::DynamicObject();
    function->setProperty ("name", name);
    function->setProperty ("description", description);
    function->setProperty ("parameters", juce::var (parameters));

    auto* tool = new juce::DynamicObject();
    tool->setProperty ("type", "function");
    tool->setProperty ("function", juce::var (function));
    return juce::var (tool);
}

namespace
{
// One tool as plain text, so that the table needs no JUCE objects while static data is set up. The
// JSON is not looked at until chainAgentTools runs, so a mistake in it shows then and not when the
// program is built.
struct AgentToolRow
{
    // The name the model calls the tool by. Names also occur inside other texts: descriptions
    // point to list_chain, set_param, set_module and add_plugin, and the system prompt speaks of
    // list_params, find_plugins and add_plugin. A renamed tool needs those texts changed with it,
    // or the model is sent to a tool that is not in the list.
    const char* name;
    // Carries the rules a schema type can't express, and the difference between tools that look
    // alike: set_module bypasses a unit, remove_module takes it out of the rack; bus_power keeps a
    // bus in place, delete_bus does not. A change to one of such a pair may call for a matching
    // change to the other.
    const char* description;
    // JSON text of an object whose keys are the parameters; "{}" stands for a tool without any.
    // The rows use raw string literals, so quotes need no backslash, but a closing round bracket
    // followed at once by a double quote ends the literal: a description in here can't finish with
    // such a bracket.
    const char* properties;
    // Each name here must also be a key in properties; toolSchemaJson does not check it.
    // Parameters left out are optional, such as after in add_plugin, whose description says that
    // leaving it out means the end. The list only refers to an array that lives as long as its row
    // in the static table, and copying the list doesn't copy the names, so rows belong in that
    // table and are not to be assembled at run time.
    std::initializer_list<const char*> required;
};

// The model reads these; the run loop filters the list and the request builder cuts the
// descriptions, so the first sentence of each carries the point.
const AgentToolRow agentToolRows[] {
    { "list_chain",
      "Show the current vocal chain in processing order: the built-in modules (on or off) and the hosted plugins that replace "
      "or follow them, with their slot numbers.",
      R"({})",
      {} },
    { "list_params",
      "List the parameters of one module or hosted slot with current values, units and ranges.",
      R"({"target": {"type": "string", "description": "builtin:<module> such as builtin:eq or builtin:comp, slot:<n>, or a hosted plugin's name"},
          "filter": {"type": "string", "description": "Optional words to match in parameter names"}})",
      { "target" } },
    { "set_param",
      "Set one parameter. Values are in display units (dB, Hz, ms, %, ratio) or a choice name such as Bell, On or 1/4.",
      R"({"target": {"type": "string", "description": "builtin:<module>, a loaded plugin's name, or slot:<n>"},
          "param": {"type": "string", "description": "Parameter id or name, such as comp_ratio, curve_b2_gain, Input or Band 2 Gain"},
          "value": {"type": "string", "description": "The new value as display text, a number or a choice name"}})",
      { "target", "param", "value" } },
    { "shape_sound",
      "Change how a loaded plugin sounds using its own controls: darker, smoother, bigger, less muddy, less busy.",
      R"({"target": {"type": "string", "description": "reverb, delay, slot:<n> or a loaded plugin's name"},
          "idea": {"type": "string", "description": "The user's own sound words"}})",
      { "target", "idea" } },
    { "send_module",
      "Put a built-in unit on a parallel send (1-4 are SEND A-D; a new send takes the first free one) or back into the main "
      "chain (0). Units on a send are wet only; set the send's level with set_param send<g>_level.",
      R"({"module": {"type": "string", "description": "A unit id such as verb224, echo201, ce1 or width, or a copy such as verb224x2"},
          "send": {"type": "integer", "description": "1-4 = SEND A-D, 0 = back to the main chain, -1 = a new send"}})",
      { "module", "send" } },
    { "set_module",
      "Turn a built-in module on or off.",
      R"({"module": {"type": "string", "description": "pitch, gate, eq, comp, deesser, sat, width, delay, verb, demon, ..."},
          "on": {"type": "boolean"}})",
      { "module", "on" } },
    { "find_plugins",
      "Search the plugins installed on this computer by name, maker or type (such as compressor, Waves, Pro-Q).",
      R"({"query": {"type": "string"}})",
      { "query" } },
    { "replace_module",
      "Put an installed plugin in place of a built-in module, for example Pro-Q 3 instead of the eq or CLA-76 instead of comp. "
      "It processes at that module's spot.",
      R"({"module": {"type": "string", "description": "A built-in module name from builtin_order: eq, comp, comp2, deesser, air, limiter, delay, verb, pitch, gate"},
          "plugin": {"type": "string", "description": "The installed plugin's name"}})",
      { "module", "plugin" } },
    { "restore_module",
      "Remove the plugin replacing a built-in module and bring the built-in back.",
      R"({"module": {"type": "string"}})",
      { "module" } },
    { "add_plugin",
      "Insert an installed plugin into the chain right after a module. There are 16 hosted slots in all.",
      R"({"plugin": {"type": "string", "description": "The plugin's name"},
          "after": {"type": "string", "description": "A module or plugin name to follow, number 3 for after the third effect, before <name>, or start; left out means the end"}})",
      { "plugin" } },
    { "replace_plugin",
      "Swap the plugin in a hosted slot for another installed plugin, keeping its place in the chain.",
      R"({"slot": {"type": "integer"}, "plugin": {"type": "string"}})",
      { "slot", "plugin" } },
    { "remove_plugin",
      "Remove a hosted plugin, by its slot number from list_chain. A built-in module it replaced comes back.",
      R"({"slot": {"type": "integer", "description": "The slot number from list_chain"},
          "name": {"type": "string", "description": "The plugin's name; the right slot is found by name when the number is off"}})",
      { "slot", "name" } },
    { "reorder_builtin",
      "Set the order of the built-in modules, giving the full list of module names from list_chain.",
      R"({"order": {"type": "array", "items": {"type": "string"}}})",
      { "order" } },
    { "set_key",
      "Set the song's key and scale on the loaded tuner (Auto-Tune Pro or EFX+, Waves Tune, Melodyne) and on the built-in Tune, "
      "for requests such as F# minor or key of Bb.",
      R"({"key": {"type": "string", "description": "Note name: C, C#, Db, D ... B"},
          "scale": {"type": "string", "description": "Left out keeps the current scale", "enum": ["major", "minor", "chromatic"]},
          "target": {"type": "string", "description": "Optional: a tuner's name, or builtin for the built-in Tune only"}})",
      { "key" } },
    { "add_bus",
      "Add parallel send buses. The count is always honoured. Each bus holds blank (the default when no effect is named), reverb, "
      "delay or chorus (the user's installed plugin first, such as ValhallaVintageVerb or H-Delay, the built-in unit last), a "
      "built-in effect (demon, double, ghost, air, eq, deesser, 1176, la-2a, limit, gate, tune) or any installed plugin's name "
      "(OTT, Saturn 2). Each bus is named after its effect; chorus=true adds a chorus at 50% mix after a reverb.",
      R"({"effect": {"type": "string", "description": "blank, reverb, delay, chorus, a built-in effect, or a plugin name"},
          "count": {"type": "integer", "description": "How many buses; default 1"},
          "buses": {"type": "array", "description": "Several kinds in one request; effect and count are then ignored",
                    "items": {"type": "object",
                              "properties": {"effect": {"type": "string"}, "count": {"type": "integer"}},
                              "required": ["effect"]}},
          "kind": {"type": "string", "description": "Old name for effect"},
          "chorus": {"type": "boolean", "description": "True for a reverb bus with a chorus after it"},
          "send_db": {"type": "number", "description": "Send level in dB; left out for the default level"}})",
      {} },
    { "add_to_bus",
      "Put a built-in unit on an existing bus. A free copy of the unit is used, so the vocal's own one is untouched.",
      R"({"module": {"type": "string", "description": "chorus, reverb, delay, ghost, voices, or a unit id such as ce1 or lumen"},
          "bus": {"type": "string", "description": "reverb, delay, chorus, a bus name, or send a..d"}})",
      { "module", "bus" } },
    { "remove_module",
      "Remove a built-in unit from the rack, like the X on its strip. To bypass it instead, use set_module on=false.",
      R"({"module": {"type": "string", "description": "The unit or its job: reverb, delay, chorus, doubler, voices, clip, limiter, lumen, verb224"}})",
      { "module" } },
    { "diagnose",
      "Find what in the rack causes a problem the user hears. Returns the causes with their fixes (param, value); tell the user "
      "the cause and ask \"Want me to fix it?\".",
      R"({"problem": {"type": "string", "description": "distortion or noise; the user's own words are fine"}})",
      { "problem" } },
    { "delete_bus",
      "Delete send buses completely, their plugins too.",
      R"({"target": {"type": "string", "description": "all, reverb, delay, chorus, blank, or a bus name"}})",
      { "target" } },
    { "bus_power",
      "Turn send buses off (bypassed; they stay in place) or back on. Muting the buses means turning them off.",
      R"({"target": {"type": "string", "description": "all, reverb, delay, chorus, blank, or a bus name"},
          "on": {"type": "boolean"}})",
      { "target", "on" } },
    { "set_setting",
      "Change one rack setting; it applies at once and can be undone. Keys: lowCpu, reduceMotion, uiScale (0.75-1.5), "
      "processingMode (live|mixing), aiAutoApply, aiConfidence (low|medium|high), aiUseProfile, learn, talkPills, pillCount (3-6), "
      "undoHistory, defaultVerbSendDb, defaultDelaySendDb, autotuneLowLatency, presetLoad (first|keep|drawer), presetCovers, "
      "childWindows, hostEventLog.",
      R"({"key": {"type": "string", "description": "A key from the list"},
          "value": {"type": "string", "description": "true or false, a number, or one of the listed choices"}})",
      { "key", "value" } },
    { "load_preset",
      "Load a preset from the rack's browser by name: an artist or store preset, a V3 Basics preset (Clean Lead Vocal, Dark R&B "
      "Vocal, Rap Slap Vocal, Airy Melodic Vocal, Lo-Fi Tape Vocal, Distorted Rage Vocal ...) or a saved user preset. Use it for "
      "every load, put on or use request and every request to sound like an artist: an artist's name alone picks one of that "
      "artist's main presets at random, adlib or double picks that browser section, adlib alone a random adlib of any artist. "
      "It runs exactly what a click in the browser runs.",
      R"({"name": {"type": "string", "description": "The preset's name as the user said it"}})",
      { "name" } },
    { "add_effect",
      "Add or change an effect by its job. The rack picks the best plugin installed on this computer (the house choices first) "
      "and puts it at that job's spot; the built-in module only when nothing suitable is installed. demon always turns on the "
      "built-in Demon.",
      R"({"kind": {"type": "string", "description": "The job: eq, compressor, deesser, reverb, delay, saturation, limiter, autotune, width, chorus, air, demon"},
          "after": {"type": "string", "description": "Optional position, as for add_plugin"}})",
      { "kind" } },
    { "build_style_chain",
      "Build a complete vocal chain in one of the house styles, with its exact plugins when installed and the closest installed "
      "or built-in substitutes otherwise. For requests such as my zelvo style, like my presets, melodic, rage, quillo, clean.",
      R"({"style": {"type": "string", "enum": ["zelvo", "zelvo_melodic", "zelvo_rage", "quillo", "clean"]},
          "use_hosted": {"type": "boolean", "description": "Leave out; false only when the user explicitly asks for built-in modules only"}})",
      { "style" } },
};
} // namespace

// Returns the whole table as a JSON array, built anew on each call, so a caller can filter or
// shorten its tools without touching the table or another caller's list. Tools come out in table
// order, which makes list_chain the first.
juce::var chainAgentTools()
{
    juce::Array<juce::var> tools;
    for (const auto& row : agentToolRows)
    {
        juce::StringArray required;
        for (const auto* r : row.required)
            required.add (r);
        tools.add (toolSchemaJson (row.name, row.description, row.properties, required));
    }
    return juce::var (tools);
}

} // namespace zarvik::ai
