/*
 * Installs, starts and talks to a language model server on this machine. setup() queues one worker
 * job, which fetches and verifies the runtime archive, unpacks it, starts the server, pulls the
 * model and finally raises the ready flag that chat() waits for. Phase and progress sit behind
 * statusLock and are mirrored to a JSON file in the shared folder, so another process using that
 * folder can follow a running setup instead of starting its own. A timer keeps that file fresh and
 * reacts to what other processes write. Cancelling only raises a stop flag, which the worker
 * checks between steps and while it waits.
 */
#include "ai/LocalModel.h"

#include "ai/LoopbackHttp.h"
#include "ai/RuntimeArchive.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace zarvik::ai
{
namespace
{
const char* const tag = "qwen3:4b-instruct-2507-q4_K_M";
const char* const archiveName = "ollama-darwin-v0.40.3.tgz";
const char* const statusName = "setup-status.json";
const char* const runtimeDigestName = "runtime.sha256";
const char* const logName = "runtime.log";

const char* const verifyFailed = "The runtime download could not be verified. Retry setup.";
const char* const serverSilent = "The local model server did not respond.";

// Upper bound for the status file, 1 MiB; readStatus ignores a larger one without loading it.
constexpr juce::int64 maxBodyBytes = 1 << 20;
constexpr size_t maxPullLine = 64 * 1024;
// Passed to curl as the limit for the pull's progress output, 256 MiB. It does not bound the model
// itself, which the server stores.
constexpr juce::int64 maxProgressFileBytes = 256LL << 20;
constexpr juce::int64 maxLogBytes = 8LL << 20;

juce::String processId() { return juce::String (static_cast<int> (::getpid())); }

bool isDigest (const juce::String& text)
{
    // Lower case only, matching what toHexString produces, so digests can be compared as plain
    // strings. An empty setting fails here.
    return text.length() == 64 && text.containsOnly ("0123456789abcdef");
}

juce::String sha256Of (const juce::File& file)
{
    return juce::SHA256 (file).toHexString();
}

bool isLoopbackHttp (const juce::String& url)
{
    // The character after the address has to be a colon or a slash, otherwise a host name that
    // merely begins with the same digits would pass.
    return url.startsWith ("http://127.0.0.1:") || url.startsWith ("http://127.0.0.1/");
}

/** Waits up to `ms` in short slices, returning early once `stop` is raised. */
void pause (int ms, const std::atomic<bool>& stop)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (! stop.load())
    {
        const auto left = end - juce::Time::getMillisecondCounterHiRes();
        if (left <= 0)
            return;
        // Slices of at most 20 ms bound how late a stop is noticed: a 50 ms wait sleeps about 20,
        // 20 and 10.
        juce::Thread::sleep ((int) juce::jmin (left, 20.0));
    }
}

std::mutex& statusFileLock()
{
    // One mutex for the whole process, because several instances may write to the same folder
    // under the same temporary name.
    static std::mutex lock;
    return lock;
}

bool isFresh (const juce::var& status)
{
    const auto stage = status["stage"].toString();
    const auto updatedAt = status["updatedAt"];
    if (! (updatedAt.isInt() || updatedAt.isInt64() || updatedAt.isDouble()))
        return false;
    const auto age = (double) juce::Time::currentTimeMillis() - (double) updatedAt;
    // A time in the future means the clocks disagree, so the record's age says nothing.
    if (age < 0)
        return false;
    // A working owner rewrites its record on every timer tick, so 30 seconds of silence is taken
    // to mean it is gone. Finished stages are not refreshed that way and count for ten minutes: at
    // 45 seconds old, "setup" is ignored but "ready" still holds.
    if (stage == "downloading" || stage == "setup")
        return age < 30000;
    if (stage == "failed" || stage == "ready")
        return age < 600000;
    return false;
}
} // namespace

//==============================================================================
/** A child process started from an argument list with an explicit environment, its output
    appended to the folder's log so that an undrained pipe can never stall it. */
struct LocalModel::Child
{
    pid_t pid = -1;
    bool finished = false;
    // Meaningful only once isRunning() has returned false. It stays -1 when the child was killed
    // by a signal or could not be waited for.
    int exitCode = -1;

    static std::unique_ptr<Child> start (const juce::StringArray& args, const std::map<juce::String, juce::String>& extraEnv,
                                         const juce::File& log)
    {
        // posix_spawn does not search PATH, so the program must be given by its full path. No
        // shell is involved either, so arguments need no quoting.
        if (args.isEmpty() || ! juce::File::isAbsolutePath (args[0]))
            return {};

        std::vector<std::string> argText, envText;
        for (const auto& a : args)
            argText.push_back (a.toStdString());
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        {
            const auto entry = juce::String::fromUTF8 (*e);
            // Inherited entries that extraEnv also names are left out, so the child never sees two
            // values for one of those keys.
            if (extraEnv.count (entry.upToFirstOccurrenceOf ("=", false, false)) == 0)
                envText.push_back (*e);
        }
        for (const auto& [key, value] : extraEnv)
            envText.push_back ((key + "=" + value).toStdString());

        // Pointers are taken only after both string vectors are complete; a later push_back could
        // move the strings and leave them dangling. The vectors must also outlive the spawn call.
        std::vector<char*> argv, envp;
        for (auto& a : argText)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : envText)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        const auto logPath = log.getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Append mode lets several children share the log without overwriting each other's output.
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // Has to come after stdout is opened, since the actions run in order and stderr copies
        // whatever stdout is at that point.
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

        auto child = std::make_unique<Child>();
        const auto result = posix_spawn (&child->pid, argText[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        if (result != 0)
            return {};
        return child;
    }

    bool isRunning()
    {
        if (finished)
            return false;
        int status = 0;
        // A successful wait also reaps the child, after which the system may give its pid to
        // another process. That is why the finished flag is set and the pid is not waited for
        // again.
        const auto r = ::waitpid (pid, &status, WNOHANG);
        if (r == 0)
            return true;
        finished = true;
        exitCode = (r == pid && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
        return false;
    }

    void kill()
    {
        // Checking first avoids signalling a pid that has already been reaped.
        if (! isRunning())
            return;
        ::kill (pid, SIGKILL);
        int status = 0;
        // Waits for the killed child so that no zombie remains, and repeats the call when a signal
        // interrupts it.
        while (::waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
        finished = true;
        exitCode = -1;
    }

    // Leaving a scope that owns a Child ends the process, so the early returns in runSetup cannot
    // leave a download running.
    ~Child() { kill(); }
};

//==============================================================================
juce::String stageFromPhase (const juce::String& phase)
{
    // The stage is derived from the start of the phase text, so rewording a phase passed to
    // update() can change how the timer and other processes react. "Setting up local AI" gives
    // "setup", while "Setup needs attention" gives "failed".
    if (phase.startsWith ("Ready"))
        return "ready";
    if (phase.startsWith ("Downloading"))
        return "downloading";
    for (auto* prefix : { "Verifying", "Installing", "Starting", "Loading", "Setting up" })
        if (phase.startsWith (prefix))
            return "setup";
    if (phase.startsWith ("Setup needs attention"))
        return "failed";
    if (phase.startsWith ("Paused"))
        return "paused";
    // Unmatched text, including an empty phase, counts as idle.
    return "idle";
}

LocalModel::Settings LocalModel::defaultSettings()
{
    Settings s;
    // The digest comes from the build. runSetup refuses to download the archive unless the setting
    // holds a well-formed one.
    s.archiveUrl = "https://github.com/ollama/ollama/releases/download/v0.40.3/ollama-darwin.tgz";
   #ifdef ZURI_RUNTIME_ARCHIVE_SHA256
    s.archiveSha256 = ZURI_RUNTIME_ARCHIVE_SHA256;
   #endif
    return s;
}

const char* LocalModel::modelTag() noexcept { return tag; }

juce::File LocalModel::folder()
{
    // The folder reaches child processes and file names; a relative path or one with "="
    // would let the environment steer them, so such a value is not taken.
    const auto fromEnv = juce::SystemStats::getEnvironmentVariable ("KIV_LOCAL_AI_DIR", {});
    juce::File dir;
    if (fromEnv.isNotEmpty() && juce::File::isAbsolutePath (fromEnv) && ! fromEnv.containsChar ('='))
        dir = juce::File (fromEnv);
    else
        dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                  .getChildFile ("KIV Studio")
                  .getChildFile ("Local AI");
    dir.createDirectory();
    return dir;
}

LocalModel::LocalModel() : LocalModel (defaultSettings()) {}

// The argument has been moved from by the time dir is initialised, so dir reads the settings
// member, which therefore has to be declared before it.
LocalModel::LocalModel (Settings s)
    : settings (std::move (s)),
      dir (settings.folder == juce::File() ? folder() : settings.folder)
{
    dir.createDirectory();
    startTimer (settings.timerMs);
    // The marker is written at the end of a successful setup, so a later start brings the server
    // up again without being asked.
    if (dir.getChildFile ("enabled").existsAsFile())
        setup();
}

LocalModel::~LocalModel()
{
    // The order matters: the timer could otherwise queue a new setup, and the stop flag must be up
    // before waiting for the worker. The server is ended last, when no job should still be using
    // it, and only if this instance started it.
    stopTimer();
    stop.store (true);
    worker.removeAllJobs (true, settings.shutdownWaitMs);
    if (serverStarted && server != nullptr)
        server->kill();
}

juce::String LocalModel::getPhase() const
{
    const std::lock_guard<std::mutex> lock (statusLock);
    return phase;
}

juce::String LocalModel::baseAddress() const
{
    return "http://127.0.0.1:" + juce::String (settings.port);
}

//==============================================================================
void LocalModel::update (const juce::String& newPhase, double newPercent, const juce::String& newError,
                         juce::int64 newDone, juce::int64 newTotal)
{
    {
        // The inner block releases statusLock before writeStatus takes it again; the mutex is not
        // recursive, so holding it across the call would deadlock.
        const std::lock_guard<std::mutex> lock (statusLock);
        // Byte counts belong to one phase. A new phase or a negative count clears them, so old
        // numbers do not show beside the next step.
        if (newPhase != phase || newDone < 0)
            done = total = 0;
        phase = newPhase;
        // Clamping does not help against NaN, so a value that is not finite becomes 0 first.
        percent = juce::jlimit (0.0, 100.0, std::isfinite (newPercent) ? newPercent : 0.0);
        error = newError;
        if (newDone >= 0)
        {
            done = newDone;
            total = newTotal;
        }
    }
    writeStatus (false);
}

void LocalModel::failSetup (const juce::String& text)
{
    // A raised stop flag turns whatever ended the run into a pause and ignores the text, which is
    // why callers that saw the flag pass an empty one.
    if (stop.load())
        update ("Paused", 0, "You can resume the download.");
    else
        update ("Setup needs attention", 0, text);
}

void LocalModel::setup()
{
    if (ready.load())
        return;
    // Forces a fresh read, since a cached record could be up to a second old and hide a setup that
    // has just begun elsewhere.
    cachedStatusMs = 0;
    const auto other = readStatus();
    const auto otherStage = other["stage"].toString();
    if (otherStage == "downloading" || otherStage == "setup")
    {
        following.store (true);
        return;
    }
    // The exchange lets one caller through and turns the others away while a job is queued or
    // running.
    if (busy.exchange (true))
        return;
    // Cleared only after busy has been claimed; doing it earlier would revive a run that is still
    // winding down after cancel().
    stop.store (false);
    following.store (false);
    double current = 0;
    {
        // Keeps the percentage already shown, so the display does not fall back when setup is
        // resumed.
        const std::lock_guard<std::mutex> lock (statusLock);
        current = percent;
    }
    update ("Setting up local AI", current, {});
    worker.addJob ([this]
    {
        runSetup();
        // The shared file says how setup ended before anyone can see it is no longer busy.
        writeStatus (true);
        busy.store (false);
    });
}

void LocalModel::cancel()
{
    // Returns at once. The worker notices the flag, ends its download and reports the pause
    // itself.
    stop.store (true);
    following.store (false);
}

//==============================================================================
juce::var LocalModel::getJson (const juce::String& path)
{
    const auto reply = loopbackRequest (settings.port, "GET", path, {}, settings.connectTimeoutMs,
                                        settings.requestTimeoutMs, &stop);
    // Failures give a void var, and looking up a property on that yields another void, so callers
    // can index the reply without checking it.
    if (! reply.has_value() || reply->status != 200)
        return {};
    return juce::JSON::parse (reply->body);
}

bool LocalModel::runtimeAnswers()
{
    // Whatever else listens on the port must not pass for the runtime.
    const auto version = getJson ("/api/version")["version"];
    return version.isString() && version.toString().isNotEmpty();
}

bool LocalModel::hasModel()
{
    const auto models = getJson ("/api/tags")["models"];
    if (const auto* list = models.getArray())
        for (const auto& m : *list)
            if (m["name"].toString() == tag)
                return true;
    return false;
}

bool LocalModel::executableTrusted()
{
    // A runtime already in the folder is only run when it is the one unpacked from the archive
    // this build trusts, byte for byte.
    const auto runtime = dir.getChildFile ("runtime");
    const auto exe = runtime.getChildFile ("ollama");
    if (! isDigest (settings.archiveSha256) || runtime.isSymbolicLink() || exe.isSymbolicLink() || ! exe.existsAsFile())
        return false;
    // The first line is the archive digest, the second the hash of the unpacked executable. A
    // build that expects another archive therefore rejects the old runtime. The file is hashed
    // last, after the cheap checks have passed.
    const auto record = juce::StringArray::fromLines (dir.getChildFile (runtimeDigestName).loadFileAsString());
    return record.size() >= 2 && record[0] == settings.archiveSha256 && isDigest (record[1])
        && sha256Of (exe) == record[1];
}

bool LocalModel::installRuntime (const juce::File& archive)
{
    const auto fresh = dir.getChildFile ("runtime.unpacking");
    // An interrupted attempt may have left a partial tree here. Unpacking goes beside the current
    // runtime, which stays in place until the new one is known to be usable.
    fresh.deleteRecursively();
    const auto end = juce::Time::getMillisecondCounterHiRes() + settings.unpackTimeoutMs;
    const auto result = unpackTarGz (archive, fresh, settings.unpackedMaxBytes, [this, end]
    {
        // Gives the unpacking both a way to be cancelled and a time limit.
        return ! stop.load() && juce::Time::getMillisecondCounterHiRes() < end;
    });

    const auto exe = fresh.getChildFile ("ollama");
    const bool usable = result.wasOk() && ! exe.isSymbolicLink() && exe.existsAsFile()
                     && ::access (exe.getFullPathName().toRawUTF8(), X_OK) == 0;
    if (! usable)
    {
        fresh.deleteRecursively();
        return false;
    }

    const auto runtime = dir.getChildFile ("runtime");
    const auto digestFile = dir.getChildFile (runtimeDigestName);
    const auto record = settings.archiveSha256 + "\n" + sha256Of (exe) + "\n";
    const auto recordTmp = dir.getChildFile (juce::String (runtimeDigestName) + ".tmp");
    // The record goes first and comes back last. If the process dies in between, the folder holds
    // a runtime without a record, which executableTrusted() rejects, so the next setup installs it
    // again.
    digestFile.deleteFile();
    if (runtime.isSymbolicLink())
        runtime.deleteFile();
    runtime.deleteRecursively();
    // Short-circuiting keeps the order: the record is only written once the runtime is in place. A
    // failure at either stage removes both.
    if (! fresh.moveFileTo (runtime) || ! recordTmp.replaceWithText (record) || ! recordTmp.moveFileTo (digestFile))
    {
        fresh.deleteRecursively();
        runtime.deleteRecursively();
        digestFile.deleteFile();
        return false;
    }
    return true;
}

bool LocalModel::startServer()
{
    // Checked again right before launching, because this path is also reached when nothing was
    // installed in this run.
    if (! executableTrusted())
        return false;
    const auto models = dir.getChildFile ("models");
    models.createDirectory();
    // Binds the server to loopback on the configured port and keeps its models inside this folder.
    const std::map<juce::String, juce::String> env {
        { "OLLAMA_HOST", "127.0.0.1:" + juce::String (settings.port) },
        { "OLLAMA_MODELS", models.getFullPathName() },
        { "OLLAMA_NO_CLOUD", "1" },
        { "OLLAMA_CONTEXT_LENGTH", "8192" },
        { "OLLAMA_NUM_PARALLEL", "1" },
    };
    // An earlier server from this instance has to go first, as it may still hold the port.
    if (server != nullptr)
        server->kill();
    server = Child::start ({ dir.getChildFile ("runtime").getChildFile ("ollama").getFullPathName(), "serve" }, env,
                           dir.getChildFile (logName));
    if (server == nullptr)
        return false;
    serverStarted = true;
    return true;
}

void LocalModel::runSetup()
{
    // The log only serves the latest attempts; an old one is not kept growing.
    const auto log = dir.getChildFile (logName);
    if (log.getSize() > maxLogBytes)
        log.deleteFile();

    // When a server already answers and has the model, the run goes straight to marking itself
    // ready, even if another process started that server.
    if (! (runtimeAnswers() && hasModel()))
    {
        if (! executableTrusted())
        {
            update ("Downloading local AI runtime", 0, {});
            // Without a digest to compare against nothing is fetched at all.
            if (! isDigest (settings.archiveSha256))
                return failSetup (verifyFailed);

            const auto& url = settings.archiveUrl;
            juce::StringArray args { settings.curl, "--fail", "--silent", "--show-error", "--retry", "2",
                                     "--connect-timeout", "15", "--max-time", "900",
                                     "--max-filesize", juce::String (settings.archiveMaxBytes) };
            // HTTPS is required for the first request and for redirects alike. Plain HTTP is
            // accepted from loopback only, and redirects are not followed there.
            if (url.startsWith ("https://"))
                args.addArray ({ "--proto", "=https", "--proto-redir", "=https", "--location" });
            else if (isLoopbackHttp (url))
                args.addArray ({ "--proto", "=http" });
            else
                return failSetup ("The runtime download could not start.");

            const auto archive = dir.getChildFile (archiveName);
            // The size of this file drives the progress display, so remains of an earlier attempt
            // would show as bytes already received.
            archive.deleteFile();
            args.addArray ({ url, "--output", archive.getFullPathName() });
            auto download = Child::start (args, {}, log);
            if (download == nullptr)
                return failSetup ("The runtime download could not start.");

            while (download->isRunning() && ! stop.load())
            {
                const auto size = archive.getSize();
                update ("Downloading local AI runtime",
                        juce::jmin (14.0, (double) size * 14.0 / (double) settings.archiveSize), {},
                        size, settings.archiveSize);
                pause (settings.pollMs, stop);
            }
            if (stop.load())
            {
                download->kill();
                return failSetup ({});
            }
            // The exit code is final here because isRunning() has returned false. The size on disk
            // is checked before the hash, so an oversized file is not read through.
            if (download->exitCode != 0 || archive.getSize() > settings.archiveMaxBytes
                || sha256Of (archive) != settings.archiveSha256)
                return failSetup (verifyFailed);

            update ("Installing verified runtime", 15, {});
            if (! installRuntime (archive))
                return failSetup ("The runtime could not be installed.");
            archive.deleteFile();
        }

        update ("Starting local AI", 18, {});
        // A server may already be answering and lack only the model, in which case no second one
        // is started.
        if (! runtimeAnswers() && ! startServer())
            return failSetup ("The local model server could not start.");

        bool answered = false;
        // Starting the process does not mean it is listening yet, so it is asked up to serverPolls
        // times.
        for (int attempt = 0; attempt < settings.serverPolls && ! stop.load(); ++attempt)
        {
            if ((answered = runtimeAnswers()))
                break;
            pause (settings.serverPollMs, stop);
        }
        if (! answered || stop.load())
            return failSetup (serverSilent);

        if (! hasModel())
        {
            update ("Downloading Qwen 3 (about 2.5 GB)", 20, {});
            PullReader reader;
            reader.file = dir.getChildFile ("download-rack.jsonl");
            // The reader starts at offset 0 and would otherwise take an old "success" line for the
            // result of this pull.
            reader.file.deleteFile();
            auto pull = Child::start ({ settings.curl, "--fail", "--silent", "--show-error", "--no-buffer",
                                        "--max-time", "3600", "--proto", "=http",
                                        "--max-filesize", juce::String (maxProgressFileBytes),
                                        baseAddress() + "/api/pull", "-H", "Content-Type: application/json",
                                        "-d", "{\"model\":\"" + juce::String (tag) + "\",\"stream\":true}",
                                        "-o", reader.file.getFullPathName() },
                                      {}, log);
            if (pull == nullptr)
                return failSetup ("The model download could not start.");
            while (pull->isRunning() && ! stop.load())
            {
                readPullProgress (reader);
                pause (settings.pollMs, stop);
            }
            // Picks up lines written between the last poll and the exit of curl, usually including
            // the final "success".
            readPullProgress (reader);
            if (stop.load())
            {
                pull->kill();
                return failSetup ({});
            }
            // Both conditions are needed: an HTTP exchange can finish normally while the stream
            // inside it reports an error.
            if (! reader.success || pull->exitCode != 0)
                return failSetup ("The download did not finish. Retry to resume.");
        }
    }

    if (stop.load())
        return failSetup ({});
    dir.getChildFile ("enabled").replaceWithText (tag, false, false, nullptr);
    // Pairs with the acquire load in chat(). It is set before the phase changes, so whoever sees
    // the ready phase can already chat.
    ready.store (true, std::memory_order_release);
    update ("Ready on this Mac", 100, {});
}

void LocalModel::readPullProgress (PullReader& reader)
{
    auto in = reader.file.createInputStream();
    // The file may not exist until curl has written something; the next poll tries again from the
    // same offset.
    if (in == nullptr || ! in->setPosition (reader.offset))
        return;

    auto handleLine = [this, &reader] (const char* data, size_t size)
    {
        const auto line = juce::JSON::parse (juce::String::fromUTF8 (data, (int) size));
        if (! line.isObject())
            return;
        if (line.hasProperty ("error"))
        {
            update ("Setup needs attention", 0, line["error"].toString().substring (0, 500));
            return;
        }
        const auto totalBytes = (double) line["total"];
        const auto completed = (double) line["completed"];
        const auto status = line["status"].toString();
        // Small totals do not move the bar. Larger ones map to 20..95: 1 GB of 2.5 GB gives 20 +
        // 75 * 0.4 = 50. A negative count is passed on as -1, which clears the byte counts.
        if (totalBytes > 100000000.0)
            update ("Downloading Qwen 3", 20.0 + 75.0 * completed / totalBytes, {},
                    completed < 0 ? -1 : (juce::int64) completed, (juce::int64) totalBytes);
        else if (status.startsWith ("verifying"))
            update ("Verifying Qwen 3", 96, {});
        if (status == "success")
            reader.success = true;
    };

    char chunk[16384];
    for (;;)
    {
        const auto n = in->read (chunk, (int) sizeof (chunk));
        if (n <= 0)
            break;
        // The offset advances past everything read, including an unfinished last line, because
        // that part is kept in pending until its line feed arrives, possibly in a later call.
        reader.offset += n;
        size_t start = 0;
        for (size_t i = 0; i < (size_t) n; ++i)
        {
            if (chunk[i] != '\n')
                continue;
            if (! reader.skippingLine)
            {
                reader.pending.append (chunk + start, i - start);
                handleLine (static_cast<const char*> (reader.pending.getData()), reader.pending.getSize());
            }
            reader.pending.reset();
            // The line feed ends an overlong line. Its remains are discarded without parsing, and
            // normal reading resumes with the next byte.
            reader.skippingLine = false;
            start = i + 1;
        }
        if (! reader.skippingLine)
        {
            reader.pending.append (chunk + start, (size_t) n - start);
            // An endless line is dropped up to its line feed rather than held.
            if (reader.pending.getSize() > maxPullLine)
            {
                reader.pending.reset();
                reader.skippingLine = true;
            }
        }
    }
}

//==============================================================================
void LocalModel::writeStatus (bool force)
{
    // The file lock is held from reading the phase to the rename, so a writer that read an older
    // phase (the timer) can never replace a newer status the worker has just written.
    const std::lock_guard<std::mutex> fileLock (statusFileLock());
    juce::String text;
    {
        // Taken inside the file lock, always in that order, and released before the disk is
        // touched, so readers of the phase do not wait for the write.
        const std::lock_guard<std::mutex> lock (statusLock);
        const auto stage = stageFromPhase (phase);
        const auto now = juce::Time::getMillisecondCounter();
        // Progress within one stage is written at most about twice a second. A change of stage or
        // a forced write goes through at once.
        if (! force && stage == lastWrittenStage && now - lastWriteMs < 500)
            return;
        lastWrittenStage = stage;
        lastWriteMs = now;
        auto* obj = new juce::DynamicObject();
        obj->setProperty ("owner", processId());
        obj->setProperty ("stage", stage);
        obj->setProperty ("phase", phase);
        obj->setProperty ("percent", percent);
        obj->setProperty ("done", done);
        obj->setProperty ("total", total);
        obj->setProperty ("error", error);
        obj->setProperty ("updatedAt", juce::Time::currentTimeMillis());
        text = juce::JSON::toString (juce::var (obj), true, 15);
    }

    const auto target = dir.getChildFile (statusName);
    // The process id keeps two processes from writing the same temporary file. Moving the finished
    // file into place spares readers a half-written record.
    const auto tmp = dir.getChildFile (juce::String (statusName) + ".tmp" + processId());
    if (tmp.replaceWithText (text, false, false, nullptr))
        tmp.moveFileTo (target);
}

juce::var LocalModel::readStatus()
{
    auto now = juce::Time::getMillisecondCounter();
    if (cachedStatusMs != 0 && now - cachedStatusMs < 1000)
        return cachedStatus;
    // Zero means that nothing is cached, so a counter that happens to read 0 is stored as 1.
    cachedStatusMs = now == 0 ? 1 : now;
    cachedStatus = juce::var();
    const auto file = dir.getChildFile (statusName);
    if (file.getSize() > maxBodyBytes)
        return cachedStatus;
    const auto parsed = juce::JSON::parse (file.loadFileAsString());
    // Only a fresh record from another process is returned; this process's own record, a stale one
    // or unreadable JSON gives a void var. That empty answer is cached for a second too.
    if (parsed.isObject() && parsed["owner"].toString() != processId() && isFresh (parsed))
        cachedStatus = parsed;
    return cachedStatus;
}

void LocalModel::timerCallback()
{
    // This forced write is the heartbeat that keeps the record under the 30 second limit in
    // isFresh(), even when a long step reports no progress.
    if (busy.load())
        return writeStatus (true);

    if (following.load())
    {
        cachedStatusMs = 0;
        const auto other = readStatus();
        const auto stage = other["stage"].toString();
        if (stage == "downloading" || stage == "setup")
            return;
        following.store (false);
        if (stage == "failed")
        {
            const auto text = other["error"].toString();
            update ("Setup needs attention", 0,
                    text.isNotEmpty() ? text : juce::String ("Setup did not finish in the other window. Retry here."));
        }
        else
        {
            // The other process is ready, has paused or has gone silent. Running setup here either
            // finds its server answering or carries on the work.
            setup();
        }
        return;
    }

    if (ready.load())
        return;
    // A failed or paused instance waits for the user; only an idle one joins a server that another
    // process has made ready.
    if (stageFromPhase (getPhase()) != "idle")
        return;
    if (readStatus()["stage"].toString() == "ready")
        setup();
}

juce::var LocalModel::statusJson()
{
    auto* obj = new juce::DynamicObject();
    juce::var result (obj);
    juce::String ownStage;
    {
        const std::lock_guard<std::mutex> lock (statusLock);
        ownStage = stageFromPhase (phase);
        obj->setProperty ("phase", phase);
        obj->setProperty ("percent", percent);
        obj->setProperty ("busy", busy.load());
        obj->setProperty ("ready", ready.load());
        obj->setProperty ("error", error);
        obj->setProperty ("model", juce::String (tag));
        obj->setProperty ("folder", dir.getFullPathName());
        obj->setProperty ("stage", ownStage);
        obj->setProperty ("done", done);
        obj->setProperty ("total", total);
        obj->setProperty ("external", false);
    }

    if (! busy.load() && ! ready.load())
    {
        const auto other = readStatus();
        const auto stage = other["stage"].toString();
        // Another process's progress replaces this instance's own while it is neither busy nor
        // ready. A foreign failure is shown only when this instance is idle, so it does not cover
        // a local error or pause.
        if (stage == "downloading" || stage == "setup" || (stage == "failed" && ownStage == "idle"))
        {
            for (auto* key : { "phase", "percent", "stage", "done", "total", "error" })
                obj->setProperty (key, other[key]);
            // Reported as busy although the local worker is not running, because setup is under
            // way elsewhere.
            obj->setProperty ("busy", stage != "failed");
            obj->setProperty ("external", true);
        }
    }
    return result;
}

//==============================================================================
juce::String LocalModel::chat (const juce::String& user, const juce::String& system)
{
    if (! ready.load (std::memory_order_acquire))
        return {};

    auto message = [] (const char* role, const juce::String& content)
    {
        auto* m = new juce::DynamicObject();
        m->setProperty ("role", juce::String (role));
        m->setProperty ("content", content);
        return juce::var (m);
    };
    auto* body = new juce::DynamicObject();
    // The var holds a reference to the object and frees it, so body stays valid as long as bodyVar
    // does.
    juce::var bodyVar (body);
    body->setProperty ("model", juce::String (tag));
    body->setProperty ("messages", juce::Array<juce::var> { message ("system", system), message ("user", user) });
    body->setProperty ("temperature", 0);
    body->setProperty ("max_tokens", 48);
    body->setProperty ("stream", false);

    // No stop flag is passed, so cancel() does not interrupt a chat; the chat timeout bounds the
    // wait.
    const auto reply = loopbackRequest (settings.port, "POST", "/v1/chat/completions", juce::JSON::toString (bodyVar, true),
                                        settings.connectTimeoutMs, settings.chatTimeoutMs, nullptr);
    if (! reply.has_value() || reply->status != 200)
        return {};

    const auto parsed = juce::JSON::parse (reply->body);
    const auto* choices = parsed["choices"].getArray();
    if (choices == nullptr || choices->isEmpty())
        return {};
    auto text = choices->getReference (0)["message"]["content"].toString();
    // Reduces the reply to one bare command. A first line of "Command: warmer" in quotes loses the
    // quotes, then the prefix, and leaves warmer. The quotes must go first, or the prefix would
    // not be at the start.
    text = text.trim().upToFirstOccurrenceOf ("\n", false, false);
    if (text.startsWithChar ('"') || text.startsWithChar ('\''))
    {
        text = text.substring (1);
        if (text.endsWithChar ('"') || text.endsWithChar ('\''))
            text = text.dropLastCharacters (1);
    }
    text = text.trim();
    if (text.startsWithIgnoreCase ("command:"))
        text = text.fromFirstOccurrenceOf (":", false, false).trim();
    // An empty string stands for no usable command, whether the model answered NONE, said nothing
    // or wrote more than 160 characters.
    if (text.isEmpty() || text.equalsIgnoreCase ("NONE") || text.length() > 160)
        return {};
    return text;
}

} // namespace zarvik::ai
