// The current-loop output page: forces output currents and sends the
// measured currents of the 4 mA and 20 mA points; on the right, test
// currents. One group is enabled at a time; "Сброс тока" stays enabled.
//
// Buttons run on the window thread; the worker reaches the page only
// through the calls below the "worker's writes" mark, which the window
// layer runs on the window thread while the worker waits.
#pragma once

#include <cstdint>

#include "page.h"

namespace rezuz {

class CPageLoopCal : public CPage {
  public:
    // Resource ids of the page's controls.
    enum Id {
        kForce4mA = 1026,
        kForce20mA = 1031,
        kActualCurrent = 1045,
        kCalibrate = 1046,
        kToTest = 1047,
        kFirstPreset = 1038,  // 1038..1044: 3.9, 4, 8, 12, 16, 20, 20.8 mA
        kTest = 1049,
        kCustomCurrent = 1048,
        kToCalibration = 1032,
        kEndCurrent = 1050,
    };
    static constexpr int kPresetCount = 7;
    // testCurrentIndex of the custom current typed in 1048.
    static constexpr int kCustomIndex = -1;

    CPageLoopCal(PageHost& host, Form& form);

    // The calibration point the device confirmed for the current address:
    // 0 (none), 4 or 20.
    std::uint8_t loopCalPoint() const;
    int testCurrentIndex() const { return testCurrentIndex_; }

    // The worker's writes: a forcing confirmed by its writeReply.
    void pointConfirmed(std::uint8_t point);

  private:
    // The refusals, then sendForcing.
    void force(std::uint16_t microamps, std::uint8_t code);
    void sendForcing(std::uint16_t microamps, std::uint8_t code);
    void calibrate();
    void test();
    void endCurrent();
    void showTestGroup(bool test);
    // The radio group and testCurrentIndex: from the controls (the checked
    // preset, or -1 when none is) or towards them (the preset of the index
    // checked, all others unchecked).
    void exchange(bool fromControls);
    // Clicking into the custom current selects it: no preset stays checked.
    void customCurrentFocused();

    int testCurrentIndex_ = 0;
    // 0, 4 or 20, as confirmed; it counts only while addressChanges still
    // has the value it had when the forcing was sent.
    std::uint8_t loopCalPoint_ = 0;
    std::uint32_t forcedAtAddressChange_ = 0;
};

}  // namespace rezuz
