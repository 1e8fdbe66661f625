#pragma once

#include "ai/CommandClient.h"
#include "ai/RequestEngine.h"
#include "ai/VoiceRules.h"

#include <atomic>
#include <functional>
#include <memory>

namespace zarvik::ai
{

/** Takes a typed or spoken clause and finds what handles it: the voice rules, the phrase layer,
    the local model's completion or the command server. */
class TextPipeline
{
public:
    TextPipeline (RequestEngine& engine, ChainIntent& intent, CommandClient& client) noexcept
        : engine (engine), intent (intent), client (client)
    {
    }

    ~TextPipeline() { alive->store (false); }

    /** Completes an utterance that the fast path did not handle; runs off the message thread. */
    std::function<juce::String (const juce::String& utterance)> modelCompletion;

    /** When true, an utterance that nothing else handled goes to the command server. */
    bool commandServerEnabled = false;

    VoiceRules& getVoiceRules() noexcept { return voiceRules; }
    CommandClient& getCommandClient() noexcept { return client; }

private:
    // The request path reaches the engine and the intent layer; the fast path alone does not.
    [[maybe_unused]] RequestEngine& engine;
    [[maybe_unused]] ChainIntent& intent;
    CommandClient& client;
    VoiceRules voiceRules { engine, intent };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (TextPipeline)
};

} // namespace zarvik::ai
