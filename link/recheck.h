// Asks the window thread to run the frame check again.
//
// The frame check (receive_handler.h) runs on the window thread and skips
// judging while the worker holds a frame. Bytes that arrive while the worker
// is taking a frame, after the take has read writeIndex, are therefore left
// unjudged when the take ends. The take sees this and posts a re-check; the
// window thread answers it with ReceiveHandler::recheck, so such a reply is
// marked without waiting for the next receive notification.
#pragma once

namespace rezuz {

class RecheckPoster {
  public:
    virtual ~RecheckPoster() = default;
    // Called on the link worker's thread, from ReceiveRing::takeFrame. Queues
    // a call of ReceiveHandler::recheck on the window thread and returns at
    // once: it must never wait for the window thread, which may itself be
    // waiting for the worker.
    virtual void postRecheck() = 0;
};

}  // namespace rezuz
