#include "ai/VoiceRules.h"

namespace zarvik::ai
{

// The clause stage is not built yet: no clause is understood, so the text goes on to the
// text pipeline's own handlers.
VoiceRules::PlanPtr VoiceRules::planClauses (const juce::String&)
{
    return {};
}

} // namespace zarvik::ai
