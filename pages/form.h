// One page's controls as its logic sees them: keyed by resource id, texts
// in UTF-8, no toolkit type. A host (the Qt widgets of a .ui form, a Win32
// dialog from a template, a recording fake in tests) implements the
// accessors and reports the user's own actions through userActed; changes
// a program makes through the accessors raise no action.
//
// Window thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rezuz {

// What the user did to a control.
enum class UserAction : std::uint8_t {
    Clicked,      // a button pressed, a radio button chosen
    TextEdited,   // typing in an edit field or an editable combo
    EntryChosen,  // a combo entry picked from its list
    FocusIn,      // the control got the keyboard focus
};

class Form {
  public:
    using Handler = std::function<void()>;

    Form() = default;
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    virtual ~Form() = default;

    // The text of an edit field, a button's caption, an editable combo's
    // edit field.
    virtual std::string text(int id) const = 0;
    virtual void setText(int id, std::string_view text) = 0;
    virtual void enable(int id, bool enabled) = 0;
    // Check boxes and radio buttons; setChecked changes exactly this
    // button, never the others of its group.
    virtual bool checked(int id) const = 0;
    virtual void setChecked(int id, bool checked) = 0;

    // Combo entries. currentEntry is -1 when none is selected or the text
    // was typed over the selection; setCurrentEntry(-1) selects none.
    virtual int entryCount(int id) const = 0;
    virtual std::string entryText(int id, int index) const = 0;
    virtual void insertEntry(int id, int index, std::string_view text) = 0;
    virtual void clearEntries(int id) = 0;
    virtual int currentEntry(int id) const = 0;
    virtual void setCurrentEntry(int id, int index) = 0;

    virtual void setProgress(int id, int value) = 0;

    // Report lists: rows of text cells.
    virtual int rowCount(int id) const = 0;
    virtual void setRowCount(int id, int rows) = 0;
    virtual std::string cellText(int id, int row, int column) const = 0;
    virtual void setCellText(int id, int row, int column, std::string_view text) = 0;

    void appendEntry(int id, std::string_view text) { insertEntry(id, entryCount(id), text); }

    // The page's handler of an action on a control; one per pair, a later
    // one replaces it.
    void on(int id, UserAction action, Handler handler);
    // Called by the host when the user acted on a control; runs its
    // handler, if the page gave one.
    void userActed(int id, UserAction action) const;

  private:
    struct Binding {
        int id;
        UserAction action;
        Handler handler;
    };
    std::vector<Binding> bindings_;
};

}  // namespace rezuz
