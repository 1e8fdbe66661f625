/*
 * Serves the page's files out of a byte array linked into the program. The AssetPack constructor
 * checks the magic, unscrambles a copy of the rest and builds a directory of offsets into it,
 * which lookups then use. A request passes from provideAsset to provideAssetFrom, which reduces a
 * URL to a pack path and returns the bytes with a MIME type. The offsets point into body, so body
 * must stay unchanged once the directory is built.
 */
#include "ui/AssetPack.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

// Written by tools/pack_web_assets.py at build time from ui/web/ and the page's fonts.
namespace zarvik::ui::webassetpack
{
extern const unsigned char bytes[];
extern const std::size_t size;
} // namespace zarvik::ui::webassetpack

namespace zarvik::ui
{
namespace assetpackformat
{
// Holds no terminating zero, so sizeof (magic) is exactly the number of bytes to compare and skip.
constexpr char magic[4] = { 'K', 'I', 'V', 'P' };

// Far more than the page will ever hold; a count above it marks a damaged pack.
constexpr std::uint32_t maxEntries = 100000;

bool readU32 (const juce::MemoryBlock& block, size_t& at, std::uint32_t& value)
{
    // The size test comes first because the unsigned subtraction would wrap on a block under 4
    // bytes.
    if (block.getSize() < 4 || at > block.getSize() - 4)
        return false;
    const auto* p = static_cast<const unsigned char*> (block.getData()) + at;
    // Assembled byte by byte as little-endian, whatever the host's order or alignment: 2C 01 00 00
    // gives 44 + 256 = 300.
    value = (std::uint32_t) p[0] | ((std::uint32_t) p[1] << 8) | ((std::uint32_t) p[2] << 16) | ((std::uint32_t) p[3] << 24);
    at += 4;
    return true;
}
} // namespace assetpackformat

//==============================================================================
AssetPack::AssetPack (const void* data, size_t dataSize)
{
    using namespace assetpackformat;
    // The magic is stored unscrambled, so it is tested first. Each early return leaves the
    // directory empty, and lookups then find nothing.
    if (data == nullptr || dataSize < sizeof (magic) || std::memcmp (data, magic, sizeof (magic)) != 0)
        return;

    // Works on an own copy, since scramble writes in place and the source is const.
    body.replaceAll (static_cast<const char*> (data) + sizeof (magic), dataSize - sizeof (magic));
    scramble (body.getData(), body.getSize());

    std::map<std::string, std::pair<size_t, size_t>> entries;
    size_t at = 0;
    std::uint32_t count = 0;
    if (! readU32 (body, at, count) || count > maxEntries)
        return;

    for (std::uint32_t i = 0; i < count; ++i)
    {
        std::uint32_t pathLength = 0, dataLength = 0;
        if (! readU32 (body, at, pathLength) || ! readU32 (body, at, dataLength))
            return;
        if (pathLength == 0 || pathLength > (std::uint32_t) maxPathLength)
            return;
        const auto remaining = body.getSize() - at;
        // Lengths are compared with what remains rather than added to at, so large ones cannot
        // wrap. The first test must precede the subtraction: with 10 bytes left and a path of 4,
        // data of 7 exceeds 6 and is refused.
        if ((size_t) pathLength > remaining || (size_t) dataLength > remaining - pathLength)
            return;

        const auto* p = static_cast<const char*> (body.getData()) + at;
        // The first entry starts at 4, after the count; its two lengths bring at to 12, so
        // "index.html" (10 bytes) puts the data at 22. For a repeated path emplace keeps the first
        // entry.
        entries.emplace (std::string (p, pathLength), std::make_pair (at + pathLength, (size_t) dataLength));
        at += (size_t) pathLength + dataLength;
    }

    // Only a body that adds up exactly is trusted; anything else stays an empty pack.
    if (at == body.getSize())
        directory = std::move (entries);
}

bool AssetPack::contains (const juce::String& path) const
{
    return directory.count (path.toStdString()) > 0;
}

// Returns a copy the caller owns. A missing path gives nullopt, an entry of zero length an empty
// block.
std::optional<juce::MemoryBlock> AssetPack::read (const juce::String& path) const
{
    const auto found = directory.find (path.toStdString());
    if (found == directory.end())
        return std::nullopt;
    return juce::MemoryBlock (static_cast<const char*> (body.getData()) + found->second.first, found->second.second);
}

// XOR with the same keystream undoes itself, so one routine serves both directions. The state
// restarts on each call, so the body must be processed whole, and a changed seed or shift must
// also be made where the pack is written.
void AssetPack::scramble (void* data, size_t dataSize) noexcept
{
    // A xorshift keystream: enough to keep the page out of plain sight in the binary.
    std::uint32_t state = 0x4b495650u;
    auto* p = static_cast<unsigned char*> (data);
    for (size_t i = 0; i < dataSize; ++i)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        p[i] ^= (unsigned char) (state & 0xffu);
    }
}

const AssetPack& AssetPack::embedded()
{
    static std::once_flag opened;
    static std::unique_ptr<AssetPack> pack;
    // Threads that arrive during the first call wait until the pack is built, then share it.
    std::call_once (opened, [] { pack = std::make_unique<AssetPack> (webassetpack::bytes, webassetpack::size); });
    return *pack;
}

//==============================================================================
juce::String assetMimeType (const juce::String& path)
{
    static const std::pair<const char*, const char*> table[] = {
        { ".html", "text/html" },
        { ".js", "text/javascript" },
        { ".css", "text/css" },
        { ".json", "application/json" },
        { ".svg", "image/svg+xml" },
        { ".ttf", "font/ttf" },
        { ".woff2", "font/woff2" },
        { ".png", "image/png" },
        { ".webp", "image/webp" },
        { ".mp3", "audio/mpeg" },
        { ".jpg", "image/jpeg" },
        { ".jpeg", "image/jpeg" },
    };
    // The leading dot keeps endings apart, and "data.json" does not end in ".js", so the table's
    // order does not matter.
    for (const auto& [ending, type] : table)
        if (path.endsWithIgnoreCase (ending))
            return type;
    return "application/octet-stream";
}

namespace assetrequest
{
/** A request that could name something outside the pack, whatever the pack holds: parent
    steps, back slashes, percent-encoded characters (encoded separators and dots), control
    characters, drive or scheme colons, and paths longer than any entry. */
bool looksUnsafe (const juce::String& path)
{
    if (path.length() > AssetPack::maxPathLength || path.contains ("..") || path.containsAnyOf ("\\%:"))
        return true;
    for (auto p = path.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p == 0x7f)
            return true;
    return false;
}
} // namespace assetrequest

std::optional<compat::WebBrowserComponent::Resource> provideAssetFrom (const AssetPack& pack, const juce::String& request)
{
    // Anything far beyond the longest entry is refused before it is copied about.
    if (request.length() > 4 * AssetPack::maxPathLength)
        return std::nullopt;

    // The query goes first, so a "://" inside it is not taken for a scheme.
    auto path = request.upToFirstOccurrenceOf ("?", false, false);

    if (path.contains ("://"))
    {
        path = path.fromFirstOccurrenceOf ("://", false, false);
        path = path.containsChar ('/') ? path.fromFirstOccurrenceOf ("/", false, false) : juce::String();
    }

    while (path.startsWithChar ('/'))
        path = path.substring (1);

    static const auto rootHost = juce::URL (compat::WebBrowserComponent::getResourceProviderRoot()).getDomain();
    if (path.isEmpty() || path == rootHost)
        path = "index.html";

    // Must follow the URL reduction, as the colon test would refuse every full URL.
    if (assetrequest::looksUnsafe (path))
        return std::nullopt;

    // A product's own file wins; otherwise "products/demo/kit/knob.js" falls back to
    // "kit/knob.js". Only kit/ and fonts/ are shared this way.
    if (! pack.contains (path) && path.startsWith ("products/"))
    {
        const auto shared = path.fromFirstOccurrenceOf ("/", false, false).fromFirstOccurrenceOf ("/", false, false);
        if (shared.startsWith ("kit/") || shared.startsWith ("fonts/"))
            path = shared;
    }

    const auto bytes = pack.read (path);
    if (! bytes)
        return std::nullopt;

    compat::WebBrowserComponent::Resource resource;
    const auto* begin = static_cast<const std::byte*> (bytes->getData());
    resource.data.assign (begin, begin + bytes->getSize());
    // Uses the final path, so an empty request gets the type of index.html.
    resource.mimeType = assetMimeType (path);
    return resource;
}

std::optional<compat::WebBrowserComponent::Resource> provideAsset (const juce::String& request)
{
    return provideAssetFrom (AssetPack::embedded(), request);
}

} // namespace zarvik::ui
