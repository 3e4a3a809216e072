// What the link layer needs from the rest of the tool, as interfaces, so
// that link/ needs neither the serial port nor any window code.
//
//   ByteSource   the serial port as the receive handler reads it
//   LineWriter   the serial port as the worker writes its probes
//   WindowPort   the controls the worker writes, its refresh message and
//                its message boxes
//   PageReplies  the pages' handling of accepted replies
//
// Which thread calls what: ByteSource on the window thread (receive
// handler); LineWriter, WindowPort and PageReplies on the link worker's
// thread, except WindowPort::releaseWorker, which the thread that stops the
// worker calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace rezuz {

using ReplyBytes = std::span<const std::uint8_t>;

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // The port whose receive notifications this source answers.
    virtual int portNumber() const = 0;
    // Moves up to max bytes into destination and returns the count. With
    // the port's receive buffer on, the bytes come out of that buffer under
    // its lock, held for nothing else; without it, straight from the port.
    virtual std::size_t take(std::uint8_t* destination, std::size_t max) = 0;
    // Bytes still in the receive buffer, read under its lock; always 0
    // when the port is read directly, so the handler makes one pass.
    virtual std::size_t waiting() = 0;
};

class LineWriter {
  public:
    virtual ~LineWriter() = default;
    // Writes one whole frame; a closed port sends nothing and says nothing.
    virtual void write(std::span<const std::uint8_t> frame) = 0;
};

// Refresh messages (WM_USER + n) that tell a page to refresh after the
// worker wrote into its controls.
enum class RefreshMessage : std::uint16_t {
    ModbusPage = 0x401,      // CPageCOM
    ConfigPage = 0x402,      // CPageConfig
    CurCalPage = 0x403,      // CPageCurCal
    SampleCalPage = 0x404,   // CPageSampleCal
    BusPollingPage = 0x405,  // CPageExConf
};

// Caption of every box the worker shows.
inline constexpr std::string_view kWorkerCaption = "Отладка MB";

// The worker's view of the window. Control writes and boxes run on the
// window thread while the worker waits for each (the worker's thread never
// touches a widget); refresh messages are posted and never waited for. An
// implementation runs each call through one WindowCall (window_call.h), so
// that releaseWorker ends a wait even when the call is already queued
// behind a window thread that is busy closing: every call may block until
// the window thread has run it, and returns at once once releaseWorker was
// called.
class WindowPort {
  public:
    virtual ~WindowPort() = default;
    // Inserts an address found by the search at position into the address
    // combo boxes of the Modbus settings page (1004) and of the measurement
    // settings page (1026).
    virtual void insertFoundAddress(int position, std::string_view text) = 0;
    // Position 0..100 of the search progress bar (Modbus settings page, 1051).
    virtual void setSearchProgress(int position) = 0;
    // Caption of the search button (Modbus settings page, 1003).
    virtual void setSearchButtonText(std::string_view text) = 0;
    virtual void postRefresh(RefreshMessage message) = 0;
    // A modal box owned by the main window, OK button only. Returns when the
    // user has closed it.
    virtual void showMessage(std::string_view caption, std::string_view text) = 0;
    // Called once when the worker is being stopped, from the stopping
    // thread (usually the window thread itself): ends a wait in progress,
    // queued or in a box, and from then on every call of WindowPort and
    // PageReplies returns at once without waiting for the window thread,
    // which is about to wait for the worker to end.
    virtual void releaseWorker() = 0;
};

// The pages' handling of replies, one entry per request code whose accepted
// reply changes a page. The dispatcher (reply_dispatcher.h) has already
// applied the generic acceptance and the code's own test from the code
// table; it has shown the box of every code whose result is only a message
// ("Связь OK!", "Ош.зап!", "Ошибка!", ...). An entry therefore only does
// its effect: writes controls, posts its page's refresh message, updates its
// own state. reply holds every byte the worker took, at least the whole
// layout of the frame (through the data bytes of a readReply, through the
// count field of a writeReply, all L bytes of a service frame), and any
// bytes that came in behind the frame before the worker took it. Entries run
// on the worker's thread: like WindowPort, they change widgets on the window
// thread through the same WindowCall while the worker waits, and stop
// waiting once releaseWorker was called.
class PageReplies {
  public:
    virtual ~PageReplies() = default;
    // Modbus settings page. readReply, N = 6: parity index in byte 4, baud
    // index in byte 8 (both already in range).
    virtual void lineParametersRead(ReplyBytes reply) = 0;  // code 0

    // Measurement settings page.
    // Service frame AA 09 c type low(2) high(2) AA, c at most 8.
    virtual void measurementSettingsRead(ReplyBytes reply) = 0;  // code 3
    // Service frame AA 08 0D value(4) AA.
    virtual void processValueRead(ReplyBytes reply) = 0;  // code 7
    // Service frame AA 08 0B value(4) AA.
    virtual void coldJunctionStatusRead(ReplyBytes reply) = 0;  // code 24
    // A second reply to one service frame (codes 3, 4, 7, 8, 24): several
    // devices answered it. Dropped where no page shows it.
    virtual void severalDevicesAnswered() {}

    // Bus polling page. readReply, N = 2, from any address.
    virtual void polledTemperatureRead(ReplyBytes reply) = 0;  // code 5

    // ADC calibration page.
    virtual void adcSampleRead(ReplyBytes reply) = 0;     // code 10, readReply N = 4
    virtual void adcZeroConfirmed(ReplyBytes reply) = 0;  // code 11, writeReply 15/2
    virtual void adcSpanConfirmed(ReplyBytes reply) = 0;  // code 12, writeReply 15/2

    // Excitation current and compensation page.
    virtual void excitationRead(ReplyBytes reply) = 0;        // code 13, readReply N = 4
    virtual void coldJunctionRead(ReplyBytes reply) = 0;      // code 14, readReply N = 4
    virtual void excitationCalibrated(ReplyBytes reply) = 0;  // code 15, writeReply 13/2

    // Current-loop output page (writeReply 7/1).
    virtual void output4mAConfirmed(ReplyBytes reply) = 0;    // code 19
    virtual void output20mAConfirmed(ReplyBytes reply) = 0;   // code 20
    virtual void forcedCurrentEnded(ReplyBytes reply) = 0;    // code 22
    virtual void testCurrentConfirmed(ReplyBytes reply) = 0;  // code 23
};

}  // namespace rezuz
