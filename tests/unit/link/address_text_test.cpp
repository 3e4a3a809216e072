// Typed slave addresses: only a whole 1..247 names a device.
#include <gtest/gtest.h>

#include "address_text.h"

namespace rezuz {
namespace {

TEST(SlaveAddressText, OnlyTheWholeTextAsANumberInRangeIsAnAddress) {
    struct Case {
        const char* text;
        int address;  // 0: no address
    };
    for (const Case& c :
         {Case{"1", 1}, Case{"247", 247}, Case{" 17\t", 17}, Case{"005", 5}, Case{"0", 0},
          Case{"248", 0}, Case{"257", 0}, Case{"300", 0}, Case{"5x", 0}, Case{"x5", 0},
          Case{"-3", 0}, Case{"+3", 0}, Case{"1.5", 0}, Case{"", 0}, Case{"   ", 0},
          Case{"99999999999999999999", 0}}) {
        EXPECT_EQ(parseSlaveAddress(c.text).value_or(0), c.address) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace rezuz
