// Received bytes cut into frames and scraps as the receive check reads
// them: back-to-back frames, a frame in pieces, noise in front.
#include "frame_splitter.h"

#include <gtest/gtest.h>

#include "frame_words.h"
#include "hex.h"

namespace rezuz {
namespace {

using test::hex;

// Feeds one chunk and renders each piece handed back as "frame HEX" or "scrap HEX", so a test
// compares a whole cut as one list; bytes held between chunks stay inside the splitter passed in.
std::vector<std::string> split(FrameSplitter& splitter, const char* bytes) {
    std::vector<std::string> shown;
    for (const auto& piece : splitter.feed(hex(bytes))) {
        shown.push_back((piece.kind == PieceKind::Scrap ? "scrap " : "frame ") +
                        test::toHex(piece.bytes));
    }
    return shown;
}

TEST(FrameSplitter, CutsBackToBackRepliesIntoFrames) {
    FrameSplitter splitter;
    EXPECT_EQ(split(splitter, "01 03 02 00 E9 79 CA AA 08 0D 33 33 BB 41 AA 05 90 01 CC 01"),
              (std::vector<std::string>{"frame 01 03 02 00 E9 79 CA",
                                        "frame AA 08 0D 33 33 BB 41 AA", "frame 05 90 01 CC 01"}));
    EXPECT_FALSE(splitter.holding());
}

TEST(FrameSplitter, JoinsAReplyThatCameInPieces) {
    FrameSplitter splitter;
    // The byte count 06 asks for 3 + 6 + 2 = 11 bytes; after 5 and then 8 of them nothing comes
    // out.
    EXPECT_TRUE(split(splitter, "05 03 06 00 00").empty());
    EXPECT_TRUE(split(splitter, "00 05 00").empty());
    EXPECT_EQ(split(splitter, "03 43 B5"),
              (std::vector<std::string>{"frame 05 03 06 00 00 00 05 00 03 43 B5"}));
}

TEST(FrameSplitter, GathersNoiseInFrontOfAReplyIntoOneScrap) {
    FrameSplitter splitter;
    // The AA inside the noise opens no frame: all five bytes in front of the reply leave as one
    // scrap.
    EXPECT_EQ(split(splitter, "FF 00 AA C8 13 01 03 02 00 E9 79 CA"),
              (std::vector<std::string>{"scrap FF 00 AA C8 13", "frame 01 03 02 00 E9 79 CA"}));
}

TEST(FrameSplitter, HandsOverAHalfFrameOnlyWhenFlushed) {
    FrameSplitter splitter;
    // A full-length frame whose checksum fails is held, not emitted, until flush hands it over as
    // a scrap.
    EXPECT_TRUE(split(splitter, "01 03 02 00 E9 79 CB").empty());
    const auto pieces = splitter.flush();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].kind, PieceKind::Scrap);
    EXPECT_EQ(describeFrameRu(pieces[0].bytes, FrameDirection::Reply), "повреждённый кадр (CRC)");
    EXPECT_FALSE(splitter.holding());
}

}  // namespace
}  // namespace rezuz
