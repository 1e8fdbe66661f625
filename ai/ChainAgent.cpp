/*
 * Runs one request against a local chat model in rounds. A round builds a body small enough for
 * the model's context, posts it, and looks for tool calls in the answer. Calls run on the chain
 * host and their results join the message list, so the next round can build on them. An answer
 * without calls ends the run. Whatever way the rounds end, the reply is checked against the
 * recorded tool results before the host's turn is closed. The message list and the compaction
 * level carry over from round to round, and the level does not go down within a run.
 */
#include "ai/ChainAgent.h"

#include "ai/UnitVocabulary.h"
#include "ai/VoiceRules.h"
#include "ui/PrefsStore.h"

#include <vector>

namespace zarvik::ai
{
namespace
{
const char* const soundWordsHint = "- This request has sound words (smoother, darker, bigger, less muddy, less busy...): call shape_sound once "
                                   "with target reverb / delay / the plugin and the user's words, then stop.";
const char* const placementHint = "- This is a placement question. Do not call a tool. Answer in one short sentence about where it goes "
                                  "in a vocal chain.";
const char* const tooLongForModelText = "That one was too long for the local AI. Try asking it in fewer words.";

// Extra posts within one step after a "context" error, so a step makes at most four. They do not
// count against stepLimit.
constexpr int contextRetries = 3;
// Cap on a tool result when it enters the message list; buildRequestBody cuts its copies further,
// to 1600 characters or fewer.
constexpr int toolResultChars = 3000;
constexpr int writtenCallsLimit = 4;
/** Bounds the search for calls written in the content: each try scans to the end of the text. */
constexpr int writtenCallTries = 64;
/** Most tool calls run for one answer of the model. */
constexpr int callsPerStep = 8;

juce::var agentObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    // The var takes a counted reference to the object, so nothing here has to delete it.
    auto* o = new juce::DynamicObject();
    for (const auto& [key, value] : properties)
        o->setProperty (key, value);
    return juce::var (o);
}

juce::String agentToolName (const juce::var& tool)
{
    // A missing member reads as a void var, so a malformed tool gives an empty name instead of
    // failing.
    return tool["function"]["name"].toString();
}

/** A member that is a string, else an empty text (a model may put anything anywhere). */
juce::String textMember (const juce::var& object, const char* key)
{
    const auto v = object[key];
    return v.isString() ? v.toString() : juce::String();
}

/** The text without its "<think>" blocks; an unclosed block runs to the end. */
juce::String withoutThinkBlocks (juce::String text)
{
    // The search resumes where the block was cut out. In "a<think>x</think>b" the block starts at
    // 1 and its end tag at 9; skipping that tag's 8 characters leaves "ab".
    for (int start = text.indexOf ("<think>"); start >= 0; start = text.indexOf (start, "<think>"))
    {
        const auto end = text.indexOf (start, "</think>");
        if (end < 0)
            return text.substring (0, start);
        text = text.substring (0, start) + text.substring (end + 8);
    }
    return text;
}

/** Index of the "}" that closes the "{" at `open`, counting braces outside double-quoted strings;
    -1 when it never closes. */
int closingBraceOf (const std::vector<juce::juce_wchar>& text, int open)
{
    int depth = 0;
    bool inString = false;
    for (int i = open; i < (int) text.size(); ++i)
    {
        const auto c = text[(size_t) i];
        if (inString)
        {
            // Skips the escaped character, so \" does not end the string and a brace after it is
            // still read as text.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '{')
            ++depth;
        else if (c == '}' && --depth == 0)
            return i;
    }
    return -1;
}

int nextOpeningBrace (const std::vector<juce::juce_wchar>& text, int from)
{
    for (int i = juce::jmax (0, from); i < (int) text.size(); ++i)
        if (text[(size_t) i] == '{')
            return i;
    return -1;
}

/** Calls a small model wrote as JSON objects {"name", "arguments"} inside its text, for tools of the list. */
juce::Array<juce::var> callsWrittenIn (const juce::String& content, const juce::StringArray& toolNames)
{
    juce::Array<juce::var> calls;
    // Code points are copied into a vector because the brace search needs access by index, which a
    // juce::String can only give by walking its text.
    std::vector<juce::juce_wchar> text;
    for (auto p = content.getCharPointer(); ! p.isEmpty(); ++p)
        text.push_back (*p);

    int tries = 0;
    for (int open = nextOpeningBrace (text, 0); open >= 0 && calls.size() < writtenCallsLimit && tries++ < writtenCallTries;)
    {
        const auto close = closingBraceOf (text, open);
        if (close < 0)
            break;
        // The end pointer, close + 1, may lie one past the last character; the added zero makes it
        // a real element. The push can move the buffer, so data() must be read after it.
        text.push_back (0);
        const auto span = juce::String (juce::CharPointer_UTF32 (text.data() + open), juce::CharPointer_UTF32 (text.data() + close + 1));
        text.pop_back();
        const auto parsed = juce::JSON::parse (span);
        auto* o = parsed.getDynamicObject();
        const auto name = o != nullptr ? textMember (parsed, "name") : juce::String();
        if (o != nullptr && toolNames.contains (name) && o->hasProperty ("arguments"))
        {
            // Uses the same {"function": {"name", "arguments"}} shape as the model's own
            // tool_calls, so run() handles both alike.
            calls.add (agentObject ({ { "function", agentObject ({ { "name", name }, { "arguments", parsed["arguments"] } }) } }));
            // Continues behind the accepted object, so braces inside its arguments are not taken
            // for further calls.
            open = nextOpeningBrace (text, close + 1);
        }
        else
        {
            // Steps inside the rejected object instead of past it: a call wrapped in another
            // object, as in {"call": {"name": ..., "arguments": ...}}, is found on the next try.
            open = nextOpeningBrace (text, open + 1);
        }
    }
    return calls;
}

/** A bare three-word command such as "set_module pitch on" or "set_param tair_high 3." */
juce::Array<juce::var> bareCommandCall (const juce::String& content)
{
    // Trailing full stops go first, so "set_param tair_high 3." gives target "builtin:tair", param
    // "tair_high" and value "3", the value staying text. The tool name is not checked against a
    // list here; run() does that before it calls the host.
    auto text = content.trim();
    while (text.endsWithChar ('.'))
        text = text.dropLastCharacters (1);
    juce::StringArray words;
    words.addTokens (text, " ", "");
    words.removeEmptyStrings();
    if (words.size() != 3)
        return {};

    if (words[0] == "set_module" && (words[2].equalsIgnoreCase ("on") || words[2].equalsIgnoreCase ("off")))
        return { agentObject ({ { "function", agentObject ({ { "name", "set_module" },
                                                             { "arguments", agentObject ({ { "module", words[1] },
                                                                                           { "on", words[2].equalsIgnoreCase ("on") } }) } }) } }) };
    if (words[0] == "set_param" && words[1].containsChar ('_'))
        return { agentObject ({ { "function", agentObject ({ { "name", "set_param" },
                                                             { "arguments", agentObject ({ { "target", "builtin:" + words[1].upToFirstOccurrenceOf ("_", false, false) },
                                                                                           { "param", words[1] },
                                                                                           { "value", words[2] } }) } }) } }) };
    return {};
}

/** One line per record for a run that ended without a reply of the model. */
juce::String summariseToolRecords (const juce::Array<juce::var>& records)
{
    // Each record adds at most one line, and the order of the tests decides which: an error wins
    // over a reply, a reply over "unchanged", and that over the plugin name.
    juce::StringArray lines;
    for (const auto& record : records)
    {
        const auto result = record["result"];
        auto* o = result.getDynamicObject();
        if (o == nullptr)
            continue;
        if (o->hasProperty ("error"))
            lines.add (result["error"].toString());
        else if (result["reply"].toString().isNotEmpty())
            lines.add (result["reply"].toString());
        else if ((bool) result["unchanged"])
            lines.add (result["note"].toString().isNotEmpty() ? result["note"].toString() : juce::String ("Nothing changed."));
        else if (o->hasProperty ("plugin"))
            lines.add ("Set " + result["plugin"].toString() + ".");
    }
    return lines.isEmpty() ? juce::String ("Nothing changed.") : lines.joinIntoString (" ");
}
/** A body this long no longer fits the model's 8192-token context beside its answer. */
constexpr int agentBodyCharLimit = 21687;
// Levels 4 and 5 share the same limits; what can still shrink the body at 5 is the system prompt,
// which receives the level.
constexpr int agentTopCompaction = 5;

struct AgentCompaction
{
    int toolResult;  ///< characters kept of a tool result among the last three messages
    int description; ///< characters kept of a tool's description; -1 keeps it whole
    bool prune;      ///< keep only the system and user messages and the last two
};

AgentCompaction agentCompactionFor (int level) noexcept
{
    // Levels above 4 fall into the default as well, so a level raised past the top by run()'s
    // retries stays valid.
    switch (level)
    {
        case 0: return { 1600, -1, false };
        case 1: return { 1600, 220, false };
        case 2: return { 900, 140, false };
        case 3: return { 500, 90, false };
        default: return { 300, 60, true };
    }
}

/** A deep copy of the tool list whose descriptions keep `limit` characters, and those of their
    parameters a third of that. */
juce::var toolsWithShortDescriptions (const juce::var& tools, int limit)
{
    // Copying a var only shares its objects, so the shortening would reach the caller's list. The
    // trip through JSON text gives separate objects, and the full descriptions remain for other
    // steps.
    auto copy = juce::JSON::parse (juce::JSON::toString (tools, true, 15));
    if (auto* list = copy.getArray())
    {
        for (const auto& tool : *list)
        {
            const auto function = tool["function"];
            auto* f = function.getDynamicObject();
            if (f == nullptr)
                continue;
            f->setProperty ("description", function["description"].toString().substring (0, limit));
            // Integer division: a limit of 220 leaves 73 characters for a parameter, 60 leaves 20.
            if (auto* properties = function["parameters"]["properties"].getDynamicObject())
                for (const auto& property : properties->getProperties())
                    if (auto* p = property.value.getDynamicObject())
                        p->setProperty ("description", property.value["description"].toString().substring (0, limit / 3));
        }
    }
    return copy;
}
} // namespace

//==============================================================================
juce::var ChainAgent::callHost (std::function<juce::var()> call)
{
    // The runner's return value is used as the call's result, so a runner has to finish the call
    // before it returns.
    return runner ? runner (std::move (call)) : call();
}

juce::String ChainAgent::promptFor (const juce::String& request, int level) const
{
    return promptSource ? promptSource (request, level) : systemPrompt (request, level);
}

//==============================================================================
juce::var ChainAgent::offeredTools (int soundIdeas) const
{
    const bool builtinOnly = (bool) ui::PrefsStore::get ("builtinOnly", false);
    const juce::StringArray pluginTools { "find_plugins", "add_plugin", "replace_plugin", "remove_plugin" };
    juce::Array<juce::var> kept;
    // Held in a local because the array pointer below points into it.
    const auto everyTool = toolSource ? toolSource() : chainAgentTools();
    if (const auto* all = everyTool.getArray())
        for (const auto& tool : *all)
        {
            const auto name = agentToolName (tool);
            if ((soundIdeas == 0 && name == "shape_sound") || (builtinOnly && pluginTools.contains (name)))
                continue;
            kept.add (tool);
        }
    return kept;
}

// Opens a host turn, loops over model steps, then settles the reply and closes the turn. The loop
// is left through breaks, not returns, so endTurn follows beginTurn on cancelled and failed runs
// too.
ChainAgent::Result ChainAgent::run (const juce::String& request)
{
    Result r;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // A cancel raised before this point is lost; it has to come after the run has started.
    cancelFlag.store (false);

    callHost ([this, request]
    {
        if (host != nullptr)
            host->beginTurn (request);
        return juce::var();
    });

    const auto soundIdeas = host::extractSoundIdeas (request).size();
    // A non-empty text marks a placement question. It switches the tools off for the run and
    // serves as the reply when the model gives none.
    const auto placement = placementAnswer (request);

    auto system = promptFor (request, 0);
    // Hints must come after the prompt text: buildRequestBody recognises them as whatever follows
    // the level 0 prompt.
    if (soundIdeas > 0)
        system << "\n" << soundWordsHint;
    if (placement.isNotEmpty())
        system << "\n" << placementHint << "\n";
    juce::Array<juce::var> messages { makeChatMessage ("system", system), makeChatMessage ("user", request) };

    const auto tools = offeredTools (soundIdeas);
    const bool offerTools = placement.isEmpty();
    // toolNames helps to recognise calls written in the text, while offeredNames decides what may
    // run. For a placement question the second stays empty, so each call is answered with an
    // error.
    juce::StringArray toolNames, offeredNames;
    if (const auto* list = tools.getArray())
        for (const auto& tool : *list)
            toolNames.add (agentToolName (tool));
    if (offerTools)
        offeredNames = toolNames;

    // Lives outside the loop so that a later step starts at the level an earlier one needed.
    int level = 0;
    for (int step = 1; stepLimit > 0;)
    {
        if (cancelFlag.load())
            break;

        juce::String error;
        auto response = post (buildRequestBody (request, messages, tools, offerTools, level), error);
        for (int retry = 0; error == "context" && retry < contextRetries; ++retry)
        {
            // The body passed the character limit but was still too long for the model, so the
            // next one is forced a level tighter. buildRequestBody may raise it further.
            ++level;
            response = post (buildRequestBody (request, messages, tools, offerTools, level), error);
        }
        if (error == "context")
        {
            ++level;
            error = tooLongForModelText;
        }
        if (error.isNotEmpty())
        {
            // A request that the owner broke off ends as cancelled, not as a missing runtime.
            if (! cancelFlag.load())
                r.error = error;
            break;
        }

        // Only an object is a message: anything else in its place is an answer without text.
        const auto message = response["message"];
        const bool isMessage = message.getDynamicObject() != nullptr;
        // The model's message goes in before the results of its calls, so the next request shows
        // them in order.
        if (isMessage)
            messages.add (message);
        const auto content = isMessage ? textMember (message, "content") : juce::String();

        juce::Array<juce::var> calls;
        if (const auto* listed = isMessage ? message["tool_calls"].getArray() : nullptr; listed != nullptr && ! listed->isEmpty())
            calls = *listed;
        // The fallbacks run only when the step before found nothing: listed calls, then JSON in
        // the text, then a bare command.
        if (calls.isEmpty())
            calls = callsWrittenIn (content, toolNames);
        if (calls.isEmpty())
            calls = bareCommandCall (content);

        if (calls.isEmpty())
        {
            auto answer = withoutThinkBlocks (content).trim();
            // A model may leave its content empty and put its words in "thinking"; those are used
            // before the placement text.
            if (answer.isEmpty() && isMessage)
                answer = textMember (message, "thinking").trim();
            r.reply = answer.isNotEmpty() ? answer : placement;
            r.ok = r.reply.isNotEmpty();
            break;
        }

        for (int i = 0; i < juce::jmin (calls.size(), callsPerStep); ++i)
        {
            const auto function = calls.getReference (i)["function"];
            const auto name = textMember (function, "name");
            auto args = function["arguments"];
            // Arguments may arrive as JSON text instead of an object. Whatever does not parse to
            // an object is replaced by an empty one, so the host is always handed an object.
            if (args.isString())
                args = juce::JSON::parse (args.toString());
            if (args.getDynamicObject() == nullptr)
                args = juce::var (new juce::DynamicObject());

            juce::var result;
            if (offeredNames.contains (name))
            {
                result = callHost ([this, name, args] { return host != nullptr ? host->callTool (name, args) : juce::var(); });
                // Only calls passed on are recorded. A refused call is told to the model but stays
                // out of the summary and the reply check.
                r.tools.add (agentObject ({ { "tool", name }, { "args", args }, { "result", result } }));
            }
            else
            {
                // The model may name any tool; only the ones offered for this request may run.
                result = agentObject ({ { "error", "Tool " + name + " is not available" } });
            }

            auto reply = makeChatMessage ("tool", juce::JSON::toString (result, true, 15).substring (0, toolResultChars));
            reply.getDynamicObject()->setProperty ("tool_name", name);
            messages.add (reply);
        }
        // With stepLimit 8 the eighth round still runs its tools, then the loop ends without
        // asking the model again; the changes stand although the run reports "Too many steps".
        if (step++ >= stepLimit)
            break;
    }

    // The placement text outranks a failure: even after an error or a cancel, the run ends as ok
    // with this answer.
    if (r.reply.isEmpty() && placement.isNotEmpty())
    {
        r.reply = placement;
        r.ok = true;
        r.error.clear();
    }
    if (! r.ok && r.error.isEmpty())
        r.error = cancelFlag.load() ? "Cancelled" : "Too many steps";
    // Fills in the reply of a run that stopped early; ok stays false and the error is kept.
    if (r.reply.isEmpty() && ! r.tools.isEmpty())
        r.reply = summariseToolRecords (r.tools);

    r.reply = checkReply (r.reply, r.tools);
    // The first shape_sound record with a reply replaces the model's wording. It comes after
    // checkReply, so the tool's own text is not checked again.
    for (const auto& record : r.tools)
    {
        if (record["tool"].toString() == "shape_sound" && record["result"]["reply"].toString().isNotEmpty())
        {
            r.reply = record["result"]["reply"].toString();
            break;
        }
    }

    // Must come last among the reply steps, because the host receives the text as the user will
    // see it.
    r.entry = callHost ([this, reply = r.reply] { return host != nullptr ? host->endTurn (reply) : juce::var(); });
    r.seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    return r;
}


juce::var ChainAgent::buildRequestBody (const juce::String& request, juce::Array<juce::var>& messages, const juce::var& tools,
                                        bool offerTools, int& level) const
{
    // Works in both directions: the caller's level is the starting point, and the level that was
    // finally used is handed back.
    level = juce::jmax (0, level);
    const auto base = promptFor (request, 0);
    for (;;)
    {
        // The array is copied but its messages are shared objects, so entries are replaced with
        // set() rather than edited. Below the pruning levels, each pass thus cuts from the
        // caller's uncut list.
        auto copy = messages;
        if (! copy.isEmpty())
        {
            // The run's hint lines follow the prompt; they survive the rebuild at this level.
            const auto content = copy.getReference (0)["content"].toString();
            const auto hints = content.startsWith (base) ? content.substring (base.length()) : juce::String();
            copy.set (0, makeChatMessage ("system", promptFor (request, level) + hints));
        }

        const auto limits = agentCompactionFor (level);
        // Starts at 2 because the first two entries are the system and user messages.
        for (int i = 2; i < copy.size(); ++i)
        {
            const auto message = copy[i];
            if (message["role"].toString() != "tool")
                continue;
            // With 8 messages at level 0, results at index 5 to 7 keep 1600 characters and older
            // ones 533.
            const int limit = i >= copy.size() - 3 ? limits.toolResult : limits.toolResult / 3;
            const auto content = message["content"].toString();
            if (content.length() <= limit)
                continue;
            auto cut = makeChatMessage ("tool", content.substring (0, limit) + " ...");
            // The replacement message is new, so the tool's name has to be carried over by hand.
            if (auto* m = message.getDynamicObject(); m != nullptr && m->hasProperty ("tool_name"))
                cut.getDynamicObject()->setProperty ("tool_name", m->getProperty ("tool_name"));
            copy.set (i, cut);
        }
        // Removing index 2 repeatedly drops the oldest entries first: from 9 messages, five go and
        // the first two and last two stay.
        if (limits.prune)
            while (copy.size() > 4)
                copy.remove (2);

        auto* b = new juce::DynamicObject();
        juce::var body (b);
        b->setProperty ("model", modelTag);
        b->setProperty ("messages", copy);
        if (offerTools)
            b->setProperty ("tools", limits.description < 0 ? tools : toolsWithShortDescriptions (tools, limits.description));
        // One complete JSON answer instead of a stream of pieces, as run() reads a single
        // "message".
        b->setProperty ("stream", false);
        b->setProperty ("keep_alive", "30m");
        auto* options = new juce::DynamicObject();
        // Zero temperature and a fixed seed keep the model's answers to the same body as
        // repeatable as possible.
        options->setProperty ("temperature", 0.0);
        options->setProperty ("num_ctx", 8192);
        options->setProperty ("seed", 7);
        b->setProperty ("options", juce::var (options));

        // Measures the whole serialised body, tools included. At level 5 it is returned even when
        // it is still over the limit, and the model's "context" error is then left to run().
        if (juce::JSON::toString (body, true, 15).length() >= agentBodyCharLimit && level < agentTopCompaction)
        {
            ++level;
            continue;
        }
        // Writes the pruned list back, so the messages dropped here are gone for later steps as
        // well.
        if (limits.prune)
            messages = copy;
        return body;
    }
}

} // namespace zarvik::ai
