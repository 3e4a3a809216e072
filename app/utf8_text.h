// The core's texts are UTF-8 in std::string_view; this is how Qt gets them.
#pragma once

#include <QString>
#include <string_view>

namespace rezuz {

inline QString fromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace rezuz
