#include "ai/LocalModel.h"
#include "ai/LocalModelTestSupport.h"
#include "support/TempHome.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace zarvik::test
{
namespace
{
const juce::String tag = "qwen3:4b-instruct-2507-q4_K_M";
const juce::String verifyText = "The runtime download could not be verified. Retry setup.";
const juce::String installText = "The runtime could not be installed.";
const juce::String unfinishedText = "The download did not finish. Retry to resume.";

juce::var lines (std::initializer_list<const char*> items)
{
    juce::Array<juce::var> list;
    for (auto* item : items)
        list.add (juce::String (item));
    return list;
}

juce::var statusFile (const juce::File& dir)
{
    return juce::JSON::parse (dir.getChildFile ("setup-status.json").loadFileAsString());
}

bool anyRequestTo (const std::vector<juce::var>& requests, const juce::String& path)
{
    for (const auto& r : requests)
        if (r["path"].toString() == path)
            return true;
    return false;
}

class LocalModelSetup : public LocalModelFixture
{
protected:
    /** An archive host whose archive's "ollama" serves with the runtime script "runtime". */
    int startArchiveHost (const juce::String& kind, juce::File& archive, bool stall = false)
    {
        archive = makeArchive (kind, "runtime");
        return startStandIn ("host", object ({ { "archive", archive.getFullPathName() }, { "archive_stall", stall } }));
    }

    /** Installs the runtime from a good archive through a full set-up, then lets it go again:
        the folder then holds a verified runtime and "enabled". */
    ai::LocalModel::Settings installRuntime (int& runtimePort)
    {
        juce::File archive;
        const auto hostPort = startArchiveHost ("good", archive);
        runtimePort = freePort();
        writeConfig ("runtime", object ({ { "models", juce::Array<juce::var>() },
                                          { "pull_lines", lines ({ R"({"status":"success"})" }) } }));
        auto s = settingsFor (runtimePort, hostPort, archive);
        ai::LocalModel model (s);
        model.setup();
        EXPECT_TRUE (waitUntilSettled (model));
        EXPECT_TRUE (model.isReady()) << model.getPhase() << " " << model.statusJson()["error"].toString();
        return s;
    }
};
} // namespace

TEST_F (LocalModelSetup, RuntimeAlreadyUpWithItsModelIsReadyWithoutAnyChildProcess)
{
    const auto port = startStandIn ("runtime", object ({ { "models", juce::Array<juce::var> { tag } } }));
    ASSERT_GT (port, 0);
    ai::LocalModel model (settingsFor (port));
    EXPECT_FALSE (model.isReady());
    EXPECT_EQ (model.getPhase(), "Not installed");

    model.setup();
    ASSERT_TRUE (waitUntilSettled (model));
    EXPECT_TRUE (model.isReady());
    EXPECT_EQ (model.getPhase(), "Ready on this Mac");
    EXPECT_EQ (dir.getChildFile ("enabled").loadFileAsString(), tag);
    // Nothing was downloaded, unpacked or started: no child ever wrote to the log.
    EXPECT_FALSE (dir.getChildFile ("runtime").exists());
    EXPECT_FALSE (dir.getChildFile ("runtime.log").exists());
    EXPECT_FALSE (anyRequestTo (requestsOf ("runtime"), "/api/pull"));

    const auto status = statusFile (dir);
    EXPECT_EQ (status["stage"].toString(), "ready");
    EXPECT_EQ ((double) status["percent"], 100.0);
}

TEST_F (LocalModelSetup, SomethingElseOnThePortIsNotTakenForTheRuntime)
{
    // Answers JSON on every path, but /api/version carries no "version".
    const auto port = startStandIn ("runtime", object ({ { "version", juce::var() }, { "models", juce::Array<juce::var> { tag } } }));
    auto s = settingsFor (port);
    s.archiveSha256 = {};
    ai::LocalModel model (s);
    model.setup();
    ASSERT_TRUE (waitUntilSettled (model));
    EXPECT_FALSE (model.isReady());
    EXPECT_EQ (model.statusJson()["error"].toString(), verifyText);
}

TEST_F (LocalModelSetup, FullPathFromArchiveToReadyWritesTheStatusAndEnabledFiles)
{
    juce::File archive;
    const auto hostPort = startArchiveHost ("good", archive);
    ASSERT_GT (hostPort, 0);
    const auto runtimePort = freePort();
    writeConfig ("runtime", object ({ { "models", juce::Array<juce::var>() },
                                      { "pull_lines", lines ({ R"({"status":"pulling manifest"})",
                                                               R"({"status":"pulling abc","total":2000000000,"completed":1000000000})",
                                                               R"({"status":"verifying sha256 digest"})",
                                                               R"({"status":"success"})" }) } }));
    {
        ai::LocalModel model (settingsFor (runtimePort, hostPort, archive));
        model.setup();
        ASSERT_TRUE (waitUntilSettled (model));
        ASSERT_TRUE (model.isReady()) << model.statusJson()["error"].toString();

        EXPECT_TRUE (dir.getChildFile ("runtime").getChildFile ("ollama").existsAsFile());
        EXPECT_TRUE (dir.getChildFile ("runtime").getChildFile ("lib").getChildFile ("libstandin.so").isSymbolicLink());
        EXPECT_EQ (dir.getChildFile ("runtime/lib/" + juce::String::repeatedString ("long", 40) + ".txt").loadFileAsString(), "long name");
        EXPECT_FALSE (dir.getChildFile ("ollama-darwin-v0.40.3.tgz").exists());
        EXPECT_FALSE (dir.getChildFile ("runtime.unpacking").exists());
        EXPECT_TRUE (dir.getChildFile ("download-rack.jsonl").existsAsFile());
        EXPECT_EQ (dir.getChildFile ("enabled").loadFileAsString(), tag);

        const auto status = statusFile (dir);
        ASSERT_TRUE (status.isObject());
        EXPECT_EQ (status.getDynamicObject()->getProperties().size(), 8);
        EXPECT_EQ (status["owner"].toString(), juce::String ((int) ::getpid()));
        EXPECT_EQ (status["stage"].toString(), "ready");
        EXPECT_EQ (status["phase"].toString(), "Ready on this Mac");
        EXPECT_EQ ((double) status["percent"], 100.0);
        EXPECT_EQ ((int) status["done"], 0);
        EXPECT_EQ ((int) status["total"], 0);
        EXPECT_EQ (status["error"].toString(), "");
        EXPECT_LT (std::abs ((double) status["updatedAt"] - (double) juce::Time::currentTimeMillis()), 60000.0);

        const auto served = requestsOf ("runtime");
        ASSERT_TRUE (anyRequestTo (served, "/api/pull"));
        for (const auto& r : served)
        {
            EXPECT_EQ (r["models_dir"].toString(), dir.getChildFile ("models").getFullPathName());
            if (r["path"].toString() == "/api/pull")
            {
                EXPECT_EQ (r["body"].toString(), "{\"model\":\"" + tag + "\",\"stream\":true}");
            }
        }
    }
    // The server this object started went with it.
    juce::StreamingSocket probe;
    EXPECT_FALSE (probe.connect ("127.0.0.1", runtimePort, 500));

    // A new object finds "enabled", checks the installed runtime and starts it again by itself.
    writeConfig ("runtime", object ({ { "models", juce::Array<juce::var> { tag } } }));
    ai::LocalModel again (settingsFor (runtimePort, hostPort, archive));
    ASSERT_TRUE (waitUntilSettled (again));
    EXPECT_TRUE (again.isReady());
    EXPECT_EQ (requestsOf ("host").size(), 1u); // not downloaded a second time
}

TEST_F (LocalModelSetup, AChangedRuntimeIsNeverStartedButReplacedFromTheVerifiedArchive)
{
    int runtimePort = 0;
    const auto s = installRuntime (runtimePort);
    const auto exe = dir.getChildFile ("runtime").getChildFile ("ollama");
    const auto original = exe.loadFileAsString();
    ASSERT_TRUE (exe.replaceWithText ("#!/bin/sh\ntouch '" + root.getChildFile ("tampered-ran").getFullPathName() + "'\n"));
    exe.setExecutePermission (true);

    writeConfig ("runtime", object ({ { "models", juce::Array<juce::var> { tag } } }));
    ai::LocalModel model (s);
    ASSERT_TRUE (waitUntilSettled (model));
    EXPECT_TRUE (model.isReady());
    EXPECT_FALSE (root.getChildFile ("tampered-ran").exists());
    EXPECT_EQ (exe.loadFileAsString(), original);
    EXPECT_EQ (requestsOf ("host").size(), 2u);
}

TEST_F (LocalModelSetup, WithoutAValidDigestNothingIsDownloaded)
{
    juce::File archive;
    const auto hostPort = startArchiveHost ("good", archive);
    const auto goodDigest = juce::SHA256 (archive).toHexString();
    // This build ships no digest, so its set-up always ends here.
    EXPECT_TRUE (ai::LocalModel::defaultSettings().archiveSha256.isEmpty());

    for (const auto& digest : { juce::String(), goodDigest.toUpperCase(), goodDigest.dropLastCharacters (1),
                                goodDigest.dropLastCharacters (1) + "g" })
    {
        auto s = settingsFor (freePort(), hostPort, archive);
        s.archiveSha256 = digest;
        ai::LocalModel model (s);
        model.setup();
        ASSERT_TRUE (waitUntilSettled (model)) << digest;
        EXPECT_EQ (model.getPhase(), "Setup needs attention");
        EXPECT_EQ (model.statusJson()["error"].toString(), verifyText);
        EXPECT_FALSE (dir.getChildFile ("ollama-darwin-v0.40.3.tgz").exists());
    }
    EXPECT_TRUE (requestsOf ("host").empty());
}

TEST_F (LocalModelSetup, WrongDigestOrHostileArchiveIsNeverInstalled)
{
    struct Case
    {
        const char* kind;
        bool wrongDigest;
        bool truncate;
        juce::String error;
    };
    const Case cases[] = {
        { "good", true, false, verifyText },
        { "dotdot", false, false, installText },
        { "pax-dotdot", false, false, installText },
        { "absolute", false, false, installText },
        { "link-out", false, false, installText },
        { "exe-link", false, false, installText },
        { "no-exe", false, false, installText },
        { "good", false, true, installText },
    };
    const auto hostPort = startStandIn ("host", object ({}));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.kind) + (c.truncate ? " truncated" : "") + (c.wrongDigest ? " wrong digest" : ""));
        requestsFile ("host").deleteFile();
        const auto archive = makeArchive (c.kind, "runtime");
        if (c.truncate)
        {
            juce::MemoryBlock bytes;
            archive.loadFileAsData (bytes);
            archive.replaceWithData (bytes.getData(), bytes.getSize() / 2);
        }
        writeConfig ("host", object ({ { "archive", archive.getFullPathName() } }));
        auto s = settingsFor (freePort(), hostPort, archive);
        if (c.wrongDigest)
            s.archiveSha256 = juce::String::repeatedString ("ab", 32);

        ai::LocalModel model (s);
        model.setup();
        ASSERT_TRUE (waitUntilSettled (model));
        EXPECT_EQ (model.getPhase(), "Setup needs attention");
        EXPECT_EQ (model.statusJson()["error"].toString(), c.error);
        EXPECT_FALSE (model.isReady());
        EXPECT_EQ (requestsOf ("host").size(), 1u);
        EXPECT_FALSE (dir.getChildFile ("runtime").exists());
        EXPECT_FALSE (dir.getChildFile ("runtime.unpacking").exists());
        EXPECT_FALSE (dir.getChildFile ("runtime.sha256").exists());
        EXPECT_FALSE (dir.getChildFile ("escaped").exists());
        EXPECT_FALSE (root.getChildFile ("escaped").exists());
        EXPECT_FALSE (root.getChildFile (juce::String::repeatedString ("far", 40)).exists());
        EXPECT_FALSE (root.getChildFile ("archives").getChildFile ("escaped").exists());
        EXPECT_FALSE (dir.getChildFile ("runtime.log").loadFileAsString().contains ("serve"));
    }
}

TEST_F (LocalModelSetup, PullProgressAndItsFailureLines)
{
    int runtimePort = 0;
    const auto s = installRuntime (runtimePort);
    const auto huge = "{\"status\":\"" + juce::String::repeatedString ("x", 100000) + "\",\"total\":9000000000,\"completed\":9000000000}";

    struct Case
    {
        juce::var pullLines;
        std::vector<std::pair<juce::String, double>> seen; // phases with percents that must show
        juce::String streamedError, finalPhase, finalError;
    };
    const Case cases[] = {
        { lines ({ "not json at all", huge.toRawUTF8(), "[1,2,3]",
                   R"({"status":"pulling","total":100000000,"completed":100000000})",
                   R"({"status":"pulling","total":2000000000,"completed":1000000000})",
                   R"({"status":"verifying sha256 digest"})", R"({"status":"success"})" }),
          { { "Downloading Qwen 3", 57.5 }, { "Verifying Qwen 3", 96.0 } }, "", "Ready on this Mac", "" },
        { lines ({ R"({"error":"pull model manifest: file does not exist"})", R"({"status":"still going"})" }),
          { { "Setup needs attention", 0.0 } }, "pull model manifest: file does not exist", "Setup needs attention", unfinishedText },
        { lines ({ R"({"status":"pulling","total":2000000000,"completed":500000000})" }),
          { { "Downloading Qwen 3", 38.75 } }, "", "Setup needs attention", unfinishedText },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (c.pullLines, true).substring (0, 120));
        writeConfig ("runtime", object ({ { "models", juce::Array<juce::var>() }, { "pull_lines", c.pullLines },
                                          { "pull_line_delay_ms", 120 } }));
        ai::LocalModel model (s); // resumes from "enabled" and starts the installed runtime
        std::vector<std::pair<juce::String, double>> seen;
        juce::StringArray errors;
        runMessageLoopUntil ([&]
        {
            const auto status = model.statusJson();
            const std::pair<juce::String, double> now { status["phase"].toString(), (double) status["percent"] };
            if (seen.empty() || seen.back() != now)
                seen.push_back (now);
            errors.addIfNotAlreadyThere (status["error"].toString());
            return ! (bool) status["busy"];
        }, 15000);

        for (const auto& expected : c.seen)
        {
            EXPECT_NE (std::find (seen.begin(), seen.end(), expected), seen.end()) << expected.first << " " << expected.second;
        }
        for (const auto& phase : seen)
            if (phase.first == "Downloading Qwen 3")
            {
                EXPECT_NE (phase.second, 95.0) << "the over-long line must not count";
            }
        EXPECT_EQ (model.getPhase(), c.finalPhase);
        EXPECT_EQ (model.statusJson()["error"].toString(), c.finalError);
        if (c.streamedError.isNotEmpty())
        {
            EXPECT_TRUE (errors.contains (c.streamedError));
        }
    }
}

TEST_F (LocalModelSetup, CancelAtEachStageEndsPausedAndKillsItsChildren)
{
    int runtimePort = 0;
    const auto installed = installRuntime (runtimePort);

    struct Case
    {
        const char* stage;
        juce::String waitForPhase;
    };
    const Case cases[] = {
        { "server wait", "Starting local AI" },
        { "model pull", "Downloading Qwen 3 (about 2.5 GB)" },
        { "runtime download", "Downloading local AI runtime" }, // last: it removes the runtime
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stage);
        auto s = installed;
        const juce::String stage (c.stage);
        if (stage == "runtime download")
        {
            juce::File archive;
            const auto hostPort = startArchiveHost ("good", archive, true);
            s = settingsFor (runtimePort, hostPort, archive);
            dir.getChildFile ("runtime").deleteRecursively();
        }
        writeConfig ("runtime", object ({ { "version", stage == "server wait" ? juce::var() : juce::var ("0.40.3") },
                                          { "models", juce::Array<juce::var>() }, { "pull_stall", true },
                                          { "pull_lines", lines ({ R"({"status":"success"})" }) } }));
        dir.getChildFile ("enabled").deleteFile();

        ai::LocalModel model (s);
        model.setup();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return model.getPhase() == c.waitForPhase; }, 10000)) << model.getPhase();
        if (stage == "runtime download")
        {
            ASSERT_TRUE (runMessageLoopUntil ([&] { return dir.getChildFile ("ollama-darwin-v0.40.3.tgz").getSize() > 0; }, 5000));
        }
        model.cancel();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! (bool) model.statusJson()["busy"]; }, 5000));
        EXPECT_EQ (model.getPhase(), "Paused");
        EXPECT_EQ (model.statusJson()["error"].toString(), "You can resume the download.");
        EXPECT_FALSE (model.isReady());
        EXPECT_EQ (statusFile (dir)["stage"].toString(), "paused");
        if (stage == "runtime download")
        {
            EXPECT_FALSE (dir.getChildFile ("runtime").exists());
        }

        if (stage == "runtime download")
            continue;

        // A later set-up starts again from the top and finishes.
        writeConfig ("runtime", object ({ { "models", juce::Array<juce::var>() },
                                          { "pull_lines", lines ({ R"({"status":"success"})" }) } }));
        model.setup();
        ASSERT_TRUE (waitUntilSettled (model));
        EXPECT_TRUE (model.isReady()) << model.statusJson()["error"].toString();
    }
}

TEST_F (LocalModelSetup, SecondSetupWhileRunningDoesNothing)
{
    juce::File archive;
    const auto hostPort = startArchiveHost ("good", archive, true);
    ai::LocalModel model (settingsFor (freePort(), hostPort, archive));
    model.setup();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return model.getPhase() == "Downloading local AI runtime"; }, 10000));
    model.setup();
    model.setup();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return requestsOf ("host").size() >= 1; }, 5000));
    runMessageLoopFor (100);
    EXPECT_EQ (requestsOf ("host").size(), 1u);
}

TEST_F (LocalModelSetup, DestructionDuringAStalledDownloadReturnsInTime)
{
    juce::File archive;
    const auto hostPort = startArchiveHost ("good", archive, true);
    auto model = std::make_unique<ai::LocalModel> (settingsFor (freePort(), hostPort, archive));
    model->setup();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return dir.getChildFile ("ollama-darwin-v0.40.3.tgz").getSize() > 0; }, 10000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    model.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    // The download child is gone: the archive stops growing.
    const auto size = dir.getChildFile ("ollama-darwin-v0.40.3.tgz").getSize();
    runMessageLoopFor (150);
    EXPECT_EQ (dir.getChildFile ("ollama-darwin-v0.40.3.tgz").getSize(), size);
}

TEST (LocalModelFolder, TakesOnlyAnAbsoluteFolderWithoutEqualsFromTheEnvironment)
{
    const auto previous = juce::SystemStats::getEnvironmentVariable ("KIV_LOCAL_AI_DIR", {});
    const auto base = uniqueTempFolder ("zuri-ai dir");
    ::unsetenv ("KIV_LOCAL_AI_DIR");
    const auto fallback = ai::LocalModel::folder();
    EXPECT_TRUE (fallback.getFullPathName().endsWith ("KIV Studio/Local AI"));

    struct Case
    {
        juce::String value;
        juce::File expected;
    };
    const Case cases[] = {
        { base.getChildFile ("Local AI").getFullPathName(), base.getChildFile ("Local AI") },
        { "relative/folder", fallback },
        { base.getChildFile ("x=y").getFullPathName(), fallback },
        { "", fallback },
    };
    for (const auto& c : cases)
    {
        ::setenv ("KIV_LOCAL_AI_DIR", c.value.toRawUTF8(), 1);
        const auto got = ai::LocalModel::folder();
        EXPECT_EQ (got, c.expected) << c.value;
        EXPECT_TRUE (got.isDirectory()) << c.value;
    }
    if (previous.isNotEmpty())
        ::setenv ("KIV_LOCAL_AI_DIR", previous.toRawUTF8(), 1);
    else
        ::unsetenv ("KIV_LOCAL_AI_DIR");
    base.deleteRecursively();
}

} // namespace zarvik::test
