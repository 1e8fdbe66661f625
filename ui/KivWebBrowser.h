#pragma once

#include "compat/Juce8Compat.h"

#include <functional>

/** The editor's web view. It keeps the page on the plug-in's own pages: only the resource
    provider's root and a blank page load in it; mail links go to the system's mail handler,
    web links through the editor's link allow-list, and everything else is cancelled, so that
    no outside page ever runs next to the native function. */
class KivWebBrowser : public zarvik::compat::WebBrowserComponent
{
public:
    using zarvik::compat::WebBrowserComponent::WebBrowserComponent;

    bool pageAboutToLoad (const juce::String& newURL) override;
    bool pageLoadHadNetworkError (const juce::String& errorInfo) override;
    void pageFinishedLoading (const juce::String& url) override;

    /** How a mail link is handed to the system; replaceable so that tests start no mail client. */
    static std::function<bool (const juce::URL&)>& systemLauncher();

    /** Where a web link the page tries to open goes; the editor's allow-list by default. */
    static std::function<bool (const juce::String&)>& linkOpener();
};
