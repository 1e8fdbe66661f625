/*
 * Unpacks the assistant's long texts from embedded arrays and returns references to function-local
 * statics, so each text is built once and the references stay valid after the call.
 */
#include "ai/AgentTexts.h"

#include "ai/ChainAgent.h"
#include "processor/ModelInstructions.h"

namespace zarvik
{
namespace host
{
const juce::String& assistantGuideText()
{
    static const juce::String text = []
    {
        // Array, size and seed form one set and must not be mixed between texts.
        const auto first = detail::unpackModelInstructions (detail::rackGuideFirstPartPacked, detail::rackGuideFirstPartPackedSize,
                                                            detail::rackGuideFirstPartSeed);
        const auto second = detail::unpackModelInstructions (detail::rackGuideSecondPartPacked, detail::rackGuideSecondPartPackedSize,
                                                             detail::rackGuideSecondPartSeed);
        // Nothing but the marker line is put between the two parts.
        return first + ai::guideMarkerLine + second;
    }();
    return text;
}
} // namespace host

namespace ai
{
const juce::String& chainAgentBaseText()
{
    static const juce::String text =
        detail::unpackModelInstructions (detail::agentBaseTextPacked, detail::agentBaseTextPackedSize, detail::agentBaseTextSeed);
    return text;
}
} // namespace ai

} // namespace zarvik
