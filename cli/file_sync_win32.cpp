#include <io.h>

#include "file_sync.h"

namespace rezuz::ctl {

// _commit is the C runtime's FlushFileBuffers on the file's handle.
bool syncToDisk(std::FILE* file) {
    return ::_commit(::_fileno(file)) == 0;
}

}  // namespace rezuz::ctl
