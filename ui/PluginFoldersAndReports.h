#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <functional>

namespace zarvik
{
class ZarvikProcessor;
}

namespace zarvik::ui
{

/** Where plug-ins are looked for and why some cannot be used, for the page's plug-in help:
    {locations, scanFolders, failed, effects, scanning, current, cache}. The VST3 folders are
    listed on every system; Linux lists its LV2 folders where a Mac lists its Audio Unit
    folders. Message thread. */
juce::var listPluginFolders();

/** The tail of the host event log for a bug report: the last 256 KB, then its last 200 lines,
    each with secrets and long tokens replaced by "[redacted]", joined with "\n". Bytes that are
    no text are dropped or replaced. Empty when there is no log. */
juce::String readHostEventLog();

/** One log line with secrets removed: everything from the first marker on ("api_key",
    "password", "bearer ", a vendor's token prefix ...), then every run of 32 or more token
    characters. */
juce::String redactLogLine (const juce::String& line);

/** What a bug report tells about this session: {version, os, daw, preset, chain}. */
juce::var bugReportContext (ZarvikProcessor& processor);

/** Where reports are sent and the limits of one exchange. */
struct BugReportServer
{
    /** The preference that holds the report server's base URL. */
    static constexpr const char* preferenceKey = "bugReportUrl";
    /** The base URL when the preference holds none. */
    static constexpr const char* defaultBaseUrl = "https://reports.kivzuri.example";
    static constexpr const char* path = "/bug-report";
    /** The whole exchange, connection and answer: a server that accepts and then stalls cannot
        keep the report waiting longer. */
    static constexpr int timeLimitMs = 15000;
    /** The largest answer read; a report answer is a few bytes of JSON. */
    static constexpr size_t maxAnswerBytes = 64 * 1024;

    /** The base URL to send to: the preference's when it is usable, else the default. */
    static juce::String baseUrl();

    /** Whether a base URL may receive a report: https with a host and no user part, or plain
        http to this machine (a stand-in server). */
    static bool isUsableBaseUrl (const juce::String& url);

    /** The limit of one exchange as used; tests shorten it. Message thread. */
    static int& timeLimit();
};

/** The report body as the page's `bugReport` payload asks for it; void with `error` set when the
    description is empty. `readLog` is called only when the log goes with the report. */
juce::var bugReportBody (const juce::var& payload, const juce::var& context, const std::function<juce::String()>& readLog,
                         juce::String& error);

/** The page's answer to a report exchange: {ok true, id} when the server took it, else
    {ok false, error} with the server's own reason, its status, or no connection (`status` 0). */
juce::var bugReportResult (int status, const juce::String& answer);

/** Posts the report body to the report server on a thread of its own and hands the page's
    answer to `done` on the message thread, even when the editor that asked has closed. */
void sendBugReport (const juce::var& body, std::function<void (juce::var)> done);

} // namespace zarvik::ui
