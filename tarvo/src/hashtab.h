// The assembler's one hash table: open addressing with linear probing and
// Robin Hood displacement, prime sizes, load at most one half and a probe
// length bounded by the bit length of the size. Probing never wraps: the
// slots past `size` take the probes that run off the end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tarvo {

// Greatest prime below 2^k for k = 5 to 31.
inline constexpr uint32_t hashtab_sizes[] = {
    31,       61,       127,       251,       509,       1021,      2039,      4093,      8191,
    16381,    32749,    65521,     131071,    262139,    524287,    1048573,   2097143,   4194301,
    8388593,  16777213, 33554393,  67108859,  134217689, 268435399, 536870909, 1073741789, 2147483647,
};

// h = h * 67 + c - 113 over the bytes of the name, in 32-bit arithmetic.
constexpr uint32_t string_hash(std::string_view name) {
    uint32_t h = 0;
    for (unsigned char c : name)
        h = h * 67 + c - 113;
    return h;
}

// The table stores caller-owned items and knows them only through `hash`
// and `equal`. Items of the assembler's tables are records whose first
// field is their name.
template <typename T> struct hashtab {
    struct slot {
        T *item = nullptr;
        uint32_t hash = 0;     // the item's hash: compared before the item is, kept through growth
        int32_t distance = -1; // probe distance; -1 marks an empty slot
    };
    std::vector<slot> slots;      // size + max_probe + 1 slots
    uint32_t size = 0;            // a prime of hashtab_sizes
    uint32_t count = 0;           // items stored
    int32_t max_probe = 0;        // bit length of size, at least 4
    double load_factor = 0.5;
    uint32_t max_count = 0;       // size * load_factor, rounded up
    uint32_t (*hash)(const T *) = nullptr;
    bool (*equal)(const T *, const T *) = nullptr;
};

// Names held as C strings are walked to their NUL once, not measured first.
template <typename T> uint32_t hashtab_hash_name(const T *item) {
    if constexpr (std::is_convertible_v<decltype(item->name), const char *>) {
        uint32_t h = 0;
        for (const char *p = item->name; *p; ++p)
            h = h * 67 + uint8_t(*p) - 113;
        return h;
    } else {
        return string_hash(item->name);
    }
}

template <typename T> bool hashtab_equal_name(const T *a, const T *b) {
    if constexpr (std::is_convertible_v<decltype(a->name), const char *>)
        return std::strcmp(a->name, b->name) == 0;
    else
        return std::string_view(a->name) == std::string_view(b->name);
}

namespace hashtab_detail {

// Places `item` without growing; returns null on success, else the item
// that could not be placed (the one passed in when its key is present).
template <typename T> T *place(hashtab<T> &table, T *item, uint32_t hash, bool *needs_growth) {
    *needs_growth = false;
    uint32_t index = hash % table.size;
    int32_t d = 0;
    while (table.slots[index + d].distance >= d) {
        const auto &s = table.slots[index + d];
        if (s.hash == hash && table.equal(item, s.item))
            return item;
        ++d;
    }
    if (d == table.max_probe || table.count + 1 > table.max_count) {
        *needs_growth = true;
        return item;
    }
    auto *s = &table.slots[index + d];
    if (s->distance < 0) {
        *s = {item, hash, d};
        ++table.count;
        return nullptr;
    }
    // Robin Hood: the new item takes the slot of one closer to its home and
    // the displaced item is carried on.
    typename hashtab<T>::slot carried = *s;
    *s = {item, hash, d};
    for (uint32_t i = index + d + 1;; ++i) {
        ++carried.distance;
        if (carried.distance >= table.max_probe) {
            *needs_growth = true;
            return carried.item;
        }
        auto &next = table.slots[i];
        if (next.distance < 0) {
            next = carried;
            ++table.count;
            return nullptr;
        }
        if (next.distance < carried.distance)
            std::swap(next, carried);
    }
}

inline int32_t bit_length(uint32_t n) {
    int32_t bits = 0;
    for (; n; n >>= 1)
        ++bits;
    return bits;
}

} // namespace hashtab_detail

// Sizes the table for at least `minimum` entries (the first size above it)
// and re-inserts every item; on failure the table is left as it was.
template <typename T> bool hashtab_resize(hashtab<T> &table, uint32_t minimum) {
    uint32_t new_size = 0;
    for (uint32_t s : hashtab_sizes)
        if (s > minimum) {
            new_size = s;
            break;
        }
    if (new_size == 0)
        return false;
    const uint32_t old_size = table.size, old_count = table.count, old_max_count = table.max_count;
    const int32_t old_max_probe = table.max_probe;
    std::vector<typename hashtab<T>::slot> old_slots = std::move(table.slots);
    table.size = new_size;
    table.max_probe = std::max<int32_t>(hashtab_detail::bit_length(new_size), 4);
    table.max_count = uint32_t(double(new_size) * table.load_factor + 0.999999);
    table.count = 0;
    table.slots.assign(size_t(new_size) + table.max_probe + 1, {});
    for (auto &s : old_slots) {
        if (s.distance < 0)
            continue;
        bool needs_growth;
        if (hashtab_detail::place(table, s.item, s.hash, &needs_growth)) {
            table.size = old_size;
            table.count = old_count;
            table.max_count = old_max_count;
            table.max_probe = old_max_probe;
            table.slots = std::move(old_slots);
            return false;
        }
    }
    return true;
}

template <typename T>
std::unique_ptr<hashtab<T>> hashtab_create(uint32_t minimum_size, uint32_t (*hash)(const T *),
                                           bool (*equal)(const T *, const T *)) {
    auto table = std::make_unique<hashtab<T>>();
    table->hash = hash;
    table->equal = equal;
    if (!hashtab_resize(*table, minimum_size))
        return nullptr;
    return table;
}

// The item of hash `hash` that `matches` accepts, without a key record:
// `matches` is asked only of items whose stored hash is `hash`.
template <typename T, typename F> T *hashtab_find_hashed(const hashtab<T> &table, uint32_t hash, F matches) {
    uint32_t index = hash % table.size;
    for (int32_t d = 0;; ++d) {
        const auto &s = table.slots[index + d];
        if (s.distance < d)
            return nullptr;
        if (s.hash == hash && matches(s.item))
            return s.item;
    }
}

template <typename T> T *hashtab_find(const hashtab<T> &table, const std::type_identity_t<T> *key) {
    return hashtab_find_hashed(table, table.hash(key), [&](const T *item) { return table.equal(key, item); });
}

// Null on success; otherwise the item passed in (its key is already
// present) or the item that could not be placed: the table could not grow,
// or a probe reached the bound in a table less than an eighth full, where
// many items share one hash and growing (one more probe per doubling)
// would only spend memory.
template <typename T> T *hashtab_insert(hashtab<T> &table, std::type_identity_t<T> *item) {
    for (;;) {
        bool needs_growth;
        T *left = hashtab_detail::place(table, item, table.hash(item), &needs_growth);
        if (!left || !needs_growth)
            return left;
        if (uint64_t(table.count) * 8 < table.size || !hashtab_resize(table, table.size * 2))
            return left;
        item = left;
    }
}

template <typename T, typename F> void hashtab_for_each(const hashtab<T> &table, F function) {
    for (const auto &s : table.slots)
        if (s.distance >= 0)
            function(s.item);
}

} // namespace tarvo
