// The dispatcher's table of request codes: for each code a reply it accepts
// and one it does not, and what each leads to.
#include <gtest/gtest.h>

#include "link_fakes.h"
#include "link_state.h"
#include "reply_dispatcher.h"
#include "request_codes.h"

namespace rezuz {
namespace {

using namespace rezuz::testing;
using R = RequestCode;

// Caption prefix that every expected message-box event in this file starts with; the text after it
// is the box text the dispatcher chose.
const std::string kBox = "box Отладка MB: ";
const std::string kWriteFailed = kBox + "Ош.зап!";

struct DispatchCase {
    const char* name;
    RequestCode pending;
    Frame reply;
    std::string outcome;  // the one event, or "" for nothing at all
};

// Address 1 is the current address in every row.
Frame wr(std::uint8_t start, std::uint8_t count) {
    // Write reply from address 1 echoing a start register and a count; each write code's accepted
    // pair sits next to a row that changes only one of the two, e.g. ChangeAddress takes wr(2, 1)
    // and refuses wr(2, 3).
    return writeReplyFrame(1, start, count);
}
// Read reply from address 1 around the given data bytes; the rows name these replies by their data
// length, 2, 4 or 6 bytes.
Frame rd(Frame data) {
    return readReplyFrame(1, std::move(data));
}
// Expected page event: the page method's name, a space, and the hex of the whole take, so a row
// also checks that the page got every byte, the stray one behind kProcessValueAndStray included.
std::string entry(const char* name, const Frame& reply) {
    return std::string(name) + " " + hex(reply);
}

// The accepted line read; the next two differ from it in one byte each and both lead to the error
// box, so those bytes are range-checked before any page sees them.
const Frame kLine = rd({0x00, 0x02, 0x00, 0x01, 0x00, 0x06});
const Frame kLineBaud7 = rd({0x00, 0x00, 0x00, 0x01, 0x00, 0x07});
const Frame kLineParity3 = rd({0x00, 0x03, 0x00, 0x01, 0x00, 0x00});
const Frame kTemperature = rd({0x00, 0xFA});
const Frame kFloat = rd({0x42, 0xC8, 0x06, 0x4C});
// Service frames, opening and closing with 0xAA; kSettingsShort is one byte shorter than kSettings
// and is refused with the error box.
const Frame kSettings = {0xAA, 0x09, 0x08, 0x00, 0x00, 0x00, 0x14, 0x05, 0xAA};
const Frame kSettingsShort = {0xAA, 0x08, 0x08, 0x00, 0x00, 0x14, 0x05, 0xAA};
// These two differ only in their third byte; StatusValue takes the first and StatusColdJunction
// the second, and each code drops the other's frame without an event.
const Frame kProcessValue = {0xAA, 0x08, 0x0D, 0x00, 0x00, 0xBC, 0x41, 0xAA};
const Frame kColdJunction = {0xAA, 0x08, 0x0B, 0x00, 0x00, 0xBC, 0x41, 0xAA};
// A take can carry bytes that came in behind the frame.
const Frame kProcessValueAndStray = {0xAA, 0x08, 0x0D, 0x00, 0x00, 0xBC, 0x41, 0xAA, 0x55};

// A write reply with another start or count always ends in the write-failure box; a wrong-shaped
// read reply gives the error box for ReadLine and ReadSettings but no event for the other read
// codes; CorrectColdJunction and CalibrateOutput confirm with no event at all.
const std::vector<DispatchCase> kCodeCases = {
    {"ReadLineAccepted", R::ReadLine, kLine, entry("lineParametersRead", kLine)},
    {"ReadLineBaudIndex7", R::ReadLine, kLineBaud7, kBox + "Ошибка!"},
    {"ReadLineParityIndex3", R::ReadLine, kLineParity3, kBox + "Ошибка!"},
    {"ReadLineByteCount2", R::ReadLine, kTemperature, kBox + "Ошибка!"},
    {"WriteLineConfirmed", R::WriteLine, wr(1, 3), kBox + "Связь OK!"},
    {"WriteLineOtherStart", R::WriteLine, wr(2, 3), kWriteFailed},
    {"ChangeAddressConfirmed", R::ChangeAddress, wr(2, 1), kBox + "Адрес OK!"},
    {"ChangeAddressOtherCount", R::ChangeAddress, wr(2, 3), kWriteFailed},
    {"ReadSettingsAccepted", R::ReadSettings, kSettings,
     entry("measurementSettingsRead", kSettings)},
    {"ReadSettingsLength8", R::ReadSettings, kSettingsShort, kBox + "Ошибка!"},
    {"WriteSettingsConfirmed", R::WriteSettings, wr(3, 4), kBox + "Конфиг OK!"},
    {"WriteSettingsOtherCount", R::WriteSettings, wr(3, 3), kWriteFailed},
    {"PollReadAccepted", R::PollRead, kTemperature, entry("polledTemperatureRead", kTemperature)},
    {"PollReadByteCount4Ignored", R::PollRead, kFloat, ""},
    {"StatusValueAccepted", R::StatusValue, kProcessValue,
     entry("processValueRead", kProcessValue)},
    {"StatusValueOtherCommandIgnored", R::StatusValue, kColdJunction, ""},
    {"StatusValueWithAStrayByteBehindIt", R::StatusValue, kProcessValueAndStray,
     entry("processValueRead", kProcessValueAndStray)},
    {"WriteOffsetConfirmed", R::WriteOffset, wr(4, 1), kBox + "Смещ OK"},
    {"WriteOffsetOtherStart", R::WriteOffset, wr(3, 1), kWriteFailed},
    {"ReadAdcAccepted", R::ReadAdc, kFloat, entry("adcSampleRead", kFloat)},
    {"ReadAdcByteCount2Ignored", R::ReadAdc, kTemperature, ""},
    {"AdcZeroConfirmed", R::AdcZero, wr(15, 2), entry("adcZeroConfirmed", wr(15, 2))},
    {"AdcZeroOtherStart", R::AdcZero, wr(13, 2), kWriteFailed},
    {"AdcSpanConfirmed", R::AdcSpan, wr(15, 2), entry("adcSpanConfirmed", wr(15, 2))},
    {"AdcSpanOtherCount", R::AdcSpan, wr(15, 1), kWriteFailed},
    {"ReadExcitationAccepted", R::ReadExcitation, kFloat, entry("excitationRead", kFloat)},
    {"ReadExcitationByteCount2Ignored", R::ReadExcitation, kTemperature, ""},
    {"ReadColdJunctionAccepted", R::ReadColdJunction, kFloat, entry("coldJunctionRead", kFloat)},
    {"ReadColdJunctionByteCount6Ignored", R::ReadColdJunction, kLine, ""},
    {"CalibrateExcitationConfirmed", R::CalibrateExcitation, wr(13, 2),
     entry("excitationCalibrated", wr(13, 2))},
    {"CalibrateExcitationOtherStart", R::CalibrateExcitation, wr(11, 2), kWriteFailed},
    {"CorrectColdJunctionConfirmedSilently", R::CorrectColdJunction, wr(11, 2), ""},
    {"CorrectColdJunctionCount1", R::CorrectColdJunction, wr(11, 1), kWriteFailed},
    {"LockConfirmed", R::Lock, wr(4, 1), kBox + "Блок!"},
    {"LockOtherStart", R::Lock, wr(7, 1), kWriteFailed},
    {"UnlockConfirmed", R::Unlock, wr(4, 1), kBox + "Откр!"},
    {"UnlockOtherCount", R::Unlock, wr(4, 2), kWriteFailed},
    {"Force4mAConfirmed", R::Force4mA, wr(7, 1), entry("output4mAConfirmed", wr(7, 1))},
    {"Force4mACount2", R::Force4mA, wr(7, 2), kWriteFailed},
    {"Force20mAConfirmed", R::Force20mA, wr(7, 1), entry("output20mAConfirmed", wr(7, 1))},
    {"Force20mAOtherStart", R::Force20mA, wr(4, 1), kWriteFailed},
    {"CalibrateOutputAt4mAConfirmedSilently", R::CalibrateOutput, wr(17, 1), ""},
    {"CalibrateOutputAt20mAConfirmedSilently", R::CalibrateOutput, wr(18, 1), ""},
    {"CalibrateOutputForcedCurrentRegister", R::CalibrateOutput, wr(7, 1), kWriteFailed},
    {"EndForcedCurrentConfirmed", R::EndForcedCurrent, wr(7, 1),
     entry("forcedCurrentEnded", wr(7, 1))},
    {"EndForcedCurrentOtherStart", R::EndForcedCurrent, wr(17, 1), kWriteFailed},
    {"TestCurrentConfirmed", R::TestCurrent, wr(7, 1), entry("testCurrentConfirmed", wr(7, 1))},
    {"TestCurrentOtherCount", R::TestCurrent, wr(7, 0), kWriteFailed},
    {"StatusColdJunctionAccepted", R::StatusColdJunction, kColdJunction,
     entry("coldJunctionStatusRead", kColdJunction)},
    {"StatusColdJunctionOtherCommandIgnored", R::StatusColdJunction, kProcessValue, ""},
    // Branches a code has no entry for are dropped without a message.
    {"WriteReplyWhileReadLinePending", R::ReadLine, wr(1, 3), ""},
    {"ServiceFrameWhileWriteSettingsPending", R::WriteSettings, kSettings, ""},
    {"ReadReplyWhileLockPending", R::Lock, kTemperature, ""},
    // Generic handling whatever is pending.
    {"ReplyFromAnotherAddress", R::WriteLine, writeReplyFrame(2, 1, 3), kBox + "Не тот adr"},
    {"AddressChangeReplyFromAnyAddress", R::ChangeAddress, writeReplyFrame(9, 2, 1),
     kBox + "Адрес OK!"},
    {"PollReplyFromAnyAddress", R::PollRead, readReplyFrame(9, {0x00, 0xFA}),
     entry("polledTemperatureRead", readReplyFrame(9, {0x00, 0xFA}))},
    {"RefusedRead", R::ReadSettings, withCrc({0x01, 0x83, 0x02}), kBox + "Ош.чт"},
    {"RefusedWrite", R::PollRead, withCrc({0x01, 0x90, 0x02}), kBox + "Ош.зп"},
    {"UnknownFunctionDropped", R::ReadLine, withCrc({0x01, 0x04, 0x02, 0x00, 0x00}), ""},
};

class CodeTable : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(CodeTable, Dispatch) {
    const DispatchCase& row = GetParam();
    EventLog log;
    LinkState state;
    // Address 1 matches what wr and rd put in the replies, so only the rows that build frames from
    // addresses 2 or 9 exercise the address check.
    state.currentAddress = 1;
    state.pendingRequest = toByte(row.pending);
    RecordingWindow window(log);
    RecordingPages pages(log);
    ReplyDispatcher dispatcher(state, window, pages);

    dispatcher.dispatch(row.reply);

    const std::vector<std::string> expected =
        row.outcome.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.outcome};
    EXPECT_EQ(log.events(), expected);
    // The second-reply test below relies on this: each take after the first is still judged
    // against the same pending code.
    EXPECT_EQ(state.pendingRequest, toByte(row.pending)) << "the dispatcher never changes it";
}

INSTANTIATE_TEST_SUITE_P(RequestCodes, CodeTable, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Takes shorter than the layout they claim (cut by a reset or the take's
// bound) must neither reach a page nor read past the bytes. A service frame
// whose L points past the take is no service frame: it goes the Modbus way,
// from address AA.
TEST(ReplyDispatcher, ShortTakesReachNoPage) {
    EventLog log;
    LinkState state;
    RecordingWindow window(log);
    RecordingPages pages(log);
    ReplyDispatcher dispatcher(state, window, pages);
    const std::vector<std::pair<RequestCode, Frame>> cuts = {
        {R::ReadLine, {0x01, 0x03, 0x06, 0x00, 0x01}}, {R::ReadSettings, {0xAA, 0x09, 0x01, 0xAA}},
        {R::StatusValue, {0xAA, 0x08, 0x0D, 0xAA}},    {R::PollRead, {0x01, 0x03, 0x02, 0x00}},
        {R::AdcZero, {0x01, 0x10, 0x00, 0x0F}},
    };
    // One state and dispatcher serve every take, so the pending code is set anew each time and
    // nothing else is reset between takes.
    for (const auto& [code, bytes] : cuts) {
        state.pendingRequest = toByte(code);
        dispatcher.dispatch(bytes);
    }
    dispatcher.dispatch({});
    // Six takes give four events: the error box for the cut line read, the wrong-address box for
    // each cut service frame, and the write-failure box for the cut ADC zero reply; the cut poll
    // read and the empty take add nothing.
    EXPECT_EQ(log.events(), (std::vector<std::string>{kBox + "Ошибка!", kBox + "Не тот adr",
                                                      kBox + "Не тот adr", kWriteFailed}));
}

// Every device on the line answers a service frame: the first reply goes its
// way, a second one is reported once and changes nothing, and the next
// request counts afresh. Modbus requests are never counted.
TEST(ReplyDispatcher, ASecondReplyToOneServiceFrameIsReportedNotShown) {
    EventLog log;
    LinkState state;
    state.currentAddress = 1;
    RecordingWindow window(log);
    RecordingPages pages(log);
    ReplyDispatcher dispatcher(state, window, pages);
    const Frame kOtherSettings = {0xAA, 0x09, 0x03, 0x00, 0x00, 0x00, 0x64, 0x05, 0xAA};
    // Bumps configRequests and sets the pending code for every code, Lock included, yet both Lock
    // replies still show their box.
    auto send = [&](RequestCode code) {
        state.configRequests.fetch_add(1);
        state.pendingRequest = toByte(code);
    };

    // Three replies to one settings read: the first reaches the page, the second is reported as
    // severalDevicesAnswered, and the third adds nothing.
    send(R::ReadSettings);
    for (const Frame& reply : {kSettings, kOtherSettings, kSettings}) {
        dispatcher.dispatch(reply);
    }
    // A new request counts afresh: the confirm from address 1 shows its box, and the same confirm
    // from address 2 is reported as another device's answer, not as the wrong-address box.
    send(R::WriteSettings);
    dispatcher.dispatch(wr(3, 4));
    dispatcher.dispatch(writeReplyFrame(2, 3, 4));
    // Replies that came right after each other arrive in one take; a stray
    // byte behind a reply is no reply.
    send(R::ReadSettings);
    // Two back-to-back frames in one take: the page gets the whole take once, then the second
    // frame is reported.
    Frame both = kSettings;
    both.insert(both.end(), kOtherSettings.begin(), kOtherSettings.end());
    dispatcher.dispatch(both);
    send(R::StatusValue);
    // The stray byte behind this frame is not taken for a second reply, so only the page event
    // follows.
    dispatcher.dispatch(kProcessValueAndStray);
    // Both identical Lock confirms show the box; no severalDevicesAnswered follows for this code.
    send(R::Lock);
    dispatcher.dispatch(wr(4, 1));
    dispatcher.dispatch(wr(4, 1));

    EXPECT_EQ(
        log.events(),
        (std::vector<std::string>{
            entry("measurementSettingsRead", kSettings), "severalDevicesAnswered",
            kBox + "Конфиг OK!", "severalDevicesAnswered", entry("measurementSettingsRead", both),
            "severalDevicesAnswered", entry("processValueRead", kProcessValueAndStray),
            kBox + "Блок!", kBox + "Блок!"}));
}

}  // namespace
}  // namespace rezuz
