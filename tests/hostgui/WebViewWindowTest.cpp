// The built plug-in's page in WebKitGTK on the run's virtual X server: the VST3's editor in a
// JUCE host window and the Standalone each load the page from their bridge and its `ready` action
// arrives; closing the editor or quitting leaves no WebKit process and no bridge behind. The
// editor reports both in the host event log, which these tests switch on in a throw-away home.
// A web view made by this program itself starts WebKit as a fresh run of the program. Editors
// close only once their page has loaded: JUCE 7's Linux web view deadlocks when it is destroyed
// while its WebKit child is still reporting the load.

#include "compat/Juce8Compat.h"
#include "host/HostEventLog.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/PrefsStore.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace zarvik::test
{
namespace
{
/** The processes whose parent is this one. */
std::vector<int> webViewChildProcesses()
{
    std::vector<int> found;
    const auto self = (int) ::getpid();
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto pid = entry.getFile().getFileName().getIntValue();
        if (pid <= 0)
            continue;
        // The field after the command's closing bracket: state, then the parent's id.
        const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
        if (fields.size() > 1 && fields[1].getIntValue() == self && fields[0] != "Z")
            found.push_back (pid);
    }
    return found;
}

bool webViewPortListens (int port)
{
    const auto fd = ::socket (AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((std::uint16_t) port);
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    const bool connected = ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    ::close (fd);
    return connected;
}

struct WebViewWindowTest : ::testing::Test
{
    TempHome home;

    WebViewWindowTest()
    {
        // WebKit's own processes that lose their parent come to this process, so that a test
        // sees every one that is left over.
        ::prctl (PR_SET_CHILD_SUBREAPER, 1);
        ::setenv ("KIV_RACK_NO_SCAN", "1", 1);
        ui::PrefsStore::set ("hostEventLog", true);
    }

    ~WebViewWindowTest() override
    {
        ::unsetenv ("KIV_RACK_NO_SCAN");
        ::prctl (PR_SET_CHILD_SUBREAPER, 0);
    }

    static juce::StringArray logLines()
    {
        return juce::StringArray::fromLines (host::hostEventLogFile().loadFileAsString());
    }

    static int countLines (const char* text)
    {
        int n = 0;
        for (const auto& line : logLines())
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    static int lastBridgePort()
    {
        int port = 0;
        for (const auto& line : logLines())
            if (line.contains ("editor: web bridge on port "))
                port = line.fromLastOccurrenceOf ("port ", false, false).getIntValue();
        return port;
    }
};

#if JUCE_MAJOR_VERSION < 8
TEST_F (WebViewWindowTest, AWebViewOfThisProgramRunsWebKitInAFreshStartOfIt)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "runs on the test run's virtual X server";
    ASSERT_TRUE (compat::WebBrowserComponent::childStartsFromThisProgram().load()) << "the test's main says it runs the child";
    compat::WebBrowserComponent::optionsSupported() = false;

    const auto arguments = [] (int pid)
    {
        juce::MemoryBlock raw;
        juce::File ("/proc/" + juce::String (pid) + "/cmdline").loadFileAsData (raw);
        juce::StringArray found;
        const auto* bytes = static_cast<const char*> (raw.getData());
        for (size_t start = 0, i = 0; i < raw.getSize(); ++i)
            if (bytes[i] == '\0')
            {
                found.add (juce::String::fromUTF8 (bytes + start, (int) (i - start)));
                start = i + 1;
            }
        return found;
    };
    const auto ownArguments = arguments ((int) ::getpid());

    // Counts the loads the view reports: its child starts on a blank page of its own, and the
    // view may only go once that load is over (see above).
    struct CountingView : compat::WebBrowserComponent
    {
        using compat::WebBrowserComponent::WebBrowserComponent;
        void pageFinishedLoading (const juce::String&) override { ++loads; }
        int loads = 0;
    };

    {
        CountingView view { compat::WebBrowserComponent::Options {} };
        ASSERT_TRUE (view.hasNativeView());
        const auto children = webViewChildProcesses();
        ASSERT_EQ (children.size(), 1u);
        const auto child = arguments (children.front());
        // A bare fork would carry this program's own command line; a fresh start carries the child's.
        EXPECT_NE (child, ownArguments);
        EXPECT_EQ (child[1], "--juce-gtkwebkitfork-child") << child.joinIntoString (" ");
        EXPECT_EQ (juce::File ("/proc/" + juce::String (children.front()) + "/exe").getLinkedTarget(),
                   juce::File::getSpecialLocation (juce::File::currentExecutableFile));
        EXPECT_EQ (juce::JUCEApplicationBase::createInstance, nullptr) << "this program is no JUCE application afterwards";
        EXPECT_TRUE (runMessageLoopUntil ([&view] { return view.loads > 0; }, 30000));
    }
    EXPECT_TRUE (runMessageLoopUntil ([] { return webViewChildProcesses().empty(); }, 15000));
}
#endif

TEST_F (WebViewWindowTest, Vst3EditorsInAHostWindowShowThePageAndLeaveNothingBehind)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "runs on the test run's virtual X server";

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, ZURI_PLUGIN_VST3_PATH);
    ASSERT_FALSE (types.isEmpty());
    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 512);

    std::vector<int> ports;
    for (int round = 0; round < 2; ++round)
    {
        const auto readyBefore = countLines ("editor: page ready");
        const auto loadedBefore = countLines ("editor: page loaded");
        {
            juce::DocumentWindow window ("KIV Zuri host", juce::Colours::black, juce::DocumentWindow::closeButton);
            window.setUsingNativeTitleBar (false);
            auto* editor = instance->createEditorIfNeeded();
            ASSERT_NE (editor, nullptr);
            window.setContentNonOwned (editor, true);
            window.setVisible (true);

            EXPECT_TRUE (runMessageLoopUntil ([&] { return countLines ("editor: page ready") > readyBefore
                                                           && countLines ("editor: page loaded") > loadedBefore; }, 60000))
                << logLines().joinIntoString ("\n");
            ports.push_back (lastBridgePort());
            EXPECT_GT (ports.back(), 0);
            EXPECT_TRUE (webViewPortListens (ports.back()));
            EXPECT_FALSE (webViewChildProcesses().empty()) << "WebKit runs in a process of its own";

            window.clearContentComponent();
            delete editor;
        }
        EXPECT_TRUE (runMessageLoopUntil ([] { return webViewChildProcesses().empty(); }, 15000))
            << webViewChildProcesses().size() << " processes left";
        for (const auto port : ports)
            EXPECT_FALSE (webViewPortListens (port)) << port;
    }

    instance->releaseResources();
    instance.reset();
}

TEST_F (WebViewWindowTest, StandaloneShowsThePageAndQuitsWithoutLeavingAnythingBehind)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "runs on the test run's virtual X server";

    juce::ChildProcess app;
    ASSERT_TRUE (app.start (juce::StringArray { ZURI_STANDALONE_PATH }, 0));

    const bool ready = runMessageLoopUntil ([] { return countLines ("editor: page ready") > 0
                                                        && countLines ("editor: page loaded") > 0; }, 60000);
    EXPECT_TRUE (ready) << logLines().joinIntoString ("\n");
    const auto port = lastBridgePort();
    EXPECT_TRUE (port > 0 && webViewPortListens (port));

    // Quit it the way Ctrl-C in its terminal does: JUCE's own quit, which closes the window and
    // the editor. Its WebKit process is its own child, not this process's.
    int pid = 0;
    for (const auto child : webViewChildProcesses())
        if (juce::File ("/proc/" + juce::String (child) + "/exe").getLinkedTarget().getFileName() == juce::File (ZURI_STANDALONE_PATH).getFileName())
            pid = child;
    ASSERT_GT (pid, 0);
    ASSERT_EQ (::kill (pid, SIGINT), 0);

    EXPECT_TRUE (app.waitForProcessToFinish (20000));
    EXPECT_EQ (app.getExitCode(), 0u);
    EXPECT_TRUE (runMessageLoopUntil ([] { return webViewChildProcesses().empty(); }, 15000))
        << webViewChildProcesses().size() << " processes left";
    EXPECT_FALSE (port > 0 && webViewPortListens (port));
    if (app.isRunning())
        app.kill();
}
} // namespace
} // namespace zarvik::test
