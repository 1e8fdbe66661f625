/*
 * Runs spoken replies and voice capture inside an audio host, leaving provider calls to one worker
 * thread. speak and stopListening fill a single pending slot; for a reply, the worker pushes
 * resampled audio through Sink into the playback ring, which renderOutput mixes into the host's
 * buffer. captureInput feeds the self-hearing detector and, while listening, the capture ring that
 * transcription jobs copy. Results return as posted calls that check the job's cancel token.
 * prepare must run before audio can flow, and tick must be called regularly, since it ends
 * finished replies and acts on closed gates.
 */
#include "speech/SpeechEngine.h"

#include "speech/CredentialStore.h"
#include "speech/PhraseCache.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zarvik::speech
{
namespace
{
// Jobs carry kind 0 for a spoken reply, 1 for a partial transcription and 2 for the final one.
bool isTranscriptionKind (int kind) noexcept
{
    return kind == 1 || kind == 2;
}
} // namespace

//==============================================================================
SpeechGateStatus speechOutputStatus (const SpeechGateFlags& f) noexcept
{
    // The first closed gate decides the reason, so the order is a priority: muted while the host
    // is recording reports 5, not 3.
    if (f.offlineRender.load())
        return SpeechGateStatus::refused (4);
    if (f.hostRecording.load())
        return SpeechGateStatus::refused (5);
    if (! f.ttsAvailable.load())
        return SpeechGateStatus::refused (1);
    if (! f.enabled.load())
        return SpeechGateStatus::refused (2);
    if (f.muted.load())
        return SpeechGateStatus::refused (3);
    // The monitor counts only where it is required; an unarmed monitor that is not required
    // refuses nothing.
    if (f.monitorRequired.load() && ! f.monitorArmed.load())
        return SpeechGateStatus::refused (6);
    if (f.hearingSelf.load())
        return SpeechGateStatus::refused (7);
    return {};
}

SpeechGateStatus listenStatus (const SpeechGateFlags& f) noexcept
{
    // startListening raises this flag before asking, so 9 means that nobody has asked to listen.
    if (! f.listenRequested.load())
        return SpeechGateStatus::refused (9);
    if (! f.sttReady.load())
        return SpeechGateStatus::refused (1);
    if (! f.enabled.load())
        return SpeechGateStatus::refused (2);
    // Listening is refused for as long as a reply is active, which keeps the engine's own voice
    // out of the capture.
    if (f.speakingActive.load())
        return SpeechGateStatus::refused (8);
    if (f.hearingSelf.load())
        return SpeechGateStatus::refused (7);
    return {};
}

juce::String speechStatusText (int reason)
{
    // The numbers are the reasons given by the two status functions above; those without a text of
    // their own, such as 1 or 9, yield an empty string.
    switch (reason)
    {
        case 3: return "Speech is muted.";
        case 5: return "Not speaking while you're recording.";
        case 6: return "Turn on the speech monitor to hear replies.";
        case 7: return "I can hear myself - I'll answer in text.";
        default: return {};
    }
}

//==============================================================================
/** Everything the worker touches. The worker holds it by a shared pointer, so a worker that
    is stuck in a provider call past the stop limit can be left to finish on its own without
    touching a deleted engine. */
struct SpeechEngine::Shared
{
    explicit Shared (Clock c) : clock (std::move (c)) {}

    // An injected clock replaces the system counter for every interval measured through here,
    // including the sink's stall limit and the partial interval.
    double nowMs() const { return clock ? clock() : juce::Time::getMillisecondCounterHiRes(); }
    // Converting through 64 bits makes a large count wrap modulo 2^32, where a direct conversion
    // from an out-of-range double would be undefined; the lower bound of 0 does the same for
    // negative times.
    std::uint32_t counterMs() const { return (std::uint32_t) (std::uint64_t) std::max (0.0, nowMs()); }

    /** Runs `fn` later on the message thread, unless the engine is gone by then. */
    void post (std::function<void()> fn) const
    {
        // The lambda holds the flag itself, not the engine, so it can still be tested after the
        // engine has gone. This relies on the engine being destroyed on the message thread, where
        // the flag cannot change between the test and the call.
        juce::MessageManager::callAsync ([a = alive, f = std::move (fn)]
                                         {
                                             if (a->load())
                                                 f();
                                         });
    }

    void markSynthesisDone (std::uint64_t serial) noexcept
    {
        // Only ever raises the value: if stopSpeaking has already marked 5, a worker that finishes
        // reply 4 late leaves it at 5.
        auto current = doneSerial.load();
        while (current < serial && ! doneSerial.compare_exchange_weak (current, serial))
        {
        }
    }

    /** Worker: a partial transcription job when one is due, else null. */
    std::unique_ptr<Job> makePartialJob (const SttProvider& provider);
    /** Worker: transcribes, or speaks through a sink over `self`. */
    static void runJob (const std::shared_ptr<Shared>& self, Job& job, const std::shared_ptr<TtsProvider>& ttsProvider,
                        const std::shared_ptr<SttProvider>& sttProvider);

    const Clock clock;
    SpeechEngine* owner = nullptr; ///< dereferenced only in posted calls, behind `alive`
    const std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::atomic<int> state { (int) State::idle };

    // The engine's own jobToken is read and replaced under this lock as well.
    std::mutex jobMutex; ///< guards the four members below
    // One slot, not a queue: enqueue cancels and drops a job still waiting here.
    std::unique_ptr<Job> pending;
    // Shared by all partial jobs of one listening session, so a single cancel ends them together.
    std::shared_ptr<CancelToken> listenToken;
    std::shared_ptr<TtsProvider> tts;
    std::shared_ptr<SttProvider> stt;

    mutable std::mutex transcriptMutex;
    // Overwritten by partial and final results alike, and cleared when listening starts or is
    // cancelled.
    juce::String lastTranscript;

    // A speak job's synthesis is done when doneSerial has caught up with speakSerial.
    std::atomic<std::uint64_t> speakSerial { 0 }, doneSerial { 0 };
    std::atomic<int> partialIntervalMs { 400 };
    // Stamped when a partial starts, not when it ends, so the interval runs from start to start.
    std::atomic<std::uint32_t> lastPartialMs { 0 };

    // The locks keep prepare's reallocation and stopSpeaking's emptying apart from the worker;
    // the audio thread never takes them.
    std::mutex playbackMutex;
    AudioRing playback;
    std::mutex captureMutex;
    CaptureRing capture;

    const PhraseCache phraseCache { "eleven-v1", 8388608 };
};

//==============================================================================
class SpeechEngine::Sink final : public PcmSink
{
public:
    Sink (std::shared_ptr<Shared> s, std::shared_ptr<CancelToken> c) : shared (std::move (s)), cancel (std::move (c)) {}

    void begin (double rate) override { sourceRate = rate; }
    void end() override {}

    // Runs on the worker and blocks while the ring is full, which slows the provider to the speed
    // of playback. It returns early when the job is cancelled, the ring has a new rate or nothing
    // has drained for the stall limit.
    void write (const float* samples, int n) override
    {
        if (n <= 0 || samples == nullptr || abandoned || cancel->isCancelled())
            return;

        in.assign (samples, samples + n);
        // Cleaned before resampling, because interpolation would spread one bad sample into its
        // neighbours.
        for (auto& x : in)
            x = std::isfinite (x) ? std::clamp (x, -1.0f, 1.0f) : 0.0f;

        double ringRate = 0.0;
        {
            const std::lock_guard<std::mutex> lock (shared->playbackMutex);
            if (shared->playback.capacity() == 0)
                return; // not prepared yet: no space will ever come
            ringRate = shared->playback.sampleRate();
        }
        // A block of 240 samples at 24000 Hz becomes 480 for a ring at 48000 Hz. A source rate
        // that is not positive and finite gives an empty block, so nothing is pushed.
        resampleLinear (in, out, sourceRate, ringRate);

        size_t done = 0;
        // Each successful push restarts this time, so a long reply may wait in total far beyond
        // the limit as long as the ring keeps draining.
        double lastProgress = shared->nowMs();
        while (done < out.size())
        {
            int pushed = 0;
            {
                // Held for one attempt at a time, so stopSpeaking and prepare can get in between
                // attempts.
                const std::lock_guard<std::mutex> lock (shared->playbackMutex);
                // Tested under the lock: once stopSpeaking has emptied the ring, nothing of a
                // cancelled reply gets in again.
                if (cancel->isCancelled() || shared->playback.sampleRate() != ringRate)
                    return;
                // Capping the request at 2^20 keeps the conversion to int in range; the loop sends
                // the rest.
                pushed = shared->playback.push (out.data() + done, (int) std::min<size_t> (out.size() - done, 1 << 20));
            }
            done += (size_t) pushed;
            if (pushed > 0)
            {
                lastProgress = shared->nowMs();
                continue;
            }
            if (shared->nowMs() - lastProgress >= sinkStallLimitMs)
            {
                abandoned = true; // nobody drains the ring (the host stopped processing)
                return;
            }
            // Sleeps without the lock; the audio thread makes room but does not signal it.
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

private:
    std::shared_ptr<Shared> shared;
    std::shared_ptr<CancelToken> cancel;
    double sourceRate = 24000.0;
    // Stays set for the sink's lifetime, so later writes of the same reply return at once and do
    // not each wait out the limit.
    bool abandoned = false;
    // Members, so that successive writes can reuse their memory.
    std::vector<float> in, out;
};

//==============================================================================
class SpeechEngine::Worker
{
public:
    explicit Worker (std::shared_ptr<Shared> s) : control (std::make_shared<Control>())
    {
        // The thread owns references to both Shared and Control and never uses the Worker object,
        // which may be gone while a detached thread is still running.
        thread = std::thread ([shared = std::move (s), c = control] { run (shared, *c); });
    }

    ~Worker()
    {
        // Does nothing after an explicit stop, which has already joined or detached the thread.
        if (thread.joinable())
            stop (workerStopLimitMs);
    }

    void notify()
    {
        {
            // The flag remembers a notification that arrives while the worker is busy or just
            // before it waits; signalling alone would be lost then.
            const std::lock_guard<std::mutex> lock (control->mutex);
            control->wake = true;
        }
        control->changed.notify_all();
    }

    /** Asks the thread to end and waits at most `limitMs`; a thread still busy then (a provider
        that ignores its cancel) is left to end on its own, holding what it uses. */
    bool stop (int limitMs)
    {
        {
            // Ends the loop between jobs but interrupts none, so the caller has to cancel the
            // running job's token first, as stopWorker does.
            const std::lock_guard<std::mutex> lock (control->mutex);
            control->exit = true;
        }
        control->changed.notify_all();
        bool ended = false;
        {
            std::unique_lock<std::mutex> lock (control->mutex);
            // Waits for `finished` because std::thread::join has no time limit; once the flag is
            // set, the join below has only the thread's last steps to wait for.
            ended = control->changed.wait_for (lock, std::chrono::milliseconds (limitMs), [this] { return control->finished; });
        }
        if (ended)
            thread.join();
        else
            thread.detach();
        return ended;
    }

private:
    struct Control
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool exit = false, wake = false, finished = false;
    };

    static void run (const std::shared_ptr<Shared>& shared, Control& control)
    {
        juce::Thread::setCurrentThreadName ("PLIM speech");
        for (;;)
        {
            {
                // Tested before a job is taken, so a job still pending when the exit is requested
                // is not started.
                const std::lock_guard<std::mutex> lock (control.mutex);
                if (control.exit)
                    break;
            }

            std::unique_ptr<Job> job;
            std::shared_ptr<TtsProvider> tts;
            std::shared_ptr<SttProvider> stt;
            {
                // The job and both providers are taken together, then used without the lock, so a
                // long provider call never blocks the message thread on this mutex.
                const std::lock_guard<std::mutex> lock (shared->jobMutex);
                job = std::move (shared->pending);
                tts = shared->tts;
                stt = shared->stt;
            }
            // Partials are made only when nothing is pending, so a reply or a final transcription
            // goes first.
            if (job == nullptr && stt != nullptr)
                job = shared->makePartialJob (*stt);
            if (job != nullptr)
            {
                Shared::runJob (shared, *job, tts, stt);
                // Looks for more work at once, since another job may have been queued during this
                // one.
                continue;
            }

            std::unique_lock<std::mutex> lock (control.mutex);
            // The timeout is what drives partials: they fall due by time and nobody notifies for
            // them, so the conditions are checked at least every 50 ms while idle.
            control.changed.wait_for (lock, std::chrono::milliseconds (50), [&control] { return control.wake || control.exit; });
            control.wake = false;
        }
        {
            const std::lock_guard<std::mutex> lock (control.mutex);
            // Set under the mutex and as the last shared step, so that stop cannot miss it between
            // testing and waiting.
            control.finished = true;
        }
        control.changed.notify_all();
    }

    std::shared_ptr<Control> control;
    std::thread thread;
};

//==============================================================================
std::unique_ptr<SpeechEngine::Job> SpeechEngine::Shared::makePartialJob (const SttProvider& provider)
{
    if (state.load() != (int) State::listening || ! provider.supportsPartials() || capture.count() < 1)
        return nullptr;
    const auto now = counterMs();
    // Unsigned subtraction survives the counter's wrap: from 4294967200 to 104 is 200 ms, which is
    // still too early at the default interval of 400.
    if ((int) (now - lastPartialMs.load()) < partialIntervalMs.load())
        return nullptr;

    lastPartialMs.store (now);
    auto job = std::make_unique<Job>();
    job->kind = 1;
    {
        // Copies everything held since listening began, not just what is new, so each partial
        // transcribes the whole utterance so far. The lock keeps prepare from reallocating the
        // ring during the copy.
        const std::lock_guard<std::mutex> lock (captureMutex);
        capture.snapshot (job->audio);
        job->sampleRate = capture.sampleRate();
    }
    {
        const std::lock_guard<std::mutex> lock (jobMutex);
        job->cancel = listenToken;
    }
    // Without a listening token there would be no way to cancel the job, so it is dropped.
    return job->cancel != nullptr ? std::move (job) : nullptr;
}

void SpeechEngine::Shared::runJob (const std::shared_ptr<Shared>& self, Job& job, const std::shared_ptr<TtsProvider>& ttsProvider,
                                   const std::shared_ptr<SttProvider>& sttProvider)
{
    auto& shared = *self;
    const auto token = job.cancel;
    if (token == nullptr || token->isCancelled())
        return;
    // Only copied here; the pointer is followed inside posted calls, after the test of `alive`.
    auto* engine = shared.owner;

    // Every result is checked against the job's token again on the message thread, where
    // cancelling happens, so a result that raced its cancel is still never delivered.
    auto postFailure = [&shared, engine, token] (Failure f)
    {
        shared.post ([engine, token, f]
                     {
                         if (! token->isCancelled() && engine->onFailure)
                             engine->onFailure (f);
                     });
    };

    if (isTranscriptionKind (job.kind))
    {
        const bool isFinal = job.kind == 2;
        auto postFinal = [&shared, engine, token] (const juce::String& text)
        {
            shared.post ([engine, token, text]
                         {
                             if (token->isCancelled())
                                 return;
                             // setState posts its notification, so onFinalTranscript below runs
                             // before onStateChange reports idle.
                             if (engine->getState() == State::transcribing)
                                 engine->setState (State::idle);
                             if (engine->onFinalTranscript)
                                 engine->onFinalTranscript (text);
                         });
        };

        std::vector<float> audio16k;
        // Providers get 16000 Hz whatever the host rate: one second captured at 48000 Hz shrinks
        // from 48000 samples to 16000.
        resampleLinear (job.audio, audio16k, job.sampleRate, 16000.0);
        SttRequest request;
        // Points into a local vector, so the samples are valid only until transcribe returns.
        request.samples = audio16k.data();
        request.count = (int) audio16k.size();
        request.sampleRate = 16000.0;
        request.isFinal = isFinal;
        SttResult result;
        Failure failure = Failure::badData;
        // An exception leaving the thread function would terminate the process, so any throw
        // becomes badData.
        try
        {
            failure = sttProvider != nullptr ? sttProvider->transcribe (request, token, result) : Failure::unavailable;
        }
        catch (...)
        {
            failure = Failure::badData;
        }

        // Tested before the transcript is stored, so that a cancelled job does not refill what
        // cancelListening cleared.
        if (token->isCancelled())
            return;
        if (failure != Failure::ok)
        {
            if (failure != Failure::cancelled)
                postFailure (failure);
            // A failed final still delivers an empty transcript after the failure, which takes the
            // state out of transcribing; a failed partial ends with the failure alone.
            if (isFinal)
                postFinal ({});
            return;
        }

        {
            const std::lock_guard<std::mutex> lock (shared.transcriptMutex);
            shared.lastTranscript = result.text;
        }
        if (isFinal)
        {
            postFinal (result.text);
        }
        else
        {
            shared.post ([engine, token, text = result.text]
                         {
                             if (! token->isCancelled() && engine->onPartialTranscript)
                                 engine->onPartialTranscript (text);
                         });
        }
        return;
    }

    Sink sink (self, token);
    Failure failure = Failure::badData;
    // The outer try covers the cache key, the cache playback and the commit, which the inner one
    // does not.
    try
    {
        const auto voiceKey = ttsProvider != nullptr ? ttsProvider->cacheKey() : juce::String();
        // A hit plays the stored phrase through the same sink, so pacing and cancelling work as
        // for a fresh one and no provider is called.
        if (shared.phraseCache.play (job.cacheKey, voiceKey, sink))
        {
            shared.markSynthesisDone (job.serial);
            return;
        }
        CachingSink caching (sink, shared.phraseCache, job.cacheKey, voiceKey);
        // Caught here so that commit below still runs after a throw, and is then told false.
        try
        {
            failure = ttsProvider != nullptr ? ttsProvider->synthesize ({ job.text, {}, job.cacheKey }, token, caching) : Failure::unavailable;
        }
        catch (...)
        {
            failure = Failure::badData;
        }
        // Only a complete, uncancelled phrase is committed; a part of one would otherwise be
        // replayed as if it were whole.
        caching.commit (failure == Failure::ok && ! token->isCancelled());
    }
    catch (...)
    {
        failure = Failure::badData;
    }
    // Failed or not, the job is marked done below, because tick would otherwise wait for it and
    // never leave the speaking state.
    if (failure != Failure::ok && failure != Failure::cancelled && ! token->isCancelled())
        postFailure (failure);
    // The speaking state ends in tick, once the playback ring has run dry.
    shared.markSynthesisDone (job.serial);
}

//==============================================================================
SpeechEngine::SpeechEngine (bool isolatedEngine, Clock clock)
    : isolated (isolatedEngine),
      shared (std::make_shared<Shared> (std::move (clock))),
      state (shared->state)
{
    shared->owner = this;
    // Placeholders keep both pointers non-null, which refreshAvailability depends on when it calls
    // through them.
    shared->tts = std::make_shared<NullTts>();
    shared->stt = std::make_shared<NullStt>();
    refreshAvailability();
    // An isolated engine skips the stored settings and keeps its initial gate values.
    if (! isolated)
    {
        gates.enabled.store (CredentialStore::getInt ("speech_enabled", 1) != 0);
        monitorExplained.store (CredentialStore::getInt ("monitor_explained", 0) != 0);
    }
    // Comes last, because the worker starts reading the shared members at once.
    startWorker();
}

SpeechEngine::~SpeechEngine()
{
    // Cleared first, so posted calls that are still queued do nothing when they run. Shared itself
    // may outlive the engine if the worker has to be left behind.
    shared->alive->store (false);
    {
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        if (jobToken != nullptr)
            jobToken->cancel();
        if (shared->pending != nullptr)
            shared->pending->cancel->cancel();
        shared->pending.reset();
    }
    stopWorker();
}

void SpeechEngine::startWorker()
{
    worker = std::make_unique<Worker> (shared);
}

void SpeechEngine::stopWorker()
{
    if (worker == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        // Cancelling before the wait lets a cooperative provider return early; otherwise a long
        // call could use up the whole limit.
        if (shared->listenToken != nullptr)
            shared->listenToken->cancel();
        if (jobToken != nullptr)
            jobToken->cancel();
    }
    worker->stop (workerStopLimitMs);
    worker.reset();
}

// A null argument keeps the provider already in place. Speech and listening end first and the
// worker is replaced, so no old job is carried over to the new providers.
void SpeechEngine::setProviders (std::unique_ptr<TtsProvider> tts, std::unique_ptr<SttProvider> stt)
{
    stopSpeaking();
    cancelListening();
    stopWorker();
    {
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        // A worker left running past the stop limit keeps its own reference to the old provider.
        if (tts != nullptr)
            shared->tts = std::move (tts);
        if (stt != nullptr)
            shared->stt = std::move (stt);
    }
    refreshAvailability();
    startWorker();
}

void SpeechEngine::refreshAvailability()
{
    std::shared_ptr<TtsProvider> tts;
    std::shared_ptr<SttProvider> stt;
    {
        // Copies the pointers and asks outside the lock, so a slow answer does not hold up the
        // worker. A provider that throws counts as not available.
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        tts = shared->tts;
        stt = shared->stt;
    }
    auto ask = [] (auto&& question)
    {
        try
        {
            return question();
        }
        catch (...)
        {
            return false;
        }
    };
    gates.ttsAvailable.store (ask ([&] { return tts->isAvailable(); }));
    gates.sttReady.store (ask ([&] { return stt->isReady(); }));
}

//==============================================================================
void SpeechEngine::setState (State s)
{
    // The exchange detects a real change, so setting the same state twice notifies once. The
    // callback gets the state set here, even if another has followed before it runs.
    const auto old = state.exchange ((int) s);
    if (old != (int) s)
        post ([this, s]
              {
                  if (onStateChange)
                      onStateChange (s);
              });
}

void SpeechEngine::post (std::function<void()> fn)
{
    shared->post (std::move (fn));
}

void SpeechEngine::enqueue (std::unique_ptr<Job> job)
{
    // Declared outside the locked block so that the old job, with its audio, is destroyed after
    // the lock is released.
    std::unique_ptr<Job> replaced;
    {
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        if (shared->pending != nullptr)
            shared->pending->cancel->cancel();
        replaced = std::move (shared->pending);
        shared->pending = std::move (job);
    }
    // There is no worker while setProviders swaps it; a new one finds the pending job on its first
    // pass.
    if (worker != nullptr)
        worker->notify();
}

bool SpeechEngine::isSynthesisDone() const noexcept
{
    // After speak has taken serial 4, this stays false until the worker or stopSpeaking marks 4 or
    // higher.
    return shared->doneSerial.load() >= shared->speakSerial.load();
}

//==============================================================================
SpeechGateStatus SpeechEngine::speak (const juce::String& text, const juce::String& cacheKey)
{
    const auto status = speechOutputStatus (gates);
    // Blank text returns the passing status without starting anything, and a reply in progress
    // goes on.
    if (! status.ok || text.trim().isEmpty())
        return status;

    // Has to come before the new serial and token: it cancels the current token and marks every
    // serial so far as done, which would end the new reply as well.
    stopSpeaking();

    auto job = std::make_unique<Job>();
    job->kind = 0;
    job->text = text;
    job->cacheKey = cacheKey;
    job->cancel = std::make_shared<CancelToken>();
    job->serial = shared->speakSerial.fetch_add (1) + 1;
    {
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        jobToken = job->cancel;
    }

    // From here on listenStatus refuses with 8, even before the first sample is ready.
    gates.speakingActive.store (true);
    targetGain.store (1.0f);
    // Called directly, unlike onStateChange. Replacing a reply gives false from stopSpeaking and
    // then true here.
    if (! speakingNotified.exchange (true) && onSpeakingChange)
        onSpeakingChange (true);
    setState (State::speaking);
    enqueue (std::move (job));
    return status;
}

void SpeechEngine::stopSpeaking()
{
    {
        // The token must be cancelled before the ring is emptied below. Sink tests it under
        // playbackMutex, so each push either comes before the emptying and is dropped, or does not
        // happen.
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        if (jobToken != nullptr)
            jobToken->cancel();
        if (shared->pending != nullptr && shared->pending->kind == 0)
        {
            shared->pending->cancel->cancel();
            shared->pending.reset();
        }
    }

    // Asks the next render to drop the gain to zero at once; the target alone would only start a
    // fade.
    stopRequest.store (true);
    targetGain.store (0.0f);
    {
        const std::lock_guard<std::mutex> lock (shared->playbackMutex);
        shared->playback.empty();
    }
    // Keeps a job removed before it ran from leaving the synthesis count open.
    shared->markSynthesisDone (shared->speakSerial.load());

    if (speakingNotified.exchange (false) && onSpeakingChange)
        onSpeakingChange (false);
    if (gates.speakingActive.exchange (false))
    {
        auto expected = (int) State::speaking;
        // Moves to idle only from speaking, so a listening or transcribing state is left alone;
        // setState would overwrite it.
        if (state.compare_exchange_strong (expected, (int) State::idle))
            post ([this]
                  {
                      if (onStateChange)
                          onStateChange (State::idle);
                  });
    }
}

//==============================================================================
SpeechGateStatus SpeechEngine::startListening()
{
    // Raised before the check because listenStatus tests it, and taken back if another gate
    // refuses.
    gates.listenRequested.store (true);
    const auto status = listenStatus (gates);
    if (! status.ok)
    {
        gates.listenRequested.store (false);
        return status;
    }

    // Moves the start mark, so that the session begins with audio published from now on.
    shared->capture.clear();
    {
        const std::lock_guard<std::mutex> lock (shared->transcriptMutex);
        shared->lastTranscript.clear();
    }
    // Starts the interval now, so the first partial comes a full interval into the session.
    shared->lastPartialMs.store (shared->counterMs());
    {
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        shared->listenToken = std::make_shared<CancelToken>();
    }
    // Set last, since the audio thread and the worker act on this state and need the cleared ring
    // and the new token in place.
    setState (State::listening);
    return status;
}

void SpeechEngine::stopListening()
{
    if (getState() != State::listening)
        return;

    gates.listenRequested.store (false);
    auto job = std::make_unique<Job>();
    job->kind = 2;
    job->cancel = std::make_shared<CancelToken>();
    {
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        // Ends the session's partials, so that none is delivered after the final transcript.
        if (shared->listenToken != nullptr)
            shared->listenToken->cancel();
        jobToken = job->cancel;
    }
    {
        const std::lock_guard<std::mutex> lock (shared->captureMutex);
        shared->capture.snapshot (job->audio);
        job->sampleRate = shared->capture.sampleRate();
    }
    setState (State::transcribing);

    // With nothing captured the worker is not needed. The state passes through transcribing to
    // idle, and the empty transcript is posted after both changes.
    if (job->audio.empty())
    {
        setState (State::idle);
        post ([this, token = job->cancel]
              {
                  if (! token->isCancelled() && onFinalTranscript)
                      onFinalTranscript ({});
              });
        return;
    }
    enqueue (std::move (job));
}

void SpeechEngine::cancelListening()
{
    const auto s = getState();
    gates.listenRequested.store (false);
    // Outside these two states jobToken may belong to a reply, which must not be cancelled from
    // here.
    if (s != State::listening && s != State::transcribing)
        return;

    // Carries the job out of the locked block, so its audio is freed without holding the mutex.
    std::unique_ptr<Job> dropped;
    {
        const std::lock_guard<std::mutex> lock (shared->jobMutex);
        if (shared->listenToken != nullptr)
            shared->listenToken->cancel();
        if (jobToken != nullptr)
            jobToken->cancel();
        if (shared->pending != nullptr && isTranscriptionKind (shared->pending->kind))
        {
            shared->pending->cancel->cancel();
            dropped = std::move (shared->pending);
        }
    }
    shared->capture.clear();
    {
        const std::lock_guard<std::mutex> lock (shared->transcriptMutex);
        shared->lastTranscript.clear();
    }
    setState (State::idle);
}

juce::String SpeechEngine::lastTranscript() const
{
    const std::lock_guard<std::mutex> lock (shared->transcriptMutex);
    return shared->lastTranscript;
}

//==============================================================================
void SpeechEngine::setMonitorRequired (bool b)
{
    gates.monitorRequired.store (b);
    // Tests all the gates, so the reply also stops if a different one is closed.
    if (! speechOutputStatus (gates).ok)
        stopSpeaking();
}

void SpeechEngine::setMonitorArmed (bool b)
{
    gates.monitorArmed.store (b);
    // Disarming stops a reply even if the monitor is not required.
    if (! b)
        stopSpeaking();
}

void SpeechEngine::setEnabled (bool b)
{
    gates.enabled.store (b);
    if (! b)
    {
        stopSpeaking();
        cancelListening();
    }
}

void SpeechEngine::setMuted (bool b)
{
    gates.muted.store (b);
    if (b)
        stopSpeaking();
}

void SpeechEngine::setOfflineRender (bool b) noexcept
{
    // A host may repeat the same value on every block; only a change does anything.
    if (gates.offlineRender.exchange (b) == b)
        return;
    if (b)
    {
        // No lock and no callback here: the target and the ring are changed directly, and tick
        // ends the reply when it finds the gate closed.
        targetGain.store (0.0f);
        shared->playback.empty();
    }
}

void SpeechEngine::setHostRecording (bool b) noexcept
{
    if (gates.hostRecording.exchange (b) == b)
        return;
    // Fades out over the 12 ms ramp; tick then ends the reply through the closed gate.
    if (b)
        targetGain.store (0.0f);
}

void SpeechEngine::suppressSelfHearing (int ms)
{
    // Until this time tick keeps the self-hearing gate open whatever the detector reports. A
    // negative duration counts as 0.
    suppressUntilMs = shared->nowMs() + std::max (ms, 0);
    gates.hearingSelf.store (false);
    // Restores the gain of a reply that is still active, in case self-hearing had lowered it.
    if (gates.speakingActive.load())
        targetGain.store (1.0f);
}

void SpeechEngine::setPartialIntervalMs (int ms) noexcept
{
    shared->partialIntervalMs.store (std::max (1, ms));
}

int SpeechEngine::getPartialIntervalMs() const noexcept
{
    return shared->partialIntervalMs.load();
}

void SpeechEngine::tick()
{
    const double now = shared->nowMs();
    if (now < suppressUntilMs)
    {
        gates.hearingSelf.store (false);
    }
    else
    {
        const bool hearing = detector.hearsSelf();
        // Acts on the rise alone; when the detector lets go, the gate opens again but the gain is
        // not raised.
        if (gates.hearingSelf.exchange (hearing) != hearing && hearing)
            targetGain.store (0.0f);
    }

    const bool bypassed = hostBypassed.load();
    if (gates.muted.load() != bypassed)
    {
        gates.muted.store (bypassed);
        if (bypassed)
            stopSpeaking();
    }

    if (getState() != State::speaking)
        return;
    // Any closed gate ends the reply here, including those whose setters only lowered the gain.
    // The test is passed over during the suppression window.
    if (! speechOutputStatus (gates).ok && now >= suppressUntilMs)
    {
        stopSpeaking();
        return;
    }
    // Both are needed: an empty ring may just mean a slow provider, and finished synthesis can
    // leave speech unplayed. Done is read first, because after it no more samples of the reply can
    // arrive.
    if (isSynthesisDone() && shared->playback.size() == 0)
    {
        gates.speakingActive.store (false);
        targetGain.store (0.0f);
        if (speakingNotified.exchange (false) && onSpeakingChange)
            onSpeakingChange (false);
        setState (State::idle);
    }
}

//==============================================================================
void SpeechEngine::prepare (int blockSize, double sampleRate)
{
    // A reply in progress was resampled for the old rate; stopping it also ends its sink's pushes.
    stopSpeaking();

    constexpr double lowestRate = 1000.0, highestRate = 768000.0;
    // A rate that is not positive and finite falls back to 48000; others are clamped, which bounds
    // the two allocations below.
    hostRate = std::isfinite (sampleRate) && sampleRate > 0.0 ? std::clamp (sampleRate, lowestRate, highestRate) : 48000.0;
    {
        const std::lock_guard<std::mutex> lock (shared->playbackMutex);
        // At 48000 Hz, 8 seconds is 384000 samples, rounded up to 524288. The audio thread takes
        // no lock, so it must not be running during prepare.
        shared->playback.allocate (hostRate, 8.0);
    }
    {
        const std::lock_guard<std::mutex> lock (shared->captureMutex);
        shared->capture.allocate (hostRate, 30.0);
    }

    // Larger host blocks are mixed in sub-blocks, so an absurd block size needs no larger scratch.
    constexpr int largestScratch = 1 << 16;
    const int size = std::clamp (blockSize, 1, largestScratch);
    if (scratch.getNumSamples() != size || scratch.getNumChannels() != 1)
        scratch.setSize (1, size);
    scratch.clear();

    // The gain step for a full fade in 12 ms: at 48000 Hz that is 576 samples, so 1/576 for each.
    rampStep = (float) (1.0 / (0.012 * hostRate));
    currentGain = 0.0f;
    targetGain.store (0.0f);
    // stopSpeaking above raised this; with the gain already at zero there is nothing left to
    // silence.
    stopRequest.store (false);
    detector.prepare (hostRate);
    gates.hearingSelf.store (false);
}

void SpeechEngine::reset()
{
    stopSpeaking();
    cancelListening();
    {
        const std::lock_guard<std::mutex> lock (shared->playbackMutex);
        shared->playback.empty();
    }
    // cancelListening returns early when idle, so the capture is cleared here in any case.
    shared->capture.clear();
    detector.clear();
    gates.hearingSelf.store (false);
}

int SpeechEngine::playbackCapacity() const noexcept { return shared->playback.capacity(); }
int SpeechEngine::playbackSize() const noexcept { return shared->playback.size(); }
int SpeechEngine::captureCapacity() const noexcept { return shared->capture.capacity(); }
int SpeechEngine::captureCount() const noexcept { return shared->capture.count(); }

//==============================================================================
void SpeechEngine::captureInput (const juce::AudioBuffer<float>& input) noexcept
{
    const int c = input.getNumChannels(), n = input.getNumSamples();
    if (c <= 0 || n <= 0)
        return;

    const bool silent = input.hasBeenCleared();
    const auto* const* channels = input.getArrayOfReadPointers();
    // Read once, so a block is captured whole or not at all even if the state changes meanwhile.
    const bool listening = getState() == State::listening;
    auto& capture = shared->capture;
    const float scale = 1.0f / (float) c;

    // One group per chunk lets the mono mix live on the stack, without allocating on the audio
    // thread; 100 samples are handled as 64 and 36.
    constexpr int chunk = EnvelopeTracker::groupSize;
    std::array<float, chunk> mono;
    for (int start = 0; start < n; start += chunk)
    {
        const int k = std::min (chunk, n - start);
        if (silent)
        {
            std::fill (mono.begin(), mono.begin() + k, 0.0f);
        }
        else if (c == 2)
        {
            // The common stereo case in a loop the compiler can vectorise; the same sums.
            const float* left = channels[0] + start;
            const float* right = channels[1] + start;
            for (int i = 0; i < k; ++i)
            {
                const float sum = ((0.0f + left[i]) + right[i]) * scale;
                // A single not-a-number would stay in the detector's sums and the smoothed
                // waveform, so it is replaced with silence.
                mono[(size_t) i] = std::isfinite (sum) ? sum : 0.0f;
            }
        }
        else
        {
            for (int i = 0; i < k; ++i)
            {
                float sum = 0.0f;
                for (int ch = 0; ch < c; ++ch)
                    sum += channels[ch][start + i];
                sum *= scale;
                mono[(size_t) i] = std::isfinite (sum) ? sum : 0.0f;
            }
        }
        // Fed whether or not the engine is listening, because self-hearing matters most during a
        // reply.
        detector.feedInput (mono.data(), k);
        if (! listening)
            continue;

        for (int i = 0; i < k; ++i)
        {
            const float x = mono[(size_t) i];
            capture.write (x);
            // The waveform keeps the sign: a smoothed copy of the voice decimated by 24.
            waveSmoothed += 0.12f * (x - waveSmoothed);
            waveAccumulator += waveSmoothed;
            if (++waveCounter == 24)
            {
                const int head = waveHead.load (std::memory_order_relaxed);
                // The point is stored before the head moves with release, so a reader that
                // acquires the head finds it filled. At 48000 Hz this yields 2000 points a second.
                waveHistory[(size_t) (head & (waveSize - 1))].store (waveAccumulator / 24.0f, std::memory_order_relaxed);
                waveHead.store (head + 1, std::memory_order_release);
                waveAccumulator = 0.0f;
                waveCounter = 0;
            }
        }
    }
    // Published once per block, so readers see whole blocks.
    if (listening)
        capture.publish();
}

void SpeechEngine::noteAudioCallback() noexcept
{
    lastCallback.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

void SpeechEngine::renderOutput (juce::AudioBuffer<float>& output) noexcept
{
    const int n = output.getNumSamples();
    const int s = scratch.getNumSamples();
    // A scratch of 512 splits 1300 samples into 512, 512 and 276. With no scratch yet, the single
    // call below finds it too small and adds nothing.
    if (s < 1 || s >= n)
    {
        renderSubBlock (output, 0, n);
        return;
    }
    for (int offset = 0; offset < n; offset += s)
        renderSubBlock (output, offset, std::min (s, n - offset));
}

void SpeechEngine::renderSubBlock (juce::AudioBuffer<float>& output, int offset, int m) noexcept
{
    int expected = 0;
    // Tries once and never waits: if another call is rendering, this one adds nothing. It keeps
    // the ring at one consumer and protects the scratch and the gain.
    if (! renderGuard.compare_exchange_strong (expected, 1, std::memory_order_acquire))
        return;

    const int c = output.getNumChannels();
    if (m > 0 && c > 0 && scratch.getNumSamples() >= m)
    {
        const float target = targetGain.load (std::memory_order_relaxed);
        // A stop silences at once, without a fade; a reply that started since ramps up from zero.
        if (stopRequest.exchange (false, std::memory_order_acq_rel))
            currentGain = 0.0f;
        if (currentGain <= 0.0f && target <= 0.0f)
        {
            replyLevel.store (0.0f, std::memory_order_relaxed);
            // The detector must still count the silence, or its output side would fall behind and
            // the comparison would stop. The ring is not read, so what it holds stays.
            detector.feedOutputSilence (m);
        }
        else
        {
            float* speech = scratch.getWritePointer (0);
            const int got = shared->playback.pop (speech, m);
            // When the ring runs short the rest of the block is silence, while the gain goes on as
            // usual.
            std::fill (speech + got, speech + m, 0.0f);

            if (currentGain == target)
            {
                if (currentGain != 1.0f)
                    juce::FloatVectorOperations::multiply (speech, currentGain, m);
            }
            else
            {
                // Clamping to the target makes the gain land on it exactly, which the equality
                // test above relies on.
                for (int i = 0; i < m; ++i)
                {
                    if (target > currentGain)
                        currentGain = std::min (currentGain + rampStep, target);
                    else if (target < currentGain)
                        currentGain = std::max (currentGain - rampStep, target);
                    speech[i] *= currentGain;
                }
            }
            const auto range = juce::FloatVectorOperations::findMinAndMax (speech, m);
            // The lowest sample is negated to compare both sides of zero: a range of -0.5 to 0.3
            // peaks at 0.5 and shows as 0.75.
            const float peak = std::max (-range.getStart(), range.getEnd());
            replyLevel.store (std::min (1.0f, 1.5f * peak), std::memory_order_relaxed);
            // Fed after the gain is applied, so the detector compares the microphone with what is
            // really played.
            detector.feedOutput (speech, m);
            // Adds the mono speech to every channel and keeps what the buffer already holds.
            for (int ch = 0; ch < c; ++ch)
                output.addFrom (ch, offset, scratch, 0, 0, m);
        }
    }
    renderGuard.store (0, std::memory_order_release);
}

} // namespace zarvik::speech
