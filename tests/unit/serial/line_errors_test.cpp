// How the line layer sorts the errors of an open or a probe, which the port
// panel, rezuz-ctl and the simulator word.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "serial/line.h"

namespace rezuz::line {
namespace {

// One table row: a label printed on failure, an errno value, and the kind KindOf must give it.
struct KindCase {
    const char* name;
    int error;
    ErrorKind kind;
};

// Three codes count as Missing. EWOULDBLOCK, from a lock held elsewhere, joins EBUSY as Busy.
// Codes with no kind of their own, such as ENOTTY and EIO, fall to Other.
TEST(LineErrorsTest, EachErrnoFallsIntoItsKind) {
    const KindCase cases[] = {
        {"no error", 0, ErrorKind::None},
        {"no such file", ENOENT, ErrorKind::Missing},
        {"no device behind the node", ENODEV, ErrorKind::Missing},
        {"no such device or address", ENXIO, ErrorKind::Missing},
        {"not in the port's group", EACCES, ErrorKind::Permission},
        {"not permitted", EPERM, ErrorKind::Permission},
        {"held by another program", EBUSY, ErrorKind::Busy},
        {"flock held elsewhere", EWOULDBLOCK, ErrorKind::Busy},
        {"not a tty", ENOTTY, ErrorKind::Other},
        {"input/output error", EIO, ErrorKind::Other},
    };
    for (const KindCase& c : cases) {
        EXPECT_EQ(KindOf(c.error), c.kind) << c.name;
    }
}

TEST(LineErrorsTest, TheWordsSayTheKindOrElseWhatTheSystemSays) {
    // Describe gives empty text for no error, and the same wording for every Missing code. For
    // Other errors it falls back to the system's own strerror text.
    EXPECT_EQ(Describe(0), "");
    EXPECT_EQ(Describe(EBUSY), "another program holds the port");
    EXPECT_EQ(Describe(ENOENT), Describe(ENXIO));
    EXPECT_NE(Describe(EACCES).find("permission denied"), std::string::npos);
    EXPECT_EQ(Describe(ENOTTY), std::strerror(ENOTTY));
}

}  // namespace
}  // namespace rezuz::line
