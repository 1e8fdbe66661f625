/*
 * Moves hosted plug-in parameters to a target, at once or in small timer steps, and holds one
 * formant control down for a while after a restore. queueGlide fills the shared glides list, and
 * timerCallback advances each entry and drops the finished ones. The resync window shares that
 * timer, so a job that starts while it runs keeps the current period, and the timer stops only
 * when both jobs are done.
 */
#include "ai/RackChainHost.h"

#include <algorithm>

namespace zarvik::host
{
namespace
{
constexpr float formantThreshold = 0.25f;

// The whole list is searched by ID before names are looked at, so an exact ID wins over a name
// that comes earlier.
juce::AudioProcessorParameter* formantParameter (juce::AudioPluginInstance& instance)
{
    const auto& params = instance.getParameters();
    for (auto* param : params)
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param))
            if (hosted->getParameterID() == "formant")
                return param;
    for (auto* param : params)
        if (normalisedName (param->getName (64)) == "formant")
            return param;
    return nullptr;
}
} // namespace

//==============================================================================
void RackChainHost::queueGlide (int slot, int index, bool glide, float target)
{
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr || index < 0 || index >= instance->getParameters().size())
        return;

    // A new request replaces a pending glide of the same parameter even when it is set at once, or
    // the older glide would pull the value away again.
    glides.erase (std::remove_if (glides.begin(), glides.end(),
                                  [&] (const ParameterGlide& g) { return g.slot == slot && g.index == index; }),
                  glides.end());

    auto* param = instance->getParameters()[index];
    if (! glide)
    {
        param->setValueNotifyingHost (target);
        return;
    }

    // The instance is stored so that timerCallback can drop the glide once the slot is empty or
    // holds another plug-in.
    glides.push_back ({ slot, index, param->getValue(), target, 0, instance });
    if (! isTimerRunning())
        startTimer (glidePeriodMs);
}

void RackChainHost::dropGlides (int slot)
{
    glides.erase (std::remove_if (glides.begin(), glides.end(), [slot] (const ParameterGlide& g) { return g.slot == slot; }),
                  glides.end());
}

void RackChainHost::timerCallback()
{
    std::vector<ParameterGlide> pending;
    for (auto glide : glides)
    {
        auto* instance = rack.slotInstance (glide.slot);
        if (instance == nullptr || instance != glide.instance || glide.index >= instance->getParameters().size())
            continue;
        // Steps count from 1: a glide from 0.2 to 0.6 writes 0.4 half-way through glideSteps.
        ++glide.step;
        auto* param = instance->getParameters()[glide.index];
        // The last step writes the target itself, so no rounding is left behind.
        param->setValueNotifyingHost (glide.step >= glideSteps
                                          ? glide.target
                                          : glide.start + (float) glide.step * (glide.target - glide.start) * (1.0f / (float) glideSteps));
        if (glide.step < glideSteps)
            pending.push_back (glide);
    }
    glides = std::move (pending);

    const double now = hiResClock();
    if (resyncUntilMs > 0.0 && now < resyncUntilMs)
        syncDemonFormant();
    if (glides.empty() && now >= resyncUntilMs)
        stopTimer();
}

void RackChainHost::resyncAfterRestore()
{
    resyncUntilMs = hiResClock() + resyncWindowMs;
    syncDemonFormant();
    if (! isTimerRunning())
        startTimer (resyncPeriodMs);
}

void RackChainHost::syncDemonFormant()
{
    rack.resyncBusDemons();
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
    {
        auto* instance = rack.slotInstance (slot);
        if (instance == nullptr || ! normalisedName (instance->getName()).startsWith ("kivdemon"))
            continue;
        if (auto* formant = formantParameter (*instance))
            if (formant->getValue() > formantThreshold)
                formant->setValueNotifyingHost (0.0f);
    }
}

} // namespace zarvik::host
