// The sketch file and the upload through arduino-cli: the checks before any run, the five runs
// and their failures, the boxes and their details, the cancel, and the re-opened port afterwards,
// on a fake tool and a real pty.

#include "servo_manager/command_manager.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/platform.h"
#include "servo_manager/program_language.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/serial_link.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/ui_components.h"
#include "servo_manager/upload_progress_window.h"
#include "support/box_answerer.h"
#include "support/controller_fixture.h"
#include "support/fake_tool.h"
#include "support/files.h"
#include "support/progress_watch.h"
#include "support/pty_pair.h"
#include "support/scratch_dir.h"
#include "support/stdout_capture.h"
#include "support/wait_budget.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QtTest>

// Runs the real window and its FirmwareUploader against a scripted arduino-cli and checks what the
// user sees and what the tool was asked to do. A typical upload test takes a Workshop for the
// sketch folder, a PtyPair for the port name and a FakeTool with an answer per subcommand, then
// builds the window on that port. upload_firmware() returns after its outcome box has closed, so a
// BoxAnswerer, and a ProgressWatch for acts in mid-run, must exist before the call. Afterwards the
// recorded boxes, the tool's runs and the link's state are compared.
Q_DECLARE_METATYPE(ToolAnswer)

namespace {
// Bytes of a literal, NUL bytes included.
template <int N> QByteArray bytes(const char (&text)[N]) {
    // N counts the literal's closing NUL, which is dropped here. The explicit length keeps the
    // NULs inside: "a\0b" has N = 4 and gives three bytes, where a plain char pointer would stop
    // after the first.
    return QByteArray(text, N - 1);
}

// What arduino-cli prints for one board on port.
QByteArray listing_naming(const QString& port) {
    // The port starts a line of its own and a blank follows it, so it stands as a whole word,
    // which is what listing_names_port() looks for.
    return ("Port         Protocol Type              Board Name  FQBN            Core\n" + port +
            " serial   Serial Port (USB) Arduino Uno arduino:avr:uno arduino:avr\n\n")
        .toUtf8();
}

// The five runs of a full upload of the first shipped board, in order.
QList<QStringList> full_runs(const QString& port, const QString& sketch) {
    // Tests cut this list with mid(0, n): an upload that stops in step n must have made exactly
    // the first n runs. The port first appears in the last run and the sketch in the last two, so
    // a test that expects the listing alone may pass empty strings.
    return {{"board", "list"},
            {"core", "install", "arduino:avr"},
            {"lib", "install", "Servo"},
            {"compile", "--fqbn", "arduino:avr:uno", sketch},
            {"upload", "-p", port, "--fqbn", "arduino:avr:uno", sketch}};
}

// A working directory named arm, holding a planted arduino-cli that must never run.
struct Workshop {
    // The folder's name decides the sketch's name, hence arm.ino in sketch(). This member has to
    // stay above dir, which is initialised from it.
    ScratchDir work{"arm"};
    QString dir = work.path();
    Workshop() {
        // The script leaves its mark beside itself, found through $0, so planted_ran() notices a
        // run whatever directory it was started from.
        write_file(dir + "/arduino-cli", "#!/bin/sh\ntouch \"$(dirname \"$0\")/planted-ran\"\n",
                   true);
    }
    QString sketch() const { return dir + "/arm.ino"; }
    bool planted_ran() const { return QFile::exists(dir + "/planted-ran"); }
};

// PATH holds only an empty directory while it lives.
struct EmptySearchPath {
    QTemporaryDir empty;
    // Initialised before the constructor's body overwrites PATH, so it holds the value that the
    // destructor puts back. That happens before the empty directory is removed, as members go
    // after the destructor's body.
    QByteArray saved = qgetenv("PATH");
    EmptySearchPath() { qputenv("PATH", QFile::encodeName(empty.path())); }
    ~EmptySearchPath() { qputenv("PATH", saved); }
};

// Does `act` once, as soon as the progress window shows step `step` (from 1) and the fake tool's
// run of `subcommand` for it has started its child.
ProgressWatch during_step(int step, const FakeTool& fake, const QString& subcommand,
                          const std::function<void(UploadProgressWindow*)>& act) {
    // This file appears once the fake's run has started its child. The label alone could already
    // show the step while no process is up, and a cancel at that moment would not test the ending
    // of a running tool.
    const QString child = fake.dir() + "/answers/" + subcommand + "/child.pid";
    return ProgressWatch(
        [step, child](UploadProgressWindow* window) {
            // Only the beginning of the label is compared, which leaves the step's name free. The
            // text is Russian, so the program has to be in that language when the step begins.
            return window->step_label->text().startsWith(QStringLiteral("Шаг %1 из 5").arg(step)) &&
                   QFile::exists(child);
        },
        act);
}

// A box's details as a sorted list of lines: the tool's two channels may interleave either way.
QStringList sorted_lines(const QString& text) {
    // Sorting drops the order but keeps repeated lines, so a line that is missing or doubled still
    // makes the comparison fail. Both sides must go through this function.
    QStringList lines = text.split('\n');
    lines.sort();
    return lines;
}

QStringList with_pty(QStringList items, const QString& pty) {
    // The data rows are built before any pty exists, so they write PTY where its name belongs.
    // Names such as COM1 or /dev/ttyACM9 do not contain it and pass through unchanged.
    for (QString& item : items)
        item.replace("PTY", pty);
    return items;
}
} // namespace

// A slot ending in _data fills the rows for the slot of the same name, which then runs once for
// each row with fresh local objects. What outlives a row is process-wide: PATH, the working
// directory, the program's language and the static upload limit. A test that changes one of these
// has to put it back, by a destructor, by hand or through cleanup().
class FirmwareUploaderTest : public QObject {
    Q_OBJECT

    int program_timeout = 0;

private slots:
    // Runs once before the first test, so it records the uploader's own limit before a test lowers
    // it.
    void initTestCase() { program_timeout = FirmwareUploader::upload_timeout_ms; }
    // QtTest calls this after each test and each data row, also when a check has failed. A failed
    // QCOMPARE returns from the slot at once, so a reset at the end of the test itself would be
    // skipped and a limit of 200 ms would leak into later uploads.
    void cleanup() { FirmwareUploader::upload_timeout_ms = program_timeout; }

    // Compares the value recorded at the start, not the static member, so the result does not
    // depend on the order of the tests.
    void upload_waits_20_s() { QCOMPARE(program_timeout, 20000); }

    void sketch_file_name_data() {
        QTest::addColumn<QString>("working_dir");
        QTest::addColumn<QString>("name");
        QTest::newRow("named directory") << "/home/user/arm"
                                         << "arm.ino";
        QTest::newRow("Cyrillic and blanks") << "C:/Users/user/Мой робот"
                                             << "Мой робот.ino";
        // A root has no last folder name, so what remains is the bare extension. The empty name in
        // front of it is one that is_sketch_name() turns down, which keeps such a file from being
        // used for an upload.
        QTest::newRow("root of the file system") << "/"
                                                 << ".ino";
        QTest::newRow("root of a drive") << "C:/"
                                         << ".ino";
    }
    void sketch_file_name() {
        QFETCH(QString, working_dir);
        QFETCH(QString, name);
        QCOMPARE(FirmwareUploader::sketch_file_name(working_dir), name);
    }

    // The sketch takes its folder's name, and arduino-cli takes only such names for a sketch.
    void is_sketch_name_data() {
        // The name is given without its extension. The rows outline the rule: Latin letters,
        // digits and underscore may come first, dash and dot may follow, and a dot may not come
        // last.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("taken");
        QTest::newRow("empty, the root of a drive") << "" << false;
        QTest::newRow("Cyrillic") << "Робот" << false;
        QTest::newRow("Cyrillic with a blank") << "Мои программы" << false;
        QTest::newRow("Latin with a blank") << "my arm" << false;
        QTest::newRow("Latin letter with a diacritic") << "café" << false;
        QTest::newRow("lower case") << "kestrium" << true;
        QTest::newRow("dash, digits and a dot inside") << "Kestrium-1.2" << true;
        QTest::newRow("underscore first") << "_x" << true;
        QTest::newRow("digit first") << "2arm" << true;
        QTest::newRow("dash first") << "-x" << false;
        QTest::newRow("dot first") << ".x" << false;
        QTest::newRow("dot last") << "x." << false;
        // Dash and dot differ at the end of a name: both are refused in first place, but "x-" is
        // taken while "x." is not.
        QTest::newRow("dash last") << "x-" << true;
        // This row and the next hold the limit from both sides: 63 characters pass and 64 do not.
        QTest::newRow("63 characters") << QString(63, 'a') << true;
        QTest::newRow("64 characters") << QString(64, 'a') << false;
    }
    void is_sketch_name() {
        QFETCH(QString, name);
        QFETCH(bool, taken);
        QCOMPARE(FirmwareUploader::is_sketch_name(name), taken);
    }

    // A zip unpacked into a folder of a Cyrillic name: told before anything is written or run.
    void folder_name_stops_everything() {
        // Takes the place of a Workshop, whose folder name arm would pass the check. The folder
        // starts out empty, so the listing of its entries at the end shows whether the sketch or
        // anything else was written.
        ScratchDir work("Робот");
        PtyPair pty;
        FakeTool fake;
        // The port would be found if the upload got that far, so an empty list of runs can only
        // come from the check of the folder's name.
        fake.answer("board", {0, listing_naming(pty.slave_name())});
        auto window = make_window({pty.slave_name()});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(answerer.boxes[0].text,
                 QStringLiteral("Имя рабочей папки «Робот» не подходит для скетча: только "
                                "латинские буквы, цифры, «_», «-» и «.»."));
        // Only two fragments are required, a folder that would do and the button to press again.
        // The rest of the advice can be reworded without touching this test.
        QVERIFY2(answerer.boxes[0].details.contains("C:\\Kestrium") &&
                     answerer.boxes[0].details.contains("«Загрузить прошивку»"),
                 qPrintable(answerer.boxes[0].details));
        QCOMPARE(fake.runs(), QList<QStringList>());
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void writes_the_sketch() {
        Workshop shop;
        auto window = make_window();
        // The sketch text the window carries has to equal the shipped source, so a change to the
        // .ino file that does not reach the program fails here.
        const QString code = window->firmware_uploader->arduino_code;
        // LF text, whatever line ends the checkout gave the source.
        QByteArray source = read_file(KESTRIUM_SOURCE_DIR "/firmware/servo_firmware.ino");
        source.replace("\r\n", "\n");
        QCOMPARE(code.toUtf8(), source);

        // An older file stands in the way. The comparison below covers the whole file, so any of
        // these 5000 bytes left behind the new text would show.
        write_file(shop.sketch(), QByteArray(5000, 'x'));
        QString error;
        // The function takes a bare file name and returns the full path in the working directory.
        // On failure it returns nothing and puts the reason into error.
        const std::optional<QString> path =
            FirmwareUploader::create_ino_file("arm.ino", code, &error);
        QVERIFY2(path, qPrintable(error));
        QCOMPARE(*path, shop.sketch());
        // The text in memory has LF line ends, while the bytes on disk are whatever
        // text_file_bytes() makes of them on this platform. Comparing the file with code.toUtf8()
        // directly would tie the test to one system.
        QCOMPARE(read_file(shop.sketch()), platform::text_file_bytes(code.toUtf8()));
    }

    // Read as the board's compiler and a Windows checkout would see it: plain ASCII, LF line ends
    // only, whatever the writer makes of them.
    void sketch_is_ascii_with_lf() {
        auto window = make_window();
        const QString code = window->firmware_uploader->arduino_code;
        QVERIFY(code.contains('\n'));
        QVERIFY(code.endsWith('\n'));
        // Counted only for the messages: a failed check then names the line of the sketch instead
        // of one character among thousands. The counter moves after the checks, so a line feed
        // still belongs to the line it ends.
        int line = 1;
        for (const QChar c : code) {
            QVERIFY2(c.unicode() < 0x80, qPrintable(QStringLiteral("line %1").arg(line)));
            QVERIFY2(c != '\r', qPrintable(QStringLiteral("CR on line %1").arg(line)));
            if (c == '\n')
                ++line;
        }
    }

    void unwritable_sketch_stops_everything() {
        Workshop shop;
        PtyPair pty;
        FakeTool tool;
        tool.answer("board", {0, listing_naming(pty.slave_name())});
        // A directory under the sketch's name makes the write fail for any user, root included,
        // which a read-only file would not do.
        QVERIFY(QDir(shop.dir).mkdir("arm.ino"));
        QString error;
        QVERIFY(!FirmwareUploader::create_ino_file("arm.ino", "x", &error));
        QVERIFY(!error.isEmpty());

        auto window = make_window({pty.slave_name()});
        // The link is opened before the upload so that the end of the test can tell whether the
        // failed write left it alone.
        window->serial_handler->reconnect_port(pty.slave_name());
        QVERIFY(open_answered(*window->serial_handler));
        // is_open() alone would also hold after a close and a new open. The unchanged attempt
        // number is what shows that the very same connection survived.
        const quint64 held = window->serial_handler->state().attempt;
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
        // The system's own reason follows this prefix and differs between systems, so the test
        // asks only that some text comes after it.
        const QString prefix = "Не удалось записать файл прошивки " + shop.sketch() + ": ";
        QVERIFY2(answerer.boxes[0].text.startsWith(prefix), qPrintable(answerer.boxes[0].text));
        QVERIFY(answerer.boxes[0].text.size() > prefix.size());
        QCOMPARE(tool.runs(), QList<QStringList>());
        QCOMPARE(window->serial_handler->state().attempt, held);
        QVERIFY(window->serial_handler->state().is_open());
    }

    void listing_names_port_data() {
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("named");
        // The header names no port, so a match has to come from the lines below it.
        const QString header = "Port  Protocol Type Board Name FQBN Core\n";
        QTest::newRow("first on its line") << header + "COM3 serial Serial Port (USB)\n"
                                           << "COM3" << true;
        // COM10 begins with the searched COM1, but the next character is 0 and not a blank or line
        // end, so it is a different port. A plain substring search would take it and flash the
        // wrong board.
        QTest::newRow("COM1 against COM10") << header + "COM10 serial Serial Port (USB)\n"
                                            << "COM1" << false;
        QTest::newRow("COM10 against COM1") << header + "COM1 serial Serial Port (USB)\n"
                                            << "COM10" << false;
        // The hit inside COM10 must not end the search: the whole word COM1 comes only on the next
        // line.
        QTest::newRow("among several") << header + "COM10 serial x\nCOM1 serial y\n"
                                       << "COM1" << true;
        QTest::newRow("device path") << "/dev/ttyACM0 serial Serial Port (USB) Arduino Uno\n"
                                     << "/dev/ttyACM0" << true;
        QTest::newRow("longer device path") << "/dev/ttyACM01 serial x\n"
                                            << "/dev/ttyACM0" << false;
        // The character before the name counts too, not just the one after it: here X makes it
        // part of another word.
        QTest::newRow("inside another word") << "XCOM3 serial x\n"
                                             << "COM3" << false;
        QTest::newRow("CR LF line ends") << "COM3\r\nCOM4\r\n"
                                         << "COM3" << true;
        QTest::newRow("tab after it") << "COM3\tserial\n"
                                      << "COM3" << true;
        // The end of the text closes a word just as a blank or a line end does.
        QTest::newRow("whole text, no line end") << "COM3"
                                                 << "COM3" << true;
        QTest::newRow("after a shorter match") << "COM COM3\n"
                                               << "COM3" << true;
        QTest::newRow("empty listing") << ""
                                       << "COM3" << false;
        QTest::newRow("no board found") << "No boards found.\n"
                                        << "COM3" << false;
    }
    void listing_names_port() {
        QFETCH(QString, listing);
        QFETCH(QString, port);
        QFETCH(bool, named);
        QCOMPARE(FirmwareUploader::listing_names_port(listing, port), named);
    }

    void decode_tool_error_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // U+FFFD, the mark that takes the place of bytes that are not valid UTF-8. The rows fix
        // how many marks each kind of damage gives.
        const QString bad(QChar::ReplacementCharacter);
        QTest::newRow("plain") << bytes("error: no such board") << "error: no such board";
        QTest::newRow("trimmed at both ends")
            << bytes(" \n\t\r\nline one\nline two \r\n\n") << "line one\nline two";
        QTest::newRow("only blanks") << bytes(" \n\t ") << "";
        QTest::newRow("Cyrillic") << bytes("Ошибка компиляции") << "Ошибка компиляции";
        // Beyond the basic plane, so one character on the screen but two QChar units in the
        // string.
        QTest::newRow("four-byte character")
            << bytes("\xF0\x9F\x94\xA5!") << QString::fromUtf8("\xF0\x9F\x94\xA5!");
        // A NUL in the tool's output must not cut the message short: the b behind it is still
        // expected.
        QTest::newRow("NUL kept") << bytes("a\0b") << QString("a") + QChar(0) + "b";
        // The literal is split because a hex escape takes as many hex digits as follow. Written in
        // one piece, \xFFb would be read as a single value too large for a char.
        QTest::newRow("lone invalid byte") << bytes("a\xFF"
                                                    "b")
                                           << "a" + bad + "b";
        QTest::newRow("lone continuation bytes") << bytes("\x80\xBF") << bad + bad;
        // E2 82 is a valid start of a three-byte character, so the two bytes together give one
        // mark. The x that breaks the sequence is not swallowed and stays as text.
        QTest::newRow("truncated three-byte, then text") << bytes("\xE2\x82x") << bad + "x";
        QTest::newRow("truncated four-byte at the end") << bytes("x\xF0\x9F\x94") << "x" + bad;
        // The literal holds two bytes, the second a NUL. It ends the unfinished character and is
        // then kept as a character of its own.
        QTest::newRow("truncated, then NUL") << bytes("\xD0\0") << bad + QChar(0);
        // The byte that interrupts E2 82 is itself a valid lead. Decoding has to start again on
        // it, or the Ж would be lost along with the damaged character.
        QTest::newRow("truncated, then a new lead") << bytes("\xE2\x82\xD0\x96") << bad + "Ж";
        QTest::newRow("overlong two-byte") << bytes("\xC0\xAF") << bad + bad;
        // After E0 a second byte below A0 is not allowed, so E0 is not the start of anything valid
        // here. Each of the three bytes is marked alone, unlike the truncated rows, where a valid
        // start shares one mark.
        QTest::newRow("overlong three-byte") << bytes("\xE0\x80\xAF") << bad + bad + bad;
        QTest::newRow("surrogate") << bytes("\xED\xA0\x80") << bad + bad + bad;
        // F4 may be followed by 8F at most. With 90 the sequence breaks at its second byte and
        // gives four marks, while the next row, one code point lower, is a valid character.
        QTest::newRow("past U+10FFFF") << bytes("\xF4\x90\x80\x80") << bad + bad + bad + bad;
        QTest::newRow("highest code point")
            << bytes("\xF4\x8F\xBF\xBF") << QString::fromUcs4(U"\U0010FFFF");
        QTest::newRow("never a lead") << bytes("\xF5\x80") << bad + bad;
        // The mark is no blank, so trimming stops at it and a message of nothing but damaged bytes
        // does not become empty.
        QTest::newRow("invalid kept inside blanks") << bytes("  \xFF  ") << bad;
        // Several rules in one message: the blank inside stays, the NUL stays, and the unfinished
        // E2 82 gives one mark. The line feed, tab and blank after it are trimmed, which leaves
        // that mark as the last character.
        QTest::newRow("mixed") << bytes(
                                      "  \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 \xFF\0x "
                                      "\xE2\x82\n\t ")
                               << "Ошибка " + bad + QChar(0) + "x " + bad;
    }
    void decode_tool_error() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(FirmwareUploader::decode_tool_error(bytes), text);
    }

    void tool_from_the_search_path_only() {
        Workshop shop;
        {
            // The planted arduino-cli lies in the working directory, which is not on PATH now. An
            // empty answer shows that the directory was not searched on the side.
            EmptySearchPath path;
            QCOMPARE(FirmwareUploader::find_tool(), QString());
        }
        {
            // Started by this path, so it must not depend on the working directory.
            QTemporaryDir bin;
            write_file(bin.filePath("arduino-cli"), "#!/bin/sh\n", true);
            const QByteArray saved = qgetenv("PATH");
            // The entry is relative to the working directory, yet the full path is expected back.
            // A relative result would point elsewhere as soon as the working directory changed.
            qputenv("PATH", QFile::encodeName(QDir(shop.dir).relativeFilePath(bin.path())));
            const QString found = FirmwareUploader::find_tool();
            // Put back before the comparison, because a failed QCOMPARE returns from the test and
            // would leave the changed PATH to those that follow.
            qputenv("PATH", saved);
            QCOMPARE(found, bin.filePath("arduino-cli"));
        }
        QVERIFY(!shop.planted_ran());
    }

    void find_tool_data() {
        // The system is a parameter of find_tool(), so the rules for Windows are tested on
        // whatever system runs the tests.
        QTest::addColumn<QString>("os");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("found");
        // The tool's folder stands on PATH in double quotes, as Windows allows.
        QTest::addColumn<bool>("quoted");
        QTest::newRow("elsewhere: the bare name")
            << "linux" << QStringList{"arduino-cli"} << "arduino-cli" << false;
        QTest::newRow("elsewhere: not a Windows program")
            << "linux" << QStringList{"arduino-cli.exe"} << "" << false;
        // The batch file is in the same folder and must not be preferred to the program.
        QTest::newRow("Windows: the program")
            << "Windows" << QStringList{"arduino-cli.bat", "arduino-cli.exe"} << "arduino-cli.exe"
            << false;
        // cmd.exe would run these and parse the sketch path and board name as its own syntax.
        QTest::newRow("Windows: never a batch file")
            << "Windows" << QStringList{"arduino-cli.bat", "arduino-cli.cmd", "arduino-cli"} << ""
            << false;
        QTest::newRow("Windows: a folder in quotes")
            << "Windows" << QStringList{"arduino-cli.exe"} << "arduino-cli.exe" << true;
    }
    void find_tool() {
        QFETCH(QString, os);
        QFETCH(QStringList, files);
        QFETCH(QString, found);
        QFETCH(bool, quoted);
        // Stands first on PATH, so the search has to go on past an entry without the tool.
        QTemporaryDir empty;
        QTemporaryDir bin;
        for (const QString& name : files)
            write_file(bin.filePath(name), "#!/bin/sh\n", true);
        const QByteArray saved = qgetenv("PATH");
        // The list is built with the separator of the system under test, not of the one the test
        // runs on. With quotes, the Windows entry reads: empty folder, semicolon, quoted folder.
        const char separator = os == "Windows" ? ';' : ':';
        const QByteArray quote = quoted ? "\"" : "";
        qputenv("PATH", QFile::encodeName(empty.path()) + separator + quote +
                            QFile::encodeName(bin.path()) + quote);
        const QString path = FirmwareUploader::find_tool(os);
        qputenv("PATH", saved);
        // An empty expected name means that nothing was found. filePath() must not be used then,
        // as it would give the folder's own path.
        QCOMPARE(path, found.isEmpty() ? QString() : bin.filePath(found));
    }

    void runs_and_their_limits() {
        // CREATE_NO_WINDOW on Windows: not for the board listing, for each run of an upload.
        QVERIFY(!FirmwareUploader::board_listing().no_window);
        // -1 means no time limit. The listing is kept apart from upload_runs(), as it comes first
        // and decides whether the other four happen at all.
        QCOMPARE(FirmwareUploader::board_listing().timeout_ms, -1);
        // In order: core install, library install, compile, upload. The indexes below rely on that
        // order.
        const std::vector<ToolRun> runs =
            FirmwareUploader::upload_runs("COM3", "arduino:avr:uno", "C:\\arm\\arm.ino");
        QCOMPARE(runs.size(), std::size_t(4));
        for (const ToolRun& run : runs)
            QVERIFY2(run.no_window, qPrintable(run.arguments.join(' ')));
        QCOMPARE(runs[0].timeout_ms, -1);
        QCOMPARE(runs[1].timeout_ms, -1);
        QCOMPARE(runs[2].timeout_ms, -1);
        // Only the last run is limited, by FirmwareUploader::upload_timeout_ms. The value is the
        // program's own because cleanup() restores it after tests that lower it.
        QCOMPARE(runs[3].timeout_ms, 20000);
    }

    void checks_stop_before_any_run_data() {
        // The port names offered in the window, with PTY for the real one. An empty list leaves
        // the window with its placeholder entry, while a list with one empty string gives an entry
        // without a name: both must count as no port chosen.
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<bool>("boards");
        QTest::addColumn<QString>("listed");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        // How many board listings the tool must have run: 0 where a check stops the upload before
        // the listing or the tool cannot start, 1 where the listing itself is what speaks against
        // the port.
        QTest::addColumn<int>("listings");
        // What the box's details must say, where it matters.
        QTest::addColumn<QStringList>("details_say");
        const QString error = "Ошибка";
        const QString unexpected = "Неожиданная ошибка";
        const QString unsupported = "Выбранный порт не поддерживает Arduino плату.";
        const QStringList where_to_get{"https://arduino.github.io/arduino-cli/latest/installation/",
                                       "https://github.com/arduino/arduino-cli/releases",
                                       "Справка → Руководство пользователя, раздел «Установка "
                                       "arduino-cli»"};
        QTest::newRow("no board") << QStringList{"PTY"} << false << "PTY"
                                  << "fake" << error << "Выберите плату." << 0 << QStringList{};
        QTest::newRow("no-ports placeholder")
            << QStringList{} << true << "PTY"
            << "fake" << error << "Выберите COM порт." << 0 << QStringList{};
        QTest::newRow("empty port name")
            << QStringList{""} << true << "PTY"
            << "fake" << error << "Выберите COM порт." << 0 << QStringList{};
        QTest::newRow("port not listed") << QStringList{"PTY"} << true << "/dev/ttyACM9"
                                         << "fake" << error << unsupported << 1 << QStringList{};
        QTest::newRow("nothing listed") << QStringList{"PTY"} << true << ""
                                        << "fake" << error << unsupported << 1 << QStringList{};
        // The whole-word rule seen from the outside: the fake lists COM10, the window has COM1
        // chosen, and the upload must refuse it.
        QTest::newRow("COM1 against a listing of COM10")
            << QStringList{"COM1"} << true << "COM10"
            << "fake" << error << unsupported << 1 << QStringList{};
        QTest::newRow("tool not on the search path")
            << QStringList{"PTY"} << true << "PTY"
            << "missing" << unexpected
            << "Не найдена программа arduino-cli. Установите её и добавьте в PATH." << 0
            << where_to_get;
        // On Windows a .bat or .cmd of the name is not the tool either.
        QTest::newRow("tool only as batch files")
            << QStringList{"PTY"} << true << "PTY"
            << "batch" << unexpected
            << "Не найдена программа arduino-cli. Установите её и добавьте в PATH." << 0
            << where_to_get;
        // The failure's own description, whatever the system's words for it.
        QTest::newRow("tool cannot be started")
            << QStringList{"PTY"} << true << "PTY"
            << "broken" << unexpected << "" << 0 << QStringList{};
    }
    void checks_stop_before_any_run() {
        QFETCH(QStringList, ports);
        QFETCH(bool, boards);
        QFETCH(QString, listed);
        QFETCH(QString, tool);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, listings);
        QFETCH(QStringList, details_say);
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        // A row without a listed port gets empty output with exit status 0: the run succeeds but
        // names nothing.
        fake.answer("board",
                    {0, listed.isEmpty()
                            ? QByteArray()
                            : listing_naming(with_pty({listed}, pty.slave_name()).first())});
        if (tool == "broken")
            fake.break_now();
        // Optional, so that PATH is emptied only in the rows that need it and stays so until the
        // test ends. Declared after the fake tool, it replaces the search path last and is undone
        // first.
        std::optional<EmptySearchPath> no_tool;
        if (tool == "missing" || tool == "batch")
            no_tool.emplace();
        // The batch files go into the one directory that PATH still names, so they would be found
        // if their names counted as the tool.
        if (tool == "batch") {
            for (const char* name : {"arduino-cli.bat", "arduino-cli.cmd"})
                write_file(no_tool->empty.filePath(name), "@echo off\r\nexit /b 0\r\n", true);
        }

        ports = with_pty(ports, pty.slave_name());
        std::optional<ProgramDir> program;
        // An empty object in the boards file gives a window with no board to choose. The program
        // directory is declared before the window and so outlives it.
        if (!boards) {
            program.emplace();
            program->write_boards("{}");
        }
        auto window = program ? program->window(ports) : make_window(ports);
        SerialHandler& link = *window->serial_handler;
        // The link is opened on the pty directly, whatever the row offers as ports. So there is a
        // live connection to watch even in the rows with no port or with COM1.
        link.reconnect_port(pty.slave_name());
        QVERIFY(open_answered(link));
        const quint64 held = link.state().attempt;
        QVERIFY(held != 0 && link.state().is_open());
        const QString label = window->ui->connection_label->text();

        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, title);
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::Critical);
        // An empty expectation stands for the system's own wording, which only has to be there.
        if (text.isEmpty())
            QVERIFY(!answerer.boxes[0].text.trimmed().isEmpty());
        else
            QCOMPARE(answerer.boxes[0].text, text);
        for (const QString& said : details_say)
            QVERIFY2(answerer.boxes[0].details.contains(said),
                     qPrintable(answerer.boxes[0].details));

        // At most the first run is taken from the list, and that one holds neither the port nor
        // the sketch, so both may be left empty.
        QCOMPARE(fake.runs(), full_runs({}, {}).mid(0, listings));
        // The connection is left exactly as it was; the sketch has been written all the same.
        QCOMPARE(link.state().attempt, held);
        QVERIFY(link.state().is_open());
        QCOMPARE(window->ui->connection_label->text(), label);
        // Unlike the check of the folder's name, these checks come after the sketch has been
        // written, so the file must hold the full text even though no upload took place.
        QCOMPARE(read_file(shop.sketch()),
                 platform::text_file_bytes(window->firmware_uploader->arduino_code.toUtf8()));
        QVERIFY(!shop.planted_ran());
    }

    void pipeline_data() {
        // The run whose answer the row changes. Empty means that every run takes the fake's
        // default, except the listing, which has to name the port.
        QTest::addColumn<QString>("subcommand");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("errors");
        QTest::addColumn<int>("delay_ms");
        // The tool answers this run and cannot be started afterwards, so the failure hits the next
        // run. With lib as the subcommand it is the compile that does not start, and three runs
        // are recorded.
        QTest::addColumn<bool>("break_after");
        QTest::addColumn<int>("timeout_ms");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("runs");
        const QString failed = "Не удалось загрузить прошивку:\n";
        const QString done = "Прошивка успешно загружена!";
        const QString bad(QChar::ReplacementCharacter);
        QTest::newRow("success") << "" << 0 << QByteArray() << 0 << false << 20000 << true
                                 << "Успех" << done << 5;
        QTest::newRow("success with no connection before")
            << "" << 0 << QByteArray() << 0 << false << 20000 << false << "Успех" << done << 5;
        // The exit status of the listing does not decide: its output names the port, so the upload
        // goes on through all five runs.
        QTest::newRow("listing exits non-zero but names the port")
            << "board" << 1 << bytes("warning\n") << 0 << false << 20000 << true << "Успех" << done
            << 5;
        // An install's error output stays out of the box's text, which ends with the fixed first
        // line. A failed compile or upload does add its output there, trimmed.
        QTest::newRow("core install fails") << "core" << 1 << bytes("not shown\n") << 0 << false
                                            << 20000 << true << "Ошибка" << failed << 2;
        QTest::newRow("library install fails")
            << "lib" << 2 << QByteArray() << 0 << false << 20000 << true << "Ошибка" << failed << 3;
        QTest::newRow("compile fails")
            << "compile" << 1
            << bytes("\n  arm.ino:3:10: fatal error: Servo.h: No such file or directory\n\n") << 0
            << false << 20000 << true << "Ошибка"
            << failed + "arm.ino:3:10: fatal error: Servo.h: No such file or directory" << 4;
        QTest::newRow("compile fails with bytes that are not UTF-8")
            << "compile" << 1
            << bytes("  \xD0\x9E\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0 \xFF\0x \xE2\x82\n\t ")
            << 0 << false << 20000 << true << "Ошибка"
            << failed + "Ошибка " + bad + QChar(0) + "x " + bad << 4;
        QTest::newRow("upload fails without connection before")
            << "upload" << 1 << bytes("avrdude: ser_open(): can't open device\n") << 0 << false
            << 20000 << false << "Ошибка" << failed + "avrdude: ser_open(): can't open device" << 5;
        // Only the upload has a limit: a first install or compile may take minutes.
        QTest::newRow("core install outlasts the upload's limit")
            << "core" << 0 << QByteArray() << 600 << false << 200 << true << "Успех" << done << 5;
        QTest::newRow("compile outlasts the upload's limit")
            << "compile" << 0 << QByteArray() << 600 << false << 200 << true << "Успех" << done
            << 5;
        // The upload would take 3000 ms against a limit of 200 ms. The run has started, so it
        // counts, and the list holds all five.
        QTest::newRow("upload times out")
            << "upload" << 0 << QByteArray() << 3000 << false << 200 << true << "Предупреждение"
            << "Убедитесь, что плата подключена и выбрана правильно." << 5;
        // Found on the path but not startable: the failure's own description.
        QTest::newRow("compile cannot be started")
            << "lib" << 0 << QByteArray() << 0 << true << 20000 << true << "Неожиданная ошибка"
            << "" << 3;
    }
    void pipeline() {
        QFETCH(QString, subcommand);
        QFETCH(int, status);
        QFETCH(QByteArray, errors);
        QFETCH(int, delay_ms);
        QFETCH(bool, break_after);
        QFETCH(int, timeout_ms);
        QFETCH(bool, connected);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(int, runs);
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        const QByteArray listing = listing_naming(pty.slave_name());
        fake.answer("board", {0, listing});
        // This answer replaces the earlier one for the same subcommand. If the row changes the
        // listing, the listing text has to be given again, or the port would be refused before the
        // row's own case is reached.
        if (!subcommand.isEmpty()) {
            fake.answer(subcommand, {status, subcommand == "board" ? listing : QByteArray(), errors,
                                     delay_ms, break_after});
        }
        FirmwareUploader::upload_timeout_ms = timeout_ms;

        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        if (connected) {
            link.connect_port();
            QVERIFY(open_answered(link));
        }
        // A row without a connection must begin with an idle link, otherwise it would repeat the
        // connected case.
        QCOMPARE(link.state().phase != SerialHandler::State::Phase::none, connected);

        BoxAnswerer answerer;
        bool closed_while_open = false;
        QString label_while_open;
        // Runs while the outcome's box is up. It only notes what it sees: a failed QCOMPARE in
        // here would return from the lambda and not from the test.
        answerer.while_open = [&](const BoxRecord&) {
            closed_while_open = !link.state().is_open();
            label_while_open = window->ui->connection_label->text();
        };
        window->firmware_uploader->upload_firmware();

        QCOMPARE(answerer.boxes.size(), 1);
        const BoxRecord box = answerer.boxes[0];
        QCOMPARE(box.title, title);
        // The time-out box has the title of a warning but the critical icon. The box after a
        // cancel has the same title with the warning icon, so title and icon have to be checked
        // separately.
        QCOMPARE(box.icon, title == "Успех" ? QMessageBox::Information : QMessageBox::Critical);
        if (text.isEmpty())
            QVERIFY(!box.text.trimmed().isEmpty());
        else
            QCOMPARE(box.text, text);
        QCOMPARE(fake.runs(), full_runs(pty.slave_name(), shop.sketch()).mid(0, runs));

        // Free while the box is up, open again once it has closed.
        QVERIFY(closed_while_open);
        // A link that was open has been closed for the upload and says so. One that was never
        // opened keeps its first label.
        QCOMPARE(label_while_open,
                 connected ? QStringLiteral("Порт отключен") : QStringLiteral("Нет соединения"));
        // Holds in the rows without an earlier connection as well: after the box the port is
        // opened, whether or not it was open before the upload.
        QVERIFY(open_answered(link));
        QVERIFY(link.state().is_open());
        QCOMPARE(window->ui->connection_label->text(), "Подключено к " + pty.slave_name());
        // An open state does not prove that data flows. The command arrives at the other end of
        // the pty as seven characters and a line feed, the eight bytes read below.
        window->servo_handler->send_servo_angle(2, 45, 60);
        QCOMPARE(pty.read(8), QByteArray("2,45,60\n"));
        QVERIFY(!shop.planted_ran());
    }

    // The uploader that arduino-cli starts holds the port; left running after a time-out, it
    // would still be writing to the board when the port is opened again.
    // The press came while the board's port was still opening: the upload gives that open up,
    // and its write waits until the system has returned the port and the link let it go.
    void upload_waits_for_a_given_up_open() {
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        fake.answer("board", {0, listing_naming(pty.slave_name())});
        auto window = make_window({pty.slave_name()});
        // Has to exist before connect_port(), so that the open is still under way when the upload
        // is pressed.
        SlowOpen slow(1500);
        window->serial_handler->connect_port();
        // Makes sure the open is really pending. If it had finished already, the test would only
        // repeat the ordinary connected upload.
        QCOMPARE(window->serial_handler->state().opening_port, pty.slave_name());
        bool written_while_held = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] {
            // Five recorded runs mean that the upload step has begun. If the link still claims the
            // port at that time, two sides hold it at once. The timer looks every 5 ms while the
            // upload's waiting lets events through.
            if (fake.runs().size() == 5 && window->serial_handler->state().claims(pty.slave_name()))
                written_while_held = true;
        });
        watch.start(5);
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        // Stopped before anything else waits for events: the link claims the port again after the
        // box, with five runs on record, and the watch would take that for an overlap.
        watch.stop();
        QCOMPARE(answerer.texts(), QStringList{"Прошивка успешно загружена!"});
        QCOMPARE(fake.runs(), full_runs(pty.slave_name(), shop.sketch()));
        QVERIFY(!written_while_held);
        // The port is opened again after the box, as after every upload.
        TRY_COMPARE(window->ui->connection_label->text(), "Подключено к " + pty.slave_name());
    }

    void timed_out_upload_ends_what_it_started() {
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        fake.answer("board", {0, listing_naming(pty.slave_name())});
        // The run would last 30 s and starts a child of its own, as arduino-cli does with the real
        // uploader. The limit of 300 ms has to end both.
        fake.answer("upload", {0, {}, {}, 30000, false, true});
        FirmwareUploader::upload_timeout_ms = 300;
        auto window = make_window({pty.slave_name()});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, QStringLiteral("Предупреждение"));
        // Checked first, because a child that was never started is not running either, and the
        // next check would then pass without testing anything.
        QVERIFY(QFile::exists(fake.dir() + "/answers/upload/child.pid"));
        // SIGKILL lands at once but not in the same instant; the child lives a minute otherwise.
        TRY_VERIFY(!fake.child_running("upload"));
    }

    void failed_run_details_data() {
        QTest::addColumn<QString>("subcommand");
        // A whole answer of the fake as one column, which QtTest can store only because the type
        // is declared as a metatype at the top.
        QTest::addColumn<ToolAnswer>("answer");
        QTest::addColumn<int>("timeout_ms");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");
        const QString failed = "Не удалось загрузить прошивку:\n";
        // An install's words reach no box text today: they are its details now.
        QTest::newRow("core install fails")
            << "core"
            << ToolAnswer{1, "Downloading index: package_index.tar.bz2\n",
                          "Error updating index: dial tcp: lookup downloads.arduino.cc\n"}
            << 20000 << "Ошибка" << failed
            << "Downloading index: package_index.tar.bz2\nError updating index: dial tcp: "
               "lookup downloads.arduino.cc";
        QTest::newRow("library install fails")
            << "lib" << ToolAnswer{1, {}, "Error installing Servo: library not found\n"} << 20000
            << "Ошибка" << failed << "Error installing Servo: library not found";
        QTest::newRow("compile fails")
            << "compile"
            << ToolAnswer{1, "Detecting libraries used...\n",
                          "arm.ino:3:1: error: 'x' does not name a type\n"}
            << 20000 << "Ошибка" << failed + "arm.ino:3:1: error: 'x' does not name a type"
            << "Detecting libraries used...\narm.ino:3:1: error: 'x' does not name a type";
        QTest::newRow("upload fails")
            << "upload" << ToolAnswer{1, {}, "avrdude: ser_open(): can't open device\n"} << 20000
            << "Ошибка" << failed + "avrdude: ser_open(): can't open device"
            << "avrdude: ser_open(): can't open device";
        // The run was cut off without printing anything, so there are no details, and the box must
        // then have no button for them.
        QTest::newRow("upload times out")
            << "upload" << ToolAnswer{0, {}, {}, 3000} << 300 << "Предупреждение"
            << "Убедитесь, что плата подключена и выбрана правильно."
            << "";
        // Output alone does not make details: an install that prints but succeeds leaves the final
        // box without any.
        QTest::newRow("success has none")
            << "core" << ToolAnswer{0, "Platform installed\n"} << 20000 << "Успех"
            << "Прошивка успешно загружена!"
            << "";
    }
    void failed_run_details() {
        QFETCH(QString, subcommand);
        QFETCH(ToolAnswer, answer);
        QFETCH(int, timeout_ms);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, details);
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        fake.answer("board", {0, listing_naming(pty.slave_name())});
        fake.answer(subcommand, answer);
        FirmwareUploader::upload_timeout_ms = timeout_ms;
        auto window = make_window({pty.slave_name()});
        BoxAnswerer answerer;
        QStringList buttons;
        // The buttons exist only while the box is shown, so their texts are collected here and
        // compared after the upload has returned.
        answerer.while_open = [&](const BoxRecord&) {
            for (QAbstractButton* button :
                 QApplication::activeModalWidget()->findChildren<QAbstractButton*>())
                buttons << button->text();
        };
        // The installs pass their output on to the program's standard output. Capturing it keeps
        // that text out of the test's own report.
        StdoutCapture out;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, title);
        QCOMPARE(answerer.boxes[0].text, text);
        // The details button speaks the program's language.
        QCOMPARE(buttons.contains(QStringLiteral("Подробнее…")), !details.isEmpty());
        QCOMPARE(sorted_lines(answerer.boxes[0].details), sorted_lines(details));
    }

    void cancel_in_each_step_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("how");
        QTest::newRow("port test, by the button") << 1 << "button";
        QTest::newRow("core install, by Esc") << 2 << "escape";
        QTest::newRow("library install, by closing the window") << 3 << "close";
        QTest::newRow("compile, by the button") << 4 << "button";
        QTest::newRow("upload, by Esc") << 5 << "escape";
        QTest::newRow("upload, by closing the window") << 5 << "close";
    }
    void cancel_in_each_step() {
        QFETCH(int, step);
        QFETCH(QString, how);
        // Steps count from 1 and the list from 0: step 4 picks index 3, the compile.
        const QString subcommand =
            QStringList{"board", "core", "lib", "compile", "upload"}.value(step - 1);
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        const QByteArray listing = listing_naming(pty.slave_name());
        fake.answer("board", {0, listing});
        // It would run a minute, and leaves a child of its own that holds a file as long.
        fake.answer(subcommand,
                    {0, subcommand == "board" ? listing : QByteArray(), {}, 60000, false, true});
        auto window = make_window({pty.slave_name()});
        SerialHandler& link = *window->serial_handler;
        link.connect_port();
        QVERIFY(open_answered(link));
        const quint64 held = link.state().attempt;
        QVERIFY(held != 0 && link.state().is_open());

        BoxAnswerer answerer;
        // Made before upload_firmware(), which does not return until the upload is over. The press
        // can only come from inside the events handled during the wait.
        ProgressWatch during =
            during_step(step, fake, subcommand, [&](UploadProgressWindow* progress) {
                if (how == "button")
                    progress->cancel_button->click();
                else if (how == "escape")
                    QTest::keyClick(progress, Qt::Key_Escape);
                else
                    progress->close();
            });
        // Begins with the value that fails, as does the -1 below: if the box were never shown, the
        // checks would not pass by accident.
        bool child_left = true;
        QString label_while_open;
        int runs_after_press_on_box = -1;
        answerer.while_open = [&](const BoxRecord&) {
            child_left = fake.child_running(subcommand);
            label_while_open = window->ui->connection_label->text();
            // The press still runs while its box is up: another one starts nothing.
            window->firmware_uploader->upload_firmware();
            runs_after_press_on_box = fake.runs().size();
        };
        window->firmware_uploader->upload_firmware();
        // Without this, an upload that ended by itself before the step was reached could be
        // mistaken for a cancelled one.
        QVERIFY(during.done);
        QVERIFY(!open_progress_window());

        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, QStringLiteral("Предупреждение"));
        QCOMPARE(answerer.boxes[0].icon, QMessageBox::Warning);
        QString text = "Загрузка прервана";
        // Only the last step writes to the board, so only there can the cancel leave it with an
        // incomplete sketch, and only there is the user told so.
        if (step == 5)
            text += "\nПлата могла остаться без рабочего скетча. Новая загрузка прошивки это "
                    "исправит.";
        QCOMPARE(answerer.boxes[0].text, text);
        // Gone before the box: the tool's own child too, which holds what the uploader would.
        QVERIFY(QFile::exists(fake.dir() + "/answers/" + subcommand + "/child.pid"));
        QVERIFY(!child_left);
        QCOMPARE(fake.runs(), full_runs(pty.slave_name(), shop.sketch()).mid(0, step));
        // The second press came while the box was up. The count equals the step, for example 3
        // after a cancel in the library install, so that press started no further run.
        QCOMPARE(runs_after_press_on_box, step);
        // The link is released only after the listing has named the port. A cancel in step 1 finds
        // it still open under the same attempt, while from step 2 on it has been closed and must
        // come back.
        if (step == 1) {
            // The port test touches no port.
            QCOMPARE(link.state().attempt, held);
            QVERIFY(link.state().is_open());
        } else {
            QCOMPARE(label_while_open, QStringLiteral("Порт отключен"));
            QVERIFY(open_answered(link));
            QVERIFY(link.state().is_open());
        }
        QCOMPARE(window->ui->connection_label->text(), "Подключено к " + pty.slave_name());

        // Nothing of the cancelled run stands in the way of the next.
        fake.answer(subcommand, {0, subcommand == "board" ? listing : QByteArray()});
        answerer.boxes.clear();
        // The callback would press the upload again under the success box and overwrite the values
        // noted above.
        answerer.while_open = nullptr;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.texts(), QStringList{"Прошивка успешно загружена!"});
        // The fake keeps its record across uploads: the runs up to the cancel plus a full set.
        // After a cancel in step 4 that makes 9.
        QCOMPARE(fake.runs().size(), step + 5);
    }

    void closing_the_window_during_an_upload() {
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        fake.answer("board", {0, listing_naming(pty.slave_name())});
        fake.answer("compile", {0, {}, {}, 60000, false, true});
        // The window deletes itself once it is closed, so the unique pointer must give it up or it
        // would be deleted twice. The QPointer turns null at that moment, which the test waits for
        // below.
        QPointer<ServoControllerApp> window = make_window({pty.slave_name()}).release();
        window->show();
        BoxAnswerer answerer;
        int runs_after_second_press = -1;
        bool closed_at_once = true;
        ProgressWatch during = during_step(4, fake, "compile", [&](UploadProgressWindow*) {
            // A second press while this one runs starts nothing.
            window->firmware_uploader->upload_firmware();
            runs_after_second_press = fake.runs().size();
            // close() reports whether the window really closed. It must refuse here:
            // upload_firmware() is still running further down the stack and uses the window's
            // objects.
            closed_at_once = window->close();
        });
        window->firmware_uploader->upload_firmware();
        QVERIFY(during.done);
        // Four runs are the listing, the two installs and the compile in progress, so the second
        // press has added none.
        QCOMPARE(runs_after_second_press, 4);
        QVERIFY(!closed_at_once);
        QVERIFY(!fake.child_running("compile"));
        QCOMPARE(fake.runs(), full_runs(pty.slave_name(), shop.sketch()).mid(0, 4));
        // Closed as any window is, once the upload has ended; no box on the way.
        TRY_VERIFY(!window);
        QCOMPARE(answerer.boxes.size(), 0);
    }

    // The step's name is the uploader's: a switch of language while it runs names it anew.
    void the_step_follows_a_switch_of_language() {
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        fake.answer("board", {0, listing_naming(pty.slave_name())});
        fake.answer("compile", {0, {}, {}, 60000, false, true});
        auto window = make_window({pty.slave_name()});
        BoxAnswerer answerer;
        QStringList steps;
        ProgressWatch during = during_step(4, fake, "compile", [&](UploadProgressWindow* progress) {
            // Russian comes last, which also gives the following tests the language whose texts
            // they compare.
            for (const auto language :
                 {ProgramLanguage::Language::english, ProgramLanguage::Language::russian}) {
                ProgramLanguage::apply(language);
                // Delivers the language change at once. Otherwise it would wait for the event
                // loop, and the label read on the next line would still be in the old language.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LanguageChange);
                steps << progress->step_label->text();
            }
            // Ends the compile, which would otherwise run for a minute. The box that follows is
            // closed by the answerer.
            progress->cancel_button->click();
        });
        window->firmware_uploader->upload_firmware();
        QVERIFY(during.done);
        QCOMPARE(steps,
                 (QStringList{"Step 4 of 5: Compiling the sketch", "Шаг 4 из 5: Сборка скетча"}));
    }

    // A running auto-play would pile "Порт закрыт для передачи сигнала." boxes on the progress
    // window: it waits while the runs last and goes on after them.
    void auto_play_waits_for_the_runs() {
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        fake.answer("board", {0, listing_naming(pty.slave_name())});
        // 400 ms is more than ten times the play delay of 30 ms set below, so an auto-play that
        // did not wait would have played its commands during this run.
        fake.answer("compile", {0, {}, {}, 400});
        auto window = make_window({pty.slave_name()});
        window->serial_handler->connect_port();
        QVERIFY(open_answered(*window->serial_handler));
        CommandManager& commands = *window->command_manager;
        commands.add_command();
        commands.add_command();
        window->ui->delay_entry->setText("30");
        commands.auto_play();
        // Confirms that playing has begun. Otherwise the index of 0 after the upload would prove
        // nothing.
        QVERIFY(commands.auto_play_timer->isActive());
        // The outcome's box is read for longer than the delay: the port is still closed then,
        // and nothing may play under it.
        BoxAnswerer answerer(200);
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.texts(), QStringList{"Прошивка успешно загружена!"});
        // Nothing was sent during the five runs or the 200 ms of the box. The index is still that
        // of the first command.
        QCOMPARE(commands.play_index, 0);
        // It goes on once the port is open again.
        TRY_VERIFY(commands.auto_play_timer->isActive());
        QVERIFY(window->serial_handler->state().is_open());
        // Both commands added above have been played, so the play was paused and not dropped. The
        // count of boxes is checked after this, to catch one raised while playing on.
        TRY_COMPARE(commands.play_index, 2);
        QCOMPARE(answerer.boxes.size(), 1);
    }

    void users_own_sketch_is_kept_data() {
        // PROGRAM stands for the program's own sketch, whose text is known only once a window
        // exists. An empty value in these columns means that the file is absent.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("older_backup");
        QTest::addColumn<QByteArray>("backup");
        const QByteArray own = "void setup() {}\nvoid loop() {}\n";
        QTest::newRow("the user's own sketch") << own << QByteArray() << own;
        QTest::newRow("over an older backup") << own << QByteArray("old\n") << own;
        // A sketch that equals the program's own is not the user's work. It is written again
        // without a backup, and an older backup, which may hold the user's file, is left as it is.
        QTest::newRow("the program's own sketch, rewritten")
            << QByteArray("PROGRAM") << QByteArray("old\n") << QByteArray("old\n");
        QTest::newRow("no file yet") << QByteArray() << QByteArray() << QByteArray();
    }
    void users_own_sketch_is_kept() {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, older_backup);
        QFETCH(QByteArray, backup);
        Workshop shop;
        // Without ports the upload stops at the choice of the port, right after the sketch was
        // written. The handling of the file is tested with no tool and no board.
        auto window = make_window({});
        const QByteArray program =
            platform::text_file_bytes(window->firmware_uploader->arduino_code.toUtf8());
        if (!before.isEmpty())
            write_file(shop.sketch(), before == "PROGRAM" ? program : before);
        if (!older_backup.isEmpty())
            write_file(shop.sketch() + ".bak", older_backup);
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.texts(), QStringList{"Выберите COM порт."});
        QCOMPARE(read_file(shop.sketch()), program);
        QCOMPARE(QFile::exists(shop.sketch() + ".bak"), !backup.isEmpty());
        if (!backup.isEmpty())
            QCOMPARE(read_file(shop.sketch() + ".bak"), backup);
        // The message about the saved file belongs only to the rows where a foreign sketch was
        // moved. In the others the label must stay empty.
        const bool moved = !before.isEmpty() && before != "PROGRAM";
        QCOMPARE(window->ui->message_label->text(),
                 moved ? QStringLiteral("Ваш файл arm.ino сохранён как arm.ino.bak.") : QString());
    }

    // Where the backup cannot be made, the user's file is not overwritten either.
    void users_sketch_that_cannot_be_moved_stays() {
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        fake.answer("board", {0, listing_naming(pty.slave_name())});
        write_file(shop.sketch(), "mine\n");
        // A directory that is not empty stands at the backup's name, so the move can neither
        // replace it nor remove it as it would an old file.
        QVERIFY(QDir(shop.dir).mkpath("arm.ino.bak/inside"));
        auto window = make_window({pty.slave_name()});
        BoxAnswerer answerer;
        window->firmware_uploader->upload_firmware();
        QCOMPARE(answerer.boxes.size(), 1);
        QCOMPARE(answerer.boxes[0].title, QStringLiteral("Ошибка"));
        const QString prefix =
            "Не удалось сохранить ваш файл " + shop.sketch() + " как " + shop.sketch() + ".bak: ";
        QVERIFY2(answerer.boxes[0].text.startsWith(prefix), qPrintable(answerer.boxes[0].text));
        QVERIFY(answerer.boxes[0].text.size() > prefix.size());
        // The order matters: the backup comes before the write, so a failed backup leaves the
        // user's text in place, and the upload ends before the tool is run.
        QCOMPARE(read_file(shop.sketch()), QByteArray("mine\n"));
        QCOMPARE(fake.runs(), QList<QStringList>());
    }

    void output_shared_only_by_the_installs() {
        Workshop shop;
        PtyPair pty;
        FakeTool fake;
        // The listing carries an extra line, so that its output would be recognised if it leaked
        // through to the program's own.
        fake.answer("board", {0, listing_naming(pty.slave_name()) + "listing-text\n"});
        fake.answer("core", {0, "core-installed\n"});
        fake.answer("lib", {0, "library-installed\n"});
        fake.answer("compile", {0, "compile-chatter\n"});
        fake.answer("upload", {0, "upload-chatter\n"});
        auto window = make_window({pty.slave_name()});
        BoxAnswerer answerer;
        StdoutCapture out;
        window->firmware_uploader->upload_firmware();
        // Read before the comparisons, so it holds what the upload printed and nothing that a
        // failed check might add.
        const QByteArray shown = out.text();
        QCOMPARE(answerer.texts(), QStringList({"Прошивка успешно загружена!"}));
        // The full text is compared, which covers both sides: the installs' lines must be there in
        // the order of their runs, and the listing, the compile and the upload must add nothing.
        QCOMPARE(shown, QByteArray("core-installed\nlibrary-installed\n"));
    }
};

QTEST_MAIN(FirmwareUploaderTest)
#include "test_firmware_uploader.moc"
