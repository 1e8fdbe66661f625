/*
 * Checks how the browser component sorts the addresses a page tries to open, and which load errors
 * it reports. The fixture swaps the two static hand-off functions for lambdas that write to its
 * own lists, so each test calls a browser callback directly and then reads what was handed over. A
 * false result only stops the page from loading; where the address went shows in the lists.
 */
#include "ui/KivWebBrowser.h"

#include <gtest/gtest.h>

#include <functional>

namespace zarvik::test
{
namespace
{
/** A web view whose mail and link hand-offs are recorded instead of reaching the system. */
struct EditorWebViewTest : ::testing::Test
{
    EditorWebViewTest()
    {
        // The accessors return references to functions shared by every browser, so the old ones
        // are kept and put back.
        savedLauncher = KivWebBrowser::systemLauncher();
        savedOpener = KivWebBrowser::linkOpener();
        KivWebBrowser::systemLauncher() = [this] (const juce::URL& url)
        {
            launched.add (url.toString (true));
            return true;
        };
        KivWebBrowser::linkOpener() = [this] (const juce::String& url)
        {
            opened.add (url);
            return true;
        };
    }

    ~EditorWebViewTest() override
    {
        // The lambdas capture this fixture, so they must be gone before it is destroyed.
        KivWebBrowser::systemLauncher() = savedLauncher;
        KivWebBrowser::linkOpener() = savedOpener;
    }

    KivWebBrowser browser { zarvik::compat::WebBrowserComponent::Options {} };
    juce::StringArray launched, opened;
    std::function<bool (const juce::URL&)> savedLauncher;
    std::function<bool (const juce::String&)> savedOpener;
};
} // namespace

TEST_F (EditorWebViewTest, OnlyThePacksOwnPagesLoad)
{
    for (const char* url : { "juce://juce.backend/", "juce://juce.backend/index.html", "  JUCE://Juce.Backend/app.js?v=2 ",
                             "juce://juce.backend", "about:blank" })
        EXPECT_TRUE (browser.pageAboutToLoad (url)) << url;

    // The host has to match as a whole: juce.backend.example.com starts with the right text and is
    // still refused.
    for (const char* url : { "https://example.com/", "http://127.0.0.1:8080/", "file:///etc/passwd", "javascript:alert(1)",
                             "data:text/html,<script>1</script>", "juce://juce.backend.example.com/", "juce://other/",
                             "about:blank#x", "", "ftp://example.com/" })
        EXPECT_FALSE (browser.pageAboutToLoad (url)) << url;

    EXPECT_TRUE (launched.isEmpty());
}

TEST_F (EditorWebViewTest, WebLinksGoThroughTheAllowListAndMailLinksToTheSystem)
{
    EXPECT_FALSE (browser.pageAboutToLoad (" https://example.com/help "));
    EXPECT_FALSE (browser.pageAboutToLoad ("http://example.com/"));
    EXPECT_FALSE (browser.pageAboutToLoad ("file:///etc/passwd"));
    // The first address arrives without its surrounding spaces, and the file address never reaches
    // the opener.
    EXPECT_EQ (opened, juce::StringArray ({ "https://example.com/help", "http://example.com/" }));

    EXPECT_FALSE (browser.pageAboutToLoad ("  MAILTO:Help@Example.com"));
    ASSERT_EQ (launched.size(), 1);
    EXPECT_TRUE (launched[0].contains ("Help@Example.com"));
    EXPECT_EQ (opened.size(), 2);
}

TEST_F (EditorWebViewTest, NetworkErrorsShowAPageExceptTheTwoKnownFragments)
{
    // The fragments match anywhere in the text but case counts: "unsupported url" hides the page,
    // "Unsupported URL" shows it.
    const std::pair<const char*, bool> cases[] = {
        { "Error code: 9", false },
        { "Failed (Error code: 9) loading", false },
        { "unsupported url", false },
        { "The URL is an unsupported url here", false },
        { "Unsupported URL", true },
        { "unsupported URL", true },
        { "Error code: 8", true },
        { "", true },
    };
    for (const auto& [text, shows] : cases)
        EXPECT_EQ (browser.pageLoadHadNetworkError (text), shows) << text;
}

} // namespace zarvik::test
