// Decimal argument reading shared by the utilities: the leading number of a
// text, as the C library reads it, with a flag for values no long can hold,
// and the check that a text is a decimal number and nothing else.
#pragma once

#include <cctype>
#include <cstdint>

// Reads optional blanks, an optional sign and decimal digits from `text`,
// stopping at the first other character (no digits reads 0). Sets `value`
// and returns false when the number does not fit between `low` and `high`.
inline bool read_decimal(const char *text, int64_t low, int64_t high, int64_t &value) {
    while (std::isspace(static_cast<unsigned char>(*text))) text++;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    int64_t magnitude = 0;
    bool too_big = false;
    for (; std::isdigit(static_cast<unsigned char>(*text)); text++) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > (int64_t{1} << 40)) too_big = true, magnitude = int64_t{1} << 40;
    }
    value = negative ? -magnitude : magnitude;
    return !too_big && value >= low && value <= high;
}

// Whether `text` is an optional sign and decimal digits, nothing else.
inline bool is_whole_decimal(const char *text) {
    if (*text == '-' || *text == '+') text++;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    while (std::isdigit(static_cast<unsigned char>(*text))) text++;
    return *text == '\0';
}
