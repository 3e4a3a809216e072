// The ADC sampling calibration page: reads the converter input and declares
// the 0 mV and 50 mV points.
//
// Buttons run on the window thread; the worker reaches the page only
// through the calls below the "worker's writes" mark, which the window
// layer runs on the window thread while the worker waits.
#pragma once

#include "link_ports.h"
#include "page.h"

namespace rezuz {

class CPageSampleCal : public CPage {
  public:
    // Resource ids of the page's controls.
    enum Id {
        kInputValue = 1028,
        kRead = 1025,
        kZero = 1029,
        kSpan = 1030,
    };

    CPageSampleCal(PageHost& host, Form& form);

    // The worker's writes.
    // An accepted readReply, N = 4: the input in uV, signed, big-endian.
    void showSample(ReplyBytes reply);
    // A confirmed point: the edit shows the reference declared, not a reading.
    void showZeroConfirmed();
    void showSpanConfirmed();

  private:
    void read();
    void declarePoint(std::int32_t microvolts, std::uint8_t code);
};

}  // namespace rezuz
