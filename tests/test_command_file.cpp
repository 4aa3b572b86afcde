// The command file: the one-line layout byte for byte, save and load through the window (the
// buttons' fixed file, a file chosen in the dialog, a shipped example), files of another shape,
// and saves that fail without harming the file already there.

#include "servo_manager/command_editor.h"
#include "servo_manager/command_examples.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/file_chooser.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/ui_components.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/files.h"
#include "support/permissions.h"
#include "support/scratch_dir.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <unistd.h>
#endif

// Qt Test keeps each data column as a QVariant, so the list type has to be declared as a metatype
// before addColumn and QFETCH can carry it. The macro must stand at global scope, ahead of the
// anonymous namespace.
Q_DECLARE_METATYPE(std::vector<CommandRecord>)

namespace {
// Four angles, then four speeds. The two poses share no value at the same place, so records that
// were swapped, merged or read with the members exchanged compare unequal.
const CommandRecord start_pose{{{90, 90, 90, 90}}, {{50, 50, 50, 50}}};
const CommandRecord second_pose{{{120, 45, 135, 10}}, {{100, 25, 25, 1}}};
// Relative on purpose: it is resolved against the current folder, as are the other paths the tests
// write, so the tests rely on that folder being their own.
const QString file_path = QStringLiteral("commands/commands.json");

// Reads the texts from the widget rather than from the records, so a list that changed without its
// listbox being refreshed is noticed.
QStringList items(ServoControllerApp& window) {
    QStringList out;
    QListWidget* listbox = window.ui->command_listbox;
    for (int i = 0; i < listbox->count(); ++i)
        out << listbox->item(i)->text();
    return out;
}

QString label(ServoControllerApp& window) {
    return window.ui->message_label->text();
}

// Puts records in place without going through a file or a dialog. The vector is assigned directly,
// so the listbox has to be refreshed by hand for items() and shown() to agree with it.
void set_list(ServoControllerApp& window, const std::vector<CommandRecord>& list) {
    window.command_manager->command_list = list;
    window.command_manager->update_command_listbox();
}

// What a user can see of the list: the records and the items.
struct Shown {
    std::vector<CommandRecord> list;
    QStringList texts;
    // Both halves must match: a failed load that put the records back but left the widget changed,
    // or the reverse, still counts as a change.
    bool operator==(const Shown& other) const { return list == other.list && texts == other.texts; }
};
Shown shown(ServoControllerApp& window) {
    return {window.command_manager->command_list, items(window)};
}

// Makes `count` different records, so a lost, doubled or moved one shows in a comparison. Record
// 200 has angles 19, 161, 4, 3 and speeds 1, 50, 2, 99. The three remainders come round together
// only after 181 * 7 * 100 = 126700 records, far beyond the counts used here.
std::vector<CommandRecord> many(int count) {
    std::vector<CommandRecord> out;
    for (int i = 0; i < count; ++i)
        out.push_back(
            CommandRecord{{{i % 181, 180 - i % 181, i % 7, 3}}, {{1 + i % 100, 50, 2, 99}}});
    return out;
}

// Answers the file dialog while it lives: with `answer`, joined to the working folder where it
// is relative (empty: the user cancels), and records what each dialog was opened for and where.
class DialogAnswer {
public:
    // Installs itself as the answer to FileChooser for as long as it lives, so it must exist
    // before the action that opens a dialog is triggered. Without an argument it plays a user who
    // cancels.
    explicit DialogAnswer(const QString& answer = {}) : answer(answer) {
        FileChooser::answer_with([this](FileChooser::Purpose purpose, const QString& folder) {
            asked.append({purpose, folder});
            // The member is read at the time of the call, so a test can change `answer` between
            // two dialogs. The `this->` is needed because the plain name means the constructor's
            // parameter here, which the lambda does not capture.
            return this->answer.isEmpty() ? QString()
                                          : QDir::current().absoluteFilePath(this->answer);
        });
    }
    // The installed lambda holds a pointer to this object, so it has to be withdrawn before the
    // object is gone.
    ~DialogAnswer() { FileChooser::answer_with(nullptr); }
    // A copy would not be the object the lambda points to, and its destructor would withdraw the
    // answer while the first one still needs it.
    DialogAnswer(const DialogAnswer&) = delete;
    DialogAnswer& operator=(const DialogAnswer&) = delete;

    // One entry for each dialog, in the order they were opened. The tests count the entries to
    // tell whether an action asked the user at all.
    struct Asked {
        FileChooser::Purpose purpose;
        QString folder;
    };
    // May be changed while the object lives; clearing it makes the next dialog a cancelled one.
    QString answer;
    QList<Asked> asked;
};

#ifndef Q_OS_WIN
// Lowers the largest file this process may write, as a full disk would stop a write.
class FileSizeLimit {
public:
    // Works on the whole process, the test's own output to a file included, so it should span just
    // the save under test. A write that would pass `bytes` then fails with EFBIG.
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process on the first write past the limit. Ignored, it
        // leaves the write to fail with an error code, which is what the save has to report.
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        // Only the soft limit goes down. An unprivileged process may raise that again up to the
        // hard limit, but could not bring back a lowered hard limit.
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit is lifted before the old signal handling returns, so there is no moment in which a
    // write past the limit could end the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previous_handler);
    }

private:
    rlimit saved{};
    void (*previous_handler)(int) = nullptr;
};
#endif

// A reader's reason as the user reads it now; empty when none was given.
QString said(const Wording& reason) {
    // A Wording is called to get its text, so the words are made at this moment and not when the
    // error arose. The test before the call covers a reason that was not set.
    return reason ? reason() : QString();
}
} // namespace

// Each private slot is a test, and a slot ending in _data supplies the rows for the one it is
// named after. Most tests put files on disk, make a window, set its list, run one command or menu
// action, then compare the message label, the list, the listbox and the bytes on disk. A window is
// made inside each test that needs one, so no list or remembered file passes from one row to the
// next.
class CommandFileTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each row of each test, not once per test, so every row starts with
    // a scratch folder of its own. A failure here keeps the row from running.
    void init() {
        work = std::make_unique<ScratchDir>();
        QVERIFY(work->isValid());
    }
    // Runs after failed and skipped rows as well. The windows are locals of the tests and are
    // already destroyed by then.
    void cleanup() { work.reset(); }

    void layout_data() {
        QTest::addColumn<std::vector<CommandRecord>>("list");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << std::vector<CommandRecord>{} << QByteArray("[]");
        QTest::newRow("start pose") << std::vector<CommandRecord>{start_pose}
                                    << QByteArray("[{\"angles\": [90, 90, 90, 90], \"speeds\": "
                                                  "[50, 50, 50, 50]}]");
        QTest::newRow("two records")
            << std::vector<CommandRecord>{start_pose, second_pose}
            << QByteArray("[{\"angles\": [90, 90, 90, 90], \"speeds\": [50, 50, 50, 50]}, "
                          "{\"angles\": [120, 45, 135, 10], \"speeds\": [100, 25, 25, 1]}]");
        // The formatter writes what the records hold: the ends of the int range and negative
        // speeds pass unchanged, with no limiting to what the sliders offer.
        QTest::newRow("signs and extremes")
            << std::vector<CommandRecord>{{{{-1, 0, -2147483648, 2147483647}}, {{7, -7, 0, 0}}}}
            << QByteArray("[{\"angles\": [-1, 0, -2147483648, 2147483647], \"speeds\": "
                          "[7, -7, 0, 0]}]");
    }
    // Written byte for byte, and read back to the same records.
    void layout() {
        QFETCH(std::vector<CommandRecord>, list);
        QFETCH(QByteArray, bytes);
        // The file functions are checked on their own first. The second half then sends the same
        // list through the window, so a difference there comes from the saving and not from the
        // layout.
        QCOMPARE(CommandFile::format(list), bytes);
        Wording error;
        const auto parsed = CommandFile::parse(bytes, &error);
        QVERIFY2(parsed, qPrintable(said(error)));
        QVERIFY(*parsed == list);

        auto window = make_window();
        set_list(*window, list);
        // This test makes no commands folder, yet it has to be there after the save, along with
        // the file.
        window->command_manager->save_command();
        QCOMPARE(label(*window), QStringLiteral("Команды сохранены в commands.json"));
        QVERIFY(QFileInfo(QStringLiteral("commands")).isDir());
        QCOMPARE(read_file(file_path), bytes);
    }

    void save_overwrites() {
        auto window = make_window();
        set_list(*window, {start_pose, second_pose});
        window->command_manager->save_command();
        // The second list is shorter than the first. Were the old file overwritten in place
        // without being cut, the tail of the first save would remain after the closing bracket and
        // the comparison would fail.
        set_list(*window, {second_pose});
        window->command_manager->save_command();
        QCOMPARE(read_file(file_path), CommandFile::format({second_pose}));
        // Nothing left behind beside it.
        QCOMPARE(QDir(QStringLiteral("commands")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"commands.json"});
    }

    // A save then a load gives the same items; a load replaces the list whole and plays nothing.
    void save_then_load() {
        auto window = make_window();
        // The third record has an angle of -3 and one of 200: a save and a load must carry such
        // values and not pull them into range.
        const std::vector<CommandRecord> saved{
            second_pose, start_pose, {{{-3, 0, 200, 1}}, {{0, 0, 0, 0}}}};
        set_list(*window, saved);
        const QStringList texts = items(*window);
        window->command_manager->save_command();

        // Four records before the load against three in the file: a load that appended or merged
        // would give the wrong count as well as the wrong texts.
        set_list(*window, {start_pose, start_pose, start_pose, start_pose});
        // A position other than the start, so that a load which reset it would be seen. The load
        // replaces the records but leaves this index at 2.
        window->command_manager->play_index = 2;
        BoxAnswerer boxes; // a played record would warn: there is no link
        window->command_manager->load_command();
        QCOMPARE(label(*window), QStringLiteral("Команды загружены из commands.json"));
        QCOMPARE(items(*window), texts);
        QVERIFY(window->command_manager->command_list == saved);
        QCOMPARE(window->command_manager->play_index, 2);
        QCOMPARE(boxes.boxes.size(), 0);
    }

    void load_without_a_file_data() {
        QTest::addColumn<bool>("directory");
        QTest::newRow("no directory") << false;
        QTest::newRow("empty directory") << true;
    }
    // The list empties, the directory is there afterwards either way.
    void load_without_a_file() {
        QFETCH(bool, directory);
        // In the first row the folder is missing too, so the check at the end shows that the load
        // itself made it.
        if (directory)
            QVERIFY(QDir().mkdir(QStringLiteral("commands")));
        auto window = make_window();
        set_list(*window, {start_pose, second_pose});
        window->command_manager->load_command();
        QCOMPARE(label(*window), QStringLiteral("Файл команд не найден."));
        // A missing file counts as an empty list, with its own message. That differs from a file
        // which is there but cannot be read or understood: those leave the list as it was, as
        // bad_content and unreadable_file check.
        QVERIFY(window->command_manager->command_list.empty());
        QCOMPARE(window->ui->command_listbox->count(), 0);
        QVERIFY(QFileInfo(QStringLiteral("commands")).isDir());
    }

    void readable_forms_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<std::vector<CommandRecord>>("list");
        // Blanks, tabs and both kinds of line end may stand before, inside and after the array.
        QTest::newRow("empty array with blanks")
            << QByteArray(" \r\n[ \t]\n") << std::vector<CommandRecord>{};
        QTest::newRow("written by hand")
            << QByteArray("[\r\n  {\r\n    \"angles\" :[90,90 ,90,\n90],\r\n    "
                          "\"speeds\":\t[50,50,50,50]\n  },\n"
                          "  {\"angles\": [120, 45, 135, 10], \"speeds\": [100, 25, 25, 1]}\n]\n")
            << std::vector<CommandRecord>{start_pose, second_pose};
        // The members are found by name, so their order in the file has no influence on which
        // numbers become angles and which speeds.
        QTest::newRow("members the other way round")
            << QByteArray(R"([{"speeds": [50, 50, 50, 50], "angles": [90, 90, 90, 90]}])")
            << std::vector<CommandRecord>{start_pose};
        // Reading is bounded by the int range alone: 181 and 101 are taken as they stand, and -0
        // becomes plain 0.
        QTest::newRow("outside the slider ranges")
            << QByteArray(
                   R"([{"angles": [-0, -1, 181, 2147483647], "speeds": [-2147483648, 0, 101, 5]}])")
            << std::vector<CommandRecord>{{{{0, -1, 181, 2147483647}}, {{-2147483648, 0, 101, 5}}}};
    }
    void readable_forms() {
        QFETCH(QByteArray, bytes);
        QFETCH(std::vector<CommandRecord>, list);
        write_file(file_path, bytes);
        auto window = make_window();
        window->command_manager->load_command();
        QCOMPARE(label(*window), QStringLiteral("Команды загружены из commands.json"));
        QVERIFY(window->command_manager->command_list == list);
        // The widget is counted separately, since the records could be right while the listbox had
        // not been refreshed.
        QCOMPARE(window->ui->command_listbox->count(), int(list.size()));
    }

    void bad_content_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // 48 bytes long, which the expected columns below depend on. With the opening bracket
        // before it, it ends at column 49, so the stray brace in the last row is at column 50. In
        // the "cut short" row 18 more bytes follow, 67 in all, and the end is reported one past
        // them, at column 68. Changing this text moves those numbers.
        const QByteArray good = R"({"angles": [1, 2, 3, 4], "speeds": [5, 6, 7, 8]})";
        QTest::newRow("empty file") << QByteArray() << "файл пуст";
        QTest::newRow("blanks only") << QByteArray(" \n\t") << "файл пуст";
        // Lines and columns count from 1. A printable character is quoted as itself, while a
        // control byte or one that is not UTF-8 is shown in hexadecimal, as rows further down
        // expect.
        QTest::newRow("not JSON") << QByteArray("commands")
                                  << "ошибка синтаксиса JSON (строка 1, столбец 1, символ «c»)";
        QTest::newRow("byte-order mark")
            << QByteArray("\xEF\xBB\xBF[]") << "файл начинается с метки порядка байтов (BOM)";
        QTest::newRow("UTF-16 mark")
            << QByteArray("\xFF\xFE[\0]\0") << "файл начинается с метки порядка байтов (BOM)";
        QTest::newRow("cut short") << "[" + good + ", {\"angles\": [1, 2"
                                   << "файл обрывается (строка 1, столбец 68)";
        // The reader would stop at the NUL and take what stands before it.
        QTest::newRow("NUL between two lists")
            << QByteArray("[]\0[]", 5) << "ошибка синтаксиса JSON (строка 1, столбец 3, байт 0x00)";
        QTest::newRow("NUL and garbage after a list")
            << "[" + good + "]" + QByteArray("\0garbage", 8)
            << QStringLiteral("ошибка синтаксиса JSON (строка 1, столбец %1, байт 0x00)")
                   .arg(good.size() + 3);
        QTest::newRow("trailing text")
            << QByteArray("[]\n[]") << "ошибка синтаксиса JSON (строка 2, столбец 1, символ «[»)";
        QTest::newRow("trailing comma")
            << "[" + good + ",\n]"
            << "ошибка синтаксиса JSON (строка 2, столбец 1, символ «]»)";
        // The bad byte is the seventh: bracket, brace, quote and the letters a, n, g come before
        // it. The position points at the byte itself, not at the start of the name.
        QTest::newRow("control byte in a name")
            << QByteArray("[{\"ang\x01les\": []}]")
            << "ошибка синтаксиса JSON (строка 1, столбец 7, байт 0x01)";
        QTest::newRow("not UTF-8 in a name")
            << QByteArray("[{\"\xFF\": []}]")
            << "ошибка синтаксиса JSON (строка 1, столбец 4, байт 0xFF)";
        QTest::newRow("comment") << QByteArray("// mine\n[]")
                                 << "ошибка синтаксиса JSON (строка 1, столбец 1, символ «/»)";
        QTest::newRow("top-level object") << "{\"commands\": [" + good + "]}"
                                          << "в файле должен быть массив команд";
        QTest::newRow("top-level number") << QByteArray("5") << "в файле должен быть массив команд";
        QTest::newRow("top-level null")
            << QByteArray("null") << "в файле должен быть массив команд";
        QTest::newRow("record not an object")
            << "[" + good + ", [1, 2]]"
            << "команда 2: ожидался объект с полями «angles» и «speeds»";
        QTest::newRow("record is a string")
            << QByteArray(R"(["angles"])")
            << "команда 1: ожидался объект с полями «angles» и «speeds»";
        // With both members missing, the angles are the ones reported: one reason is given per
        // file, not a collection of them.
        QTest::newRow("empty object") << QByteArray("[{}]") << "команда 1: нет поля «angles»";
        QTest::newRow("missing speeds")
            << QByteArray(R"([{"angles": [1, 2, 3, 4]}])") << "команда 1: нет поля «speeds»";
        QTest::newRow("missing angles")
            << QByteArray(R"([{"speeds": [1, 2, 3, 4]}])") << "команда 1: нет поля «angles»";
        QTest::newRow("further member")
            << "[" + good + R"(, {"angles": [1, 2, 3, 4], "speeds": [5, 6, 7, 8], "name": "up"}])"
            << "команда 2: лишнее поле «name»";
        // Names are compared with their case. This record also lacks "angles", but the unknown
        // name is what gets reported, as it tells the user more about the slip.
        QTest::newRow("member in other case")
            << QByteArray(R"([{"Angles": [1, 2, 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: лишнее поле «Angles»";
        // Refused even though both copies hold the same numbers. Many JSON readers silently keep
        // one of two such members, and the user would not learn that the other was dropped.
        QTest::newRow("member twice")
            << QByteArray(
                   R"([{"angles": [1, 2, 3, 4], "angles": [1, 2, 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: поле «angles» повторяется";
        QTest::newRow("angles not an array")
            << QByteArray(R"([{"angles": 90, "speeds": [5, 6, 7, 8]}])")
            << "команда 1: «angles» должно быть массивом из четырёх чисел";
        QTest::newRow("speeds an object")
            << QByteArray(R"([{"angles": [1, 2, 3, 4], "speeds": {}}])")
            << "команда 1: «speeds» должно быть массивом из четырёх чисел";
        // The count found is part of the message, so it is wanted for too few, too many and none
        // at all.
        QTest::newRow("three numbers")
            << QByteArray(R"([{"angles": [1, 2, 3], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: в «angles» должно быть четыре числа, найдено: 3";
        QTest::newRow("five numbers")
            << QByteArray(R"([{"angles": [1, 2, 3, 4], "speeds": [5, 6, 7, 8, 9]}])")
            << "команда 1: в «speeds» должно быть четыре числа, найдено: 5";
        QTest::newRow("no numbers") << QByteArray(R"([{"angles": [], "speeds": [5, 6, 7, 8]}])")
                                    << "команда 1: в «angles» должно быть четыре числа, найдено: 0";
        QTest::newRow("number as text")
            << QByteArray(R"([{"angles": [1, "2", 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: в «angles» допустимы только целые числа";
        QTest::newRow("null among numbers")
            << QByteArray(R"([{"angles": [1, 2, 3, 4], "speeds": [5, null, 7, 8]}])")
            << "команда 1: в «speeds» допустимы только целые числа";
        // A true is not taken as 1, just as the text "2" and null above are not turned into
        // numbers.
        QTest::newRow("true among numbers")
            << QByteArray(R"([{"angles": [true, 2, 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: в «angles» допустимы только целые числа";
        QTest::newRow("nested array")
            << QByteArray(R"([{"angles": [[1], 2, 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: в «angles» допустимы только целые числа";
        QTest::newRow("fraction") << QByteArray(
                                         R"([{"angles": [1, 2, 3, 4], "speeds": [5, 1.5, 7, 8]}])")
                                  << "команда 1: число 1.5 в «speeds» не целое";
        // The form decides, not the value: 1.0 and 1e2 equal whole numbers and are refused all the
        // same. The message quotes the number as the file spells it, 1.0 and not 1.
        QTest::newRow("whole number with a point")
            << QByteArray(R"([{"angles": [1.0, 2, 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: число 1.0 в «angles» не целое";
        QTest::newRow("exponent") << QByteArray(
                                         R"([{"angles": [1, 2, 3, 1e2], "speeds": [5, 6, 7, 8]}])")
                                  << "команда 1: число 1e2 в «angles» не целое";
        // 2147483647 is the largest int, and readable_forms loads it; this is the next number up.
        // The row below does the same at the lower end.
        QTest::newRow("one past int")
            << QByteArray(R"([{"angles": [2147483648, 2, 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: число 2147483648 в «angles» вне диапазона от -2147483648 до 2147483647";
        QTest::newRow("one below int")
            << QByteArray(R"([{"angles": [1, 2, 3, 4], "speeds": [-2147483649, 6, 7, 8]}])")
            << "команда 1: число -2147483649 в «speeds» вне диапазона от -2147483648 до 2147483647";
        // Cut to 32 bits, 99999999999 would become 1215752191, a valid int, and load as a wrong
        // angle without a word. The range therefore has to be checked before the value is
        // narrowed.
        QTest::newRow("would wrap in a 32-bit cast")
            << QByteArray(R"([{"angles": [99999999999, 2, 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: число 99999999999 в «angles» вне диапазона от -2147483648 до 2147483647";
        // No 64-bit integer holds this and a double would round it, so the digits in the message
        // have to come from the text of the file.
        QTest::newRow("beyond 64 bits")
            << QByteArray(
                   R"([{"angles": [123456789012345678901234567890, 2, 3, 4], "speeds": [5, 6, 7, 8]}])")
            << "команда 1: число 123456789012345678901234567890 в «angles» вне диапазона от "
               "-2147483648 до 2147483647";
        // Records are numbered from 1 and checked in order; two good ones before the bad one do
        // not get loaded.
        QTest::newRow("third record bad")
            << "[" + good + ", " + good + ", " +
                   QByteArray(R"({"angles": [1, 2, 3, 4], "speeds": [5, 6, 7]}])")
            << "команда 3: в «speeds» должно быть четыре числа, найдено: 3";
        // The empty object would earn a missing-member reason by itself. Syntax is judged over the
        // whole text first, so the stray brace is what the user hears of.
        QTest::newRow("bad record after a syntax error is never reached")
            << "[" + good + "}, {}]"
            << "ошибка синтаксиса JSON (строка 1, столбец 50, символ «}»)";
    }
    // Each leaves the list and its widget exactly as they were, and says what is wrong.
    void bad_content() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        Wording error;
        // The reader is asked directly first, then the same bytes go through the window. The
        // window must add its prefix to the very same reason.
        QVERIFY(!CommandFile::parse(bytes, &error));
        QCOMPARE(said(error), reason);

        write_file(file_path, bytes);
        auto window = make_window();
        set_list(*window, {start_pose, second_pose});
        // A listbox that was emptied and filled again with the same texts would pass the
        // comparison of items but lose its current row. Selecting the second row makes that
        // visible.
        window->ui->command_listbox->setCurrentRow(1);
        const Shown before = shown(*window);
        window->command_manager->load_command();
        QCOMPARE(label(*window), "Не удалось загрузить команды: " + reason);
        QVERIFY(shown(*window) == before);
        QCOMPARE(window->ui->command_listbox->currentRow(), 1);
    }

    // A file cut anywhere is refused with a reason, never read in part.
    void every_cut_is_refused() {
        const QByteArray whole = CommandFile::format({start_pose, second_pose});
        // Starts at 0, the empty file, and stops one byte short of the whole. The last byte is the
        // bracket that closes the array, so not one of these prefixes is complete.
        for (int size = 0; size < whole.size(); ++size) {
            Wording error;
            QVERIFY2(!CommandFile::parse(whole.left(size), &error), whole.left(size).constData());
            QVERIFY2(!said(error).isEmpty(), whole.left(size).constData());
        }
    }

    void unreadable_file_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason"); // empty: the system's own text, whatever it is
        QTest::newRow("a directory in its place") << "directory" << QString();
        QTest::newRow("commands is a plain file") << "plain" << QString();
        QTest::newRow("no read permission") << "unreadable" << QString();
        // The file is filled with max_file_size - 1 blanks and two brackets, which makes it one
        // byte larger than the limit.
        QTest::newRow("larger than 16 MiB") << "large"
                                            << "файл больше 16 МиБ";
    }
    void unreadable_file() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        // Filled in only for the row that needs it, and then kept to the end of the test, so the
        // permissions bind while the load runs.
        std::optional<BindingPermissions> binding;
        if (setup == "directory") {
            QVERIFY(QDir().mkpath(file_path));
        } else if (setup == "plain") {
            write_file(QStringLiteral("commands"), "[]");
        } else if (setup == "unreadable") {
            binding.emplace();
            // A process with root's rights reads files whatever their permission bits say. The row
            // would then fail for a reason that has nothing to do with the code, so it is skipped.
            if (!binding->active())
                QSKIP("permissions cannot be made to bind here");
            write_file(file_path, "[]");
            // The file is written first and closed to reading afterwards. It exists but cannot be
            // opened, which must be told apart from a file that is not there.
            QVERIFY(QFile::setPermissions(file_path, QFileDevice::WriteOwner));
        } else {
            // Valid JSON all the same: the size alone refuses it.
            write_file(file_path, QByteArray(int(CommandFile::max_file_size) - 1, ' ') + "[]");
        }
        auto window = make_window();
        set_list(*window, {second_pose});
        const Shown before = shown(*window);
        window->command_manager->load_command();
        const QString prefix = QStringLiteral("Не удалось загрузить команды: ");
        QVERIFY2(label(*window).startsWith(prefix), qPrintable(label(*window)));
        // The system's wording differs between platforms and languages, so the test asks only for
        // more than three characters after the prefix: some reason has to be given.
        if (reason.isEmpty())
            QVERIFY2(label(*window).size() > prefix.size() + 3, qPrintable(label(*window)));
        else
            QCOMPARE(label(*window), prefix + reason);
        QVERIFY(shown(*window) == before);
    }

    // A folder that cannot be searched hides the file; it is not a missing one.
    void unsearchable_folder_data() {
        QTest::addColumn<int>("folder");
        // Without the execute bit a folder's names can be listed but nothing in it can be reached.
        // The second row takes the listing away too. The permissions travel as an int and are cast
        // back where they are used.
        QTest::newRow("listable, not searchable")
            << int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QTest::newRow("neither") << int(QFileDevice::WriteOwner);
    }
    void unsearchable_folder() {
        QFETCH(int, folder);
        // File and window are both made before the folder is closed; afterwards the test could not
        // write into it either.
        write_file(file_path, CommandFile::format({start_pose}));
        auto window = make_window();
        set_list(*window, {second_pose});
        const Shown before = shown(*window);
        {
            BindingPermissions binding;
            if (!binding.active())
                QSKIP("permissions cannot be made to bind here");
            QVERIFY(QFile::setPermissions("commands", QFileDevice::Permissions(folder)));
            window->command_manager->load_command();
            // Opened again right after the load and before the comparisons, which may leave the
            // test early, so that the scratch folder can be removed.
            QFile::setPermissions("commands", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        }
        // EACCES and not the message for a missing file. Taking this for a missing file would
        // empty the user's list, as load_without_a_file shows.
        QCOMPARE(label(*window),
                 "Не удалось загрузить команды: " + QString::fromLocal8Bit(std::strerror(EACCES)));
        QVERIFY(shown(*window) == before);
    }

    // Any size up to the limit loads whole.
    void large_list_loads() {
        // A record takes under 60 bytes with its separator, so the file stays below 1.2 MB, well
        // within the limit on size.
        const std::vector<CommandRecord> list = many(20000);
        write_file(file_path, CommandFile::format(list));
        auto window = make_window();
        window->command_manager->load_command();
        QCOMPARE(label(*window), QStringLiteral("Команды загружены из commands.json"));
        QVERIFY(window->command_manager->command_list == list);
        QCOMPARE(window->ui->command_listbox->count(), 20000);
        // The texts count from 1 while the rows count from 0, so row 19999 is number 20000.
        // Looking at the last one shows that the widget was filled to its end.
        QCOMPARE(window->ui->command_listbox->item(19999)->text(),
                 "Команда 20000: " + CommandManager::record_text(list.back()));
    }

    // The folder takes no new file, but the file in it can be rewritten.
    void read_only_folder_data() {
        QTest::addColumn<bool>("fails");
        QTest::newRow("the file is rewritten") << false;
        QTest::newRow("a write that fails puts the old file back") << true;
    }
    void read_only_folder() {
#ifdef Q_OS_WIN
        QSKIP("Windows has no folder mark that stops files being made in it");
#else
        QFETCH(bool, fails);
        // One record, 58 bytes. It serves both as the file that must survive and as the measure
        // for the size limit below.
        const QByteArray old = CommandFile::format({start_pose});
        write_file(file_path, old);
        auto window = make_window();
        set_list(*window, many(50));
        {
            BindingPermissions binding;
            if (!binding.active())
                QSKIP("permissions cannot be made to bind here");
            // With no write permission on the folder, a new file cannot be made beside the old one
            // and renamed over it. What remains is to write into commands.json itself, which is
            // the case this test is about.
            QVERIFY(
                QFile::setPermissions("commands", QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            std::unique_ptr<FileSizeLimit> limit;
            if (fails)
                limit = std::make_unique<FileSizeLimit>(old.size() + 10);
            window->command_manager->save_command();
            // Lifted as soon as the save has returned, since the limit applies to whatever file
            // this process writes next.
            limit.reset();
            QFile::setPermissions("commands", QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        }
        if (fails) {
            // EFBIG is what a write past the limit gives once SIGXFSZ is ignored. The reason has
            // to be that of the first failure, even though the old content was written back after
            // it.
            QCOMPARE(label(*window), "Не удалось сохранить команды: " +
                                         QString::fromLocal8Bit(std::strerror(EFBIG)));
            QCOMPARE(read_file(file_path), old);
        } else {
            QCOMPARE(label(*window), QStringLiteral("Команды сохранены в commands.json"));
            QCOMPARE(read_file(file_path), CommandFile::format(many(50)));
        }
        // Hidden files are listed as well, as a temporary file often has a name starting with a
        // dot.
        QCOMPARE(QDir(QStringLiteral("commands")).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"commands.json"});
#endif
    }

    void failed_save_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason"); // empty: any text of the system's
#ifdef Q_OS_WIN
        // Windows words its reasons in its own way; a full disk cannot be staged per process,
        // and a folder's read-only mark does not stop files being made in it.
        QTest::newRow("commands is a plain file") << "plain" << QString();
        QTest::newRow("a directory in place of the file") << "directory" << QString();
#else
        // The path goes through "commands" as if it were a folder, and the system answers ENOTDIR.
        QTest::newRow("commands is a plain file")
            << "plain" << QString::fromLocal8Bit(std::strerror(ENOTDIR));
        // This text is not one of the errno messages, so it is spelled out here.
        QTest::newRow("a directory in place of the file")
            << "directory" << QStringLiteral("Filename refers to a directory");
        // A real full disk cannot be arranged for one process, so FileSizeLimit stands in for it
        // and the reason is EFBIG.
        QTest::newRow("the disk fills up")
            << "full" << QString::fromLocal8Bit(std::strerror(EFBIG));
        QTest::newRow("no write permission, file and folder") << "readonly" << QString();
        QTest::newRow("the directory cannot be made")
            << "nodir" << QString::fromLocal8Bit(std::strerror(EACCES));
#endif
    }
    // The system's reason is shown and the file already there stays as it was.
    void failed_save() {
        QFETCH(QString, setup);
        QFETCH(QString, reason);
        const QByteArray old = CommandFile::format({start_pose});
        // The file whose bytes must be the same after the failed save. Where it lies depends on
        // the setup: commands.json itself, the plain file named "commands", a file inside the
        // directory that takes the place of commands.json, or one next to where "commands" would
        // be made.
        QString kept = file_path;
        QString locked; // made read-only for the save
        if (setup == "plain") {
            kept = QStringLiteral("commands");
        } else if (setup == "directory") {
            // The directory standing where the file should go has content, and that content must
            // outlive the attempt to save over it.
            QVERIFY(QDir().mkpath(file_path + "/inside"));
            kept = file_path + "/inside/keep";
        } else if (setup == "readonly") {
            locked = QStringLiteral("commands");
        } else if (setup == "nodir") {
            kept = QStringLiteral("old");
            // The working folder itself is locked while it has no "commands" in it, so making that
            // folder is the step that fails.
            locked = QStringLiteral(".");
        }
        // Written before anything is locked, since the test is bound by the permissions too.
        write_file(kept, old);
        std::optional<BindingPermissions> binding;
        if (!locked.isEmpty()) {
            binding.emplace();
            if (!binding->active())
                QSKIP("permissions cannot be made to bind here");
            QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        // A folder that takes no new file alone does not stop a save; a file that cannot be
        // written either does.
        if (setup == "readonly")
            QVERIFY(QFile::setPermissions(file_path, QFileDevice::ReadOwner));

        auto window = make_window();
        set_list(*window, many(50));
        {
#ifndef Q_OS_WIN
            // Held in a block of its own, so the limit ends with the save and the comparisons
            // below run without it.
            std::unique_ptr<FileSizeLimit> limit;
            if (setup == "full")
                limit = std::make_unique<FileSizeLimit>(old.size() + 10);
#endif
            window->command_manager->save_command();
        }
        // Unlocked before the files are looked at. In the "readonly" setup commands.json itself
        // stays write-protected, which does not hinder reading it.
        if (!locked.isEmpty())
            QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        const QString prefix = QStringLiteral("Не удалось сохранить команды: ");
        if (reason.isEmpty()) {
            QVERIFY2(label(*window).startsWith(prefix), qPrintable(label(*window)));
            QVERIFY2(label(*window).size() > prefix.size() + 3, qPrintable(label(*window)));
        } else {
            QCOMPARE(label(*window), prefix + reason);
        }
        // Compared byte for byte with the content from before, so a file that was cut, emptied or
        // partly rewritten does not pass.
        QCOMPARE(read_file(kept), old);
        // A failed save must not cost the user the records in memory; they can still be saved
        // elsewhere.
        QCOMPARE(window->command_manager->command_list.size(), std::size_t(50));
        // Nothing half-written is left beside the old file.
        if (setup == "nodir")
            QVERIFY(!QFileInfo::exists(QStringLiteral("commands")));
        else if (setup != "plain")
            QCOMPARE(QDir(QStringLiteral("commands")).entryList(QDir::Files | QDir::Hidden),
                     setup == "directory" ? QStringList() : QStringList{"commands.json"});
    }

    // "Открыть…" and "Сохранить как…" with the file the dialog returns: the list, the file byte
    // for byte, the message, and whether "Сохранить" goes on with that file.
    void open_and_save_as_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("setup"); // none, existing, bad, read-only folder
        QTest::addColumn<QString>("name");
        // Triggers the undo action once after the open, to see what it takes back.
        QTest::addColumn<bool>("undo");
        QTest::addColumn<QString>("message");
        QTest::addColumn<std::vector<CommandRecord>>("list_after");
        QTest::addColumn<QByteArray>("file_after"); // empty: no file there
        // Whether current_file names the chosen file afterwards, which decides if the next plain
        // save writes there without asking.
        QTest::addColumn<bool>("kept_for_save");
        const std::vector<CommandRecord> before{start_pose, second_pose};
        // Three records against the two in the window, so a list that was not replaced differs in
        // count. The test builds the same list again for the file it puts on disk, and the two
        // must stay equal.
        const std::vector<CommandRecord> theirs{second_pose, second_pose, start_pose};
        const QByteArray old = CommandFile::format(theirs);
        QTest::newRow("save as a new file")
            << "save as"
            << "none"
            << "lessons/first.json" << false << "Команды сохранены в first.json" << before
            << CommandFile::format(before) << true;
        QTest::newRow("save as over an existing file")
            << "save as"
            << "existing"
            << "lessons/first.json" << false << "Команды сохранены в first.json" << before
            << CommandFile::format(before) << true;
        QTest::newRow("save as, Cyrillic letters and spaces")
            << "save as"
            << "none"
            << "Мои уроки/урок 1 ручной.json" << false << "Команды сохранены в урок 1 ручной.json"
            << before << CommandFile::format(before) << true;
        QTest::newRow("open an existing file")
            << "open"
            << "existing"
            << "lessons/first.json" << false << "Команды загружены из first.json" << theirs << old
            << true;
        QTest::newRow("open, Cyrillic letters and spaces")
            << "open"
            << "existing"
            << "Мои уроки/урок 1 ручной.json" << false << "Команды загружены из урок 1 ручной.json"
            << theirs << old << true;
        // A refused open leaves the records, the file and current_file alone. Were the bad file
        // remembered, the next save would write the window's list over it.
        QTest::newRow("open a file with bad content")
            << "open"
            << "bad"
            << "lessons/first.json" << false
            << "Не удалось загрузить команды: команда 1: нет поля «angles»" << before
            << QByteArray("[{}]") << false;
        // Undo brings back the records from before the open, but not the choice of file:
        // current_file still names first.json afterwards.
        QTest::newRow("undo after an open")
            << "open"
            << "existing"
            << "lessons/first.json" << true << "Команды загружены из first.json" << before << old
            << true;
#ifndef Q_OS_WIN
        // Windows words its reasons in its own way.
        QTest::newRow("open a file that is not there")
            << "open"
            << "none"
            << "lessons/first.json" << false
            << "Не удалось загрузить команды: " + QString::fromLocal8Bit(std::strerror(ENOENT))
            << before << QByteArray() << false;
        // Reading needs no write permission on the folder, so the open succeeds and the file is
        // remembered like one from an ordinary folder.
        QTest::newRow("open from a read-only folder")
            << "open"
            << "read-only folder"
            << "lessons/first.json" << false << "Команды загружены из first.json" << theirs << old
            << true;
        // second.json does not exist yet, and making it needs write permission on the folder. That
        // is the difference from read_only_folder, where the file is already there and can be
        // rewritten in place.
        QTest::newRow("save as into a read-only folder")
            << "save as"
            << "read-only folder"
            << "lessons/second.json" << false
            << "Не удалось сохранить команды: " + QString::fromLocal8Bit(std::strerror(EACCES))
            << before << QByteArray() << false;
#endif
    }
    void open_and_save_as() {
        QFETCH(QString, action);
        QFETCH(QString, setup);
        QFETCH(QString, name);
        QFETCH(bool, undo);
        QFETCH(QString, message);
        QFETCH(std::vector<CommandRecord>, list_after);
        QFETCH(QByteArray, file_after);
        QFETCH(bool, kept_for_save);
        // The dialog is expected to hand out files in folders that exist, so the folder is made
        // first, also in the rows where the file itself is missing.
        const QString folder = QFileInfo(name).path();
        QVERIFY(QDir().mkpath(folder));
        const QByteArray theirs = CommandFile::format({second_pose, second_pose, start_pose});
        if (setup == "existing")
            write_file(name, theirs);
        else if (setup == "bad")
            write_file(name, "[{}]");
        else if (setup == "read-only folder")
            write_file(QStringLiteral("lessons/first.json"), theirs);
        // The listing expected at the end: what is in the folder now, plus the target where the
        // row expects a file there and it is still to be made. Anything beyond that is a leftover
        // of the save.
        QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        if (!file_after.isEmpty() && !files.contains(QFileInfo(name).fileName()))
            files << QFileInfo(name).fileName();
        files.sort();

        auto window = make_window();
        set_list(*window, {start_pose, second_pose});
        // Installed before the action is triggered; otherwise a real dialog would open and wait
        // for a user.
        DialogAnswer dialog(name);
        {
            std::optional<BindingPermissions> binding;
            if (setup == "read-only folder") {
                binding.emplace();
                if (!binding->active())
                    QSKIP("permissions cannot be made to bind here");
                QVERIFY(
                    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
            }
            QAction* chosen = action == "open" ? window->ui->command_actions.open
                                               : window->ui->command_actions.save_as;
            // trigger() runs the connected code before it returns, so the locked folder has to be
            // in place only around this one call.
            chosen->trigger();
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
        }
        // Exactly one dialog, and of the right kind: an open that asked with the save dialog could
        // still give the right list.
        QCOMPARE(dialog.asked.size(), 1);
        QCOMPARE(dialog.asked[0].purpose,
                 action == "open" ? FileChooser::Purpose::open : FileChooser::Purpose::save);
        QCOMPARE(label(*window), message);
        // Done only after the message has been compared, so that the message is surely the one of
        // the open.
        if (undo)
            window->ui->command_actions.undo->trigger();
        QVERIFY(window->command_manager->command_list == list_after);
        QCOMPARE(items(*window).size(), int(list_after.size()));
        if (file_after.isEmpty())
            QVERIFY(!QFileInfo::exists(name));
        else
            QCOMPARE(read_file(name), file_after);
        // Nothing half-written beside it.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        // The path is kept in full, as the dialog gave it. After a failure it is empty, since no
        // file had been chosen before.
        QCOMPARE(window->command_manager->current_file,
                 kept_for_save ? QDir::current().absoluteFilePath(name) : QString());
    }

    // "Сохранить" writes the file opened or saved as last without asking; before there is one
    // it asks as "Сохранить как…" does. A cancelled dialog changes nothing. The buttons keep to
    // their own file.
    void save_goes_on_with_the_chosen_file() {
        auto window = make_window();
        CommandManager& commands = *window->command_manager;
        UIComponents::CommandActions& actions = window->ui->command_actions;
        set_list(*window, {start_pose});
        {
            // With no answer given, both dialogs in this block are cancelled.
            DialogAnswer cancelled;
            actions.save->trigger();
            QCOMPARE(cancelled.asked.size(), 1);
            QCOMPARE(cancelled.asked[0].purpose, FileChooser::Purpose::save);
            actions.open->trigger();
        }
        // Cancelling is not a failure: no message appears, no file is remembered and none is
        // written.
        QCOMPARE(label(*window), QString());
        QVERIFY(commands.current_file.isEmpty());
        QCOMPARE(QDir(QStringLiteral("commands")).entryList(QDir::Files), QStringList());

        write_file(QStringLiteral("mine/a.json"), CommandFile::format({second_pose}));
        {
            DialogAnswer dialog(QStringLiteral("mine/a.json"));
            actions.open->trigger();
            // The list is changed after the open, so that the plain save has something to write
            // which differs from what was read.
            set_list(*window, {start_pose, second_pose});
            actions.save->trigger();
            // The one dialog is the open's. The save went straight to a.json.
            QCOMPARE(dialog.asked.size(), 1);
        }
        QCOMPARE(label(*window), QStringLiteral("Команды сохранены в a.json"));
        QCOMPARE(read_file(QStringLiteral("mine/a.json")),
                 CommandFile::format({start_pose, second_pose}));

        // The button's save goes to commands.json although a.json is the current file. Both then
        // hold the same two records, so the list is changed to one record before the load, to show
        // that the load really reads.
        commands.save_command();
        QCOMPARE(label(*window), QStringLiteral("Команды сохранены в commands.json"));
        set_list(*window, {second_pose});
        commands.load_command();
        QCOMPARE(label(*window), QStringLiteral("Команды загружены из commands.json"));
        {
            DialogAnswer dialog(QStringLiteral("mine/b.json"));
            actions.save_as->trigger();
            // Save as has just written two records to b.json. With one record in the list now, the
            // plain save must bring b.json down to that one.
            set_list(*window, {second_pose});
            actions.save->trigger();
            QCOMPARE(dialog.asked.size(), 1);
        }
        QCOMPARE(read_file(QStringLiteral("mine/b.json")), CommandFile::format({second_pose}));
        // a.json still holds what was saved to it earlier: after the button's load and the save
        // as, nothing goes there any more.
        QCOMPARE(read_file(QStringLiteral("mine/a.json")),
                 CommandFile::format({start_pose, second_pose}));
        QCOMPARE(read_file(file_path), CommandFile::format({start_pose, second_pose}));
    }

    // The dialog starts in "commands" of the working folder, then in the folder used last, in
    // this window and the next; a remembered folder that is gone gives way to "commands" again.
    void dialog_starts_in_the_folder_used_last() {
        const QString commands_dir = QDir::current().absoluteFilePath(QStringLiteral("commands"));
        const QString mine = QDir::current().absoluteFilePath(QStringLiteral("Мои уроки"));
        QVERIFY(QDir().mkpath(mine));
        auto window = make_window();
        DialogAnswer dialog(QStringLiteral("Мои уроки/урок.json"));
        window->ui->command_actions.save_as->trigger();
        window->ui->command_actions.open->trigger();
        // The first window is destroyed before the second is made, so what the second one knows of
        // the folder has to come from what was remembered, not from a living window.
        window.reset();
        window = make_window_remembering();
        window->ui->command_actions.open->trigger();
        // The folder goes with the file saved in it, which leaves the remembered path pointing at
        // nothing.
        QVERIFY(QDir(mine).removeRecursively());
        window->ui->command_actions.save_as->trigger();
        QStringList folders;
        for (const DialogAnswer::Asked& asked : dialog.asked)
            folders << asked.folder;
        // The first dialog has nothing to remember and starts in "commands". The next two, one in
        // each window, start in the folder of the saved file. The fourth finds that folder gone
        // and starts in "commands" again.
        QCOMPARE(folders, (QStringList{commands_dir, mine, mine, commands_dir}));
        // The test never makes this folder itself, yet it has to exist by the end so that a dialog
        // can start in it.
        QVERIFY(QFileInfo(commands_dir).isDir());
    }

    void button_load_forgets_the_file_opened_data() {
        QTest::addColumn<bool>("there");
        QTest::newRow("commands.json there") << true;
        QTest::newRow("commands.json not there") << false;
    }
    // The button's load puts another list in place of the file opened: "Сохранить" then asks,
    // rather than write that list, or an empty one, over the user's file.
    void button_load_forgets_the_file_opened() {
        QFETCH(bool, there);
        write_file(QStringLiteral("mine/a.json"), CommandFile::format({second_pose}));
        if (there)
            write_file(QStringLiteral("commands/commands.json"), CommandFile::format({start_pose}));
        auto window = make_window();
        DialogAnswer dialog(QStringLiteral("mine/a.json"));
        window->ui->command_actions.open->trigger();
        // Both outcomes must drop the opened file: with commands.json there the list is now that
        // file's, without it the list is empty.
        window->command_manager->load_command();
        QCOMPARE(label(*window), there ? QStringLiteral("Команды загружены из commands.json")
                                       : QStringLiteral("Файл команд не найден."));
        dialog.answer.clear(); // the user cancels the question "Сохранить" asks
        window->ui->command_actions.save->trigger();
        // The open and the question of the save make two. A save that still remembered a.json
        // would not ask, and the count would stay at one.
        QCOMPARE(dialog.asked.size(), 2);
        QCOMPARE(read_file(QStringLiteral("mine/a.json")), CommandFile::format({second_pose}));
    }

    // A shipped example loads as an open does, as one undoable step, but "Сохранить" never
    // writes it: it asks for a file, even after another file was opened.
    void example_is_never_the_file_saved() {
        const CommandExamples::Example& example = CommandExamples::all().front();
        const QString shipped = CommandExamples::path(example);
        // Read before anything happens in the window, to be compared with the shipped file at the
        // end.
        const QByteArray bytes = read_file(shipped);
        Wording error;
        // Gives the records to expect straight from the file, so the test holds no copy of the
        // example's content.
        const auto records = CommandFile::read(shipped, &error);
        QVERIFY2(records, qPrintable(said(error)));

        write_file(QStringLiteral("mine/a.json"), CommandFile::format({second_pose}));
        auto window = make_window();
        DialogAnswer dialog(QStringLiteral("mine/a.json"));
        // Opening a file first makes a.json the current one. Loading the example then has to clear
        // that choice, or the save would put the example's records into a.json.
        window->ui->command_actions.open->trigger();
        QAction* entry = nullptr;
        // Finds the menu entry by the example's displayed name, so its place in the menu does not
        // matter.
        for (QAction* action : window->ui->examples_menu->actions())
            if (action->text() == CommandExamples::name(example))
                entry = action;
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(label(*window), "Команды загружены из " + QFileInfo(shipped).fileName());
        QVERIFY(window->command_manager->command_list == *records);

        dialog.answer.clear(); // the user cancels the question "Сохранить" asks
        window->ui->command_actions.save->trigger();
        // One dialog for the open, one for the save. The example itself is loaded without asking
        // for a file.
        QCOMPARE(dialog.asked.size(), 2);
        QCOMPARE(read_file(shipped), bytes);
        QCOMPARE(read_file(QStringLiteral("mine/a.json")), CommandFile::format({second_pose}));
        // A single undo leads back to the one record the open had loaded, which shows that the
        // example was taken in as one step.
        window->ui->command_actions.undo->trigger();
        QVERIFY(window->command_manager->command_list == std::vector<CommandRecord>{second_pose});
    }

    // The dialog itself, as Qt draws it where the system has none of its own: it starts in the
    // folder given, shows command files, a bare name gets ".json", and a save over a file that is
    // there asks first.
    void dialog_as_drawn_data() {
        QTest::addColumn<int>("purpose");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("asks");
        QTest::newRow("save, a bare name") << int(FileChooser::Purpose::save) << "урок 2"
                                           << "урок 2.json" << false;
        QTest::newRow("save, with its suffix") << int(FileChooser::Purpose::save) << "b.json"
                                               << "b.json" << false;
        // The typed name has no suffix and "a" itself does not exist. The suffix must therefore be
        // added before looking whether the file is there, or a.json would be overwritten without a
        // question.
        QTest::newRow("save over a file that is there") << int(FileChooser::Purpose::save) << "a"
                                                        << "a.json" << true;
        QTest::newRow("open") << int(FileChooser::Purpose::open) << "a.json"
                              << "a.json" << false;
    }
    void dialog_as_drawn() {
        QFETCH(int, purpose);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QFETCH(bool, asks);
        write_file(QStringLiteral("Мои уроки/a.json"), "[]");
        const QString folder = QDir::current().absoluteFilePath(QStringLiteral("Мои уроки"));
        QStringList seen;
        // choose() returns only once the dialog is closed, so the typing has to come from a timer
        // that fires while the dialog's own event loop runs.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            // Gives null until the dialog is up, and also while the question about overwriting is
            // the active window, so this timer keeps its hands off that box.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Noted once, at the first tick that finds the dialog and before anything is typed, so
            // the values are those it was opened with.
            if (seen.isEmpty())
                seen << dialog->windowTitle() << dialog->directory().absolutePath()
                     << dialog->nameFilters().join(QLatin1Char(';'));
            // Typed as the user types it; again at the next tick should the dialog, still filling
            // its list, not take it yet.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // The name Qt gives the text field of its own dialog. A dialog of the system has no
            // such child, so the test depends on Qt drawing it.
            QVERIFY(name);
            name->setText(typed);
            // QFileDialog makes accept() protected, so it is called by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept"); // as the dialog's own button does
        });
        answer.start(10);
        // The question comes while the dialog's accept runs, so another timer says yes to it.
        QStringList questions;
        QTimer yes;
        connect(&yes, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                questions << box->text();
                // Agreeing lets the dialog's interrupted accept go on and choose() return the
                // path.
                box->button(QMessageBox::Yes)->click();
            }
        });
        yes.start(10);
        const bool save = purpose == int(FileChooser::Purpose::save);
        // No DialogAnswer exists in this test, so the call goes to the dialog itself.
        const QString path = FileChooser::choose(nullptr, FileChooser::Purpose(purpose),
                                                 save ? QStringLiteral("Сохранить команды")
                                                      : QStringLiteral("Открыть команды"),
                                                 QStringLiteral("Файлы команд (*.json)"), folder);
        QCOMPARE(seen, (QStringList{save ? "Сохранить команды" : "Открыть команды", folder,
                                    "Файлы команд (*.json)"}));
        QCOMPARE(path, folder + QLatin1Char('/') + chosen);
        // Counted exactly, so a question where none is due fails as well as a missing one, and so
        // does the same question asked twice.
        QCOMPARE(questions.size(), asks ? 1 : 0);
        if (asks)
            QVERIFY2(questions[0].contains(QStringLiteral("a.json")), qPrintable(questions[0]));
    }

private:
    // Held between init() and cleanup(), so the folder outlives everything a test does in it.
    std::unique_ptr<ScratchDir> work;
};

// Supplies main() with a QApplication, which the windows and dialogs need. The moc output is
// included after it because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_MAIN(CommandFileTest)
#include "test_command_file.moc"
