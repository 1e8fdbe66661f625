#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zarvik
{

/** Orders keys by plain character codes: "comp2_attack_ms" sorts before "comp_attack_ms".
    Strings hold UTF-8, whose byte order is the order of the code points, so the bytes are
    compared directly rather than decoded. */
struct ParamKeyLess
{
    static int compareKeys (const juce::String& a, const juce::String& b) noexcept
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8());
    }

    bool operator() (const juce::String& a, const juce::String& b) const noexcept { return compareKeys (a, b) < 0; }
};

/** Text key to 32-bit float, ordered by character codes; inserting an existing key overwrites it.

    A whole chain is some 1,400 values, and a request copies documents of them several times
    (the intent before and after, the resolved document, the undo snapshots). So the entries sit
    sorted in one array that copies share until one of them changes: a copy costs a reference
    count, and the first change through a copy copies the array once.

    It keeps std::map's interface and order, with two rules of its own. Inserting or erasing
    moves the entries, so no iterator or reference into a map is held across a change of that
    map. And a reference or iterator obtained for writing belongs to the map as it is: write
    through it before the map is copied again, never after. */
class ParamMap
{
public:
    using key_type = juce::String;
    using mapped_type = float;
    using value_type = std::pair<juce::String, float>;
    using size_type = std::size_t;
    using Entries = std::vector<value_type>;
    using iterator = Entries::iterator;
    using const_iterator = Entries::const_iterator;

    ParamMap() = default;
    ParamMap (std::initializer_list<value_type> entries)
    {
        for (const auto& e : entries)
            insert_or_assign (e.first, e.second);
    }

    // Reading never copies; the non-const forms make the entries this map's own first.
    iterator begin() { return own().begin(); }
    iterator end() { return own().end(); }
    const_iterator begin() const noexcept { return read().begin(); }
    const_iterator end() const noexcept { return read().end(); }
    const_iterator cbegin() const noexcept { return read().cbegin(); }
    const_iterator cend() const noexcept { return read().cend(); }

    size_type size() const noexcept { return read().size(); }
    bool empty() const noexcept { return read().empty(); }
    void clear() noexcept { shared.reset(); }
    void reserve (size_type n) { own().reserve (n); }
    void swap (ParamMap& other) noexcept { shared.swap (other.shared); }

    iterator lower_bound (const juce::String& key) { return std::lower_bound (begin(), end(), key, keyBefore); }
    const_iterator lower_bound (const juce::String& key) const { return std::lower_bound (begin(), end(), key, keyBefore); }

    iterator find (const juce::String& key)
    {
        // Only a key that is there makes the entries this map's own.
        const auto at = std::as_const (*this).find (key);
        if (at == std::as_const (*this).end())
            return end();
        const auto index = at - std::as_const (*this).begin();
        return begin() + index;
    }

    const_iterator find (const juce::String& key) const
    {
        const auto it = lower_bound (key);
        return it != end() && ParamKeyLess::compareKeys (it->first, key) == 0 ? it : end();
    }

    size_type count (const juce::String& key) const { return find (key) != end() ? 1 : 0; }
    bool contains (const juce::String& key) const { return find (key) != end(); }

    float& at (const juce::String& key)
    {
        const auto it = find (key);
        if (it == end())
            throw std::out_of_range ("ParamMap::at");
        return it->second;
    }

    const float& at (const juce::String& key) const
    {
        const auto it = find (key);
        if (it == end())
            throw std::out_of_range ("ParamMap::at");
        return it->second;
    }

    float& operator[] (const juce::String& key) { return try_emplace (key, 0.0f).first->second; }

    std::pair<iterator, bool> try_emplace (const juce::String& key, float value)
    {
        auto& entries = own();
        auto it = std::lower_bound (entries.begin(), entries.end(), key, keyBefore);
        if (it != entries.end() && ParamKeyLess::compareKeys (it->first, key) == 0)
            return { it, false };
        return { entries.insert (it, value_type { key, value }), true };
    }

    /** Appends in order without a search when the key sorts after every entry, as a walk in key
        order gives them; otherwise as try_emplace. */
    iterator emplace_hint (const_iterator hint, const juce::String& key, float value)
    {
        if (hint == std::as_const (*this).end() && (empty() || ParamKeyLess::compareKeys (read().back().first, key) < 0))
        {
            auto& entries = own();
            entries.push_back (value_type { key, value });
            return entries.end() - 1;
        }
        return try_emplace (key, value).first;
    }

    std::pair<iterator, bool> insert (const value_type& entry) { return try_emplace (entry.first, entry.second); }
    std::pair<iterator, bool> emplace (const juce::String& key, float value) { return try_emplace (key, value); }

    std::pair<iterator, bool> insert_or_assign (const juce::String& key, float value)
    {
        auto result = try_emplace (key, value);
        if (! result.second)
            result.first->second = value;
        return result;
    }

    size_type erase (const juce::String& key)
    {
        const auto it = find (key);
        if (it == end())
            return 0;
        own().erase (it);
        return 1;
    }

    iterator erase (const_iterator it)
    {
        // An iterator of the shared entries still names a position: erase there in this map's own.
        const auto index = it - std::as_const (*this).begin();
        auto& entries = own();
        return entries.erase (entries.begin() + index);
    }

    /** True when both maps read the very same entries, so they are equal without a look. */
    bool sharesEntriesWith (const ParamMap& other) const noexcept { return shared == other.shared; }

    friend bool operator== (const ParamMap& a, const ParamMap& b) noexcept
    {
        return a.sharesEntriesWith (b) || a.read() == b.read();
    }

    friend bool operator!= (const ParamMap& a, const ParamMap& b) noexcept { return ! (a == b); }

private:
    static bool keyBefore (const value_type& entry, const juce::String& key) noexcept { return ParamKeyLess::compareKeys (entry.first, key) < 0; }

    static const Entries& none() noexcept
    {
        static const Entries empty;
        return empty;
    }

    const Entries& read() const noexcept { return shared != nullptr ? *shared : none(); }

    Entries& own()
    {
        if (shared == nullptr)
            shared = std::make_shared<Entries>();
        else if (shared.use_count() != 1)
            shared = std::make_shared<Entries> (*shared);
        else
            // The last other owner let go on another thread: see everything it did before.
            std::atomic_thread_fence (std::memory_order_acquire);
        return *shared;
    }

    std::shared_ptr<Entries> shared;
};

} // namespace zarvik
