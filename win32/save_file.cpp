/*
 * Asks for a save path with GetSaveFileNameW, writes a string's bytes to a file, and reports a
 * failed write in a warning box; the caller joins the three.
 */
#include "save_file.h"

#include <commdlg.h>

namespace rezuz {

std::optional<SaveChoice> askSavePath(HWND owner, const SaveRequest& request) {
    // The dialog takes its filters as name, pattern, ... each ended by a
    // null, the list by one more.
    std::wstring filters;
    for (const auto& [name, pattern] : request.filters) {
        filters += name + L'\0' + pattern + L'\0';
    }
    filters += L'\0';
    std::wstring path = request.defaultName;
    // The buffer the dialog writes the chosen path into, pre-filled with the default name.
    path.resize(32768, L'\0');
    // Text after the last dot: "обмен.csv" gives "csv". With no dot, npos plus one is zero, so the
    // whole name is taken.
    const std::wstring extension =
        request.defaultName.substr(request.defaultName.find_last_of(L'.') + 1);

    OPENFILENAMEW dialog = {};
    dialog.lStructSize = sizeof(dialog);
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = request.title.c_str();
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetSaveFileNameW(&dialog)) {
        return std::nullopt;
    }
    path.resize(path.find(L'\0'));
    // nFilterIndex counts from 1, so choosing the second filter gives index 1.
    return SaveChoice{path, static_cast<int>(dialog.nFilterIndex) - 1};
}

bool saveFile(const std::wstring& path, std::string_view contents) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool whole =
        WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
        written == contents.size();
    // A short write counts as failure; CloseHandle runs first, so the handle is closed either way.
    return CloseHandle(file) && whole;
}

void sayNotSaved(HWND owner, const std::wstring& caption, const std::wstring& path) {
    const std::wstring text =
        L"Файл не записан: " + path + L"\n\nПроверьте, что папка существует и в неё можно писать.";
    MessageBoxW(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
}

}  // namespace rezuz
