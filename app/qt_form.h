// A Form over the widgets of a .ui form, found by their "resourceId"
// property. The user's own actions reach the page through Form::userActed:
// clicked (a button the user pressed, or click()), textEdited (typing),
// textActivated (a combo entry picked) and a focus-in event; the writes of
// the accessors below raise none of them.
//
// Window thread only.
#pragma once

#include <QObject>
#include <QWidget>
#include <unordered_map>

#include "form.h"

namespace rezuz {

class QtForm : public QObject, public Form {
  public:
    // root holds the form's controls and outlives this object.
    explicit QtForm(QWidget* root);

    QWidget* control(int id) const;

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

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reportUserActions(int id, QWidget* control);

    std::unordered_map<int, QWidget*> controls_;
    std::unordered_map<const QObject*, int> focusWatched_;
};

}  // namespace rezuz
