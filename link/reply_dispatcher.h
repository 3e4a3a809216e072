// The reply dispatcher: what the link worker does with each frame it takes
// while no search is scanning. Runs on the worker's thread.
//
// A frame that starts with AA and whose L byte points to a closing AA is a
// service frame (bytes behind it do not count) and goes to the service entry
// of the pending code (codes 3, 7, 24), else it is dropped. Any other frame is a Modbus reply. It
// is accepted when its first byte is currentAddress, when bus polling (code 5) is pending, or when
// its byte 3 is 2 (an address change answered from the old address); otherwise "Не тот adr". An
// accepted reply goes by its function byte: 0x03 to the readReply entry of the pending code, 0x10
// to its writeReply entry, 0x83 shows "Ош.чт" and 0x90 "Ош.зп" whatever is pending; anything else,
// and a branch the pending code has no entry for, is dropped without a message.
//
// Each code's own test (byte count, start and count fields, length and
// command, index ranges) is applied here, from one table, and so are the
// boxes of codes whose result is a message ("Связь OK!", "Ош.зап!",
// "Ошибка!", ...). Pages implement only the effects (PageReplies). Every
// box has the caption "Отладка MB" and the worker waits until it is closed.
//
// Service frames carry no address: every device on the line answers them,
// one after another when their answer delays differ. The first reply to a
// service frame goes its way; a second one goes to the page as "several
// devices answered" instead, and so does nothing else.
#pragma once

#include <cstdint>

#include "link_ports.h"
#include "link_state.h"

namespace rezuz {

enum class ReplyBranch : std::uint8_t { ReadReply, WriteReply, ServiceFrame };

class ReplyDispatcher {
  public:
    ReplyDispatcher(const LinkState& state, WindowPort& window, PageReplies& pages)
        : state_(state), window_(window), pages_(pages) {}

    // reply: the bytes the worker took; empty means no frame.
    void dispatch(ReplyBytes reply);

  private:
    void dispatchModbus(ReplyBytes reply);
    // Counts a reply while a service frame is pending: true for its second
    // and later reply, the second reported to the page.
    bool countReply(std::uint8_t pending);
    // Applies the pending code's test for this branch and its outcome.
    void handle(std::uint8_t pending, ReplyBranch branch, ReplyBytes reply);
    void show(const char* text);

    const LinkState& state_;
    WindowPort& window_;
    PageReplies& pages_;
    // The request (configRequests and its code) the replies below were
    // counted for.
    std::uint32_t countedRequest_ = 0;
    std::uint8_t countedCode_ = 0;
    int repliesToRequest_ = 0;
};

}  // namespace rezuz
