// CRC-16/MODBUS: register starts at 0xFFFF, reflected polynomial 0xA001,
// no final XOR. On the wire the low byte of the checksum comes first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rezuz {

// Table-driven; equal to crc16ModbusBitwise on every input.
std::uint16_t crc16Modbus(const std::uint8_t* bytes, std::size_t count);

// The definition itself, one bit at a time. Kept as the reference the fast
// version is checked and benchmarked against.
std::uint16_t crc16ModbusBitwise(const std::uint8_t* bytes, std::size_t count);

inline std::uint16_t crc16Modbus(std::span<const std::uint8_t> bytes) {
    return crc16Modbus(bytes.data(), bytes.size());
}

}  // namespace rezuz
