// The symbol index: names whose hashes crowd one run of slots past the
// probe bound go to its overflow list and are found there like any other.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "as.h"

using namespace tarvo;

namespace {

void run(assembly &as, const std::string &text) {
    as.options.output_format = "elf";
    const source_input input{"x.s", text};
    assembly_run(as, std::span(&input, 1));
}

TEST(tarvo_symbols, names_of_one_home_slot_past_the_probe_bound_are_still_found) {
    // The index's hash and size as a run leaves them: names are chosen
    // that all start their probes at one slot.
    assembly first;
    run(first, "a:\n");
    const hashtab<symbol> &index = first.symbols.index;
    ASSERT_GT(index.size, 0u);
    symbol probe{};
    auto home = [&](const std::string &name) {
        probe.name = name;
        return index.hash(&probe) % index.size;
    };
    const uint32_t wanted = home("crowd");
    std::vector<std::string> names;
    for (int k = 0; names.size() < size_t(index.max_probe) + 8; ++k)
        if (std::string name = "crowd" + std::to_string(k); home(name) == wanted)
            names.push_back(name);

    std::string text;
    for (size_t k = 0; k < names.size(); ++k)
        text += names[k] + ": .byte " + std::to_string(k) + "\n";
    for (const std::string &name : names)
        text += ".long " + name + "\n";
    text += names.back() + ":\n"; // defined twice: the overflow list knows it
    assembly as;
    run(as, text);
    EXPECT_FALSE(as.symbols.index_overflow.empty());
    ASSERT_EQ(as.messages.list.size(), 1u);
    EXPECT_NE(as.messages.list[0].text.find("symbol '" + names.back() + "' is already defined"), std::string::npos);
    for (size_t k = 0; k < names.size(); ++k) {
        symbol *s = symbol_lookup(as, names[k]);
        ASSERT_NE(s, nullptr) << names[k];
        EXPECT_EQ(s->name, names[k]);
        EXPECT_EQ(symbol_resolve_value(as, s), k) << names[k];
    }
}

} // namespace
