// The measurement settings page: input type and range, offset, lock, and
// the status check of the measured value and the cold junction.
//
// Buttons and the status step run on the window thread; the worker reaches
// the page only through the calls below the "worker's writes" mark, which
// the window layer runs on the window thread while the worker waits.
#pragma once

#include <cstdint>
#include <string_view>

#include "link_ports.h"
#include "page.h"

namespace rezuz {

// The text of the check on the unlock code setting.
inline constexpr char kBadUnlockCode[] = "Неверный код в REZUZ_UNLOCK_CODE!";
// A second reply to a service frame: the page asks for one device only.
inline constexpr char kSeveralDevices[] =
    "Ответили несколько устройств! Значения могут быть от любого из них.";

class CPageConfig : public CPage {
  public:
    enum Id {
        kInputType = 1013,
        kLow = 1028,
        kHigh = 1029,
        kReadSettings = 1018,
        kWriteSettings = 1025,
        kSlaveAddress = 1026,
        kProcessValue = 1020,
        kColdJunction = 1022,
        kStatusStart = 1023,
        kStatusStop = 1024,
        kUnlock = 1032,
        kLock = 1031,
        kOffset = 1021,
        kWriteOffset = 1027,
    };

    CPageConfig(PageHost& host, Form& form);

    // The eleven input types with none selected, and the slave address "1".
    void fillCombos();
    // A new search begins: the found addresses go.
    void clearFoundAddresses();

    // One tick of the status timer: while the check runs and no search
    // scans, asks for the measured value and the cold junction in turn.
    void statusStep();

    // The worker's writes.
    void insertFoundAddress(int position, std::string_view text);
    // Settings reply AA 09 c type low(2) high(2) AA: the type selected (none
    // above the last type), the range ends shown as "%.1f".
    void showSettings(ReplyBytes reply);
    // Status replies AA 08 cmd value(4) AA, the value a little-endian float.
    void showProcessValue(ReplyBytes reply);
    void showColdJunction(ReplyBytes reply);
    // Several devices answered one service frame.
    void showSeveralDevices();

  private:
    void connectControls();
    void readSettings();
    void writeSettings();
    void writeOffset();
    void lock();
    void unlock();
    void sendRequest(std::span<const std::uint8_t> frame, std::uint8_t code);
    // The typed number of the edit field as the device's signed 16-bit
    // register holds it, scaled by 10^decimals; false, after its box, when
    // it is none.
    bool typedRegister(int edit, int decimals, std::int16_t* value);
    // A temperature shown in a field and given to the trend.
    void showTemperature(int field, TrendSource source, ReplyBytes reply);
    // Which status request the next tick sends: 0 the measured value,
    // otherwise the cold junction. Stopping and starting the check goes on
    // from where it stopped.
    std::uint32_t statusToggle_ = 0;
};

}  // namespace rezuz
