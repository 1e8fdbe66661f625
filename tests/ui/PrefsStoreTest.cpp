#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

using namespace zarvik::ui;

namespace
{
class Prefs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("zuri-prefs");
        folder.createDirectory();
        overrideProfileFolder (folder);
    }

    void TearDown() override
    {
        overrideProfileFolder ({});
        folder.deleteRecursively();
    }

    juce::File file() const { return folder.getChildFile ("prefs.json"); }

    juce::File folder;
};
} // namespace

TEST_F (Prefs, ReadsDefaultsUntilWrittenAndKeepsOtherKeys)
{
    EXPECT_EQ (profileFolder(), folder);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_TRUE ((bool) PrefsStore::get ("autotuneLowLatency", true));
    EXPECT_FALSE (file().exists());

    const int before = PrefsStore::revision();
    PrefsStore::set ("autotuneLowLatency", false);
    PrefsStore::set ("uiScale", 1.25);
    EXPECT_EQ (PrefsStore::revision(), before + 2);
    EXPECT_FALSE ((bool) PrefsStore::get ("autotuneLowLatency", true));
    EXPECT_EQ ((double) PrefsStore::get ("uiScale", 1.0), 1.25);
    EXPECT_TRUE (file().loadFileAsString().contains ("\r\n"));

    PrefsStore::set ("", 1);
    PrefsStore::set (juce::String::repeatedString ("k", 65), 1);
    EXPECT_EQ (PrefsStore::revision(), before + 2);
    PrefsStore::set (juce::String::repeatedString ("k", 64), 1);
    EXPECT_EQ ((int) PrefsStore::get (juce::String::repeatedString ("k", 64), 0), 1);
}

TEST_F (Prefs, ACorruptFileReadsAsDefaultsAndIsKeptAsideBeforeTheNextWrite)
{
    for (const juce::String text : { "{ broken", "[1, 2]", "42" })
    {
        file().replaceWithText (text);
        EXPECT_EQ ((int) PrefsStore::get ("pillCount", 5), 5) << text;
        EXPECT_TRUE (PrefsStore::parse (file()).getDynamicObject() != nullptr);
        PrefsStore::set ("pillCount", 4);
        EXPECT_EQ ((int) PrefsStore::get ("pillCount", 5), 4);
        EXPECT_EQ (folder.getChildFile ("prefs.json.bad").loadFileAsString(), text);
    }
    EXPECT_TRUE (PrefsStore::parse (folder.getChildFile ("missing.json")).getDynamicObject() != nullptr);
}
