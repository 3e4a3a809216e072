// A Form that keeps its controls' state in memory, and a PageHost that
// records what pages ask of the window: page logic runs here with no
// toolkit and no display. The user's actions (click, type, choose, focus)
// change the control first and then raise the action, as a real control
// does; the page's own writes raise nothing.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "form.h"
#include "link_state.h"
#include "page.h"
#include "page_host.h"

namespace rezuz::testing {

// Controls come into being on their first write through the map's operator[]; reads go through
// at(), so reading an unknown id never adds one.
class RecordingForm : public Form {
  public:
    // One record serves every kind of control; fields a kind never touches keep their defaults.
    struct Control {
        std::string text;
        bool enabled = true;
        bool checked = false;
        std::vector<std::string> entries;
        // -1 means no entry is selected.
        int current = -1;
        int progress = 0;
        std::vector<std::vector<std::string>> rows;
    };

    std::string text(int id) const override { return at(id).text; }
    void setText(int id, std::string_view text) override { controls_[id].text = text; }
    void enable(int id, bool enabled) override { controls_[id].enabled = enabled; }
    bool checked(int id) const override { return at(id).checked; }
    void setChecked(int id, bool checked) override { controls_[id].checked = checked; }
    int entryCount(int id) const override { return static_cast<int>(at(id).entries.size()); }
    std::string entryText(int id, int index) const override {
        const auto& entries = at(id).entries;
        // An index outside the entries reads as an empty string instead of throwing.
        return index >= 0 && index < static_cast<int>(entries.size()) ? entries[index] : "";
    }
    // Inserting into an empty combo selects the entry, as a Qt combo does;
    // a selection after the place moves along with its entry.
    void insertEntry(int id, int index, std::string_view text) override {
        Control& combo = controls_[id];
        // The index must lie in 0..entry count for the vector insert.
        combo.entries.insert(combo.entries.begin() + index, std::string(text));
        // Worked case: with entry 1 selected, inserting at 0 moves current to 2 and leaves the
        // field text alone; with nothing selected, only a first entry selects anything, and it
        // also sets the text.
        if (combo.current < 0 && combo.entries.size() == 1) {
            select(combo, 0);
        } else if (combo.current >= index) {
            ++combo.current;
        }
    }
    void clearEntries(int id) override {
        controls_[id].entries.clear();
        // The field text is left as it was.
        controls_[id].current = -1;
    }
    int currentEntry(int id) const override {
        const Control& combo = at(id);
        // A selection counts only while the field still shows that entry's text, so after type()
        // changes the text this gives -1 even though current is kept.
        if (combo.current < 0 || combo.text != combo.entries[combo.current]) {
            return -1;
        }
        return combo.current;
    }
    void setCurrentEntry(int id, int index) override { select(controls_[id], index); }
    void setProgress(int id, int value) override { controls_[id].progress = value; }
    int rowCount(int id) const override { return static_cast<int>(at(id).rows.size()); }
    void setRowCount(int id, int rows) override { controls_[id].rows.resize(rows); }
    std::string cellText(int id, int row, int column) const override {
        // rows.at throws std::out_of_range for a row beyond setRowCount; a column past the row's
        // cells reads as empty.
        const auto& cells = at(id).rows.at(row);
        return column < static_cast<int>(cells.size()) ? cells[column] : "";
    }
    void setCellText(int id, int row, int column, std::string_view text) override {
        auto& cells = controls_[id].rows.at(row);
        // Writing past the last cell grows the row, padding the gap with empty cells.
        if (column >= static_cast<int>(cells.size())) {
            cells.resize(column + 1);
        }
        cells[column] = text;
    }

    // The user's actions.
    void click(int id) { userActed(id, UserAction::Clicked); }
    // The text is set before TextEdited is raised so the handler reads the new text; current is
    // untouched, so currentEntry reports -1 unless the text matches.
    void type(int id, std::string_view text) {
        controls_[id].text = text;
        userActed(id, UserAction::TextEdited);
    }
    // The selection changes before EntryChosen is raised; an index out of range clears the
    // selection but keeps the text.
    void choose(int id, int index) {
        select(controls_[id], index);
        userActed(id, UserAction::EntryChosen);
    }
    void focus(int id) { userActed(id, UserAction::FocusIn); }

    const Control& at(int id) const {
        // One shared default stands in for every id never written.
        static const Control none;
        const auto found = controls_.find(id);
        return found == controls_.end() ? none : found->second;
    }
    std::vector<std::string> entries(int id) const { return at(id).entries; }

  private:
    // A combo shows the selected entry's text in its field.
    static void select(Control& combo, int index) {
        // Out of range gives -1 and keeps the old text, so clearing a selection never blanks the
        // field.
        combo.current = index >= 0 && index < static_cast<int>(combo.entries.size()) ? index : -1;
        if (combo.current >= 0) {
            combo.text = combo.entries[combo.current];
        }
    }

    std::map<int, Control> controls_;
};

// Each PageHost call is appended to a public vector or counter in call order; pages get state by
// reference, so a test can set it before and read it after.
class RecordingHost : public PageHost {
  public:
    struct Box {
        const CPage* page;  // nullptr: the main window's
        std::string caption;
        std::string text;
    };
    struct Posted {
        const CPage* page;
        std::uint32_t message;
    };
    struct Shown {
        TrendSource source;
        std::uint8_t address;
        double degrees;
    };

    LinkState& linkState() override { return state; }
    bool lineSetByServer() const override { return serverLine; }
    // Only the page and message are kept; the third argument is dropped.
    void post(CPage& page, std::uint32_t message, std::uintptr_t) override {
        posted.push_back({&page, message});
    }
    void send(std::span<const std::uint8_t> frame) override {
        // The bytes are copied because the span does not own them past the call.
        sent.emplace_back(frame.begin(), frame.end());
    }
    void resetRing() override { ++ringResets; }
    void showBox(CPage* page, std::string_view caption, std::string_view text) override {
        boxes.push_back({page, std::string(caption), std::string(text)});
    }
    void clearFoundAddressLists() override { ++listClears; }
    void temperatureShown(TrendSource source, std::uint8_t address, double degrees) override {
        shown.push_back({source, address, degrees});
    }

    std::vector<std::string> boxTexts() const {
        std::vector<std::string> texts;
        for (const Box& box : boxes) {
            texts.push_back(box.text);
        }
        return texts;
    }

    LinkState state;
    std::vector<std::vector<std::uint8_t>> sent;
    std::vector<Box> boxes;
    std::vector<Posted> posted;
    std::vector<Shown> shown;
    int ringResets = 0;
    int listClears = 0;
    bool serverLine = false;
};

}  // namespace rezuz::testing
