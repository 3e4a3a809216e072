/*
 * Maps a tree item's text to the page it shows, and switches bus polling on or off to match the
 * page.
 */
#include "window_tree.h"

#include "page_ex_conf.h"
#include "window_link.h"

namespace rezuz {

namespace {

struct Destination {
    std::string_view text;
    PageIndex page;
};

// Two items lead to the Config page; texts not listed here, such as "Меню" or "Сервис", find no
// entry.
constexpr std::array<Destination, 7> kDestinations = {{
    {"Настр. Modbus", PageIndex::Modbus},
    {"Польз.функции", PageIndex::Config},
    {"Настр.измерения", PageIndex::Config},
    {"Опрос шины", PageIndex::Polling},
    {"АЦП", PageIndex::SampleCal},
    {"Возбуждение и ХС", PageIndex::CurCal},
    {"Токовый выход", PageIndex::LoopCal},
}};

}  // namespace

TreeChoice selectTreeItem(std::string_view text, WindowLink& link, CPageExConf& polling) {
    for (const Destination& destination : kDestinations) {
        if (destination.text != text) {
            continue;
        }
        if (destination.page == PageIndex::Polling) {
            link.state().busPollingActive.store(1);
            polling.activate();
        } else {
            link.ring().reset();
            link.state().busPollingActive.store(0);
        }
        return {destination.page, true};
    }
    // Unmatched text falls through to the Modbus page shown over the visible one, with the polling
    // flag and the ring untouched.
    return {PageIndex::Modbus, false};
}

}  // namespace rezuz
