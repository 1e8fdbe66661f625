#pragma once

// Shapes of JUCE 8 that JUCE 7.0.5 lacks. Everything here disappears when the build moves to
// JUCE 8: each entry maps the JUCE 8 name onto what 7.0.5 offers.

#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#if JUCE_MAJOR_VERSION < 8
namespace zarvik::compat
{

//==============================================================================
/** JUCE 8's web view with its options, resource provider, events and native functions.

    JUCE 7.0.5 has no bridge between a page and native code, so for now this class only records
    what it is given: the options, the pages it is sent to and the events it is asked to emit.
    `areOptionsSupported` answers false, so an editor takes its path without a web view. */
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

    explicit WebBrowserComponent (const Options& optionsIn) : options (optionsIn) {}
    ~WebBrowserComponent() override = default;

    /** Whether a web view with these options can be made here. */
    static bool areOptionsSupported (const Options&) { return optionsSupported().load(); }

    /** The address under which the resource provider serves the page. */
    static juce::String getResourceProviderRoot() { return "juce://juce.backend/"; }

    /** Sends the page to `url`. */
    void goToURL (const juce::String& url, const juce::StringArray* = nullptr, const juce::MemoryBlock* = nullptr)
    {
        visitedUrls.add (url);
    }

    /** Hands an event with its payload to the page's listeners. */
    void emitEventIfBrowserIsVisible (const juce::Identifier& eventId, const juce::var& object)
    {
        emittedEvents.emplace_back (eventId, object);
    }

    /** Asked before each navigation; false cancels it. */
    virtual bool pageAboutToLoad (const juce::String&) { return true; }

    /** Asked when a page failed to load; false shows no error page. */
    virtual bool pageLoadHadNetworkError (const juce::String&) { return true; }

    //==============================================================================
    // What the web view was given (nothing of this exists in JUCE 8).
    const Options& getOptions() const noexcept { return options; }
    const juce::StringArray& getVisitedUrls() const noexcept { return visitedUrls; }
    const std::vector<std::pair<juce::Identifier, juce::var>>& getEmittedEvents() const noexcept { return emittedEvents; }

    /** The answer of `areOptionsSupported`: false until a bridge makes the web view work; tests
        raise it to follow the path with a web view. */
    static std::atomic<bool>& optionsSupported()
    {
        static std::atomic<bool> supported { false };
        return supported;
    }

private:
    Options options;
    juce::StringArray visitedUrls;
    std::vector<std::pair<juce::Identifier, juce::var>> emittedEvents;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebBrowserComponent)
};

} // namespace zarvik::compat
#else
namespace zarvik::compat
{
using WebBrowserComponent = juce::WebBrowserComponent;
} // namespace zarvik::compat
#endif
