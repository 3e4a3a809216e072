/*
 * A widget that shows what StatusText computes. Each piece of news first updates StatusText with a
 * fresh PortView read from CnComm, then render copies the two texts into the labels. deadline_ is
 * started with the wait that requestSent returns. When it fires, noReply marks the request
 * unanswered, and render stops the timer once no reply is awaited any more. portRefresh_ rereads
 * the port every second, because a port can close without news from the panel. The two buttons
 * only re-emit their clicks as signals.
 */
#include "status_line.h"

#include <QHBoxLayout>

#include "cn_comm.h"
#include "utf8_text.h"

namespace rezuz {

namespace {

// A pulled adapter closes the port without news from the port panel.
constexpr std::chrono::milliseconds kPortRefresh{1000};

// The label is written only when its text differs.
void setIfChanged(QLabel* label, const std::string& utf8) {
    const QString text = fromUtf8(utf8);
    if (label->text() != text) {
        label->setText(text);
    }
}

}  // namespace

StatusLine::StatusLine(CnComm& port, QWidget* parent)
    : QWidget(parent),
      comm_(port),
      port_(new QLabel(this)),
      outcome_(new QLabel(this)),
      traffic_(new QPushButton(QStringLiteral("Обмен…"), this)),
      trend_(new QPushButton(QStringLiteral("Тренд…"), this)) {
    setObjectName(QStringLiteral("statusLine"));
    port_->setObjectName(QStringLiteral("statusPort"));
    outcome_->setObjectName(QStringLiteral("statusOutcome"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(port_);
    layout->addSpacing(16);
    layout->addWidget(outcome_, 1);
    layout->addWidget(traffic_);
    layout->addWidget(trend_);
    // Not auto-default, so Enter in the window does not press them.
    traffic_->setAutoDefault(false);
    trend_->setAutoDefault(false);
    traffic_->setToolTip(QStringLiteral("Ctrl+L"));
    connect(traffic_, &QPushButton::clicked, this, &StatusLine::trafficRequested);
    connect(trend_, &QPushButton::clicked, this, &StatusLine::trendRequested);

    deadline_.setSingleShot(true);
    // Never before the computed time.
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &StatusLine::noReply);
    portRefresh_.setInterval(kPortRefresh);
    connect(&portRefresh_, &QTimer::timeout, this, &StatusLine::refreshPort);
    portRefresh_.start();
    // The port label is filled at once instead of after the first tick.
    refreshPort();
}

void StatusLine::render() {
    setIfChanged(port_, text_.portText());
    setIfChanged(outcome_, text_.outcomeText());
    // A reply, or a closed port, ends the wait before the timer fires.
    if (!text_.awaitingReply()) {
        deadline_.stop();
    }
}

void StatusLine::refreshPort() {
    text_.showPort(viewOf(comm_));
    render();
}

void StatusLine::portOpened() {
    text_.portOpened(viewOf(comm_));
    render();
}

void StatusLine::lineSettled() {
    text_.lineSettled(viewOf(comm_));
    render();
}

void StatusLine::portClosed() {
    text_.portClosed(viewOf(comm_));
    render();
}

void StatusLine::requestSent(std::span<const std::uint8_t> request) {
    const auto wait = text_.requestSent(request, viewOf(comm_), std::chrono::steady_clock::now());
    // No wait means the port was closed, and no timer is started.
    if (wait) {
        deadline_.start(static_cast<int>(wait->count()));
    }
    render();
}

void StatusLine::replySeen(std::chrono::steady_clock::time_point at, std::string_view box) {
    text_.replySeen(at, box);
    render();
}

void StatusLine::noReply() {
    text_.deadlinePassed();
    render();
}

}  // namespace rezuz
