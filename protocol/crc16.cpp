#include "crc16.h"

#include <array>

namespace rezuz {

namespace {

constexpr std::uint16_t kPolynomial = 0xA001;  // 0x8005 bit-reversed

constexpr std::uint16_t shiftByte(std::uint16_t reg) {
    for (int bit = 0; bit < 8; ++bit) {
        reg = (reg & 1U) ? static_cast<std::uint16_t>((reg >> 1) ^ kPolynomial)
                         : static_cast<std::uint16_t>(reg >> 1);
    }
    return reg;
}

// Eight shifts of a register whose low byte is i; the high byte of the
// register only moves down, so one table of 256 entries covers every byte.
constexpr std::array<std::uint16_t, 256> makeTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < table.size(); ++i) {
        table[i] = shiftByte(static_cast<std::uint16_t>(i));
    }
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint16_t crc16Modbus(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        reg = static_cast<std::uint16_t>((reg >> 8) ^ kTable[(reg ^ bytes[i]) & 0xFFU]);
    }
    return reg;
}

std::uint16_t crc16ModbusBitwise(const std::uint8_t* bytes, std::size_t count) {
    std::uint16_t reg = 0xFFFF;
    for (std::size_t i = 0; i < count; ++i) {
        reg = shiftByte(static_cast<std::uint16_t>(reg ^ bytes[i]));
    }
    return reg;
}

}  // namespace rezuz
