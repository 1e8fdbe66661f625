#pragma once

#include "host/AudioUnitRegistrar.h"
#include "host/OutOfProcessScan.h"
#include "host/PluginCatalog.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarvik::test
{

/** Every catalog and scan test runs in a throw-away world: its own hosting folder, process home
    and real home under a temporary folder, the built scanner, and the process-wide scan state
    reset. Nothing is written into the real home. The registrar lists nothing unless a test gives
    it a list, or clears the source to list the system's plug-ins. */
class ScanTestEnv : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = juce::File::createTempFile ("zuri-scan-test");
        root.createDirectory();
        saveEnv ("HOME");
        saveEnv ("KIV_RACK_HOSTING_DIR");
        saveEnv ("KIV_RACK_SCANNER");
        saveEnv ("KIV_RACK_NO_SCAN");
        saveEnv ("TMPDIR");

        home().createDirectory();
        root.getChildFile ("tmp").createDirectory();
        setEnv ("TMPDIR", root.getChildFile ("tmp").getFullPathName()); // the scan's private folders land here
        setEnv ("HOME", home().getFullPathName());
        setEnv ("KIV_RACK_HOSTING_DIR", hosting().getFullPathName());
        setEnv ("KIV_RACK_SCANNER", ZURI_SCANNER_PATH);
        ::unsetenv ("KIV_RACK_NO_SCAN");
        host::overrideRealHome (realHomeFolder());
        host::overrideScanTimeout (0);
        host::setScanFoldersPreference ({});
        host::setHostEventSink ({});
        host::PluginCatalog::deferScans (0);
        host::helperUnavailable() = false;
        host::setAudioComponentSource ([] { return std::vector<host::AudioComponentRecord> {}; });
        host::setLv2SearchPath ({});
        const juce::ScopedLock sl (host::scanFailureReasonsLock());
        host::scanFailureReasons().clear();
    }

    void TearDown() override
    {
        host::setScanFoldersPreference ({});
        host::setHostEventSink ({});
        host::overrideScanTimeout (0);
        host::PluginCatalog::deferScans (0);
        host::setAudioComponentSource ({});
        host::setLv2SearchPath ({});
        for (const auto& [name, value] : saved)
        {
            if (value)
                setEnv (name.c_str(), *value);
            else
                ::unsetenv (name.c_str());
        }
        host::overrideRealHome ({});
        root.deleteRecursively();
    }

    juce::File home() const { return root.getChildFile ("home"); }
    juce::File realHomeFolder() const { return root.getChildFile ("real-home"); }
    juce::File hosting() const { return root.getChildFile ("hosting"); }
    juce::File hostingFile (const char* name) const { return hosting().getChildFile (name); }

    static juce::File fixture (const juce::String& name)
    {
        return juce::File (ZURI_FIXTURE_VST3_DIR).getChildFile (name + ".vst3");
    }

    static void setEnv (const char* name, const juce::String& value) { ::setenv (name, value.toRawUTF8(), 1); }

    /** A small shell script standing in for the scanner. */
    juce::File fakeScanner (const juce::String& name, const juce::String& body) const
    {
        auto script = root.getChildFile (name);
        script.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        script.setExecutePermission (true);
        return script;
    }

    /** The scanner folders this test offers through the "scanFolders" preference. */
    static void offerScanFolders (const juce::StringArray& folders)
    {
        juce::Array<juce::var> array;
        for (const auto& f : folders)
            array.add (f);
        const juce::var value (array);
        host::setScanFoldersPreference ([value] { return value; });
    }

    /** Runs one scan to its end on the message loop; returns the count it answered, or -1. */
    static int scanAndWait (host::PluginCatalog& catalog, bool force, int timeoutMs = 60000)
    {
        auto answered = std::make_shared<int> (-1);
        catalog.scanAsync ([answered] (int n) { *answered = n; }, force);
        runMessageLoopUntil ([answered] { return *answered >= 0; }, timeoutMs);
        return *answered;
    }

    static juce::String readText (const juce::File& f) { return f.loadFileAsString(); }

    juce::File root;

private:
    void saveEnv (const char* name)
    {
        const auto* v = std::getenv (name);
        saved.emplace_back (name, v != nullptr ? std::optional<juce::String> (juce::String::fromUTF8 (v)) : std::nullopt);
    }

    std::vector<std::pair<std::string, std::optional<juce::String>>> saved;
};

} // namespace zarvik::test
