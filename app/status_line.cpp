#include "status_line.h"

#include <QHBoxLayout>

#include "cn_comm.h"
#include "reply_timing.h"

namespace rezuz {

namespace {

constexpr std::chrono::milliseconds kPortRefresh{1000};

QChar parityLetter(std::uint8_t parity) {
    switch (parity) {
        case LineState::kOddParity:
            return 'O';
        case LineState::kEvenParity:
            return 'E';
        case LineState::kMarkParity:
            return 'M';
        case LineState::kSpaceParity:
            return 'S';
        default:
            return 'N';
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
    refreshPort();
}

void StatusLine::refreshPort() {
    QString text = QString::fromUtf8(kPortClosed);
    if (!comm_.IsOpen()) {
        forgetOutcome();
    } else {
        text = QString::fromStdString(comm_.deviceName);
        if (text.startsWith(QStringLiteral("/dev/"))) {
            text.remove(0, 5);
        }
        const LineState& line = comm_.lineState;
        if (lineSettled_) {
            text += QStringLiteral(" %1 %2%3%4")
                        .arg(line.BaudRate)
                        .arg(line.ByteSize)
                        .arg(parityLetter(line.Parity))
                        .arg(line.StopBits == LineState::kTwoStopBits ? 2 : 1);
        }
    }
    if (port_->text() != text) {
        port_->setText(text);
    }
}

void StatusLine::portOpened() {
    lineSettled_ = false;
    forgetOutcome();
    refreshPort();
}

void StatusLine::lineSettled() {
    lineSettled_ = true;
    refreshPort();
}

void StatusLine::portClosed() {
    lineSettled_ = false;
    refreshPort();
}

void StatusLine::forgetOutcome() {
    awaiting_ = false;
    deadline_.stop();
    outcome_->clear();
}

void StatusLine::requestSent(std::span<const std::uint8_t> request) {
    refreshPort();
    if (!comm_.IsOpen()) {
        return;
    }
    const auto interval = std::chrono::milliseconds(comm_.timeouts.ReadIntervalTimeout);
    const auto wait = replyDeadline(request, comm_.lineState.BaudRate, interval);
    sentAt_ = std::chrono::steady_clock::now();
    awaiting_ = true;
    outcome_->setText(QString());
    deadline_.start(static_cast<int>(wait.count()));
}

void StatusLine::replySeen(std::chrono::steady_clock::time_point at, const QString& box) {
    if (!awaiting_) {
        return;
    }
    awaiting_ = false;
    deadline_.stop();
    if (!box.isEmpty()) {
        outcome_->setText(box);
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at - sentAt_).count();
    outcome_->setText(QStringLiteral("ответ за %1 мс").arg(std::max<long long>(ms, 0)));
}

// A reply that still comes is shown with its time.
void StatusLine::noReply() {
    outcome_->setText(QString::fromUtf8(kNoReply));
}

}  // namespace rezuz
