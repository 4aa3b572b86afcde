// The board catalogue: file order, repeated names, Cyrillic, a missing file and files that cannot
// be used, alone and in the window's board selector.

#include "servo_manager/board_manager.h"
#include "servo_manager/platform.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/files.h"
#include "support/stdout_capture.h"
#include "support/wait_budget.h"

#include <QComboBox>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using Boards = QList<QPair<QString, QString>>;
// The tables below carry this type as a column. The macro takes one argument, so it needs the
// alias: written out, the comma inside the pair type would split it into two.
Q_DECLARE_METATYPE(Boards)

namespace {
// Copies the catalogue in its own order into a list that QCOMPARE can take whole, so a wrong
// order, a lost entry or a wrong value each fail the same comparison.
Boards as_list(const BoardCatalogue& catalogue) {
    Boards out;
    for (const auto& board : catalogue)
        out << qMakePair(board.first, board.second);
    return out;
}

// Runs in a fresh directory and comes back to where it was.
struct InDirectory {
    // Members are destroyed after the destructor's body has run, so the process has already left
    // this directory when it is removed. Some platforms refuse to delete a current directory.
    QTemporaryDir temp;
    QString saved = QDir::currentPath();
    InDirectory() { QDir::setCurrent(temp.path()); }
    ~InDirectory() { QDir::setCurrent(saved); }
};
} // namespace

// The tests climb in three stages: parse_boards on raw bytes, load_boards_from_json on files with
// its console output, then a whole window built on a catalogue. Qt Test runs each slot that has a
// matching _data slot once per row of that table.
class BoardManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after each row too, even one that a failed check ended early, so the next
    // row starts with the resource setting made here.
    void cleanup() { use_source_resources(); }

    void parses_catalogue_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Boards>("boards");
        QTest::newRow("file order, not sorted")
            << QByteArray("{\"Uno\": \"arduino:avr:uno\", \"Mega\": \"arduino:avr:mega\", "
                          "\"Leonardo\": \"arduino:avr:leonardo\"}")
            << Boards{{"Uno", "arduino:avr:uno"},
                      {"Mega", "arduino:avr:mega"},
                      {"Leonardo", "arduino:avr:leonardo"}};
        // A enters first with a:1, B follows, the second A only changes the value to a:2, C is
        // added, and the third A leaves a:3. The result is A, B, C, with A still in first place.
        QTest::newRow("repeated name: first place, last value")
            << QByteArray("{\"A\": \"a:1\", \"B\": \"b:1\", \"A\": \"a:2\", \"C\": \"c:1\", \"A\": "
                          "\"a:3\"}")
            << Boards{{"A", "a:3"}, {"B", "b:1"}, {"C", "c:1"}};
        QTest::newRow("Cyrillic as written")
            << QByteArray("{\"Плата Нано (старый загрузчик)\": \"arduino:avr:nano\", "
                          "\"Ардуино\": \"arduino:avr:uno\"}")
            << Boards{{"Плата Нано (старый загрузчик)", "arduino:avr:nano"},
                      {"Ардуино", "arduino:avr:uno"}};
        // The doubled backslashes leave JSON escapes in the bytes, so it is the parser, not the
        // compiler, that must turn them into letters and quotation marks.
        QTest::newRow("escaped names")
            << QByteArray("{\"\\u041f\\u0440\\u043e \\\"5 V\\\"\": \"x\"}")
            << Boards{{"Про \"5 V\"", "x"}};
        QTest::newRow("values passed unchecked")
            << QByteArray("{\"\": \"\", \"odd\": \"not a board name\"}")
            << Boards{{"", ""}, {"odd", "not a board name"}};
        // An empty object is a valid catalogue with no boards, which is a different result from
        // the empty optional that a refusal gives.
        QTest::newRow("no members") << QByteArray(" {\r\n} \n") << Boards{};
        // Found by fuzzing: a leading U+FEFF was dropped, so this name became a second "".
        QTest::newRow("name and value that begin with U+FEFF")
            << QByteArray("{\"\": \"a\", \"\xEF\xBB\xBF\": \"b\", \"\\ufeffUno\": \"\xEF\xBB\xBF"
                          "c\"}")
            << Boards{{"", "a"},
                      {QString(QChar(0xFEFF)), "b"},
                      {QString(QChar(0xFEFF)) + "Uno", QString(QChar(0xFEFF)) + "c"}};
    }
    void parses_catalogue() {
        QFETCH(QByteArray, bytes);
        QFETCH(Boards, boards);
        // If parsing fails without giving a reason, this seed appears in the failure message and
        // shows that the parser never wrote to it.
        QString error = "untouched";
        const std::optional<BoardCatalogue> catalogue = BoardManager::parse_boards(bytes, &error);
        QVERIFY2(catalogue, qPrintable(error));
        QCOMPARE(as_list(*catalogue), boards);
    }

    // The reasons are fragments, looked for inside the full message. They tell apart text that is
    // not JSON, JSON that is not an object, and a member whose value is not a string; the last
    // also names the member.
    void refuses_bad_catalogue_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty") << QByteArray() << "неверный JSON";
        // A mark in front of the document is refused with its own reason, although the same
        // character inside a name or value is accepted.
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF{\"Uno\": \"arduino:avr:uno\"}") << "BOM";
        QTest::newRow("cut short")
            << QByteArray("{\"Uno\": \"arduino:avr:uno\"") << "неверный JSON";
        QTest::newRow("trailing text") << QByteArray("{} x") << "неверный JSON";
        QTest::newRow("two documents") << QByteArray("{}{}") << "неверный JSON";
        QTest::newRow("comment") << QByteArray("// boards\n{}") << "неверный JSON";
        QTest::newRow("invalid UTF-8 in a name")
            << QByteArray("{\"\xFF\": \"x\"}") << "неверный JSON";
        // The length is given because the constructor would otherwise stop at the first NUL and
        // pass on a plain, valid {}.
        QTest::newRow("NUL after the object") << QByteArray("{}\0", 3) << "неверный JSON";
        QTest::newRow("NUL inside a name")
            << QByteArray("{\"U\0no\": \"x\"}", 12) << "неверный JSON";
        QTest::newRow("array") << QByteArray("[[\"Uno\", \"arduino:avr:uno\"]]")
                               << "ожидался объект JSON";
        QTest::newRow("string") << QByteArray("\"arduino:avr:uno\"") << "ожидался объект JSON";
        QTest::newRow("null") << QByteArray("null") << "ожидался объект JSON";
        // One bad value refuses the whole catalogue: the valid Uno before it is not returned, and
        // the message names Mega.
        QTest::newRow("number value")
            << QByteArray("{\"Uno\": \"arduino:avr:uno\", \"Mega\": 2560}") << "«Mega» не строка";
        QTest::newRow("null value") << QByteArray("{\"Uno\": null}") << "«Uno» не строка";
        QTest::newRow("object value")
            << QByteArray("{\"Uno\": {\"fqbn\": \"arduino:avr:uno\"}}") << "«Uno» не строка";
        QTest::newRow("array value")
            << QByteArray("{\"Uno\": [\"arduino:avr:uno\"]}") << "«Uno» не строка";
    }
    void refuses_bad_catalogue() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QString error;
        QVERIFY(!BoardManager::parse_boards(bytes, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        // The caller need not want the reason.
        QVERIFY(!BoardManager::parse_boards(bytes, nullptr));
    }

    void shipped_catalogue_is_usable() {
        QFile file(QStringLiteral(KESTRIUM_SOURCE_DIR "/boards.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString error;
        const std::optional<BoardCatalogue> catalogue =
            BoardManager::parse_boards(file.readAll(), &error);
        QVERIFY2(catalogue, qPrintable(error));
        QVERIFY(!catalogue->empty());
        // The order of the file decides what the user sees first: the window's selector starts on
        // the first entry.
        QCOMPARE(catalogue->front().first, QStringLiteral("Arduino Uno"));
    }

    void loads_file_in_order() {
        QTemporaryDir dir;
        const QString path = dir.filePath("boards.json");
        // The repeated name goes through the file path as well: Уно keeps its place before Mega
        // but ends with the value arduino:avr:uno:x.
        write_file(path, "{\"Уно\": \"arduino:avr:uno\", \"Mega\": \"arduino:avr:mega\", "
                         "\"Уно\": \"arduino:avr:uno:x\"}");
        BoardManager boards;
        StdoutCapture out;
        boards.load_boards_from_json(path);
        QCOMPARE(out.text(), QByteArray());
        QCOMPARE(boards.get_board_options(), QStringList({"Уно", "Mega"}));
        QCOMPARE(boards.find_fqbn("Уно"), std::optional<QString>("arduino:avr:uno:x"));
        QCOMPARE(boards.find_fqbn("Mega"), std::optional<QString>("arduino:avr:mega"));
        // An unknown name gives an empty optional rather than an empty string, since a catalogue
        // may hold an empty string as a real value.
        QCOMPARE(boards.find_fqbn("Nano"), std::optional<QString>());
        QCOMPARE(boards.find_fqbn(""), std::optional<QString>());
        QVERIFY(boards.load_error.isEmpty());
    }

    void missing_file_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<bool>("bare_name");
        // The system's name is passed in as data, so both path rules are checked whatever platform
        // runs the tests.
        QTest::newRow("Windows: the bare name") << "Windows" << true;
        QTest::newRow("elsewhere: the full path") << "Linux" << false;
    }
    void missing_file() {
        QFETCH(QString, os);
        QFETCH(bool, bare_name);
        BoardManager boards;
        // A fresh working directory keeps the bare name from finding some boards.json where the
        // tests were started.
        InDirectory cwd;
        ProgramDir program;
        const QString path = platform::resource_path("boards.json", os);
        QCOMPARE(path,
                 bare_name ? QStringLiteral("boards.json") : program.file_path("boards.json"));

        // A good list is loaded first, and before the capture starts, so the test can see that a
        // missing file leaves it alone and prints just the one line.
        write_file(program.file_path("held.json"), "{\"Uno\": \"arduino:avr:uno\"}");
        boards.load_boards_from_json(program.file_path("held.json"));
        StdoutCapture out;
        boards.load_boards_from_json(path);
        QCOMPARE(QString::fromUtf8(out.text()), "Файл " + path + " не найден!\n");
        // What was held stays; nothing is reported as unusable.
        QCOMPARE(boards.get_board_options(), QStringList({"Uno"}));
        QVERIFY(boards.load_error.isEmpty());
    }

    void unusable_file_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("directory");
        QTest::newRow("a directory") << QByteArray() << true;
        QTest::newRow("not JSON") << QByteArray("Uno = arduino:avr:uno\n") << false;
        QTest::newRow("not an object") << QByteArray("[]") << false;
        QTest::newRow("a number value") << QByteArray("{\"Uno\": 1}") << false;
    }
    void unusable_file() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, directory);
        QTemporaryDir dir;
        const QString path = dir.filePath("boards.json");
        // A directory with the file's own name exists, so it is not a missing file, yet it cannot
        // be read as one.
        if (directory)
            QVERIFY(QDir(dir.path()).mkdir("boards.json"));
        else
            write_file(path, bytes);
        write_file(dir.filePath("held.json"), "{\"Uno\": \"arduino:avr:uno\"}");

        BoardManager boards;
        boards.load_boards_from_json(dir.filePath("held.json"));
        StdoutCapture out;
        boards.load_boards_from_json(path);
        const QString prefix = "Не удалось прочитать список плат " + path + ": ";
        QVERIFY2(boards.load_error.startsWith(prefix), qPrintable(boards.load_error));
        // Some reason must follow the prefix, but its wording is left open because it differs from
        // one kind of failure to the next.
        QVERIFY(boards.load_error.size() > prefix.size());
        QCOMPARE(QString::fromUtf8(out.text()), boards.load_error + "\n");
        // Nothing of an unusable file, nor of the one before, is offered.
        QVERIFY(boards.available_board.empty());
    }

    void window_shows_catalogue_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("Cyrillic, in order")
            << QByteArray("{\"Уно\": \"arduino:avr:uno\", \"Мега\": \"arduino:avr:mega\"}")
            << QStringList({"Уно", "Мега"});
        QTest::newRow("no members") << QByteArray("{}") << QStringList();
    }
    void window_shows_catalogue() {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, names);
        ProgramDir program;
        program.write_boards(bytes);
        BoxAnswerer answerer;
        StdoutCapture out;
        const auto window = program.window();
        window->show();
        QComboBox* selector = window->ui->board_combobox;
        QStringList shown;
        for (int i = 0; i < selector->count(); ++i)
            shown << selector->itemText(i);
        QCOMPARE(shown, names);
        // value(0) gives an empty string for an empty list, so the row without members needs no
        // check of its own.
        QCOMPARE(selector->currentText(), names.value(0));
        // Running the event loop for a moment gives a box that is raised late the chance to appear
        // before the count is taken.
        QTest::qWait(20);
        QCOMPARE(answerer.boxes.size(), 0);
        QCOMPARE(out.text(), QByteArray());
    }

    void window_with_unusable_catalogue() {
        ProgramDir program;
        program.write_boards("\xEF\xBB\xBF{\"Uno\": \"arduino:avr:uno\"}");
        // Set up before the window is built, so that a box raised during construction would be
        // counted by the first check.
        BoxAnswerer answerer;
        StdoutCapture out;
        const auto window = program.window();
        // Told once the window is up, not while it is being built.
        QCOMPARE(answerer.boxes.size(), 0);
        window->show();
        TRY_COMPARE(answerer.boxes.size(), 1);
        const BoxRecord box = answerer.boxes.first();
        QCOMPARE(box.title, QStringLiteral("Ошибка"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        QVERIFY(box.text.startsWith("Не удалось прочитать список плат " +
                                    platform::resource_path("boards.json") + ": "));
        QCOMPARE(QString::fromUtf8(out.text()), box.text + "\n");
        QCOMPARE(window->ui->board_combobox->count(), 0);
        // Waits again after the expected box, to catch the same failure being reported twice.
        QTest::qWait(20);
        QCOMPARE(answerer.boxes.size(), 1);
    }

    void window_without_catalogue() {
        ProgramDir program;
        BoxAnswerer answerer;
        StdoutCapture out;
        const auto window = program.window();
        window->show();
        QCOMPARE(QString::fromUtf8(out.text()),
                 "Файл " + platform::resource_path("boards.json") + " не найден!\n");
        QCOMPARE(window->ui->board_combobox->count(), 0);
        QCOMPARE(window->ui->board_combobox->currentText(), QString());
        // A missing catalogue is told on the console alone; unlike an unusable one, it must not
        // bring up a box later either.
        QTest::qWait(20);
        QCOMPARE(answerer.boxes.size(), 0);
    }
};

// Supplies main() with the application object that the widgets need. The .moc include after it
// brings in the meta-object code, which a Q_OBJECT class defined in a source file needs in order
// to link.
QTEST_MAIN(BoardManagerTest)
#include "test_board_manager.moc"
