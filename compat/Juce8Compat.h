#pragma once

// Shapes of JUCE 8 that JUCE 7.0.5 lacks. Everything here disappears when the build moves to
// JUCE 8: each entry maps the JUCE 8 name onto what 7.0.5 offers.

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "compat/WebBridge.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#if JUCE_MAJOR_VERSION < 8
namespace zarvik::compat
{

//==============================================================================
/** JUCE 8's web view with its options, resource provider, events and native functions.

    JUCE 7.0.5's web view has no bridge between a page and native code, so each of these views
    runs a WebBridge of its own: a loopback server that serves the resource provider's files,
    runs the user scripts before the page and carries events and native-function calls over one
    WebSocket. The page is shown by JUCE 7's web view (WebKitGTK on Linux) pointed at the
    bridge's address; headless (see `optionsSupported`) the bridge alone runs and a browser of
    the caller's choosing opens `getPageUrl`. Closing the view closes its bridge, its sockets and
    its pending calls. */
class WebBrowserComponent : public juce::Component
{
public:
    /** One file served to the page. */
    struct Resource
    {
        std::vector<std::byte> data;
        juce::String mimeType;
    };

    using ResourceProvider = std::function<std::optional<Resource> (const juce::String&)>;
    using NativeEventListener = std::function<void (const juce::var&)>;
    using NativeFunctionCompletion = std::function<void (juce::var)>;
    using NativeFunctionArgs = juce::Array<juce::var>;
    using NativeFunction = std::function<void (const NativeFunctionArgs&, NativeFunctionCompletion)>;

    /** The options a web view is made with; each `with` call returns a changed copy. */
    class Options
    {
    public:
        [[nodiscard]] Options withNativeIntegrationEnabled (bool enabled = true) const
        {
            auto copy = *this;
            copy.nativeIntegration = enabled;
            return copy;
        }

        [[nodiscard]] Options withResourceProvider (ResourceProvider provider,
                                                    std::optional<juce::String> allowedOrigin = std::nullopt) const
        {
            auto copy = *this;
            copy.resourceProvider = std::move (provider);
            copy.allowedOrigin = std::move (allowedOrigin);
            return copy;
        }

        [[nodiscard]] Options withKeepPageLoadedWhenBrowserIsHidden() const
        {
            auto copy = *this;
            copy.keepPageLoaded = true;
            return copy;
        }

        [[nodiscard]] Options withEventListener (const juce::Identifier& eventId, NativeEventListener listener) const
        {
            auto copy = *this;
            copy.eventListeners.emplace_back (eventId, std::move (listener));
            return copy;
        }

        [[nodiscard]] Options withNativeFunction (const juce::Identifier& name, NativeFunction function) const
        {
            auto copy = *this;
            copy.nativeFunctions.emplace_back (name, std::move (function));
            return copy;
        }

        [[nodiscard]] Options withUserScript (juce::StringRef script) const
        {
            auto copy = *this;
            copy.userScripts.add (script);
            return copy;
        }

        bool getNativeIntegrationsEnabled() const noexcept { return nativeIntegration; }
        const ResourceProvider& getResourceProvider() const noexcept { return resourceProvider; }
        const std::optional<juce::String>& getAllowedOrigin() const noexcept { return allowedOrigin; }
        bool keepsPageLoadedWhenBrowserIsHidden() const noexcept { return keepPageLoaded; }
        const std::vector<std::pair<juce::Identifier, NativeEventListener>>& getEventListeners() const noexcept { return eventListeners; }
        const std::vector<std::pair<juce::Identifier, NativeFunction>>& getNativeFunctions() const noexcept { return nativeFunctions; }
        const juce::StringArray& getUserScripts() const noexcept { return userScripts; }

    private:
        bool nativeIntegration = false;
        ResourceProvider resourceProvider;
        std::optional<juce::String> allowedOrigin;
        bool keepPageLoaded = false;
        std::vector<std::pair<juce::Identifier, NativeEventListener>> eventListeners;
        std::vector<std::pair<juce::Identifier, NativeFunction>> nativeFunctions;
        juce::StringArray userScripts;
    };

    explicit WebBrowserComponent (const Options& optionsIn);
    ~WebBrowserComponent() override;

    /** Whether a web view with these options can be made here: headless always, otherwise where
        the build has a web view, a display is there to show it and WebKit can be loaded. */
    static bool areOptionsSupported (const Options&);

    /** The address under which the resource provider serves the page. */
    static juce::String getResourceProviderRoot() { return "juce://juce.backend/"; }

    /** Sends the page to `url`; addresses under the resource provider's root go to the bridge. */
    void goToURL (const juce::String& url, const juce::StringArray* = nullptr, const juce::MemoryBlock* = nullptr);

    /** Hands an event with its payload to the page's listeners; nothing while the view is hidden. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object);

    /** Asked before each navigation; false cancels it. Addresses of the bridge arrive as
        addresses under the resource provider's root, as JUCE 8 shows them. */
    virtual bool pageAboutToLoad (const juce::String&) { return true; }

    /** Asked when a page failed to load; false shows no error page. */
    virtual bool pageLoadHadNetworkError (const juce::String&) { return true; }

    /** Told when a page and everything it loads have arrived. */
    virtual void pageFinishedLoading (const juce::String&) {}

    void resized() override;

    //==============================================================================
    // What the web view was given and its bridge (nothing of this exists in JUCE 8).
    const Options& getOptions() const noexcept { return options; }
    const juce::StringArray& getVisitedUrls() const noexcept { return visitedUrls; }

    /** The latest events sent to the page, oldest first (at most `maxRecordedEvents`). */
    const std::vector<std::pair<juce::Identifier, juce::var>>& getEmittedEvents() const noexcept { return emittedEvents; }
    static constexpr std::size_t maxRecordedEvents = 1024;

    /** The address a browser opens to show the page (empty when the bridge could not listen). */
    juce::String getPageUrl() const;

    /** The loopback bridge, or none when it could not listen. */
    WebBridge* getBridge() const noexcept { return bridge.get(); }

    /** Whether a WebKit view shows the page (false headless). */
    bool hasNativeView() const noexcept { return nativeView != nullptr; }

    /** Called on the message thread with every page event before its listeners run. */
    std::function<void (const juce::Identifier&, const juce::var&)> onPageEvent;

    /** Raised by tests and by the test host's headless mode: web views are then made without
        WebKit (the bridge alone, for a browser of the caller's choosing), and
        `areOptionsSupported` answers true everywhere. */
    static std::atomic<bool>& optionsSupported()
    {
        static std::atomic<bool> supported { false };
        return supported;
    }

    /** Raised by a program whose own `main` hands "--juce-gtkwebkitfork-child" to
        `runWebViewChildIfAsked` before anything else. On Linux each WebKit view then runs in a
        fresh start of this program rather than in a bare fork of the running one: a fork copies
        every lock as it stands, WebKit's allocator takes one of its own, and a child forked while
        another thread held it waits for ever, and the editor with it, for the window the child
        never sends. JUCE's own applications start the child this way already; a plug-in inside
        someone else's program cannot, and keeps the fork. */
    static std::atomic<bool>& childStartsFromThisProgram()
    {
        static std::atomic<bool> fromThisProgram { false };
        return fromThisProgram;
    }

private:
    class NativeView;

    juce::String toBridgeUrl (const juce::String& url) const;
    juce::String fromBridgeUrl (const juce::String& url) const;
    void pageEvent (const juce::String& eventId, const juce::var& payload);
    void pageCall (const juce::String& name, const juce::Array<juce::var>& args, NativeFunctionCompletion complete);

    Options options;
    juce::StringArray visitedUrls;
    std::vector<std::pair<juce::Identifier, juce::var>> emittedEvents;
    std::unique_ptr<WebBridge> bridge;
    std::unique_ptr<juce::Component> nativeView;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};

/** For a program's own `main`, before anything else: when this process was started as a web
    view's WebKit child, runs the child and answers its exit code; otherwise raises
    `WebBrowserComponent::childStartsFromThisProgram` and answers nothing. */
std::optional<int> runWebViewChildIfAsked (int argc, char** argv);

} // namespace zarvik::compat
#else
namespace zarvik::compat
{
using WebBrowserComponent = juce::WebBrowserComponent;
} // namespace zarvik::compat
#endif
