#pragma once

#include "ai/CommandClient.h"
#include "ai/RequestEngine.h"
#include "ai/VoiceRules.h"
#include "processor/StoppablePool.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zarvik::ai
{

/** The road of a typed or spoken clause that no fixed command and no agent edit claimed: a few
    phrasings are rewritten, the local routes (voice rules, follow-up words, the phrase layer) are
    tried on the message thread, and only a clause none of them takes goes to a one-thread pool
    for small talk or the command server. Every submission ends in one Turn, kept in the history
    and handed to the caller on the message thread. */
class TextPipeline
{
public:
    /** The outcome of one submitted clause. */
    struct Turn
    {
        juce::String text;
        std::uint32_t kind = 3; // 0 local, 1 command server, 2 no model answer, 3 not routed
        juce::String ruleId;
        Request request;
        bool handled = false;
        bool ok = false;
        bool changed = false;
        std::vector<Request> requests;
        juce::String reply;
        bool success = true;
        juce::StringArray questions;
        juce::String explanation;
        juce::String summary;
        juce::StringArray notes;
        juce::StringArray engineNotes;
        juce::String validationText;
        juce::String resolutionText;
        juce::String rawReply;
        std::int32_t changeCount = 0;
        juce::String changeSetId;
        juce::String provider;
        juce::String model;
        juce::String detail;
        double routeMs = 0.0;
        double executeMs = 0.0;
        double totalMs = 0.0;
    };

    /** What a route finder found for a clause; kind 0 when a local route took it. */
    struct Route
    {
        std::int32_t kind = 3;
        juce::String ruleId;
        Request request;
        std::vector<Request> requests;
        bool handled = false;
        juce::String detail;
        juce::String reply;
        juce::String provider;
        juce::String model;
        juce::String rawReply;
        double routeMs = 0.0;
        VoiceRules::PlanPtr plan;
    };

    /** A clause rewritten into a load command and an optional key command. */
    struct Rewrite
    {
        juce::String first;
        juce::String second;
        bool present = false;
    };

    using Callback = std::function<void (const Turn&)>;

    /** Most turns the history keeps; older ones fall off the front. */
    static constexpr int maxHistory = 200;

    /** How long tear-down waits for a running pool job. */
    static constexpr int stopWaitMs = 4000;

    /** The engine, the intent and the client are not owned and must outlive the pipeline. */
    TextPipeline (RequestEngine* engine, ChainIntent* intent, CommandClient* client);
    ~TextPipeline();

    //==============================================================================
    /** Routes one clause. The callback (may be empty) runs exactly once while the pipeline
        lives: inside this call when a local route took the clause, else later from the message
        loop; the Turn it gets is also the newest history entry. Message thread. */
    void submit (const juce::String& clause, Callback callback);

    /** Forgets what a follow-up word would repeat; the editor calls it after a preset load. */
    void clearFollowUps();

    /** The load command (and key command) a clause asking for a preset stands for. */
    static Rewrite rewrite (const juce::String& clause);

    /** The local route of a clause: kind 0 when the voice rules, a follow-up word or the phrase
        layer takes it, 3 otherwise. The voice rules are asked only on the message thread. */
    Route fastPath (const juce::String& clause);

    /** Carries a route out and fills the Turn. Message thread. */
    Turn execute (const juce::String& clause, const Route& route);

    /** Runs several requests as one undo group, all or nothing, and words one reply. */
    void summarise (Turn& turn, const std::vector<Request>& requests);

    /** The pool step for a clause no local route took. */
    Route modelPath (const juce::String& clause, const juce::var& context);

    //==============================================================================
    /** The finished turns, oldest first. Message thread. */
    const std::vector<Turn>& getHistory() const noexcept { return history; }

    /** Appends a turn made elsewhere (the conversation controller's own). Message thread. */
    void appendTurn (const Turn& turn);

    /** Every turn the history has taken, those that fell off the front included. */
    std::uint64_t getTurnsRecorded() const noexcept { return nextSerial - 1; }

    /** Replaces the newest turn's reply (a multi-part utterance's combined answer). Message thread. */
    void setNewestReply (const juce::String& reply)
    {
        if (! history.empty())
            history.back().reply = reply;
    }

    VoiceRules& getVoiceRules() noexcept { return voiceRules; }
    CommandClient& getCommandClient() noexcept { return *commandClient; }

    //==============================================================================
    /** Lets the fast path try the voice rules. */
    bool voiceRulesOn = true;

    /** What the context for the command server holds. */
    ContextOptions contextOptions;

    /** Lets the pool step ask the command server instead of answering with small talk; set
        once by the owner before the first submission. */
    bool modelPathOn = false;

private:
    /** What an inner submission hands on: the Turn and the serial of its history entry. */
    using Continuation = std::function<void (const Turn&, std::uint64_t serial)>;

    void submitClause (const juce::String& clause, Continuation done, bool mayRewrite);
    void submitRewritten (const juce::String& clause, const Rewrite& rewritten, Continuation done);
    Route findRoute (const juce::String& clause, bool mayAskVoiceRules);
    void followUpRoute (Route& route, const juce::String& clause, bool lessWord);
    void executeRequest (Turn& turn, const Request& request);
    std::uint64_t remember (const Turn& turn);
    Turn* findBySerial (std::uint64_t serial);

    RequestEngine* requestEngine;
    ChainIntent* chainIntent;
    CommandClient* commandClient;
    VoiceRules voiceRules;

    mutable std::mutex lock;
    std::vector<Request> lastRequests;
    juce::String lastPresetId;

    std::vector<Turn> history;
    // One serial per history entry, so a two-stage rewrite finds its own entry even when other
    // turns were added while its second half waited on the pool.
    std::vector<std::uint64_t> historySerials;
    std::uint64_t nextSerial = 1;

    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    StoppablePool pool { 1, stopWaitMs };

    JUCE_DECLARE_NON_COPYABLE (TextPipeline)
};

/** The first reply, ended with a full stop unless it ends a sentence, then the second. */
juce::String joinReplies (const juce::String& first, const juce::String& second);

} // namespace zarvik::ai
