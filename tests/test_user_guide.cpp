// The Russian user guide lists every text the program shows: each Russian string literal of
// launcher/ and servo_manager/ must stand in a table row of docs/user-guide.ru.md, so that a new
// message cannot reach the users without its explanation. Its links to its own sections and its
// pictures must lead somewhere, and so must the sections the program's boxes send the user to.

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

namespace {

// One string literal as string_literals() hands it on: text is decoded, without its quotes, and
// line, counted from 1, is where its first piece begins. The reports of unlisted_texts() and
// unknown_sections() print that line.
struct Literal {
    QString text;
    int line = 0;
};

// One character from U+0400 to U+04FF is enough, so a text that mixes Russian with Latin names or
// placeholders counts as Russian. The range takes in Ё and ё, which lie outside the run from А to
// я.
bool has_cyrillic(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x0400 && c.unicode() <= 0x04FF)
            return true;
    }
    return false;
}

// The string literals of a C++ source in reading order, comments skipped, adjacent literals
// joined as the compiler joins them, simple escapes decoded. Character literals are skipped so
// that '"' does not open a string.
QList<Literal> string_literals(const QString& source) {
    QList<Literal> literals;
    const int n = source.size();
    int line = 1;
    bool joinable = false; // only blanks and comments since the last literal ended
    int i = 0;
    // The scanner moves i through this lambda alone, which keeps line in step with it. It stops at
    // n, so callers may ask for more than is left, as after an unclosed literal.
    const auto advance = [&](int count) {
        for (int k = 0; k < count && i < n; ++k, ++i) {
            if (source.at(i) == QLatin1Char('\n'))
                ++line;
        }
    };
    // Joining adds to the last entry and drops start_line, so a text spread over several source
    // lines is reported at the line where it starts.
    const auto take = [&](const QString& text, int start_line) {
        if (joinable && !literals.isEmpty())
            literals.last().text += text;
        else
            literals.append({text, start_line});
        joinable = true;
    };
    while (i < n) {
        const QChar c = source.at(i);
        const QStringRef rest = source.midRef(i);
        if (rest.startsWith(QLatin1String("//"))) {
            // The line break itself is left for the blank branch. Like that branch, the comment
            // branches leave joinable alone, so two literals with a comment between them still
            // become one text.
            while (i < n && source.at(i) != QLatin1Char('\n'))
                advance(1);
            continue;
        }
        if (rest.startsWith(QLatin1String("/*"))) {
            const int end = source.indexOf(QLatin1String("*/"), i + 2);
            advance((end < 0 ? n : end + 2) - i);
            continue;
        }
        if (c.isSpace()) {
            advance(1);
            continue;
        }
        // A quote after a digit separates digits (1'000); elsewhere it opens a character literal.
        if (c == QLatin1Char('\'') && i > 0 && source.at(i - 1).isDigit()) {
            advance(1);
            continue;
        }
        if (c == QLatin1Char('\'')) {
            advance(1);
            while (i < n && source.at(i) != QLatin1Char('\'')) {
                // A backslash takes the next character along. In '\'' the escaped quote is passed
                // over this way and the third quote ends the literal; stepping by one would end it
                // too early and leave a stray quote to open another.
                advance(source.at(i) == QLatin1Char('\\') ? 2 : 1);
            }
            advance(1);
            joinable = false;
            continue;
        }
        // An encoding prefix or raw-string mark starts a literal only where no name goes on.
        const bool word_start = i == 0 || !(source.at(i - 1).isLetterOrNumber() ||
                                            source.at(i - 1) == QLatin1Char('_'));
        // Group 1 is the encoding prefix, group 2 the raw-string opening up to its parenthesis,
        // group 3 the delimiter. The first two are optional, so a match alone proves nothing: the
        // branches below look at which group is filled.
        static const QRegularExpression prefixed(
            QStringLiteral("(u8|u|U|L)?(R\"([^(\\s]*)\\()?(?=.)"));
        // The match is anchored at i, otherwise it could report a literal further on. The first
        // letter is tested before, so that the expression runs only where a prefix or raw-string
        // mark can begin.
        const QRegularExpressionMatch mark =
            word_start && QStringLiteral("uULR").contains(c)
                ? prefixed.match(source, i, QRegularExpression::NormalMatch,
                                 QRegularExpression::AnchoredMatchOption)
                : QRegularExpressionMatch();
        if (mark.hasMatch() && !mark.captured(2).isEmpty()) {
            // R"delimiter( ... )delimiter": taken as written, no escapes.
            const QString close = QLatin1Char(')') + mark.captured(3) + QLatin1Char('"');
            // The whole match, from prefix to opening parenthesis, lies before the body, so its
            // length leads straight to the first character of the text.
            const int body = i + mark.capturedLength();
            int end = source.indexOf(close, body);
            if (end < 0)
                end = n;
            // Read before advance(), which moves line to the end of a literal that may span
            // several lines.
            const int start_line = line;
            const QString text = source.mid(body, end - body);
            advance(end + close.size() - i);
            take(text, start_line);
            continue;
        }
        if (mark.hasMatch() && !mark.captured(1).isEmpty() &&
            source.midRef(i + mark.capturedLength(1)).startsWith(QLatin1Char('"'))) {
            // u8"…", L"…": the prefix keeps the literal joinable with the one before.
            advance(mark.capturedLength(1));
            continue;
        }
        if (c == QLatin1Char('"')) {
            // Kept for take(), because line may have moved on by the time the closing quote is
            // found.
            const int start_line = line;
            advance(1);
            QString text;
            while (i < n && source.at(i) != QLatin1Char('"')) {
                QChar ch = source.at(i);
                if (ch == QLatin1Char('\\') && i + 1 < n) {
                    const QChar e = source.at(i + 1);
                    ch = e == QLatin1Char('n')   ? QChar('\n')
                         : e == QLatin1Char('t') ? QChar('\t')
                                                 : e;
                    advance(2);
                } else {
                    advance(1);
                }
                text += ch;
            }
            advance(1);
            take(text, start_line);
            continue;
        }
        // Any other code character breaks the run of adjacent literals. The comma in g("а", "б")
        // keeps the two texts apart.
        joinable = false;
        advance(1);
    }
    return literals;
}

// The fixed pieces of a message: what stands between its %1-style placeholders and line breaks,
// blanks at the ends dropped. The guide writes a placeholder as it likes ({путь}, …).
QStringList fixed_pieces(const QString& text) {
    // The line break is matched as a real character, since string_literals() has already decoded
    // \n. "Файл прошивки не найден:\n%1" splits into the sentence and two empty parts, and only
    // the sentence is kept.
    static const QRegularExpression gap(QStringLiteral("%[0-9]+|\\n"));
    QStringList pieces;
    for (const QString& piece : text.split(gap)) {
        const QString trimmed = piece.trimmed();
        if (!trimmed.isEmpty())
            pieces << trimmed;
    }
    return pieces;
}

// A row lists a text when the text's fixed pieces stand in it in their order.
bool row_lists(const QString& row, const QStringList& pieces) {
    // Each search starts behind the piece found before, which enforces the order and keeps pieces
    // from overlapping. Taking the earliest place is enough, as it leaves the most room for the
    // rest. In "| команды: Не удалось |" the piece "Не удалось" ends at 21, and "команды" is not
    // found after that.
    int from = 0;
    for (const QString& piece : pieces) {
        const int at = row.indexOf(piece, from);
        if (at < 0)
            return false;
        from = at + piece.size();
    }
    // An empty list of pieces would match every row. unlisted_texts() never passes one, because a
    // text with a Cyrillic letter keeps at least one piece.
    return true;
}

// A row is any line whose first character after blanks is a bar, so header rows count as well.
// Prose does not, even where it quotes a message word for word.
QStringList table_rows(const QString& markdown) {
    QStringList rows;
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1Char('|')))
            rows << line;
    }
    return rows;
}

// "file:line: text" for every Russian literal of the sources that no table row of the guide
// lists. sources maps a file name to its text.
QStringList unlisted_texts(const QMap<QString, QString>& sources, const QString& guide) {
    // The rows are split once for all sources. The map is walked in the order of its keys, so the
    // report is sorted by file, then by place in the file.
    const QStringList rows = table_rows(guide);
    QStringList missing;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        for (const Literal& literal : string_literals(it.value())) {
            if (!has_cyrillic(literal.text))
                continue;
            const QStringList pieces = fixed_pieces(literal.text);
            // All the pieces must stand in one row; pieces scattered over several rows do not list
            // a text.
            const bool listed = std::any_of(rows.cbegin(), rows.cend(), [&](const QString& row) {
                return row_lists(row, pieces);
            });
            if (!listed) {
                // A copy, with line breaks turned back into \n, so that each missing text takes
                // one line of the report.
                QString shown = literal.text;
                shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
                // The text goes in last. It may hold placeholders of its own, such as "Подключен к
                // %1", and an arg() call after it would fill those in.
                missing << QStringLiteral("%1:%2: %3").arg(it.key()).arg(literal.line).arg(shown);
            }
        }
    }
    return missing;
}

// The anchor a Markdown renderer (GitHub's) gives a heading: lower case, punctuation dropped,
// each blank made a hyphen.
QString heading_anchor(const QString& heading) {
    // Example: "Команды: запись, удаление" loses its colon and comma, and its two blanks become
    // hyphens, giving "команды-запись-удаление". Blanks are not merged, so two in a row give two
    // hyphens; those at the ends are trimmed first and give none.
    QString anchor;
    for (const QChar c : heading.trimmed().toLower()) {
        if (c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_'))
            anchor += c;
        else if (c == QLatin1Char(' '))
            anchor += QLatin1Char('-');
    }
    return anchor;
}

// "target: why" for every link or picture of the guide that leads nowhere: to a section it does
// not have, or to a file that is not there beside `dir`, the guide's folder. Web addresses are
// not looked at.
QStringList broken_links(const QString& markdown, const QDir& dir) {
    // All the headings are gathered before any link is looked at, because a link may point to a
    // section further down.
    QSet<QString> anchors;
    static const QRegularExpression heading(QStringLiteral("^#{1,6} +(.*)$"),
                                            QRegularExpression::MultilineOption);
    for (auto it = heading.globalMatch(markdown); it.hasNext();)
        anchors.insert(heading_anchor(it.next().captured(1)));

    QStringList broken;
    // A picture ends in the same ](target) as a link, so one expression finds both. The target
    // must run to the closing parenthesis without a blank, so a link with a title after its
    // address is not matched.
    static const QRegularExpression link(QStringLiteral("\\]\\(([^)\\s]+)\\)"));
    for (auto it = link.globalMatch(markdown); it.hasNext();) {
        const QString target = it.next().captured(1);
        if (target.startsWith(QLatin1Char('#'))) {
            if (!anchors.contains(target.mid(1)))
                broken << target + QStringLiteral(": no such section");
        } else if (!target.contains(QLatin1String("://"))) {
            // Only the part before # is a file name. Whether the other file has the section named
            // after it is not checked.
            const QString file = target.section(QLatin1Char('#'), 0, 0);
            if (!QFileInfo::exists(dir.filePath(file)))
                broken << target + QStringLiteral(": no such file");
        }
    }
    return broken;
}

// "file:line: section" for every section of the guide that a text of the sources names
// ("Справка → Руководство пользователя, раздел «…»") and the guide has no heading for.
QStringList unknown_sections(const QMap<QString, QString>& sources, const QString& markdown) {
    // Headings are kept as written, not as anchors: the program names a section by its words, so
    // case and punctuation must agree exactly.
    QSet<QString> headings;
    static const QRegularExpression heading(QStringLiteral("^#{1,6} +(.*)$"),
                                            QRegularExpression::MultilineOption);
    for (auto it = heading.globalMatch(markdown); it.hasNext();)
        headings.insert(it.next().captured(1).trimmed());
    static const QRegularExpression named(
        QStringLiteral("Руководство пользователя, раздел «([^»]+)»"));
    QStringList unknown;
    for (auto source = sources.cbegin(); source != sources.cend(); ++source) {
        // Going through string_literals() finds a section name that is split between adjacent
        // literals and ignores one that stands only in a comment. The line reported is where the
        // joined text starts.
        for (const Literal& literal : string_literals(source.value())) {
            for (auto it = named.globalMatch(literal.text); it.hasNext();) {
                const QString section = it.next().captured(1);
                if (!headings.contains(section))
                    unknown << QStringLiteral("%1:%2: %3")
                                   .arg(source.key())
                                   .arg(literal.line)
                                   .arg(section);
            }
        }
    }
    return unknown;
}

// A file that cannot be opened gives the same empty text as an empty one, so the tests that read
// the guide check for that before they use it.
QString read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The sources of the program, by their paths in the source tree.
QMap<QString, QString> program_sources() {
    // QStringLiteral accepts only a string literal, so the macro must expand to one, without a
    // slash at its end: the paths below add their own.
    const QString root = QStringLiteral(KESTRIUM_SOURCE_DIR);
    QMap<QString, QString> sources;
    for (const QString& dir : {QStringLiteral("launcher"), QStringLiteral("servo_manager")}) {
        QDirIterator files(root + QLatin1Char('/') + dir,
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The root and the slash after it are cut off, which leaves keys like launcher/… for
            // the reports.
            sources.insert(path.mid(root.size() + 1), read_text(path));
        }
    }
    return sources;
}

} // namespace

// Most slots try the helpers above on small samples, with rows from the _data slot of the same
// name. Three slots then run them over the real guide, two of these over the program's sources
// too. The samples matter for those: a scanner that found no literals would let them pass.
class UserGuideTest : public QObject {
    Q_OBJECT

private slots:
    // The samples are C++ inside C++, so they are escaped twice: \\n here is a backslash and an n
    // in the scanned source, while \n is a line break there. The expected lists hold the decoded
    // texts.
    void reads_string_literals_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("literals");
        QTest::newRow("QStringLiteral and a plain literal")
            << QStringLiteral("setText(QStringLiteral(\"Порт отключен\"));\n"
                              "const char* const t = \"Нет доступных портов\";")
            << QStringList{"Порт отключен", "Нет доступных портов"};
        QTest::newRow("comments hold no texts")
            << QStringLiteral("// an \"Ошибка\" box\n/* \"Успех\"\n \"x\" */ f(\"Да\");")
            << QStringList{"Да"};
        QTest::newRow("adjacent literals are one, across lines and comments")
            << QStringLiteral("const char* d =\n    \"Управляет \" // first half\n    "
                              "\"сервоприводами.\";\ng(\"а\", \"б\");")
            << QStringList{"Управляет сервоприводами.", "а", "б"};
        QTest::newRow("escapes")
            << QStringLiteral("f(\"Файл прошивки не найден:\\n%1\", \"«\\\"»\", \"\\\\\");")
            << QStringList{"Файл прошивки не найден:\n%1", "«\"»", "\\"};
        QTest::newRow("a quote in a character literal, digit separators")
            << QStringLiteral("if (c == '\"' || c == '\\'') s = \"Да\"; n = 1'000; t = \"Нет\";")
            << QStringList{"Да", "Нет"};
        // The first raw text keeps its backslash and inner quotes, as no escapes apply. u8"Нет"
        // and "т" have only a blank between them and so come out as one.
        QTest::newRow("raw and prefixed literals")
            << QStringLiteral("f(R\"(Путь \"C:\\x\")\", u8\"Нет\" \"т\", R\"x(a)\"b)x\");")
            << QStringList{"Путь \"C:\\x\"", "Нетт", "a)\"b"};
    }

    void reads_string_literals() {
        QFETCH(QString, source);
        QFETCH(QStringList, literals);
        QStringList texts;
        // Only the texts are compared here. Line numbers are covered by finds_unlisted_texts(),
        // whose expected reports contain them.
        for (const Literal& literal : string_literals(source))
            texts << literal.text;
        QCOMPARE(texts, literals);
    }

    // A small program and a small guide: which texts the guide fails to list.
    void finds_unlisted_texts_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("guide");
        QTest::addColumn<QStringList>("missing");
        // This guide holds "Порт не выбран" in its prose only, which the second row relies on. The
        // table writes its placeholders and line breaks in its own way, so a match has to come
        // from the fixed pieces.
        const QString guide = QStringLiteral("# Руководство\n\n"
                                             "Сообщение «Порт не выбран» значит…\n\n"
                                             "| текст | что делать |\n|---|---|\n"
                                             "| Подключено к {порт} | ничего |\n"
                                             "| Файл прошивки не найден:<br>{путь} | … |\n"
                                             "| Не удалось сохранить команды: {причина} | … |\n");
        QTest::newRow("every text listed")
            << QStringLiteral("a(QStringLiteral(\"Подключено к %1\").arg(port));\n"
                              "b(\"Файл прошивки не найден:\\n%1\");\n"
                              "c(QStringLiteral(\"Не удалось сохранить команды: \") + why);\n"
                              "d(\"Latin text is not looked at\");")
            << guide << QStringList{};
        QTest::newRow("a text only in the prose, not in a table")
            << QStringLiteral("set_status(QStringLiteral(\"Порт не выбран\"));") << guide
            << QStringList{"x.cpp:1: Порт не выбран"};
        QTest::newRow("a new message")
            << QStringLiteral("a(\"Подключено к %1\");\n\nb(\"Плата не отвечает\");") << guide
            << QStringList{"x.cpp:3: Плата не отвечает"};
        // The guide's "Подключено к" does not contain "Подключен к": one changed letter is enough
        // to make the row no longer fit.
        QTest::newRow("a changed wording")
            << QStringLiteral("a(QStringLiteral(\"Подключен к %1\"));") << guide
            << QStringList{"x.cpp:1: Подключен к %1"};
        QTest::newRow("pieces out of order")
            << QStringLiteral("a(QStringLiteral(\"Не удалось %1 команды\"));")
            << QStringLiteral("| команды: Не удалось |\n")
            << QStringList{"x.cpp:1: Не удалось %1 команды"};
    }

    void finds_unlisted_texts() {
        QFETCH(QString, source);
        QFETCH(QString, guide);
        QFETCH(QStringList, missing);
        QCOMPARE(unlisted_texts({{QStringLiteral("x.cpp"), source}}, guide), missing);
    }

    // The boxes send the user to a section of the guide by its heading.
    void finds_unknown_sections_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("unknown");
        QTest::newRow("a section the guide has")
            << QStringLiteral(
                   "d(\"См. Справка → Руководство пользователя, раздел «Файл команд».\");")
            << QStringList{};
        QTest::newRow("a section renamed in the guide")
            << QStringLiteral("d(\"Справка → Руководство пользователя, раздел «Файлы».\");")
            << QStringList{"x.cpp:1: Файлы"};
    }
    void finds_unknown_sections() {
        QFETCH(QString, source);
        QFETCH(QStringList, unknown);
        // The one guide for both rows: its heading "Файл команд" satisfies the first and leaves
        // "Файлы" unknown in the second.
        const QString guide = QStringLiteral("# Руководство\n\n## Файл команд\n");
        QCOMPARE(unknown_sections({{QStringLiteral("x.cpp"), source}}, guide), unknown);
    }

    void program_names_sections_the_guide_has() {
        const QString guide = read_text(QStringLiteral(KESTRIUM_SOURCE_DIR) +
                                        QStringLiteral("/docs/user-guide.ru.md"));
        QVERIFY2(!guide.isEmpty(), "docs/user-guide.ru.md is missing or empty");
        const QStringList unknown = unknown_sections(program_sources(), guide);
        // The names are printed before the check, because QVERIFY2 leaves the slot when it fails.
        for (const QString& section : unknown)
            qWarning().noquote() << "no such section in docs/user-guide.ru.md:" << section;
        QVERIFY2(unknown.isEmpty(), "the program names a section the guide does not have");
    }

    void guide_lists_every_program_text() {
        const QString root = QStringLiteral(KESTRIUM_SOURCE_DIR);
        const QString guide = read_text(root + QStringLiteral("/docs/user-guide.ru.md"));
        QVERIFY2(!guide.isEmpty(), "docs/user-guide.ru.md is missing or empty");
        const QMap<QString, QString> sources = program_sources();
        // Without sources nothing could be missing, and the test would pass having compared
        // nothing.
        QVERIFY2(sources.size() > 1, "no sources found");

        const QStringList missing = unlisted_texts(sources, guide);
        // One line each: a long failure message would be cut short.
        for (const QString& text : missing)
            qWarning().noquote() << "not in a table of docs/user-guide.ru.md:" << text;
        QVERIFY2(missing.isEmpty(), "the guide does not list every text of the program; "
                                    "add each text named above to its table");
    }

    void makes_heading_anchors_data() {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QString>("anchor");
        QTest::newRow("colon and comma") << QStringLiteral("Команды: запись, удаление")
                                         << QStringLiteral("команды-запись-удаление");
        // The guillemets and the colon vanish, while ё counts as a letter and stays.
        QTest::newRow("quotes, Latin letters, ё")
            << QStringLiteral("Windows: «Загрузить прошивку» не удаётся")
            << QStringLiteral("windows-загрузить-прошивку-не-удаётся");
    }

    void makes_heading_anchors() {
        QFETCH(QString, heading);
        QFETCH(QString, anchor);
        QCOMPARE(heading_anchor(heading), anchor);
    }

    void finds_broken_links_data() {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QStringList>("broken");
        // The heading "Файл команд" gives the anchor "файл-команд", which the first row links to.
        // The web address in that row passes because it contains ://.
        const QString sections = QStringLiteral("# Руководство\n\n## Файл команд\n\n");
        QTest::newRow("links that lead somewhere")
            << sections + QStringLiteral("См. [файл](#файл-команд), ![окно](pic.png), "
                                         "[сайт](https://example.org/x).")
            << QStringList{};
        QTest::newRow("a section that is not there")
            << sections + QStringLiteral("См. [прошивку](#прошивка).")
            << QStringList{"#прошивка: no such section"};
        QTest::newRow("a picture that is not there")
            << sections + QStringLiteral("![окно](shots/gone.png)")
            << QStringList{"shots/gone.png: no such file"};
    }

    void finds_broken_links() {
        QFETCH(QString, markdown);
        QFETCH(QStringList, broken);
        // A fresh folder holds nothing but the pic.png made below, so shots/gone.png is sure to be
        // absent. An empty file will do, as only its existence is checked.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile picture(dir.filePath(QStringLiteral("pic.png")));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.close();
        QCOMPARE(broken_links(markdown, QDir(dir.path())), broken);
    }

    void guide_links_lead_somewhere() {
        const QString docs = QStringLiteral(KESTRIUM_SOURCE_DIR) + QStringLiteral("/docs");
        const QString guide = read_text(docs + QStringLiteral("/user-guide.ru.md"));
        QVERIFY2(!guide.isEmpty(), "docs/user-guide.ru.md is missing or empty");
        // The targets are relative to the guide, so they are resolved against docs and not against
        // the source root.
        const QStringList broken = broken_links(guide, QDir(docs));
        for (const QString& link : broken)
            qWarning().noquote() << "docs/user-guide.ru.md links to nothing:" << link;
        QVERIFY2(broken.isEmpty(), "a link or picture of the guide leads nowhere");
    }
};

// The tests use no widgets or windows, so an application object without a GUI is enough and they
// run without a display.
QTEST_GUILESS_MAIN(UserGuideTest)
#include "test_user_guide.moc"
