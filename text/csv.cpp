/*
 * Parses comma-separated text into records that carry their starting line, and writes single
 * fields and whole lines back. CsvReader walks one string_view with a single position and a line
 * counter: read loops over records, readRecord splits a record at commas, and readQuoted consumes
 * a quoted part. The first unclosed quote stops reading, and the records read before it are
 * returned together with the error.
 */
#include "csv.h"

namespace rezuz {
namespace {

// The constructor drops this mark only at the very start of the text; the same bytes anywhere else
// stay in the field.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

class CsvReader {
  public:
    explicit CsvReader(std::string_view text) : text_(text) {
        if (text_.starts_with(kByteOrderMark)) {
            text_.remove_prefix(kByteOrderMark.size());
        }
    }

    // Empty text gives no records and no error. A text ending in a line end gives no empty last
    // record, because the loop stops as soon as pos_ reaches the end, while an empty line inside
    // the text gives a record with one empty field.
    CsvText read() {
        CsvText out;
        while (pos_ < text_.size()) {
            // The line is taken before reading, so a record whose quoted field spans line ends
            // reports the line it starts on.
            CsvRecord record{line_, {}};
            if (!readRecord(record.fields)) {
                out.error = "line " + std::to_string(record.line) +
                            ": a quoted field is not closed before the end of the file";
                return out;
            }
            out.records.push_back(std::move(record));
        }
        return out;
    }

  private:
    // Reads fields up to the end of the record; false on an unclosed quote.
    bool readRecord(std::vector<std::string>& fields) {
        for (;;) {
            std::string field;
            // After the closing quote, the characters up to the comma are appended to the same
            // field, so "a,b"x,c reads as the fields a,bx and c.
            if (peek() == '"') {
                ++pos_;
                if (!readQuoted(field)) {
                    return false;
                }
            }
            while (pos_ < text_.size() && peek() != ',' && !atLineEnd()) {
                field += text_[pos_++];
            }
            fields.push_back(std::move(field));
            if (pos_ >= text_.size()) {
                return true;
            }
            if (peek() == ',') {
                ++pos_;
                continue;
            }
            skipLineEnd();
            return true;
        }
    }

    bool readQuoted(std::string& field) {
        while (pos_ < text_.size()) {
            const char c = text_[pos_++];
            if (c != '"') {
                // Line ends inside quotes are counted so that later records keep the right line
                // numbers; CRLF counts once, since only the LF is counted.
                line_ += c == '\n' ? 1 : 0;
                field += c;
            } else if (peek() == '"') {
                field += '"';
                ++pos_;
            } else {
                return true;
            }
        }
        return false;
    }

    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    // A lone CR not followed by LF is not a line end and stays in the field.
    bool atLineEnd() const {
        return peek() == '\n' ||
               (peek() == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n');
    }
    void skipLineEnd() {
        // Reached only when atLineEnd holds, so a CR here is always followed by LF and both are
        // skipped.
        pos_ += peek() == '\r' ? 2 : 1;
        ++line_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

CsvText readCsv(std::string_view text) {
    return CsvReader(text).read();
}

std::string csvField(std::string_view text) {
    // Example: a"b becomes "a""b", and plain text is returned unchanged.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// An empty vector gives just CRLF.
std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        line += (i == 0 ? "" : ",") + csvField(fields[i]);
    }
    return line + "\r\n";
}

}  // namespace rezuz
