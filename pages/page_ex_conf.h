// The bus polling page: the temperatures of every device found, three to a
// row of the polling list.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "link_ports.h"
#include "page.h"

namespace rezuz {

class CPageExConf : public CPage {
  public:
    enum Id { kPollList = 1027 };
    // The list's seven columns: an empty one the host keeps at width 0, then
    // kAddressHeading and kTemperatureHeading for each device of a row.
    static constexpr int kColumns = 7;
    static constexpr char kAddressHeading[] = "Адр.";
    static constexpr char kTemperatureHeading[] = "Темп °C";

    CPageExConf(PageHost& host, Form& form);

    // Selected in the tree: the addresses the last search found three to a
    // row, as many rows as they need and eight at least (the list scrolls),
    // polling from the first. The addresses are copied here, so a later
    // search cannot move a temperature under another device's label.
    void activate();

    // One tick of the polling timer: while the page is selected and no
    // search scans, asks the next device for its temperature. A device that
    // left kMostMisses polls in a row unanswered is marked kSilent and the
    // cycle moves on; it is asked again on its next turn.
    void pollStep();

    // The worker's write: a poll reply (readReply, N = 2). It fills the
    // temperature cell of the device being polled only when it comes from
    // that device's address while its answer is awaited; returns whether it
    // did, and only then the cycle moves on.
    bool showPolledTemperature(ReplyBytes reply);

    static constexpr int kRows = 8;
    static constexpr int kDevicesPerRow = 3;
    static constexpr std::uint8_t kMostMisses = 3;
    static constexpr char kSilent[] = "---";

  private:
    void setTemperatureCell(int device, std::string_view text);
    void advance();

    // The addresses shown, as activation copied them.
    std::array<std::uint8_t, 256> polledAddresses_{};
    int polledCount_ = 0;
};

}  // namespace rezuz
