/*
 * Runs long random series of tool calls and spoken commands against a plug-in rack, then undoes
 * them newest first and checks that every earlier state comes back. world() takes a snapshot,
 * soakDifference() names the first mismatch, and soak() drives the run with commands from
 * drawToolCall() and drawSpokenCommand(). Both generators are seeded from one number, so that a
 * failing series can be repeated. Glides must have run out before the snapshot that follows a
 * command or an undo, since a value still moving would read as a difference.
 */
#include "ChainHostEnv.h"

#include "ai/ChainSettings.h"
#include "ai/PresetRequests.h"
#include "ai/UnitVocabulary.h"

#include <algorithm>
#include <sstream>

using namespace zarvik;

namespace
{
/** Everything a tool or spoken command may change, read the way a user would see it again. */
struct SoakWorld
{
    // Raw values in paramSpecs() order; soakDifference() uses the index to find the id for its
    // message.
    std::vector<float> params;
    juce::StringArray slots;                 // each slot's saved entry without its state blob
    std::vector<std::vector<float>> hosted; // each slot's control positions
    std::vector<int> slotRank;               // occupied slots in processing order
    // The first three are copied from the processor. buses holds one line of text per hosted bus
    // and prefs one "key=value" line per setting, so a mismatch can be printed as it is.
    juce::StringArray order, names, removed, buses, prefs;
    std::map<juce::String, int> routes;
    juce::String mode;
};

/** The first difference between two worlds, or empty when they match. */
juce::String soakDifference (const SoakWorld& a, const SoakWorld& b)
{
    const auto& specs = paramSpecs();
    // The tolerance grows with the value once its size passes 1: at -30 it is 0.00003, at 0.5 it
    // stays 0.000001. A fixed limit would be too tight for large values held as float.
    for (size_t i = 0; i < a.params.size() && i < b.params.size(); ++i)
        if (std::abs (a.params[i] - b.params[i]) > 1.0e-6f * std::max (1.0f, std::abs (a.params[i])))
            return juce::String ("parameter ") + specs[i].id + ": " + juce::String (a.params[i], 6) + " vs " + juce::String (b.params[i], 6);
    // b can be indexed by a's size because world() adds one entry per slot, empty slots included.
    for (int s = 0; s < a.slots.size(); ++s)
        if (a.slots[s] != b.slots[s])
            return "slot " + juce::String (s) + ": " + a.slots[s] + " vs " + b.slots[s];
    for (size_t s = 0; s < a.hosted.size(); ++s)
    {
        // Checked before the values, because a slot may hold another plug-in or none, and the loop
        // below indexes both lists with one counter.
        if (a.hosted[s].size() != b.hosted[s].size())
            return "slot " + juce::String ((int) s) + " control count";
        // Control positions run from 0 to 1, so a fixed tolerance is enough here.
        for (size_t p = 0; p < a.hosted[s].size(); ++p)
            if (std::abs (a.hosted[s][p] - b.hosted[s][p]) > 1.0e-6f)
                return "slot " + juce::String ((int) s) + " control " + juce::String ((int) p) + ": " + juce::String (a.hosted[s][p], 6) + " vs "
                     + juce::String (b.hosted[s][p], 6);
    }
    // Compared after the slots themselves, so a missing or changed plug-in is reported as such and
    // not as a mere change of order.
    if (a.slotRank != b.slotRank)
        return "slot processing order";
    if (a.order != b.order)
        return "effect order";
    if (a.routes != b.routes)
        return "send routes";
    if (a.names != b.names)
        return "send names: " + a.names.joinIntoString ("|") + " vs " + b.names.joinIntoString ("|");
    if (a.removed != b.removed)
        return "removed units: " + a.removed.joinIntoString (",") + " vs " + b.removed.joinIntoString (",");
    // Both sides have one entry per bus, so if the arrays differ the loop is bound to reach the
    // entry that does. The same holds for the preferences below.
    if (a.buses != b.buses)
        for (int i = 0; i < a.buses.size(); ++i)
            if (a.buses[i] != b.buses[i])
                return "hosted bus " + juce::String (i) + ": " + a.buses[i] + " vs " + b.buses[i];
    if (a.prefs != b.prefs)
        for (int i = 0; i < a.prefs.size(); ++i)
            if (a.prefs[i] != b.prefs[i])
                return "preference " + a.prefs[i] + " vs " + b.prefs[i];
    if (a.mode != b.mode)
        return "processing mode";
    return {};
}

/** A plug-in whose state carries its control positions, as a real plug-in's does, so that a
    slot restored from a snapshot comes back with the values it had. */
class SoakInstance final : public test::ScriptedInstance
{
public:
    using ScriptedInstance::ScriptedInstance;

    void getStateInformation (juce::MemoryBlock& block) override
    {
        // False means overwrite, not append. The state is one float per control in parameter
        // order, with no ids or count, so reading it back relies on the same control list.
        juce::MemoryOutputStream out (block, false);
        for (auto* p : getParameters())
            out.writeFloat (p->getValue());
    }

    void setStateInformation (const void* data, int size) override
    {
        // A negative size counts as empty. The data is read in place without a copy, which is
        // enough because the stream ends with this call.
        juce::MemoryInputStream in (data, (size_t) juce::jmax (0, size), false);
        // A short state fills the leading controls and leaves the rest alone: 8 bytes set the
        // first two of three.
        for (auto* p : getParameters())
            if (in.getNumBytesRemaining() >= 4)
                p->setValue (in.readFloat());
    }
};

class UndoSoak : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // Must be at least the number of entries a run records. With a lower limit the oldest
        // would drop out and the first states could not be reached again.
        ui::PrefsStore::set ("undoHistory", 200);
        // Random choices made by the host come from the seeded generator too. The functions hold
        // this, so TearDown() has to clear them.
        host::setUnitDrawSource ([this] (int count) { return draws.nextInt (count); });
        host::setPresetDrawSource ([this] (int count) { return draws.nextInt (count); });
        // A clock that stands still keeps real elapsed time out of the run, so the same seed meets
        // the same readings.
        host->hiResClock = [] { return 0.0; };

        // These names must match the list in pluginName(), and the set_param branch for slots
        // draws its control names from the ones given here.
        soakPlugin ("Soak Squash", { { "thr", "Threshold", "dB", {}, 0.5f }, { "ratio", "Ratio", "", { "2:1", "4:1", "8:1" }, 0.0f }, { "mix", "Mix", "%", {}, 1.0f } });
        soakPlugin ("Soak Tone", { { "low", "Low Gain", "dB", {}, 0.5f }, { "high", "High Gain", "dB", {}, 0.5f }, { "air", "Air", "", { "Off", "On" }, 0.0f } });
        soakPlugin ("Soak Space Reverb", { { "decay", "Decay", "s", {}, 0.4f }, { "size", "Size", "", {}, 0.5f }, { "mix", "Mix", "%", {}, 0.3f } });
        soakPlugin ("Soak Echo Delay", { { "time", "Time", "ms", {}, 0.3f }, { "feedback", "Feedback", "%", {}, 0.4f }, { "mix", "Mix", "%", {}, 0.3f } });
    }

    void soakPlugin (const juce::String& name, std::vector<test::ScriptedParam> controls)
    {
        // The factory keeps copies of the name and controls because instances are made long after
        // this call has returned. The catalog entry below is the other half: it lists the plug-in,
        // while the factory builds it.
        test::ScriptedFormat::factories()[name] = [name, controls]
        {
            auto instance = std::make_unique<SoakInstance> (name);
            for (const auto& c : controls)
            {
                auto& made = instance->addScripted (c.id, c.name, c.texts, c.value);
                made.unit = c.label;
                made.steps = c.steps;
            }
            return std::unique_ptr<test::ScriptedInstance> (std::move (instance));
        };
        catalog->list.addType (test::ScriptedFormat::describe (name));
    }

    void TearDown() override
    {
        // Clears the functions that refer to this fixture before it is destroyed, since they were
        // handed to the host namespace and not to a member.
        host::setUnitDrawSource ({});
        host::setPresetDrawSource ({});
        host::resetPresetRequestState();
        // soak() and the set_setting tool can both change this preference, so it is put back for
        // the next test.
        ui::PrefsStore::set ("builtinOnly", false);
        ChainHostEnv::TearDown();
    }

    SoakWorld world()
    {
        SoakWorld w;
        for (const auto& spec : paramSpecs())
        {
            auto* raw = params.tree.getRawParameterValue (spec.id);
            // A parameter missing from the tree reads as 0 in both snapshots and so does not count
            // as a difference.
            w.params.push_back (raw != nullptr ? raw->load() : 0.0f);
        }
        std::vector<std::pair<int, int>> ranks;
        // One saved rack, read per slot, as slotStateEntry reads it.
        std::map<int, juce::var> entries;
        // The array belongs to this value, so it needs a name that outlives the loop; looping over
        // a temporary would leave the pointer dangling.
        const auto saved = rack.saveState();
        for (const auto& entry : *saved.getArray())
            if (! entry.hasProperty ("blankBus") && entry.hasProperty ("slot"))
                entries[(int) entry.getProperty ("slot", -1)] = entry;
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
        {
            // An empty slot gives a void value, which still adds an entry below, so the index in
            // the list remains the slot number.
            auto entry = entries.count (slot) != 0 ? entries[slot] : juce::var();
            if (auto* object = entry.getDynamicObject())
            {
                // The state blob and the order number are left out because they are compared in
                // another form: as control positions in hosted and as a sequence in slotRank.
                object->removeProperty ("state");
                object->removeProperty ("order");
            }
            w.slots.add (juce::JSON::toString (entry, true));
            std::vector<float> values;
            if (auto* instance = rack.slotInstance (slot))
            {
                for (auto* p : instance->getParameters())
                    values.push_back (p->getValue());
                ranks.emplace_back (rack.slotOrder (slot), slot);
            }
            w.hosted.push_back (values);
        }
        // Sorting turns order numbers into a sequence. Slots 0, 2 and 5 with orders 7, 3 and 9
        // give 2, 0, 5, and so do orders 1, 0 and 2, so renumbering alone is no difference.
        std::sort (ranks.begin(), ranks.end());
        for (const auto& rank : ranks)
            w.slotRank.push_back (rank.second);
        w.order = processor.order;
        w.routes = processor.routes;
        w.names = processor.names;
        w.removed = processor.removed;
        w.mode = processor.mode;
        // Levels are written with four decimals, which hides smaller rounding differences, and a
        // flag adds its word only while it is set.
        for (int bus = 0; bus < host::HostedRack::numBuses; ++bus)
            w.buses.add (rack.busName[(size_t) bus] + " send " + juce::String (rack.busSendDb (bus), 4) + " return " + juce::String (rack.busReturnDb (bus), 4)
                         + (rack.busPre[(size_t) bus].load() ? " pre" : "") + (rack.busMute[(size_t) bus].load() ? " mute" : "")
                         + (rack.busSolo[(size_t) bus].load() ? " solo" : "") + (rack.busBypassed[(size_t) bus].load() ? " bypassed" : ""));
        for (const auto& row : host::settingsTable())
        {
            // Reading through the default makes a preference that was not set equal to one that
            // was set back to its default value.
            const auto& defaults = host::settingDefaults();
            const auto fallback = defaults.count (row.key) != 0 ? defaults.at (row.key) : juce::var();
            w.prefs.add (juce::String (row.key) + "=" + juce::JSON::toString (ui::PrefsStore::get (juce::Identifier (row.key), fallback), true));
        }
        return w;
    }

    /** Lets queued glides run out, as the host's timer would. */
    void settle()
    {
        // The tick limit turns a glide that does not end into a failed check instead of a test
        // that hangs.
        for (int tick = 0; tick < 1000 && ! host->getGlides().empty(); ++tick)
            host->timerCallback();
        ASSERT_TRUE (host->getGlides().empty());
    }

    juce::String pick (std::initializer_list<const char*> options)
    {
        // The list must not be empty, as nextInt() needs a limit above zero. Each call uses up one
        // draw, so adding or removing a pick() shifts everything drawn after it.
        const int n = rng.nextInt ((int) options.size());
        return *(options.begin() + n);
    }

    // Prefers a slot that holds a plug-in, since most calls on empty ones would have nothing to
    // act on. With an empty rack it returns a random slot number, so the call is still made.
    int occupiedSlot()
    {
        juce::Array<int> used;
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            if (rack.slotInstance (slot) != nullptr)
                used.add (slot);
        return used.isEmpty() ? rng.nextInt (host::HostedRack::numSlots) : used[rng.nextInt (used.size())];
    }

    juce::String unitWord() { return pick ({ "comp", "lumen", "spool", "tape", "ce1", "verb224", "curve", "tdeess", "tair", "voices", "width", "distress", "echo201" }); }
    juce::String pluginName() { return pick ({ "Soak Squash", "Soak Tone", "Soak Space Reverb", "Soak Echo Delay" }); }

    /** One call of a mutating tool with arguments drawn from the rack as it stands. */
    std::pair<juce::String, juce::var> drawToolCall (int which)
    {
        // The elements of a braced list are evaluated from left to right, so the draws inside the
        // argument lists come in a fixed order and a seed gives the same calls with any compiler.
        switch (which)
        {
            case 0:
                // Target and parameter are drawn separately, so a tape target may come with a
                // compressor parameter; such a call must fit the undo rule as well. The value runs
                // from -30 up to 10: a draw of 0.5 gives -10.0.
                return { "set_param", args ({ { "target", "builtin:" + pick ({ "comp", "tape", "tair", "curve" }) },
                                              { "param", pick ({ "comp_threshold_db", "comp_mix", "tape_drive", "tair_high", "curve_on" }) },
                                              { "value", juce::String (rng.nextFloat() * 40.0f - 30.0f, 1) } }) };
            case 1:
                // The control name may be one that the drawn slot lacks, for example "Decay" on a
                // slot with Soak Squash.
                return { "set_param", args ({ { "target", "slot:" + juce::String (occupiedSlot()) },
                                              { "param", pick ({ "Threshold", "Mix", "Low Gain", "Decay", "Feedback", "Air" }) },
                                              { "value", "norm:" + juce::String (rng.nextFloat(), 6) } }) };
            // The send number runs from -1 to 4, so it also goes below zero.
            case 2: return { "send_module", args ({ { "module", unitWord() }, { "send", rng.nextInt (6) - 1 } }) };
            case 3: return { "shape_sound", args ({ { "target", "slot:" + juce::String (occupiedSlot()) }, { "idea", pick ({ "brighter", "warmer", "more punch", "wetter" }) } }) };
            case 4: return { "set_module", args ({ { "module", unitWord() }, { "on", rng.nextBool() } }) };
            case 5: return { "rename_bus", args ({ { "bus", rng.nextInt (8) }, { "name", pick ({ "Vox Verb", "Throws", "" }) } }) };
            case 6: return { "delete_bus", rng.nextBool() ? args ({ { "bus", rng.nextInt (8) } }) : args ({ { "target", pick ({ "reverb", "delay", "all", "a" }) } }) };
            case 7: return { "bus_power", args ({ { "on", rng.nextBool() }, { "target", pick ({ "all", "reverb", "delay" }) } }) };
            case 8: return { "add_to_bus", args ({ { "module", unitWord() }, { "bus", pick ({ "reverb", "delay", "a", "b" }) } }) };
            case 9: return { "remove_module", args ({ { "module", unitWord() } }) };
            case 10: return { "add_plugin", args ({ { "plugin", pluginName() }, { "after", pick ({ "start", "end", "comp", "tape" }) } }) };
            case 11: return { "add_effect", args ({ { "kind", pick ({ "compressor", "eq", "reverb", "delay", "saturation" }) } }) };
            case 12: return { "replace_module", args ({ { "module", pick ({ "comp", "curve", "tape" }) }, { "plugin", pluginName() } }) };
            case 13: return { "replace_plugin", args ({ { "slot", occupiedSlot() }, { "plugin", pluginName() } }) };
            case 14: return { "restore_module", args ({ { "module", pick ({ "comp", "curve", "tape" }) } }) };
            case 15: return { "remove_plugin", args ({ { "slot", occupiedSlot() } }) };
            case 16:
            {
                auto order = processor.order;
                // Shuffles from the last index down to 1, swapping with a position no higher than
                // the current one. The result holds the same keys in another order, and a list of
                // one or none stays as it is.
                for (int i = order.size(); --i > 0;)
                    order.strings.swap (i, rng.nextInt (i + 1));
                juce::Array<juce::var> keys;
                for (const auto& key : order)
                    keys.add (key);
                return { "reorder_builtin", args ({ { "order", keys } }) };
            }
            case 17: return { "set_key", args ({ { "key", pick ({ "A", "C#", "F" }) }, { "scale", pick ({ "major", "minor" }) } }) };
            case 18: return { "add_bus", args ({ { "effect", pick ({ "reverb", "delay", "blank", "chorus", "Soak Tone" }) } }) };
            default:
                // Key and value are drawn apart, so a setting can be offered a value of the wrong
                // sort, such as "mixing" for uiScale.
                return { "set_setting", args ({ { "key", pick ({ "lowCpu", "uiScale", "processingMode", "aiConfidence", "builtinOnly", "defaultVerbSendDb" }) },
                                                { "value", pick ({ "on", "off", "1.25", "mixing", "live", "high", "-20" }) } }) };
        }
    }

    // Has to match the branches of drawToolCall(): cases 0 to 18 and the default make 20. If it is
    // too small, the last branches are not drawn; if it is too large, set_setting answers to
    // several numbers.
    static constexpr int mutatingTools = 20;

    /** One spoken command, each of which opens and closes its own turn. */
    juce::var drawSpokenCommand (juce::String& text)
    {
        switch (rng.nextInt (6))
        {
            case 0:
                text = pick ({ "add a reverb bus", "add two delay buses", "delete the delay bus", "mute the reverb bus", "turn the buses back on", "add a reverb bus and a delay bus",
                               "remove all buses" });
                return host->runBusRequest (text);
            case 1:
                text = pick ({ "turn the reverb up", "less delay", "more chorus", "turn send a down", "the reverb is too loud" });
                return host->runSendLevelCommand (text);
            case 2:
                text = pick ({ "add a chorus", "add another chorus", "add an eq at the start", "add soak tone at the end", "add a ghost", "add soak squash after the comp",
                               "move slot 2 to slot 1", "put the reverb after the eq", "add a limiter" });
                return host->runAddRequest (text);
            case 3:
                text = pick ({ "make the reverb longer", "more feedback on the delay", "shorter delay", "darker reverb" });
                return host->runTimeEffectRequest (text);
            case 4:
            {
                text = "take out " + pick ({ "reverb", "delay", "chorus", "doubling" });
                // turnOffKinds() is given its turn by hand here, whereas the other branches make a
                // single host call and leave the turn to it.
                host->beginTurn (text);
                // The kind is the last word of the text: "take out reverb" gives "reverb".
                const int n = host->turnOffKinds ({ text.fromLastOccurrenceOf (" ", false, false) });
                host->endTurn (juce::String (n) + " switched off.");
                return n;
            }
            default:
                text = pick ({ "move slot 1 to slot 3", "move slot 3 to slot 2" });
                // Takes both slot numbers from the text: "move slot 1 to slot 3" is cut to "1 to
                // slot 3", which reads as 1, and the trailing number is 3.
                return host->moveSlot (text.fromFirstOccurrenceOf ("slot ", false, false).getIntValue(), text.getTrailingIntValue());
        }
    }

    void soak (bool builtin, juce::int64 seed)
    {
        rng.setSeed (seed);
        // A seed of its own, so the host's choices do not mirror the sequence that picks the
        // commands.
        draws.setSeed (seed + 1);
        // Set before the first snapshot, so it belongs to the starting state and not to a step
        // that must be undone. A set_setting call may ask to change it later in the run.
        ui::PrefsStore::set ("builtinOnly", builtin);

        // before, labels and added run in parallel: index i holds the state ahead of a recorded
        // step, its description and the number of history entries it made.
        std::vector<SoakWorld> before;
        std::vector<juce::String> labels;
        std::vector<size_t> added;
        std::vector<bool> toolSeen (mutatingTools, false);
        int calls = 0, toolCalls = 0;

        for (int turn = 0; turn < 120; ++turn)
        {
            auto start = world();
            const auto historyBefore = host->getTurns().size();
            juce::String label;
            // About six turns in ten are tool turns; the rest are spoken commands.
            if (rng.nextInt (10) < 6)
            {
                host->beginTurn ("soak turn " + juce::String (turn));
                // One turn holds one to four calls, so undoing it has to take back several changes
                // together.
                const int count = 1 + rng.nextInt (4);
                for (int i = 0; i < count; ++i)
                {
                    // The first calls walk the whole tool list once, so every tool is in the soak.
                    const int which = toolCalls < mutatingTools ? toolCalls : rng.nextInt (mutatingTools);
                    ++toolCalls;
                    const auto [name, a] = drawToolCall (which);
                    toolSeen[(size_t) which] = true;
                    host->callTool (name, a);
                    label << name << " " << juce::JSON::toString (a, true) << "; ";
                    ++calls;
                }
                host->endTurn ("done");
            }
            else
            {
                juce::String text;
                drawSpokenCommand (text);
                label = text;
                ++calls;
            }
            ASSERT_FALSE (host->isTurnOpen()) << label;
            settle();

            const auto now = world();
            // Counts entries by the growth of the history. This works only while the history is
            // below its limit, because a full one would stop growing; the size check after the
            // loop covers that.
            const auto entries = host->getTurns().size() - historyBefore;
            if (entries == 0)
            {
                // Nothing recorded: then nothing may have changed.
                const auto diff = soakDifference (start, now);
                ASSERT_TRUE (diff.isEmpty()) << "turn " << turn << " (" << label << ") changed " << diff << " without a history entry";
                // The step is left out of the undo list. As the state did not change, the next
                // recorded step still starts from the state that undoing it must restore.
                continue;
            }
            before.push_back (std::move (start));
            labels.push_back (label);
            added.push_back (entries);
        }

        // Lower bounds that keep the test meaningful: a run in which nearly every command was
        // refused would otherwise pass with little to undo.
        EXPECT_GE (calls, 200);
        EXPECT_GE (before.size(), 40u);
        ASSERT_LE (host->getTurns().size(), 200u);
        for (int tool = 0; tool < mutatingTools; ++tool)
            EXPECT_TRUE (toolSeen[(size_t) tool]) << tool;

        // The index is unsigned, so it is tested before it is lowered; the loop runs from the last
        // step down to 0 and does not run at all for an empty list.
        for (size_t i = before.size(); i-- > 0;)
        {
            // A step may have made more than one entry, and its earlier state is back only after
            // all of them are undone.
            for (size_t k = 0; k < added[i]; ++k)
                ASSERT_FALSE (host->undoLastTurn().hasProperty ("error")) << labels[i];
            settle();
            const auto diff = soakDifference (before[i], world());
            // Stops at the first mismatch, because every older step would be compared from a state
            // that is already wrong.
            ASSERT_TRUE (diff.isEmpty()) << "undo of step " << i << " (" << labels[i] << "): " << diff;
        }
        // With every counted entry undone nothing may be left, which also shows that no entry went
        // uncounted.
        EXPECT_FALSE (host->canUndo());
    }

    // Two generators, so the number of draws the host makes does not shift which commands come
    // next.
    juce::Random rng, draws;
};

TEST_F (UndoSoak, HostedRackTurnsUndoNewestFirstToEveryEarlierState)
{
    soak (false, 0x5eed0001);
}

TEST_F (UndoSoak, BuiltinSendTurnsUndoNewestFirstToEveryEarlierState)
{
    // Same run with builtinOnly on from the start and another seed, so the series of commands
    // differs as well as the setting.
    soak (true, 0x5eed0002);
}

} // namespace
