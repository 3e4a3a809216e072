// CSV as rezuz-ctl reads its plans and as rezuz-ctl and the window write
// their files.
#include <gtest/gtest.h>

#include "csv.h"

namespace rezuz {
namespace {

TEST(Csv, ReadQuotedFieldsHoldCommasQuotesAndLineEnds) {
    const CsvText csv = readCsv("a,\"b,\"\"c\"\"\r\nd\",e\r\nf\n");
    ASSERT_EQ(csv.error, "");
    ASSERT_EQ(csv.records.size(), 2U);
    EXPECT_EQ(csv.records[0].fields, (std::vector<std::string>{"a", "b,\"c\"\r\nd", "e"}));
    EXPECT_EQ(csv.records[1].line, 3);
    EXPECT_EQ(csv.records[1].fields, (std::vector<std::string>{"f"}));
    EXPECT_EQ(csvField("unlock: the device refused, twice \"now\""),
              "\"unlock: the device refused, twice \"\"now\"\"\"");
    // The trailing "\n" ends the record, so a field with commas, quotes and a line break reads
    // back unchanged.
    EXPECT_EQ(readCsv(csvField("x,\"y\"\n") + "\n").records[0].fields[0], "x,\"y\"\n");
}

TEST(Csv, WritingQuotesOnlyFieldsThatWouldSplit) {
    // Spaces alone don't split a field, so it stays bare.
    EXPECT_EQ(csvField("01 03 00 01"), "01 03 00 01");
    EXPECT_EQ(csvField("адрес 1, чтение"), "\"адрес 1, чтение\"");
    EXPECT_EQ(csvField("код \"5\""), "\"код \"\"5\"\"\"");
    EXPECT_EQ(csvField("две\nстроки"), "\"две\nстроки\"");
    // An empty field is written as nothing between commas, and each line ends with CRLF.
    EXPECT_EQ(csvLine({"1.0", "", "a,b"}), "1.0,,\"a,b\"\r\n");
}

}  // namespace
}  // namespace rezuz
