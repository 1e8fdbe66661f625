/*
 * Runs a Python speech server as a child process and talks to it over HTTP and through files in a
 * temporary folder. The constructor starts the script and waits for its port, which baseUrl then
 * uses. After that, script posts to the server, while requests and lastPcm read files from the
 * folder and need no connection.
 */
#include "TtsStandIn.h"

#include "speech/SpeechProviders.h"
#include "support/TempHome.h"

namespace zarvik::test
{

TtsStandIn::TtsStandIn (const juce::String& apiKey)
    : folder (uniqueTempFolder ("zuri-tts-standin"))
{
    folder.createDirectory();
    const auto script = juce::File (ZURI_SOURCE_DIR).getChildFile ("tests/speech/tts_standin.py");
    // Debian's own interpreter, not whatever shim comes first on the path: a shim can take
    // seconds to start.
    const juce::File system ("/usr/bin/python3");
    const auto python = system.existsAsFile() ? system.getFullPathName() : juce::String ("python3");
    if (! child.start (juce::StringArray { python, script.getFullPathName(), folder.getFullPathName(), apiKey }, juce::ChildProcess::wantStdOut))
    {
        problem = "python3 could not be started";
        return;
    }
    // The script prints its port once it listens; a read that ends without one means it failed.
    juce::String line;
    // Reading one byte at a time stops right at the newline; a larger read could wait for output
    // that does not come.
    char c = 0;
    while (! line.endsWithChar ('\n') && child.readProcessOutput (&c, 1) == 1)
        line += c;
    port = line.trim().getIntValue();
    // Text that is not a number, or no text, converts to 0, so a script that ended early also
    // lands here.
    if (port <= 0)
        problem = "the stand-in did not start (are espeak-ng and sox installed? scripts/install-deps.sh)";
}

TtsStandIn::~TtsStandIn()
{
    if (child.isRunning())
        child.kill();
    folder.deleteRecursively();
}

bool TtsStandIn::script (const juce::String& stepsJson) const
{
    speech::HttpRequest request;
    request.url = baseUrl() + "/control";
    // The steps are pasted in unescaped, so they must already be valid JSON: "[]" gives {"steps":
    // []}.
    request.body = "{\"steps\": " + stepsJson + "}";
    request.timeoutMs = 2000;
    return speech::makeNetworkTransport() (request, std::make_shared<speech::CancelToken>()).status == 200;
}

juce::Array<juce::var> TtsStandIn::requests() const
{
    juce::Array<juce::var> list;
    juce::StringArray lines;
    folder.getChildFile ("requests.jsonl").readLines (lines);
    // A missing file gives no lines, hence an empty list.
    for (const auto& l : lines)
        if (l.isNotEmpty())
            list.add (juce::JSON::parse (l));
    return list;
}

void TtsStandIn::forgetRequests() const
{
    folder.getChildFile ("requests.jsonl").deleteFile();
}

juce::MemoryBlock TtsStandIn::lastPcm() const
{
    juce::MemoryBlock pcm;
    folder.getChildFile ("last.pcm").loadFileAsData (pcm);
    return pcm;
}

} // namespace zarvik::test
