// The window's six pages: created by the main window, reached by the
// worker's side of the window through this one record. The calibration
// pages exist in every mode; only the service branch of the tree shows them.
#pragma once

#include <array>

#include "page_com.h"
#include "page_config.h"
#include "page_cur_cal.h"
#include "page_ex_conf.h"
#include "page_loop_cal.h"
#include "page_sample_cal.h"
#include "page_widget.h"
#include "worker_window.h"

namespace rezuz {

struct WindowPages {
    QtPage<CPageCOM>* modbus = nullptr;
    QtPage<CPageConfig>* config = nullptr;
    QtPage<CPageExConf>* polling = nullptr;
    QtPage<CPageSampleCal>* sampleCal = nullptr;
    QtPage<CPageCurCal>* curCal = nullptr;
    QtPage<CPageLoopCal>* loopCal = nullptr;

    // All six, in the order of their templates (130, 132 to 136).
    PageSet logic() const {
        return {&modbus->logic(),    &config->logic(), &polling->logic(),
                &sampleCal->logic(), &curCal->logic(), &loopCal->logic()};
    }

    std::array<PageWidget*, 6> all() const {
        return {modbus, config, polling, sampleCal, curCal, loopCal};
    }
};

}  // namespace rezuz
