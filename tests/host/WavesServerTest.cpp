// The client of the Waves local server against a stand-in on 127.0.0.1 that keeps a "GuiSizes"
// hash: the frames it sends, replies in pieces, early closes, silence and garbage, reading and
// writing a scale, the rack's check before loading a Waves plug-in, and a face lowering a Waves
// editor's GUI size.

#include "LoadEnv.h"
#include "host/EmbeddedFace.h"
#include "host/HostEventLog.h"
#include "host/WavesGuiScale.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace zarvik::test
{
namespace
{
/** A WebSocket server that answers "jedis.hgetall" and "jedis.hset" on its "GuiSizes" hash, one
    request per connection, and can misbehave on purpose. */
class WavesStandIn
{
public:
    enum class Mode
    {
        normal,
        pieces,       // the reply's head, length and payload in separate writes
        closeEarly,   // closes after the handshake
        silent,       // never answers the request
        notJson,
        longLength,   // a reply with the 64-bit length code
        wideReply,    // a reply longer than 125 bytes (16-bit length)
        noUpgrade,    // answers the handshake with 200
    };

    WavesStandIn()
    {
        // Port 0 lets the system pick a free port. Failing here throws before the thread exists,
        // so there is nothing to join.
        if (! listener.createListener (0, "127.0.0.1"))
            throw std::runtime_error ("the stand-in cannot listen");
        serving = std::thread ([this] { serve(); });
        savedPort = host::wavesServerPort().exchange (listener.getBoundPort());
    }

    ~WavesStandIn()
    {
        // The flag is set before the listener closes, so that the serving loop finds it when the
        // wait for a connection returns. The port is put back after the thread has ended.
        stopping = true;
        listener.close();
        serving.join();
        host::wavesServerPort() = savedPort;
    }

    // Atomic because a test changes it between requests while the serving thread runs.
    std::atomic<Mode> mode { Mode::normal };
    std::map<std::string, double> sizes;
    // Taken by the serving thread while it records a request and while it reads or changes
    // `sizes`.
    std::mutex lock;
    std::vector<juce::MemoryBlock> frames;   // the client's frames as they arrived
    std::vector<juce::String> requests;      // their unmasked JSON
    std::atomic<int> connections { 0 };

private:
    void serve()
    {
        while (! stopping)
        {
            // Comes back null when the listener is closed, after which the loop looks at
            // `stopping` again. Connections are answered one after another on this thread.
            std::unique_ptr<juce::StreamingSocket> client (listener.waitForNextConnection());
            if (client == nullptr)
                continue;
            ++connections;
            answer (*client);
        }
    }

    // Appends whatever has arrived, up to 4096 bytes, without waiting for more. Returns false
    // after 3 seconds of silence, on an error and when the other side has closed, so callers can
    // loop until they have enough.
    static bool readSome (juce::StreamingSocket& socket, juce::MemoryBlock& into)
    {
        char chunk[4096];
        if (socket.waitUntilReady (true, 3000) != 1)
            return false;
        const int got = socket.read (chunk, sizeof (chunk), false);
        if (got <= 0)
            return false;
        into.append (chunk, (size_t) got);
        return true;
    }

    // Goes through one connection in order: handshake, request frame, unmasking, record, reply. A
    // read that fails at any stage ends it without a reply, and the socket closes when `serve`
    // lets go of it.
    void answer (juce::StreamingSocket& socket)
    {
        juce::MemoryBlock in;
        // Bytes after the blank line would stay in this buffer, so the client has to wait for the
        // handshake reply before it sends its frame.
        while (! in.toString().contains ("\r\n\r\n"))
            if (! readSome (socket, in))
                return;
        // The reply carries no Sec-WebSocket-Accept header, so the client has to be content with
        // status 101.
        const juce::String head = mode == Mode::noUpgrade ? "HTTP/1.1 200 OK\r\n\r\n"
                                                          : "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
        socket.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());
        if (mode == Mode::closeEarly)
            return;

        juce::MemoryBlock frame;
        // Looks the data pointer up on each call, because appending to the frame can move its
        // memory.
        const auto bytes = [&frame] (size_t i) { return static_cast<const juce::uint8*> (frame.getData())[i]; };
        while (frame.getSize() < 2)
            if (! readSome (socket, frame))
                return;
        const size_t code = bytes (1) & 0x7f;
        // The payload follows a 2-byte head and a 4-byte mask key, at 6; the length code 126 adds
        // two length bytes and moves it to 8.
        const size_t start = code == 126 ? 8 : 6;
        while (frame.getSize() < start)
            if (! readSome (socket, frame))
                return;
        // The two bytes are most significant first: 0x00 and 0xc8 give 200.
        const size_t length = code == 126 ? (bytes (2) << 8 | bytes (3)) : code;
        while (frame.getSize() < start + length)
            if (! readSome (socket, frame))
                return;
        juce::String json;
        {
            std::vector<char> text (length);
            // The mask key is the four bytes before the payload and repeats, so payload byte 5
            // uses key byte 1. Applying the same XOR a second time restores the text.
            for (size_t i = 0; i < length; ++i)
                text[i] = (char) (bytes (start + i) ^ bytes (start - 4 + i % 4));
            json = juce::String::fromUTF8 (text.data(), (int) length);
        }
        {
            // Recorded before the reply goes out, so that a client call that got its answer finds
            // its request in the lists.
            const std::lock_guard<std::mutex> sl (lock);
            frames.push_back (frame);
            requests.push_back (json);
        }
        if (mode == Mode::silent)
        {
            juce::MemoryBlock ignored;
            readSome (socket, ignored);   // until the client gives up and closes
            return;
        }
        send (socket, reply (juce::JSON::parse (json)));
    }

    // A "jedis.hset" with three arguments stores its scale under the type; any other request gets
    // the whole hash as a list of [type, scale] pairs. The lock is held until the text is built,
    // because both paths use `sizes`.
    juce::String reply (const juce::var& request)
    {
        if (mode == Mode::notJson)
            return "{not json";
        const std::lock_guard<std::mutex> sl (lock);
        auto* object = new juce::DynamicObject();
        object->setProperty ("request_id", "1");
        const auto args = request["args"];
        if (request["action"] == "jedis.hset" && args.size() == 3)
        {
            sizes[args[1].toString().toStdString()] = (double) args[2];
            object->setProperty ("error_code", 0);
        }
        else
        {
            juce::Array<juce::var> results;
            for (const auto& [type, scale] : sizes)
                results.add (juce::var (juce::Array<juce::var> { juce::String (type), scale }));
            object->setProperty ("results", results);
        }
        // The 300 extra characters push the reply past 125 bytes, so that `send` picks the 16-bit
        // length.
        if (mode == Mode::wideReply)
            object->setProperty ("padding", juce::String::repeatedString ("x", 300));
        return juce::JSON::toString (juce::var (object), true);
    }

    void send (juce::StreamingSocket& socket, const juce::String& payload)
    {
        const auto length = (size_t) payload.getNumBytesAsUTF8();
        juce::MemoryBlock head;
        // 0x81 marks a text frame that is complete in itself. Frames from a server carry no mask,
        // so the payload follows the length directly.
        const juce::uint8 first = 0x81;
        head.append (&first, 1);
        if (mode == Mode::longLength)
        {
            // The length takes 8 bytes, most significant first. Two of them are filled in, which
            // is enough for payloads below 65536 bytes.
            const juce::uint8 code[9] { 127, 0, 0, 0, 0, 0, 0, (juce::uint8) (length >> 8), (juce::uint8) length };
            head.append (code, 9);
        }
        else if (length > 125)
        {
            // A payload of 300 bytes, for example, gives 126, 1 and 44, since 1 * 256 + 44 = 300.
            const juce::uint8 code[3] { 126, (juce::uint8) (length >> 8), (juce::uint8) length };
            head.append (code, 3);
        }
        else
        {
            const auto code = (juce::uint8) length;
            head.append (&code, 1);
        }
        if (mode == Mode::pieces)
        {
            // Byte by byte for the head, then the payload in two halves.
            for (size_t i = 0; i < head.getSize(); ++i)
                socket.write (static_cast<const char*> (head.getData()) + i, 1);
            // With an odd length the second write takes the extra byte: 101 is sent as 50 and 51.
            const auto half = (int) length / 2;
            socket.write (payload.toRawUTF8(), half);
            socket.write (payload.toRawUTF8() + half, (int) length - half);
            return;
        }
        head.append (payload.toRawUTF8(), length);
        socket.write (head.getData(), (int) head.getSize());
    }

    juce::StreamingSocket listener;
    std::thread serving;
    std::atomic<bool> stopping { false };
    int savedPort = 6985;
};

const host::WavesServerLimits shortLimits { 300, 300, 0 };
} // namespace

TEST (WavesServer, RequestsAreMaskedTextFramesWithShortOr16BitLengths)
{
    // 57 bytes of JSON: the short length code with the mask bit.
    const juce::String short57 = juce::String::repeatedString ("a", 57);
    const auto small = host::wavesClientFrame (short57);
    ASSERT_EQ (small.getSize(), 2u + 4u + 57u);
    const auto* b = static_cast<const juce::uint8*> (small.getData());
    EXPECT_EQ (b[0], 0x81);
    // 0xb9 is 0x80, the mask bit, plus 57.
    EXPECT_EQ (b[1], 0xb9);
    // These four bytes are the mask key. It is the same for every request the test builds, so the
    // masked payload can be checked byte by byte.
    EXPECT_EQ (b[2], 0x6b);
    EXPECT_EQ (b[3], 0x3d);
    EXPECT_EQ (b[4], 0xe1);
    EXPECT_EQ (b[5], 0x94);
    EXPECT_EQ (b[6], (juce::uint8) ('a' ^ 0x6b));
    EXPECT_EQ (b[7], (juce::uint8) ('a' ^ 0x3d));

    // 200 is beyond the short form, so the second byte is 0x80 + 126 = 0xfe and the length follows
    // as 0x00 0xc8, which makes the head 4 bytes long.
    const auto wide = host::wavesClientFrame (juce::String::repeatedString ("b", 200));
    ASSERT_EQ (wide.getSize(), 4u + 4u + 200u);
    const auto* w = static_cast<const juce::uint8*> (wide.getData());
    EXPECT_EQ (w[0], 0x81);
    EXPECT_EQ (w[1], 0xfe);
    EXPECT_EQ (w[2], 0x00);
    EXPECT_EQ (w[3], 0xc8);

    // As the stand-in sees a real request: one line of JUCE's JSON, keys in their fixed order.
    WavesStandIn server;
    host::readWavesGuiScale ("SLCH", shortLimits);
    ASSERT_EQ (server.requests.size(), 1u);
    EXPECT_EQ (server.requests[0], R"({"action": "jedis.hgetall", "request_id": "1", "args": ["GuiSizes"]})");
    const auto* seen = static_cast<const juce::uint8*> (server.frames[0].getData());
    // Holds because the request is plain ASCII, one byte per character, and shorter than 126
    // bytes.
    EXPECT_EQ (seen[1], 0x80 | server.requests[0].length());
}

TEST (WavesServer, ScalesAreReadAndWrittenAgainstTheServersHash)
{
    WavesStandIn server;
    // A server that answers without an entry for the type means a scale of 1.0; -1.0 is kept for
    // no usable answer.
    EXPECT_EQ (host::readWavesGuiScale ("SLCH", shortLimits), 1.0);   // answered, no entry
    EXPECT_TRUE (host::writeWavesGuiScale ("SLCH", 0.75, shortLimits));
    EXPECT_EQ (server.sizes.at ("SLCH"), 0.75);
    EXPECT_EQ (server.requests.back(), R"({"action": "jedis.hset", "request_id": "1", "args": ["GuiSizes", "SLCH", 0.75]})");
    EXPECT_EQ (host::readWavesGuiScale ("SLCH", shortLimits), 0.75);
    EXPECT_EQ (host::readWavesGuiScale ("slch", shortLimits), 1.0);   // types are case-sensitive
    EXPECT_EQ (server.connections.load(), 4);                          // one connection per request
}

TEST (WavesServer, RepliesInPiecesAndLongRepliesAreReadWhileBrokenOnesCountAsNoReply)
{
    WavesStandIn server;
    // Set before the first request, while the serving thread is not using the hash.
    server.sizes["CLA2"] = 1.25;
    struct Case
    {
        WavesStandIn::Mode mode;
        double scale;
    };
    // A reply with the 64-bit length code counts as no reply even though its JSON is intact,
    // whereas splitting a reply or using the 16-bit length makes no difference.
    const Case cases[] = {
        { WavesStandIn::Mode::pieces, 1.25 },     { WavesStandIn::Mode::wideReply, 1.25 },
        { WavesStandIn::Mode::closeEarly, -1.0 }, { WavesStandIn::Mode::silent, -1.0 },
        { WavesStandIn::Mode::notJson, -1.0 },    { WavesStandIn::Mode::longLength, -1.0 },
        { WavesStandIn::Mode::noUpgrade, -1.0 },
    };
    for (const auto& c : cases)
    {
        server.mode = c.mode;
        EXPECT_EQ (host::readWavesGuiScale ("CLA2", shortLimits), c.scale) << (int) c.mode;
    }
    // In this mode the request arrives but is dropped before `reply` could store the scale, so the
    // write must not be reported as done.
    server.mode = WavesStandIn::Mode::silent;
    EXPECT_FALSE (host::writeWavesGuiScale ("CLA2", 1.0, shortLimits));
}

TEST (WavesServer, NoServerMeansNoReply)
{
    // Binding to port 0 and closing again yields a port number on which nothing is listening any
    // more.
    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const int closedPort = probe.getBoundPort();
    probe.close();
    const int saved = host::wavesServerPort().exchange (closedPort);
    EXPECT_EQ (host::readWavesGuiScale ("SLCH", shortLimits), -1.0);
    EXPECT_FALSE (host::writeWavesGuiScale ("SLCH", 1.0, shortLimits));
    host::wavesServerPort() = saved;
}

TEST (WavesServer, TheTypeIsTheFourLettersOrDigitsAfterTheMarker)
{
    struct Case
    {
        const char* state;
        const char* type;
    };
    // The type has to be four letters or digits followed by at least one more byte. A first marker
    // with an unfit type ends the search, even if a fit one comes later.
    const Case cases[] = {
        { R"(<x GenericType="SLCH" other="1"/>)", "SLCH" },
        { R"(GenericType="C1cp")", "C1cp" },        // the marker, four characters and one more byte
        { R"(GenericType="C1cp)", "" },             // no byte after the type: out of reach
        { R"(GenericType="SL-H" GenericType="SLCH")", "" },   // the first match decides
        { R"(genericType="SLCH")", "" },
        { "", "" },
    };
    for (const auto& c : cases)
    {
        // The size leaves out the literal's closing zero; counted in, it would serve as the byte
        // after the type and the third row would match.
        const juce::MemoryBlock state (c.state, std::strlen (c.state));
        EXPECT_EQ (host::wavesTypeFromStateBytes (state), juce::String (c.type)) << c.state;
    }
}

TEST (WavesServer, TheRacksCheckAsksTheServerThroughTheBuiltInClientWithinItsCap)
{
    host::setWavesGuiScaleClient ({}, {});
    WavesStandIn server;
    server.sizes["SLCH"] = 1.5;
    EXPECT_EQ (host::rackReadWavesGuiScale ("SLCH"), 1.5);
    EXPECT_TRUE (host::rackWriteWavesGuiScale ("SLCH", 0.75));
    EXPECT_EQ (server.sizes.at ("SLCH"), 0.75);

    // These calls pass no limits, so it is the rack's own cap that ends the wait for a silent
    // server.
    server.mode = WavesStandIn::Mode::silent;
    EXPECT_EQ (host::rackReadWavesGuiScale ("SLCH"), -1.0);
}

} // namespace zarvik::test

//==============================================================================

namespace zarvik::test
{
namespace
{
/** A Waves plug-in in slot 0 shown in a face, with the host event log on and a stand-in server. */
class WavesFaceTest : public LoadEnv
{
protected:
    // The base class goes first, since the preferences and the rack used here come with it. The
    // event log is switched on because the tests read their results from it.
    void SetUp() override
    {
        LoadEnv::SetUp();
        ui::PrefsStore::set ("hostEventLog", true);
        zuri.setSize (1200, 800);
        // The face gets its time and its delayed calls from the manual clock, so nothing it
        // schedules depends on real time.
        face = std::make_unique<host::EmbeddedFace> (rack, host::FaceClock { [this] { return clock.now(); },
                                                                            [this] (int ms, std::function<void()> f) { clock.callAfter (ms, std::move (f)); } });
        zuri.addChildComponent (*face);
    }

    void TearDown() override
    {
        // The face refers to the rack, so it goes before the base class tears its part down.
        face.reset();
        ui::PrefsStore::set ("hostEventLog", false);
        LoadEnv::TearDown();
    }

    void showWaves (const char* state)
    {
        const juce::String text (state);
        // The text is captured by value because the setup runs for each instance created from this
        // description, including one made by a later reload.
        const auto description = script ("Vocal Rider", [text] (ScriptedInstance& p)
        {
            p.form = ScriptedInstance::StateForm::plain;
            p.plain.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
            p.withEditor = true;
        }, 2, 2, "Waves Audio");
        // A failed assertion leaves just this helper and not the test that called it.
        ASSERT_TRUE (load (0, description));
        face->show (0, { 0, 0, 1000, 700 });
        ASSERT_TRUE (face->showsEditor());
    }

    int linesContaining (const juce::String& text) const
    {
        // Reads the log file anew on each call and counts matching lines, so a line that contains
        // the text twice counts once.
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (host::hostEventLogFile().loadFileAsString()))
            n += line.contains (text) ? 1 : 0;
        return n;
    }

    ManualClock clock;
    juce::Component zuri;
    // Declared last so that it is destroyed first, ahead of the component it sits in and the clock
    // it calls.
    std::unique_ptr<host::EmbeddedFace> face;
};
} // namespace

TEST_F (WavesFaceTest, ATooBigFaceLowersItsGuiSizeRemembersItAndReloadsTheSlot)
{
    WavesStandIn server;
    server.sizes["SLCH"] = 1.5;
    showWaves (R"(<state GenericType="SLCH" version="2"/>)");
    auto* before = rack.slotInstance (0);

    // 1500 x 900 at 150 % in 1000 x 700: 125 % (1250 x 750) does not fit, 100 % does.
    EXPECT_TRUE (face->tryWavesGuiSize ({ 0, 0, 1500, 900 }, { 0, 0, 1000, 700 }));
    // At 100 % the face comes to 1000 x 600, from 1500 / 1.5 and 900 / 1.5, and so just fits the
    // width.
    EXPECT_EQ (server.sizes.at ("SLCH"), 1.0);
    // The size is remembered under the plug-in's name, as its type and the scale with two
    // decimals, the form the rack's check reads at the next load.
    EXPECT_EQ (ui::PrefsStore::get ("wavesGuiSizes", juce::var())["Vocal Rider"].toString(), "SLCH:1.00");
    EXPECT_EQ (linesContaining ("fit Vocal Rider: Waves face 1500x900 at 150% too big for 1000x700: Waves GUI size (SLCH) set to 100%, editor reopened"), 1);

    // The reload is posted as a message, so the slot keeps its old instance until the messages are
    // drained.
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (linesContaining ("fit: slot 0 reloaded for its Waves GUI size"), 1);
    EXPECT_NE (rack.slotInstance (0), before);
    EXPECT_TRUE (face->showsEditor());
    EXPECT_EQ (server.sizes.at ("SLCH"), 1.0) << "the rack's check found the remembered size in place";

    // At 100 % only 75 % is left, without a fit test; at 75 % nothing is.
    EXPECT_TRUE (face->tryWavesGuiSize ({ 0, 0, 3000, 3000 }, { 0, 0, 1000, 700 }));
    // The face would still be 2250 x 2250 at 75 %, far beyond the area, yet the last step down is
    // taken.
    EXPECT_EQ (server.sizes.at ("SLCH"), 0.75);
    EXPECT_EQ (ui::PrefsStore::get ("wavesGuiSizes", juce::var())["Vocal Rider"].toString(), "SLCH:0.75");
    // Lets the reload finish, so that the next attempt works on the new instance.
    ASSERT_TRUE (drainMessages());
    EXPECT_FALSE (face->tryWavesGuiSize ({ 0, 0, 3000, 3000 }, { 0, 0, 1000, 700 }));
    EXPECT_EQ (linesContaining ("fit Vocal Rider: Waves face 3000x3000 too big even at its smallest GUI size (75%)"), 1);
}

TEST_F (WavesFaceTest, FiveAttemptsPerInstanceThenTheServerIsLeftAlone)
{
    WavesStandIn server;
    // Already the smallest size, so each attempt reads the scale, finds no step left and fails
    // without a write.
    server.sizes["SLCH"] = 0.75;
    showWaves (R"(<state GenericType="SLCH" version="2"/>)");
    const int before = server.connections.load();
    for (int attempt = 1; attempt <= 6; ++attempt)
        EXPECT_FALSE (face->tryWavesGuiSize ({ 0, 0, 3000, 3000 }, { 0, 0, 1000, 700 })) << attempt;
    // Six calls make five connections, one read each; the sixth gives up without asking the
    // server.
    EXPECT_EQ (server.connections.load() - before, 5);
}

TEST_F (WavesFaceTest, NoTypeInTheStateOrNoServerMakesNoAttempt)
{
    // A preference of the wrong kind has to pass for "no saved size", so that the loads below
    // still work and ask the server nothing.
    ui::PrefsStore::set ("wavesGuiSizes", "not an object");
    {
        WavesStandIn server;
        showWaves (R"(<state GenericType="SL-H"/>)");
        EXPECT_FALSE (face->tryWavesGuiSize ({ 0, 0, 1500, 900 }, { 0, 0, 1000, 700 }));
        EXPECT_EQ (linesContaining ("fit Vocal Rider: Waves face too big, GenericType not in its state"), 1);
        // Neither the load nor the attempt connected: without a saved size the rack does not ask,
        // and without a type the face cannot.
        EXPECT_EQ (server.connections.load(), 0);
    }

    juce::StreamingSocket probe;
    ASSERT_TRUE (probe.createListener (0, "127.0.0.1"));
    const int closedPort = probe.getBoundPort();
    probe.close();
    const int saved = host::wavesServerPort().exchange (closedPort);
    showWaves (R"(<state GenericType="SLCH"/>)");
    EXPECT_FALSE (face->tryWavesGuiSize ({ 0, 0, 1500, 900 }, { 0, 0, 1000, 700 }));
    EXPECT_EQ (linesContaining ("fit Vocal Rider: Waves Local Server not reachable, can't set its GUI size"), 1);
    host::wavesServerPort() = saved;
    // An attempt that could not reach the server must not remember a size, so the preference is
    // still the text it was.
    EXPECT_EQ (ui::PrefsStore::get ("wavesGuiSizes", juce::var()).toString(), "not an object");
}

} // namespace zarvik::test
