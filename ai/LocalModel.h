#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace zarvik::ai
{

/** Stage name of a set-up phase text, shared with other processes through the status file. */
juce::String stageFromPhase (const juce::String& phase);

/** Manager of the local language-model runtime; one per process, shared by every plug-in
    instance through shared references. Set-up runs on its own worker as a chain of child
    processes; the message thread never waits for the network. */
class LocalModel : public juce::Timer
{
public:
    /** Where the runtime comes from and how patiently it is waited for. The defaults are the
        shipping values; tests point them at a stand-in and shorten the waits. */
    struct Settings
    {
        juce::File folder;          ///< empty: LocalModel::folder()
        juce::String archiveUrl;    ///< https only; plain http only to 127.0.0.1
        juce::String archiveSha256; ///< 64 lowercase hex characters, or set-up fails closed
        juce::int64 archiveSize = 167455486;          ///< expected bytes, for progress only
        juce::int64 archiveMaxBytes = 512LL << 20;    ///< download cap
        juce::int64 unpackedMaxBytes = 2048LL << 20;  ///< cap on the unpacked runtime
        int port = 11435;
        int pollMs = 200;           ///< download and pull progress
        int serverPollMs = 300;
        int serverPolls = 30;
        int unpackTimeoutMs = 60000;
        int connectTimeoutMs = 1500;
        int requestTimeoutMs = 3000; ///< whole small JSON request
        int chatTimeoutMs = 12000;
        int timerMs = 1000;
        int shutdownWaitMs = 15000;
        juce::String curl { "/usr/bin/curl" };
    };

    /** The shipping settings: the built-in archive address and digest (none on builds that
        cannot run the runtime, which makes their set-up fail closed). */
    static Settings defaultSettings();

    LocalModel();
    explicit LocalModel (Settings settings);
    ~LocalModel() override;

    /** The local AI folder: KIV_LOCAL_AI_DIR when it is an absolute path without "=", else the
        per-user default. Created with its parents on every call. */
    static juce::File folder();

    /** The model tag that is pulled, looked for and asked. */
    static const char* modelTag() noexcept;

    //==============================================================================
    /** Starts set-up on the worker unless ready, already running or running in another
        process. Message thread. */
    void setup();

    /** Asks a running set-up to stop at its next poll; it ends as "Paused". */
    void cancel();

    /** True when the runtime is installed, running and has its model. Any thread. */
    bool isReady() const noexcept { return ready.load (std::memory_order_acquire); }

    /** The current set-up phase text. Any thread. */
    juce::String getPhase() const;

    /** One blocking chat request (user text, then system text); one cleaned line, or an empty
        text when the model is not ready or the answer is unusable. Any thread. */
    juce::String chat (const juce::String& user, const juce::String& system);

    //==============================================================================
    /** Writes "setup-status.json" from the status fields; without `force` an unchanged stage is
        written at most every 500 ms. */
    void writeStatus (bool force);

    /** Another process's fresh status object, or an empty value. Message thread; cached 1 s. */
    juce::var readStatus();

    /** The status object for the page. Message thread. */
    juce::var statusJson();

    /** Follows another process's set-up and keeps this one's status file fresh. */
    void timerCallback() override;

protected:
    std::atomic<bool> ready { false };

private:
    struct PullReader
    {
        juce::File file;
        juce::int64 offset = 0;
        juce::MemoryBlock pending;
        bool skippingLine = false;
        bool success = false;
    };

    void runSetup();
    juce::var getJson (const juce::String& path);
    bool runtimeAnswers();
    bool hasModel();
    void readPullProgress (PullReader& reader);
    void failSetup (const juce::String& text);
    void update (const juce::String& newPhase, double newPercent, const juce::String& newError,
                 juce::int64 newDone = -1, juce::int64 newTotal = 0);

    bool installRuntime (const juce::File& archive);
    bool executableTrusted();
    bool startServer();
    juce::String baseAddress() const;

    const Settings settings;
    const juce::File dir;

    std::atomic<bool> stop { false };
    std::atomic<bool> busy { false };

    mutable std::mutex statusLock;
    juce::String phase { "Not installed" };
    juce::String error;
    double percent = 0.0;
    juce::int64 done = 0;
    juce::int64 total = 0;
    juce::String lastWrittenStage;
    std::uint32_t lastWriteMs = 0;

    std::atomic<bool> following { false };

    juce::var cachedStatus;
    std::uint32_t cachedStatusMs = 0;

    juce::ThreadPool worker { 1 };

    struct Child;
    std::unique_ptr<Child> server;
    bool serverStarted = false;

    JUCE_DECLARE_NON_COPYABLE (LocalModel)
};

} // namespace zarvik::ai
