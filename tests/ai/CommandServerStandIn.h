#pragma once

#include "speech/SpeechProviders.h"
#include "support/TempHome.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zarvik::test
{

/** The command-server stand-in (command_server_standin.py beside this file) on 127.0.0.1 for the
    lifetime of the object: it records every request and answers from a queue of scripted steps. */
class CommandServerStandIn
{
public:
    CommandServerStandIn()
        : folder (uniqueTempFolder ("zuri-command-standin"))
    {
        folder.createDirectory();
        const auto script = juce::File (ZURI_SOURCE_DIR).getChildFile ("tests/ai/command_server_standin.py");
        // Debian's own interpreter: a shim in front of it can take seconds to start.
        const juce::File system ("/usr/bin/python3");
        const auto python = system.existsAsFile() ? system.getFullPathName() : juce::String ("python3");
        if (! child.start (juce::StringArray { python, script.getFullPathName(), folder.getFullPathName() }, juce::ChildProcess::wantStdOut))
        {
            problem = "python3 could not be started";
            return;
        }
        juce::String line;
        char c = 0;
        while (! line.endsWithChar ('\n') && child.readProcessOutput (&c, 1) == 1)
            line += c;
        port = line.trim().getIntValue();
        if (port <= 0)
            problem = "the command-server stand-in did not start";
    }

    ~CommandServerStandIn()
    {
        if (child.isRunning())
            child.kill();
        folder.deleteRecursively();
    }

    CommandServerStandIn (const CommandServerStandIn&) = delete;
    CommandServerStandIn& operator= (const CommandServerStandIn&) = delete;

    /** Empty once it listens; else why it does not. */
    juce::String error() const { return problem; }

    /** "http://127.0.0.1:<port>" */
    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (port); }

    /** Replaces the queue of what the next requests get (a JSON array of steps, see the script). */
    bool scriptSteps (const juce::var& steps) const
    {
        auto* body = new juce::DynamicObject();
        body->setProperty ("steps", steps);
        speech::HttpRequest request;
        request.url = baseUrl() + "/control";
        request.body = juce::JSON::toString (juce::var (body), true);
        request.timeoutMs = 5000;
        request.totalTimeoutMs = 5000;
        return speech::makeNetworkTransport() (request, std::make_shared<speech::CancelToken>()).status == 200;
    }

    bool script (const juce::String& stepsJson) const { return scriptSteps (juce::JSON::parse (stepsJson)); }

    /** The requests received so far, oldest first: {method, path, headers: [[name, value]], body}. */
    std::vector<juce::var> requests() const
    {
        std::vector<juce::var> list;
        for (const auto& l : juce::StringArray::fromLines (folder.getChildFile ("requests.jsonl").loadFileAsString()))
            if (l.isNotEmpty())
                list.push_back (juce::JSON::parse (l));
        return list;
    }

    /** A header of a recorded request by name, ignoring case; void when it was not sent. */
    static juce::var header (const juce::var& request, const juce::String& name)
    {
        if (const auto* pairs = request["headers"].getArray())
            for (const auto& pair : *pairs)
                if (pair[0].toString().equalsIgnoreCase (name))
                    return pair[1];
        return {};
    }

    /** The names of a recorded request's headers, in the order they came. */
    static juce::StringArray headerNames (const juce::var& request)
    {
        juce::StringArray names;
        if (const auto* pairs = request["headers"].getArray())
            for (const auto& pair : *pairs)
                names.add (pair[0].toString());
        return names;
    }

    /** A port on 127.0.0.1 that nothing listens on. */
    static int closedPort()
    {
        juce::StreamingSocket socket;
        if (! socket.createListener (0, "127.0.0.1"))
            return 0;
        return socket.getBoundPort();
    }

private:
    juce::File folder;
    juce::ChildProcess child;
    int port = 0;
    juce::String problem;
};

} // namespace zarvik::test
