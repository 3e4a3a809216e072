// Value encodings on the line. Modbus fields are big-endian, and a 32-bit
// value spans two registers high register first, so its four bytes go most
// significant first (100.0f is 42 C8 00 00). Service-frame payloads are
// little-endian, floats included.
#pragma once

#include <bit>
#include <cstdint>

namespace rezuz {

inline void putU16BE(std::uint8_t* out, std::uint16_t v) {
    out[0] = static_cast<std::uint8_t>(v >> 8);
    out[1] = static_cast<std::uint8_t>(v);
}
inline std::uint16_t getU16BE(const std::uint8_t* in) {
    return static_cast<std::uint16_t>((in[0] << 8) | in[1]);
}
inline void putU32BE(std::uint8_t* out, std::uint32_t v) {
    putU16BE(out, static_cast<std::uint16_t>(v >> 16));
    putU16BE(out + 2, static_cast<std::uint16_t>(v));
}
inline std::uint32_t getU32BE(const std::uint8_t* in) {
    return (std::uint32_t{getU16BE(in)} << 16) | getU16BE(in + 2);
}
inline void putFloatBE(std::uint8_t* out, float v) {
    putU32BE(out, std::bit_cast<std::uint32_t>(v));
}
inline float getFloatBE(const std::uint8_t* in) {
    return std::bit_cast<float>(getU32BE(in));
}

inline void putU16LE(std::uint8_t* out, std::uint16_t v) {
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint16_t getU16LE(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}
inline void putU32LE(std::uint8_t* out, std::uint32_t v) {
    putU16LE(out, static_cast<std::uint16_t>(v));
    putU16LE(out + 2, static_cast<std::uint16_t>(v >> 16));
}
inline std::uint32_t getU32LE(const std::uint8_t* in) {
    return getU16LE(in) | (std::uint32_t{getU16LE(in + 2)} << 16);
}
inline void putFloatLE(std::uint8_t* out, float v) {
    putU32LE(out, std::bit_cast<std::uint32_t>(v));
}
inline float getFloatLE(const std::uint8_t* in) {
    return std::bit_cast<float>(getU32LE(in));
}

}  // namespace rezuz
