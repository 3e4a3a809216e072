// Texts cross between the pages (UTF-8) and the wide Win32 calls (UTF-16)
// here and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace rezuz {

std::wstring toUtf16(std::string_view text);
std::string toUtf8(std::wstring_view text);

}  // namespace rezuz
