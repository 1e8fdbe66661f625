/*
 * Looks up, describes and sets the parameters of hosted plug-ins, and creates their editors. The
 * JSON lists give each parameter's index, and its ID where it has one; findParamByRef accepts
 * either of them, or a name, so an entry from a list can be handed to setSlotParameter. Values are
 * normalised to 0..1, while the texts come from the plug-in itself. An empty or bad slot gives an
 * empty list, a void value or null.
 */
#include "host/HostedRack.h"

#include <cmath>

namespace zarvik::host
{
namespace
{
// Empty for a parameter that is not a hosted one, which is why callers check the type before
// comparing.
juce::String hostedId (juce::AudioProcessorParameter& param)
{
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&param))
        return hosted->getParameterID();
    return {};
}

bool hasTextProperty (const juce::var& value)
{
    auto* o = value.getDynamicObject();
    return o != nullptr && o->hasProperty ("text");
}

// The string "0.5" gives 0.5, and a string that does not start with a number gives 0. Objects,
// arrays and missing values also count as 0.
double numberOf (const juce::var& value)
{
    if (value.isString())
        return value.toString().getDoubleValue();
    if (value.isObject() || value.isArray() || value.isVoid() || value.isUndefined())
        return 0.0;
    return (double) value;
}

juce::var describe (juce::AudioProcessorParameter& param, int index)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("index", index);
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&param))
        o->setProperty ("id", hosted->getParameterID());
    o->setProperty ("name", param.getName (128));
    o->setProperty ("label", param.getLabel());
    o->setProperty ("value", (double) param.getValue());
    o->setProperty ("text", param.getText (param.getValue(), 64));
    // Minimum and maximum are the plug-in's display texts at the two ends of the normalised range,
    // not numbers.
    o->setProperty ("min", param.getText (0.0f, 64));
    o->setProperty ("max", param.getText (1.0f, 64));
    o->setProperty ("default", param.getText (param.getDefaultValue(), 64));
    o->setProperty ("steps", param.getNumSteps());
    o->setProperty ("discrete", param.isDiscrete());
    o->setProperty ("automatable", param.isAutomatable());
    return juce::var (o);
}
} // namespace

// A number is an index, a text an ID or a name; the string "3" is therefore never taken as index
// 3.
juce::AudioProcessorParameter* findParamByRef (juce::AudioProcessor& plugin, const juce::var& ref)
{
    const auto& params = plugin.getParameters();
    if (ref.isInt() || ref.isInt64() || ref.isDouble())
    {
        const double index = (double) ref;
        // The range is checked on the double, because converting NaN or a huge value to int is
        // undefined. A fraction is cut off: 2.7 means index 2.
        if (! std::isfinite (index) || index < 0.0 || index >= (double) params.size())
            return nullptr;
        return params[(int) index];
    }

    const auto text = ref.toString();
    // All IDs are tried before any name, so an exact ID wins over an earlier parameter that merely
    // bears that text as its name. The type check keeps an empty text from matching parameters
    // without an ID.
    for (auto* p : params)
        if (dynamic_cast<juce::HostedAudioProcessorParameter*> (p) != nullptr && hostedId (*p) == text)
            return p;
    for (auto* p : params)
        if (p->getName (128).equalsIgnoreCase (text))
            return p;
    return nullptr;
}

//==============================================================================
int HostedRack::slotPosition (int slot) const
{
    return validSlot (slot) ? getSlot (slot).position.load() : 1;
}

bool HostedRack::slotBypassed (int slot) const
{
    return validSlot (slot) && getSlot (slot).bypassed.load();
}

juce::AudioProcessorParameter* HostedRack::findSlotParameter (int slot, const juce::String& id) const
{
    if (! validSlot (slot) || id.isEmpty() || getSlot (slot).instance == nullptr)
        return nullptr;

    // JUCE-built VST3 plug-ins can publish the hash of a text ID as the parameter's number, so the
    // hash is tried as unsigned, with the top bit cleared, and as signed. A hash of 0x80000005
    // gives "2147483653", "5" and "-2147483643".
    const auto hash = (juce::uint32) id.hashCode();
    const juce::String forms[] { id, juce::String (hash), juce::String (hash & 0x7fffffffu), juce::String ((juce::int32) hash) };

    for (auto* p : getSlot (slot).instance->getParameters())
    {
        if (dynamic_cast<juce::HostedAudioProcessorParameter*> (p) == nullptr)
            continue;
        const auto pid = hostedId (*p);
        for (const auto& form : forms)
            if (pid == form)
                return p;
    }
    return nullptr;
}

juce::var HostedRack::paramsToJson (int slot, const juce::String& filter) const
{
    juce::Array<juce::var> list;
    if (! validSlot (slot) || getSlot (slot).instance == nullptr)
        return juce::var (list);

    const auto& params = getSlot (slot).instance->getParameters();
    // The index stays the position in the full list even when the filter skips entries, so it
    // remains usable as a reference.
    for (int i = 0; i < params.size(); ++i)
        if (filter.isEmpty() || params[i]->getName (128).containsIgnoreCase (filter))
            list.add (describe (*params[i], i));
    return juce::var (list);
}

// Empty slots are left out, so the "slot" property, counted from 0, tells the entries apart, not
// their place in the array.
juce::var HostedRack::allParamsToJson() const
{
    juce::Array<juce::var> all;
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto& s = getSlot (slot);
        if (s.instance == nullptr)
            continue;
        auto* o = new juce::DynamicObject();
        o->setProperty ("slot", slot);
        o->setProperty ("plugin", s.instance->getName());
        o->setProperty ("params", paramsToJson (slot, {}));
        all.add (juce::var (o));
    }
    return juce::var (all);
}

// A value with a "text" property is converted by the plug-in's own parser; anything else is read
// as a normalised number. The result is the text the plug-in shows afterwards, which may differ
// from the request, and void means that nothing was set.
juce::var HostedRack::setSlotParameter (int slot, const juce::var& ref, const juce::var& value)
{
    if (! validSlot (slot) || getSlot (slot).instance == nullptr)
        return {};

    auto* param = findParamByRef (*getSlot (slot).instance, ref);
    if (param == nullptr)
        return {};

    // Plug-ins are not built for values outside 0..1 or for NaN, whatever their text parser says.
    const double target = hasTextProperty (value) ? (double) param->getValueForText (value.getProperty ("text", {}).toString())
                                                  : numberOf (value);
    // Must come before the clamp, which does not stop NaN. A finite 1.7 is then set as 1.0.
    if (! std::isfinite (target))
        return {};

    // The gesture pair marks the change as one complete user edit for whoever listens to the
    // parameter.
    param->beginChangeGesture();
    param->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) target));
    param->endChangeGesture();
    return param->getText (param->getValue(), 64);
}

// The caller owns the result. Null means a bad or empty slot, or an editor that is open elsewhere
// or could not be made.
std::unique_ptr<juce::AudioProcessorEditor> HostedRack::createSlotEditor (int slot)
{
    if (! validSlot (slot) || getSlot (slot).instance == nullptr)
        return nullptr;

    auto& s = getSlot (slot);
    // Closing the slot's own window deletes its editor, so that one no longer counts as active
    // below.
    closeSlotWindow (s);

    auto& plugin = *s.instance;
    if (plugin.hasEditor())
    {
        // JUCE hands back the editor that is already open, which its owner deletes: owning
        // it here as well would delete it twice.
        if (plugin.getActiveEditor() != nullptr)
            return nullptr;
        return std::unique_ptr<juce::AudioProcessorEditor> (plugin.createEditorIfNeeded());
    }
    return std::make_unique<juce::GenericAudioProcessorEditor> (plugin);
}

// Deletes the window together with the editor it owns; without a window it does nothing.
void HostedRack::closeSlotWindow (HostedSlot& slot)
{
    slot.window.reset();
}

} // namespace zarvik::host
