// The forms against the dialog templates they stand for: every control is there
// with its resource id, kind, text and frame, and after layout no text is cut
// off or covered; the whole window keeps the size it is given on every page,
// and at its least size no page is cut off or covered either. Set
// REZUZ_SHOTS_DIR to also save a picture of each form.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSet>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <memory>

#include "controls.h"
#include "forms.h"
#include "main_window.h"
#include "ui_main_window.h"
#include "ui_page_com.h"
#include "ui_page_config.h"
#include "ui_page_cur_cal.h"
#include "ui_page_ex_conf.h"
#include "ui_page_loop_cal.h"
#include "ui_page_sample_cal.h"

namespace {

// One control of a template. Labels and group boxes have no id (0); they are
// found by kind and text within their frame, the title of the group box
// around them ("" for none).
struct Expected {
    // The number of the dialog template, the same number makeForm takes.
    int form;
    int id;
    const char* kind;
    const char* text;
    const char* frame;
    // Only the controls of the output page's test group expect false here.
    bool enabled = true;
};

// The help texts are compared exactly, newlines included, so any change to a template's text has
// to be made here as well.
const char* const kHelp130a =
    "1. Заводские настройки: 9600 бод, 8 бит, 1 стоп-бит, без чётности.\n"
    "2. Кнопка «Поиск» опрашивает приборы на шине Modbus (адреса 1–247); найденные адреса "
    "появятся в списке.";
const char* const kHelp130b =
    "3. Для каждого найденного адреса можно задать параметры связи. Адреса не должны "
    "повторяться.";
const char* const kHelp132a =
    "1. Для изменения параметров на шине должен быть только один прибор.\n"
    "2. Сначала разблокируйте, затем настраивайте.";
const char* const kHelp132b =
    "3. Выберите адрес ведомого для проверки статуса. Для всех приборов — раздел мониторинга.";
const char* const kHelp132c =
    "4. Пример смещения: если измерение на 0,2 °C выше реальной температуры, укажите −0,2.";
const char* const kHelp134 =
    "Калибровка АЦП: подайте 0 мВ на O+ / O−, дождитесь стабилизации и нажмите «0 мВ». Затем "
    "подайте 50 мВ и нажмите «50 мВ».";
const char* const kHelp135a =
    "Калибровка источника тока ТС: подключите 100 Ω (0,01%, 4-провод) к разъёму датчика, "
    "дождитесь стабилизации и нажмите «Калибр.».";
const char* const kHelp135b =
    "Калибровка компенсации термопары: измерьте температуру среды; при отклонении введите "
    "фактическую и нажмите «Коррект.».";

// Ids are unique only within one form: 1010 and 1011 are combo boxes on form 102 but buttons on
// 130, and the id checks are therefore done one form at a time.
const Expected kControls[] = {
    // 102 main window
    {102, 0, "QGroupBox", "Порт COM", ""},
    {102, 1006, "QComboBox", "", "Порт COM"},
    {102, 0, "QLabel", "Порт", "Порт COM"},
    {102, 1011, "QComboBox", "", "Порт COM"},
    {102, 0, "QLabel", "Скорость", "Порт COM"},
    {102, 1010, "QComboBox", "", "Порт COM"},
    {102, 0, "QLabel", "Чётность", "Порт COM"},
    {102, 1008, "QPushButton", "Открыть", "Порт COM"},
    {102, 1000, "QTreeWidget", "", ""},
    {102, 1002, "QWidget", "", ""},
    // 130 Modbus settings
    {130, 0, "QLabel", kHelp130a, ""},
    {130, 0, "QLabel", kHelp130b, ""},
    {130, 0, "QGroupBox", "Адрес Modbus", ""},
    {130, 1004, "QComboBox", "", "Адрес Modbus"},
    {130, 0, "QLabel", "Текущий адрес", "Адрес Modbus"},
    {130, 1012, "QLineEdit", "", "Адрес Modbus"},
    {130, 0, "QLabel", "Новый", "Адрес Modbus"},
    {130, 1003, "QPushButton", "Поиск", "Адрес Modbus"},
    {130, 1005, "QPushButton", "Стоп", "Адрес Modbus"},
    {130, 1037, "QPushButton", "Сменить", "Адрес Modbus"},
    {130, 0, "QGroupBox", "Параметры связи", ""},
    {130, 1007, "QComboBox", "", "Параметры связи"},
    {130, 0, "QLabel", "Чётность", "Параметры связи"},
    {130, 1009, "QComboBox", "", "Параметры связи"},
    {130, 0, "QLabel", "Скорость", "Параметры связи"},
    {130, 1010, "QPushButton", "Читать", "Параметры связи"},
    {130, 1011, "QPushButton", "Записать", "Параметры связи"},
    {130, 1051, "QProgressBar", "", ""},
    // 132 measurement settings
    {132, 0, "QLabel", kHelp132a, ""},
    {132, 0, "QLabel", kHelp132b, ""},
    {132, 0, "QLabel", kHelp132c, ""},
    {132, 0, "QGroupBox", "Доступ", ""},
    {132, 1032, "QPushButton", "Разблок.", "Доступ"},
    {132, 1031, "QPushButton", "Блок.", "Доступ"},
    {132, 0, "QGroupBox", "Смещение входа", ""},
    {132, 1021, "QLineEdit", "", "Смещение входа"},
    {132, 0, "QLabel", "℃", "Смещение входа"},
    {132, 1027, "QPushButton", "Записать", "Смещение входа"},
    {132, 0, "QGroupBox", "Конфигурация", ""},
    {132, 1013, "QComboBox", "", "Конфигурация"},
    {132, 0, "QLabel", "Тип входа", "Конфигурация"},
    {132, 1028, "QLineEdit", "", "Конфигурация"},
    {132, 0, "QLabel", "Нижний", "Конфигурация"},
    {132, 1029, "QLineEdit", "", "Конфигурация"},
    {132, 0, "QLabel", "Верхний", "Конфигурация"},
    {132, 1018, "QPushButton", "Читать", "Конфигурация"},
    {132, 1025, "QPushButton", "Записать", "Конфигурация"},
    {132, 0, "QGroupBox", "Проверка статуса", ""},
    {132, 1026, "QComboBox", "", "Проверка статуса"},
    {132, 0, "QLabel", "Адрес вед.", "Проверка статуса"},
    {132, 1020, "QLineEdit", "", "Проверка статуса"},
    {132, 0, "QLabel", "PV", "Проверка статуса"},
    {132, 0, "QLabel", "℃", "Проверка статуса"},
    {132, 1022, "QLineEdit", "", "Проверка статуса"},
    {132, 0, "QLabel", "Хол. спай", "Проверка статуса"},
    {132, 1023, "QPushButton", "Старт", "Проверка статуса"},
    {132, 1024, "QPushButton", "Стоп", "Проверка статуса"},
    // 133 bus polling
    {133, 1027, "QTableWidget", "", ""},
    // 134 ADC sampling calibration
    {134, 0, "QGroupBox", "Зона калибровки", ""},
    {134, 0, "QGroupBox", "Калибровка выборки", ""},
    {134, 0, "QLabel", kHelp134, "Калибровка выборки"},
    {134, 1028, "QLineEdit", "", "Калибровка выборки"},
    {134, 0, "QLabel", "µV", "Калибровка выборки"},
    {134, 1025, "QPushButton", "Читать", "Калибровка выборки"},
    {134, 1029, "QPushButton", "0 мВ", "Калибровка выборки"},
    {134, 1030, "QPushButton", "50 мВ", "Калибровка выборки"},
    // 135 excitation current and cold-junction compensation
    {135, 0, "QGroupBox", "Ток возбуждения", ""},
    {135, 0, "QLabel", kHelp135a, "Ток возбуждения"},
    {135, 1034, "QLineEdit", "", "Ток возбуждения"},
    {135, 0, "QLabel", "Ω", "Ток возбуждения"},
    {135, 1035, "QPushButton", "Читать", "Ток возбуждения"},
    {135, 1036, "QPushButton", "Калибр.", "Ток возбуждения"},
    {135, 0, "QGroupBox", "Компенсация t°", ""},
    {135, 0, "QLabel", kHelp135b, "Компенсация t°"},
    {135, 1031, "QLineEdit", "", "Компенсация t°"},
    {135, 0, "QLabel", "℃", "Компенсация t°"},
    {135, 1032, "QPushButton", "Читать", "Компенсация t°"},
    {135, 1033, "QPushButton", "Коррект.", "Компенсация t°"},
    // 136 current-loop output: the test group starts disabled
    {136, 0, "QGroupBox", "Калибровка 4–20 мА", ""},
    {136, 0, "QLabel", "Целевой ток:", "Калибровка 4–20 мА"},
    {136, 1026, "QPushButton", "4 mA", "Калибровка 4–20 мА"},
    {136, 1031, "QPushButton", "20 mA", "Калибровка 4–20 мА"},
    {136, 0, "QLabel", "Факт. ток:", "Калибровка 4–20 мА"},
    {136, 1045, "QLineEdit", "", "Калибровка 4–20 мА"},
    {136, 0, "QLabel", "mA", "Калибровка 4–20 мА"},
    {136, 1046, "QPushButton", "Калибр.", "Калибровка 4–20 мА"},
    {136, 1047, "QPushButton", "==>", ""},
    {136, 0, "QGroupBox", "Настройка", ""},
    {136, 1038, "QRadioButton", "3.9 mA", "Настройка", false},
    {136, 1039, "QRadioButton", "4 mA", "Настройка", false},
    {136, 1040, "QRadioButton", "8 mA", "Настройка", false},
    {136, 1041, "QRadioButton", "12 mA", "Настройка", false},
    {136, 1042, "QRadioButton", "16 mA", "Настройка", false},
    {136, 1043, "QRadioButton", "20 mA", "Настройка", false},
    {136, 1044, "QRadioButton", "20.8 mA", "Настройка", false},
    {136, 1049, "QPushButton", "Тест", "Настройка", false},
    {136, 1048, "QLineEdit", "", "Настройка", false},
    {136, 0, "QLabel", "mA", "Настройка"},
    {136, 1032, "QPushButton", "<==", "", false},
    {136, 1050, "QPushButton", "Сброс тока", ""},
};

// These are the same numbers makeForm handles; a number added here needs a case there too.
const int kForms[] = {102, 130, 132, 133, 134, 135, 136};

// The Ui object is a local, but setupUi parents every widget it creates to root, so returning root
// keeps the whole form alive. Root lets the main window's form be built on a QDialog.
template <class Ui, class Root = QWidget>
std::unique_ptr<QWidget> setUpForm() {
    auto root = std::make_unique<Root>();
    Ui ui;
    ui.setupUi(root.get());
    return root;
}

// A number without a case gives nullptr; the tests pass only numbers from kForms.
std::unique_ptr<QWidget> makeForm(int form) {
    switch (form) {
        case 102:
            return setUpForm<Ui::MainWindowForm, QDialog>();
        case 130:
            return setUpForm<Ui::PageComForm>();
        case 132:
            return setUpForm<Ui::PageConfigForm>();
        case 133:
            return setUpForm<Ui::PageExConfForm>();
        case 134:
            return setUpForm<Ui::PageSampleCalForm>();
        case 135:
            return setUpForm<Ui::PageCurCalForm>();
        case 136:
            return setUpForm<Ui::PageLoopCalForm>();
    }
    return nullptr;
}

// Title of the nearest group box around w, "" when there is none.
QString frameOf(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (auto* box = qobject_cast<const QGroupBox*>(p)) {
            return box->title();
        }
    }
    return {};
}

// Combo boxes, the progress bar and the page area give "", which is what the table expects for
// them.
QString shownText(const QWidget* w) {
    if (auto* label = qobject_cast<const QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* box = qobject_cast<const QGroupBox*>(w)) {
        return box->title();
    }
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        return edit->text();
    }
    return {};
}

// A label or group box: the widget of that kind, text and frame.
QWidget* findByText(const QWidget* root, const QString& kind, const QString& text,
                    const QString& frame) {
    const auto widgets = root->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->inherits(kind.toLatin1().constData()) && shownText(w) == text &&
            frameOf(w) == frame) {
            return w;
        }
    }
    return nullptr;
}

// What the template says of a control beyond its text: combo boxes are
// editable and left empty for the window to fill, the progress bar runs
// 0..100 from 0, the tree has no header, the page area is an empty grid.
void checkKindDetails(QWidget* w) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->count(), 0);
    } else if (auto* bar = qobject_cast<QProgressBar*>(w)) {
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 0);
    } else if (auto* tree = qobject_cast<QTreeWidget*>(w)) {
        QVERIFY(tree->isHeaderHidden());
    } else if (w->objectName() == "pageArea") {
        auto* grid = qobject_cast<QGridLayout*>(w->layout());
        QVERIFY(grid);
        QCOMPARE(grid->count(), 0);
        QCOMPARE(grid->contentsMargins(), QMargins());
    }
}

// Widgets that show something; the parts inside a combo box or an item view
// (its line edit, header, scroll bars) belong to that control.
bool isControl(const QWidget* w, const QWidget* root) {
    for (const QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractScrollArea*>(p)) {
            return false;
        }
    }
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QProgressBar*>(w) || qobject_cast<const QAbstractScrollArea*>(w) ||
           qobject_cast<const QGroupBox*>(w);
}

// Only these kinds have their text checked for room; line edits and combo boxes are checked only
// for overlap and for staying inside their parent.
bool hasText(const QWidget* w) {
    return qobject_cast<const QLabel*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QGroupBox*>(w);
}

// Why w's text does not fit its place, or "" when it does.
QString clipping(const QWidget* w) {
    const QSize size = w->size();
    if (auto* box = qobject_cast<const QGroupBox*>(w)) {
        const int titleWidth = box->fontMetrics().horizontalAdvance(box->title());
        if (titleWidth > size.width() || box->minimumSizeHint().width() > size.width()) {
            return QString("title needs %1 px, box is %2").arg(titleWidth).arg(size.width());
        }
        return {};
    }
    auto* label = qobject_cast<const QLabel*>(w);
    if (label && label->wordWrap()) {
        const int needed = label->heightForWidth(size.width());
        if (needed > size.height() || label->minimumSizeHint().width() > size.width()) {
            return QString("wrapped text needs %1 px height at width %2, has %3")
                .arg(needed)
                .arg(size.width())
                .arg(size.height());
        }
        return {};
    }
    const QSize hint = w->sizeHint();
    if (hint.width() > size.width() || w->minimumSizeHint().height() > size.height()) {
        return QString("needs %1x%2, has %3x%4")
            .arg(hint.width())
            .arg(hint.height())
            .arg(size.width())
            .arg(size.height());
    }
    return {};
}

// Every label, button and group title visible in root has the room its text
// needs, no two sibling controls cover each other, and none sticks out of
// its parent.
void checkNothingCutOrCovered(QWidget* root) {
    // Widgets hidden within root are skipped, so inactive pages of the window are not judged;
    // disabled but visible controls still are.
    QList<QWidget*> controls;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root)) {
            continue;
        }
        if (hasText(w) && isControl(w, root)) {
            const QString why = clipping(w);
            QVERIFY2(why.isEmpty(),
                     qPrintable(QString("%1 \"%2\": %3").arg(w->objectName(), shownText(w), why)));
        }
        if (isControl(w, root)) {
            controls << w;
        }
    }
    // Siblings only: a control's own group box holds it, it does not cover it.
    for (int i = 0; i < controls.size(); ++i) {
        for (int j = i + 1; j < controls.size(); ++j) {
            const QWidget* a = controls[i];
            const QWidget* b = controls[j];
            if (a->parentWidget() == b->parentWidget()) {
                QVERIFY2(!a->geometry().intersects(b->geometry()),
                         qPrintable(a->objectName() + " overlaps " + b->objectName()));
            }
        }
    }
    // A control sticking out of its parent is cut off there.
    for (const QWidget* w : controls) {
        // Geometry is given in the parent's coordinates, so it is compared with the parent's own
        // rect, which starts at 0,0.
        QVERIFY2(w->parentWidget()->rect().contains(w->geometry()),
                 qPrintable(w->objectName() + " reaches out of its parent"));
    }
}

// The application font scaled for one test; the old one comes back after.
auto scaleFont(qreal factor) {
    const QFont defaultFont = QApplication::font();
    QFont font = defaultFont;
    font.setPointSizeF(defaultFont.pointSizeF() * factor);
    QApplication::setFont(font);
    return qScopeGuard([defaultFont] { QApplication::setFont(defaultFont); });
}

void saveShot(QWidget* form, const QString& name) {
    // Without REZUZ_SHOTS_DIR nothing is written, so test runs leave no files unless asked to.
    const QString dir = qEnvironmentVariable("REZUZ_SHOTS_DIR");
    if (dir.isEmpty()) {
        return;
    }
    // mkpath also creates missing parent directories; a picture that can't be saved fails the
    // test.
    QDir().mkpath(dir);
    QVERIFY(form->grab().save(dir + "/" + name + ".png"));
}

}  // namespace

// Every slot builds its own forms and windows, so no test depends on another's widgets.
class FormsTest : public QObject {
    Q_OBJECT

  private slots:
    // initForms runs once before any form is built.
    void initTestCase() { rezuz::initForms(); }

    void controlIsOnItsForm_data();
    void controlIsOnItsForm();
    void formCarriesExactlyTheTemplateIds_data();
    void formCarriesExactlyTheTemplateIds();
    void mainWindowShowsTitleAndBanner();
    void textsFitAfterLayout_data();
    void textsFitAfterLayout();
    void windowKeepsItsSizeOnEveryPage_data();
    void windowKeepsItsSizeOnEveryPage();
};

void FormsTest::controlIsOnItsForm_data() {
    QTest::addColumn<int>("form");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<bool>("enabled");
    for (const Expected& c : kControls) {
        const QString text = QString::fromUtf8(c.text);
        // Row names use the form, the id when there is one, and at most 40 characters of the text
        // with newlines turned into spaces, so long help labels stay readable in the log.
        const QString shown = text.isEmpty() ? QString(c.kind) : text.left(40).replace('\n', ' ');
        const QString name = c.id ? QString("%1/%2 %3").arg(c.form).arg(c.id).arg(shown)
                                  : QString("%1 %2 %3").arg(c.form).arg(c.kind, shown);
        QTest::newRow(name.toUtf8().constData())
            << c.form << c.id << QString(c.kind) << text << QString::fromUtf8(c.frame) << c.enabled;
    }
}

void FormsTest::controlIsOnItsForm() {
    QFETCH(int, form);
    QFETCH(int, id);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QString, frame);
    QFETCH(bool, enabled);

    const auto root = makeForm(form);
    // Labels and group boxes have id 0 and are found by kind, text and frame; everything else is
    // found by its resource id.
    QWidget* w =
        id ? rezuz::findControl(root.get(), id) : findByText(root.get(), kind, text, frame);
    QVERIFY2(w, "not on the form");
    // On a failure the message is the actual class name of the widget found.
    QVERIFY2(w->inherits(kind.toLatin1().constData()), w->metaObject()->className());
    QCOMPARE(shownText(w), text);
    QCOMPARE(frameOf(w), frame);
    QCOMPARE(w->isEnabled(), enabled);
    checkKindDetails(w);
}

void FormsTest::formCarriesExactlyTheTemplateIds_data() {
    QTest::addColumn<int>("form");
    for (int form : kForms) {
        QTest::newRow(QByteArray::number(form).constData()) << form;
    }
}

// Sorting both lists turns the check into a comparison of multisets, so an id carried twice fails
// just as a missing or extra one does.
void FormsTest::formCarriesExactlyTheTemplateIds() {
    QFETCH(int, form);
    QList<int> expected;
    for (const Expected& c : kControls) {
        if (c.form == form && c.id) {
            expected << c.id;
        }
    }
    const auto root = makeForm(form);
    QList<int> carried;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        bool ok = false;
        // toInt reports ok only for widgets that carry the id property; every other widget is left
        // out.
        const int id = w->property(rezuz::kResourceIdProperty).toInt(&ok);
        if (ok) {
            carried << id;
        }
    }
    std::sort(expected.begin(), expected.end());
    std::sort(carried.begin(), carried.end());
    QCOMPARE(carried, expected);  // no id twice, none missing, none extra
}

// The banner has to keep its pixmap's own 600x186 size without being scaled, and each icon in the
// resources must have the size its name gives.
void FormsTest::mainWindowShowsTitleAndBanner() {
    const auto root = makeForm(102);
    QCOMPARE(root->windowTitle(), QString("Vodorovudire Zedova"));
    auto* banner = root->findChild<QLabel*>("banner");
    QVERIFY(banner);
    QVERIFY(!banner->hasScaledContents());
    QCOMPARE(banner->pixmap().size(), QSize(600, 186));
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        QCOMPARE(QPixmap(QString(":/rezuz/icon-%1.png").arg(size)).size(), QSize(size, size));
    }
}

void FormsTest::textsFitAfterLayout_data() {
    QTest::addColumn<int>("form");
    QTest::addColumn<qreal>("fontScale");
    // Each form is run at the default font and at 1.5 times that size, so a layout that fits only
    // the default font fails the larger row.
    for (int form : kForms) {
        QTest::newRow(qPrintable(QString("%1 default font").arg(form))) << form << 1.0;
        QTest::newRow(qPrintable(QString("%1 font x1.5").arg(form))) << form << 1.5;
    }
}

// Each form shown at its size hint: every label, button and group title has
// the room its text needs, and no two controls cover each other.
void FormsTest::textsFitAfterLayout() {
    QFETCH(int, form);
    QFETCH(qreal, fontScale);
    const auto restoreFont = scaleFont(fontScale);

    const auto root = makeForm(form);
    // The form is shown at its layout's preferred size, the size at which every text is expected
    // to fit.
    root->resize(root->sizeHint());
    root->show();
    // The geometry only settles once the window is exposed, so the checks wait for that.
    QVERIFY(QTest::qWaitForWindowExposed(root.get()));
    saveShot(root.get(), QString("form-%1-x%2").arg(form).arg(fontScale));
    checkNothingCutOrCovered(root.get());
}

void FormsTest::windowKeepsItsSizeOnEveryPage_data() {
    QTest::addColumn<qreal>("fontScale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("font x1.5") << 1.5;
}

// The window with every page (service mode), first at its least size, then
// at a size the user chose: changing pages changes neither the window's
// size nor the tree's width, and at the least size every page has room.
void FormsTest::windowKeepsItsSizeOnEveryPage() {
    QFETCH(qreal, fontScale);
    const auto restoreFont = scaleFont(fontScale);

    rezuz::WindowOptions options;
    options.serviceMode = true;
    rezuz::CRezuzModbusConfigDlg window(options);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* tree = rezuz::control<QTreeWidget>(&window, rezuz::CRezuzModbusConfigDlg::kTree);
    const int treeWidth = tree->width();
    // The least size is read once, before any page change; the loop then checks that no page
    // raises it.
    const QSize least = window.minimumSize();
    // The window is checked at its least size and at one 150 by 100 px larger, which stands for a
    // size the user chose.
    for (const QSize size : {least, least + QSize(150, 100)}) {
        window.resize(size);
        QTest::qWait(20);
        // The list returns to the first page at the end, so coming back to it must restore neither
        // a different size nor a different tree width.
        for (const char* page : {"Настр. Modbus", "Настр.измерения", "Опрос шины", "АЦП",
                                 "Возбуждение и ХС", "Токовый выход", "Настр. Modbus"}) {
            tree->setCurrentItem(
                tree->findItems(QString::fromUtf8(page), Qt::MatchExactly | Qt::MatchRecursive)
                    .first());
            // The short wait lets the layout handle the page change before the sizes are read.
            QTest::qWait(20);
            QCOMPARE(window.size(), size);
            QCOMPARE(window.minimumSize(), least);
            QCOMPARE(tree->width(), treeWidth);
            if (size == least) {
                saveShot(&window, QString("least-%1-x%2").arg(page).arg(fontScale));
                checkNothingCutOrCovered(&window);
                // The first page that fails ends the test with the page and size in the log;
                // checking later pages would only add more failures.
                if (QTest::currentTestFailed()) {
                    qWarning("on the page %s at %dx%d", page, size.width(), size.height());
                    return;
                }
            }
        }
    }
}

QTEST_MAIN(FormsTest)
#include "forms_test.moc"
