#pragma once

#include "ScanTestEnv.h"
#include "ScriptedPlugin.h"

#include "host/HostedRack.h"
#include "host/WavesGuiScale.h"
#include "ui/PrefsStore.h"

namespace zarvik::test
{

/** A throw-away world for loading plug-ins into slots: the scan test world, the scripted format
    in the catalog's format manager, an empty catalog list and no Waves server; the profile
    folder lies in the temporary home. */
class LoadEnv : public ScanTestEnv
{
protected:
    void SetUp() override
    {
        ScanTestEnv::SetUp();
        catalog = host::PluginCatalog::acquire();
        catalog->list.clear();
        ScriptedFormat::installInto (catalog->formats);
        ScriptedFormat::factories().clear();
        host::setWavesGuiScaleClient ({}, {});
        rack.prepare (48000.0, 512, 2);
    }

    void TearDown() override
    {
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            rack.clearSlot (slot);
        drainMessages();
        ScriptedFormat::factories().clear();
        host::setWavesGuiScaleClient ({}, {});
        catalog->list.clear();
        catalog.reset();
        ScanTestEnv::TearDown();
    }

    /** Registers a scripted plug-in; `setUp` shapes each new instance. */
    static juce::PluginDescription script (const juce::String& name, std::function<void (ScriptedInstance&)> setUp = {},
                                           int inputs = 2, int outputs = 2, const juce::String& maker = "KIV Test")
    {
        ScriptedFormat::factories()[name] = [=]
        {
            auto instance = std::make_unique<ScriptedInstance> (name, inputs, outputs, maker);
            if (setUp)
                setUp (*instance);
            return instance;
        };
        return ScriptedFormat::describe (name);
    }

    ScriptedInstance& scripted (int slot) { return *dynamic_cast<ScriptedInstance*> (rack.slotInstance (slot)); }

    bool load (int slot, const juce::PluginDescription& d)
    {
        juce::String error;
        const bool ok = rack.loadSlot (slot, d, error);
        lastError = error;
        return ok;
    }

    std::shared_ptr<host::PluginCatalog> catalog;
    host::HostedRack rack;
    juce::String lastError;
};

} // namespace zarvik::test
