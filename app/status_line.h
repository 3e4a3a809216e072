// The status line at the bottom of the main window: the port and its
// settings, the outcome of the last request a page sent (status_text.h
// says what it shows and when), and the buttons that open the traffic and
// trend windows. It only looks: pendingRequest, the pages and the boxes
// stay as they are.
//
// Window thread only; the worker's side reaches it through replySeen,
// posted to this thread.
#pragma once

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <span>
#include <string_view>

#include "status_text.h"

namespace rezuz {

class CnComm;

class StatusLine : public QWidget {
    Q_OBJECT
  public:
    StatusLine(CnComm& port, QWidget* parent);

    // A page wrote request; the clock of its answer starts.
    void requestSent(std::span<const std::uint8_t> request);
    // The worker took a reply at `at` (steady clock) and had it handled;
    // box is the text of the box it brought, or empty.
    void replySeen(std::chrono::steady_clock::time_point at, std::string_view box);

    QString portText() const { return port_->text(); }
    QString outcomeText() const { return outcome_->text(); }
    // How long the last request may wait for its reply, in ms.
    int deadlineMs() const { return deadline_.interval(); }
    QPushButton* trafficButton() const { return traffic_; }
    QPushButton* trendButton() const { return trend_; }

    // Reads the port again: "ttyUSB0 9600 8N1", or "порт закрыт".
    void refreshPort();
    // The port panel's news (port_panel.h).
    void portOpened();
    void lineSettled();
    void portClosed();

  signals:
    void trafficRequested();
    void trendRequested();

  private:
    void noReply();
    void render();

    CnComm& comm_;
    StatusText text_;
    QLabel* port_;
    QLabel* outcome_;
    QPushButton* traffic_;
    QPushButton* trend_;
    QTimer deadline_;
    QTimer portRefresh_;
};

}  // namespace rezuz
