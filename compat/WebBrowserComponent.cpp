#include "compat/Juce8Compat.h"

#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <pthread.h>
#endif

#if JUCE_MAJOR_VERSION < 8 && JUCE_WEB_BROWSER && JUCE_LINUX
namespace juce
{
// JUCE's WebKit child, which JUCE's own applications run from their `main`.
int juce_gtkWebkitMain (int argc, const char* argv[]);
} // namespace juce
#endif

#include <stdexcept>

#if JUCE_MAJOR_VERSION < 8
namespace zarvik::compat
{

namespace
{
/** Whether JUCE's web view can show a page here: it needs a display, and it loads WebKitGTK
    and GTK itself at run time, under these very names. */
bool webViewLibrariesPresent()
{
   #if JUCE_WEB_BROWSER && JUCE_LINUX
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;

    // Loaded once and kept: WebKit starts threads of its own as it loads, so unloading it again
    // would pull their code from under them. The web view loads it anyway.
    static const bool loadable = []
    {
        for (const char* name : { "libwebkit2gtk-4.0.so", "libgtk-3.so" })
            if (::dlopen (name, RTLD_NOW | RTLD_LOCAL) == nullptr)
                return false;
        return true;
    }();
    return loadable;
   #else
    return false;
   #endif
}

/** While it lives, JUCE's Linux web view starts its WebKit child by starting this program afresh
    (JUCE does that for what it takes to be an application of its own) instead of running WebKit
    in a bare fork, when the program said it can run the child. */
class ChildFromAFreshStart
{
public:
    ChildFromAFreshStart()
    {
       #if JUCE_LINUX
        if (WebBrowserComponent::childStartsFromThisProgram().load()
            && juce::JUCEApplicationBase::createInstance == nullptr)
        {
            juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
            raised = true;
        }
       #endif
    }

    ~ChildFromAFreshStart()
    {
        if (raised)
            juce::JUCEApplicationBase::createInstance = nullptr;
    }

private:
    bool raised = false;

    JUCE_DECLARE_NON_COPYABLE (ChildFromAFreshStart)
};

/** While it lives, WebKit's memory scavenger is parked, for a web view whose WebKit child JUCE
    runs in a bare fork of this process (a plug-in in someone else's program). Loading WebKit
    starts that scavenger thread in this process, and it takes the allocator's lock now and then;
    a fork taken while it holds it leaves the child waiting on the lock for ever, and the editor
    waiting on the child. Parked, it has ended its thread, so the fork copies a free lock; the
    child and this process each start theirs again. The calls are looked up by name and the
    scavenger is left alone where this WebKit has none. */
class ScavengerParkedForFork
{
public:
    explicit ScavengerParkedForFork (bool bareFork)
    {
       #if JUCE_WEB_BROWSER && JUCE_LINUX
        const auto& scavenger = calls();
        if (bareFork && scavenger.suspend != nullptr && scavenger.resume != nullptr)
        {
            scavenger.suspend();
            parked().store (true);
        }
       #else
        juce::ignoreUnused (bareFork);
       #endif
    }

    ~ScavengerParkedForFork()
    {
       #if JUCE_WEB_BROWSER && JUCE_LINUX
        if (parked().exchange (false))
            calls().resume();
       #endif
    }

private:
   #if JUCE_WEB_BROWSER && JUCE_LINUX
    struct Calls
    {
        void (*suspend)() = nullptr;
        void (*resume)() = nullptr;
    };

    static std::atomic<bool>& parked()
    {
        static std::atomic<bool> isParked { false };
        return isParked;
    }

    static const Calls& calls()
    {
        static const Calls found = []
        {
            Calls c;
            if (auto* library = ::dlopen ("libjavascriptcoregtk-4.0.so.18", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD))
            {
                c.suspend = reinterpret_cast<void (*)()> (::dlsym (library, "pas_scavenger_suspend"));
                c.resume = reinterpret_cast<void (*)()> (::dlsym (library, "pas_scavenger_resume"));
                // Kept loaded: WebKit stays in this process anyway.
            }
            if (c.suspend != nullptr && c.resume != nullptr)
                ::pthread_atfork (nullptr, nullptr, [] { if (parked().exchange (false)) calls().resume(); });
            return c;
        }();
        return found;
    }
   #endif

    JUCE_DECLARE_NON_COPYABLE (ScavengerParkedForFork)
};
} // namespace

std::optional<int> runWebViewChildIfAsked (int argc, char** argv)
{
   #if JUCE_WEB_BROWSER && JUCE_LINUX
    if (argc >= 2 && juce::String (argv[1]) == "--juce-gtkwebkitfork-child")
        return juce::juce_gtkWebkitMain (argc, const_cast<const char**> (argv));
   #else
    juce::ignoreUnused (argc, argv);
   #endif
    WebBrowserComponent::childStartsFromThisProgram() = true;
    return std::nullopt;
}

//==============================================================================
#if JUCE_WEB_BROWSER
/** JUCE 7's own web view, pointed at the bridge. Navigations reach the owner under the
    resource provider's root, as JUCE 8 reports them. */
class WebBrowserComponent::NativeView : public juce::WebBrowserComponent
{
public:
    explicit NativeView (compat::WebBrowserComponent& ownerIn)
        : juce::WebBrowserComponent (juce::WebBrowserComponent::Options {}.withKeepPageLoadedWhenBrowserIsHidden()),
          owner (ownerIn)
    {
    }

    bool pageAboutToLoad (const juce::String& newURL) override
    {
        return owner.pageAboutToLoad (owner.fromBridgeUrl (newURL));
    }

    bool pageLoadHadNetworkError (const juce::String& errorInfo) override
    {
        return owner.pageLoadHadNetworkError (errorInfo);
    }

    void pageFinishedLoading (const juce::String& url) override
    {
        owner.pageFinishedLoading (owner.fromBridgeUrl (url));
    }

private:
    compat::WebBrowserComponent& owner;
};
#else
class WebBrowserComponent::NativeView : public juce::Component
{
public:
    explicit NativeView (compat::WebBrowserComponent&) {}
    void goToURL (const juce::String&) {}
};
#endif

//==============================================================================
WebBrowserComponent::WebBrowserComponent (const Options& optionsIn) : options (optionsIn)
{
    WebBridge::Settings settings;
    if (const auto provider = options.getResourceProvider())
    {
        settings.provider = [provider] (const juce::String& path) -> std::optional<WebBridge::Resource>
        {
            auto resource = provider (path);
            if (! resource)
                return std::nullopt;
            return WebBridge::Resource { std::move (resource->data), resource->mimeType };
        };
    }

    // Without native integration the page gets no way to reach native code, as in JUCE 8.
    if (options.getNativeIntegrationsEnabled())
    {
        for (const auto& listener : options.getEventListeners())
            settings.eventIds.addIfNotAlreadyThere (listener.first.toString());
        for (const auto& function : options.getNativeFunctions())
            settings.functionNames.addIfNotAlreadyThere (function.first.toString());
    }
    settings.userScripts = options.getUserScripts();

    // The bridge calls these on the message thread and is closed before this view goes.
    settings.onEvent = [this] (const juce::String& eventId, const juce::var& payload) { pageEvent (eventId, payload); };
    settings.onCall = [this] (const juce::String& name, const juce::Array<juce::var>& args, WebBridge::Completion complete)
    {
        pageCall (name, args, std::move (complete));
    };

    bridge = std::make_unique<WebBridge> (std::move (settings));
    if (! bridge->isListening())
    {
        bridge.reset();
        throw std::runtime_error ("the web view's bridge found no loopback port");
    }

    if (! optionsSupported().load() && webViewLibrariesPresent())
    {
        const ChildFromAFreshStart freshChild;
        const ScavengerParkedForFork parkedScavenger (juce::JUCEApplicationBase::createInstance == nullptr);
        nativeView = std::make_unique<NativeView> (*this);
        addAndMakeVisible (*nativeView);
    }
}

WebBrowserComponent::~WebBrowserComponent()
{
    // The view first, so that its WebKit process has left before the page's bridge closes.
    nativeView.reset();
    bridge.reset();
}

bool WebBrowserComponent::areOptionsSupported (const Options&)
{
    return optionsSupported().load() || webViewLibrariesPresent();
}

void WebBrowserComponent::goToURL (const juce::String& url, const juce::StringArray*, const juce::MemoryBlock*)
{
    visitedUrls.add (url);
    if (auto* view = dynamic_cast<NativeView*> (nativeView.get()))
        view->goToURL (toBridgeUrl (url));
}

void WebBrowserComponent::emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
{
    if (! isVisible())
        return;

    emittedEvents.emplace_back (eventId, object);
    if (emittedEvents.size() > maxRecordedEvents)
        emittedEvents.erase (emittedEvents.begin(), emittedEvents.begin() + (std::ptrdiff_t) (emittedEvents.size() - maxRecordedEvents));

    if (bridge != nullptr)
        bridge->emitEvent (eventId.toString(), object);
}

void WebBrowserComponent::resized()
{
    if (nativeView != nullptr)
        nativeView->setBounds (getLocalBounds());
}

juce::String WebBrowserComponent::getPageUrl() const
{
    return bridge != nullptr ? bridge->getPageUrl() : juce::String();
}

juce::String WebBrowserComponent::toBridgeUrl (const juce::String& url) const
{
    const auto root = getResourceProviderRoot();
    if (bridge == nullptr)
        return url;
    if (url.startsWithIgnoreCase (root))
        return bridge->getPageUrl() + url.substring (root.length());
    if (url.equalsIgnoreCase (root.dropLastCharacters (1)))
        return bridge->getPageUrl();
    return url;
}

juce::String WebBrowserComponent::fromBridgeUrl (const juce::String& url) const
{
    if (bridge == nullptr)
        return url;
    const auto page = bridge->getPageUrl();
    if (url.startsWith (page))
        return getResourceProviderRoot() + url.substring (page.length());
    if (url == page.dropLastCharacters (1))
        return getResourceProviderRoot();
    return url;
}

void WebBrowserComponent::pageEvent (const juce::String& eventId, const juce::var& payload)
{
    const juce::Identifier id (eventId);
    if (onPageEvent)
        onPageEvent (id, payload);
    for (const auto& [listenerId, listener] : options.getEventListeners())
        if (listenerId == id && listener)
            listener (payload);
}

void WebBrowserComponent::pageCall (const juce::String& name, const juce::Array<juce::var>& args,
                                    NativeFunctionCompletion complete)
{
    for (const auto& [functionName, function] : options.getNativeFunctions())
    {
        if (functionName.toString() == name && function)
        {
            function (args, std::move (complete));
            return;
        }
    }
    complete (juce::var());
}

} // namespace zarvik::compat
#endif
