/*
 * Builds the settings list for a curve EQ instance and moves an effect within the effect order.
 * The first function only returns ids and values for the caller to write, while the second reads
 * the processor's state, removed modules and send groups and sets the new order itself.
 */
#include "presets/SecondCurve.h"

#include "processor/ZarvikProcessor.h"

namespace zarvik
{

std::vector<ParamValue> curveVariantSettings (const juce::String& instance)
{
    std::vector<ParamValue> values;
    const auto add = [&] (const char* suffix, float value) { values.push_back ({ instance + suffix, value }); };

    // Bands 4 to 8 go off so that settings left in them cannot add to the three-band curve.
    for (int band = 4; band <= 8; ++band)
        values.push_back ({ instance + "_b" + juce::String (band) + "_on", 0.0f });

    add ("_on", 1.0f);
    add ("_output", 0.0f);

    // Shapes are indices of the curve band shape choices: 2 Low Cut, 0 Bell, 4 High Cut.
    add ("_b1_on", 1.0f);
    add ("_b1_shape", 2.0f);
    add ("_b1_freq", 320.0f); // Hz
    add ("_b1_slope", 2.0f);
    add ("_b1_q", 0.453f);
    add ("_b1_gain", 0.0f);
    add ("_b1_byp", 0.0f);

    add ("_b2_on", 1.0f);
    add ("_b2_shape", 0.0f);
    add ("_b2_freq", 1500.0f);
    add ("_b2_gain", 2.5f); // dB
    add ("_b2_q", 0.45f);
    add ("_b2_byp", 0.0f);

    add ("_b3_on", 1.0f);
    add ("_b3_shape", 4.0f);
    add ("_b3_freq", 4200.0f);
    add ("_b3_slope", 2.0f);
    add ("_b3_q", 0.453f);
    add ("_b3_gain", 0.0f);
    add ("_b3_byp", 0.0f);
    return values;
}

void placeSecondInstance (ZarvikProcessor& processor, const juce::String& key)
{
    auto order = processor.getEffectOrder();
    if (! order.contains (key))
        return;
    // The key is taken out before the anchor is looked up, so the index fits the shortened list.
    // In "a, key, ce1" the anchor moves to 1, and inserting there puts the key right before it.
    order.removeString (key);

    const auto* secondChorusOn = processor.getState().getRawParameterValue ("ce1x2_on");
    const bool secondChorusRuns = secondChorusOn != nullptr && secondChorusOn->load() >= 0.5f
                                  && ! processor.getRemovedModules().contains ("ce1x2");

    // With the first CE1 on a send, the main-chain chorus is the second one.
    const auto firstChorusBus = (int) processor.getSendGroups().getProperty ("ce1", 0);
    const juce::String anchor = secondChorusRuns || firstChorusBus > 0 ? "ce1x2" : "ce1";

    int position = order.indexOf (anchor);
    if (position < 0)
        position = order.indexOf ("tlim");
    if (position < 0)
        position = order.size();

    order.insert (position, key);
    processor.setEffectOrder (order);
}

} // namespace zarvik
