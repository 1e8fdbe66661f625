#pragma once

#include "host/LoadEnv.h"

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "support/ParameterTreeHost.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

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
    float getValueForText (const juce::String&) const override { return 0.0f; }

    ShownParam shape;
    float value = 0.0f;
    int sets = 0;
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

    /** Registers a plug-in with no controls under a name, so the catalog knows it. */
    juce::PluginDescription listed (const juce::String& name) { return plugin (name, {}); }

    ShownParameter& shown (int slot, int index) { return dynamic_cast<ShownParameter&> (hostedParam (slot, index)); }

    juce::AudioProcessorParameter& hostedParam (int slot, int index) { return *rack.slotInstance (slot)->getParameters()[index]; }

    static juce::var args (std::initializer_list<std::pair<const char*, juce::var>> pairs) { return host::makeVarObject (pairs); }

    static juce::String errorOf (const juce::var& result) { return result.getProperty ("error", {}).toString(); }

    ParameterTreeHost params;
    ChangeHistory history { params.tree };
    FakeChainProcessor processor;
    std::unique_ptr<host::RackChainHost> host;
};

} // namespace zarvik::test
