// The hash table: sizes from the prime list, the probe bound, growth at the
// load limit, collisions through many growths, duplicate insertion.
#include <deque>
#include <gtest/gtest.h>
#include <string>

#include "hashtab.h"

using namespace tarvo;

namespace {

// Item keyed by its name through hashtab_hash_name and hashtab_equal_name; the duplicate test
// shows that two items with equal names count as one key even when their values differ.
struct named {
    const char *name;
    int value;
};

// Item keyed by its number through same_key and the two hashes below; the name is left null in
// every test and plays no part in hashing or comparison.
struct numbered {
    uint32_t key;
    const char *name;
};

// Four keys share every hash value, so their probes collide; the groups
// lie far apart so that the probe bound is never reached.
uint32_t clustered_hash(const numbered *n) {
    // Integer division drops the low two bits before the multiply: keys 4 to 7 all give 1 * 64 =
    // 64, keys 8 to 11 give 128.
    return n->key / 4 * 64;
}

// Distinct home slots: no probing at all.
uint32_t identity_hash(const numbered *n) {
    return n->key;
}

// Only the number is compared, so a fresh key object with the same number finds the stored item
// itself.
bool same_key(const numbered *a, const numbered *b) {
    return a->key == b->key;
}

TEST(tarvo_hashtab, string_hash_follows_the_formula) {
    EXPECT_EQ(string_hash(""), 0u);
    EXPECT_EQ(string_hash("a"), uint32_t('a' - 113));
    // Each character counts as its code minus 113, and the running value is multiplied by 67
    // before the next one is added; the int result here is negative and wraps on the cast to
    // uint32_t.
    EXPECT_EQ(string_hash("ab"), uint32_t(('a' - 113) * 67 + 'b' - 113));
}

TEST(tarvo_hashtab, fresh_table_has_the_smallest_size_and_grows_at_the_seventeenth_item) {
    // Minimum 0 gives the smallest size, 31, with a probe bound of 5, 37 slots and room for 16
    // items before the table grows.
    auto table = hashtab_create<numbered>(0, identity_hash, same_key);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->size, 31u);
    EXPECT_EQ(table->max_probe, 5);
    EXPECT_EQ(table->slots.size(), 37u);
    EXPECT_EQ(table->max_count, 16u);

    // A deque keeps earlier elements in place when new ones are pushed, so the pointers handed to
    // the table stay valid.
    std::deque<numbered> items;
    for (uint32_t k = 0; k < 17; ++k) {
        items.push_back({k, nullptr});
        // Insert returns null when the item was stored; a duplicate or an item left out comes back
        // instead.
        ASSERT_EQ(hashtab_insert(*table, &items.back()), nullptr) << k;
        // k = 16 is the seventeenth item, one past max_count, and the size jumps from 31 to 127,
        // whose bound is 7.
        EXPECT_EQ(table->size, k < 16 ? 31u : 127u) << k;
    }
    EXPECT_EQ(table->max_probe, 7);
    EXPECT_EQ(table->count, 17u);
    for (const numbered &item : items)
        EXPECT_EQ(hashtab_find(*table, &item), &item);
}

TEST(tarvo_hashtab, a_probe_at_the_bound_grows_the_table) {
    // Every item hashes to 7, so each new one lands one slot farther from that home than the one
    // before.
    auto table = hashtab_create<numbered>(0, [](const numbered *) { return 7u; }, same_key);
    std::deque<numbered> items;
    // Keys with one home: the sixth would sit at distance 5, the bound of size 31.
    for (uint32_t k = 0; k < 6; ++k) {
        items.push_back({k, nullptr});
        ASSERT_EQ(hashtab_insert(*table, &items.back()), nullptr) << k;
        // For k < 5 the distances 0 to 4 stay under the bound of 5; k = 5 would need distance 5
        // and makes the table grow to 127.
        EXPECT_EQ(table->size, k < 5 ? 31u : 127u) << k;
    }
    for (const numbered &item : items)
        EXPECT_EQ(hashtab_find(*table, &item), &item);
}

TEST(tarvo_hashtab, sizes_are_the_first_prime_above_the_minimum) {
    // A minimum equal to a size moves on to the next one: 31 gives 61, not 31.
    for (auto [minimum, size] : {std::pair{30u, 31u}, {31u, 61u}, {62u, 127u}, {1000u, 1021u}}) {
        auto table = hashtab_create<named>(minimum, hashtab_hash_name<named>, hashtab_equal_name<named>);
        ASSERT_TRUE(table);
        EXPECT_EQ(table->size, size) << minimum;
    }
    // A minimum beyond every available size makes create fail, returning a value that tests false.
    EXPECT_FALSE(hashtab_create<named>(2147483647u, hashtab_hash_name<named>, hashtab_equal_name<named>));
}

TEST(tarvo_hashtab, duplicate_insertion_fails_and_leaves_the_table_unchanged) {
    auto table = hashtab_create<named>(0, hashtab_hash_name<named>, hashtab_equal_name<named>);
    named first{"byte", 1}, second{"byte", 2};
    ASSERT_EQ(hashtab_insert(*table, &first), nullptr);
    // Copy of the slots taken before the rejected insert and compared item by item afterwards.
    auto before = table->slots;
    EXPECT_EQ(hashtab_insert(*table, &second), &second);
    EXPECT_EQ(table->count, 1u);
    // Equality is by name alone, so the value 0 does not matter and the first item comes back.
    named key{"byte", 0};
    EXPECT_EQ(hashtab_find(*table, &key), &first);
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(table->slots[k].item, before[k].item);
}

TEST(tarvo_hashtab, colliding_items_are_all_found_after_many_growths) {
    auto table = hashtab_create<numbered>(0, clustered_hash, same_key);
    std::deque<numbered> items;
    for (uint32_t k = 0; k < 200; ++k) {
        items.push_back({k, nullptr});
        ASSERT_EQ(hashtab_insert(*table, &items.back()), nullptr) << k;
    }
    EXPECT_EQ(table->count, 200u);
    for (const numbered &item : items) {
        numbered key{item.key, nullptr};
        EXPECT_EQ(hashtab_find(*table, &key), &item);
    }
    // Key 1000 hashes to 250 * 64 = 16000, a group no stored key uses.
    numbered missing{1000, nullptr};
    EXPECT_EQ(hashtab_find(*table, &missing), nullptr);
    // No stored item sits farther from its home than the probe bound allows.
    for (const auto &slot : table->slots)
        EXPECT_LT(slot.distance, table->max_probe);
    // for_each must reach every stored item exactly once, 200 calls in all.
    size_t visited = 0;
    hashtab_for_each(*table, [&](numbered *) { ++visited; });
    EXPECT_EQ(visited, 200u);
}

TEST(tarvo_hashtab, items_of_one_hash_past_the_bound_are_left_out_without_growing) {
    // Size 1021 with a constant hash: every item competes for the probe run that starts at slot 7.
    auto table = hashtab_create<numbered>(1000, [](const numbered *) { return 7u; }, same_key);
    ASSERT_EQ(table->size, 1021u);
    std::deque<numbered> items;
    size_t left_out = 0;
    for (uint32_t k = 0; k < 40; ++k) {
        items.push_back({k, nullptr});
        numbered *left = hashtab_insert(*table, &items.back());
        if (left) {
            // A returned item was not stored, so find cannot see it.
            EXPECT_EQ(hashtab_find(*table, left), nullptr) << k;
            ++left_out;
        }
    }
    EXPECT_EQ(table->size, 1021u);
    // Only distances 0 to max_probe - 1 exist, one item each, and the table stays at 1021 instead
    // of growing.
    EXPECT_EQ(table->count, uint32_t(table->max_probe));
    EXPECT_EQ(left_out, 40u - table->max_probe);
}

} // namespace
