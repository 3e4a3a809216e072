// The two descriptions of the window's templates must not drift apart: the
// Qt forms (res/*.ui) and the Windows resource script (res/rezuz.rc) list
// the same controls, in the same order, with the same resource id, kind and
// text. Static texts, group boxes and the banner carry no id (-1 on both
// sides). The script is read by a small parser that knows the statements
// the script uses; anything else in a template fails the test.

#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Stands for "no id" on both sides; the parser test maps IDC_STATIC to this value.
constexpr int kNoId = -1;

// One control as both readers reduce it. The defaulted == compares id, kind and text, which is
// everything the comparison looks at.
struct Control {
    int id;
    std::string kind;
    std::string text;
    bool operator==(const Control&) const = default;
};
using Template = std::vector<Control>;

// Formats a control as kind, id and quoted text, such as label -1 "x"; the drift test searches the
// report for these pieces.
std::string describe(const Control& control) {
    return control.kind + " " + std::to_string(control.id) + " \"" + control.text + "\"";
}

// Reads in binary mode so the script reaches the tokenizer byte for byte. A missing file throws
// instead of giving an empty script.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- The resource script -------------------------------------------------

// The #define lines of the ids header: name -> number.
std::map<std::string, int> readDefines(const std::string& header) {
    std::map<std::string, int> names;
    std::istringstream lines(header);
    std::string line;
    // Only lines whose first three words are #define, a name and a value are used. Parentheses are
    // stripped so that a value written as (-1) still parses, and std::stoi throws on any value
    // that is not a number.
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string directive, name, value;
        if (words >> directive >> name >> value && directive == "#define") {
            std::erase(value, '(');
            std::erase(value, ')');
            names[name] = std::stoi(value);
        }
    }
    return names;
}

// Tokens of the script: quoted strings (kept with their quote, escapes
// resolved), words, and the punctuation "," and "|". Comments and
// preprocessor lines are skipped.
std::vector<std::string> tokenize(const std::string& script) {
    std::vector<std::string> tokens;
    std::size_t i = 0;
    while (i < script.size()) {
        const char c = script[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (script.compare(i, 2, "//") == 0 ||
                   (c == '#' && (i == 0 || script[i - 1] == '\n'))) {
            // A # starts a preprocessor line only at the start of the script or just after a
            // newline; such lines and // comments are skipped up to their newline. On the last
            // line find returns npos, which is larger than any size, so the loop ends.
            i = script.find('\n', i);
        } else if (c == '"') {
            // Strings keep their opening quote as the marker isString looks for, so a quoted
            // Button becomes the token "Button. A doubled quote inside stands for one quote. A
            // backslash followed by n or t gives a newline or a tab, and any other escaped
            // character is kept as it is.
            std::string text = "\"";
            for (++i; i < script.size(); ++i) {
                if (script[i] == '"' && i + 1 < script.size() && script[i + 1] == '"') {
                    text += '"';
                    ++i;
                } else if (script[i] == '"') {
                    ++i;
                    break;
                } else if (script[i] == '\\' && i + 1 < script.size()) {
                    const char escaped = script[++i];
                    text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
                } else {
                    text += script[i];
                }
            }
            // An unterminated string simply ends at the end of the script and is kept.
            tokens.push_back(text);
        } else if (c == ',' || c == '|') {
            tokens.emplace_back(1, c);
            ++i;
        } else {
            // A word runs to the next space, comma, bar or quote. At the end of the script find
            // returns npos, substr then takes the rest, and i = npos ends the loop.
            const std::size_t end = script.find_first_of(" \t\r\n,|\"", i);
            tokens.push_back(script.substr(i, end - i));
            i = end;
        }
    }
    return tokens;
}

bool isString(const std::string& token) {
    return !token.empty() && token[0] == '"';
}

// A control statement's arguments, split at the commas; each is a list of
// tokens (a style is "A | B").
using Arguments = std::vector<std::vector<std::string>>;

// hasText says the first argument is the text, so the id comes second; otherwise the id comes
// first.
struct ControlStatement {
    const char* keyword;
    const char* kind;
    bool hasText;
};
// CONTROL has no fixed kind (nullptr); its kind comes from controlKind, which uses the window
// class and style.
constexpr ControlStatement kStatements[] = {
    {"LTEXT", "label", true},           {"CTEXT", "label", true},
    {"RTEXT", "label", true},           {"GROUPBOX", "group", true},
    {"PUSHBUTTON", "button", true},     {"DEFPUSHBUTTON", "button", true},
    {"AUTORADIOBUTTON", "radio", true}, {"AUTOCHECKBOX", "check", true},
    {"EDITTEXT", "edit", false},        {"COMBOBOX", "combo", false},
    {"CONTROL", nullptr, true},
};

// A linear search. nullptr means the token is not a statement keyword, which is how arguments()
// finds where a statement ends.
const ControlStatement* statementOf(const std::string& token) {
    for (const auto& statement : kStatements) {
        if (token == statement.keyword) {
            return &statement;
        }
    }
    return nullptr;
}

bool hasWord(const std::vector<std::string>& expression, const char* word) {
    return std::find(expression.begin(), expression.end(), word) != expression.end();
}

// The kind of a generic CONTROL, from its window class and style.
std::string controlKind(const Arguments& arguments) {
    // The arguments run text, id, class, style, then the coordinates. A quoted class keeps its
    // marker quote, so a quoted Button compares equal to "\"Button", while WC_ and PROGRESS_CLASS
    // names are bare words.
    const std::string& windowClass = arguments.at(2).at(0);
    const std::vector<std::string> style =
        arguments.size() > 3 ? arguments[3] : std::vector<std::string>{};
    if (windowClass == "\"Button") {
        return hasWord(style, "BS_AUTORADIOBUTTON") ? "radio"
               : hasWord(style, "BS_AUTOCHECKBOX")  ? "check"
                                                    : "button";
    }
    if (windowClass == "\"Static") {
        return hasWord(style, "SS_BITMAP") ? "picture" : "label";
    }
    static const std::map<std::string, std::string> commonControls = {
        {"WC_TREEVIEW", "tree"},        {"WC_LISTVIEW", "list"}, {"PROGRESS_CLASS", "progress"},
        {"WC_TABCONTROL", "page area"}, {"\"Edit", "edit"},      {"\"ComboBox", "combo"},
    };
    // Any other class must be in the map; at throws std::out_of_range on an unknown class, and
    // that fails the test.
    return commonControls.at(windowClass);
}

// One cursor, pos_, is shared by templates, controls and arguments. Each call advances it past
// what it consumed, so the calls only work in that nesting.
class ScriptReader {
  public:
    ScriptReader(const std::string& script, std::map<std::string, int> names)
        : tokens_(tokenize(script)), names_(std::move(names)) {}

    // Every DIALOGEX of the script by its id; a caption comes first, as a
    // control of kind "caption".
    std::map<int, Template> templates() {
        // The scan starts at 1 because a template's id is the token just before DIALOGEX. Up to
        // BEGIN only CAPTION is used, with its quote marker dropped. When controls() returns, pos_
        // sits on END, and the loop's increment steps past it.
        std::map<int, Template> result;
        for (pos_ = 1; pos_ < tokens_.size(); ++pos_) {
            if (tokens_[pos_] == "DIALOGEX") {
                const int id = number(tokens_[pos_ - 1]);
                std::string caption;
                for (; tokens_.at(pos_) != "BEGIN"; ++pos_) {
                    if (tokens_[pos_] == "CAPTION") {
                        caption = tokens_.at(pos_ + 1).substr(1);
                    }
                }
                ++pos_;
                result[id] = controls();
                if (!caption.empty()) {
                    // The caption goes in front, matching readForm, which puts the window title
                    // first.
                    result[id].insert(result[id].begin(), {kNoId, "caption", caption});
                }
            }
        }
        return result;
    }

  private:
    Template controls() {
        Template result;
        // Every round starts on a keyword. arguments() stops at the next keyword or at END, which
        // leaves pos_ ready for the next round.
        while (tokens_.at(pos_) != "END") {
            const ControlStatement* statement = statementOf(tokens_[pos_]);
            if (statement == nullptr) {
                throw std::runtime_error("unknown statement in a template: " + tokens_[pos_]);
            }
            ++pos_;
            result.push_back(control(*statement, arguments()));
        }
        return result;
    }

    Arguments arguments() {
        Arguments result(1);
        // Starts with one empty argument and opens a new one at each comma. Bars are dropped, so
        // BS_AUTORADIOBUTTON | WS_GROUP becomes one argument of two words. Statements end only at
        // the next keyword or END, so one statement may span several lines.
        for (; statementOf(tokens_.at(pos_)) == nullptr && tokens_[pos_] != "END"; ++pos_) {
            if (tokens_[pos_] == ",") {
                result.emplace_back();
            } else if (tokens_[pos_] != "|") {
                result.back().push_back(tokens_[pos_]);
            }
        }
        return result;
    }

    Control control(const ControlStatement& statement, const Arguments& arguments) const {
        if (!statement.hasText) {
            return {number(arguments.at(0).at(0)), statement.kind, ""};
        }
        // A picture's "text" is the bitmap's id, not a text.
        const std::string& first = arguments.at(0).at(0);
        // A first argument that is not a string, such as a picture's bitmap number, gives empty
        // text.
        const std::string text = isString(first) ? first.substr(1) : "";
        const std::string kind = statement.kind ? statement.kind : controlKind(arguments);
        return {number(arguments.at(1).at(0)), kind, text};
    }

    // Names from the header are tried first; any other token must be a decimal number, or stoi
    // throws.
    int number(const std::string& token) const {
        const auto named = names_.find(token);
        return named != names_.end() ? named->second : std::stoi(token);
    }

    std::vector<std::string> tokens_;
    std::map<std::string, int> names_;
    std::size_t pos_ = 0;
};

// ---- The Qt forms ----------------------------------------------------------

std::string formKind(const QString& qtClass, bool hasPixmap) {
    // QLabel is handled apart because a label that carries a pixmap counts as a picture. Any other
    // class missing from the map throws, so a new widget class cannot pass unmapped.
    static const std::map<QString, std::string> kinds = {
        {"QPushButton", "button"},
        {"QLineEdit", "edit"},
        {"QComboBox", "combo"},
        {"QRadioButton", "radio"},
        {"QCheckBox", "check"},
        {"QProgressBar", "progress"},
        {"QTableWidget", "list"},
        {"QTreeWidget", "tree"},
        {"QGroupBox", "group"},
        {"QWidget", "page area"},
        {"rezuz::DropDownComboBox", "combo"},
    };
    if (qtClass == "QLabel") {
        return hasPixmap ? "picture" : "label";
    }
    const auto kind = kinds.find(qtClass);
    if (kind == kinds.end()) {
        throw std::runtime_error("no Windows kind for " + qtClass.toStdString());
    }
    return kind->second;
}

// The controls of a form in document order, the form's own widget left out
// but for its window title, which comes first as a "caption".
Template readForm(const std::string& path) {
    // Open files are read in form order. Slots keep each control at its start-tag position even
    // though nested widgets close before their parents.
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path);
    }
    // A widget whose end tag has not been read yet; its id, text and pixmap flag are filled in
    // while its properties are read.
    struct Open {
        QString qtClass;
        Control control;
        bool hasPixmap = false;
        std::size_t slot;  // its place in the result
    };
    Template result;
    std::vector<Open> widgets;
    std::vector<QString> elements;
    QXmlStreamReader xml(&file);
    QString property;
    std::string caption;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.name().toString();
            const QString parent = elements.empty() ? QString() : elements.back();
            if (name == "widget") {
                // The outermost widget is the form itself and gets no entry. Every deeper widget
                // reserves an empty entry now, filled in when it closes.
                widgets.push_back({xml.attributes().value("class").toString(),
                                   {kNoId, "", ""},
                                   false,
                                   result.size()});
                if (widgets.size() > 1) {
                    result.emplace_back();
                }
            } else if (name == "property" && parent == "widget") {
                property = xml.attributes().value("name").toString();
            } else if (parent == "property" && elements.size() >= 2 &&
                       elements[elements.size() - 2] == "widget" && !widgets.empty()) {
                // This element is the value of a property that sits directly under a widget, since
                // the entry two back on elements must be widget.
                Open& widget = widgets.back();
                // The window title is taken only from the outermost widget. readElementText
                // consumes the element through its end tag, so continue must skip pushing the
                // name; otherwise elements would hold a name that is never popped.
                if (property == "windowTitle" && name == "string" && widgets.size() == 1) {
                    caption = xml.readElementText().toStdString();
                    continue;
                }
                // resourceId is read with toInt whatever its value element is; text that is not a
                // number gives 0.
                if (property == "resourceId") {
                    widget.control.id = xml.readElementText().toInt();
                    continue;
                }
                if ((property == "text" || property == "title") && name == "string") {
                    widget.control.text = xml.readElementText().toStdString();
                    continue;
                }
                // Any other property value only records whether the property was pixmap. The
                // element is then pushed and later popped as usual.
                widget.hasPixmap = widget.hasPixmap || property == "pixmap";
            }
            elements.push_back(name);
        } else if (xml.isEndElement()) {
            elements.pop_back();
            if (xml.name() == QStringLiteral("widget")) {
                // The widget that closes is the innermost open one. If the stack is empty
                // afterwards, it was the form itself, which is left out.
                Open widget = widgets.back();
                widgets.pop_back();
                if (!widgets.empty()) {
                    widget.control.kind = formKind(widget.qtClass, widget.hasPixmap);
                    result[widget.slot] = widget.control;
                }
            }
        }
    }
    // A malformed form throws with the reader's message rather than comparing a partial list.
    if (xml.hasError()) {
        throw std::runtime_error(path + ": " + xml.errorString().toStdString());
    }
    if (!caption.empty()) {
        result.insert(result.begin(), {kNoId, "caption", caption});
    }
    return result;
}

// ---- Comparison --------------------------------------------------------------

// What differs, one line per control; empty when the two agree.
std::vector<std::string> differences(const Template& form, const Template& script) {
    // Controls are compared by position, so one inserted or removed control shifts every later
    // pair into mismatches and leaves a surplus at the end. Reported numbers count from 1.
    std::vector<std::string> found;
    const std::size_t common = std::min(form.size(), script.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (!(form[i] == script[i])) {
            found.push_back("control " + std::to_string(i + 1) + ": .ui " + describe(form[i]) +
                            ", .rc " + describe(script[i]));
        }
    }
    for (std::size_t i = common; i < form.size(); ++i) {
        found.push_back("only in .ui: " + describe(form[i]));
    }
    for (std::size_t i = common; i < script.size(); ++i) {
        found.push_back("only in .rc: " + describe(script[i]));
    }
    return found;
}

// Each difference ends with a newline, so the report reads one line per difference.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

struct Pairing {
    const char* form;
    int templateId;
};
// Each form is paired with the DIALOGEX id it must match.
constexpr Pairing kPairings[] = {
    {"main_window.ui", 102},   {"page_com.ui", 130},        {"page_config.ui", 132},
    {"page_ex_conf.ui", 133},  {"page_sample_cal.ui", 134}, {"page_cur_cal.ui", 135},
    {"page_loop_cal.ui", 136},
};

// REZUZ_RES_DIR names the folder holding the forms, the script and its ids header.
const std::string kResDir = REZUZ_RES_DIR;

class TemplatesTest : public ::testing::Test {
  protected:
    // Rereads the ids header on every call, so each edited script in the drift test resolves names
    // afresh.
    std::map<int, Template> readScript(const std::string& script) const {
        return ScriptReader(script, readDefines(readFile(kResDir + "/rezuz_rc.h"))).templates();
    }

    // The form's controls, plus on the main window the status line, which
    // the Qt host builds in code and the Windows template holds.
    Template expected(const Pairing& pairing) const {
        Template controls = readForm(kResDir + "/" + pairing.form);
        // Template 102 pairs with main_window.ui. Its four status controls are appended after the
        // form's controls, in the order the script must list them.
        if (pairing.templateId == 102) {
            const auto names = readDefines(readFile(kResDir + "/rezuz_rc.h"));
            controls.push_back({names.at("IDC_STATUS_PORT"), "label", ""});
            controls.push_back({names.at("IDC_STATUS_OUTCOME"), "label", ""});
            controls.push_back({names.at("IDC_STATUS_TRAFFIC"), "button", "Обмен…"});
            controls.push_back({names.at("IDC_STATUS_TREND"), "button", "Тренд…"});
        }
        return controls;
    }

    // The differences of every pairing, "" when all agree.
    std::string check(const std::string& script) const {
        // A pairing whose id has no template is reported as "no template".
        const std::map<int, Template> templates = readScript(script);
        std::string report;
        for (const Pairing& pairing : kPairings) {
            const auto found = templates.find(pairing.templateId);
            const auto lines = found == templates.end()
                                   ? std::vector<std::string>{"no template"}
                                   : differences(expected(pairing), found->second);
            if (!lines.empty()) {
                report += std::string(pairing.form) + ":\n" + joined(lines);
            }
        }
        // A count that differs from the number of pairings is reported too, so a template that
        // pairs with no form is caught.
        if (templates.size() != std::size(kPairings)) {
            report += "the script holds " + std::to_string(templates.size()) + " templates\n";
        }
        return report;
    }

    // The real script is read once per fixture instance, and the drift test edits copies of it.
    const std::string script_ = readFile(kResDir + "/rezuz.rc");
};

TEST_F(TemplatesTest, EveryFormAgreesWithItsTemplate) {
    EXPECT_EQ(check(script_), "");
}

// The comparison itself: each kind of drift in the script is reported.
TEST_F(TemplatesTest, DriftInTheScriptIsReported) {
    struct Drift {
        const char* what;
        std::string from, to;
        const char* reported;
    };
    // Each drift replaces the first occurrence of from with to in a copy and expects the report to
    // contain reported. A removed control shifts every later one, so only the form's name is
    // required for it. The mu case checks that two look-alike characters still count as different.
    const Drift drifts[] = {
        {"a changed caption", "\"Сменить\", 1037", "\"Сменит\", 1037", "\"Сменит\""},
        {"a changed id", "\"Сменить\", 1037", "\"Сменить\", 1038", "button 1038"},
        {"a changed kind", "EDITTEXT        1012", "COMBOBOX        1012", "combo 1012"},
        {"a changed static text", "\"Новый\"", "\"Новые\"", "label -1 \"Новые\""},
        {"the Greek mu for the micro sign", "\"µV\"", "\"μV\"", "\"μV\""},
        {"a changed window title", "CAPTION \"Vodorovudire Zedova\"", "CAPTION \"Zedova\"",
         "caption -1 \"Zedova\""},
        {"a control left out", "    PUSHBUTTON      \"Стоп\", 1005, 82, 96, 60, 18\n", "",
         "page_com.ui"},
    };
    for (const Drift& drift : drifts) {
        std::string changed = script_;
        const std::size_t at = changed.find(drift.from);
        // Stops the case if the text to edit is no longer in the script, so a drift case cannot
        // pass without testing anything.
        ASSERT_NE(at, std::string::npos) << drift.what;
        changed.replace(at, drift.from.size(), drift.to);
        const std::string report = check(changed);
        EXPECT_NE(report.find(drift.reported), std::string::npos) << drift.what << ":\n" << report;
    }
}

// The parser reads what the script's statements carry: continued lines,
// escapes, styles and the ids named in the header.
TEST_F(TemplatesTest, TheParserReadsEveryStatementForm) {
    // Covers a preprocessor line, a comment holding quotes, a doubled quote with an escape, a
    // style spread over two lines, a picture with a numeric first argument, a bare-word class and
    // a textless EDITTEXT whose trailing style is ignored.
    const std::string script =
        "#include \"x.h\"\n"
        "// a comment, \"quoted\"\n"
        "7 DIALOGEX 0, 0, 10, 10\n"
        "BEGIN\n"
        "    LTEXT \"a \"\"b\"\"\\nc\", IDC_STATIC, 1, 1, 1, 1\n"
        "    CONTROL \"r\", 11, \"Button\", BS_AUTORADIOBUTTON | WS_GROUP,\n"
        "            1, 1, 1, 1\n"
        "    CONTROL 137, IDC_STATIC, \"Static\", SS_BITMAP, 1, 1, 1, 1\n"
        "    CONTROL \"\", 12, WC_LISTVIEW, LVS_REPORT, 1, 1, 1, 1\n"
        "    EDITTEXT 13, 1, 1, 1, 1, ES_AUTOHSCROLL\n"
        "END\n";
    // Only IDC_STATIC is defined, as -1; every other id in this script is a plain number.
    const auto templates = ScriptReader(script, {{"IDC_STATIC", -1}}).templates();
    const Template expected = {{-1, "label", "a \"b\"\nc"},
                               {11, "radio", "r"},
                               {-1, "picture", ""},
                               {12, "list", ""},
                               {13, "edit", ""}};
    EXPECT_EQ(templates.at(7), expected);
}

}  // namespace
