/*
 * Turns values sent by the editor as juce::var into parameter changes, and builds the parameter
 * list the editor reads. setParameterValue refuses a non-finite plain number first, then branches
 * on the target: a hosted one goes to the rack with its slot number, and anything else is looked
 * up in the plug-in's own state and goes through normalisedValue. A refusal returns a void var and
 * puts its reason in the optional error string; a built-in parameter that was set returns its new
 * text.
 */
#include "processor/EditorParameters.h"

#include "processor/ZarvikProcessor.h"

#include <cmath>

namespace zarvik
{
namespace editorparams
{
namespace
{
// Only an object that carries a "text" property counts as text. An object without one falls
// through to readNumber and reads as 0.
bool hasText (const juce::var& value)
{
    return value.isObject() && value.getDynamicObject() != nullptr && value.getDynamicObject()->hasProperty ("text");
}

double readNumber (const juce::var& value)
{
    // A string var reads as the number it begins with; an object or array as 0.
    if (value.isString())
        return value.toString().getDoubleValue();
    if (value.isObject() || value.isArray() || value.isVoid() || value.isUndefined())
        return 0.0;
    return (double) value;
}
} // namespace

juce::String valueText (const juce::var& value)
{
    // JUCE's own text of a double casts it to int first, which is undefined for NaN.
    if (value.isDouble() && ! std::isfinite ((double) value))
        return std::isnan ((double) value) ? "nan" : (double) value > 0.0 ? "inf" : "-inf";
    return value.toString();
}

juce::var describe (const juce::RangedAudioParameter& param)
{
    // The raw pointer is reference-counted: the var returned at the end takes ownership, so
    // nothing here deletes it.
    auto* o = new juce::DynamicObject();
    o->setProperty ("id", param.getParameterID());
    o->setProperty ("name", param.getName (128));
    o->setProperty ("label", param.getLabel());
    // The value is in normalised form, as are the 0 and 1 passed to getText below, so "min" and
    // "max" are the texts at the two ends of the normalised range.
    o->setProperty ("value", param.getValue());
    o->setProperty ("text", param.getCurrentValueAsText());
    o->setProperty ("min", param.getText (0.0f, 64));
    o->setProperty ("max", param.getText (1.0f, 64));
    return juce::var (o);
}

bool isHostedTarget (const juce::String& target)
{
    // Only the prefix is tested, with case: "hosted:" alone also passes and then means slot 0.
    return target.startsWith ("hosted:");
}

int hostedSlot (const juce::String& target)
{
    // Without a ':' the part after it is empty and reads as 0. Slots count from 0 here, so
    // "hosted:2" is the third slot.
    return target.fromFirstOccurrenceOf (":", false, false).getIntValue();
}

bool isNonFiniteNumber (const juce::var& value)
{
    // Text objects pass this test because only the addressed parameter can convert them;
    // normalisedValue checks the converted result for finiteness.
    return ! hasText (value) && ! std::isfinite (readNumber (value));
}

std::optional<float> normalisedValue (const juce::AudioProcessorParameter& param, const juce::var& value)
{
    // A text such as "nan" or "inf" reads as a non-finite number, which every clamp lets
    // through; it must never reach the parameter.
    const double v = hasText (value) ? (double) param.getValueForText (value.getProperty ("text", {}).toString())
                                     : readNumber (value);
    if (! std::isfinite (v))
        return std::nullopt;
    // A plain number is taken as already normalised, not in the parameter's own unit, so 1.7
    // becomes 1 and -0.2 becomes 0.
    return juce::jlimit (0.0f, 1.0f, (float) v);
}

} // namespace editorparams

//==============================================================================
juce::var ZarvikProcessor::parameterListJson()
{
    juce::Array<juce::var> builtin;
    // Parameters that are not ranged are left out of the list, since describe needs the ID and
    // range of that type.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            builtin.add (editorparams::describe (*ranged));

    auto* o = new juce::DynamicObject();
    o->setProperty ("builtin", builtin);
    o->setProperty ("hosted", hostedRack.allParamsToJson());
    o->setProperty ("order", getEffectOrder().joinIntoString (","));
    return juce::var (o);
}

juce::var ZarvikProcessor::setParameterValue (const juce::String& target, const juce::var& id, const juce::var& value,
                                              juce::String* error)
{
    const auto refuse = [error] (const juce::String& why)
    {
        if (error != nullptr)
            *error = why;
        return juce::var();
    };

    // Tested before the target is looked at, so hosted and built-in parameters refuse such a
    // number with the same message.
    if (editorparams::isNonFiniteNumber (value))
        return refuse ("The value " + editorparams::valueText (value).quoted() + " is not a number.");

    if (editorparams::isHostedTarget (target))
    {
        const int slot = editorparams::hostedSlot (target);
        const auto result = hostedRack.setSlotParameter (slot, id, value);
        // A void result is treated as a refusal by the rack. The message counts slots from 1, so
        // slot 0 is reported as "Slot 1".
        if (result.isVoid())
            return refuse ("Slot " + juce::String (slot + 1) + " has no parameter " + editorparams::valueText (id).quoted() + ".");
        return result;
    }

    auto* param = state.getParameter (id.toString());
    if (param == nullptr)
        return refuse ("There is no parameter " + editorparams::valueText (id).quoted() + ".");

    const auto normalised = editorparams::normalisedValue (*param, value);
    // Plain numbers that are not finite were refused at the top, so only a text object gets here;
    // the message quotes its text, not the whole object.
    if (! normalised.has_value())
        return refuse ("The value " + editorparams::valueText (value.getProperty ("text", value)).quoted() + " is not a number.");

    // The begin and end calls bracket the change so that the host sees it as one complete edit,
    // for example when recording automation.
    param->beginChangeGesture();
    param->setValueNotifyingHost (*normalised);
    param->endChangeGesture();
    // Read back after the change, so the editor shows what the parameter now holds, not what was
    // sent.
    return param->getCurrentValueAsText();
}

} // namespace zarvik
