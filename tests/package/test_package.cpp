// The Debian package: what it installs, its menu entry and where a start from it works, the
// installed program started from elsewhere, and its declared dependencies against what the
// program links and loads.

#include "support/wait_budget.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <memory>

namespace {
// status is -1 unless the process ran to a normal exit, so a check for 0 also catches a tool that
// failed to start, hung or crashed.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Blocks until the child ends or the budget for 60000 ms is spent. QProcess buffers both streams
// during the wait, so a child with much output does not stall on a full pipe.
Run run(const QString& program, const QStringList& arguments, const QString& work_dir = {},
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!work_dir.isEmpty())
        process.setWorkingDirectory(work_dir);
    process.start(program, arguments);
    Run result;
    // waitForFinished also returns false at once when the program could not be started, so a
    // missing tool takes this path as well as a hung one. The second wait lets the killed child
    // end before the QProcess is destroyed.
    if (!process.waitForFinished(wait_budget::ms(60000))) {
        process.kill();
        process.waitForFinished();
        result.err = process.errorString().toUtf8();
        return result;
    }
    // exitCode() means something only after a normal exit; a crash is turned into -1 so that it
    // cannot pass for success.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// An unreadable file gives the same empty array as an empty one, so a caller that must tell them
// apart checks for the file first.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Display names of the catalogue in file order; the order is what the selector must show.
QStringList board_names(const QByteArray& bytes) {
    QStringList names;
    // ordered_json keeps the members as they stand in the file, where plain nlohmann::json would
    // sort them by key. Malformed or empty input throws.
    const auto catalogue = nlohmann::ordered_json::parse(bytes.constData());
    for (const auto& member : catalogue.items())
        names << QString::fromStdString(member.key());
    return names;
}

// Every package name that the Depends field accepts, alternatives included.
QSet<QString> depended_packages(const QString& depends) {
    // "libc6 (>= 2.34), liba | libb" gives libc6, liba and libb: commas part the clauses, bars the
    // alternatives, and whatever follows the first space, such as a version bound, is dropped.
    QSet<QString> names;
    for (const QString& clause : depends.split(QLatin1Char(',')))
        for (const QString& alternative : clause.split(QLatin1Char('|')))
            names << alternative.trimmed().section(QLatin1Char(' '), 0, 0).trimmed();
    return names;
}

// The package that owns a file of the system, or empty. /lib and /usr/lib are one directory
// on Debian 12 but dpkg knows each file under one of the two names only.
QString owning_package(const QString& path) {
    QStringList candidates{path, QFileInfo(path).canonicalFilePath()};
    for (const QString& candidate : QStringList(candidates)) {
        if (candidate.startsWith(QLatin1String("/usr/")))
            candidates << candidate.mid(4);
        else
            candidates << QStringLiteral("/usr") + candidate;
    }
    for (const QString& candidate : candidates) {
        const Run owner = run(QStringLiteral("dpkg"), {QStringLiteral("-S"), candidate});
        if (owner.status == 0)
            return QString::fromUtf8(owner.out).section(QLatin1Char(':'), 0, 0).trimmed();
    }
    return {};
}
// The arguments of a desktop entry's Exec value, as a menu splits it: the value's own escapes
// first (\\ for a backslash), then words split at blanks outside double quotes, where a
// backslash keeps the next character.
QStringList exec_arguments(const QString& value) {
    static const QMap<QChar, QChar> escapes{{QLatin1Char('s'), QLatin1Char(' ')},
                                            {QLatin1Char('n'), QLatin1Char('\n')},
                                            {QLatin1Char('t'), QLatin1Char('\t')},
                                            {QLatin1Char('r'), QLatin1Char('\r')},
                                            {QLatin1Char('\\'), QLatin1Char('\\')}};
    QString unescaped;
    for (int i = 0; i < value.size(); ++i) {
        const QChar next = i + 1 < value.size() ? value.at(i + 1) : QChar();
        if (value.at(i) == QLatin1Char('\\') && escapes.contains(next)) {
            unescaped += escapes.value(next);
            ++i;
        } else {
            unescaped += value.at(i);
        }
    }
    QStringList words;
    QString word;
    bool quoted = false;
    bool in_word = false;
    for (int i = 0; i < unescaped.size(); ++i) {
        const QChar c = unescaped.at(i);
        if (quoted && c == QLatin1Char('\\') && i + 1 < unescaped.size()) {
            word += unescaped.at(++i);
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && c == QLatin1Char(' ')) {
            if (in_word)
                words << word;
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word)
        words << word;
    return words;
}

// The keys of a desktop entry; comments and the group line have no '='.
QMap<QString, QString> entry_keys(const QByteArray& bytes) {
    QMap<QString, QString> keys;
    for (const QString& line : QString::fromUtf8(bytes).split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    return keys;
}

// What the probe reported as `key` in out, or a null string.
QString probed(const QString& out, const QString& key) {
    const QString prefix = QStringLiteral("probe: %1: ").arg(key);
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    return {};
}
} // namespace

class PackageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root;
    // Full path of the package file, kept because the control fields are read from it and not from
    // the unpacked tree.
    QString deb;

    // The path must have no leading slash: QDir::filePath returns an absolute path unchanged, and
    // the test would then look at the host's own files.
    QString installed(const QString& path) const { return QDir(root->path()).filePath(path); }

private slots:
    void initTestCase() {
        const QStringList debs = QDir(QStringLiteral(PACKAGE_DIR))
                                     .entryList({QStringLiteral("kestrium_*.deb")}, QDir::Files);
        // With two packages in the folder it would be unclear which one is tested, and with none
        // first() below would have nothing to return.
        QCOMPARE(debs.size(), 1);
        deb = QDir(QStringLiteral(PACKAGE_DIR)).filePath(debs.first());
        root = std::make_unique<QTemporaryDir>();
        QVERIFY(root->isValid());
        // -x only extracts the files: it runs no maintainer scripts, checks no dependencies and
        // needs no root rights.
        const Run unpack =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root->path()});
        QVERIFY2(unpack.status == 0, unpack.err.constData());
    }

    void installed_files_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("source"); // the file of the source tree it must equal, if any
        QTest::newRow("program") << "usr/lib/kestrium/kestrium"
                                 << "";
        QTest::newRow("catalogue") << "usr/lib/kestrium/boards.json"
                                   << "boards.json";
        QTest::newRow("logo") << "usr/lib/kestrium/media/images/logo.svg"
                              << "media/images/logo.svg";
        QTest::newRow("card picture") << "usr/lib/kestrium/media/images/servo.png"
                                      << "media/images/servo.png";
        QTest::newRow("example wave") << "usr/lib/kestrium/examples/wave.json"
                                      << "examples/wave.json";
        QTest::newRow("example pick and place") << "usr/lib/kestrium/examples/pick_and_place.json"
                                                << "examples/pick_and_place.json";
        QTest::newRow("example nod") << "usr/lib/kestrium/examples/nod.json"
                                     << "examples/nod.json";
        QTest::newRow("menu entry") << "usr/share/applications/kestrium.desktop"
                                    << "packaging/kestrium.desktop";
        QTest::newRow("theme icon") << "usr/share/icons/hicolor/scalable/apps/kestrium.svg"
                                    << "media/images/logo.svg";
    }
    void installed_files() {
        QFETCH(QString, path);
        QFETCH(QString, source);
        const QFileInfo info(installed(path));
        QVERIFY2(info.isFile(), qPrintable(path));
        if (source.isEmpty())
            QVERIFY(info.isExecutable());
        else
            QCOMPARE(file_bytes(info.filePath()),
                     file_bytes(QDir(KESTRIUM_SOURCE_DIR).filePath(source)));
    }

    // A relative link, so the package works under any root; the program resolves it to find
    // its files beside the real executable.
    void program_on_search_path() {
        const QFileInfo link(installed(QStringLiteral("usr/bin/kestrium")));
        QVERIFY(link.isSymLink());
        // symLinkTarget gives an absolute path even for a relative link, read from the link's own
        // directory. A link to /usr/lib/kestrium/kestrium would lead out of the unpacked tree and
        // fail here.
        QCOMPARE(QFile::symLinkTarget(link.filePath()),
                 installed(QStringLiteral("usr/lib/kestrium/kestrium")));
        // The absolute target is turned back into the path as seen from usr/bin: one level up,
        // then down into lib/kestrium.
        QCOMPARE(QFileInfo(link.filePath()).dir().relativeFilePath(link.symLinkTarget()),
                 QStringLiteral("../lib/kestrium/kestrium"));
    }

    void menu_entry() {
        const QString entry = installed(QStringLiteral("usr/share/applications/kestrium.desktop"));
        const Run validate = run(QStringLiteral("desktop-file-validate"), {entry});
        QVERIFY2(validate.status == 0 && validate.out.isEmpty() && validate.err.isEmpty(),
                 (validate.out + validate.err).constData());

        const QMap<QString, QString> keys = entry_keys(file_bytes(entry));
        QCOMPARE(keys.value(QStringLiteral("Name")), QStringLiteral("Кестриум"));
        // The theme finds the icon by name, and the menu starts the program by name.
        QVERIFY(QFileInfo::exists(
            installed(QStringLiteral("usr/share/icons/hicolor/scalable/apps/") +
                      keys.value(QStringLiteral("Icon")) + QStringLiteral(".svg"))));
        const QStringList exec = exec_arguments(keys.value(QStringLiteral("Exec")));
        QVERIFY2(!exec.isEmpty() && exec.last().endsWith(QLatin1String("exec kestrium")),
                 qPrintable(exec.join(QLatin1Char('|'))));
        QVERIFY(QFileInfo::exists(installed(QStringLiteral("usr/bin/kestrium"))));
    }

    void menu_entry_works_in_its_folder_data() {
        QTest::addColumn<QString>("before"); // what ~/Kestrium is before the start
        QTest::addColumn<bool>("in_folder"); // whether the program then works there
        QTest::newRow("first start") << "none" << true;
        QTest::newRow("folder there, with commands in it") << "folder" << true;
        QTest::newRow("the name taken by a file") << "file" << false;
    }
    // Started as the menu starts it, from wherever the menu runs: the program works in
    // ~/Kestrium, made when missing, or in the home folder where that cannot be; what is in
    // ~/Kestrium stays.
    void menu_entry_works_in_its_folder() {
        QFETCH(QString, before);
        QFETCH(bool, in_folder);
        QTemporaryDir home;
        QTemporaryDir elsewhere;
        QVERIFY(home.isValid() && elsewhere.isValid());
        const QString folder = home.filePath(QStringLiteral("Kestrium"));
        const QString kept =
            before == "folder" ? folder + QStringLiteral("/commands/commands.json") : folder;
        if (before != "none") {
            QVERIFY(QDir().mkpath(QFileInfo(kept).path()));
            QFile file(kept);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[]");
        }

        const QStringList exec = exec_arguments(
            entry_keys(
                file_bytes(installed(QStringLiteral("usr/share/applications/kestrium.desktop"))))
                .value(QStringLiteral("Exec")));
        QVERIFY(!exec.isEmpty());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("PATH"), installed(QStringLiteral("usr/bin")) + QLatin1Char(':') +
                                               env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PACKAGE_PROBE));
        // Found on the entry's search path, as a menu finds it; QProcess would look on ours.
        const QString command = QStandardPaths::findExecutable(
            exec.first(), env.value(QStringLiteral("PATH")).split(QLatin1Char(':')));
        QVERIFY2(!command.isEmpty(), qPrintable(exec.first()));
        const Run program = run(command, exec.mid(1), elsewhere.path(), env);
        const QString out = QString::fromUtf8(program.out);
        QVERIFY2(program.status == 0, qPrintable(out + QString::fromUtf8(program.err)));

        QCOMPARE(
            probed(out, QStringLiteral("program")),
            QFileInfo(installed(QStringLiteral("usr/lib/kestrium/kestrium"))).canonicalFilePath());
        QCOMPARE(probed(out, QStringLiteral("working folder")),
                 in_folder ? QDir(QFileInfo(home.path()).canonicalFilePath())
                                 .filePath(QStringLiteral("Kestrium"))
                           : QFileInfo(home.path()).canonicalFilePath());
        if (before == "none")
            QVERIFY(QFileInfo(folder).isDir());
        else
            QCOMPARE(file_bytes(kept), QByteArray("[]"));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // Started by its link from an unrelated working directory, headless: the pictures and the
    // catalogue come from the installed tree, and nothing is written where it was started. It
    // speaks the language last chosen, Qt's file dialog included.
    void installed_program_finds_its_files_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QStringList>("words");
        QTest::newRow("nothing chosen: Russian")
            << QByteArray()
            << QStringList{"launcher title: Кестриум", "launch button: Запустить",
                           "controller title: Менеджер Сервоприводов", "file dialog: &Имя файла:"};
        QTest::newRow("English chosen before")
            << QByteArray("[General]\nlanguage=en\n")
            << QStringList{"launcher title: Kestrium", "launch button: Launch",
                           "controller title: Servo Manager", "file dialog: File &name:"};
    }
    void installed_program_finds_its_files() {
        QFETCH(QByteArray, settings);
        QFETCH(QStringList, words);
        QTemporaryDir elsewhere;
        QTemporaryDir config;
        QVERIFY(elsewhere.isValid() && config.isValid());
        if (!settings.isEmpty()) {
            QVERIFY(QDir(config.path()).mkdir(QStringLiteral("Kestrium")));
            QFile store(config.filePath(QStringLiteral("Kestrium/kestrium.ini")));
            QVERIFY(store.open(QIODevice::WriteOnly) && store.write(settings) == settings.size());
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The choices of this run only, never the user's.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(PACKAGE_PROBE));
        const Run program =
            run(installed(QStringLiteral("usr/bin/kestrium")), {}, elsewhere.path(), env);
        const QString out = QString::fromUtf8(program.out);
        QVERIFY2(program.status == 0, qPrintable(out + QString::fromUtf8(program.err)));

        const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(lines.contains(QStringLiteral("probe: launcher icon: found")), qPrintable(out));
        QVERIFY2(lines.contains(QStringLiteral("probe: card picture: found")), qPrintable(out));
        // Qt's own words for its file dialog come from the translation the package depends on.
        for (const QString& line : words)
            QVERIFY2(lines.contains(QStringLiteral("probe: ") + line),
                     qPrintable(line + '\n' + out));
        QVERIFY2(lines.contains(QStringLiteral("Servo Controller launched.")), qPrintable(out));
        QVERIFY2(lines.contains(QStringLiteral("probe: controller icon: found")), qPrintable(out));
        const QStringList boards =
            board_names(file_bytes(installed(QStringLiteral("usr/lib/kestrium/boards.json"))));
        QVERIFY(!boards.isEmpty());
        QVERIFY2(
            lines.contains(QStringLiteral("probe: selector: ") + boards.join(QLatin1Char('|'))),
            qPrintable(out));
        QVERIFY2(!out.contains(QStringLiteral("не найден")), qPrintable(out));
        QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The libraries that the program names itself; what those pull in is their packages' care.
    void dependencies_cover_linked_libraries() {
        // Asked for a single field, dpkg-deb prints its value alone, so there is no "Depends:"
        // prefix to strip.
        const Run field =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        QCOMPARE(field.status, 0);
        const QSet<QString> depends = depended_packages(QString::fromUtf8(field.out));
        const QString program = installed(QStringLiteral("usr/lib/kestrium/kestrium"));

        // A readelf line such as "(NEEDED) Shared library: [libQt5Core.so.5]" yields the name
        // between the brackets. These are the direct dependencies only.
        QStringList needed;
        const Run dynamic = run(QStringLiteral("readelf"), {QStringLiteral("-d"), program});
        QVERIFY2(dynamic.status == 0, dynamic.err.constData());
        for (const QString& line : QString::fromUtf8(dynamic.out).split(QLatin1Char('\n')))
            if (line.contains(QLatin1String("(NEEDED)")))
                needed << line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
        // With an empty list the last loop would check nothing and the test would pass.
        QVERIFY(!needed.isEmpty());

        // ldd also lists indirect libraries. Its output serves only to look up the file behind
        // each needed name, as in "libx.so.1 => /lib/libx.so.1 (0x...)".
        const Run linked = run(QStringLiteral("ldd"), {program});
        QVERIFY2(linked.status == 0, linked.err.constData());
        QMap<QString, QString> resolved;
        for (const QString& line : QString::fromUtf8(linked.out).split(QLatin1Char('\n'))) {
            // This covers indirect libraries too: any that cannot be resolved fails the test.
            QVERIFY2(!line.contains(QLatin1String("not found")), qPrintable(line));
            // Lines without an arrow, such as the kernel's vDSO, name no file to look up.
            if (line.contains(QLatin1String(" => ")))
                resolved.insert(
                    line.section(QLatin1String(" => "), 0, 0).trimmed(),
                    line.section(QLatin1String(" => "), 1).section(QLatin1Char(' '), 0, 0));
        }
        // Each needed name goes from library to file to owning package, and that package must
        // appear in Depends, where being one of several alternatives is enough.
        for (const QString& library : needed) {
            QVERIFY2(resolved.contains(library), qPrintable(library));
            const QString package = owning_package(resolved.value(library));
            QVERIFY2(!package.isEmpty(), qPrintable(resolved.value(library)));
            QVERIFY2(depends.contains(package),
                     qPrintable(package + QStringLiteral(" for ") + library));
        }
    }

    // Plug-ins and translations are loaded at run time, so no tool that reads the binary names
    // them.
    void dependencies_cover_run_time_files_data() {
        QTest::addColumn<int>("location");
        QTest::addColumn<QString>("file");
        const int plugins = QLibraryInfo::PluginsPath;
        QTest::newRow("svg image format") << plugins << "imageformats/libqsvg.so";
        QTest::newRow("svg icon engine") << plugins << "iconengines/libqsvgicon.so";
        QTest::newRow("desktop platform") << plugins << "platforms/libqxcb.so";
        QTest::newRow("Qt's Russian words")
            << int(QLibraryInfo::TranslationsPath) << "qtbase_ru.qm";
    }
    void dependencies_cover_run_time_files() {
        QFETCH(int, location);
        QFETCH(QString, file);
        const QString path =
            QDir(QLibraryInfo::location(QLibraryInfo::LibraryLocation(location))).filePath(file);
        const QString package = owning_package(path);
        QVERIFY2(!package.isEmpty(), qPrintable(path));
        const Run field =
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Depends")});
        QVERIFY2(depended_packages(QString::fromUtf8(field.out)).contains(package),
                 qPrintable(package));
    }
};

// A QCoreApplication is enough here, because only the child process has windows; the test itself
// needs no display.
QTEST_GUILESS_MAIN(PackageTest)
#include "test_package.moc"
