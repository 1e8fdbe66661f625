/*
 * Tests the pack that holds the editor's page files in one block of bytes, and the lookup that
 * turns a request into a file's data and MIME type. Most tests build small packs in memory,
 * scrambled the way the reader expects, and ask for paths that should be served, missing or
 * refused. Others open damaged or random blocks, which must give an empty pack or at least do no
 * harm. The last ones use the pack embedded in the program and compare it with the web folder of
 * the source tree and with the parameter table, so they need that tree at run time.
 */
#include "ui/AssetPack.h"

#include "params/ParamSpec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zarvik::test
{
namespace
{
using Entries = std::vector<std::pair<std::string, std::string>>;

// Writes the lowest byte first whatever the machine's own byte order: 4 becomes 04 00 00 00.
void appendU32 (std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += (char) ((v >> (8 * i)) & 0xffu);
}

/** A pack laid out as documented: magic, then the scrambled count and entries. */
std::string makePackBytes (const Entries& entries, const char* magic = "KIVP")
{
    std::string body;
    appendU32 (body, (std::uint32_t) entries.size());
    for (const auto& [path, data] : entries)
    {
        // Both lengths come before the two strings, which have no terminator. One entry
        // "index.html" with "home" makes a body of 4 + 4 + 4 + 10 + 4 = 26 bytes, or 30 with the
        // magic.
        appendU32 (body, (std::uint32_t) path.size());
        appendU32 (body, (std::uint32_t) data.size());
        body += path;
        body += data;
    }
    // Scrambles the finished body in place. The magic is put in front afterwards and stays
    // readable; exactly four characters of it are taken, so a shorter one must not be passed.
    ui::AssetPack::scramble (body.data(), body.size());
    return std::string (magic, 4) + body;
}

const Entries& sampleEntries()
{
    // Some entries are there to trip the lookup. The "x/../" and "%2f" paths really are in the
    // pack, so refusing them cannot be mistaken for not finding them. The product "own" has its
    // own kit/ui.js beside the shared one.
    static const Entries entries {
        { "index.html", "<html>home</html>" },
        { "app.js", "sendAction('ready')" },
        { "css/main.css", "body{}" },
        { "kit/ui.js", "export const kit = 1;" },
        { "fonts/a.woff2", "wOF2" },
        { "products/own/page.html", "<p>own</p>" },
        { "products/own/kit/ui.js", "own kit" },
        { "Logo.PNG", "png" },
        { "data.bin", "bin" },
        { "README", "plain" },
        { "x/../index.html", "escaped" },
        { "kit%2fui.js", "encoded" },
    };
    return entries;
}

// Keeps the sample pack open for each test. The bytes are declared before the pack because the
// pack is built from their address, and this order also keeps them alive until the pack is gone.
struct AssetPackTest : ::testing::Test
{
    std::string bytes = makePackBytes (sampleEntries());
    ui::AssetPack pack { bytes.data(), bytes.size() };

    std::string served (const juce::String& request, juce::String* mime = nullptr) const
    {
        const auto resource = ui::provideAssetFrom (pack, request);
        // The marker keeps "no resource" apart from a file that is empty. The MIME string is left
        // untouched in that case.
        if (! resource)
            return "<none>";
        if (mime != nullptr)
            *mime = resource->mimeType;
        return std::string (reinterpret_cast<const char*> (resource->data.data()), resource->data.size());
    }
};
} // namespace

TEST_F (AssetPackTest, RequestsAreCutToPathsAndServedWithTheirType)
{
    struct Case
    {
        const char* request;
        const char* body;
        const char* mime;
    };
    // Leading slashes, the backend origin and anything from "?" on are cut, and an empty rest
    // means index.html. A product without its own kit or fonts gets the shared ones:
    // products/any/kit/ui.js is served from kit/ui.js, while products/own/kit/ui.js is served from
    // its own copy.
    const Case cases[] = {
        { "/", "<html>home</html>", "text/html" },
        { "", "<html>home</html>", "text/html" },
        { "///", "<html>home</html>", "text/html" },
        { "/app.js?v=12", "sendAction('ready')", "text/javascript" },
        { "juce://juce.backend/css/main.css?x", "body{}", "text/css" },
        { "juce://juce.backend", "<html>home</html>", "text/html" },
        { "juce.backend", "<html>home</html>", "text/html" },
        { "juce://juce.backend/?q=1", "<html>home</html>", "text/html" },
        { "products/any/kit/ui.js", "export const kit = 1;", "text/javascript" },
        { "/products/any/fonts/a.woff2", "wOF2", "font/woff2" },
        { "products/own/page.html", "<p>own</p>", "text/html" },
        { "products/own/kit/ui.js", "own kit", "text/javascript" },
        { "Logo.PNG", "png", "image/png" },
        { "data.bin", "bin", "application/octet-stream" },
        { "README", "plain", "application/octet-stream" },
    };
    for (const auto& c : cases)
    {
        juce::String mime;
        EXPECT_EQ (served (c.request, &mime), c.body) << c.request;
        EXPECT_EQ (mime, c.mime) << c.request;
    }
}

TEST_F (AssetPackTest, PathsThePackLacksGiveNoResource)
{
    // Paths are case-sensitive, so "logo.png" does not find "Logo.PNG". The shared kit is only
    // reached through a product name, which "products/kit/ui.js" lacks, and a slash at the end
    // makes a different path.
    for (const char* request : { "products/any/img/x.png", "logo.png", "LOGO.PNG", "missing.js", "products/kit/ui.js",
                                 "products/any", "Index.html", "/app.js/" })
        EXPECT_EQ (served (request), "<none>") << request;
}

TEST_F (AssetPackTest, PathsThatCouldLeaveThePackAreRefusedEvenWhenThePackHoldsThem)
{
    // 600 times "a/" plus "index.html" gives 1210 characters.
    const juce::String longPath = juce::String::repeatedString ("a/", 600) + "index.html";
    // Covers parent folders, encoded characters, backslashes, drive letters, absolute paths, a
    // control character and extreme lengths. Three slashes alone give the home page, but 100000 of
    // them are refused. The failure message is cut to 60 characters to stay readable.
    for (const juce::String& request : { juce::String ("x/../index.html"), juce::String ("../index.html"),
                                        juce::String ("products/any/../../kit/ui.js"), juce::String ("kit%2fui.js"),
                                        juce::String ("kit%2Fui.js"), juce::String ("%2e%2e/index.html"),
                                        juce::String ("kit\\ui.js"), juce::String ("C:/index.html"),
                                        juce::String ("/etc/passwd"), juce::String ("file:///etc/passwd"),
                                        juce::String ("index.html\x01"), longPath,
                                        juce::String::repeatedString ("/", 100000) })
        EXPECT_EQ (served (request), "<none>") << request.substring (0, 60);
}

TEST (AssetMimeType, FollowsTheTableIgnoringCase)
{
    // The type depends on the extension alone, and a name without a dot has none, so "html" gets
    // the general binary type. So do extensions outside the table, such as "woff" and "htm".
    const std::pair<const char*, const char*> rows[] = {
        { "a.html", "text/html" }, { "a.HTML", "text/html" }, { "a.js", "text/javascript" }, { "a.css", "text/css" },
        { "a.json", "application/json" }, { "a.svg", "image/svg+xml" }, { "a.ttf", "font/ttf" },
        { "a.woff2", "font/woff2" }, { "a.woff", "application/octet-stream" }, { "a.png", "image/png" },
        { "a.webp", "image/webp" }, { "a.mp3", "audio/mpeg" }, { "a.jpg", "image/jpeg" }, { "a.JPEG", "image/jpeg" },
        { "a.htm", "application/octet-stream" }, { "html", "application/octet-stream" }, { "", "application/octet-stream" },
    };
    for (const auto& [path, mime] : rows)
        EXPECT_EQ (ui::assetMimeType (path), mime) << path;
}

TEST (AssetPackOpening, AWrongMagicOrDamagedBodyOpensAsAnEmptyPack)
{
    const auto good = makePackBytes ({ { "index.html", "home" } });
    {
        // Shows first that the undamaged block opens, so the failures below come from the damage
        // and not from the way the block is built.
        ui::AssetPack pack (good.data(), good.size());
        ASSERT_EQ (pack.size(), 1);
        ASSERT_TRUE (pack.read ("index.html").has_value());
    }

    std::vector<std::string> bad {
        makePackBytes ({ { "index.html", "home" } }, "KIVQ"),
        makePackBytes ({ { "index.html", "home" } }, "kivp"),
        good.substr (0, 3),
        good.substr (0, 4),
        good + "x", // trailing bytes: the body no longer adds up
        makePackBytes ({ { "", "empty path" } }),
        makePackBytes ({ { std::string (ui::AssetPack::maxPathLength + 1, 'a'), "long path" } }),
        std::string(),
    };
    // Tries every shorter length from 5 bytes up to one less than the full block; 3 and 4 are in
    // the list above.
    for (size_t cut = 5; cut < good.size(); ++cut)
        bad.push_back (good.substr (0, cut));

    // A count and lengths far beyond the block.
    std::string huge;
    // Claims 4294967295 entries, the first with a path of 4 bytes and data of 0xfffffff0. Added to
    // the 12 bytes already read, 12 + 4 + 0xfffffff0 is exactly 2 to the power of 32, which is 0
    // in 32 bits. A bounds check summed in 32 bits would therefore let it through.
    appendU32 (huge, 0xffffffffu);
    appendU32 (huge, 4);
    appendU32 (huge, 0xfffffff0u);
    ui::AssetPack::scramble (huge.data(), huge.size());
    bad.push_back ("KIVP" + huge);

    for (const auto& bytes : bad)
    {
        ui::AssetPack pack (bytes.data(), bytes.size());
        EXPECT_EQ (pack.size(), 0) << bytes.size();
        EXPECT_FALSE (ui::provideAssetFrom (pack, "/").has_value());
    }

    ui::AssetPack none (nullptr, 0);
    EXPECT_EQ (none.size(), 0);
    EXPECT_FALSE (ui::provideAssetFrom (none, "index.html").has_value());
}

TEST (AssetPackOpening, RandomBodiesNeverCrash)
{
    // The seed is fixed, so a failing body comes up again on the next run. Bodies are 0 to 63
    // bytes long.
    juce::Random random (20261217);
    for (int i = 0; i < 300; ++i)
    {
        std::string bytes = "KIVP";
        const auto length = random.nextInt (64);
        for (int b = 0; b < length; ++b)
            bytes += (char) random.nextInt (256);
        ui::AssetPack pack (bytes.data(), bytes.size());
        // A random body may happen to form a valid pack, so only an empty result is checked
        // further.
        if (pack.size() == 0)
        {
            EXPECT_FALSE (ui::provideAssetFrom (pack, "/").has_value());
        }
    }
}

TEST (EmbeddedAssetPack, HoldsEveryPageFileAndTheFontOpenedOnce)
{
    std::atomic<const ui::AssetPack*> seen[8] {};
    std::vector<std::thread> threads;
    // Eight threads may all make the first call at once. They must get the same object, which is
    // also the one later calls return.
    for (auto& s : seen)
        threads.emplace_back ([&s] { s = &ui::AssetPack::embedded(); });
    for (auto& t : threads)
        t.join();
    for (auto& s : seen)
        EXPECT_EQ (s.load(), &ui::AssetPack::embedded());

    const auto& pack = ui::AssetPack::embedded();
    const juce::File web = juce::File (ZURI_SOURCE_DIR).getChildFile ("ui/web");
    int files = 0;
    for (const auto& entry : juce::RangedDirectoryIterator (web, true, "*", juce::File::findFiles))
    {
        // Paths in the pack use forward slashes, while Windows gives backslashes here.
        const auto path = entry.getFile().getRelativePathFrom (web).replaceCharacter ('\\', '/');
        juce::MemoryBlock onDisk;
        ASSERT_TRUE (entry.getFile().loadFileAsData (onDisk));
        const auto packed = pack.read (path);
        ASSERT_TRUE (packed.has_value()) << path;
        // Compares the whole content, so a page file edited after the pack was built fails here.
        // The check runs from disk to pack only; an extra entry in the pack would go unnoticed.
        EXPECT_EQ (*packed, onDisk) << path;
        ++files;
    }
    // If the folder were empty, the loop would pass without having checked anything.
    EXPECT_GE (files, 3);

    const auto page = ui::provideAsset ("/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->mimeType, "text/html");

    const auto font = ui::provideAsset ("juce://juce.backend/fonts/Inter-roman.var.ttf");
    ASSERT_TRUE (font.has_value());
    EXPECT_EQ (font->mimeType, "font/ttf");
    EXPECT_GT (font->data.size(), 10000u);

    // The first screen tells the editor it has loaded.
    const auto app = pack.read ("app.js");
    ASSERT_TRUE (app.has_value());
    EXPECT_TRUE (app->toString().contains ("sendAction(\"ready\")"));
    EXPECT_TRUE (pack.read ("kit/bridge.js")->toString().contains ("\"plimFxAction\""));
}

} // namespace zarvik::test

namespace zarvik::test
{
TEST (EmbeddedAssetPack, ParameterSheetMatchesTheParameterTable)
{
    const auto sheetBytes = ui::AssetPack::embedded().read ("data/params.json");
    ASSERT_TRUE (sheetBytes.has_value());
    const auto sheet = juce::JSON::parse (sheetBytes->toString());

    const auto* rows = sheet["params"].getArray();
    ASSERT_NE (rows, nullptr);
    const auto& specs = paramSpecs();
    ASSERT_EQ ((size_t) rows->size(), specs.size());
    // The size is written out, so adding or removing a parameter means changing this number along
    // with the sheet.
    ASSERT_EQ (specs.size(), 1391u);
    for (size_t i = 0; i < specs.size(); ++i)
    {
        // Columns are read by position: id, module, type, minimum, maximum, default, step, skew
        // and choices. Columns 2 and 9 are not compared here.
        const auto& row = rows->getReference ((int) i);
        const auto& spec = specs[i];
        // Stops at the first wrong id, because one shifted row would make all later comparisons
        // meaningless.
        ASSERT_EQ (row[0].toString(), juce::String (spec.id)) << i;
        EXPECT_EQ (row[1].toString(), juce::String (spec.module)) << spec.id;
        EXPECT_EQ ((int) row[3], spec.type) << spec.id;
        // JSON numbers are read as doubles and the table holds floats. Narrowing first makes the
        // two equal: a step of 0.1 as a double differs from 0.1 as a float.
        EXPECT_EQ ((float) (double) row[4], spec.minValue) << spec.id;
        EXPECT_EQ ((float) (double) row[5], spec.maxValue) << spec.id;
        EXPECT_EQ ((float) (double) row[6], spec.defaultValue) << spec.id;
        EXPECT_EQ ((float) (double) row[7], spec.step) << spec.id;
        EXPECT_EQ ((float) (double) row[8], spec.skew) << spec.id;
        EXPECT_EQ (row[10].size(), spec.numChoices) << spec.id;
    }

    // A few rows written out: the compressor's ratio and the key of the pitch corrector.
    const auto rowOf = [rows] (const juce::String& id)
    {
        // Searches by id and returns an empty value if no row has it, so a lost row fails the
        // comparison below.
        for (const auto& row : *rows)
            if (row[0].toString() == id)
                return row;
        return juce::var();
    };
    // Compares the text of the whole row, so the number format, the order and the empty last
    // columns count too.
    EXPECT_EQ (juce::JSON::toString (rowOf ("comp_ratio"), true),
               R"(["comp_ratio", "comp", "Comp Ratio", 1, 1.0, 20.0, 3.0, 0.1, 0.5, "", []])");
    EXPECT_EQ (rowOf ("pitch_root")[10][1].toString(), "C#");

    ASSERT_EQ (sheet["effects"].size(), 75);
    EXPECT_EQ (sheet["effects"][74].toString(), "e4000x4");
    ASSERT_EQ (sheet["modules"].size(), (int) moduleInfos().size());
    EXPECT_EQ (juce::JSON::toString (sheet["modules"][3], true), R"(["comp", "1176 Compression", "1176", "comp_on"])");
}
} // namespace zarvik::test
