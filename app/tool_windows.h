// The windows the status line opens: the traffic window from "Обмен…" and
// Ctrl+L, the trend window from "Тренд…". Each is created on first use, non-modal, owned by the
// main window and shown again (raised) on the next request.
#pragma once

namespace rezuz {

class CRezuzModbusConfigDlg;
class TrafficWindow;
class TrendWindow;

// Connects the status line's buttons and Ctrl+L of window, and marks in the
// tap each moment the port panel opened the port.
void attachToolWindows(CRezuzModbusConfigDlg& window);

// Deletes the tool windows. The main window calls it while closing, before
// its members go: the traffic window uses the tap the main window holds.
void detachToolWindows(CRezuzModbusConfigDlg& window);

// The traffic window, created and shown if need be.
TrafficWindow* showTrafficWindow(CRezuzModbusConfigDlg& window);
// The trend window, likewise.
TrendWindow* showTrendWindow(CRezuzModbusConfigDlg& window);

}  // namespace rezuz
