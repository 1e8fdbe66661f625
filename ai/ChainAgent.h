#pragma once

#include "ai/ChainHost.h"
#include "ai/LocalModel.h"

#include <atomic>
#include <functional>

namespace zarvik::ai
{

/** A chat message for the model runtime: {"role", "content"}; "tool" messages get "tool_name" from the caller. */
juce::var makeChatMessage (const juce::String& role, const juce::String& content);

/** The tool-calling agent: asks the local model and calls chain-host tools for one request. */
class ChainAgent
{
public:
    struct Result
    {
        bool ok = false;
        juce::String reply;
        juce::String error;
        juce::Array<juce::var> tools;
        juce::var entry;
        double seconds = 0.0;
    };

    ChainAgent (ChainHost* host, juce::String guide) : host (host), guide (std::move (guide)) {}

    /** The rack guide the agent was given: its first part, the guide marker line and its second part. */
    const juce::String& guideText() const noexcept { return guide; }

    /** The system message for one request at one compaction level (0 is the fullest): the mode
        line from the "Third Party Plugins" setting, the working rules, the guide sections and unit
        notes the request calls for, and the user's profile at the lower levels. Changes nothing. */
    juce::String systemPrompt (const juce::String& request, int level) const;

    /** When set, every chain-host call is wrapped in a function handed to the runner. */
    std::function<juce::var (std::function<juce::var()>)> runner;

    /** Raised to stop a run between steps; cleared when a run starts. */
    std::atomic<bool> cancelFlag { false };

    /** Runs one request on the calling thread. */
    Result run (const juce::String& request);

    //==============================================================================
    /** The reply as it stands, or, when it states a number with a unit (dB, s, ms, %, Hz, kHz)
        that no value applied by the turn's tool calls supports within 1.1 %, the plain list of
        the changes made ("Set A's P to V, Q to W."). Pure; reads only the calls' results. */
    static juce::String checkReply (const juce::String& reply, const juce::Array<juce::var>& toolCalls);

    /** Sends one chat body to the endpoint and returns the runtime's answer object. `error` is
        empty on success, else a sentence for the user or the class word "context" (the body was
        too long for the model). The whole exchange ends by the time-out or soon after the cancel
        flag is raised; the answer is capped at 1 MiB and no redirect is followed. */
    juce::var post (const juce::var& body, juce::String& error) const;

    /** The chat body for one step: the message list compacted for `level` (tool results cut by
        age, the system prompt rebuilt at that level with the run's hint lines kept, at level 4
        and above only the first two and the last two messages), the tools when offered with
        descriptions cut by level, and the fixed options. Raises `level` until the body is under
        21687 characters or the level is 5; from level 4 `messages` becomes the compacted list. */
    juce::var buildRequestBody (const juce::String& request, juce::Array<juce::var>& messages, const juce::var& tools,
                                bool offerTools, int& level) const;

    /** Replace the system prompt for a request at a compaction level, and the full tool list;
        unset, the run uses `systemPrompt` and `chainAgentTools`. Tests script both. */
    std::function<juce::String (const juce::String& request, int level)> promptSource;
    std::function<juce::var()> toolSource;

    /** Chat URL of the model runtime; only plain HTTP to 127.0.0.1 is ever asked. */
    juce::String endpoint { "http://127.0.0.1:11435/api/chat" };
    juce::String modelTag { LocalModel::modelTag() };
    /** Most requests to the model in one run. */
    int stepLimit = 8;
    /** Limit of each HTTP exchange with the runtime, in milliseconds. */
    int timeoutMs = 120000;

private:
    /** One chain-host call, through the runner when there is one. */
    juce::var callHost (std::function<juce::var()> call);

    juce::String promptFor (const juce::String& request, int level) const;
    /** The tool list of a run: shape_sound only for sound words, no plug-in tools while only
        built-in units are allowed. */
    juce::var offeredTools (int soundIdeas) const;

    ChainHost* host;
    juce::String guide;

    JUCE_DECLARE_NON_COPYABLE (ChainAgent)
};

//==============================================================================
/** The line that joins the two parts of the rack guide. */
extern const char* const guideMarkerLine;

/** The guide's preamble, sections 1, 3 and 5, and the sections and preset families the request
    asks for, cut to `limit` characters (then ending in a line break and an ellipsis). */
juce::String selectGuideSections (const juce::String& guidePart, const juce::String& request, int limit);

/** The first section whose text begins "## " + number + ".", or an empty text. */
juce::String findGuideSection (const juce::StringArray& sections, const juce::String& number);

/** The unit notes whose trigger words the request names, then the list of every unit, cut to
    `limit` characters. Empty for an empty guide part. */
juce::String selectUnitNotes (const juce::String& guidePart, const juce::String& request, int limit);

/** The working rules every system prompt carries, ending in "House mixing techniques:". */
const juce::String& chainAgentBaseText();

/** Stores the user's profile for the agent's prompt (empty when it must not be shared). Any thread. */
void setAssistantProfileText (const juce::String& text);

/** A copy of the stored profile. Any thread. */
juce::String userProfileText();

//==============================================================================
/** One tool in the model runtime's function-calling form; the properties are JSON text whose
    key order is kept. */
juce::var toolSchemaJson (const juce::String& name, const juce::String& description, const juce::String& propertiesJson,
                          const juce::StringArray& required);

/** The 24 tools offered to the local model, as a fresh JSON array on every call. */
juce::var chainAgentTools();

//==============================================================================
/** True when a clause should go to the agent rather than to the fixed rules; `loadedPlugins` are
    the names of the plug-ins in the hosted slots. Pure; any thread. */
bool routesToChainAgent (const juce::String& clause, const juce::StringArray& loadedPlugins);

} // namespace zarvik::ai
