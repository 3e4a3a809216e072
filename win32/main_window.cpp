/*
 * Builds and runs the main dialog: the tree, the port panel, the status line and six page forms
 * with their page objects, all wired to link_ and its worker. The dialog is subclassed so that
 * handle sees its messages first. Work from other threads reaches the window thread as heap jobs
 * posted under kRunJob, and port notifications arrive through Send or receive. close stops the
 * timers, the worker and the port once, and the destructor then frees any jobs still queued.
 */
#include "main_window.h"

#include <commctrl.h>

#include <vector>

#include "message_box.h"
#include "rezuz_rc.h"
#include "utf16.h"
#include "win32_trend_window.h"

namespace rezuz {

namespace {

// The dialog's own messages, beside the port's notifications (comm_owner.h).
constexpr UINT kRunJob = WM_APP + 1;  // lParam: a heap WindowCall::Job, freed here
// Posted by postRecheck; handled by link_.recheck unless the window has closed.
constexpr UINT kRecheck = WM_APP + 2;
// These timer ids drive polling_'s pollStep and config_'s statusStep; any other timer id is left
// to the status line.
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT_PTR kStatusTimer = 2;

// Control ids on the SampleCal page (first) and the CurCal page (the other two), given the large
// font in the constructor.
constexpr int kSampleValueField = 1028;
constexpr int kExcitationField = 1034;
constexpr int kColdJunctionField = 1031;

// Indexed in PageIndex order; createPages builds pageForms_[page] from entry page.
constexpr int kPageTemplates[kPageCount] = {IDD_PAGE_COM,     IDD_PAGE_CONFIG,
                                            IDD_PAGE_EX_CONF, IDD_PAGE_SAMPLE_CAL,
                                            IDD_PAGE_CUR_CAL, IDD_PAGE_LOOP_CAL};

// Longer item text is cut to the 128-character buffer; the result is UTF-8 for selectTreeItem.
std::string itemText(HWND tree, HTREEITEM item) {
    wchar_t text[128] = {};
    TVITEMW fields = {};
    fields.mask = TVIF_TEXT;
    fields.hItem = item;
    fields.pszText = text;
    fields.cchTextMax = static_cast<int>(std::size(text));
    SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&fields));
    return toUtf8(text);
}

}  // namespace

// portPanel_ and statusLine_ take the dialog built by mainForm_, and sendCall_ hands its jobs to
// post, so they reach the window thread through kRunJob.
Win32MainWindow::Win32MainWindow(HINSTANCE module, WindowOptions options)
    : mainForm_(module, IDD_MAIN_WINDOW, nullptr),
      portPanel_(mainForm_, link_.port(), *this),
      statusLine_(mainForm_.window(), link_.port(), link_.tap(), trend_),
      sendCall_([this](WindowCall::Job job) { post(std::move(job)); }) {
    // Installed before the tree is selected at the end, so the selection notification already
    // reaches handle; this is passed as the reference data that intercept casts back.
    SetWindowSubclass(window(), intercept, 0, reinterpret_cast<DWORD_PTR>(this));
    const auto icon = reinterpret_cast<LPARAM>(LoadIconW(module, MAKEINTRESOURCEW(IDI_REZUZ)));
    SendMessageW(window(), WM_SETICON, ICON_BIG, icon);
    SendMessageW(window(), WM_SETICON, ICON_SMALL, icon);
    buildTree(options.serviceMode);
    createPages(module);
    dressing_.preparePollList(
        GetDlgItem(pageForm(PageIndex::Polling).window(), CPageExConf::kPollList));

    // Needs the page objects from createPages; before it, each get() here would be null.
    link_.start(*this,
                {modbus_.get(), config_.get(), polling_.get(), sampleCal_.get(), curCal_.get(),
                 loopCal_.get()},
                options.pacing);

    portPanel_.fillCombos();
    modbus_->fillCombos();
    config_->fillCombos();
    dressing_.setLargeFont(GetDlgItem(pageForm(PageIndex::SampleCal).window(), kSampleValueField));
    for (int field : {kExcitationField, kColdJunctionField}) {
        dressing_.setLargeFont(GetDlgItem(pageForm(PageIndex::CurCal).window(), field));
    }
    link_.state().currentAddress.store(1);

    SetTimer(window(), kPollTimer, static_cast<UINT>(options.pollInterval.count()), nullptr);
    SetTimer(window(), kStatusTimer, static_cast<UINT>(options.statusInterval.count()), nullptr);

    // The first item selected shows the Modbus settings page, as when the
    // tree first gets the focus.
    HWND tree = GetDlgItem(window(), kTree);
    // Selecting the root makes the tree send TVN_SELCHANGED, so selectionChanged shows a page
    // before the window appears.
    SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET,
                 SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
}

// close ends the worker and the port's threads first, so no new job can be posted while the queue
// is drained; only then is the subclass removed.
Win32MainWindow::~Win32MainWindow() {
    close();
    dropPostedJobs();
    RemoveWindowSubclass(window(), intercept, 0);
}

void Win32MainWindow::buildTree(bool serviceMode) {
    HWND tree = GetDlgItem(window(), kTree);
    // One slot for each kTreeItems entry, null for a service-only entry that was skipped, so the
    // parent indexes into items stay aligned.
    std::vector<HTREEITEM> items;
    for (const TreeItem& item : kTreeItems) {
        HTREEITEM added = nullptr;
        if (!item.serviceOnly || serviceMode) {
            std::wstring text = toUtf16(item.text);
            TVINSERTSTRUCTW insert = {};
            insert.hParent = item.parent < 0 ? TVI_ROOT : items[item.parent];
            insert.hInsertAfter = TVI_LAST;
            insert.item.mask = TVIF_TEXT;
            insert.item.pszText = text.data();
            added = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
        }
        items.push_back(added);
    }
    // Expanded only after every item is in, so each branch has its children.
    for (HTREEITEM item : items) {
        if (item) {
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(item));
        }
    }
}

// All six are created hidden, one over the other at the origin of the page
// area's inside, in the order 130, 132, 133, 134, 135, 136. The page area
// passes Tab on to the page shown.
void Win32MainWindow::createPages(HINSTANCE module) {
    HWND area = GetDlgItem(window(), kPageArea);
    // WS_EX_CONTROLPARENT lets Tab move into the page shown inside the area.
    SetWindowLongPtrW(area, GWL_EXSTYLE,
                      GetWindowLongPtrW(area, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
    RECT inside;
    GetClientRect(area, &inside);
    // TCM_ADJUSTRECT with FALSE shrinks the client rectangle to the area's display part, where the
    // pages are placed with their own sizes kept.
    SendMessageW(area, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&inside));
    for (int page = 0; page < kPageCount; ++page) {
        pageForms_[page] = std::make_unique<Win32Form>(module, kPageTemplates[page], area);
        SetWindowPos(pageForms_[page]->window(), nullptr, inside.left, inside.top, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Each page object is made after its form, since it is given that form.
    modbus_ = std::make_unique<CPageCOM>(*this, pageForm(PageIndex::Modbus));
    config_ = std::make_unique<CPageConfig>(*this, pageForm(PageIndex::Config));
    polling_ = std::make_unique<CPageExConf>(*this, pageForm(PageIndex::Polling));
    sampleCal_ = std::make_unique<CPageSampleCal>(*this, pageForm(PageIndex::SampleCal));
    curCal_ = std::make_unique<CPageCurCal>(*this, pageForm(PageIndex::CurCal));
    loopCal_ = std::make_unique<CPageLoopCal>(*this, pageForm(PageIndex::LoopCal));
}

void Win32MainWindow::show(int showCommand) {
    ShowWindow(window(), showCommand);
    SetFocus(GetDlgItem(window(), kTree));
}

void Win32MainWindow::run() {
    MSG message;
    // Ends when close has run, on WM_QUIT (0) or on an error (-1).
    while (!closed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
        dispatch(message);
    }
}

// The status line first: Ctrl+L, and the keyboard of the tool windows.
void Win32MainWindow::dispatch(MSG& message) {
    if (statusLine_.translate(message)) {
        return;
    }
    // IsDialogMessageW handles the dialog's keyboard navigation; the messages it takes are neither
    // translated nor dispatched again.
    if (!IsDialogMessageW(window(), &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

LRESULT CALLBACK Win32MainWindow::intercept(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                            UINT_PTR, DWORD_PTR self) {
    // Returning 0 marks a message handle consumed; every other message goes on to the dialog's own
    // procedure.
    if (reinterpret_cast<Win32MainWindow*>(self)->handle(message, wParam, lParam)) {
        return 0;
    }
    return DefSubclassProc(dialog, message, wParam, lParam);
}

bool Win32MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kRunJob:
            runPosted(lParam);
            return true;
        case kRecheck:
            if (!closed()) {
                link_.recheck();
            }
            return true;
        case kCommReceive:
        case kCommLineLost:
            receive(message, wParam);
            return true;
        case WM_TIMER:
            // The status line's timers go on to it.
            if (wParam == kPollTimer) {
                polling_->pollStep();
            } else if (wParam == kStatusTimer) {
                config_->statusStep();
            } else {
                return false;
            }
            return true;
        case WM_NOTIFY: {
            const auto* change = reinterpret_cast<const NMTREEVIEWW*>(lParam);
            if (change->hdr.idFrom == kTree && change->hdr.code == TVN_SELCHANGEDW) {
                selectionChanged(change->itemNew.hItem);
                return true;
            }
            return false;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) {  // Escape
                close();
                return true;
            }
            // Returns false afterwards, so the dialog still handles the drop-down itself.
            if (LOWORD(wParam) == PortPanel::kPortCombo && HIWORD(wParam) == CBN_DROPDOWN) {
                portPanel_.refreshPortList();
            }
            return false;
        case WM_CLOSE:
            close();
            return true;
        default:
            return false;
    }
}

void Win32MainWindow::selectionChanged(HTREEITEM item) {
    const TreeChoice choice =
        selectTreeItem(itemText(GetDlgItem(window(), kTree), item), link_, *polling_);
    showPage(choice.page, choice.alone);
}

// Every recognised selection hides the pages it does not show; the
// calibration pages are shown only by the service items.
void Win32MainWindow::showPage(PageIndex page, bool alone) {
    for (int other = 0; other < kPageCount; ++other) {
        const bool shown = static_cast<PageIndex>(other) == page;
        // When alone is false, only the chosen page is shown and the others stay as they were;
        // when it is true, for example for Config, Config is shown and the five others are hidden.
        if (shown || alone) {
            ShowWindow(pageForms_[other]->window(), shown ? SW_SHOWNA : SW_HIDE);
        }
    }
}

void Win32MainWindow::close() {
    // alive_ makes the body run once, whether close is reached from Escape, WM_CLOSE or the
    // destructor; the window is hidden, not destroyed.
    if (!alive_.exchange(false)) {
        return;
    }
    // Timers go first so no pollStep or statusStep runs afterwards, and the worker stops before
    // the port closes.
    KillTimer(window(), kPollTimer);
    KillTimer(window(), kStatusTimer);
    link_.stopWorker();
    sendCall_.release();
    link_.closePort();
    ShowWindow(window(), SW_HIDE);
}

void Win32MainWindow::Post(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    PostMessageW(window(), message, wParam, lParam);
}

void Win32MainWindow::Send(std::uint32_t message, std::uintptr_t wParam, std::intptr_t) {
    // On the window thread the notification is handled at once; from another thread it runs
    // through sendCall_, whose jobs come back through post. lParam is not used.
    if (GetCurrentThreadId() == windowThread_) {
        receive(message, wParam);
        return;
    }
    sendCall_.run([this, message, wParam] { receive(message, wParam); });
}

void Win32MainWindow::receive(std::uint32_t message, std::uintptr_t wParam) {
    if (closed()) {
        return;
    }
    // wParam carries the port number for both notifications.
    const int portNumber = static_cast<int>(wParam);
    if (message == kCommReceive) {
        link_.receive(portNumber);
    } else if (message == kCommLineLost) {
        portPanel_.lineLost(portNumber);
    }
}

void Win32MainWindow::postRecheck() {
    PostMessageW(window(), kRecheck, 0, 0);
}

// Through the dialog's queue, after what was queued before it; a job still
// queued when the window closes is freed without running.
void Win32MainWindow::post(WindowCall::Job job) {
    if (closed()) {
        return;
    }
    // The message owns the job; if posting fails, it is deleted here.
    auto* queued = new WindowCall::Job(std::move(job));
    if (!PostMessageW(window(), kRunJob, 0, reinterpret_cast<LPARAM>(queued))) {
        delete queued;
    }
}

void Win32MainWindow::runPosted(LPARAM job) {
    // The unique_ptr frees the job whether or not it runs, and after close it is not run.
    const std::unique_ptr<WindowCall::Job> owned(reinterpret_cast<WindowCall::Job*>(job));
    if (!closed()) {
        (*owned)();
    }
}

// Once closed nothing posts any more (the worker and the port's threads
// have ended): what is still queued is freed here.
void Win32MainWindow::dropPostedJobs() {
    MSG message;
    // Only this window's kRunJob messages are taken; since closed() holds by now, runPosted frees
    // each job without running it.
    while (PeekMessageW(&message, window(), kRunJob, kRunJob, PM_REMOVE)) {
        runPosted(message.lParam);
    }
}

void Win32MainWindow::post(CPage& page, std::uint32_t message, std::uintptr_t wParam) {
    // The page is captured by reference; the page objects live as long as this window's
    // unique_ptrs.
    post([&page, message, wParam] { page.receive(message, wParam); });
}

// A null page, or one that is not among the six, gets the main window as the owner of its box.
HWND Win32MainWindow::ownerOf(const CPage* page) const {
    const CPage* pages[kPageCount] = {modbus_.get(),    config_.get(), polling_.get(),
                                      sampleCal_.get(), curCal_.get(), loopCal_.get()};
    for (int index = 0; index < kPageCount; ++index) {
        if (page != nullptr && pages[index] == page) {
            return pageForms_[index]->window();
        }
    }
    return window();
}

void Win32MainWindow::showBox(CPage* page, std::string_view caption, std::string_view text) {
    rezuz::showBox(ownerOf(page), caption, text);
}

void Win32MainWindow::showWorkerBox(std::string_view caption, std::string_view text) {
    rezuz::showBox(window(), caption, text);
}

void Win32MainWindow::closeOpenBoxes() {
    rezuz::closeOpenBoxes();
}

void Win32MainWindow::replySeen(std::chrono::steady_clock::time_point at, std::string_view box) {
    // The text is copied into a string, since the view may not outlive the posted job.
    post([this, at, box = std::string(box)] { statusLine_.replySeen(at, box); });
}

void Win32MainWindow::send(std::span<const std::uint8_t> frame) {
    link_.send(frame);
    // The search's first probe is the worker's business, like the rest.
    if (!link_.state().scanning()) {
        statusLine_.requestSent(frame);
    }
}

void Win32MainWindow::showPortBox(std::string_view caption, std::string_view text,
                                  std::string_view reason) {
    rezuz::showBox(window(), caption, text, reason);
}

void Win32MainWindow::portOpened() {
    statusLine_.portOpened();
}

void Win32MainWindow::lineSettled() {
    statusLine_.lineSettled();
}

void Win32MainWindow::portClosed() {
    statusLine_.portClosed();
}

void Win32MainWindow::temperatureShown(TrendSource source, std::uint8_t address, double degrees) {
    // The sample is stored first, then the trend window under the main window is told that samples
    // were added.
    trend_.add(source, address, degrees);
    Win32TrendWindow::samplesAdded(window());
}

void Win32MainWindow::clearFoundAddressLists() {
    modbus_->clearFoundAddresses();
    config_->clearFoundAddresses();
}

}  // namespace rezuz
