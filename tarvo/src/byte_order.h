// Little-endian stores for the object formats and the frames: every byte
// the writers put into an object goes through these.
#pragma once

#include <cstdint>

namespace tarvo {

inline void put_le16(uint8_t *p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

inline void put_le32(uint8_t *p, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

inline void put_le64(uint8_t *p, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// The low `size` bytes of `value`, least significant first.
inline void put_le(uint8_t *p, uint64_t value, uint32_t size) {
    for (uint32_t i = 0; i < size; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

} // namespace tarvo
