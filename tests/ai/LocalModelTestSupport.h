#pragma once

#include "ai/LocalModel.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <memory>
#include <vector>

namespace zarvik::test
{

/** A model runtime stand-in (tests/ai/model_runtime_standin.py) on 127.0.0.1, scripted through
    a JSON file that it reads on every request, plus a fresh local AI folder per test. */
class LocalModelFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = uniqueTempFolder ("zuri-local-model");
        // The shipping folder name has blanks; the tests keep them so that nothing splits it.
        dir = root.getChildFile ("Local AI");
        ASSERT_TRUE (dir.createDirectory());
    }

    void TearDown() override
    {
        for (auto& p : processes)
            p->kill();
        processes.clear();
        root.deleteRecursively();
    }

    /** The system's own interpreter: a user-level shim in front of it can take seconds to start. */
    static juce::String python()
    {
        return juce::File ("/usr/bin/python3").existsAsFile() ? juce::String ("/usr/bin/python3") : juce::String ("python3");
    }

    static juce::File script()
    {
        // From the source tree, not __FILE__: ccache may build with paths relative to the build folder.
        return juce::File (ZURI_SOURCE_DIR).getChildFile ("tests/ai/model_runtime_standin.py");
    }

    /** Writes a stand-in's script; every request it serves is appended to `requestsOf (name)`. */
    juce::File writeConfig (const juce::String& name, const juce::var& config)
    {
        const auto file = root.getChildFile (name + ".json");
        if (auto* obj = config.getDynamicObject())
            obj->setProperty ("requests", requestsFile (name).getFullPathName());
        EXPECT_TRUE (file.replaceWithText (juce::JSON::toString (config)));
        return file;
    }

    juce::File requestsFile (const juce::String& name) const { return root.getChildFile (name + "-requests.jsonl"); }

    /** The requests a stand-in has served, oldest first. */
    std::vector<juce::var> requestsOf (const juce::String& name) const
    {
        std::vector<juce::var> result;
        for (const auto& line : juce::StringArray::fromLines (requestsFile (name).loadFileAsString()))
            if (line.isNotEmpty())
                result.push_back (juce::JSON::parse (line));
        return result;
    }

    /** Starts a stand-in on a port of its own choosing and returns that port (0 on failure). */
    int startStandIn (const juce::String& name, const juce::var& config)
    {
        const auto cfg = writeConfig (name, config);
        const auto portFile = root.getChildFile (name + ".port");
        portFile.deleteFile();
        auto process = std::make_unique<juce::ChildProcess>();
        if (! process->start (juce::StringArray { python(), script().getFullPathName(), "serve", "--config",
                                                  cfg.getFullPathName(), "--port-file", portFile.getFullPathName() }, 0))
            return 0;
        processes.push_back (std::move (process));
        runMessageLoopUntil ([&] { return portFile.existsAsFile(); }, 10000);
        return portFile.loadFileAsString().getIntValue();
    }

    /** Builds an archive of the given kind whose runtime serves with the script `runtimeName`. */
    juce::File makeArchive (const juce::String& kind, const juce::String& runtimeName)
    {
        const auto out = root.getChildFile ("archives").getChildFile (kind + ".tgz");
        out.getParentDirectory().createDirectory();
        juce::ChildProcess maker;
        EXPECT_TRUE (maker.start (juce::StringArray { python(), script().getFullPathName(), "archive", out.getFullPathName(), kind,
                                                      root.getChildFile (runtimeName + ".json").getFullPathName() }, 0));
        EXPECT_TRUE (maker.waitForProcessToFinish (10000));
        EXPECT_TRUE (out.existsAsFile()) << kind;
        return out;
    }

    static int freePort()
    {
        juce::StreamingSocket socket;
        if (! socket.createListener (0, "127.0.0.1"))
            return 0;
        return socket.getBoundPort();
    }

    /** Settings that point at the stand-ins and keep every wait short. */
    ai::LocalModel::Settings settingsFor (int runtimePort, int archivePort = 0, const juce::File& archive = {})
    {
        ai::LocalModel::Settings s;
        s.folder = dir;
        s.port = runtimePort;
        s.archiveUrl = "http://127.0.0.1:" + juce::String (archivePort) + "/runtime.tgz";
        if (archive.existsAsFile())
            s.archiveSha256 = juce::SHA256 (archive).toHexString();
        s.pollMs = 20;
        s.serverPollMs = 50;
        s.serverPolls = 200;
        s.requestTimeoutMs = 5000; // generous: a loaded machine may answer slowly
        s.chatTimeoutMs = 2000;
        s.timerMs = 3600 * 1000; // the tests call the timer by hand
        s.shutdownWaitMs = 3000;
        return s;
    }

    /** Runs the message loop until `model` leaves its set-up, or `ms` has passed. */
    static bool waitUntilSettled (ai::LocalModel& model, int ms = 15000)
    {
        return runMessageLoopUntil ([&]
        {
            const auto stage = ai::stageFromPhase (model.getPhase());
            return (stage == "ready" || stage == "failed" || stage == "paused") && ! (bool) model.statusJson()["busy"];
        }, ms);
    }

    static juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* obj = new juce::DynamicObject();
        for (const auto& [key, value] : properties)
            obj->setProperty (key, value);
        return juce::var (obj);
    }

    // The preferences the agent reads (third-party plug-ins on or off) come from this test's own
    // home, never the real one that other test programs running alongside may be changing.
    TempHome ownHome;
    juce::File root, dir;
    std::vector<std::unique_ptr<juce::ChildProcess>> processes;
};

} // namespace zarvik::test
