/*
 * Checks the Modbus CRC-16 in two forms, the table-driven crc16Modbus and the bit-by-bit
 * crc16ModbusBitwise. Both must give the standard check value for the digits 1 to 9, and an empty
 * input must return the initial value. The two forms must agree on every single byte and on random
 * buffers.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crc16.h"

namespace rezuz {
namespace {

TEST(Crc16Modbus, CheckValueOfDigitsOneToNine) {
    const std::uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc16Modbus(digits, sizeof digits), 0x4B37);
    EXPECT_EQ(crc16ModbusBitwise(digits, sizeof digits), 0x4B37);
}

TEST(Crc16Modbus, EmptyInputIsTheInitialValue) {
    EXPECT_EQ(crc16Modbus(nullptr, 0), 0xFFFF);
}

// Every single byte, then random lengths and contents: the table must agree
// with the bit-by-bit definition everywhere.
TEST(Crc16Modbus, TableEqualsBitwiseDefinition) {
    for (unsigned b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        ASSERT_EQ(crc16Modbus(&byte, 1), crc16ModbusBitwise(&byte, 1)) << b;
    }
    // A fixed seed makes a failing round repeat on the next run; lengths 0..299 include the empty
    // buffer.
    std::mt19937 random(2026);
    std::vector<std::uint8_t> bytes;
    for (int round = 0; round < 2000; ++round) {
        bytes.resize(random() % 300);
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(random());
        }
        ASSERT_EQ(crc16Modbus(bytes), crc16ModbusBitwise(bytes.data(), bytes.size()));
    }
}

}  // namespace
}  // namespace rezuz
