// Pushing a written file's data through the system's caches to the disk, so
// that a record said to be written survives a power cut or a crash.
#pragma once

#include <cstdio>

namespace rezuz::ctl {

// The stream must be flushed already. False when the system refuses, with
// errno set.
bool syncToDisk(std::FILE* file);

}  // namespace rezuz::ctl
