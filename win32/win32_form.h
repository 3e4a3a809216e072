// A Form over a dialog made from one of the templates of rezuz.rc. The
// controls are the dialog's children, found by id with GetDlgItem; the
// accessors send them their messages (SetWindowTextW, CB_*, BM_*, PBM_*,
// LVM_*). The dialog's procedure turns the controls' WM_COMMAND
// notifications into the user's actions:
//
//   button   BN_CLICKED (a click, BM_CLICK, a chosen radio button) -> Clicked
//   edit     EN_CHANGE -> TextEdited, EN_SETFOCUS -> FocusIn
//   combo    CBN_SELCHANGE -> EntryChosen, CBN_EDITCHANGE -> TextEdited,
//            CBN_SETFOCUS -> FocusIn
//
// An edit control reports EN_CHANGE for a text set by the program too; the
// form drops every notification that arrives while one of its own writes
// runs, so only what the user did reaches the page.
//
// Report lists are list views whose columns the host has set up; a row is
// an item, a cell the item's sub-item.
//
// Window thread only (the thread that created the dialog).
#pragma once

#include <windows.h>

#include <string>

#include "form.h"

namespace rezuz {

class Win32Form : public Form {
  public:
    // Creates the dialog of template templateId from module, hidden, as a
    // child of parent (or a top-level window without one).
    Win32Form(HINSTANCE module, int templateId, HWND parent);
    ~Win32Form() override;

    HWND window() const { return dialog_; }

    std::string text(int id) const override;
    void setText(int id, std::string_view text) override;
    void enable(int id, bool enabled) override;
    bool checked(int id) const override;
    void setChecked(int id, bool checked) override;
    int entryCount(int id) const override;
    std::string entryText(int id, int index) const override;
    void insertEntry(int id, int index, std::string_view text) override;
    void clearEntries(int id) override;
    int currentEntry(int id) const override;
    void setCurrentEntry(int id, int index) override;
    void setProgress(int id, int value) override;
    int rowCount(int id) const override;
    void setRowCount(int id, int rows) override;
    std::string cellText(int id, int row, int column) const override;
    void setCellText(int id, int row, int column, std::string_view text) override;

  private:
    static INT_PTR CALLBACK procedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    // A control's notification, as WM_COMMAND brings it.
    void notified(HWND control, int id, int code) const;
    LRESULT send(int id, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;

    // Marks the form's own writes for as long as it lives.
    class Writing {
      public:
        explicit Writing(int& depth) : depth_(depth) { ++depth_; }
        ~Writing() { --depth_; }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

      private:
        int& depth_;
    };

    HWND dialog_ = nullptr;
    int writing_ = 0;
};

}  // namespace rezuz
