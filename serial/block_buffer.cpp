/*
 * Implements the BlockBuffer chain. Append tops up the tail's free space, then copies the
 * remainder into one newly linked block. Take drains from the head and frees each emptied block,
 * except a lone block of at most 4 x blockSize, which is rewound for reuse. Clear and the
 * destructor free the whole chain.
 */
#include "block_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rezuz {

namespace {

// Header and data share one allocation; data starts right after the header.
BlockBuffer::Block* allocateBlock(std::uint32_t capacity) {
    // Header and data come from one raw allocation, so data() (this + 1) points at the capacity
    // bytes that follow the header.
    void* memory = ::operator new(sizeof(BlockBuffer::Block) + capacity);
    auto* block = new (memory) BlockBuffer::Block;
    block->capacity = capacity;
    return block;
}

void releaseBlock(BlockBuffer::Block* block) {
    // Placement new was used, so the destructor runs explicitly and the raw memory goes back
    // through operator delete.
    block->~Block();
    ::operator delete(block);
}

}  // namespace

BlockBuffer::~BlockBuffer() {
    Clear();
}

std::uint32_t BlockBuffer::Append(const std::uint8_t* data, std::uint32_t length) {
    const std::uint32_t free = tail_ ? tail_->free() : 0;
    // With blockSize 1024, 10 bytes free in the tail and length 30, 10 bytes fill the tail and the
    // other 20 go into a new block of max(30, 1024) = 1024 bytes.
    const std::uint32_t k = std::min(free, length);
    if (k > 0) {
        std::memcpy(tail_->data() + tail_->writePos, data, k);
        tail_->writePos += k;
    }
    const std::uint32_t rest = length - k;
    if (rest > 0) {
        // The new block is sized for the whole length, not only the rest.
        Block* block = NewBlock(length);
        std::memcpy(block->data(), data + k, rest);
        block->writePos = rest;
    }
    size_ += length;
    return length;
}

BlockBuffer::Block* BlockBuffer::NewBlock(std::uint32_t minimum) {
    Block* block = allocateBlock(std::max(minimum, blockSize_));
    if (tail_) {
        tail_->next = block;
    } else {
        head_ = block;
    }
    tail_ = block;
    return block;
}

std::uint32_t BlockBuffer::Take(std::uint8_t* destination, std::uint32_t length) {
    std::uint32_t taken = 0;
    while (head_ && taken < length) {
        Block* block = head_;
        const std::uint32_t held = block->held();
        const std::uint32_t n = std::min(held, length - taken);
        // A null destination just discards the bytes; this is used after they were already sent
        // from the head block.
        if (destination) {
            std::memcpy(destination + taken, block->data() + block->readPos, n);
        }
        taken += n;
        size_ -= n;
        if (n < held) {
            block->readPos += n;
        } else if (block->next || block->capacity > 4 * blockSize_) {
            releaseHead();
        } else {
            // The sole small block stays for the next append or fill.
            block->readPos = block->writePos = 0;
            break;
        }
    }
    return taken;
}

std::uint32_t BlockBuffer::Size() {
    std::lock_guard guard(lock);
    return size_;
}

void BlockBuffer::Clear() {
    while (head_) {
        releaseHead();
    }
    size_ = 0;
}

void BlockBuffer::releaseHead() {
    // The next link is read before the block's memory is released.
    Block* next = head_->next;
    releaseBlock(head_);
    head_ = next;
    if (!head_) {
        tail_ = nullptr;
    }
}

}  // namespace rezuz
