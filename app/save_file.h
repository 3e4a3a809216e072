// Writes what a model made of a window's contents (UTF-8 text, CSV) to the
// file the user chose.
#pragma once

#include <QString>
#include <string_view>

namespace rezuz {

// Replaces the file's contents; false when it cannot be written whole.
bool saveFile(const QString& path, std::string_view contents);

}  // namespace rezuz
