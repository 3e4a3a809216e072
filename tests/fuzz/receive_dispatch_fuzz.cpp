// Random byte streams, cut into random pieces and mixed with random link
// state, resets and takes of random size, through the receive handler, the
// frame check, the frame take and the reply dispatcher. Besides the
// sanitizers' checks, every take must begin with one whole frame, and every
// page entry must get at least the bytes its layout promises.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "crc16.h"
#include "link_ports.h"
#include "link_state.h"
#include "receive_handler.h"
#include "receive_ring.h"
#include "reply_dispatcher.h"

namespace rezuz {
namespace {

class Script {
  public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return position_ >= size_; }
    std::uint8_t next() { return done() ? 0 : data_[position_++]; }
    std::vector<std::uint8_t> next(std::size_t count) {
        count = std::min(count, size_ - position_);
        std::vector<std::uint8_t> bytes(data_ + position_, data_ + position_ + count);
        position_ += count;
        return bytes;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t position_ = 0;
};

class ScriptSource : public ByteSource {
  public:
    void push(const std::vector<std::uint8_t>& bytes) {
        queued_.insert(queued_.end(), bytes.begin(), bytes.end());
    }
    int portNumber() const override { return 1; }
    std::size_t take(std::uint8_t* destination, std::size_t max) override {
        const std::size_t count = std::min(max, queued_.size());
        std::copy_n(queued_.begin(), count, destination);
        queued_.erase(queued_.begin(), queued_.begin() + static_cast<std::ptrdiff_t>(count));
        return count;
    }
    std::size_t waiting() override { return queued_.size(); }

  private:
    std::vector<std::uint8_t> queued_;
};

class SilentWindow : public WindowPort {
  public:
    void insertFoundAddress(int, std::string_view) override {}
    void setSearchProgress(int) override {}
    void setSearchButtonText(std::string_view) override {}
    void postRefresh(RefreshMessage) override {}
    void showMessage(std::string_view, std::string_view) override {}
    void releaseWorker() override {}
};

// Each entry copies the reply into a block of exactly its size and reads
// the last byte its layout promises, so a short reply is a heap overflow.
class StrictPages : public PageReplies {
  public:
    void lineParametersRead(ReplyBytes r) override { read(r, 8); }
    void measurementSettingsRead(ReplyBytes r) override { read(r, 8); }
    void processValueRead(ReplyBytes r) override { read(r, 7); }
    void coldJunctionStatusRead(ReplyBytes r) override { read(r, 7); }
    void polledTemperatureRead(ReplyBytes r) override { read(r, 4); }
    void adcSampleRead(ReplyBytes r) override { read(r, 6); }
    void adcZeroConfirmed(ReplyBytes r) override { read(r, 5); }
    void adcSpanConfirmed(ReplyBytes r) override { read(r, 5); }
    void excitationRead(ReplyBytes r) override { read(r, 6); }
    void coldJunctionRead(ReplyBytes r) override { read(r, 6); }
    void excitationCalibrated(ReplyBytes r) override { read(r, 5); }
    void output4mAConfirmed(ReplyBytes r) override { read(r, 5); }
    void output20mAConfirmed(ReplyBytes r) override { read(r, 5); }
    void forcedCurrentEnded(ReplyBytes r) override { read(r, 5); }
    void testCurrentConfirmed(ReplyBytes r) override { read(r, 5); }

    unsigned sum = 0;

  private:
    void read(ReplyBytes reply, std::size_t lastIndex) {
        std::vector<std::uint8_t> exact(reply.begin(), reply.end());
        exact.shrink_to_fit();
        sum += exact.data()[lastIndex];
    }
};

void appendChecksum(std::vector<std::uint8_t>& bytes) {
    const std::uint16_t crc = crc16Modbus(bytes.data(), bytes.size());
    bytes.push_back(static_cast<std::uint8_t>(crc));
    bytes.push_back(static_cast<std::uint8_t>(crc >> 8));
}

bool crcAt(const std::uint8_t* frame, std::size_t length) {
    const std::uint16_t crc = crc16Modbus(frame, length - 2);
    return frame[length - 2] == static_cast<std::uint8_t>(crc) &&
           frame[length - 1] == static_cast<std::uint8_t>(crc >> 8);
}

// The first bytes form a whole Modbus reply or service frame.
bool startsWithWholeFrame(const std::uint8_t* taken, std::size_t count) {
    if (count >= 4 && taken[0] == 0xAA && taken[1] >= 4 && taken[1] <= count &&
        taken[taken[1] - 1] == 0xAA) {
        return true;
    }
    if (count < 2) {
        return false;
    }
    std::size_t length = 0;
    switch (taken[1]) {
        case 0x03:
            length = count >= 3 ? taken[2] + 5u : 0;
            break;
        case 0x10:
            length = 8;
            break;
        case 0x83:
        case 0x90:
            length = 5;
            break;
        default:
            return false;
    }
    return length != 0 && length <= count && crcAt(taken, length);
}

void run(Script& script) {
    LinkState state;
    ReceiveRing ring;
    ScriptSource source;
    ReceiveHandler handler(source, ring, state);
    SilentWindow window;
    StrictPages pages;
    ReplyDispatcher dispatcher(state, window, pages);

    std::vector<std::uint8_t> lastPiece;
    const auto receive = [&](const std::vector<std::uint8_t>& piece) {
        source.push(piece);
        handler.onCommReceive(source.portNumber());
    };
    while (!script.done()) {
        switch (script.next() % 8) {
            case 0:
                lastPiece = script.next(script.next() % 64);
                receive(lastPiece);
                break;
            case 1:
                // Random bytes that end with their own checksum: random
                // Modbus frames reach the dispatcher this way.
                lastPiece = script.next(script.next() % 16);
                appendChecksum(lastPiece);
                receive(lastPiece);
                break;
            case 7:
                state.currentAddress = 1;
                break;
            case 6: {
                // The start of the last piece again: the ring behind it may
                // still hold the rest from before.
                const std::size_t count = script.next() % (lastPiece.size() + 1);
                receive(std::vector<std::uint8_t>(lastPiece.begin(), lastPiece.begin() + count));
                break;
            }
            case 2: {
                std::vector<std::uint8_t> buffer(1 + script.next() % ReceiveRing::kSize);
                const std::size_t count = ring.takeFrame(buffer);
                if (count != 0 && count < buffer.size() &&
                    !startsWithWholeFrame(buffer.data(), count)) {
                    std::abort();
                }
                dispatcher.dispatch(std::span(buffer.data(), count));
                break;
            }
            case 3:
                ring.reset();
                break;
            case 4:
                state.currentAddress = script.next();
                state.pendingRequest = script.next() % 26;
                break;
            case 5:
                state.searchState = script.next() % 4;
                break;
        }
    }
}

}  // namespace
}  // namespace rezuz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rezuz::Script script(data, size);
    rezuz::run(script);
    return 0;
}
