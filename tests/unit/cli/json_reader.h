// Reads back the JSON rezuz-ctl prints: objects, arrays, strings, numbers,
// true, false and null. Strict enough that malformed output fails a test.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rezuz::test {

// Declared first so the two container aliases can name it; JsonValue holds those containers only
// through shared_ptr, which lets a value nest inside itself.
struct JsonValue;
using JsonObject = std::map<std::string, JsonValue>;
using JsonArray = std::vector<JsonValue>;

struct JsonValue {
    // Every number is held as a double, and objects and arrays sit behind shared_ptr, so copying a
    // JsonValue shares its nested containers. Each accessor below uses std::get, which throws
    // std::bad_variant_access when the value is of another kind, so asking for the wrong kind
    // fails the test.
    std::variant<std::nullptr_t, bool, double, std::string, std::shared_ptr<JsonObject>,
                 std::shared_ptr<JsonArray>>
        value;

    // A missing key throws out_of_range naming the key; on a value that is not an object, std::get
    // throws before the lookup.
    const JsonValue& operator[](const std::string& key) const {
        const auto& object = *std::get<std::shared_ptr<JsonObject>>(value);
        const auto at = object.find(key);
        if (at == object.end()) {
            throw std::out_of_range("no key " + key);
        }
        return at->second;
    }
    // Unlike operator[], a missing key gives false, but a non-object value still throws.
    bool has(const std::string& key) const {
        return std::get<std::shared_ptr<JsonObject>>(value)->count(key) != 0;
    }
    const JsonArray& array() const { return *std::get<std::shared_ptr<JsonArray>>(value); }
    double number() const { return std::get<double>(value); }
    const std::string& text() const { return std::get<std::string>(value); }
    bool boolean() const { return std::get<bool>(value); }
};

class JsonReader {
  public:
    // The text must hold exactly one value with only whitespace around it: for "{} x" the value
    // ends at 2, skipBlanks stops at 3, which is not 4, so it throws.
    static JsonValue parse(std::string_view text) {
        JsonReader reader(text);
        JsonValue value = reader.value();
        reader.skipBlanks();
        if (reader.at_ != text.size()) {
            throw std::runtime_error("trailing text after JSON");
        }
        return value;
    }

  private:
    explicit JsonReader(std::string_view text) : text_(text) {}

    void skipBlanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
    }
    // Skips whitespace before every token check, so blanks are accepted between any two tokens;
    // running out of text throws instead of reading past the end.
    char peek() {
        skipBlanks();
        if (at_ >= text_.size()) {
            throw std::runtime_error("JSON ends early");
        }
        return text_[at_];
    }
    void expect(char c) {
        if (peek() != c) {
            throw std::runtime_error(std::string("JSON: expected ") + c);
        }
        ++at_;
    }
    // Does not skip blanks itself; value() calls peek() first, so at_ already stands on the word.
    // substr clamps at the end, so a short tail simply fails to match.
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }
    std::string string() {
        expect('"');
        std::string out;
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                const char e = text_.at(at_++);
                if (e == 'n') {
                    c = '\n';
                } else if (e == 'u') {
                    c = static_cast<char>(
                        std::stoi(std::string(text_.substr(at_, 4)), nullptr, 16));
                    at_ += 4;
                } else {
                    c = e;
                }
            }
            out += c;
        }
        expect('"');
        return out;
    }
    JsonValue value() {
        const char c = peek();
        if (c == '{') {
            ++at_;
            auto object = std::make_shared<JsonObject>();
            if (peek() != '}') {
                do {
                    std::string key = string();
                    expect(':');
                    (*object)[key] = value();
                } while (peek() == ',' && ++at_);
            }
            expect('}');
            return {object};
        }
        if (c == '[') {
            ++at_;
            auto array = std::make_shared<JsonArray>();
            if (peek() != ']') {
                do {
                    array->push_back(value());
                } while (peek() == ',' && ++at_);
            }
            expect(']');
            return {array};
        }
        if (c == '"') {
            return {string()};
        }
        if (literal("true")) {
            return {true};
        }
        if (literal("false")) {
            return {false};
        }
        if (literal("null")) {
            return {nullptr};
        }
        // Anything else must be a number: stod throws invalid_argument when none starts here, and
        // used tells how many characters it took.
        std::size_t used = 0;
        const double number = std::stod(std::string(text_.substr(at_)), &used);
        at_ += used;
        return {number};
    }

    // Only a view: the text must outlive the reader, which parse() keeps for the length of one
    // call.
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace rezuz::test
