/*
 * Calls fsync on the stream's descriptor; true when it succeeds.
 */
#include <unistd.h>

#include "file_sync.h"

namespace rezuz::ctl {

bool syncToDisk(std::FILE* file) {
    return ::fsync(::fileno(file)) == 0;
}

}  // namespace rezuz::ctl
