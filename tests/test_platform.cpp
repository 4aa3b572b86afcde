// What differs between Windows and the other systems, one row per system, checked on any machine
// through the platform functions' system-name argument; and on the system the tests run on
// (Windows under Wine included), that what the program assumes is what the system really does.

#include "servo_manager/platform.h"
#include "support/controller_fixture.h"
#include "support/fake_tool.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/wait_budget.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

Q_DECLARE_METATYPE(QList<platform::ProcessEntry>)

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void init() { use_source_resources(); }

    void this_system() {
#ifdef Q_OS_WIN
        QVERIFY(platform::is_windows());
#else
        QVERIFY(!platform::is_windows());
        QVERIFY(!platform::os_name().isEmpty());
#endif
    }

    void per_system_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("base_dir");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QByteArray>("text_bytes");
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("path_value");
        QTest::addColumn<QStringList>("dirs");
        QTest::addColumn<QString>("native");
        QTest::addColumn<QString>("port");
        // Windows' serial ioctls need read access; elsewhere no read notifier after an unplug.
        QTest::addColumn<int>("open_mode");
        const QString source = KESTRIUM_SOURCE_DIR;
        // CREATE_NO_WINDOW itself, so that the value and not only the name is held.
        const unsigned create_no_window = 0x08000000;
        QTest::newRow("Windows")
            << "Windows"
            << ""
            << "media/images/logo.svg" << QByteArray("a\r\nb\r\n\r\n") << create_no_window
            << "arduino-cli.exe"
            << "C:\\Tools;;\"C:\\Program Files\\Arduino CLI\";\"D:\\a;b\";\"\";"
            << QStringList{"C:\\Tools", "C:\\Program Files\\Arduino CLI", "D:\\a;b"}
            << "C:\\Users\\Мой робот\\arm\\arm.ino"
            << "COM3" << int(QIODevice::ReadWrite);
        QTest::newRow("Linux") << "linux" << source << source + "/media/images/logo.svg"
                               << QByteArray("a\nb\n\n") << 0u << "arduino-cli"
                               << "/usr/local/bin::/usr/bin:"
                               << QStringList{"/usr/local/bin", "/usr/bin"}
                               << "C:/Users/Мой робот/arm/arm.ino"
                               << "/dev/ttyACM0" << int(QIODevice::WriteOnly);
        QTest::newRow("macOS") << "darwin" << source << source + "/media/images/logo.svg"
                               << QByteArray("a\nb\n\n") << 0u << "arduino-cli"
                               << "/opt/homebrew/bin:/usr/bin"
                               << QStringList{"/opt/homebrew/bin", "/usr/bin"}
                               << "C:/Users/Мой робот/arm/arm.ino"
                               << "/dev/cu.usbmodem1101" << int(QIODevice::WriteOnly);
    }
    void per_system() {
        QFETCH(QString, os);
        QFETCH(QString, base_dir);
        QFETCH(QString, logo);
        QFETCH(QByteArray, text_bytes);
        QFETCH(unsigned, flags);
        QFETCH(QString, tool);
        QFETCH(QString, path_value);
        QFETCH(QStringList, dirs);
        QFETCH(QString, native);
        QFETCH(QString, port);
        QFETCH(int, open_mode);
        // Where the working directory holds the resources, Windows takes them from there.
        const QString previous = QDir::currentPath();
        QDir::setCurrent(KESTRIUM_SOURCE_DIR);
        const QString logo_found = platform::resource_path("media/images/logo.svg", os);
        QDir::setCurrent(previous);
        QCOMPARE(logo_found, logo);
        QCOMPARE(platform::is_windows(os), os == "Windows");
        QCOMPARE(platform::resource_base_dir(os), base_dir);
        QCOMPARE(platform::text_file_bytes("a\nb\n\n", os), text_bytes);
        // Only the runs that ask for it get the flag, and only where it exists.
        QCOMPARE(platform::creation_flags(true, os), flags);
        QCOMPARE(platform::creation_flags(false, os), 0u);
        QCOMPARE(platform::tool_file_name("arduino-cli", os), tool);
        QCOMPARE(platform::search_path_dirs(path_value, os), dirs);
        QCOMPARE(platform::native_path("C:/Users/Мой робот/arm/arm.ino", os), native);
        QCOMPARE(platform::port_device_name(os == "Windows" ? "\\\\.\\COM3" : port,
                                            os == "Windows" ? "COM3" : port.section('/', -1), os),
                 port);
        QCOMPARE(int(platform::serial_open_mode(os)), open_mode);
    }

    void text_bytes_are_what_text_mode_writes_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("lines") << QByteArray("void setup() {\n}\n");
        QTest::newRow("blank lines and no last line end") << QByteArray("\n\na\n\nb");
        QTest::newRow("no line end") << QByteArray("x");
    }
    void text_bytes_are_what_text_mode_writes() {
        QFETCH(QByteArray, text);
        ScratchDir dir;
        QFile file(dir.filePath("text.ino"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QCOMPARE(file.write(text), qint64(text.size()));
        file.close();
        QCOMPARE(read_file(dir.filePath("text.ino")), platform::text_file_bytes(text));
    }

    // Windows looks in the working directory first, then beside the program (a start from a
    // shortcut or from another folder); elsewhere only beside the program.
    void resource_lookup_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<bool>("in_working_dir");
        QTest::addColumn<bool>("beside_program");
        QTest::addColumn<QString>("found"); // working, program or bare
        QTest::newRow("Windows: the working directory first")
            << "Windows" << true << true << "working";
        QTest::newRow("Windows: working directory empty, the file beside the program")
            << "Windows" << false << true << "program";
        QTest::newRow("Windows: neither, the bare name") << "Windows" << false << false << "bare";
        QTest::newRow("elsewhere: beside the program only") << "linux" << true << true << "program";
    }
    void resource_lookup() {
        QFETCH(QString, os);
        QFETCH(bool, in_working_dir);
        QFETCH(bool, beside_program);
        QFETCH(QString, found);
        ScratchDir working;
        QTemporaryDir program;
        platform::set_program_dir(program.path());
        if (in_working_dir)
            write_file(working.filePath("boards.json"), "working directory");
        if (beside_program)
            write_file(program.filePath("boards.json"), "program directory");
        const QString path = platform::resource_path("boards.json", os);
        QCOMPARE(path, found == "program" ? program.filePath("boards.json")
                                          : QStringLiteral("boards.json"));
        if (found != "bare")
            QCOMPARE(read_file(path), (found + " directory").toUtf8());
    }

    // A tree that no job holds is found through the parents its processes name.
    void process_descendants_data() {
        using Rows = QList<platform::ProcessEntry>;
        QTest::addColumn<Rows>("processes");
        QTest::addColumn<QList<qint64>>("tree");
        // The child (10, started at 100) and the tool's uploader under it, among others.
        QTest::newRow("children and grandchildren, parents first")
            << Rows{{12, 11, 120}, {20, 1, 50}, {11, 10, 110}, {13, 10, 130}, {14, 12, 140}}
            << QList<qint64>{11, 13, 12, 14};
        QTest::newRow("older than the child: an earlier process had its number")
            << Rows{{5, 10, 90}} << QList<qint64>{};
        QTest::newRow("older than its parent: the parent's number was reused")
            << Rows{{11, 10, 110}, {12, 11, 105}} << QList<qint64>{11};
        QTest::newRow("started at the same moment as its parent")
            << Rows{{11, 10, 100}} << QList<qint64>{11};
        QTest::newRow("parents that name each other end the walk")
            << Rows{{11, 10, 110}, {12, 11, 120}, {11, 12, 110}, {10, 10, 100}}
            << QList<qint64>{11, 12};
        QTest::newRow("nothing started") << Rows{{20, 1, 50}} << QList<qint64>{};
    }
    void process_descendants() {
        QFETCH(QList<platform::ProcessEntry>, processes);
        QFETCH(QList<qint64>, tree);
        QList<qint64> ids;
        for (const platform::ProcessEntry& process :
             platform::process_descendants(10, 100, processes))
            ids << process.id;
        QCOMPARE(ids, tree);
    }

#ifdef Q_OS_WIN
    // The tool's child holds a file, as the uploader holds the port; ending the tree ends it,
    // through the job or, where the job is refused, through the snapshot.
    void tree_ends_with_or_without_its_job_data() {
        QTest::addColumn<bool>("refused");
        QTest::newRow("in its job") << false;
        QTest::newRow("job refused") << true;
    }
    void tree_ends_with_or_without_its_job() {
        QFETCH(bool, refused);
        FakeTool tool;
        tool.answer("upload", {0, {}, {}, 30000, false, true});
        platform::TreeProcess::set_jobs_refused(refused);
        platform::TreeProcess process(true, true);
        process.start(tool.dir() + "/arduino-cli.exe", {"upload"});
        const bool started = process.waitForStarted(-1);
        process.run_in_tree();
        platform::TreeProcess::set_jobs_refused(false);
        QVERIFY2(started, qPrintable(process.errorString()));
        QCOMPARE(process.in_job(), !refused);
        TRY_VERIFY(tool.child_running("upload"));
        process.kill_tree();
        QCOMPARE(process.state(), QProcess::NotRunning);
        TRY_VERIFY(!tool.child_running("upload"));
    }

    // Last, since a process never leaves its job: this program in a job that lets no child
    // break away, as some launchers and CI services start programs. The tree still ends.
    void tree_ends_inside_a_job_without_breakaway() {
        HANDLE outer = CreateJobObjectW(nullptr, nullptr);
        QVERIFY(outer);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        QVERIFY(SetInformationJobObject(outer, JobObjectExtendedLimitInformation, &limits,
                                        sizeof limits));
        QVERIFY(AssignProcessToJobObject(outer, GetCurrentProcess()));
        FakeTool tool;
        tool.answer("upload", {0, {}, {}, 30000, false, true});
        platform::TreeProcess process(true, true);
        process.start(tool.dir() + "/arduino-cli.exe", {"upload"});
        QVERIFY2(process.waitForStarted(-1), qPrintable(process.errorString()));
        process.run_in_tree();
        TRY_VERIFY(tool.child_running("upload"));
        process.kill_tree();
        TRY_VERIFY(!tool.child_running("upload"));
    }
#endif

    // The same relative name reaches the working directory's file on Windows, the program
    // directory's elsewhere.
    void resources_resolve_where_the_system_says() {
        ScratchDir working;
        QTemporaryDir program;
        write_file(working.filePath("boards.json"), "working directory");
        write_file(program.filePath("boards.json"), "program directory");
        platform::set_program_dir(program.path());
#ifdef Q_OS_WIN
        const QByteArray expected = "working directory";
#else
        const QByteArray expected = "program directory";
#endif
        QCOMPARE(read_file(platform::resource_path(QStringLiteral("boards.json"))), expected);
    }

    // A device that comes or goes is told, as the system makes it known: a node in the device
    // folder, or a port in the registry's serial device map on Windows.
    void a_port_coming_and_going_is_told() {
#ifdef Q_OS_WIN
        platform::PortChangeNotifier notifier;
        QSignalSpy told(&notifier, &platform::PortChangeNotifier::maybe_changed);
        HKEY map = nullptr;
        QCOMPARE(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, nullptr,
                                 REG_OPTION_VOLATILE, KEY_SET_VALUE, nullptr, &map, nullptr),
                 LONG(ERROR_SUCCESS));
        const wchar_t port[] = L"COM42";
        QCOMPARE(RegSetValueExW(map, L"\\Device\\KestriumTest", 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(port), sizeof port),
                 LONG(ERROR_SUCCESS));
        TRY_VERIFY(told.count() >= 1);
        const int after_plug = told.count();
        RegDeleteValueW(map, L"\\Device\\KestriumTest");
        RegCloseKey(map);
        TRY_VERIFY(told.count() > after_plug);
#else
        QTemporaryDir dev;
        platform::PortChangeNotifier notifier(nullptr, dev.path());
        QSignalSpy told(&notifier, &platform::PortChangeNotifier::maybe_changed);
        QTest::qWait(50);
        QCOMPARE(told.count(), 0);
        QFile node(dev.filePath("ttyACM0"));
        QVERIFY(node.open(QIODevice::WriteOnly));
        node.close();
        TRY_VERIFY(told.count() >= 1);
        const int after_plug = told.count();
        QVERIFY(node.remove());
        TRY_VERIFY(told.count() > after_plug);
#endif
    }
};

QTEST_MAIN(PlatformTest)
#include "test_platform.moc"
