// The status line at the bottom of the main window: the port and its
// settings, the outcome of the last request a page sent, and the buttons
// that open the traffic and trend windows.
//
// The outcome is "ответ за N мс" once the worker has a reply for the
// request, the text of the box the reply brought instead, or "нет ответа"
// when the time a reply could take at the port's baud rate has passed
// (reply_timing.h). It only looks: pendingRequest, the pages and the boxes
// stay as they are. An outcome belongs to the port it came on: opening or
// closing the port forgets it. While "COM OK!" is open the port is shown by
// its name alone, as its line settings come after the box.
//
// Window thread only; the worker's side reaches it through replySeen,
// posted to this thread.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <span>

namespace rezuz {

class CnComm;

class StatusLine : public QWidget {
    Q_OBJECT
  public:
    static constexpr char kNoReply[] = "нет ответа";
    static constexpr char kPortClosed[] = "порт закрыт";

    StatusLine(CnComm& port, QWidget* parent);

    // A page wrote request; the clock of its answer starts.
    void requestSent(std::span<const std::uint8_t> request);
    // The worker took a reply at `at` (steady clock) and had it handled;
    // box is the text of the box it brought, or empty.
    void replySeen(std::chrono::steady_clock::time_point at, const QString& box);

    QString portText() const { return port_->text(); }
    QString outcomeText() const { return outcome_->text(); }
    // How long the last request may wait for its reply, in ms.
    int deadlineMs() const { return deadline_.interval(); }
    QPushButton* trafficButton() const { return traffic_; }
    QPushButton* trendButton() const { return trend_; }

    // The port's name and settings: "ttyUSB0 9600 8N1", or "порт закрыт".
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
    void forgetOutcome();

    CnComm& comm_;
    QLabel* port_;
    QLabel* outcome_;
    QPushButton* traffic_;
    QPushButton* trend_;
    QTimer deadline_;
    QTimer portRefresh_;
    std::chrono::steady_clock::time_point sentAt_{};
    bool awaiting_ = false;
    bool lineSettled_ = false;  // the open port's settings are its own
};

}  // namespace rezuz
