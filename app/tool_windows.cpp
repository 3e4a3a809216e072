/*
 * Gives the main window one traffic window and one trend window, both created lazily as its
 * children. Each show function first looks for an existing child of that class, creates one only
 * if none is found, then shows, raises and activates it. attachToolWindows wires the status line's
 * two signals and a Ctrl+L shortcut to those functions. detachToolWindows deletes whichever
 * windows exist.
 */
#include "tool_windows.h"

#include <QKeySequence>
#include <QShortcut>

#include "main_window.h"
#include "status_line.h"
#include "traffic_window.h"
#include "trend_window.h"

namespace rezuz {

namespace {

void bringUp(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace

TrafficWindow* showTrafficWindow(CRezuzModbusConfigDlg& window) {
    // findChild also finds the window created earlier, so repeated requests reuse one window.
    auto* traffic = window.findChild<TrafficWindow*>();
    if (traffic == nullptr) {
        traffic = new TrafficWindow(window.trafficTap(), &window);
    }
    bringUp(traffic);
    return traffic;
}

TrendWindow* showTrendWindow(CRezuzModbusConfigDlg& window) {
    auto* trend = window.findChild<TrendWindow*>();
    if (trend == nullptr) {
        trend = new TrendWindow(*window.trendLog(), &window);
    }
    bringUp(trend);
    return trend;
}

void detachToolWindows(CRezuzModbusConfigDlg& window) {
    // Deleting null does nothing, so windows that were never opened are harmless here.
    delete window.findChild<TrafficWindow*>();
    delete window.findChild<TrendWindow*>();
}

void attachToolWindows(CRezuzModbusConfigDlg& window) {
    StatusLine* line = window.statusLine();
    // The window is the connection's context, so these connections end when the window is
    // destroyed.
    QObject::connect(line, &StatusLine::trafficRequested, &window,
                     [&window] { showTrafficWindow(window); });
    QObject::connect(line, &StatusLine::trendRequested, &window,
                     [&window] { showTrendWindow(window); });
    auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+L")), &window);
    QObject::connect(shortcut, &QShortcut::activated, &window,
                     [&window] { showTrafficWindow(window); });
}

}  // namespace rezuz
