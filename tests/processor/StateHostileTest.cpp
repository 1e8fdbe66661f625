/*
 * Feeds setStateInformation blocks that are empty, cut short, random, deeply nested or oversized,
 * and checks that the saved text stays the same. Configured moves a processor off its defaults and
 * keeps its saved text; the tests push bytes in, and expectUnchanged compares a new save with the
 * kept one. The last test also restores a document that parses, where sound values are taken and
 * bad ones are not.
 */
#include <gtest/gtest.h>

#include "StateTestSupport.h"

#include <vector>

using namespace zarvik;
using namespace zarvik::test;

namespace
{
/** A processor moved away from its defaults, and its state before any hostile input. */
struct Configured
{
    Configured()
    {
        setParam (p, "comp_threshold_db", -12.0f);
        setParam (p, "tape_on", 1.0f);
        EXPECT_TRUE (p.setSendRoute ("tape", 2));
        auto order = defaultOrderKeys();
        // The first key goes to position 30, so a restore that wrongly fell back to the default
        // order would show in the saved text.
        order.move (0, 30);
        EXPECT_TRUE (p.setEffectOrder (order));
        p.setModuleRemoved ("clip", true);
        p.setSendLayout (juce::JSON::parse (R"({"names": ["Room"], "order": [4]})"));
        before = saveText (p);
    }

    // One text comparison covers parameters, order, routes, removals and send layout together. The
    // hold count is checked as well, so a refused restore must also give back its hold.
    void expectUnchanged (const juce::String& what)
    {
        EXPECT_EQ (saveText (p), before) << what;
        EXPECT_FALSE (p.getHostedRack().stateLoadGuard.isActive()) << what;
        EXPECT_EQ (p.getHostedRack().stateLoadGuard.getHoldCount(), 0) << what;
    }

    ZarvikProcessor p;
    juce::String before;
};

void restoreBytes (ZarvikProcessor& p, const std::vector<char>& bytes)
{
    p.setStateInformation (bytes.data(), (int) bytes.size());
}

std::vector<char> bytesOf (const juce::String& text)
{
    return std::vector<char> (text.toRawUTF8(), text.toRawUTF8() + text.getNumBytesAsUTF8());
}
} // namespace

TEST (ProcessorStateHostile, NoDataMeansEmptyData)
{
    Configured c;
    // Not terminated: a negative size must not be read as "up to the first zero byte".
    const std::vector<char> unterminated (64, '{');
    // A complete document with its terminator: reading -1 as "up to the zero byte" would accept
    // it, and the absent hw_units would then change the removed modules.
    const char valid[] = R"({"schema_version": 7, "modules": {}})";

    c.p.setStateInformation (nullptr, 0);
    c.p.setStateInformation (nullptr, 100);
    c.p.setStateInformation (unterminated.data(), 0);
    c.p.setStateInformation (unterminated.data(), -1);
    c.p.setStateInformation (valid, -1);
    c.p.setStateInformation (valid, std::numeric_limits<int>::min());
    c.expectUnchanged ("empty data");
}

TEST (ProcessorStateHostile, TruncatedStatesChangeNothing)
{
    Configured c;
    ZarvikProcessor other;
    setParam (other, "comp_threshold_db", -40.0f);
    const auto full = bytesOf (saveText (other));
    // Cuts fall at 1, 212, 423 and so on, below the full size, so no round passes the complete
    // text. A partly applied state would show as -40 dB where c holds -12 dB.
    for (size_t n = 1; n < full.size(); n += 211)
    {
        restoreBytes (c.p, std::vector<char> (full.begin(), full.begin() + (long) n));
        c.expectUnchanged ("cut at " + juce::String ((int) n));
    }
}

TEST (ProcessorStateHostile, RandomBytesChangeNothing)
{
    Configured c;
    juce::Random random (0x5eed);
    for (int round = 0; round < 120; ++round)
    {
        // The range excludes its end, giving 1 to 2999 bytes, so bytes[0] below exists.
        std::vector<char> bytes ((size_t) random.nextInt ({ 1, 3000 }));
        for (auto& b : bytes)
            b = (char) random.nextInt (256);
        if (round % 3 == 0 && bytes.size() > 8)
        {
            // An older-state header with a random length claim, and JSON-looking noise.
            const juce::uint32 magic = 0x21324356;
            std::memcpy (bytes.data(), &magic, 4);
        }
        if (round % 3 == 1)
            bytes[0] = '{';
        restoreBytes (c.p, bytes);
    }
    c.expectUnchanged ("random bytes");
}

TEST (ProcessorStateHostile, DeepAndHugeStatesAreRefused)
{
    Configured c;
    const int depth = 200000;
    // A parser that recurses once per bracket would need 200000 nested calls here and could
    // exhaust the stack.
    restoreBytes (c.p, std::vector<char> ((size_t) depth, '['));
    restoreText (c.p, juce::String::repeatedString ("{\"a\":", depth));

    juce::String xml;
    xml << juce::String::repeatedString ("<ZarvikState>", depth) << juce::String::repeatedString ("</ZarvikState>", depth);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML ("<ZarvikState/>"), block);
    // These 8 bytes are the magic number and the text length. The length is overwritten below with
    // the real size, 27 * 200000 = 5400000 bytes for deepXml, so the refusal cannot come from a
    // wrong length.
    const auto legacyHeader = std::vector<char> (static_cast<const char*> (block.getData()), static_cast<const char*> (block.getData()) + 8);
    auto deepXml = legacyHeader;
    const auto xmlBytes = bytesOf (xml);
    const auto length = (juce::uint32) xmlBytes.size();
    std::memcpy (deepXml.data() + 4, &length, 4);
    deepXml.insert (deepXml.end(), xmlBytes.begin(), xmlBytes.end());
    restoreBytes (c.p, deepXml);

    // Nesting hidden from a naive count by closing tags inside comments and attribute values.
    juce::String sneaky;
    // Each round opens one element and closes none, yet shows two closing tags in places that do
    // not count: a plain tally would fall while the real depth climbs to 20000.
    for (int i = 0; i < 20000; ++i)
        sneaky << "<ZarvikState a=\"</x>\"><!-- </ZarvikState> -->";
    const auto sneakyBytes = bytesOf (sneaky);
    auto sneakyBlock = legacyHeader;
    const auto sneakyLength = (juce::uint32) sneakyBytes.size();
    std::memcpy (sneakyBlock.data() + 4, &sneakyLength, 4);
    sneakyBlock.insert (sneakyBlock.end(), sneakyBytes.begin(), sneakyBytes.end());
    restoreBytes (c.p, sneakyBlock);

    std::vector<char> huge ((size_t) 8 << 20, 'x');
    huge[0] = '{';
    restoreBytes (c.p, huge);
    c.expectUnchanged ("deep or huge");
}

TEST (ProcessorStateHostile, CutMultiByteTextAndHostileValues)
{
    Configured c;
    auto bytes = bytesOf (R"({"schema_version": 7, "modules": {)");
    // The byte 0xf0 announces three more, so a decoder that trusts it would read past the block.
    bytes.push_back ((char) 0xf0); // a four-byte sequence cut off at the very end
    restoreBytes (c.p, bytes);
    c.expectUnchanged ("cut sequence");

    // A document that is usable but whose values are hostile: taken where sound, ignored elsewhere.
    restoreText (c.p, juce::String (R"({"schema_version": 7, "modules": {"x": {"comp_threshold_db": 1e999, "nope": 1}},)")
                          + R"("hw_units": 1e999, "send_groups": "comp:99999999999999999999,tape:-99999999999999999999,width:3",)"
                          + R"("effect_order": ",,,", "send_layout": {"order": [1e300, -1e300, "x"], "names": [null, {}, []]},)"
                          + R"("removed_modules": ", , ,\u00e9", "ui_selected_effect": "\u0001", "preset_chain": [1]})");
    EXPECT_NEAR (plain (c.p, "comp_threshold_db"), -12.0f, 0.01f);
    // Index 5 is width, whose route 3 is sound; index 1 is comp, whose number does not fit an int
    // and leaves no route.
    EXPECT_EQ (c.p.getChain().sendRoutes[5].load(), 3);
    EXPECT_EQ (c.p.getChain().sendRoutes[1].load(), 0);
    EXPECT_EQ (c.p.getEffectOrder(), defaultOrderKeys());
    EXPECT_EQ (c.p.getSendOrder(), juce::Array<int> ({ 1, 2, 3, 4 }));
    EXPECT_TRUE (c.p.getRemovedModules().contains (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9"))));
    EXPECT_FALSE (c.p.getHostedRack().stateLoadGuard.isActive());
    const auto saved = saveJson (c.p);
    EXPECT_FALSE (saved.getDynamicObject()->hasProperty ("preset_chain")); // only objects are written back
}
