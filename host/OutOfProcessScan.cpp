#include "host/OutOfProcessScan.h"

#include "host/AudioUnitRegistrar.h"
#include "host/PluginCatalog.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zarvik::host
{
namespace
{
constexpr int waitStepMs = 500;
constexpr int normalTimeoutMs = 120000;
constexpr int waveShellTimeoutMs = 900000;

// The scanner's own exit statuses: wrong use and an output it could not write.
constexpr int scannerUsageStatus = 2;
constexpr int scannerWriteStatus = 3;

std::atomic<int> timeoutOverrideMs { 0 };

//==============================================================================
/** One scanner child. JUCE 7's ChildProcess reports a child killed by a signal as exit code 0,
    drops empty arguments, cannot tell a failed exec from a crash and leaves a killed child
    unreaped; this small POSIX layer does none of that. The child's standard streams go to
    /dev/null, so a chatty plug-in can never block on a full pipe.
    The child leads a process group of its own: whatever the plug-in under scan starts belongs
    to it, and ending the group ends them too. The group is ended while the scanner is still
    unreaped, so its id cannot have been handed to another process. */
class ScanChild
{
public:
    ~ScanChild()
    {
        if (pid > 0 && ! ended)
            kill();
    }

    bool start (const juce::StringArray& args)
    {
        std::vector<std::string> storage;
        for (const auto& a : args)
            storage.emplace_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, 0);

        pid_t child = 0;
        const auto rc = posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        posix_spawnattr_destroy (&attributes);

        if (rc != 0)
            return false;

        pid = child;
        return true;
    }

    /** Waits up to `ms` for the child to end; true once it has ended. */
    bool waitFor (int ms)
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + ms;
        for (;;)
        {
            if (poll())
                return true;
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return false;
            juce::Thread::sleep (5);
        }
    }

    /** Ends the scanner and everything in its process group. */
    void kill()
    {
        if (pid <= 0 || ended)
            return;
        ::killpg (pid, SIGKILL);
        ::kill (pid, SIGKILL);
        reap();
    }

    bool endedBySignal() const { return ended && WIFSIGNALED (status); }
    int signalNumber() const { return WIFSIGNALED (status) ? WTERMSIG (status) : 0; }
    int exitCode() const { return WIFEXITED (status) ? WEXITSTATUS (status) : -1; }

private:
    bool poll()
    {
        if (ended)
            return true;

        // Looks without reaping, so that the group id stays reserved until the group is ended.
        siginfo_t info {};
        if (waitid (P_PID, (id_t) pid, &info, WEXITED | WNOHANG | WNOWAIT) < 0)
        {
            if (errno == EINTR)
                return false;
            // Someone else reaped it; nothing more can be learned about how it ended.
            ended = true;
            status = 0;
            return true;
        }
        if (info.si_pid != pid)
            return false;

        // Processes the plug-in started outlive the scanner otherwise.
        ::killpg (pid, SIGKILL);
        reap();
        return true;
    }

    void reap()
    {
        int state = 0;
        pid_t r;
        while ((r = waitpid (pid, &state, 0)) < 0 && errno == EINTR) {}
        ended = true;
        status = r == pid ? state : 0;
    }

    pid_t pid = 0;
    bool ended = false;
    int status = 0;
};

//==============================================================================
/** A folder of our own (mode 0700) for one scan's output, so that no other account can
    place or read the file the scanner writes. */
class PrivateScanFolder
{
public:
    PrivateScanFolder()
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("kiv-zuri-scan-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        if (mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (juce::String (pattern));
    }

    ~PrivateScanFolder()
    {
        if (folder != juce::File())
            folder.deleteRecursively();
    }

    bool isValid() const { return folder != juce::File(); }
    juce::File outputFile() const { return folder.getChildFile ("plugins.xml"); }

private:
    juce::File folder;
};

/** Records why a file goes on the blacklist and says so in the scan log; the list blacklists
    it when the scanner answers false. */
bool blacklistWith (const juce::String& fileOrIdentifier, const juce::String& reason)
{
    recordScanFailure (fileOrIdentifier, reason);
    scanLog ("blacklisted " + fileOrIdentifier + ": " + reason);
    return false;
}

//==============================================================================
class HelperScanner final : public juce::KnownPluginList::CustomScanner
{
public:
    ~HelperScanner() override = default;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& results,
                             const juce::String& fileOrIdentifier) override
    {
        if (isRegistrarFormat (format.getName()))
        {
            recordScanFailure (fileOrIdentifier, (format.getName() == "AudioUnit" ? juce::String ("Audio Units") : format.getName() + " plug-ins")
                                                     + " are listed from the registrar and are not loaded during a scan.");
            return true;
        }

        if (helperUnavailable().load())
            return true;

        const auto scanner = scannerExecutable();
        const auto scannerPath = scanner.getFullPathName();
        if (! scanner.existsAsFile() || access (scannerPath.toRawUTF8(), X_OK) != 0)
        {
            recordScanFailure (fileOrIdentifier, "Scanner helper is not in this process (" + scannerPath + "). VST3 files were not loaded.");
            helperUnavailable().store (true);
            return true;
        }

        PrivateScanFolder folder;
        ScanChild child;
        if (! folder.isValid()
            || ! child.start ({ scannerPath, "scan", format.getName(), fileOrIdentifier, folder.outputFile().getFullPathName() }))
        {
            recordScanFailure (fileOrIdentifier, "Scanner helper could not be launched (" + scannerPath + "). VST3 files were not loaded in this process.");
            helperUnavailable().store (true);
            return true;
        }

        const auto timeoutMs = scanTimeoutFor (fileOrIdentifier);
        for (int waited = waitStepMs;; waited += waitStepMs)
        {
            if (juce::Thread::currentThreadShouldExit())
            {
                child.kill();
                return true;
            }
            if (child.waitFor (waitStepMs) || waited >= timeoutMs)
                break;
        }

        if (! child.waitFor (0))
        {
            child.kill();
            return blacklistWith (fileOrIdentifier, "Timed out after " + juce::String (timeoutMs / 60000.0, 1) + " min while scanning. Blacklisted until Rescan.");
        }

        if (child.endedBySignal())
        {
            return blacklistWith (fileOrIdentifier, "Crashed the scanner (signal " + juce::String (child.signalNumber()) + "). Blacklisted until Rescan.");
        }

        const auto status = child.exitCode();
        if (status == scannerUsageStatus || status == scannerWriteStatus)
        {
            // The scanner's own failures say nothing about the plug-in, so it is not blacklisted.
            recordScanFailure (fileOrIdentifier, "Scanner helper failed (exit code " + juce::String (status) + "). The plug-in was not blacklisted.");
            return true;
        }

        if (status != 0)
        {
            return blacklistWith (fileOrIdentifier, "Crashed the scanner (exit code " + juce::String (status) + "). Blacklisted until Rescan.");
        }

        const auto output = folder.outputFile();
        if (! output.existsAsFile())
        {
            // The scanner always leaves its answer when it ends by itself with 0, so the
            // plug-in's own code ended the process.
            return blacklistWith (fileOrIdentifier, "Crashed the scanner (exit code 0 without an answer). Blacklisted until Rescan.");
        }

        if (auto xml = juce::parseXML (output))
        {
            for (auto* element : xml->getChildIterator())
            {
                auto description = std::make_unique<juce::PluginDescription>();
                if (description->loadFromXml (*element))
                    results.add (description.release());
            }
        }
        return true;
    }
};
} // namespace

//==============================================================================
std::unique_ptr<juce::KnownPluginList::CustomScanner> makeHelperScanner()
{
    return std::make_unique<HelperScanner>();
}

juce::StringPairArray& scanFailureReasons()
{
    static juce::StringPairArray reasons (true);
    return reasons;
}

juce::CriticalSection& scanFailureReasonsLock()
{
    static juce::CriticalSection lock;
    return lock;
}

void recordScanFailure (const juce::String& fileOrIdentifier, const juce::String& reason)
{
    const juce::ScopedLock sl (scanFailureReasonsLock());
    auto& reasons = scanFailureReasons();
    // StringPairArray::set keeps the first spelling of a key; the later spelling and reason win.
    reasons.remove (juce::StringRef (fileOrIdentifier));
    reasons.set (fileOrIdentifier, reason);
}

std::atomic<bool>& helperUnavailable()
{
    static std::atomic<bool> flag { false };
    return flag;
}

namespace
{
juce::File scannerBesideImage (const juce::File& image)
{
    return image.getParentDirectory().getParentDirectory().getChildFile ("Resources").getChildFile ("KIVRackScanner");
}

void anchorInThisImage() {}
} // namespace

juce::File scannerExecutable()
{
    if (const auto* fromEnv = std::getenv ("KIV_RACK_SCANNER"); fromEnv != nullptr && *fromEnv != 0)
        return juce::File (juce::String::fromUTF8 (fromEnv));

    const auto a = scannerBesideImage (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    if (a.existsAsFile())
        return a;

    Dl_info info {};
    if (dladdr (reinterpret_cast<const void*> (&anchorInThisImage), &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != 0)
    {
        const auto b = scannerBesideImage (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (info.dli_fname)));
        if (b.existsAsFile())
            return b;
    }
    return a;
}

int scanTimeoutFor (const juce::String& fileOrIdentifier)
{
    if (const auto overridden = timeoutOverrideMs.load(); overridden > 0)
        return overridden;
    const auto name = isAbsolutePathText (fileOrIdentifier) ? juce::File (fileOrIdentifier).getFileName() : fileOrIdentifier;
    return name.containsIgnoreCase ("WaveShell") ? waveShellTimeoutMs : normalTimeoutMs;
}

void overrideScanTimeout (int ms)
{
    timeoutOverrideMs.store (std::max (0, ms));
}

} // namespace zarvik::host
