// Feeds arbitrary bytes, cut into chunks of the sizes the input chooses, to
// the frame splitter, and words every piece with the frame parser in both
// languages and both directions, once on its own and once as the answer to
// another piece. Nothing may crash, and every byte fed must come out of the
// splitter exactly once, in order: none lost, none counted twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame_decoder.h"
#include "frame_splitter.h"
#include "frame_words.h"

namespace {

using rezuz::Bytes;
using rezuz::FrameDirection;
using rezuz::FrameSplitter;

void wordEachWay(Bytes piece, Bytes answered) {
    for (const FrameDirection direction : {FrameDirection::Request, FrameDirection::Reply}) {
        rezuz::describeFrame(piece, direction);
        rezuz::describeFrame(piece, direction, answered);
        rezuz::describeFrameRu(piece, direction);
        rezuz::describeFrameRu(piece, direction, answered);
        for (const auto framing : {rezuz::Framing::Modbus, rezuz::Framing::Service}) {
            const rezuz::FrameLength length = rezuz::frameLength(piece, framing, direction);
            if (length.known() && length.bytes > rezuz::kMaxModbusFrame) {
                __builtin_trap();
            }
        }
    }
    rezuz::frameAddress(piece);
}

void take(std::vector<FrameSplitter::Piece> pieces, std::vector<std::uint8_t>& out,
          rezuz::Frame& previous) {
    for (const auto& piece : pieces) {
        if (piece.bytes.empty()) {
            __builtin_trap();  // a piece always holds bytes
        }
        out.insert(out.end(), piece.bytes.begin(), piece.bytes.end());
        wordEachWay(piece.bytes, previous);
        previous = piece.bytes;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the chunk sizes; the rest is the line.
    const std::size_t chunk = data[0] % 16 + 1;
    const Bytes line(data + 1, size - 1);
    FrameSplitter splitter;
    std::vector<std::uint8_t> out;
    rezuz::Frame previous;
    for (std::size_t at = 0; at < line.size(); at += chunk) {
        take(splitter.feed(line.subspan(at, std::min(chunk, line.size() - at))), out, previous);
    }
    take(splitter.flush(), out, previous);
    if (out.size() != line.size() || !std::equal(out.begin(), out.end(), line.begin())) {
        __builtin_trap();  // a byte was lost, repeated or moved
    }
    rezuz::describeReceived(line);
    return 0;
}
