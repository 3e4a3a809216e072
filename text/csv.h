// Comma-separated values as spreadsheets write them (RFC 4180): fields in
// double quotes may hold commas, line ends and doubled quotes; lines end in
// CRLF or LF; a UTF-8 byte-order mark may open the text. Read by rezuz-ctl's
// plans; written by its journal and by the window's saved files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rezuz {

struct CsvRecord {
    int line = 0;  // the text line the record starts on, 1-based
    std::vector<std::string> fields;
};

struct CsvText {
    std::vector<CsvRecord> records;
    // Empty when the text reads; otherwise what is wrong, with its line.
    std::string error;
};

CsvText readCsv(std::string_view text);

// One field as a record holds it: quoted when it has a comma, a quote or
// a line end.
std::string csvField(std::string_view text);
// Fields joined by commas, ended by CRLF.
std::string csvLine(const std::vector<std::string>& fields);

}  // namespace rezuz
