#pragma once

#include <juce_core/juce_core.h>

namespace zarvik::ui
{

/** The vendor whose web pages the page may open: its main domain, and one further host of its
    own outside that domain. Configuration of this build. */
struct LinkAllowList
{
    static constexpr const char* vendorDomain = "waves.com";
    static constexpr const char* vendorExtraHost = "wavesaudio.zendesk.com";
};

/** Whether a link may be opened in the system browser: exactly "https", no user name or password,
    no port, and a host that is the vendor's domain, that domain under "www." or any other
    sub-domain of it, or the vendor's further host. */
bool isAllowedLink (const juce::String& url);

/** Opens an allowed link in the system browser (through the web view's system launcher, which
    tests replace); false, opening nothing, for any other link. */
bool openUrl (const juce::String& url);

} // namespace zarvik::ui
