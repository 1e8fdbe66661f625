/*
 * Sends one chat request to the AI server on this machine and hands back its parsed JSON or an
 * error text. The configured address is split into port and path first; one that fails the checks
 * ends the call before any request goes out. The reply is then judged in a fixed order: too large,
 * missing, status 200, other status.
 */
#include "ai/ChainAgent.h"

#include "ai/LoopbackHttp.h"

namespace zarvik::ai
{
namespace
{
const char* const agentNotSetUpText = "Local AI isn't set up yet. Set it up in Settings.";
const char* const agentNonJsonText = "Local AI returned non-JSON";

struct AgentEndpoint
{
    int port = 0;
    juce::String path;
};

/** Port and path of an http://127.0.0.1:port/path address; nothing for any other address, so a
    configured endpoint can never send the conversation off the machine. */
std::optional<AgentEndpoint> parseAgentEndpoint (const juce::String& url)
{
    const juce::String prefix ("http://127.0.0.1:");
    if (! url.startsWith (prefix))
        return std::nullopt;
    const auto rest = url.substring (prefix.length());
    const auto portText = rest.upToFirstOccurrenceOf ("/", false, false);
    // Five digits at most keep getIntValue within range, so 70000 parses and is then turned down
    // by the 65535 check below.
    if (portText.isEmpty() || portText.length() > 5 || ! portText.containsOnly ("0123456789"))
        return std::nullopt;
    AgentEndpoint e;
    e.port = portText.getIntValue();
    e.path = rest.substring (portText.length());
    if (e.path.isEmpty())
        e.path = "/";
    // The path goes into the request line as it is.
    if (e.port < 1 || e.port > 65535 || e.path.containsAnyOf (" \t\r\n"))
        return std::nullopt;
    return e;
}
} // namespace

juce::var makeChatMessage (const juce::String& role, const juce::String& content)
{
    // The returned var takes the reference that keeps this object alive.
    auto* m = new juce::DynamicObject();
    m->setProperty ("role", role);
    m->setProperty ("content", content);
    return juce::var (m);
}

// The test for success is an empty error, not the returned value: a 200 reply holding an array
// sets error and is still returned.
juce::var ChainAgent::post (const juce::var& body, juce::String& error) const
{
    error.clear();
    const auto target = parseAgentEndpoint (endpoint);
    if (! target.has_value())
    {
        error = agentNotSetUpText;
        return {};
    }

    const auto limit = juce::jmax (1, timeoutMs);
    bool tooLarge = false;
    const auto reply = loopbackRequest (target->port, "POST", target->path, juce::JSON::toString (body, true, 15), limit, limit,
                                        &cancelFlag, &tooLarge);
    if (tooLarge)
    {
        // An answer past the cap is nothing the agent could use.
        error = agentNonJsonText;
        return {};
    }
    if (! reply.has_value())
    {
        error = agentNotSetUpText;
        return {};
    }

    if (reply->status == 200)
    {
        auto parsed = juce::JSON::parse (reply->body);
        if (parsed.getDynamicObject() == nullptr)
            error = agentNonJsonText;
        return parsed;
    }

    // Any status but 200 lands here. The bare code "context" marks a conversation too long for the
    // model, unlike the full sentence built below.
    const auto text = reply->body.toLowerCase();
    if (text.contains ("context") || text.contains ("exceeds") || text.contains ("too long"))
        error = "context";
    else
        error = "The local AI couldn't answer that (error " + juce::String (reply->status) + ").";
    return {};
}

} // namespace zarvik::ai
