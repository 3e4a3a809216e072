/*
 * Implements Form over existing Qt widgets, found by their resourceId property. The constructor
 * maps each id to its widget and hooks up that widget's user signals and its focus events, all of
 * which end in userActed. Each accessor looks up the id and casts the widget to the kind it
 * handles. An unknown id or a widget of another kind gives an empty or zero result, or the write
 * does nothing.
 */
#include "qt_form.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableWidget>

#include "controls.h"
#include "utf8_text.h"

namespace rezuz {

namespace {

// QString::toStdString yields UTF-8.
std::string toUtf8(const QString& text) {
    return text.toStdString();
}

// qobject_cast gives null for a null widget or for a widget of another class, which is what makes
// each accessor a no-op on a mismatch.
template <class T>
T* as(QWidget* control) {
    return qobject_cast<T*>(control);
}

}  // namespace

// findChildren searches all descendants, not just direct children. Only widgets whose resourceId
// converts to an int are kept, and for a repeated id emplace keeps the first widget found.
QtForm::QtForm(QWidget* root) {
    for (QWidget* child : root->findChildren<QWidget*>()) {
        bool ok = false;
        const int id = child->property(kResourceIdProperty).toInt(&ok);
        if (ok) {
            controls_.emplace(id, child);
            reportUserActions(id, child);
        }
    }
}

void QtForm::reportUserActions(int id, QWidget* control) {
    // Buttons are tested first, so each widget is hooked by one kind only.
    if (auto* button = as<QAbstractButton>(control)) {
        connect(button, &QAbstractButton::clicked, this,
                [this, id] { userActed(id, UserAction::Clicked); });
    } else if (auto* edit = as<QLineEdit>(control)) {
        connect(edit, &QLineEdit::textEdited, this,
                [this, id] { userActed(id, UserAction::TextEdited); });
    } else if (auto* combo = as<QComboBox>(control)) {
        connect(combo, &QComboBox::textActivated, this,
                [this, id] { userActed(id, UserAction::EntryChosen); });
        // An editable combo also reports typing in its own line edit.
        if (QLineEdit* field = combo->lineEdit()) {
            connect(field, &QLineEdit::textEdited, this,
                    [this, id] { userActed(id, UserAction::TextEdited); });
        }
    }
    // Every registered control is watched for focus, whatever its kind.
    control->installEventFilter(this);
    focusWatched_.emplace(control, id);
}

// Only observes: the event still goes on to the widget, because the base result is returned.
bool QtForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        const auto found = focusWatched_.find(watched);
        if (found != focusWatched_.end()) {
            userActed(found->second, UserAction::FocusIn);
        }
    }
    return QObject::eventFilter(watched, event);
}

QWidget* QtForm::control(int id) const {
    const auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
}

// The kinds are tried in a fixed order. An unknown id or an unhandled kind gives an empty string.
std::string QtForm::text(int id) const {
    QWidget* widget = control(id);
    if (auto* edit = as<QLineEdit>(widget)) {
        return toUtf8(edit->text());
    }
    if (auto* combo = as<QComboBox>(widget)) {
        return toUtf8(combo->currentText());
    }
    if (auto* button = as<QAbstractButton>(widget)) {
        return toUtf8(button->text());
    }
    if (auto* label = as<QLabel>(widget)) {
        return toUtf8(label->text());
    }
    return {};
}

void QtForm::setText(int id, std::string_view text) {
    QWidget* widget = control(id);
    const QString value = fromUtf8(text);
    if (auto* edit = as<QLineEdit>(widget)) {
        edit->setText(value);
    } else if (auto* combo = as<QComboBox>(widget)) {
        // A non-editable combo is left unchanged, since its shown text can only be one of its
        // entries.
        if (combo->isEditable()) {
            combo->setEditText(value);
        }
    } else if (auto* button = as<QAbstractButton>(widget)) {
        button->setText(value);
    } else if (auto* label = as<QLabel>(widget)) {
        label->setText(value);
    }
}

void QtForm::enable(int id, bool enabled) {
    if (QWidget* widget = control(id)) {
        widget->setEnabled(enabled);
    }
}

bool QtForm::checked(int id) const {
    auto* button = as<QAbstractButton>(control(id));
    return button != nullptr && button->isChecked();
}

// An auto-exclusive button cannot be unchecked by itself, and checking it
// would uncheck the others: exclusivity is off for this one write.
void QtForm::setChecked(int id, bool checked) {
    auto* button = as<QAbstractButton>(control(id));
    if (button == nullptr) {
        return;
    }
    const bool exclusive = button->autoExclusive();
    button->setAutoExclusive(false);
    button->setChecked(checked);
    // The previous exclusivity is put back, so the button group behaves as before.
    button->setAutoExclusive(exclusive);
}

int QtForm::entryCount(int id) const {
    auto* combo = as<QComboBox>(control(id));
    // Zero entries is also the answer for an id that is not a combo.
    return combo ? combo->count() : 0;
}

std::string QtForm::entryText(int id, int index) const {
    auto* combo = as<QComboBox>(control(id));
    return combo ? toUtf8(combo->itemText(index)) : std::string();
}

void QtForm::insertEntry(int id, int index, std::string_view text) {
    if (auto* combo = as<QComboBox>(control(id))) {
        combo->insertItem(index, fromUtf8(text));
    }
}

void QtForm::clearEntries(int id) {
    if (auto* combo = as<QComboBox>(control(id))) {
        combo->clear();
    }
}

int QtForm::currentEntry(int id) const {
    auto* combo = as<QComboBox>(control(id));
    // -1 means no combo for this id, the same value PortPanel treats as nothing selected.
    return combo ? comboSelection(combo) : -1;
}

void QtForm::setCurrentEntry(int id, int index) {
    if (auto* combo = as<QComboBox>(control(id))) {
        // Setting the index programmatically does not emit textActivated, so no EntryChosen is
        // reported.
        combo->setCurrentIndex(index);
    }
}

void QtForm::setProgress(int id, int value) {
    if (auto* bar = as<QProgressBar>(control(id))) {
        bar->setValue(value);
    }
}

int QtForm::rowCount(int id) const {
    auto* list = as<QTableWidget>(control(id));
    return list ? list->rowCount() : 0;
}

void QtForm::setRowCount(int id, int rows) {
    if (auto* list = as<QTableWidget>(control(id))) {
        list->setRowCount(rows);
    }
}

std::string QtForm::cellText(int id, int row, int column) const {
    auto* list = as<QTableWidget>(control(id));
    const QTableWidgetItem* cell = list ? list->item(row, column) : nullptr;
    return cell ? toUtf8(cell->text()) : std::string();
}

// Report lists show their cells centred.
void QtForm::setCellText(int id, int row, int column, std::string_view text) {
    if (auto* list = as<QTableWidget>(control(id))) {
        // The table takes ownership of the new item and replaces any item already in that cell.
        auto* cell = new QTableWidgetItem(fromUtf8(text));
        cell->setTextAlignment(Qt::AlignCenter);
        list->setItem(row, column, cell);
    }
}

}  // namespace rezuz
