// The Form over a real dialog: the templates compiled into this program,
// created hidden under wine's null display driver, driven with the
// messages a user's actions produce (BM_CLICK, typed characters, a picked
// combo entry with its CBN_SELCHANGE) and with the host's own writes.

#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frames.h"
#include "page_com.h"
#include "recording_form.h"
#include "request_codes.h"
#include "rezuz_rc.h"
#include "utf16.h"
#include "win32_form.h"

namespace rezuz {
namespace {

using Action = std::pair<int, UserAction>;

// The main window, hidden, with one page in its page area, as the host
// makes them; every action on the page's listed controls is recorded.
class Win32FormTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const INITCOMMONCONTROLSEX classes = {sizeof(INITCOMMONCONTROLSEX),
                                              ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS};
        ASSERT_TRUE(InitCommonControlsEx(&classes));
    }

    void open(int pageTemplate, std::initializer_list<int> recordedIds) {
        page_.reset();
        main_ = std::make_unique<Win32Form>(module(), IDD_MAIN_WINDOW, nullptr);
        page_ =
            std::make_unique<Win32Form>(module(), pageTemplate, GetDlgItem(main_->window(), 1002));
        for (int id : recordedIds) {
            for (auto action : {UserAction::Clicked, UserAction::TextEdited,
                                UserAction::EntryChosen, UserAction::FocusIn}) {
                page_->on(id, action, [this, id, action] { actions_.emplace_back(id, action); });
            }
        }
    }

    void TearDown() override {
        page_.reset();
        main_.reset();
    }

    static HINSTANCE module() { return GetModuleHandleW(nullptr); }
    HWND control(int id) const { return GetDlgItem(page_->window(), id); }

    // Characters typed at the end of an edit field, or of a combo's edit
    // field, or over its whole text.
    static void type(HWND field, std::wstring_view text) {
        const int end = GetWindowTextLengthW(field);
        typeOverSelection(field, end, end, text);
    }
    static void typeOver(HWND field, std::wstring_view text) {
        typeOverSelection(field, 0, -1, text);
    }
    static void typeOverSelection(HWND field, int from, int to, std::wstring_view text) {
        SendMessageW(field, EM_SETSEL, from, to);
        for (wchar_t c : text) {
            SendMessageW(field, WM_CHAR, c, 1);
        }
    }
    HWND comboField(int id) const { return GetWindow(control(id), GW_CHILD); }
    void click(int id) const { SendMessageW(control(id), BM_CLICK, 0, 0); }

    // The user picks entry index from a combo's list: the list selects it,
    // the combo tells its dialog.
    void pick(int id, int index) {
        SendMessageW(control(id), CB_SETCURSEL, index, 0);
        SendMessageW(page_->window(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(control(id)));
    }

    std::unique_ptr<Win32Form> main_;
    std::unique_ptr<Win32Form> page_;
    std::vector<Action> actions_;
};

// The texts of a dialog's children that have no id (labels, group boxes).
std::vector<std::string> staticTexts(HWND dialog) {
    std::vector<std::string> texts;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (GetDlgCtrlID(child) == -1 || GetDlgCtrlID(child) == 0xFFFF) {
            std::wstring text(GetWindowTextLengthW(child) + 1, L'\0');
            text.resize(GetWindowTextW(child, text.data(), static_cast<int>(text.size())));
            texts.push_back(toUtf8(text));
        }
    }
    return texts;
}

TEST_F(Win32FormTest, TemplateTextsAndCyrillicRoundTrip) {
    open(IDD_PAGE_COM, {});
    EXPECT_EQ(page_->text(1003), "Поиск");
    EXPECT_EQ(page_->text(1037), "Сменить");
    EXPECT_EQ(main_->text(1008), "Открыть");

    const std::string texts[] = {"Пауза", "ёЁ №5 — «µ℃Ω»", "", "Записать\nещё"};
    for (const std::string& text : texts) {
        page_->setText(1012, text);  // edit
        EXPECT_EQ(page_->text(1012), text);
        page_->setText(1003, text);  // button
        EXPECT_EQ(page_->text(1003), text);
        page_->setText(1004, text);  // the edit field of a combo
        EXPECT_EQ(page_->text(1004), text);
    }
    EXPECT_EQ(page_->text(4242), "");  // no such control
}

TEST_F(Win32FormTest, StaticTextsOfTheTemplateArriveAsWritten) {
    open(IDD_PAGE_SAMPLE_CAL, {});
    const std::vector<std::string> texts = staticTexts(page_->window());
    for (const char* text : {"Зона калибровки", "Калибровка выборки", "µV"}) {
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    }
}

TEST_F(Win32FormTest, ButtonClickRaisesClickedOnce) {
    open(IDD_PAGE_COM, {1003, 1005, 1012});
    click(1003);
    EXPECT_EQ(actions_, (std::vector<Action>{{1003, UserAction::Clicked}}));
}

TEST_F(Win32FormTest, HostWritesRaiseNothingAndTypingRaisesTextEdited) {
    open(IDD_PAGE_COM, {1012, 1004, 1007, 1051});
    page_->setText(1012, "17");
    page_->setText(1004, "5");
    page_->insertEntry(1007, 0, "Нет");
    page_->setCurrentEntry(1007, 0);
    page_->clearEntries(1007);
    page_->setProgress(1051, 40);
    EXPECT_TRUE(actions_.empty());

    type(control(1012), L"2");
    EXPECT_EQ(page_->text(1012), "172");
    type(comboField(1004), L"0");
    EXPECT_EQ(page_->text(1004), "50");
    EXPECT_EQ(actions_, (std::vector<Action>{{1012, UserAction::TextEdited},
                                             {1004, UserAction::TextEdited}}));

    actions_.clear();
    SendMessageW(control(1012), WM_SETFOCUS, 0, 0);
    SendMessageW(comboField(1004), WM_SETFOCUS, 0, 0);
    EXPECT_EQ(actions_,
              (std::vector<Action>{{1012, UserAction::FocusIn}, {1004, UserAction::FocusIn}}));
}

TEST_F(Win32FormTest, ComboEntriesAndTheChosenOne) {
    open(IDD_PAGE_COM, {1009});
    for (const char* text : {"1200", "9600", "115200"}) {
        page_->appendEntry(1009, text);
    }
    page_->insertEntry(1009, 1, "2400");
    ASSERT_EQ(page_->entryCount(1009), 4);
    EXPECT_EQ(page_->entryText(1009, 1), "2400");
    EXPECT_EQ(page_->entryText(1009, 3), "115200");
    EXPECT_EQ(page_->currentEntry(1009), -1);

    page_->setCurrentEntry(1009, 2);
    EXPECT_EQ(page_->currentEntry(1009), 2);
    EXPECT_EQ(page_->text(1009), "9600");
    EXPECT_TRUE(actions_.empty());

    pick(1009, 3);
    EXPECT_EQ(actions_, (std::vector<Action>{{1009, UserAction::EntryChosen}}));
    EXPECT_EQ(page_->currentEntry(1009), 3);

    // Typed over, or written over by the program, the selection is no entry
    // any more, even where the text begins like one.
    type(comboField(1009), L"0");
    EXPECT_EQ(page_->currentEntry(1009), -1);
    for (const char* text : {"96", "19200", ""}) {
        page_->setCurrentEntry(1009, 2);
        page_->setText(1009, text);
        EXPECT_EQ(page_->currentEntry(1009), -1) << text;
    }

    page_->setCurrentEntry(1009, -1);
    EXPECT_EQ(page_->currentEntry(1009), -1);
    page_->clearEntries(1009);
    EXPECT_EQ(page_->entryCount(1009), 0);
}

TEST_F(Win32FormTest, SetCheckedChangesExactlyThatRadioButton) {
    open(IDD_PAGE_LOOP_CAL, {1038, 1039, 1040});
    for (int id = 1038; id <= 1044; ++id) {
        page_->enable(id, true);
    }
    page_->setChecked(1038, true);
    page_->setChecked(1040, true);
    EXPECT_TRUE(page_->checked(1038));
    EXPECT_TRUE(page_->checked(1040));
    EXPECT_TRUE(actions_.empty());

    page_->setChecked(1038, false);
    EXPECT_FALSE(page_->checked(1038));
    EXPECT_TRUE(page_->checked(1040));

    // The user's choice moves the check within the group.
    click(1039);
    EXPECT_EQ(actions_, (std::vector<Action>{{1039, UserAction::Clicked}}));
    EXPECT_TRUE(page_->checked(1039));
    EXPECT_FALSE(page_->checked(1040));
}

TEST_F(Win32FormTest, ReportListCells) {
    open(IDD_PAGE_EX_CONF, {});
    HWND list = control(1027);
    for (int column = 0; column < 7; ++column) {  // the host's columns
        LVCOLUMNW heading = {};
        heading.mask = LVCF_WIDTH;
        heading.cx = 60;
        SendMessageW(list, LVM_INSERTCOLUMNW, column, reinterpret_cast<LPARAM>(&heading));
    }
    EXPECT_EQ(page_->rowCount(1027), 0);
    page_->setRowCount(1027, 8);
    EXPECT_EQ(page_->rowCount(1027), 8);

    const std::string longText(300, 'x');
    page_->setCellText(1027, 0, 1, "247");
    page_->setCellText(1027, 7, 6, "−12,5");
    page_->setCellText(1027, 2, 2, "---");
    page_->setCellText(1027, 3, 4, longText);
    EXPECT_EQ(page_->cellText(1027, 0, 1), "247");
    EXPECT_EQ(page_->cellText(1027, 7, 6), "−12,5");
    EXPECT_EQ(page_->cellText(1027, 2, 2), "---");
    EXPECT_EQ(page_->cellText(1027, 3, 4), longText);
    EXPECT_EQ(page_->cellText(1027, 1, 1), "");

    page_->setRowCount(1027, 3);
    EXPECT_EQ(page_->rowCount(1027), 3);
    EXPECT_EQ(page_->cellText(1027, 0, 1), "247");
}

TEST_F(Win32FormTest, EnableAndProgress) {
    open(IDD_PAGE_LOOP_CAL, {});
    EXPECT_FALSE(IsWindowEnabled(control(1049)));
    page_->enable(1049, true);
    EXPECT_TRUE(IsWindowEnabled(control(1049)));
    page_->enable(1026, false);
    EXPECT_FALSE(IsWindowEnabled(control(1026)));

    open(IDD_PAGE_COM, {});
    page_->setProgress(1051, 42);
    EXPECT_EQ(SendMessageW(control(1051), PBM_GETPOS, 0, 0), 42);
}

// The room a text needs in a control's font: one line, or wrapped at width.
SIZE textExtent(HWND control, const std::wstring& text, int wrapWidth) {
    HDC dc = GetDC(control);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = SelectObject(dc, font);
    RECT room = {0, 0, wrapWidth > 0 ? wrapWidth : 10000, 0};
    DrawTextW(dc, text.c_str(), -1, &room,
              DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return {room.right, room.bottom};
}

// Each text of a dialog that does not fit its control, as "text: needs
// w x h, has w x h". Labels wrap; buttons, radio buttons and group titles
// keep one line beside their frame or check mark.
std::vector<std::string> clippedTexts(HWND dialog) {
    std::vector<std::string> clipped;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring text(GetWindowTextLengthW(child) + 1, L'\0');
        text.resize(GetWindowTextW(child, text.data(), static_cast<int>(text.size())));
        wchar_t name[32] = {};
        GetClassNameW(child, name, static_cast<int>(std::size(name)));
        const auto style = GetWindowLongPtrW(child, GWL_STYLE);
        RECT box;
        GetClientRect(child, &box);
        SIZE room = {box.right, box.bottom};
        SIZE needed;
        if (text.empty()) {
            continue;
        } else if (lstrcmpiW(name, L"Static") == 0) {
            needed = textExtent(child, text, room.cx);
        } else if (lstrcmpiW(name, L"Button") == 0) {
            needed = textExtent(child, text, 0);
            switch (style & BS_TYPEMASK) {
                case BS_GROUPBOX:  // the title sits in the frame's top line
                    needed.cx += 2 * GetSystemMetrics(SM_CXEDGE) + 8;
                    room.cy = needed.cy;
                    break;
                case BS_AUTORADIOBUTTON:
                case BS_AUTOCHECKBOX:
                    needed.cx += GetSystemMetrics(SM_CXMENUCHECK) + 4;
                    break;
                default:  // a push button's frame and focus rectangle
                    needed.cx += 4 * GetSystemMetrics(SM_CXEDGE);
                    needed.cy += 4 * GetSystemMetrics(SM_CYEDGE);
            }
        } else {
            continue;
        }
        if (needed.cx > room.cx || needed.cy > room.cy) {
            clipped.push_back(toUtf8(text) + ": needs " + std::to_string(needed.cx) + " x " +
                              std::to_string(needed.cy) + ", has " + std::to_string(room.cx) +
                              " x " + std::to_string(room.cy));
        }
    }
    return clipped;
}

// No text of a template is cut off in the font its dialog gets. A bare
// wine prefix has no Tahoma and gives MS Shell Dlg DejaVu Sans, which is
// wider, so what fits here has room to spare in Tahoma.
TEST_F(Win32FormTest, EveryTextFitsItsControl) {
    for (int page : {IDD_PAGE_COM, IDD_PAGE_CONFIG, IDD_PAGE_EX_CONF, IDD_PAGE_SAMPLE_CAL,
                     IDD_PAGE_CUR_CAL, IDD_PAGE_LOOP_CAL}) {
        open(page, {});
        EXPECT_EQ(clippedTexts(page_->window()), std::vector<std::string>{}) << "template " << page;
    }
    EXPECT_EQ(clippedTexts(main_->window()), std::vector<std::string>{}) << "the main window";
}

// The Modbus settings page's own logic over its dialog, the port closed:
// what the user does in the controls reaches the page, and the page's
// refusals come as boxes instead of requests.
TEST_F(Win32FormTest, ModbusPageReadsAndRefusesOverItsDialog) {
    open(IDD_PAGE_COM, {});
    testing::RecordingHost host;
    CPageCOM page(host, *page_);
    page.fillCombos();
    EXPECT_EQ(page_->text(CPageCOM::kBaud), "9600");
    EXPECT_EQ(page_->text(CPageCOM::kParity), "Нет");
    EXPECT_EQ(page_->text(CPageCOM::kCurrentAddress), "1");

    click(CPageCOM::kReadLine);
    const Frame request = readLineRequest(1);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(
        std::equal(request.begin(), request.end(), host.sent[0].begin(), host.sent[0].end()));
    EXPECT_EQ(host.state.pendingRequest.load(), toByte(RequestCode::ReadLine));
    EXPECT_TRUE(host.boxes.empty());
    host.sent.clear();

    host.state.searchBusy = 1;
    click(CPageCOM::kReadLine);
    host.state.searchBusy = 0;
    host.state.statusPolling = 1;
    click(CPageCOM::kReadLine);
    host.state.statusPolling = 0;

    // A typed address outside 1..247, then a chosen one with the parity
    // typed over: no selection to write.
    typeOver(comboField(CPageCOM::kCurrentAddress), L"0");
    EXPECT_EQ(host.state.currentAddress.load(), 0);
    click(CPageCOM::kReadLine);
    pick(CPageCOM::kCurrentAddress, 0);
    EXPECT_EQ(host.state.currentAddress.load(), 1);
    typeOver(comboField(CPageCOM::kParity), L"Нечет");
    click(CPageCOM::kWriteLine);

    EXPECT_EQ(host.boxTexts(), (std::vector<std::string>{kSearchRunning, kStatusRunning,
                                                         kAddressOutOfRange, kNothingSelected}));
    for (const auto& box : host.boxes) {
        EXPECT_EQ(box.page, &page);
        EXPECT_EQ(box.caption, kProgramName);
    }
    EXPECT_TRUE(host.sent.empty());
}

}  // namespace
}  // namespace rezuz
