#include "ai/LocalModel.h"

namespace zarvik::ai
{

juce::String LocalModel::getPhase() const
{
    const juce::ScopedLock sl (phaseLock);
    return phase;
}

juce::String LocalModel::chat (const juce::String&, const juce::String&)
{
    // No runtime can be installed by this build, so there is never a model to ask.
    return {};
}

} // namespace zarvik::ai
