// A byte queue made of a chain of heap blocks. Bytes enter at the tail and
// leave at the head; growth links a further block, so queued bytes never
// move. The last block, once emptied, stays for reuse while its capacity is
// at most 4 x blockSize, so a steady flow of short messages allocates nothing.
//
// Locking: only Size() takes `lock` itself. Every other operation expects its
// caller to hold `lock` around one whole change (one Append, one Fill, one
// Take). The port's event thread holds it for a whole Fill, including the
// blocking read inside it.
#pragma once

#include <cstdint>
#include <mutex>

namespace rezuz {

class BlockBuffer {
  public:
    struct Block {
        std::uint32_t readPos = 0;   // first byte not yet taken
        std::uint32_t writePos = 0;  // just past the last byte written
        std::uint32_t capacity = 0;
        Block* next = nullptr;  // toward the tail
        std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
        std::uint32_t held() const { return writePos - readPos; }
        std::uint32_t free() const { return capacity - writePos; }
    };

    static constexpr std::uint32_t kDefaultBlockSize = 1024;

    explicit BlockBuffer(std::uint32_t blockSize = kDefaultBlockSize) : blockSize_(blockSize) {}
    virtual ~BlockBuffer();
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;

    // Queues length bytes; returns length.
    std::uint32_t Append(const std::uint8_t* data, std::uint32_t length);
    // Links a block of capacity max(minimum, blockSize) after the tail.
    Block* NewBlock(std::uint32_t minimum);
    // Removes up to length bytes from the head, copying them to destination
    // unless it is null; returns how many were removed.
    std::uint32_t Take(std::uint8_t* destination, std::uint32_t length);
    // Bytes waiting, read under the lock.
    std::uint32_t Size();
    // Releases every block.
    void Clear();

    // Reads up to count bytes straight into the tail block: the tail when it
    // has more than count bytes free, else a new block of at least count.
    // read(target, count) returns how many bytes it stored; that many are
    // queued and returned. An old tail passed over keeps its free space empty.
    template <typename Read>
    std::uint32_t Fill(std::uint32_t count, Read&& read) {
        if (count == 0) {
            return 0;
        }
        Block* target = (tail_ && tail_->free() > count) ? tail_ : NewBlock(count);
        std::uint32_t n = read(target->data() + target->writePos, count);
        if (n > count) {
            n = count;
        }
        target->writePos += n;
        size_ += n;
        return n;
    }

    // Unlocked views for a caller that holds `lock` (and for tests).
    std::uint32_t size() const { return size_; }
    std::uint32_t blockSize() const { return blockSize_; }
    const Block* head() const { return head_; }
    const Block* tail() const { return tail_; }
    Block* head() { return head_; }

    std::mutex lock;

  private:
    void releaseHead();

    Block* head_ = nullptr;
    Block* tail_ = nullptr;
    std::uint32_t size_ = 0;
    std::uint32_t blockSize_;
};

}  // namespace rezuz
