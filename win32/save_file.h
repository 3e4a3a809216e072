// Saving what a window shows (UTF-8 text, CSV) to a file the user chooses
// in the Windows save dialog.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rezuz {

struct SaveRequest {
    std::wstring title;        // "Сохранить обмен"
    std::wstring defaultName;  // "обмен.csv"
    // The filters in the dialog's order: a name and its pattern each.
    std::vector<std::pair<std::wstring, std::wstring>> filters;
};

struct SaveChoice {
    std::wstring path;
    int filter = 0;  // the index in SaveRequest::filters of the chosen one
};

// Asks where to save: the path chosen, or nothing when cancelled. The save
// dialog (GetSaveFileNameW) by default; a test puts its own answer here.
using SaveChooser = std::function<std::optional<SaveChoice>(HWND owner, const SaveRequest&)>;
std::optional<SaveChoice> askSavePath(HWND owner, const SaveRequest& request);

// Replaces the file's contents; false when it cannot be written whole.
bool saveFile(const std::wstring& path, std::string_view contents);

// "Файл не записан: path" in a box over owner, with what to check.
void sayNotSaved(HWND owner, const std::wstring& caption, const std::wstring& path);

}  // namespace rezuz
