#include "ui/UiContext.h"

// Stand-ins for the dry, fix and artist phrases until those handlers are built: apart from the
// unit commands, which the dry and fix handler tries first, they take no clause, so every other
// clause goes on to the later steps.

namespace zarvik::ui
{

bool UiContext::handleDryAndFixPhrases (const juce::String& clause, std::uint32_t turn)
{
    return parseUnitCommand (clause, turn);
}

bool UiContext::handleArtistPhrase (const juce::String&, std::uint32_t)
{
    return false;
}

void UiContext::buildArtistPreset (const juce::String& utterance, const juce::String&, const juce::String&, const juce::String&)
{
    // Ends the turn the caller left open, as the real builder does.
    submitToPipeline (utterance, getTurnId());
}

juce::String extractArtistName (const juce::String&)
{
    return {};
}

const ArtistAlias* findArtistEntry (const juce::String&)
{
    return nullptr;
}

} // namespace zarvik::ui
