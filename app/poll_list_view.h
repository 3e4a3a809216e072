// How the Qt window draws the bus polling list: grid, fixed row height,
// doubled font, and the seven centred columns (an empty one of width 0,
// then address and temperature three times).
#pragma once

class QTableWidget;

namespace rezuz {

void preparePollList(QTableWidget* list);

}  // namespace rezuz
