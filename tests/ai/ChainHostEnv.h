#pragma once

#include "host/LoadEnv.h"

#include "ai/RackChainHost.h"
#include "ai/UnitVocabulary.h"
#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "support/ParameterTreeHost.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace zarvik::test
{

/** The processor's side of the chain host's hooks, kept in plain members a test can read:
    effect order, built-in send routes and names, removed units, the processing mode, and what
    the parameter hooks were called with. */
struct FakeChainProcessor
{
    juce::StringArray order = host::defaultEffectOrderKeys();
    std::map<juce::String, int> routes; // effect key -> send 1..4
    juce::StringArray names { "SEND A", "SEND B", "SEND C", "SEND D" };
    juce::StringArray removed;
    juce::String mode { "live" };
    int absorbed = 0;
    std::vector<std::pair<juce::String, float>> applied;
    std::vector<juce::StringArray> ordersSet;

    void install (host::RackChainHost& host)
    {
        host.absorbManualEdits = [this] { ++absorbed; };
        host.applyParameterValue = [this] (const juce::String& id, float value)
        {
            applied.emplace_back (id, value);
            return true;
        };
        host.rackCleared = [] {};
        host.chainSetting = [this] (const juce::String& key, const juce::var& value) -> juce::var
        {
            if (key != "processingMode")
                return {};
            const juce::var before (mode);
            if (! value.isVoid())
                mode = value.toString() == "mixing" ? "mixing" : "live";
            return before;
        };
        host.setModuleSend = [this] (const juce::String& key, int send)
        {
            if (effectKeyIndex (key) < 0 || key == "pitch" || send < 0 || send > 4)
                return false;
            if (send == 0)
                routes.erase (key);
            else
                routes[key] = send;
            return true;
        };
        host.sendAssignments = [this]
        {
            auto* o = new juce::DynamicObject();
            for (const auto& key : effectKeys())
                if (auto it = routes.find (key); it != routes.end())
                    o->setProperty (key, it->second);
            return juce::var (o);
        };
        host.setModuleRemoved = [this] (const juce::String& key, bool isRemoved)
        {
            if (isRemoved)
                removed.addIfNotAlreadyThere (key);
            else
                removed.removeString (key);
        };
        host.removedModules = [this] { return removed; };
        host.setSendName = [this] (int send, const juce::String& name)
        {
            if (send < 1 || send > 4)
                return false;
            names.set (send - 1, name.substring (0, 24));
            return true;
        };
        host.sendNames = [this] { return names; };
    }

    host::ChainHostHooks orderHooks()
    {
        host::ChainHostHooks hooks;
        hooks.getEffectOrder = [this] { return order; };
        hooks.setEffectOrder = [this] (const juce::StringArray& keys)
        {
            ordersSet.push_back (keys);
            order = keys;
            return true;
        };
        return hooks;
    }
};

/** A scripted parameter of a test plug-in: id, name, unit label, the texts of its positions
    (a discrete list) or none, its value and, without texts, its step count. */
struct ScriptedParam
{
    juce::String id, name, label;
    juce::StringArray texts;
    float value = 0.0f;
    int steps = 0x7fffffff;
};

/** A test plug-in's control whose texts come from a formula: a number with a unit, say. When it
    does not follow the position, every text shows its own current value, as some plug-ins do. */
struct ShownParam
{
    juce::String id, name, label;
    std::function<juce::String (float position)> text;
    float value = 0.0f;
    int steps = 0x7fffffff;
    bool followsPosition = true;
    /** The position a text stands for; none reads every text as 0. */
    std::function<float (const juce::String& text)> fromText {};
};

class ShownParameter final : public juce::HostedAudioProcessorParameter
{
public:
    explicit ShownParameter (ShownParam p) : shape (std::move (p)), value (shape.value) {}

    juce::String getParameterID() const override { return shape.id; }
    float getValue() const override { return value; }
    void setValue (float v) override
    {
        ++sets;
        value = v;
    }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return shape.name.substring (0, maximumLength); }
    juce::String getLabel() const override { return shape.label; }
    int getNumSteps() const override { return shape.steps; }
    juce::String getText (float v, int maximumLength) const override { return shape.text (shape.followsPosition ? v : value).substring (0, maximumLength); }
    float getValueForText (const juce::String& text) const override { return shape.fromText ? juce::jlimit (0.0f, 1.0f, shape.fromText (text)) : 0.0f; }

    ShownParam shape;
    float value = 0.0f;
    int sets = 0;
};

/** An equaliser of the kind preset chains name: 24 bands of "Band N Used", "Shape", "Frequency"
    (10..30000 Hz), "Gain" (-30..30 dB), "Q" (0.025..40) and "Enabled", and a state that is its
    band chunk in JUCE's VST3 layering ("VST3PluginState" with the chunk as "IComponent"). The
    chunk holds 24 records of 92 bytes, the record k ending at byte 124 + 92k with its in-use
    word 20 bytes before that end and log2 of its frequency, its gain and its Q 12, 8 and 4 bytes
    before it. A state set is ignored before the `takesStateFrom`-th set (0: the first takes),
    and always when `refusesState`. */
class ChunkEqInstance final : public ScriptedInstance
{
public:
    static constexpr int bands = 24;

    explicit ChunkEqInstance (const juce::String& nameToUse) : ScriptedInstance (nameToUse)
    {
        for (int n = 1; n <= bands; ++n)
        {
            const auto id = "b" + juce::String (n), band = "Band " + juce::String (n) + " ";
            addScripted (id + "used", band + "Used", { "Unused", "Used" });
            addScripted (id + "shape", band + "Shape", { "Bell", "Low Shelf", "Low Cut", "High Shelf", "High Cut", "Notch", "Band Pass", "Tilt Shelf" });
            addFormula (id + "freq", band + "Frequency", 0.5f, [] (float p) { return juce::String (hzAt (p), 2) + " Hz"; },
                        [] (const juce::String& t) { return (float) (std::log (t.getDoubleValue() / 10.0) / std::log (3000.0)); });
            addFormula (id + "gain", band + "Gain", 0.5f, [] (float p) { return juce::String (dbAt (p), 2) + " dB"; },
                        [] (const juce::String& t) { return (float) ((t.getDoubleValue() + 30.0) / 60.0); });
            addFormula (id + "q", band + "Q", 0.5f, [] (float p) { return juce::String (qAt (p), 3); },
                        [] (const juce::String& t) { return (float) (std::log (t.getDoubleValue() / 0.025) / std::log (1600.0)); });
            addScripted (id + "on", band + "Enabled", { "Off", "On" }, 1.0f);
        }
    }

    static double hzAt (float p) { return 10.0 * std::pow (3000.0, (double) p); }
    static double dbAt (float p) { return -30.0 + 60.0 * (double) p; }
    static double qAt (float p) { return 0.025 * std::pow (1600.0, (double) p); }

    /** The parameter of band n (1..24) and field 0..5 (used, shape, frequency, gain, Q, enabled). */
    juce::AudioProcessorParameter& band (int n, int field) { return *getParameters()[(n - 1) * 6 + field]; }

    void getStateInformation (juce::MemoryBlock& block) override
    {
        ++stateReads;
        juce::MemoryBlock chunk;
        chunk.setSize (124 + 92 * (bands - 1), true);
        auto* bytes = static_cast<char*> (chunk.getData());
        std::memcpy (bytes, "FFBS", 4);
        for (int k = 0; k < bands; ++k)
        {
            const int end = 124 + 92 * k;
            const std::int32_t used = band (k + 1, 0).getValue() > 0.5f ? 1 : 0;
            const float fields[] = { (float) std::log2 (hzAt (band (k + 1, 2).getValue())), (float) dbAt (band (k + 1, 3).getValue()),
                                     (float) qAt (band (k + 1, 4).getValue()) };
            std::memcpy (bytes + end - 20, &used, 4);
            std::memcpy (bytes + end - 12, fields, 12);
        }
        juce::XmlElement outer ("VST3PluginState");
        outer.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        copyXmlToBinary (outer, block);
    }

    void setStateInformation (const void* data, int size) override
    {
        lastStateSize = size;
        lastState.replaceAll (data, (size_t) size);
        if (refusesState || stateWrites++ < takesStateFrom)
            return;
        auto outer = getXmlFromBinary (data, size);
        auto* component = outer != nullptr ? outer->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock chunk;
        if (component == nullptr || ! chunk.fromBase64Encoding (component->getAllSubText().trim()) || chunk.getSize() < 4
            || std::memcmp (chunk.getData(), "FFBS", 4) != 0)
            return;
        const auto* bytes = static_cast<const char*> (chunk.getData());
        for (int k = 0; k < bands && 124 + 92 * k <= (int) chunk.getSize(); ++k)
        {
            const int end = 124 + 92 * k;
            std::int32_t used;
            float fields[3];
            std::memcpy (&used, bytes + end - 20, 4);
            std::memcpy (fields, bytes + end - 12, 12);
            band (k + 1, 0).setValue (used != 0 ? 1.0f : 0.0f);
            band (k + 1, 2).setValue ((float) (std::log (std::exp2 ((double) fields[0]) / 10.0) / std::log (3000.0)));
            band (k + 1, 3).setValue ((float) ((fields[1] + 30.0) / 60.0));
            band (k + 1, 4).setValue ((float) (std::log (fields[2] / 0.025) / std::log (1600.0)));
        }
    }

    /** The component state of the last state set, unwrapped; empty when it had none. */
    juce::MemoryBlock lastComponent() const
    {
        juce::MemoryBlock chunk;
        if (auto outer = getXmlFromBinary (lastState.getData(), (int) lastState.getSize()))
            if (auto* component = outer->getChildByName ("IComponent"))
                chunk.fromBase64Encoding (component->getAllSubText().trim());
        return chunk;
    }

    int takesStateFrom = 0;
    bool refusesState = false;
    juce::MemoryBlock lastState;

private:
    void addFormula (const juce::String& id, const juce::String& name, float value, std::function<juce::String (float)> text,
                     std::function<float (const juce::String&)> fromText)
    {
        ShownParam p { id, name, {}, std::move (text), value };
        p.fromText = std::move (fromText);
        addHostedParameter (std::make_unique<ShownParameter> (std::move (p)));
    }
};

/** The chain host over a real hosted rack (scripted plug-ins listed in the catalog, so that
    loading, snapshots and restores run their real paths), the full built-in parameter tree, a
    change history and a fake processor behind the hooks. Preferences live in the test's own
    profile folder. */
class ChainHostEnv : public LoadEnv
{
protected:
    void SetUp() override
    {
        LoadEnv::SetUp();
        host = std::make_unique<host::RackChainHost> (rack, params.tree, history, processor.orderHooks());
        processor.install (*host);
    }

    void TearDown() override
    {
        host.reset();
        LoadEnv::TearDown();
    }

    /** Registers a scripted plug-in with these parameters and lists it in the catalog. */
    juce::PluginDescription plugin (const juce::String& name, std::vector<ScriptedParam> paramsToUse)
    {
        auto d = script (name, [paramsToUse] (ScriptedInstance& instance)
        {
            instance.form = ScriptedInstance::StateForm::plain;
            for (const auto& p : paramsToUse)
            {
                auto& made = instance.addScripted (p.id, p.name, p.texts, p.value);
                made.unit = p.label;
                made.steps = p.steps;
            }
        });
        catalog->list.addType (d);
        return d;
    }

    /** Registers a plug-in of formula controls and lists it in the catalog. */
    juce::PluginDescription shownPlugin (const juce::String& name, std::vector<ShownParam> paramsToUse)
    {
        auto d = script (name, [paramsToUse] (ScriptedInstance& instance)
        {
            instance.form = ScriptedInstance::StateForm::plain;
            for (const auto& p : paramsToUse)
                instance.addHostedParameter (std::make_unique<ShownParameter> (p));
        });
        catalog->list.addType (d);
        return d;
    }

    /** Registers a chunk equaliser and lists it in the catalog; `setUp` shapes each new instance. */
    juce::PluginDescription chunkEq (const juce::String& name, std::function<void (ChunkEqInstance&)> setUp = {})
    {
        ScriptedFormat::factories()[name] = [name, setUp]
        {
            auto instance = std::make_unique<ChunkEqInstance> (name);
            if (setUp)
                setUp (*instance);
            return std::unique_ptr<ScriptedInstance> (std::move (instance));
        };
        auto d = ScriptedFormat::describe (name);
        catalog->list.addType (d);
        return d;
    }

    /** A 1176-style compressor as preset chains name it, its values shown with units. */
    juce::PluginDescription compressor (const juce::String& name)
    {
        auto number = [] (double low, double high, const char* unit)
        {
            return std::pair { std::function<juce::String (float)> ([=] (float p) { return juce::String (low + (high - low) * p, 1) + unit; }),
                               std::function<float (const juce::String&)> ([=] (const juce::String& t) { return (float) ((t.getDoubleValue() - low) / (high - low)); }) };
        };
        auto knob = [] (int positions)
        {
            return std::function<juce::String (float)> ([=] (float p) { return juce::String (1 + juce::roundToInt (p * (float) (positions - 1))); });
        };
        const auto input = number (-20.0, 20.0, " dB"), output = number (-30.0, 0.0, " dB"), mix = number (0.0, 100.0, " %");
        std::vector<ShownParam> controls { { "in", "Input", {}, input.first, 0.5f }, { "out", "Output", {}, output.first, 1.0f },
                                           { "atk", "Attack", {}, knob (7), 0.0f, 7 },  { "rel", "Release", {}, knob (7), 0.0f, 7 },
                                           { "ratio", "Ratio", {}, [] (float p) { return juce::StringArray { "4", "8", "12", "20", "All" }[juce::roundToInt (p * 4.0f)]; }, 0.0f, 5 },
                                           { "mix", "Mix", {}, mix.first, 1.0f } };
        controls[0].fromText = input.second;
        controls[1].fromText = output.second;
        controls[5].fromText = mix.second;
        return shownPlugin (name, controls);
    }

    /** A pitch corrector as preset chains name it. */
    juce::PluginDescription pitchCorrector (const juce::String& name)
    {
        return plugin (name, { { "speed", "Retune Speed", "", {}, 0.2f }, { "human", "Humanize", "", {}, 0.0f },
                               { "key", "Key", "", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0.0f },
                               { "scale", "Scale", "", { "Major", "Minor", "Chromatic" }, 0.0f } });
    }

    /** Registers a plug-in with no controls under a name, so the catalog knows it. */
    juce::PluginDescription listed (const juce::String& name) { return plugin (name, {}); }

    ShownParameter& shown (int slot, int index) { return dynamic_cast<ShownParameter&> (hostedParam (slot, index)); }

    /** The first slot whose plug-in has this name, or -1. */
    int slotHolding (const juce::String& name) const
    {
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && instance->getName() == name)
                return slot;
        return -1;
    }

    /** How many slots hold a plug-in. */
    int loadedSlots() const
    {
        int n = 0;
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            n += rack.slotInstance (slot) != nullptr ? 1 : 0;
        return n;
    }

    juce::AudioProcessorParameter& hostedParam (int slot, int index) { return *rack.slotInstance (slot)->getParameters()[index]; }

    static juce::var args (std::initializer_list<std::pair<const char*, juce::var>> pairs) { return host::makeVarObject (pairs); }

    static juce::String errorOf (const juce::var& result) { return result.getProperty ("error", {}).toString(); }

    ParameterTreeHost params;
    ChangeHistory history { params.tree };
    FakeChainProcessor processor;
    std::unique_ptr<host::RackChainHost> host;
};


/** The chain host for spoken requests: units drawn in their listed order (the first of two a
    word names), and the built-in-only setting put back off afterwards. */
class SpokenRequestEnv : public ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        host::setUnitDrawSource ([] (int) { return 0; });
    }

    void TearDown() override
    {
        host::setUnitDrawSource ({});
        ui::PrefsStore::set ("builtinOnly", false);
        ChainHostEnv::TearDown();
    }

    static juce::String reply (const juce::var& result) { return result.getProperty ("reply", {}).toString(); }
    size_t turnCount() const { return host->getTurns().size(); }
};

} // namespace zarvik::test
