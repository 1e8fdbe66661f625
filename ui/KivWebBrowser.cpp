/*
 * Decides, for an address the page tries to open, whether it loads here, goes to the system, or is
 * dropped. A false result cancels the navigation, so mail and web links are first passed to a
 * replaceable function and then refused. Those two functions are statics shared by every view in
 * the process.
 */
#include "ui/KivWebBrowser.h"

#include "host/HostEventLog.h"
#include "ui/LinkAllowList.h"

bool KivWebBrowser::pageAboutToLoad (const juce::String& newURL)
{
    const auto copy = newURL.trim().toLowerCase();

    if (copy.startsWith ("mailto:"))
    {
        if (const auto& launch = systemLauncher())
            launch (juce::URL (newURL));
        return false;
    }

    const auto root = getResourceProviderRoot().toLowerCase();
    // Tested before the web-link branch, because a root that is itself an http or https address
    // would otherwise be sent to the opener.
    if (copy.startsWith (root) || copy == root.trimCharactersAtEnd ("/") || copy == "about:blank")
        return true;

    if (copy.startsWith ("https://") || copy.startsWith ("http://"))
        if (const auto& open = linkOpener())
            open (newURL.trim());

    return false;
}

bool KivWebBrowser::pageLoadHadNetworkError (const juce::String& errorInfo)
{
    return ! (errorInfo.contains ("Error code: 9") || errorInfo.contains ("unsupported url"));
}

void KivWebBrowser::pageFinishedLoading (const juce::String& url)
{
    // The blank page every web view starts on finishes loading too; only the editor's own counts.
    if (url.startsWithIgnoreCase (getResourceProviderRoot()))
        zarvik::host::logHostEvent ("editor: page loaded");
}

std::function<bool (const juce::URL&)>& KivWebBrowser::systemLauncher()
{
    static std::function<bool (const juce::URL&)> launcher = [] (const juce::URL& url) { return url.launchInDefaultBrowser(); };
    return launcher;
}

std::function<bool (const juce::String&)>& KivWebBrowser::linkOpener()
{
    static std::function<bool (const juce::String&)> opener = [] (const juce::String& url) { return zarvik::ui::openUrl (url); };
    return opener;
}
