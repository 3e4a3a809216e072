/*
 * Checks a byte queue held as a chain of blocks, walked from head() through each block's next to
 * tail(), each block with its own capacity, readPos and writePos. Append copies bytes in, Fill
 * hands a read callback room inside a block to write into, and Take copies bytes out, or discards
 * them when the target is null, in the order they went in even across blocks. The cases pin the
 * sizing rules seen through capacities(): a standard block holds 1024 bytes, a larger request gets
 * a block of exactly its length, and an emptied block is reset for reuse or released depending on
 * its capacity and whether another block follows it.
 */
#include "block_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace rezuz {
namespace {

// Bytes first, first+1 and so on, wrapping at 256, so any reordering shows up as wrong values.
std::vector<std::uint8_t> counting(std::size_t n, std::uint8_t first = 0) {
    std::vector<std::uint8_t> bytes(n);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// Walks from head through next, listing each block's capacity in chain order.
std::vector<std::uint32_t> capacities(const BlockBuffer& buffer) {
    std::vector<std::uint32_t> result;
    for (const auto* block = buffer.head(); block; block = block->next) {
        result.push_back(block->capacity);
    }
    return result;
}

// Reads up to count bytes of a fixed source, as the port's read would.
struct FakeRead {
    // Each call copies from the start of source again; nothing is consumed.
    std::vector<std::uint8_t> source;
    // The last count requested, so a test can check how much room Fill offered the read.
    std::uint32_t asked = 0;
    std::uint32_t operator()(std::uint8_t* target, std::uint32_t count) {
        asked = count;
        const auto n = std::min<std::uint32_t>(count, source.size());
        std::copy_n(source.begin(), n, target);
        return n;
    }
};

TEST(BlockBuffer, BytesComeOutInOrderAcrossBlocks) {
    BlockBuffer buffer;
    const auto bytes = counting(2500);
    // Four appends of 700, 700, 700 and 400 bytes cross block boundaries.
    for (std::size_t at = 0; at < bytes.size(); at += 700) {
        const auto n = std::min<std::size_t>(700, bytes.size() - at);
        ASSERT_EQ(buffer.Append(bytes.data() + at, n), n);
    }
    EXPECT_EQ(buffer.Size(), 2500U);

    std::vector<std::uint8_t> out(2600);
    EXPECT_EQ(buffer.Take(out.data(), 1000), 1000U);
    // Asking for 1600 with 1500 left returns only 1500.
    EXPECT_EQ(buffer.Take(out.data() + 1000, 1600), 1500U);
    out.resize(2500);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(buffer.Size(), 0U);
}

TEST(BlockBuffer, AppendFillsTheTailThenAddsABlockSizedForTheWholeLength) {
    struct Case {
        std::uint32_t length;
        std::vector<std::uint32_t> blocks;
        std::uint32_t inNewBlock;
    };
    // 964 bytes leave 60 free; 100 puts 60 in the tail and 40 in a new 1024-byte block, while 2000
    // puts 60 in the tail and 1940 in a new block of 2000, sized for the whole length rather than
    // the remainder.
    for (const Case& c : {Case{100, {1024, 1024}, 40}, Case{2000, {1024, 2000}, 1940}}) {
        BlockBuffer buffer;
        const auto first = counting(964);  // leaves 60 bytes free in the first block
        buffer.Append(first.data(), first.size());
        const auto more = counting(c.length);
        EXPECT_EQ(buffer.Append(more.data(), c.length), c.length);
        EXPECT_EQ(capacities(buffer), c.blocks);
        EXPECT_EQ(buffer.head()->writePos, 1024U);
        EXPECT_EQ(buffer.tail()->writePos, c.inNewBlock);
        EXPECT_EQ(buffer.size(), 964 + c.length);
    }
}

TEST(BlockBuffer, LargeAppendGetsABlockOfItsOwnSize) {
    BlockBuffer buffer;
    const auto bytes = counting(3000);
    buffer.Append(bytes.data(), bytes.size());
    EXPECT_EQ(capacities(buffer), std::vector<std::uint32_t>{3000});
}

TEST(BlockBuffer, ZeroLengthsChangeNothing) {
    BlockBuffer buffer;
    EXPECT_EQ(buffer.Append(nullptr, 0), 0U);
    EXPECT_EQ(buffer.head(), nullptr);
    std::uint8_t byte = 0;
    EXPECT_EQ(buffer.Take(&byte, 1), 0U);  // no blocks at all

    const auto bytes = counting(10);
    buffer.Append(bytes.data(), bytes.size());
    EXPECT_EQ(buffer.Take(&byte, 0), 0U);
    EXPECT_EQ(buffer.size(), 10U);
    FakeRead read{counting(5)};
    // Fill with count 0 offers the read no room and adds nothing.
    EXPECT_EQ(buffer.Fill(0, read), 0U);
    EXPECT_EQ(read.asked, 0U);
}

TEST(BlockBuffer, TakeToNullDiscards) {
    BlockBuffer buffer;
    const auto bytes = counting(50);
    buffer.Append(bytes.data(), bytes.size());
    EXPECT_EQ(buffer.Take(nullptr, 20), 20U);
    std::uint8_t next = 0;
    buffer.Take(&next, 1);
    EXPECT_EQ(next, 20);
    // 50 - 20 - 1 = 29 bytes remain, all discarded though 100 were asked for.
    EXPECT_EQ(buffer.Take(nullptr, 100), 29U);
}

// An emptied last block is kept for reuse up to 4 x blockSize and released
// above; one with a successor is always released.
TEST(BlockBuffer, EmptiedBlocksAreKeptOrReleasedByCapacity) {
    struct Case {
        std::uint32_t length;
        bool kept;
    };
    for (const Case& c :
         {Case{1024, true}, Case{4096, true}, Case{4097, false}, Case{5000, false}}) {
        BlockBuffer buffer;
        const auto bytes = counting(c.length);
        buffer.Append(bytes.data(), c.length);
        EXPECT_EQ(buffer.Take(nullptr, c.length), c.length);
        EXPECT_EQ(buffer.size(), 0U);
        if (c.kept) {
            ASSERT_NE(buffer.head(), nullptr) << c.length;
            EXPECT_EQ(buffer.head(), buffer.tail());
            EXPECT_EQ(buffer.head()->readPos, 0U);
            EXPECT_EQ(buffer.head()->writePos, 0U);
        } else {
            EXPECT_EQ(buffer.head(), nullptr) << c.length;
            EXPECT_EQ(buffer.tail(), nullptr) << c.length;
        }
    }

    BlockBuffer chained;
    const auto bytes = counting(1500);
    chained.Append(bytes.data(), 1000);
    // 1000 bytes leave 24 free, so the 500 split into 24 and 476.
    chained.Append(bytes.data(), 500);  // 24 in the first block, 476 in a second
    // Taking 1024 empties the first block, which has a successor and so is released.
    chained.Take(nullptr, 1024);
    EXPECT_EQ(capacities(chained), std::vector<std::uint32_t>{1024});
    EXPECT_EQ(chained.size(), 476U);
}

TEST(BlockBuffer, KeptBlockIsReusedWithoutAllocating) {
    BlockBuffer buffer;
    const auto bytes = counting(8);
    buffer.Append(bytes.data(), bytes.size());
    const auto* block = buffer.head();
    // Each round empties the only block and refills it; the pointer staying the same shows no new
    // block was made.
    for (int i = 0; i < 100; ++i) {
        buffer.Take(nullptr, 8);
        buffer.Append(bytes.data(), bytes.size());
    }
    EXPECT_EQ(buffer.head(), block);
    EXPECT_EQ(buffer.tail(), block);
}

TEST(BlockBuffer, FillReadsIntoTheTailWhenMoreThanCountIsFree) {
    BlockBuffer buffer;
    const auto first = counting(900);
    buffer.Append(first.data(), first.size());
    FakeRead read{counting(30, 100)};
    // 900 used leaves 124 free, more than 64, so the read writes straight into the tail.
    EXPECT_EQ(buffer.Fill(64, read), 30U);  // 124 free > 64
    EXPECT_EQ(capacities(buffer), std::vector<std::uint32_t>{1024});
    EXPECT_EQ(buffer.size(), 930U);
    std::vector<std::uint8_t> out(930);
    buffer.Take(out.data(), 930);
    EXPECT_EQ(out[900], 100);
    EXPECT_EQ(out[929], 129);
}

// Exactly count bytes free is not enough: the fill goes to a new block and
// the old tail keeps its free space empty.
TEST(BlockBuffer, FillWithExactlyCountFreeStartsANewBlock) {
    BlockBuffer buffer;
    const auto first = counting(960);
    buffer.Append(first.data(), first.size());
    FakeRead read{counting(64, 7)};
    EXPECT_EQ(buffer.Fill(64, read), 64U);
    EXPECT_EQ(capacities(buffer), (std::vector<std::uint32_t>{1024, 1024}));
    EXPECT_EQ(buffer.head()->writePos, 960U);
    EXPECT_EQ(buffer.tail()->writePos, 64U);

    std::vector<std::uint8_t> out(1024);
    // Take crosses into the second block with no gap: byte 960 is the first filled byte, 7.
    EXPECT_EQ(buffer.Take(out.data(), 1024), 1024U);
    EXPECT_EQ(out[959], first[959]);
    EXPECT_EQ(out[960], 7);
}

TEST(BlockBuffer, LargeFillGetsABlockOfItsOwnSize) {
    BlockBuffer buffer;
    FakeRead read{counting(100)};
    // The read is offered all 3000 bytes of the new block though it returns only 100.
    EXPECT_EQ(buffer.Fill(3000, read), 100U);
    EXPECT_EQ(read.asked, 3000U);
    EXPECT_EQ(capacities(buffer), std::vector<std::uint32_t>{3000});
}

TEST(BlockBuffer, ClearReleasesEverything) {
    BlockBuffer buffer;
    const auto bytes = counting(3000);
    buffer.Append(bytes.data(), 1000);
    buffer.Append(bytes.data(), 3000);
    buffer.Clear();
    EXPECT_EQ(buffer.head(), nullptr);
    EXPECT_EQ(buffer.Size(), 0U);
    // The buffer can be appended to again after Clear.
    buffer.Append(bytes.data(), 10);
    EXPECT_EQ(buffer.Size(), 10U);
}

}  // namespace
}  // namespace rezuz
