/*
 * Unpacks a gzip-compressed tar archive into a folder in a single forward pass. Each turn of the
 * loop reads one header block, verifies it, and consumes exactly the data and padding that belong
 * to it, so that the next read starts on a header again. Extension entries only store a longer
 * name or link for the entry that follows. The first problem ends the run with a message, and
 * whatever was written before it stays on disk.
 */
#include "ai/RuntimeArchive.h"

#include <algorithm>

namespace zarvik::ai
{
namespace
{
// Tar works in blocks of this size: a header fills one, and entry data is padded up to a whole
// number of them.
constexpr int blockSize = 512;

// A field that fills its full width has no closing zero byte, so the length bounds the scan as
// well.
juce::String fieldText (const char* block, int offset, int length)
{
    int n = 0;
    while (n < length && block[offset + n] != 0)
        ++n;
    return juce::String::fromUTF8 (block + offset, n);
}

/** Octal numeric field; -1 for anything else (the base-256 form only appears for sizes far
    beyond any runtime this code accepts). */
juce::int64 octalField (const char* block, int offset, int length)
{
    juce::int64 value = 0;
    bool any = false;
    // Blanks before the digits are skipped and the first one after them ends the number: "0000644"
    // reads as 420. An entirely blank field gives 0, not an error.
    for (int i = 0; i < length; ++i)
    {
        const char c = block[offset + i];
        if (c == 0 || c == ' ')
        {
            if (any)
                break;
            continue;
        }
        if (c < '0' || c > '7')
            return -1;
        any = true;
        value = value * 8 + (c - '0');
        // Checked after every digit, so the value is stopped long before it could overflow 64
        // bits.
        if (value > (juce::int64 { 1 } << 40))
            return -1;
    }
    return any ? value : 0;
}

// The checksum field itself is summed as eight spaces, as it was when the sum was made. An
// unreadable field gives -1, which no sum can equal.
bool checksumMatches (const char* block)
{
    const auto stored = octalField (block, 148, 8);
    juce::int64 sum = 0;
    for (int i = 0; i < blockSize; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char> (block[i]);
    return stored == sum;
}

bool allZero (const char* block)
{
    for (int i = 0; i < blockSize; ++i)
        if (block[i] != 0)
            return false;
    return true;
}

/** Splits an entry name into its steps; empty when the name is absolute or climbs with "..". */
juce::StringArray safeSteps (const juce::String& name, bool& bad)
{
    // Callers must test bad, since the steps are returned either way. Any ".." is refused, even in
    // "a/../b", which would stay inside. Empty and "." steps are dropped, so "a/./b//c" gives a, b
    // and c.
    bad = name.startsWithChar ('/') || name.containsChar ('\\');
    juce::StringArray steps;
    for (const auto& step : juce::StringArray::fromTokens (name, "/", {}))
    {
        if (step.isEmpty() || step == ".")
            continue;
        if (step == "..")
            bad = true;
        steps.add (step);
    }
    return steps;
}

bool readFully (juce::InputStream& in, void* dest, int bytes)
{
    // A short read counts as failure, so a stream that ends early is never taken for complete
    // data.
    return in.read (dest, bytes) == bytes;
}

/** Pax records "length key=value\n"; only the two keys that rename an entry matter here. */
void readPax (const juce::MemoryBlock& data, juce::String& path, juce::String& linkPath)
{
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        // Drops the length in front: "18 path=some/name" leaves "path=some/name". If a key is
        // repeated, the last one wins.
        const auto record = line.fromFirstOccurrenceOf (" ", false, false);
        if (record.startsWith ("path="))
            path = record.fromFirstOccurrenceOf ("=", false, false);
        else if (record.startsWith ("linkpath="))
            linkPath = record.fromFirstOccurrenceOf ("=", false, false);
    }
}
} // namespace

juce::Result unpackTarGz (const juce::File& archive, const juce::File& dest, juce::int64 maxBytes,
                          const std::function<bool()>& keepGoing)
{
    auto fileIn = archive.createInputStream();
    if (fileIn == nullptr)
        return juce::Result::fail ("archive unreadable");
    // The decompressor takes ownership of the file stream and deletes it.
    juce::GZIPDecompressorInputStream in (fileIn.release(), true, juce::GZIPDecompressorInputStream::gzipFormat);

    if (! dest.isDirectory() && ! dest.createDirectory())
        return juce::Result::fail ("folder cannot be made");

    juce::int64 written = 0;
    // Declared outside the loop because they carry a name from an extension entry to the next
    // ordinary one.
    juce::String longName, longLink, paxPath, paxLink;
    char block[blockSize];

    auto failsafe = [] (const juce::String& why) { return juce::Result::fail (why); };

    for (;;)
    {
        // Asked before every entry and every chunk. It must hold a callable, as calling an empty
        // std::function throws.
        if (! keepGoing())
            return failsafe ("stopped");
        if (! readFully (in, block, blockSize))
            return failsafe ("archive truncated");
        // Has to precede the checksum test: a zero block stores 0 but sums to 256, so the normal
        // end would look like damage. One such block is enough to finish.
        if (allZero (block))
            return juce::Result::ok();
        if (! checksumMatches (block))
            return failsafe ("archive damaged");

        const auto size = octalField (block, 124, 12);
        if (size < 0)
            return failsafe ("entry size unreadable");
        const char type = block[156];
        const auto mode = octalField (block, 100, 8);

        auto readData = [&] (juce::MemoryBlock& data) -> bool
        {
            // At most 1 MiB is held in memory for a name or pax record.
            if (size > (1 << 20))
                return false;
            data.setSize ((size_t) size);
            // Rounds up to whole blocks: 600 bytes occupy 1024, leaving 424 to skip. The rest is
            // always under one block, so the skip buffer suffices.
            const auto padded = (size + blockSize - 1) / blockSize * blockSize;
            if (size > 0 && ! readFully (in, data.getData(), (int) size))
                return false;
            char skip[blockSize];
            return padded == size || readFully (in, skip, (int) (padded - size));
        };

        // 'L' and 'K' hold a long name and a long link, 'x' holds pax records for the next entry.
        // Global records under 'g' are read only to keep the stream aligned.
        if (type == 'L' || type == 'K' || type == 'x' || type == 'g')
        {
            juce::MemoryBlock data;
            if (! readData (data))
                return failsafe ("archive truncated");
            const auto* bytes = static_cast<const char*> (data.getData());
            size_t length = 0;
            while (length < data.getSize() && bytes[length] != 0)
                ++length;
            const auto text = juce::String::fromUTF8 (bytes, (int) length);
            if (type == 'L')
                longName = text;
            else if (type == 'K')
                longLink = text;
            else if (type == 'x')
                readPax (data, paxPath, paxLink);
            continue;
        }

        // A pax path comes before a long name, and both before the header's own field, which has
        // room for just 100 bytes.
        juce::String name = paxPath.isNotEmpty() ? paxPath : longName;
        if (name.isEmpty())
        {
            name = fieldText (block, 0, 100);
            if (juce::String (block + 257, 5) == "ustar")
            {
                const auto prefix = fieldText (block, 345, 155);
                if (prefix.isNotEmpty())
                    name = prefix + "/" + name;
            }
        }
        const auto linkName = paxLink.isNotEmpty() ? paxLink : (longLink.isNotEmpty() ? longLink : fieldText (block, 157, 100));
        // Cleared once used; otherwise every later entry would take the same name.
        longName.clear();
        longLink.clear();
        paxPath.clear();
        paxLink.clear();

        bool bad = false;
        const auto steps = safeSteps (name, bad);
        if (bad)
            return failsafe ("entry outside the folder: " + name);

        // Nothing may be written through a link: a link planted by an earlier entry would
        // otherwise carry later entries wherever it points.
        auto target = dest;
        // The last step is tested too, so an existing link is never replaced or written through.
        for (int i = 0; i < steps.size(); ++i)
        {
            target = target.getChildFile (steps[i]);
            if (target.isSymbolicLink())
                return failsafe ("entry through a link: " + name);
        }
        // A name like "./" leaves no steps and means the destination itself, which only a folder
        // entry may do.
        if (steps.isEmpty() && type != '5')
            return failsafe ("entry without a name");

        const bool regular = type == '0' || type == 0 || type == '7';
        if (regular)
        {
            // Counts the declared size before anything is written, over all files so far. Reaching
            // maxBytes exactly is allowed.
            written += size;
            if (written > maxBytes)
                return failsafe ("archive too large");
            if (! target.getParentDirectory().createDirectory())
                return failsafe ("folder cannot be made");
            // An existing file is replaced, but a folder in its place is an error.
            if (target.isDirectory() || (target.exists() && ! target.deleteFile()))
                return failsafe ("entry clashes: " + name);
            juce::FileOutputStream out (target);
            if (! out.openedOk())
                return failsafe ("entry cannot be written: " + name);
            juce::HeapBlock<char> chunk (65536);
            juce::int64 left = size;
            while (left > 0)
            {
                if (! keepGoing())
                    return failsafe ("stopped");
                // For 100000 bytes this gives 65536, then 34464.
                const auto n = (int) std::min<juce::int64> (left, 65536);
                if (! readFully (in, chunk.get(), n))
                    return failsafe ("archive truncated");
                if (! out.write (chunk.get(), (size_t) n))
                    return failsafe ("entry cannot be written: " + name);
                left -= n;
            }
            // Buffered data may fail only when it reaches the disk, so the status is read after
            // the flush.
            out.flush();
            if (out.getStatus().failed())
                return failsafe ("entry cannot be written: " + name);
            // The outer remainder turns a full block into 0: 600 bytes need 424 more, 1024 need
            // none. The header block can serve as scratch space, as its fields have been copied
            // out.
            const auto pad = (blockSize - size % blockSize) % blockSize;
            if (pad > 0 && ! readFully (in, block, (int) pad))
                return failsafe ("archive truncated");
            // Any one of the three execute bits is enough: 0755 sets the permission, 0644 does
            // not.
            if ((mode & 0111) != 0 && ! target.setExecutePermission (true))
                return failsafe ("entry cannot be written: " + name);
            continue;
        }

        // The remaining types read no data, so a size here would leave the stream in the middle of
        // an entry.
        if (size != 0)
            return failsafe ("unexpected entry data: " + name);

        if (type == '5')
        {
            if (! steps.isEmpty() && ! target.createDirectory())
                return failsafe ("folder cannot be made");
            continue;
        }

        if (type == '2')
        {
            bool badLink = false;
            // Only the flag is wanted. A link containing ".." is refused even if it would end up
            // inside the folder.
            safeSteps (linkName, badLink);
            if (badLink || linkName.isEmpty())
                return failsafe ("link leads outside the folder: " + name);
            // Unlike a regular file, a link does not replace what is already there.
            if (! target.getParentDirectory().createDirectory() || target.exists())
                return failsafe ("entry clashes: " + name);
            // The link text is stored as given, so it is relative to the folder holding the link.
            if (! juce::File::createSymbolicLink (target, linkName, false))
                return failsafe ("link cannot be made: " + name);
            continue;
        }

        // Everything else, such as hard links and devices, ends the unpacking instead of being
        // skipped.
        return failsafe ("unsupported entry: " + name);
    }
}

} // namespace zarvik::ai
