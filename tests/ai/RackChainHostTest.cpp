#include "ChainHostEnv.h"

using namespace zarvik;
using test::ChainHostEnv;

namespace
{
class RackChainHostDispatch : public ChainHostEnv
{
};

// Lists the property names in the order they are stored. Anything that is not an object, a void
// result for instance, gives an empty list, so a comparison fails instead of crashing.
juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}
} // namespace

TEST (ChainHostResults, ObjectsKeepTheirKeysInTheOrderSet)
{
    // The keys are deliberately not alphabetical: a container that sorted them would give alpha,
    // mid, zeta and fail both checks below.
    const auto o = host::makeVarObject ({ { "zeta", 1 }, { "alpha", "two" }, { "mid", true } });
    EXPECT_EQ (keysOf (o), juce::StringArray ({ "zeta", "alpha", "mid" }));
    EXPECT_EQ (juce::JSON::toString (o, true), R"({"zeta": 1, "alpha": "two", "mid": true})");
    EXPECT_EQ (keysOf (host::errorResult ("No.")), juce::StringArray ({ "error" }));
    EXPECT_EQ (host::errorResult ("No.")["error"].toString(), "No.");
}

TEST (ChainHostResults, BundlePresetIds)
{
    // The rows come in near pairs. Letter case is ignored and a "~" tail is allowed after a bundle
    // name, so "store.the-zelvo-pack~2" counts, but "store.the-zelvo-pack2" does not because the 2
    // belongs to the name itself. The word "bundle" inside the tail does not make a bundle either.
    const struct { const char* id; bool bundle; } cases[] = {
        { "store.vocal-bundle", true },       { "store.VOCAL-BUNDLE~v2", true }, { "store.the-zelvo-pack", true },
        { "store.the-zelvo-pack~2", true },   { "store.the-zelvo-pack2", false }, { "basics.clean~bundle", false },
        { "basics.clean-lead-vocal", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::isBundlePresetId (c.id), c.bundle) << c.id;
}

TEST (ChainHostResults, DefaultOrderKeysFollowEachKindWithItsCopies)
{
    const auto keys = host::defaultEffectOrderKeys();
    // Checked with ASSERT because the positions below mean nothing if the count is off. "pitch"
    // takes one place, "pre1073" and its copies take places 1 to 4, and the last of 75 keys sits
    // at index 74.
    ASSERT_EQ (keys.size(), 75);
    EXPECT_EQ (keys[0], "pitch");
    EXPECT_EQ (keys[1], "pre1073");
    EXPECT_EQ (keys[2], "pre1073x2");
    EXPECT_EQ (keys[4], "pre1073x4");
    EXPECT_EQ (keys[74], "tlimx4");
}

//==============================================================================
TEST_F (RackChainHostDispatch, EveryToolNameIsAnsweredByItsOwnEntry)
{
    // The names of the dispatch table, in its order; each answers without "Unknown tool".
    const juce::StringArray names { "list_chain", "list_params", "set_param", "send_module", "shape_sound", "set_module",
                                    "rename_bus", "delete_bus", "bus_power", "add_to_bus", "remove_module", "diagnose",
                                    "find_plugins", "add_plugin", "add_effect", "replace_module", "replace_plugin",
                                    "restore_module", "remove_plugin", "reorder_builtin", "set_key", "add_bus",
                                    "set_setting", "load_preset", "build_style_chain" };
    for (const auto& name : names)
    {
        // The arguments are empty, so many handlers may well refuse the call. Any error passes
        // here except the one given for a name the table lacks.
        const auto result = host->callTool (name, args ({}));
        EXPECT_FALSE (errorOf (result).startsWith ("Unknown tool")) << name;
    }
    // add_effect without a kind reaches its own body, which names the empty kind.
    EXPECT_EQ (errorOf (host->callTool ("add_effect", args ({}))), "Don't know the effect ''");
}

TEST_F (RackChainHostDispatch, NamesAreExactAndCaseSensitive)
{
    // The name is looked up as it stands: a capital or a trailing space is enough to miss. It is
    // echoed unchanged too, so the empty name gives "Unknown tool " with its final space.
    for (const char* name : { "List_chain", "list_chain ", "LIST_PARAMS", "", "undo" })
        EXPECT_EQ (errorOf (host->callTool (name, args ({}))), juce::String ("Unknown tool ") + name) << name;
}

TEST_F (RackChainHostDispatch, BusToolsGoToTheSendsOnlyInBuiltInMode)
{
    // One call with the two conditions that decide its route, the builtinOnly preference and the
    // presence of the setModuleSend hook. The field what only labels a failure.
    struct Case
    {
        const char* what;
        bool builtinOnly;
        bool sendHook;
        const char* tool;
        juce::var arguments;
        const char* error;
    };
    // Both conditions must hold for the sends to answer, which shows as "There aren't any buses
    // yet."; with one missing, the bus wording comes back. The presence of "target" matters and
    // not just its text: an empty target gives "There are no buses", while arguments without one
    // fall back to the number, which is 0 for a value that is not an object.
    const Case cases[] = {
        { "hosted, by target", false, true, "delete_bus", args ({ { "target", "Verb" } }), "No bus called 'Verb'" },
        { "hosted, empty target", false, true, "delete_bus", args ({ { "target", "" } }), "There are no buses" },
        { "hosted, by number", false, true, "delete_bus", args ({ { "bus", 3 } }), "No bus 3" },
        { "built-in", true, true, "delete_bus", args ({ { "target", "Verb" } }), "There aren't any buses yet." },
        { "built-in, no hook", true, false, "delete_bus", args ({ { "bus", 2 } }), "No bus 2" },
        { "power, all off", false, true, "bus_power", args ({}), "There are no buses" },
        { "power on", false, true, "bus_power", args ({ { "on", true }, { "target", "Delay" } }), "No bus called 'Delay'" },
        { "power, built-in", true, true, "bus_power", args ({ { "on", true } }), "There aren't any buses yet." },
        { "power, no hook", true, false, "bus_power", args ({}), "There are no buses" },
        { "not an object", false, true, "delete_bus", juce::var ("bus"), "No bus 0" },
    };
    // Copied before the loop, since a row without the hook clears it and later rows need it again.
    const auto sendHook = host->setModuleSend;
    for (const auto& c : cases)
    {
        // Preference and hook are both set for each row, so no row depends on what the one before
        // it left behind.
        ui::PrefsStore::set ("builtinOnly", c.builtinOnly);
        host->setModuleSend = c.sendHook ? sendHook : nullptr;
        EXPECT_EQ (errorOf (host->callTool (c.tool, c.arguments)), c.error) << c.what;
    }
}

TEST_F (RackChainHostDispatch, StyleChainTakesHostedPluginsUnlessTold)
{
    compressor ("CLA-76");
    // Reads the names in slot order and skips empty slots, so an empty list means that no plug-in
    // is loaded.
    auto hostedNames = [this]
    {
        juce::StringArray names;
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot))
                names.add (instance->getName());
        return names;
    };
    EXPECT_EQ (errorOf (host->callTool ("build_style_chain", args ({ { "style", "airy pop" } }))), "Unknown style 'airy pop'");
    EXPECT_EQ (host->callTool ("build_style_chain", args ({ { "style", "clean" } }))["style"].toString(), "Clean");
    EXPECT_EQ (hostedNames(), juce::StringArray ({ "CLA-76" }));
    // The build before this one left a plug-in in the rack, so the empty list below also shows
    // that a rebuild clears hosted slots.
    EXPECT_EQ (host->callTool ("build_style_chain", args ({ { "style", "clean" }, { "use_hosted", false } }))["style"].toString(), "Clean");
    EXPECT_TRUE (hostedNames().isEmpty());
    // No style is given here, so the reply shows the default one.
    EXPECT_EQ (host->callTool ("build_style_chain", args ({ { "use_hosted", true } }))["style"].toString(), "Zelvo");
    EXPECT_EQ (hostedNames(), juce::StringArray ({ "CLA-76" }));
}

TEST_F (RackChainHostDispatch, BadArgumentsReachTheHandlerAsEmptyValues)
{
    // Void, text, number and array in turn. The text is a valid parameter id on purpose: it must
    // not be taken for the "param" argument, so the error still quotes an empty name.
    for (const auto& bad : { juce::var(), juce::var ("comp_ratio"), juce::var (7), juce::var (juce::Array<juce::var> { 1, 2 }) })
    {
        const auto result = host->callTool ("set_param", bad);
        EXPECT_EQ (errorOf (result), "Unknown parameter '' (use list_params)");
    }
    const auto mistyped = host->callTool ("set_param", args ({ { "param", 12 }, { "value", "x" } }));
    EXPECT_TRUE (mistyped.hasProperty ("error"));
    EXPECT_FALSE (host->isTurnOpen()); // nothing changed, nothing opened
}

TEST_F (RackChainHostDispatch, AChangeWithoutATurnOpensAManualOne)
{
    // No beginTurn comes first, so the call itself has to open the turn that holds its change.
    const auto result = host->callTool ("set_param", args ({ { "param", "comp_ratio" }, { "value", "6" } }));
    EXPECT_EQ (keysOf (result), juce::StringArray ({ "param", "value" }));
    EXPECT_EQ (result["param"].toString(), "comp_ratio");
    EXPECT_NEAR (params.plain ("comp_ratio"), 6.0f, 0.01f);
    // getTurns() includes the open turn. The ASSERT guards the back() below, which must not be
    // called on an empty list.
    ASSERT_TRUE (host->isTurnOpen());
    EXPECT_EQ (host->getTurns().back().request, "Manual AI tool call");

    // It stays open across further calls until the next endTurn.
    host->callTool ("set_param", args ({ { "param", "comp_ratio" }, { "value", "4" } }));
    EXPECT_EQ (host->getTurns().size(), 1u);
    const auto entry = host->endTurn ("Done.");
    EXPECT_EQ (entry["request"].toString(), "Manual AI tool call");
    EXPECT_FALSE (host->isTurnOpen());
}

TEST_F (RackChainHostDispatch, BuiltinWritesGoThroughTheHistoryAndTheIntent)
{
    host->beginTurn ("squash it");
    // Called directly and not through callTool. The request given to beginTurn becomes the label
    // of the history entry and, with "AI: " in front, the label of its group.
    const auto result = host->setBuiltinParam ("comp_ratio", "8");
    EXPECT_FALSE (result.hasProperty ("error"));
    ASSERT_EQ (history.undoCount(), 1);
    const auto& set = *history.newest();
    EXPECT_EQ (set.origin, 1);
    EXPECT_EQ (set.label, "squash it");
    EXPECT_EQ (set.groupLabel, "AI: squash it");
    EXPECT_EQ (processor.absorbed, 1);
    ASSERT_EQ (processor.applied.size(), 1u);
    EXPECT_EQ (processor.applied[0].first, "comp_ratio");
    EXPECT_NEAR (processor.applied[0].second, 8.0f, 0.01f);

    // Writing the value already held is reported as unchanged, not as an error, and must not add
    // an undo step that would do nothing.
    const auto same = host->setBuiltinParam ("comp_ratio", "8");
    EXPECT_TRUE ((bool) same["unchanged"]);
    EXPECT_EQ (history.undoCount(), 1);
    EXPECT_EQ (errorOf (host->setBuiltinParam ("no_such_param", "1")), "Unknown built-in parameter no_such_param");
    EXPECT_EQ (errorOf (host->setBuiltinParam ("comp_ratio", "loud")), "'loud' is not a number for comp_ratio");
}

TEST_F (RackChainHostDispatch, ModulesSwitchOnAndOffWhetherTheirSwitchIsAWordOrANumber)
{
    // The ghost keeps its switch as a 0..1 number; the gate as an on/off switch.
    for (const char* module : { "ghost", "gate" })
    {
        host->beginTurn (juce::String ("turn on the ") + module);
        const auto on = host->callTool ("set_module", host::makeVarObject ({ { "module", module }, { "on", true } }));
        EXPECT_FALSE (on.hasProperty ("error")) << module << ": " << on["error"].toString();
        // The id is built from the module name, so "ghost" has to write "ghost_on" and "gate" has
        // to write "gate_on".
        EXPECT_EQ (processor.applied.back().first, juce::String (module) + "_on");
        EXPECT_EQ (processor.applied.back().second, 1.0f) << module;
        // Closed before the next beginTurn so that switching on and switching off are separate
        // turns.
        host->endTurn ({});

        // The replacement puts the module's name into the request: "gate off please" on the second
        // pass.
        host->beginTurn (juce::String ("ghost off please").replace ("ghost", module));
        const auto off = host->callTool ("set_module", host::makeVarObject ({ { "module", module }, { "on", false } }));
        EXPECT_FALSE (off.hasProperty ("error")) << module << ": " << off["error"].toString();
        EXPECT_EQ (processor.applied.back().second, 0.0f) << module;
        host->endTurn ({});
    }
}

TEST (ChainHostText, LeadingNumbers)
{
    // The number need not open the text: "x-.5" skips the letter and gives -0.5. Reading stops at
    // a second point, so "1.2.3" gives 1.2, and a k in either case multiplies by 1000, so "2.5K"
    // gives 2500. A lone "-" has no digits and yields no value.
    const struct { const char* text; std::optional<double> number; } cases[] = {
        { "-3 dB", -3.0 }, { ".5", 0.5 }, { "2k", 2000.0 }, { "abc", std::nullopt }, { "1.2.3", 1.2 },
        { "  +6", 6.0 },   { "x-.5", -0.5 }, { "", std::nullopt }, { "-", std::nullopt }, { "2.5K", 2500.0 },
    };
    for (const auto& c : cases)
    {
        const auto n = host::leadingNumber (c.text);
        // Both sides must agree on having a number before either is dereferenced. A mismatch
        // leaves the whole test, so the rows after it are not run.
        ASSERT_EQ (n.has_value(), c.number.has_value()) << c.text;
        if (n)
        {
            EXPECT_DOUBLE_EQ (*n, *c.number) << c.text;
        }
    }
}
