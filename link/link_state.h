// The link state the window thread and the link worker share. Every field is
// atomic and is read and written whole; no lock guards any of it. Only the
// senders of requests change pendingRequest; only the search buttons and the
// worker's search step change the search fields.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace rezuz {

enum class SearchState : std::uint8_t { Idle = 0, Scanning = 1, Paused = 2 };

inline constexpr std::uint8_t toByte(SearchState state) {
    return static_cast<std::uint8_t>(state);
}

struct LinkState {
    // Slave address of every page request; changed through setCurrentAddress.
    std::atomic<std::uint8_t> currentAddress{1};
    // Goes up by one whenever currentAddress takes a different value, so a
    // page can tell that what a device confirmed belongs to another address
    // now, even after the address came back.
    std::atomic<std::uint32_t> addressChanges{0};
    // Request code (RequestCode) of the reply expected next.
    std::atomic<std::uint8_t> pendingRequest{0};
    // Goes up by one whenever the measurement settings page sends, so the
    // worker can count the replies one service frame gets: every device on
    // the line answers it.
    std::atomic<std::uint32_t> configRequests{0};
    // A SearchState; other values make the search step do nothing.
    std::atomic<std::uint8_t> searchState{0};
    // 1 exactly while a search scans: pages refuse requests, timers stay quiet.
    std::atomic<std::uint32_t> searchBusy{0};
    // Addresses the search found, in the order found; foundCount are valid.
    std::array<std::atomic<std::uint8_t>, 256> foundAddresses{};
    std::atomic<std::uint8_t> foundCount{0};
    // Entry of foundAddresses that bus polling reads next.
    std::atomic<std::uint8_t> pollIndex{0};
    // The device bus polling asked last, whether its answer is still
    // awaited, and how many polls in a row it has left unanswered. Only
    // the window thread writes them; a poll reply counts only from this
    // address while it is awaited.
    std::atomic<std::uint8_t> pollAddress{0};
    std::atomic<std::uint8_t> pollAwaiting{0};
    std::atomic<std::uint8_t> pollMisses{0};
    // 1 while the status check runs.
    std::atomic<std::uint8_t> statusPolling{0};
    // 1 while the bus polling page is the selected page.
    std::atomic<std::uint32_t> busPollingActive{0};
    // The worker loops while this is not 0.
    std::atomic<std::uint8_t> workerRun{0};

    bool scanning() const { return searchState.load() == toByte(SearchState::Scanning); }
    void setCurrentAddress(std::uint8_t address) {
        if (currentAddress.exchange(address) != address) {
            addressChanges.fetch_add(1);
        }
    }
};

}  // namespace rezuz
