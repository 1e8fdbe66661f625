/*
 * Checks the JSON file that holds the speech key and a few settings, covering lookups with
 * fallbacks, updates that keep unrelated members, file permissions, damaged files and failed
 * writes. The store has no open handle or instance here: each call goes through static functions
 * to a file under a temporary home, so tests can change that file directly between calls. Updates
 * must either succeed completely or leave the old contents untouched. The last test covers wiping
 * a secret from a string in memory.
 */
#include "support/TempHome.h"

#include "speech/CredentialStore.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

using namespace zarvik;
using namespace zarvik::speech;

namespace
{
constexpr const char* keyVariable = "PLIM_TTS_API_KEY";

class Credentials : public ::testing::Test
{
protected:
    // A key already set in the environment of whoever runs the tests would win over the file and
    // change the results, so it is put aside here and restored in TearDown.
    void SetUp() override
    {
        if (const char* v = std::getenv (keyVariable))
            savedKey = v;
        ::unsetenv (keyVariable);
    }

    void TearDown() override
    {
        if (savedKey)
            ::setenv (keyVariable, savedKey->c_str(), 1);
        else
            ::unsetenv (keyVariable);
    }

    static juce::File file() { return CredentialStore::filePath(); }

    static void writeFile (const juce::String& text)
    {
        // The temporary home starts without this folder, and writing the file needs it.
        file().getParentDirectory().createDirectory();
        ASSERT_TRUE (file().replaceWithText (text));
    }

    static juce::MemoryBlock bytesOf (const juce::File& f)
    {
        juce::MemoryBlock b;
        f.loadFileAsData (b);
        return b;
    }

    // The fixture is built anew for each test, so each gets its own home and no settings carry
    // over.
    test::TempHome home;
    std::optional<std::string> savedKey;
};
} // namespace

TEST_F (Credentials, GettersReadTheFileAfreshWithTheirFallbacks)
{
    EXPECT_EQ (file(), test::TempHome::appData().getChildFile ("PLIM/credentials.json"));
    EXPECT_TRUE (file().isAChildOf (home.folder()));
    // With no file at all, load() gives void and the getters return the caller's fallback.
    EXPECT_TRUE (CredentialStore::load().isVoid());
    EXPECT_EQ (CredentialStore::getString ("tts_voice_id", "pIhFCAjDggVZKc4SE2PO"), "pIhFCAjDggVZKc4SE2PO");
    EXPECT_EQ (CredentialStore::getInt ("speech_enabled", 1), 1);
    EXPECT_FALSE (file().exists()) << "reads never create the file";

    // The members deliberately have mixed types, to show how the getters convert what they find.
    writeFile (R"({ "tts_voice_id": "", "ui_mode": "simple", "speech_enabled": "0", "greeting_rotation": -3,
                    "monitor_explained": true, "volume": 2.9, "nothing": null })");
    struct IntCase
    {
        const char* key;
        int expected;
    };
    // Text holding a number is converted, true becomes 1 and 2.9 is truncated to 2. A missing or
    // empty key gives the fallback, 42, a value that no member in the file has.
    for (const auto& c : { IntCase { "speech_enabled", 0 }, IntCase { "greeting_rotation", -3 }, IntCase { "monitor_explained", 1 },
                           IntCase { "volume", 2 }, IntCase { "missing", 42 }, IntCase { "", 42 } })
        EXPECT_EQ (CredentialStore::getInt (c.key, 42), c.expected) << c.key;

    EXPECT_EQ (CredentialStore::getString ("tts_voice_id", "pIhFCAjDggVZKc4SE2PO"), "pIhFCAjDggVZKc4SE2PO") << "empty reads as missing";
    EXPECT_EQ (CredentialStore::getString ("ui_mode", "normal"), "simple");
    EXPECT_EQ (CredentialStore::getString ("missing", "normal"), "normal");

    // Another instance's write is seen by the very next read.
    writeFile (R"({ "ui_mode": "normal" })");
    EXPECT_EQ (CredentialStore::getString ("ui_mode", "x"), "normal");
}

TEST_F (Credentials, ANonEmptyEnvironmentVariableWinsOverTheFileAndAnEmptyOneDoesNot)
{
    struct Case
    {
        const char* environment; // nullptr: not set
        const char* file;        // nullptr: no file
        const char* expected;
    };
    // The file is consulted when the variable is unset or empty; a non-empty variable wins even
    // when there is no file. With neither, the result is an empty string.
    for (const auto& c : { Case { nullptr, "from-file", "from-file" }, Case { "", "from-file", "from-file" },
                           Case { "from-env", "from-file", "from-env" }, Case { "from-env", nullptr, "from-env" },
                           Case { nullptr, nullptr, "" }, Case { "", "", "" } })
    {
        // Every row starts without a file, so the key written by the previous row cannot answer
        // for this one.
        file().deleteFile();
        if (c.file != nullptr)
            writeFile ("{ \"tts_api_key\": \"" + juce::String (c.file) + "\" }");
        if (c.environment != nullptr)
            ::setenv (keyVariable, c.environment, 1);
        else
            ::unsetenv (keyVariable);

        EXPECT_EQ (CredentialStore::getStringOrEnv ("tts_api_key", keyVariable), c.expected)
            << (c.environment ? c.environment : "(unset)") << " / " << (c.file ? c.file : "(no file)");
    }
}

TEST_F (Credentials, SetValueKeepsEveryOtherMemberAndWritesCrLfJson)
{
    // The second member stands for data this program does not know. It must survive because an
    // update rewrites the file as a whole.
    writeFile (R"({ "tts_api_key": "sk-secret", "someone_elses": [ 1, 2 ] })");
    ASSERT_TRUE (CredentialStore::setValue ("greeting_rotation", 1));
    ASSERT_TRUE (CredentialStore::setValue ("ui_mode", "simple"));

    const auto root = CredentialStore::load();
    ASSERT_TRUE (root.isObject());
    EXPECT_EQ (root["tts_api_key"].toString(), "sk-secret");
    EXPECT_EQ (root["someone_elses"].size(), 2);
    EXPECT_TRUE (root["greeting_rotation"].isInt()) << "stored as a number";
    EXPECT_EQ (root["ui_mode"].toString(), "simple");

    const auto text = file().loadFileAsString();
    EXPECT_GE (text.indexOf ("\r\n"), 0);
    // Once each CR LF pair is taken out, any CR or LF still present would be a lone one.
    EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n")) << "every line ends in CR LF";
    // An empty key and a root that is not an object are both refused, and the comparison below
    // shows that neither attempt touched the file.
    EXPECT_FALSE (CredentialStore::setValue ("", 1));
    EXPECT_FALSE (CredentialStore::save (juce::var ("not an object")));
    EXPECT_EQ (file().loadFileAsString(), text);
}

TEST_F (Credentials, TheFileIsOwnerOnlyFromItsFirstByteEvenUnderAPermissiveUmask)
{
    // A umask of 0 removes no permission bits, so an owner-only mode can only come from the store
    // itself.
    const test::ScopedUmask permissive (0);
    writeFile (R"({ "tts_api_key": "sk-secret" })");
    ASSERT_EQ (::chmod (file().getFullPathName().toRawUTF8(), 0666), 0);
    ASSERT_TRUE (CredentialStore::setValue ("greeting_rotation", 0));
    EXPECT_EQ (test::permissionsOf (file()), 0600) << "the loose mode of the old file is gone";

    // A watcher lists the folder while the store rewrites the file again and again; no file it
    // ever finds there, the final one or a sibling being written, may be open to others.
    std::atomic<bool> done { false };
    std::atomic<int> looks { 0 }, open { 0 };
    std::thread watcher ([&]
                         {
                             while (! done.load())
                             {
                                 for (const auto& f : file().getParentDirectory().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
                                 {
                                     const int mode = test::permissionsOf (f);
                                     ++looks;
                                     // 0600 has no bits in common with 077, whereas 0644 leaves
                                     // 044 and would be counted. The test for a positive mode
                                     // keeps a negative result, whose low bits could be set, from
                                     // counting as an open file.
                                     open += (mode > 0 && (mode & 077) != 0) ? 1 : 0;
                                 }
                             }
                         });
    bool allSaved = true;
    for (int i = 0; i < 40; ++i)
        allSaved = CredentialStore::setValue ("greeting_rotation", i & 7) && allSaved;
    done = true;
    watcher.join();

    EXPECT_TRUE (allSaved);
    EXPECT_EQ (test::permissionsOf (file()), 0600);
    // If the watcher had never seen a file, the zero checked next would mean nothing.
    EXPECT_GT (looks.load(), 0);
    EXPECT_EQ (open.load(), 0);
    EXPECT_EQ (file().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1) << "no sibling is left behind";
    EXPECT_EQ (CredentialStore::getString ("tts_api_key", ""), "sk-secret");
}

TEST_F (Credentials, AFileThatDoesNotReadAsAnObjectIsMovedAsideOwnerOnlyNeverOverwritten)
{
    const test::ScopedUmask permissive (0);
    // One text is cut off, while the other two are valid JSON whose root is an array or a string.
    // All three must be treated alike, because settings can only be added to an object.
    for (const juce::String text : { "{ \"tts_api_key\": \"sk-secret\",", "[ \"sk-secret\" ]", "\"sk-secret\"" })
    {
        // Clears the files kept in the previous round; otherwise this round's text would not get
        // the first backup name.
        file().getParentDirectory().deleteRecursively();
        writeFile (text);

        EXPECT_FALSE (CredentialStore::load().isObject()) << text;
        EXPECT_EQ (CredentialStore::getString ("tts_api_key", "none"), "none") << text;
        EXPECT_EQ (CredentialStore::getInt ("speech_enabled", 1), 1) << text;
        EXPECT_EQ (file().loadFileAsString(), text) << "reads leave it alone";

        // The first-run defaults write on their own; the user's text must survive them.
        ASSERT_TRUE (CredentialStore::setValue ("v3_defaults", "1")) << text;
        ASSERT_TRUE (CredentialStore::setValue ("ui_mode", "normal")) << text;
        const auto kept = file().getSiblingFile ("credentials.json.bad");
        EXPECT_EQ (kept.loadFileAsString(), text);
        EXPECT_EQ (test::permissionsOf (kept), 0600) << text;
        // The first update moved the unreadable file aside and began a new one, and the second
        // added to it, so exactly these two members are present.
        EXPECT_EQ (CredentialStore::load().getDynamicObject()->getProperties().size(), 2) << text;

        // A second broken file never replaces the first one kept.
        writeFile ("{ broken again");
        ASSERT_TRUE (CredentialStore::setValue ("ui_mode", "simple"));
        EXPECT_EQ (kept.loadFileAsString(), text);
        // The second damaged file gets a numbered name of its own, so both texts can still be
        // recovered.
        EXPECT_EQ (file().getSiblingFile ("credentials.json.bad2").loadFileAsString(), "{ broken again");
    }
}

TEST_F (Credentials, AFailedWriteReturnsFalseAndLeavesBothSettingsFilesAsTheyWere)
{
    ASSERT_TRUE (CredentialStore::setValue ("tts_api_key", "sk-secret"));
    // The preferences live in a separate file, filled here so that the test can show a failed
    // credential write leaves it alone too.
    ui::PrefsStore::set ("builtinOnly", true);
    const auto credentialBytes = bytesOf (file());
    const auto prefsFile = ui::profileFolder().getChildFile ("prefs.json");
    const auto prefsBytes = bytesOf (prefsFile);

    {
        // No file may grow: every write fails as on a full or read-only disk.
        const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write beyond the size limit returns an error instead of ending
        // the test process.
        rlimit saved {};
        ::getrlimit (RLIMIT_FSIZE, &saved);
        rlimit none = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again afterwards.
        none.rlim_cur = 0;
        ::setrlimit (RLIMIT_FSIZE, &none);
        // The result is kept and checked only after the limit is lifted, so that reporting a
        // failure is not itself blocked when test output goes to a file.
        const bool saved1 = CredentialStore::setValue ("tts_voice_id", "other");
        ::setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, oldHandler);
        EXPECT_FALSE (saved1);
    }
    EXPECT_EQ (bytesOf (file()), credentialBytes);
    EXPECT_EQ (bytesOf (prefsFile), prefsBytes);
    // A single file in the folder means the failed attempt left no partly written sibling behind.
    EXPECT_EQ (file().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1);

    // A plain file where the folder should be.
    file().getParentDirectory().deleteRecursively();
    // With a file occupying the folder's name, the folder cannot be created, so the store must
    // report failure without replacing that file.
    ASSERT_TRUE (file().getParentDirectory().replaceWithText ("not a folder"));
    EXPECT_FALSE (CredentialStore::setValue ("ui_mode", "simple"));
    EXPECT_EQ (file().getParentDirectory().loadFileAsString(), "not a folder");
    EXPECT_EQ (bytesOf (prefsFile), prefsBytes);
}

TEST (SecureWipe, ZeroesTheBytesEmptiesTheStringAndGivesBackItsStorage)
{
    // A short secret lives inside the string object, where its old bytes stay observable.
    std::string shortSecret = "sk-123";
    const char* inside = shortSecret.data();
    // The length is saved first because the string reports 0 once it has been wiped.
    const auto length = shortSecret.size();
    secureWipe (shortSecret);
    EXPECT_TRUE (shortSecret.empty());
    // The same address shows that the string still uses its inline storage, so the loop below
    // looks at the bytes that held the secret.
    EXPECT_EQ (shortSecret.data(), inside);
    for (size_t i = 0; i < length; ++i)
        EXPECT_EQ (inside[i], 0) << i;

    // 200 characters do not fit inside the string object, so they live on the heap. Those bytes
    // may not be read after release, so only the string's capacity is checked.
    std::string longSecret (200, 'k');
    secureWipe (longSecret);
    EXPECT_TRUE (longSecret.empty());
    EXPECT_EQ (longSecret.capacity(), std::string().capacity()) << "the heap buffer is released";
}
