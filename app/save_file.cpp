/*
 * Opens the file truncated and writes the whole buffer. The result is true only if every byte was
 * written and the flush succeeded.
 */
#include "save_file.h"

#include <QFile>

namespace rezuz {

bool saveFile(const QString& path, std::string_view contents) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const auto size = static_cast<qint64>(contents.size());
    return file.write(contents.data(), size) == size && file.flush();
}

}  // namespace rezuz
