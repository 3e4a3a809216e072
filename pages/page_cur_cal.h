// The excitation current and cold-junction compensation page: reads and
// calibrates the excitation resistance, reads and corrects the cold-junction
// temperature. The two groups are independent.
//
// Buttons run on the window thread; the worker reaches the page only
// through the calls below the "worker's writes" mark, which the window
// layer runs on the window thread while the worker waits.
#pragma once

#include "link_ports.h"
#include "page.h"

namespace rezuz {

class CPageCurCal : public CPage {
  public:
    // Resource ids of the page's controls.
    enum Id {
        kResistance = 1034,
        kReadResistance = 1035,
        kCalibrate = 1036,
        kColdJunction = 1031,
        kReadColdJunction = 1032,
        kCorrect = 1033,
    };

    CPageCurCal(PageHost& host, Form& form);

    // The worker's writes. Reads are readReplies, N = 4, a single-precision
    // value big-endian.
    void showExcitation(ReplyBytes reply);
    void showColdJunction(ReplyBytes reply);
    // The 100 ohm reference was taken: the edit shows it, not a reading.
    void showExcitationCalibrated();

  private:
    void readExcitation();
    void readColdJunction();
    void calibrate();
    void correct();
};

}  // namespace rezuz
