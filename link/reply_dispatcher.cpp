#include "reply_dispatcher.h"

#include <array>
#include <cstdint>

#include "frame_rules.h"
#include "frames.h"
#include "registers.h"
#include "request_codes.h"

namespace rezuz {

namespace {

constexpr const char* kWrongAddress = "Не тот adr";
constexpr const char* kReadRefused = "Ош.чт";
constexpr const char* kWriteRefused = "Ош.зп";
constexpr const char* kWriteNotConfirmed = "Ош.зап!";
constexpr const char* kWrongShape = "Ошибка!";

// Each test also makes sure the bytes an entry reads are there: a take can
// carry fewer bytes than the header names only when it was cut short.

// readReply: address, 0x03, N, N data bytes.
template <std::uint8_t N>
bool byteCountIs(ReplyBytes reply) {
    return reply.size() >= 3u + N && reply[2] == N;
}

bool lineParametersFit(ReplyBytes reply) {
    return byteCountIs<6>(reply) && reply[4] <= kMaxParityIndex && reply[8] <= kMaxBaudIndex;
}

// writeReply: only the low bytes of start (byte 3) and count (byte 5).
template <std::uint16_t Start, std::uint8_t Count>
bool writeNames(ReplyBytes reply) {
    return reply.size() >= 6 && reply[3] == Start && reply[5] == Count;
}

bool outputCalibrationNamed(ReplyBytes reply) {
    return writeNames<reg::kOutputCal4mA, 1>(reply) || writeNames<reg::kOutputCal20mA, 1>(reply);
}

// Service frame: AA L command payload AA.
bool settingsReplyFits(ReplyBytes reply) {
    return reply.size() >= service::kSettingsReplyLength &&
           reply[1] == service::kSettingsReplyLength &&
           reply[2] <= service::kMaxSettingsReplyCommand;
}

template <std::uint8_t Command>
bool floatReplyIs(ReplyBytes reply) {
    return reply.size() >= service::kFloatReplyLength && reply[1] == service::kFloatReplyLength &&
           reply[2] == Command;
}

struct CodeRule {
    RequestCode code;
    ReplyBranch branch;
    bool (*accepts)(ReplyBytes);
    void (PageReplies::*effect)(ReplyBytes);  // page entry on acceptance, or none
    const char* acceptedText;                 // box on acceptance, or none
    const char* rejectedText;                 // box otherwise, or none: ignored
};

using R = RequestCode;
using B = ReplyBranch;
using P = PageReplies;

// One row per request code: the reply branch it expects, the test, and
// what acceptance and rejection lead to.
constexpr std::array kRules = {
    CodeRule{R::ReadLine, B::ReadReply, lineParametersFit, &P::lineParametersRead, nullptr,
             kWrongShape},
    CodeRule{R::WriteLine, B::WriteReply, writeNames<reg::kParity, 3>, nullptr, "Связь OK!",
             kWriteNotConfirmed},
    CodeRule{R::ChangeAddress, B::WriteReply, writeNames<reg::kAddress, 1>, nullptr, "Адрес OK!",
             kWriteNotConfirmed},
    CodeRule{R::ReadSettings, B::ServiceFrame, settingsReplyFits, &P::measurementSettingsRead,
             nullptr, kWrongShape},
    CodeRule{R::WriteSettings, B::WriteReply,
             writeNames<service::kSettingsWriteAckStart, service::kSettingsWriteAckCount>, nullptr,
             "Конфиг OK!", kWriteNotConfirmed},
    CodeRule{R::PollRead, B::ReadReply, byteCountIs<2>, &P::polledTemperatureRead, nullptr,
             nullptr},
    CodeRule{R::StatusValue, B::ServiceFrame, floatReplyIs<service::kReadProcessValue>,
             &P::processValueRead, nullptr, nullptr},
    CodeRule{R::WriteOffset, B::WriteReply,
             writeNames<service::kOffsetWriteAckStart, service::kOffsetWriteAckCount>, nullptr,
             "Смещ OK", kWriteNotConfirmed},
    CodeRule{R::ReadAdc, B::ReadReply, byteCountIs<4>, &P::adcSampleRead, nullptr, nullptr},
    CodeRule{R::AdcZero, B::WriteReply, writeNames<reg::kAdcSample, 2>, &P::adcZeroConfirmed,
             nullptr, kWriteNotConfirmed},
    CodeRule{R::AdcSpan, B::WriteReply, writeNames<reg::kAdcSample, 2>, &P::adcSpanConfirmed,
             nullptr, kWriteNotConfirmed},
    CodeRule{R::ReadExcitation, B::ReadReply, byteCountIs<4>, &P::excitationRead, nullptr, nullptr},
    CodeRule{R::ReadColdJunction, B::ReadReply, byteCountIs<4>, &P::coldJunctionRead, nullptr,
             nullptr},
    CodeRule{R::CalibrateExcitation, B::WriteReply, writeNames<reg::kExcitation, 2>,
             &P::excitationCalibrated, nullptr, kWriteNotConfirmed},
    CodeRule{R::CorrectColdJunction, B::WriteReply, writeNames<reg::kColdJunction, 2>, nullptr,
             nullptr, kWriteNotConfirmed},
    CodeRule{R::Lock, B::WriteReply, writeNames<reg::kConfigLock, 1>, nullptr, "Блок!",
             kWriteNotConfirmed},
    CodeRule{R::Unlock, B::WriteReply, writeNames<reg::kConfigLock, 1>, nullptr, "Откр!",
             kWriteNotConfirmed},
    CodeRule{R::Force4mA, B::WriteReply, writeNames<reg::kForcedCurrent, 1>, &P::output4mAConfirmed,
             nullptr, kWriteNotConfirmed},
    CodeRule{R::Force20mA, B::WriteReply, writeNames<reg::kForcedCurrent, 1>,
             &P::output20mAConfirmed, nullptr, kWriteNotConfirmed},
    CodeRule{R::CalibrateOutput, B::WriteReply, outputCalibrationNamed, nullptr, nullptr,
             kWriteNotConfirmed},
    CodeRule{R::EndForcedCurrent, B::WriteReply, writeNames<reg::kForcedCurrent, 1>,
             &P::forcedCurrentEnded, nullptr, kWriteNotConfirmed},
    CodeRule{R::TestCurrent, B::WriteReply, writeNames<reg::kForcedCurrent, 1>,
             &P::testCurrentConfirmed, nullptr, kWriteNotConfirmed},
    CodeRule{R::StatusColdJunction, B::ServiceFrame, floatReplyIs<service::kReadColdJunction>,
             &P::coldJunctionStatusRead, nullptr, nullptr},
};

struct TakeView {
    ReplyBytes bytes;
    std::size_t unread() const { return bytes.size(); }
    std::uint8_t at(std::size_t k) const { return bytes[k]; }
};

// Replies that come one right after the other reach the worker in one take:
// true when the bytes behind the take's first frame make another whole one.
bool holdsAnotherReply(ReplyBytes reply) {
    const TakeView take{reply};
    if (framing::judgeEither(take) != framing::Verdict::Complete) {
        return false;
    }
    const std::size_t first = framing::completeLength(take);
    return reply.size() > first &&
           framing::judgeEither(TakeView{reply.subspan(first)}) == framing::Verdict::Complete;
}

bool isServiceCode(std::uint8_t pending) {
    for (const RequestCode code : {R::ReadSettings, R::WriteSettings, R::StatusValue,
                                   R::WriteOffset, R::StatusColdJunction}) {
        if (toByte(code) == pending) {
            return true;
        }
    }
    return false;
}

const CodeRule* findRule(std::uint8_t pending, ReplyBranch branch) {
    for (const CodeRule& rule : kRules) {
        if (toByte(rule.code) == pending && rule.branch == branch) {
            return &rule;
        }
    }
    return nullptr;
}

}  // namespace

void ReplyDispatcher::dispatch(ReplyBytes reply) {
    if (reply.empty()) {
        return;
    }
    const std::uint8_t pending = state_.pendingRequest.load();
    // Whichever address a second device's reply names, it is no answer of
    // the one device the page asks for.
    if (countReply(pending)) {
        return;
    }
    // By the frame's own length: bytes that came in behind it do not count
    // here, but a whole reply among them is another device's.
    if (startsWithServiceFrame(reply)) {
        handle(pending, ReplyBranch::ServiceFrame, reply);
    } else {
        dispatchModbus(reply);
    }
    if (holdsAnotherReply(reply)) {
        countReply(pending);
    }
}

void ReplyDispatcher::dispatchModbus(ReplyBytes reply) {
    const std::uint8_t pending = state_.pendingRequest.load();
    // An address change is answered from the old address; bus polling reads
    // one device after another.
    const bool accepted = reply[0] == state_.currentAddress.load() ||
                          pending == toByte(RequestCode::PollRead) ||
                          (reply.size() > 3 && reply[3] == reg::kAddress);
    if (!accepted) {
        show(kWrongAddress);
        return;
    }
    if (reply.size() < 2) {
        return;
    }
    switch (reply[1]) {
        case function::kReadHolding:
            handle(pending, ReplyBranch::ReadReply, reply);
            break;
        case function::kWriteMultiple:
            handle(pending, ReplyBranch::WriteReply, reply);
            break;
        case function::kReadRefused:
            show(kReadRefused);
            break;
        case function::kWriteRefused:
            show(kWriteRefused);
            break;
        default:
            break;
    }
}

void ReplyDispatcher::handle(std::uint8_t pending, ReplyBranch branch, ReplyBytes reply) {
    const CodeRule* rule = findRule(pending, branch);
    if (rule == nullptr) {
        return;
    }
    if (!rule->accepts(reply)) {
        show(rule->rejectedText);
        return;
    }
    if (rule->effect != nullptr) {
        (pages_.*(rule->effect))(reply);
    }
    show(rule->acceptedText);
}

bool ReplyDispatcher::countReply(std::uint8_t pending) {
    if (!isServiceCode(pending)) {
        return false;
    }
    // A new request, or another request code set without one, counts
    // afresh.
    const std::uint32_t request = state_.configRequests.load();
    if (request != countedRequest_ || pending != countedCode_) {
        countedRequest_ = request;
        countedCode_ = pending;
        repliesToRequest_ = 0;
    }
    if (++repliesToRequest_ == 2) {
        pages_.severalDevicesAnswered();
    }
    return repliesToRequest_ > 1;
}

void ReplyDispatcher::show(const char* text) {
    if (text != nullptr) {
        window_.showMessage(kWorkerCaption, text);
    }
}

}  // namespace rezuz
