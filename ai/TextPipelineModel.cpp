/*
 * Routes one clause on the pool thread, from the cheap way to the costly one. The rules in
 * findRoute come first, then the command client if the model path is on. With no model to ask,
 * canned small talk fills the reply. The client's result is folded into the route the rules began,
 * with kind 2 when the model is disabled or offline and kind 1 after any other result.
 */
#include "ai/TextPipeline.h"

#include <atomic>

namespace zarvik::ai
{
namespace
{
const char* const smallTalkGreetings[] = { "Yo. Let's cook.", "What artist you want?", "Session's live.", "Ready to record.",
                                           "Name an artist.",  "We in the booth.",      "What's good?",    "Talk to me." };

const char* const smallTalkFallbacks[] = { "I don't understand.",         "I don't know what you mean.", "Sorry, I don't understand that.",
                                           "I'm not sure what you mean.", "I didn't understand that.",   "Sorry, I don't know what you mean." };

// Shared by every pipeline of the process; several instances' pool threads may take turns at once.
std::atomic<std::uint32_t> smallTalkGreetingTurn { 0 };
std::atomic<std::uint32_t> smallTalkFallbackTurn { 0 };

template <size_t n>
juce::String nextSmallTalkLine (const char* const (&lines)[n], std::atomic<std::uint32_t>& turn)
{
    // fetch_add returns the old count, so threads calling at once take different turns; relaxed
    // order is enough because the counter guards no other data. When it wraps, the eight greetings
    // carry on in order, while the six fallbacks jump once from index 3 to 0, still in range.
    return lines[turn.fetch_add (1, std::memory_order_relaxed) % n];
}

/** The clause as small talk reads it: lower case, letters and spaces only, trimmed. */
juce::String smallTalkKey (const juce::String& clause)
{
    // Lower case has to come first, or capitals would be dropped. "Hey, Plim!" becomes "hey plim",
    // and a clause of digits alone becomes empty.
    return clause.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz ").trim();
}

juce::String smallTalkReply (const juce::String& clause)
{
    const auto key = smallTalkKey (clause);
    for (const auto* greeting : { "yo", "hello", "hi", "hey", "hey plim", "hello plim" })
        if (key == greeting)
            return nextSmallTalkLine (smallTalkGreetings, smallTalkGreetingTurn);
    // A substring test, so "thanks a lot" counts. The greetings need the whole key: "hey add
    // reverb" falls through to the fallbacks.
    if (key.contains ("thank"))
        return "Bet. We still cooking.";
    if (key.contains ("can you hear") || key == "check check" || key == "testing")
        return "Got you. Name an artist or a fix.";
    return nextSmallTalkLine (smallTalkFallbacks, smallTalkFallbackTurn);
}

double modelPathNowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

TextPipeline::Route TextPipeline::modelPath (const juce::String& clause, const juce::var& context)
{
    const auto start = modelPathNowMs();

    // This runs on the pool thread, where the voice rules are not asked: they belong to the
    // message thread.
    auto route = findRoute (clause, false);
    // Kind 0 settles the clause here, and the client is not called.
    if (route.kind == 0)
        return route;

    if (! modelPathOn || commandClient == nullptr)
    {
        route.kind = 2;
        route.detail = "Model disabled; no fast-path rule matched";
        route.reply = smallTalkReply (clause);
        route.routeMs = modelPathNowMs() - start;
        return route;
    }

    const auto result = commandClient->command (clause, context);
    route.provider = result.provider;
    route.model = result.model;
    route.rawReply = result.rawReply;
    route.routeMs = modelPathNowMs() - start;

    switch (result.kind)
    {
        case CommandClient::requestsKind:
            route.kind = 1;
            route.request = result.request;
            // Leaves at least one entry in requests: a result that carries just the single request
            // becomes a list of one.
            route.requests = result.requests.empty() ? std::vector<Request> { result.request } : result.requests;
            route.handled = true;
            break;
        case CommandClient::unsupportedKind:
            route.kind = 1;
            route.detail = "unsupported: " + result.detail;
            route.reply = "I don't know how to do that yet. Try saying, add a little reverb.";
            break;
        case CommandClient::clarifyKind:
            route.kind = 1;
            route.detail = "clarify: " + result.detail;
            // A clarify without a question would leave the user with no reply at all.
            route.reply = tidyReplyLine (result.message.isNotEmpty() ? result.message : juce::String ("Didn't get that."));
            break;
        case CommandClient::offlineKind:
            route.kind = 2;
            route.detail = result.detail;
            route.reply = "AI is offline. Direct commands still work.";
            break;
        default:
            route.kind = 1;
            route.detail = result.detail;
            route.reply = tidyReplyLine (result.message.isNotEmpty() ? result.message : juce::String ("Didn't get that."));
            break;
    }
    return route;
}

} // namespace zarvik::ai
