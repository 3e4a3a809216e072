// The page logic over a recording form and host: what each request button
// sends, the checks that refuse it, and what a reply writes into the
// controls. No toolkit and no display: the window hosts are tested with
// their real controls elsewhere.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "frames.h"
#include "hex.h"
#include "page_com.h"
#include "page_config.h"
#include "page_cur_cal.h"
#include "page_ex_conf.h"
#include "page_loop_cal.h"
#include "page_sample_cal.h"
#include "recording_form.h"
#include "registers.h"
#include "request_codes.h"
#include "unlock_code.h"

using namespace rezuz;
using rezuz::test::hex;
using rezuz::testing::RecordingForm;
using rezuz::testing::RecordingHost;

namespace {

using ByteList = std::vector<std::uint8_t>;

// Copies a built Frame into a byte vector so it compares directly with the byte vectors the
// recording host keeps in sent.
ByteList bytesOf(const Frame& frame) {
    return {frame.begin(), frame.end()};
}

// Wires one page to a fresh recording host and form. Host and form are declared before page, so
// both exist when the page takes them by reference.
template <class Page>
struct PageOnForm {
    RecordingHost host;
    RecordingForm form;
    Page page{host, form};

    // Address 5 lies inside 1..247, so Modbus requests pass the address check unless a test
    // changes it; the expected frames below are built for address 5.
    PageOnForm() { host.state.setCurrentAddress(5); }
    // The request code that the last accepted send left behind, compared against toByte of a
    // RequestCode.
    std::uint8_t pending() const { return host.state.pendingRequest.load(); }
};

}  // namespace

// Every request button refuses while a search scans or the status check
// runs; the Modbus ones also for an address outside 1..247. A refusal
// shows its box, owned by the page, and sends nothing.
struct RefusalCase {
    const char* name;
    // Builds the page behind the CPage base, so one table can drive the buttons of five page
    // types.
    std::function<std::unique_ptr<CPage>(RecordingHost&, RecordingForm&)> make;
    int button;
    bool addressed;  // a Modbus request to the current address
};

// The factory stored in each RefusalCase; each page type gets its own instantiation.
template <class Page>
std::unique_ptr<CPage> make(RecordingHost& host, RecordingForm& form) {
    return std::make_unique<Page>(host, form);
}

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithItsBoxAndSendsNothing) {
    const RefusalCase& c = GetParam();
    // Each blocker pairs the box text a refusal must show with the state change that causes it.
    struct Blocker {
        const char* box;
        std::function<void(LinkState&)> set;
    };
    std::vector<Blocker> blockers = {
        {kSearchRunning, [](LinkState& s) { s.searchBusy.store(1); }},
        {kStatusRunning, [](LinkState& s) { s.statusPolling.store(1); }},
    };
    // Only addressed requests get the two address blockers, 0 and 248, the nearest values on
    // either side of 1..247. The others still refuse for a running search or status check.
    if (c.addressed) {
        blockers.push_back({kAddressOutOfRange, [](LinkState& s) { s.setCurrentAddress(0); }});
        blockers.push_back({kAddressOutOfRange, [](LinkState& s) { s.setCurrentAddress(248); }});
    }
    // A fresh host and form for each blocker, so exactly one box and an empty send list can be
    // expected each time.
    for (const Blocker& blocker : blockers) {
        RecordingHost host;
        RecordingForm form;
        host.state.setCurrentAddress(5);
        const auto page = c.make(host, form);
        // The blocker is applied after the page is built and address 5 is set, so the refusal
        // comes from the check made on the click.
        blocker.set(host.state);
        form.click(c.button);
        EXPECT_TRUE(host.sent.empty()) << blocker.box;
        ASSERT_EQ(host.boxes.size(), 1u) << blocker.box;
        EXPECT_EQ(host.boxes[0].text, blocker.box);
        EXPECT_EQ(host.boxes[0].caption, kProgramName);
        // The box must belong to the page that refused; the search stop test expects nullptr for
        // the main window's box instead.
        EXPECT_EQ(host.boxes[0].page, page.get());
    }
}

// Each case's test name is its name field, as returned by the last lambda.
INSTANTIATE_TEST_SUITE_P(
    EveryRequestButton, RefusalTest,
    ::testing::Values(
        RefusalCase{"read_line", make<CPageCOM>, CPageCOM::kReadLine, true},
        RefusalCase{"write_line", make<CPageCOM>, CPageCOM::kWriteLine, true},
        RefusalCase{"read_settings", make<CPageConfig>, CPageConfig::kReadSettings, false},
        RefusalCase{"write_offset", make<CPageConfig>, CPageConfig::kWriteOffset, false},
        RefusalCase{"lock", make<CPageConfig>, CPageConfig::kLock, true},
        RefusalCase{"read_adc", make<CPageSampleCal>, CPageSampleCal::kRead, true},
        RefusalCase{"adc_zero", make<CPageSampleCal>, CPageSampleCal::kZero, true},
        RefusalCase{"read_excitation", make<CPageCurCal>, CPageCurCal::kReadResistance, true},
        RefusalCase{"correct_cold_junction", make<CPageCurCal>, CPageCurCal::kCorrect, true},
        RefusalCase{"force_4ma", make<CPageLoopCal>, CPageLoopCal::kForce4mA, true},
        RefusalCase{"end_current", make<CPageLoopCal>, CPageLoopCal::kEndCurrent, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ModbusPage, RequestsGoToTheAddressTypedOrChosen) {
    PageOnForm<CPageCOM> p;
    // fillCombos fills the parity and baud lists that choose picks from below.
    p.page.fillCombos();
    // The typed text decides the target, not the address 5 held in the state: the read goes to 17.
    p.form.type(CPageCOM::kCurrentAddress, "17");
    p.form.click(CPageCOM::kReadLine);
    ASSERT_EQ(p.host.sent.size(), 1u);
    EXPECT_EQ(p.host.sent[0], bytesOf(readLineRequest(17)));
    EXPECT_EQ(p.pending(), toByte(RequestCode::ReadLine));

    // Parity "Чет" and 19200 from their lists.
    p.form.choose(CPageCOM::kParity, 2);
    p.form.choose(CPageCOM::kBaud, 3);
    p.form.click(CPageCOM::kWriteLine);
    // writeLineRequest takes the address and the two list indexes, here parity 2 and baud 3.
    EXPECT_EQ(p.host.sent.back(), bytesOf(writeLineRequest(17, 2, 3)));

    // Text that names no address makes every Modbus request refuse.
    p.form.type(CPageCOM::kCurrentAddress, "x1");
    p.form.click(CPageCOM::kReadLine);
    // Still two sends, one for each earlier click; the refused read adds only its box.
    EXPECT_EQ(p.host.sent.size(), 2u);
    EXPECT_EQ(p.host.boxTexts(), std::vector<std::string>{kAddressOutOfRange});

    // Typed over the parity list: nothing is selected.
    p.form.type(CPageCOM::kCurrentAddress, "1");
    p.form.type(CPageCOM::kParity, "Чет?");
    p.form.click(CPageCOM::kWriteLine);
    EXPECT_EQ(p.host.boxTexts().back(), kNothingSelected);
    EXPECT_EQ(p.host.sent.size(), 2u);
}

TEST(ModbusPage, ALineWriteOverAServersRawLineSaysTheServerMustFollow) {
    PageOnForm<CPageCOM> p;
    p.page.fillCombos();
    // After fillCombos the lists already have a selection, so this first write is sent without any
    // box.
    p.form.click(CPageCOM::kWriteLine);
    EXPECT_TRUE(p.host.boxes.empty());
    p.host.serverLine = true;
    // With the server's line set, the write is still sent, as the count of two shows, and a single
    // warning box follows.
    p.form.click(CPageCOM::kWriteLine);
    EXPECT_EQ(p.host.sent.size(), 2u);
    EXPECT_EQ(p.host.boxTexts(), std::vector<std::string>{kServerKeepsLine});
}

TEST(ModbusPage, AddressChangeChecksBothAddressesAndListsTheNewOneInOrder) {
    PageOnForm<CPageCOM> p;
    p.page.fillCombos();
    for (const char* found : {"3", "9"}) {
        // These are addresses found by a search. The list already holds "1" before these appends,
        // as the final order shows.
        p.form.appendEntry(CPageCOM::kCurrentAddress, found);
    }
    // 248 is one past the last Modbus address, so the change is refused before anything is sent.
    p.form.setText(CPageCOM::kNewAddress, "248");
    p.form.click(CPageCOM::kChangeAddress);
    EXPECT_EQ(p.host.boxTexts(), std::vector<std::string>{kAddressOutOfRange});
    EXPECT_TRUE(p.host.sent.empty());

    p.form.setText(CPageCOM::kNewAddress, "5");
    p.form.click(CPageCOM::kChangeAddress);
    ASSERT_EQ(p.host.sent.size(), 1u);
    // changeAddressRequest gets the current address 5 and the new one, which is also 5 here.
    EXPECT_EQ(p.host.sent[0], bytesOf(changeAddressRequest(5, 5)));
    EXPECT_EQ(p.form.entries(CPageCOM::kCurrentAddress),
              (std::vector<std::string>{"1", "3", "5", "9"}));
    EXPECT_EQ(p.form.currentEntry(CPageCOM::kCurrentAddress), 2);
    EXPECT_EQ(p.host.state.currentAddress.load(), 5);
}

TEST(ModbusPage, SearchButtonCyclesAndStopReportsWhatWasFound) {
    PageOnForm<CPageCOM> p;
    // Starting a search clears the found list once and sends its first probe, a temperature read
    // of address 1.
    p.form.click(CPageCOM::kSearch);
    EXPECT_EQ(p.form.text(CPageCOM::kSearch), "Пауза");
    EXPECT_EQ(p.host.listClears, 1);
    ASSERT_EQ(p.host.sent.size(), 1u);
    EXPECT_EQ(p.host.sent[0], bytesOf(readTemperatureRequest(1)));
    // The second click pauses the search by clearing searchBusy; the third resumes it by setting
    // searchBusy again.
    p.form.click(CPageCOM::kSearch);
    EXPECT_EQ(p.form.text(CPageCOM::kSearch), "Продолжить");
    EXPECT_EQ(p.host.state.searchBusy.load(), 0);
    p.form.click(CPageCOM::kSearch);
    EXPECT_EQ(p.host.state.searchBusy.load(), 1);

    // The count in the stop box comes from foundCount: 3 gives the text checked below.
    p.host.state.foundCount.store(3);
    p.form.click(CPageCOM::kStop);
    EXPECT_EQ(p.form.text(CPageCOM::kSearch), "Поиск");
    ASSERT_EQ(p.host.boxes.size(), 1u);
    EXPECT_EQ(p.host.boxes[0].text, "Найдено: 3 устр.");
    EXPECT_EQ(p.host.boxes[0].page, nullptr);  // the main window's box
    // Stopping also posts a refresh message for the Modbus page to the host.
    ASSERT_EQ(p.host.posted.size(), 1u);
    EXPECT_EQ(p.host.posted[0].message, static_cast<std::uint32_t>(RefreshMessage::ModbusPage));
    // Stop with no search running does nothing.
    p.form.click(CPageCOM::kStop);
    EXPECT_EQ(p.host.boxes.size(), 1u);
}

TEST(ModbusPage, FoundAddressesLeaveNoSelectionButShowWhereRequestsGo) {
    PageOnForm<CPageCOM> p;
    p.page.fillCombos();
    // Clearing the list keeps the combo's edit text at the current address 5.
    p.page.clearFoundAddresses();
    EXPECT_EQ(p.form.text(CPageCOM::kCurrentAddress), "5");
    p.page.insertFoundAddress(0, "7");
    p.page.insertFoundAddress(1, "9");
    EXPECT_EQ(p.form.entries(CPageCOM::kCurrentAddress), (std::vector<std::string>{"7", "9"}));
    // Inserted entries leave the selection at -1, so the edit text still shows 5 and not the first
    // found address.
    EXPECT_EQ(p.form.currentEntry(CPageCOM::kCurrentAddress), -1);
    EXPECT_EQ(p.form.text(CPageCOM::kCurrentAddress), "5");
}

TEST(ModbusPage, LineParametersReplySelectsParityAndBaud) {
    PageOnForm<CPageCOM> p;
    p.page.fillCombos();
    // 05 03 06, parity index 2 in byte 4, baud index 4 in byte 8.
    const ByteList reply = hex("05 03 06 00 02 00 05 00 04 00 00");
    p.page.showLineParameters(reply);
    EXPECT_EQ(p.form.currentEntry(CPageCOM::kParity), 2);
    EXPECT_EQ(p.form.currentEntry(CPageCOM::kBaud), 4);
}

TEST(ConfigPage, TypedNumbersAreCheckedBeforeAWrite) {
    struct Case {
        const char* low;
        const char* high;
        const char* box;  // nullptr: sent
    };
    // The cases show that a comma decimal separator ("-50,0") and an exponent ("1e2") both parse,
    // that text which is no number gets kNotANumber, and that 40000 gets kOutOfRange.
    for (const Case& c : {Case{"-50", "150", nullptr}, Case{"abc", "150", kNotANumber},
                          Case{"-50", "40000", kOutOfRange}, Case{"-50,0", "1e2", nullptr}}) {
        PageOnForm<CPageConfig> p;
        p.page.fillCombos();
        // Input type 3 is chosen first. The case after the loop leaves the type unchosen and gets
        // kNothingSelected.
        p.form.choose(CPageConfig::kInputType, 3);
        p.form.type(CPageConfig::kLow, c.low);
        p.form.type(CPageConfig::kHigh, c.high);
        p.form.click(CPageConfig::kWriteSettings);
        if (c.box == nullptr) {
            EXPECT_TRUE(p.host.boxes.empty()) << c.low << " " << c.high;
            ASSERT_EQ(p.host.sent.size(), 1u);
            EXPECT_EQ(p.pending(), toByte(RequestCode::WriteSettings));
        } else {
            EXPECT_EQ(p.host.boxTexts(), std::vector<std::string>{c.box}) << c.low << " " << c.high;
            EXPECT_TRUE(p.host.sent.empty());
        }
    }
    PageOnForm<CPageConfig> none;
    none.page.fillCombos();
    none.form.click(CPageConfig::kWriteSettings);
    EXPECT_EQ(none.host.boxTexts(), std::vector<std::string>{kNothingSelected});
}

TEST(ConfigPage, RepliesFillTheFieldsAndTheTrend) {
    PageOnForm<CPageConfig> p;
    p.page.fillCombos();
    // Type 3, range -50..150, little-endian.
    p.page.showSettings(hex("AA 09 03 03 CE FF 96 00 AA"));
    EXPECT_EQ(p.form.currentEntry(CPageConfig::kInputType), 3);
    EXPECT_EQ(p.form.text(CPageConfig::kLow), "-50.0");
    EXPECT_EQ(p.form.text(CPageConfig::kHigh), "150.0");
    // 23.4 as a little-endian float.
    p.page.showProcessValue(hex("AA 08 0D 33 33 BB 41 AA"));
    EXPECT_EQ(p.form.text(CPageConfig::kProcessValue), "23.4");
    // Each process value also goes once to the host's trend, tagged ProcessValue. EXPECT_NEAR is
    // used because 23.4 has no exact float.
    ASSERT_EQ(p.host.shown.size(), 1u);
    EXPECT_EQ(p.host.shown[0].source, TrendSource::ProcessValue);
    EXPECT_NEAR(p.host.shown[0].degrees, 23.4, 1e-5);
}

TEST(ConfigPage, StatusCheckAlternatesAndStopsWhenSeveralDevicesAnswer) {
    PageOnForm<CPageConfig> p;
    // Before the start button is pressed, a step sends nothing.
    p.page.statusStep();
    EXPECT_TRUE(p.host.sent.empty());
    p.form.click(CPageConfig::kStatusStart);
    // Two steps after start send one request each: the process value first, then the cold-junction
    // status.
    p.page.statusStep();
    p.page.statusStep();
    ASSERT_EQ(p.host.sent.size(), 2u);
    EXPECT_EQ(p.host.sent[0], bytesOf(processValueRequest()));
    EXPECT_EQ(p.host.sent[1], bytesOf(coldJunctionStatusRequest()));
    // A several-devices reply clears statusPolling and shows its box, and the step after it sends
    // nothing more.
    p.page.showSeveralDevices();
    EXPECT_EQ(p.host.state.statusPolling.load(), 0);
    EXPECT_EQ(p.host.boxTexts(), std::vector<std::string>{kSeveralDevices});
    p.page.statusStep();
    EXPECT_EQ(p.host.sent.size(), 2u);
}

TEST(ConfigPage, UnlockSendsTheCodeOfItsSettingOrRefusesABadOne) {
    PageOnForm<CPageConfig> p;
    ::setenv(kUnlockCodeSetting, "1234", 1);
    p.form.click(CPageConfig::kUnlock);
    ASSERT_EQ(p.host.sent.size(), 1u);
    EXPECT_EQ(p.host.sent[0], bytesOf(unlockRequest(5, 0x1234)));
    ::setenv(kUnlockCodeSetting, "12g", 1);
    p.form.click(CPageConfig::kUnlock);
    EXPECT_EQ(p.host.sent.size(), 1u);
    EXPECT_EQ(p.host.boxTexts(), std::vector<std::string>{kBadUnlockCode});
    ::unsetenv(kUnlockCodeSetting);
}

TEST(PollingPage, ListsTheFoundDevicesAndPollsEachInTurn) {
    PageOnForm<CPageExConf> p;
    const std::vector<std::uint8_t> found = {3, 7, 9, 12};
    for (std::size_t k = 0; k < found.size(); ++k) {
        p.host.state.foundAddresses[k].store(found[k]);
    }
    p.host.state.foundCount.store(static_cast<std::uint8_t>(found.size()));
    p.host.state.busPollingActive.store(1);
    p.page.activate();
    // With four devices the list still has kRows rows. Each row holds three devices, each an
    // address column followed by its value column: 3 sits in column 1, 7 in column 3, 9 in column
    // 5, and 12 starts row 1.
    EXPECT_EQ(p.form.rowCount(CPageExConf::kPollList), CPageExConf::kRows);
    EXPECT_EQ(p.form.cellText(CPageExConf::kPollList, 0, 1), "3");
    EXPECT_EQ(p.form.cellText(CPageExConf::kPollList, 0, 5), "9");
    EXPECT_EQ(p.form.cellText(CPageExConf::kPollList, 1, 1), "12");

    // The cycle begins at the first found address, 3.
    p.page.pollStep();
    EXPECT_EQ(p.host.sent.back(), bytesOf(readTemperatureRequest(3)));
    // A reply from another address fills nothing.
    EXPECT_FALSE(p.page.showPolledTemperature(hex("07 03 02 00 E9 00 00")));
    // 0x00E9 is 233 tenths, shown as 23.3 in column 2, the value column beside address 3.
    EXPECT_TRUE(p.page.showPolledTemperature(hex("03 03 02 00 E9 00 00")));
    EXPECT_EQ(p.form.cellText(CPageExConf::kPollList, 0, 2), "23.3");
    p.page.pollStep();
    EXPECT_EQ(p.host.sent.back(), bytesOf(readTemperatureRequest(7)));
    // Device 7 stays silent: after kMostMisses steps it shows "---" and
    // the cycle moves on to 9.
    for (int step = 0; step < CPageExConf::kMostMisses; ++step) {
        p.page.pollStep();
    }
    // Column 4 is the value column of device 7.
    EXPECT_EQ(p.form.cellText(CPageExConf::kPollList, 0, 4), CPageExConf::kSilent);
    EXPECT_EQ(p.host.sent.back(), bytesOf(readTemperatureRequest(9)));
}

TEST(PollingPage, AFullBusGetsARowForEveryThreeDevices) {
    PageOnForm<CPageExConf> p;
    for (int k = 0; k < 247; ++k) {
        p.host.state.foundAddresses[k].store(static_cast<std::uint8_t>(k + 1));
    }
    p.host.state.foundCount.store(247);
    p.page.activate();
    // 247 devices at three per row need 83 rows: 82 full rows hold 246 devices, and row 82 starts
    // with address 247.
    EXPECT_EQ(p.form.rowCount(CPageExConf::kPollList), 83);
    EXPECT_EQ(p.form.cellText(CPageExConf::kPollList, 82, 1), "247");
}

TEST(LoopCalPage, GroupsAndTheCustomCurrentSelection) {
    PageOnForm<CPageLoopCal> p;
    // At the start the calibration group is enabled and "3.9 mA" checked.
    EXPECT_TRUE(p.form.at(CPageLoopCal::kForce4mA).enabled);
    EXPECT_FALSE(p.form.at(CPageLoopCal::kTest).enabled);
    EXPECT_TRUE(p.form.checked(CPageLoopCal::kFirstPreset));
    // kToTest swaps the enabled group: the force button goes off, and the test and end-current
    // buttons come on.
    p.form.click(CPageLoopCal::kToTest);
    EXPECT_FALSE(p.form.at(CPageLoopCal::kForce4mA).enabled);
    EXPECT_TRUE(p.form.at(CPageLoopCal::kTest).enabled);
    EXPECT_TRUE(p.form.at(CPageLoopCal::kEndCurrent).enabled);

    // Focus in the custom current unchecks every preset; a test then sends
    // the typed current.
    p.form.focus(CPageLoopCal::kCustomCurrent);
    for (int i = 0; i < CPageLoopCal::kPresetCount; ++i) {
        EXPECT_FALSE(p.form.checked(CPageLoopCal::kFirstPreset + i)) << i;
    }
    p.form.type(CPageLoopCal::kCustomCurrent, "10.5");
    p.form.click(CPageLoopCal::kTest);
    ASSERT_EQ(p.host.sent.size(), 1u);
    // The typed milliamps are sent multiplied by 1000: 10.5 becomes 10500.
    EXPECT_EQ(p.host.sent[0], bytesOf(forceCurrentRequest(5, 10500)));

    // A preset chosen by the user wins over the custom current.
    p.form.setChecked(CPageLoopCal::kFirstPreset + 3, true);
    p.form.click(CPageLoopCal::kTest);
    EXPECT_EQ(p.host.sent.back(), bytesOf(forceCurrentRequest(5, 12000)));
    EXPECT_EQ(p.page.testCurrentIndex(), 3);
}

TEST(LoopCalPage, AMeasurementGoesOnlyToAConfirmedPointOfTheSameAddress) {
    PageOnForm<CPageLoopCal> p;
    p.form.type(CPageLoopCal::kActualCurrent, "4.012");
    // No point is confirmed yet, so the measurement is refused with a box and nothing is sent.
    p.form.click(CPageLoopCal::kCalibrate);
    EXPECT_EQ(p.host.boxTexts(), std::vector<std::string>{"Не 4/20 мА!"});
    EXPECT_TRUE(p.host.sent.empty());

    p.form.click(CPageLoopCal::kForce4mA);
    // The device confirms the 4 mA point. Only then does Calibrate send the typed 4.012 mA as 4012
    // to the 4 mA calibration register.
    p.page.pointConfirmed(4);
    p.form.click(CPageLoopCal::kCalibrate);
    EXPECT_EQ(p.host.sent.back(), bytesOf(outputCalibrationRequest(5, reg::kOutputCal4mA, 4012)));

    // Another address: the confirmation no longer counts.
    p.host.state.setCurrentAddress(6);
    EXPECT_EQ(p.page.loopCalPoint(), 0);
}

TEST(CalibrationPages, ReadsEmptyTheRingAndRepliesShowTheirValues) {
    PageOnForm<CPageSampleCal> sample;
    // A read also resets the host's ring, once per click.
    sample.form.click(CPageSampleCal::kRead);
    EXPECT_EQ(sample.host.sent.back(), bytesOf(readAdcRequest(5)));
    EXPECT_EQ(sample.host.ringResets, 1);
    // The four data bytes FF FF FF 9C, read as a signed big-endian 32-bit value, give -100.
    sample.page.showSample(hex("05 03 04 FF FF FF 9C 00 00"));
    EXPECT_EQ(sample.form.text(CPageSampleCal::kInputValue), "-100");
    // A span confirmation writes kAdcSpanMicrovolts into the input field.
    sample.page.showSpanConfirmed();
    EXPECT_EQ(sample.form.text(CPageSampleCal::kInputValue), std::to_string(kAdcSpanMicrovolts));

    PageOnForm<CPageCurCal> excitation;
    // Text that is no number in the cold-junction field makes the correction refuse with
    // kNotANumber.
    excitation.form.type(CPageCurCal::kColdJunction, "не число");
    excitation.form.click(CPageCurCal::kCorrect);
    EXPECT_EQ(excitation.host.boxTexts(), std::vector<std::string>{kNotANumber});
    // A calibrated excitation shows 100.000, with three decimals, in the resistance field.
    excitation.page.showExcitationCalibrated();
    EXPECT_EQ(excitation.form.text(CPageCurCal::kResistance), "100.000");
}
