// What rezuz-ctl prints: JSON lines through nlohmann-json, always valid
// UTF-8 whatever bytes a device or a file holds, and the small text helpers
// the commands share.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "frames.h"

namespace rezuz::ctl {

// Fields keep the order in which a command sets them.
using Json = nlohmann::ordered_json;

// One line of JSON; bytes that are not UTF-8 become U+FFFD.
std::string jsonLine(const Json& object);

// A number with `decimals` places; JSON null for a value that is no number.
Json jsonReal(double value, int decimals);

std::string fixed(double value, int decimals);  // "21.50"
std::string hexBytes(Bytes bytes);              // "01 03 00 05"

// What one command leaves for run() to print on success: the JSON object's
// fields, or the text.
struct Output {
    Json json = Json::object();
    std::string text;
};

}  // namespace rezuz::ctl
