// The LEB128 encodings of call-frame information, at their edge values.
#include <climits>
#include <gtest/gtest.h>
#include <vector>

#include "as.h"

using namespace tarvo;

namespace {

// Narrows the value to 32 bits first, so 0xffffffff reaches the unsigned path as UINT32_MAX. The
// bytes are then read back from the fixed part of the current frag of a fresh assembly.
std::vector<uint8_t> encode(bool is_signed, int64_t value) {
    assembly as;
    sections_init(as);
    if (is_signed)
        emit_sleb128(as, int32_t(value));
    else
        emit_uleb128(as, uint32_t(value));
    const frag *f = as.sections.current_frag;
    return std::vector<uint8_t>(f->buf, f->buf + f->fixed_size);
}

TEST(tarvo_leb128, unsigned_values) {
    EXPECT_EQ(encode(false, 0), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(encode(false, 127), (std::vector<uint8_t>{0x7f}));
    EXPECT_EQ(encode(false, 128), (std::vector<uint8_t>{0x80, 0x01}));
    // 624485 splits into the 7-bit groups 101, 14 and 38, low end first. Every group but the last
    // gets the 0x80 continuation bit, giving 0xe5, 0x8e, 0x26.
    EXPECT_EQ(encode(false, 624485), (std::vector<uint8_t>{0xe5, 0x8e, 0x26}));
    EXPECT_EQ(encode(false, 0xffffffff), (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0x0f}));
}

TEST(tarvo_leb128, signed_values) {
    EXPECT_EQ(encode(true, -4), (std::vector<uint8_t>{0x7c}));
    EXPECT_EQ(encode(true, 63), (std::vector<uint8_t>{0x3f}));
    // 64 fits in 7 bits but sets bit 6, which would read back as negative, so a 0x00 byte follows;
    // -64 ends after one byte.
    EXPECT_EQ(encode(true, 64), (std::vector<uint8_t>{0xc0, 0x00}));
    EXPECT_EQ(encode(true, -64), (std::vector<uint8_t>{0x40}));
    EXPECT_EQ(encode(true, -65), (std::vector<uint8_t>{0xbf, 0x7f}));
    EXPECT_EQ(encode(true, INT32_MIN), (std::vector<uint8_t>{0x80, 0x80, 0x80, 0x80, 0x78}));
    EXPECT_EQ(encode(true, INT32_MAX), (std::vector<uint8_t>{0xff, 0xff, 0xff, 0xff, 0x07}));
}

} // namespace
