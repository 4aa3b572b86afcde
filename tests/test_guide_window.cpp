// The guide inside the program: the page in the resources is the one made from
// docs/user-guide.ru.md as it stands, its links lead to its headings, its pictures load, and the
// window that shows it opens from the menu and F1, searches, follows a link and keeps its size.

#include "launcher/kestrium.h"
#include "servo_manager/guide_window.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/settings_manager.h"
#include "support/controller_fixture.h"
#include "support/wait_budget.h"

#include <QAbstractTextDocumentLayout>
#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QtTest>

namespace {

QByteArray read_bytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QString page_text() {
    return QString::fromUtf8(read_bytes(QLatin1Char(':') + GuideWindow::page_url().path()));
}

// Every capture of pattern's first group in text.
QStringList captures(const QString& text, const QString& pattern) {
    QStringList found;
    const QRegularExpression expression(pattern);
    for (auto it = expression.globalMatch(text); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

QAction* menu_action(QWidget* window, const QString& menu, const QString& text) {
    auto* bar = window->findChild<QMenuBar*>();
    if (!bar)
        return nullptr;
    for (QAction* entry : bar->actions()) {
        if (entry->text() != menu)
            continue;
        for (QAction* action : entry->menu()->actions())
            if (action->text() == text)
                return action;
    }
    return nullptr;
}

// The block of the heading with that anchor, as the browser laid it out.
QTextBlock heading_block(QTextBrowser* browser, const QString& anchor) {
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        if (block.charFormat().anchorNames().contains(anchor))
            return block;
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().anchorNames().contains(anchor))
                return block;
    }
    return {};
}

// Where, in the viewport, the link to href is drawn, scrolled into view first; null when the
// page has no such link.
QPoint link_point(QTextBrowser* browser, const QString& href) {
    for (QTextBlock block = browser->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().anchorHref() != href)
                continue;
            QTextCursor cursor(browser->document());
            cursor.setPosition(fragment.position() + fragment.length() / 2);
            browser->setTextCursor(cursor);
            browser->ensureCursorVisible();
            const QPoint at = browser->cursorRect(cursor).center();
            return browser->viewport()->rect().contains(at) ? at : QPoint();
        }
    }
    return {};
}

// The top of block, in the viewport's pixels.
int top_in_view(QTextBrowser* browser, const QTextBlock& block) {
    const QRectF rect = browser->document()->documentLayout()->blockBoundingRect(block);
    return int(rect.top()) - browser->verticalScrollBar()->value();
}

// The block stands at the top of the view, whole or but for a pixel of rounding.
bool at_top(QTextBrowser* browser, const QTextBlock& block) {
    const int top = top_in_view(browser, block);
    return top >= -1 && top < browser->viewport()->height() / 4;
}

void close_guide() {
    if (GuideWindow* open = GuideWindow::open_window())
        open->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class GuideWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        forget_settings();
        use_source_resources();
    }
    void cleanup() { close_guide(); }

    // The page was made from the guide as it is now, not from an older text.
    void page_is_made_from_the_guide() {
        QByteArray source =
            read_bytes(QStringLiteral(KESTRIUM_SOURCE_DIR) + "/docs/user-guide.ru.md");
        QVERIFY2(!source.isEmpty(), "docs/user-guide.ru.md is missing or empty");
        source.replace("\r\n", "\n");
        const QString page = page_text();
        QVERIFY2(!page.isEmpty(), "the guide's page is not in the resources");
        const QStringList digest =
            captures(page, QStringLiteral("<meta name=\"source-sha256\" content=\"([0-9a-f]+)\""));
        QCOMPARE(digest,
                 QStringList{QString::fromLatin1(
                     QCryptographicHash::hash(source, QCryptographicHash::Sha256).toHex())});
        QVERIFY(page.contains(QStringLiteral(">Кестриум: руководство пользователя</h1>")));
    }

    // The guide's links are written as GitHub makes anchors of Cyrillic headings; the page's
    // headings must carry the same.
    void every_link_leads_to_a_heading() {
        const QString page = page_text();
        const QStringList ids = captures(page, QStringLiteral("<h[1-6] id=\"([^\"]+)\""));
        const QStringList links = captures(page, QStringLiteral("href=\"#([^\"]+)\""));
        QVERIFY(!links.isEmpty());
        QStringList broken;
        for (const QString& link : links)
            if (!ids.contains(link))
                broken << link;
        QVERIFY2(broken.isEmpty(), qPrintable("no heading for: " + broken.join(", ")));
    }

    // Each picture the page names is in the resources, and the window's browser loads it.
    void every_picture_loads() {
        GuideWindow* window = GuideWindow::show_guide();
        const QStringList sources =
            captures(page_text(), QStringLiteral("<img [^>]*src=\"([^\"]+)\""));
        QVERIFY(!sources.isEmpty());
        for (const QString& source : sources) {
            const QUrl url = GuideWindow::page_url().resolved(QUrl(source));
            QVERIFY2(QFile::exists(QLatin1Char(':') + url.path()),
                     qPrintable(source + " is not in the resources"));
            const QVariant loaded =
                window->guide_browser->loadResource(QTextDocument::ImageResource, url);
            QVERIFY2(!QImage::fromData(loaded.toByteArray()).isNull(),
                     qPrintable(source + " does not load as a picture"));
        }
    }

    // Where the user asks for the guide: the controller's menu and its F1, and F1 in the
    // launcher. Asked again, the same window comes to the front.
    void opens_from_menu_and_f1_data() {
        QTest::addColumn<QString>("from");
        QTest::newRow("Справка → Руководство пользователя") << "menu";
        QTest::newRow("F1 in the controller") << "controller F1";
        QTest::newRow("F1 in the launcher") << "launcher F1";
    }
    void opens_from_menu_and_f1() {
        QFETCH(QString, from);
        QVERIFY(!GuideWindow::open_window());
        std::unique_ptr<QWidget> window;
        if (from == "launcher F1")
            window = std::make_unique<MainApp>();
        else
            window = make_window();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QAction* action = menu_action(window.get(), QStringLiteral("Справка"),
                                      QStringLiteral("Руководство пользователя"));
        if (from == "menu") {
            QVERIFY(action);
            QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_F1));
            action->trigger();
        } else {
            QTest::keyClick(window.get(), Qt::Key_F1);
        }
        GuideWindow* guide = GuideWindow::open_window();
        QVERIFY(guide);
        QVERIFY(QTest::qWaitForWindowExposed(guide));
        QCOMPARE(guide->windowTitle(), QStringLiteral("Руководство пользователя"));
        QCOMPARE(guide->guide_browser->source(), GuideWindow::page_url());
        QVERIFY(guide->guide_browser->toPlainText().contains(
            QStringLiteral("Кестриум управляет рукой-манипулятором")));

        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_F1);
        QCOMPARE(GuideWindow::open_window(), guide);
        QTRY_VERIFY_WITH_TIMEOUT(guide->isActiveWindow(), wait_budget::ms());
    }

    void finds_a_word_with_ctrl_f() {
        GuideWindow* guide = GuideWindow::show_guide();
        QVERIFY(QTest::qWaitForWindowActive(guide));
        QTextBrowser* browser = guide->guide_browser;
        QTest::keyClick(guide, Qt::Key_F, Qt::ControlModifier);
        TRY_VERIFY(guide->search_entry->hasFocus());

        // A word far down the guide: the view goes there and shows it selected.
        QTest::keyClicks(guide->search_entry, QStringLiteral("avrdude"));
        QTest::keyClick(guide->search_entry, Qt::Key_Return);
        QCOMPARE(browser->textCursor().selectedText().toLower(), QStringLiteral("avrdude"));
        QVERIFY(browser->verticalScrollBar()->value() > 0);
        QVERIFY(browser->viewport()->rect().contains(browser->cursorRect().center()));
        const int first = browser->textCursor().position();

        QTest::keyClick(guide, Qt::Key_F3);
        QCOMPARE(browser->textCursor().selectedText().toLower(), QStringLiteral("avrdude"));
        QVERIFY(browser->textCursor().position() > first);
        QVERIFY(guide->search_label->text().isEmpty());

        // A word the guide does not have is said to be missing, typed or asked again.
        QTest::keyClick(guide, Qt::Key_F, Qt::ControlModifier);
        QTest::keyClicks(guide->search_entry, QStringLiteral("qzxjv"));
        QCOMPARE(guide->search_label->text(), QStringLiteral("Не найдено"));
        QTest::keyClick(guide->search_entry, Qt::Key_Return);
        QCOMPARE(guide->search_label->text(), QStringLiteral("Не найдено"));
        QVERIFY(guide->search_label->isVisible());
        QVERIFY(!browser->textCursor().selectedText().contains(QStringLiteral("qzxjv")));
    }

    // A click on a link of the contents takes the view to its section; "Назад" comes back.
    void follows_a_link_to_a_section() {
        GuideWindow* guide = GuideWindow::show_guide();
        QVERIFY(QTest::qWaitForWindowExposed(guide));
        QTextBrowser* browser = guide->guide_browser;
        const QString anchor = QStringLiteral("файл-команд");
        const QTextBlock heading = heading_block(browser, anchor);
        QVERIFY(heading.isValid());
        QCOMPARE(heading.text(), QStringLiteral("Файл команд"));

        const QPoint link = link_point(browser, QLatin1Char('#') + anchor);
        QVERIFY2(!link.isNull(), "the contents have no link to the section");
        const int at_contents = browser->verticalScrollBar()->value();
        QVERIFY(top_in_view(browser, heading) > browser->viewport()->height());
        QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, link);
        TRY_VERIFY(browser->verticalScrollBar()->value() > at_contents);
        QVERIFY2(
            at_top(browser, heading),
            qPrintable(
                QStringLiteral("the heading stands at %1").arg(top_in_view(browser, heading))));

        QVERIFY(guide->back_button->isEnabled());
        QTest::mouseClick(guide->back_button, Qt::LeftButton);
        TRY_COMPARE(browser->verticalScrollBar()->value(), at_contents);
    }

    // Opened at a section: the heading at the top of the view.
    void opens_at_a_section() {
        GuideWindow* guide = GuideWindow::show_guide(QStringLiteral("установка-arduino-cli"));
        QVERIFY(QTest::qWaitForWindowExposed(guide));
        const QTextBlock heading =
            heading_block(guide->guide_browser, QStringLiteral("установка-arduino-cli"));
        QVERIFY(heading.isValid());
        TRY_VERIFY(guide->guide_browser->verticalScrollBar()->value() > 0);
        QVERIFY2(at_top(guide->guide_browser, heading),
                 qPrintable(QStringLiteral("the heading stands at %1")
                                .arg(top_in_view(guide->guide_browser, heading))));
    }

    void remembers_its_size() {
        GuideWindow* guide = GuideWindow::show_guide();
        QVERIFY(QTest::qWaitForWindowExposed(guide));
        guide->resize(610, 430);
        TRY_COMPARE(guide->size(), QSize(610, 430));
        close_guide();
        QVERIFY(!GuideWindow::open_window());
        QCOMPARE(SettingsManager::remembered_guide_size(), QSize(610, 430));
        guide = GuideWindow::show_guide();
        QVERIFY(QTest::qWaitForWindowExposed(guide));
        QCOMPARE(guide->size(), QSize(610, 430));
    }
};

QTEST_MAIN(GuideWindowTest)
#include "test_guide_window.moc"
