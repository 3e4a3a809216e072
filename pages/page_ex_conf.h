// The bus polling page: the temperatures of every device found, three to a
// row of the polling list.
#pragma once

#include <QFont>
#include <array>
#include <cstdint>
#include <memory>

#include "link_ports.h"
#include "page.h"

class QTableWidget;

namespace Ui {
class PageExConfForm;
}

namespace rezuz {

class CPageExConf : public CPage {
    Q_OBJECT
  public:
    enum Id { kPollList = 1027 };
    // Rows of the list are this tall, as a 1 x 39 image list makes them.
    static constexpr int kRowHeight = 39;
    static constexpr int kColumns = 7;

    CPageExConf(PageHost& host, QWidget* parent);
    ~CPageExConf() override;

    // Grid, row height, doubled font, and the seven centred columns: an
    // empty one of width 0, then "Адр." (70) and "Темп °C" (147) three times.
    void preparePollList();
    // Selected in the tree: the addresses the last search found three to a
    // row, as many rows as they need and eight at least (the list scrolls),
    // polling from the first. The addresses are copied here, so a later
    // search cannot move a temperature under another device's label.
    void activate();
    QTableWidget* pollList() const { return list_; }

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
    void setTemperatureCell(int device, const QString& text);
    void advance();

    std::unique_ptr<Ui::PageExConfForm> ui_;
    QTableWidget* list_;
    // The addresses shown, as activation copied them.
    std::array<std::uint8_t, 256> polledAddresses_{};
    int polledCount_ = 0;
};

}  // namespace rezuz
