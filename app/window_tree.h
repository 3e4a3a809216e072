// The main window's navigation tree, the same under every host: its items
// and what selecting each one does. The host builds the tree from kTreeItems
// and shows the page a selection names.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace rezuz {

class CPageExConf;
class WindowLink;

// The six pages, in the order of their templates (130, 132 to 136).
enum class PageIndex : std::uint8_t { Modbus, Config, Polling, SampleCal, CurCal, LoopCal };
inline constexpr int kPageCount = 6;

struct TreeItem {
    std::string_view text;
    int parent;        // index of the parent item; -1 for the root
    bool serviceOnly;  // only in service mode
};

// Parents come before their children.
inline constexpr std::array<TreeItem, 10> kTreeItems = {{
    {"Меню", -1, false},
    {"Коммуникация", 0, false},
    {"Настр. Modbus", 1, false},
    {"Польз.функции", 0, false},
    {"Настр.измерения", 3, false},
    {"Опрос шины", 3, false},
    {"Сервис", 0, true},
    {"АЦП", 6, true},
    {"Возбуждение и ХС", 6, true},
    {"Токовый выход", 6, true},
}};

// What a selection shows: page, alone (the others hidden) or over
// whatever page was visible.
struct TreeChoice {
    PageIndex page;
    bool alone;
};

// The selection of the item with text: bus polling runs while its page is
// selected and starts over from the first device found; every other page
// empties the receive ring. "Меню" and "Коммуникация" show the Modbus
// settings page over the visible one and change nothing else.
TreeChoice selectTreeItem(std::string_view text, WindowLink& link, CPageExConf& polling);

}  // namespace rezuz
