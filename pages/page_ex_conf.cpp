/*
 * Shows the temperatures of the devices the last search found, three to a row, polling them in
 * turn. activate copies foundCount and foundAddresses into the page and resets pollIndex,
 * pollAwaiting and pollMisses; each pollStep sends a read to the address at pollIndex and marks it
 * awaited; a matching reply fills its cell and advance moves the cycle on.
 */
#include "page_ex_conf.h"

#include <algorithm>
#include <string>

#include "frames.h"
#include "request_codes.h"

namespace rezuz {

CPageExConf::CPageExConf(PageHost& host, Form& form)
    : CPage(host, form, static_cast<std::uint32_t>(RefreshMessage::BusPollingPage)) {}

void CPageExConf::activate() {
    form_.setRowCount(kPollList, 0);
    host_.resetRing();
    polledCount_ = state_.foundCount.load();
    // 25 devices need 9 rows; 5 devices need 2, so 8 are made.
    form_.setRowCount(kPollList,
                      std::max(kRows, (polledCount_ + kDevicesPerRow - 1) / kDevicesPerRow));
    for (int k = 0; k < polledCount_; ++k) {
        polledAddresses_[k] = state_.foundAddresses[k].load();
        // Device k goes to row k / 3, its address in column (k % 3) * 2 + 1 and its temperature
        // one to the right: device 4 sits in row 1, columns 3 and 4.
        form_.setCellText(kPollList, k / kDevicesPerRow, (k % kDevicesPerRow) * 2 + 1,
                          std::to_string(polledAddresses_[k]));
    }
    state_.pollIndex.store(0);
    state_.pollAwaiting.store(0);
    state_.pollMisses.store(0);
}

void CPageExConf::setTemperatureCell(int device, std::string_view text) {
    form_.setCellText(kPollList, device / kDevicesPerRow, (device % kDevicesPerRow) * 2 + 2, text);
}

void CPageExConf::advance() {
    const int next = state_.pollIndex.load() + 1;
    // Wraps to the first device: with three devices, index 2 is followed by 0.
    state_.pollIndex.store(static_cast<std::uint8_t>(next >= polledCount_ ? 0 : next));
    state_.pollAwaiting.store(0);
    state_.pollMisses.store(0);
}

void CPageExConf::pollStep() {
    if (state_.busPollingActive.load() != 1 || state_.searchBusy.load() != 0 ||
        state_.pollIndex.load() >= polledCount_) {
        return;
    }
    if (state_.pollAwaiting.load() != 0) {
        const auto misses = static_cast<std::uint8_t>(state_.pollMisses.load() + 1);
        state_.pollMisses.store(misses);
        // Each unanswered tick resends to the same device: sent on tick 1, misses 1 and 2 on ticks
        // 2 and 3, and on tick 4 the third miss marks it kSilent and the same tick asks the next
        // device.
        if (misses >= kMostMisses) {
            setTemperatureCell(state_.pollIndex.load(), kSilent);
            advance();
        }
    }
    const std::uint8_t address = polledAddresses_[state_.pollIndex.load()];
    host_.send(readTemperatureRequest(address));
    state_.pendingRequest.store(toByte(RequestCode::PollRead));
    state_.pollAddress.store(address);
    state_.pollAwaiting.store(1);
    host_.resetRing();
}

bool CPageExConf::showPolledTemperature(ReplyBytes reply) {
    // address 03 N value(2): the register is big-endian, tenths of a degree.
    if (reply.size() < 5 || reply[2] != 2 || state_.pollAwaiting.load() == 0 ||
        reply[0] != state_.pollAddress.load()) {
        return false;
    }
    // Bytes 00 FB give 251, shown as 25.1; FF 9C give -100, shown as -10.0.
    const auto tenths = static_cast<std::int16_t>((reply[3] << 8) | reply[4]);
    const float degrees = static_cast<float>(tenths) / 10.0F;
    setTemperatureCell(state_.pollIndex.load(), fixedText(degrees, 1));
    host_.temperatureShown(TrendSource::Polled, reply[0], degrees);
    advance();
    return true;
}

}  // namespace rezuz
