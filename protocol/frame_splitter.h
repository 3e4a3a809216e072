// Cuts received bytes into frames by the receive check's framing rules
// (frame_rules.h), so a byte stream is cut as the tool itself reads it, and
// gathers what fits no frame into scraps. Both layouts are tried at every
// start, the Modbus replies and the service replies, since the splitter does
// not know which reply was awaited when the bytes came; a frame either
// layout completes is one frame. Bytes dropped in front of a frame form one
// scrap, cut every kMostScrapBytes so that noise on an idle line still
// shows. Every byte fed comes out once, in a frame or in a scrap.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frames.h"

namespace rezuz {

enum class PieceKind : std::uint8_t { Frame, Scrap };

class FrameSplitter {
  public:
    struct Piece {
        PieceKind kind;
        Frame bytes;
    };
    // Long enough that a burst of noise between two frames stays one piece,
    // short enough to read in one cell.
    static constexpr std::size_t kMostScrapBytes = 64;

    // Appends bytes and returns the frames and scraps they complete.
    std::vector<Piece> feed(std::span<const std::uint8_t> bytes);
    // Everything still held, as one scrap (empty when nothing is held): a
    // frame that stopped half-way.
    std::vector<Piece> flush();
    bool holding() const { return !pending_.empty() || !scrap_.empty(); }

  private:
    Frame pending_;  // bytes not yet judged to the end
    Frame scrap_;    // bytes dropped since the last frame
};

}  // namespace rezuz
