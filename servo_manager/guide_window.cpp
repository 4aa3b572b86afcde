/*
 * Shows the guide page in a window and searches its text. show_guide builds the window or brings
 * the existing one forward; closing stores its size and deletes it, which empties the shared
 * pointer, so the next call builds another. The search buttons, shortcuts and typing end in find,
 * which starts from the browser's text cursor, so that cursor carries the search position from one
 * call to the next. Fixed texts are set in retranslate, at construction and again on each language
 * change.
 */
#include "servo_manager/guide_window.h"

#include "servo_manager/platform.h"
#include "servo_manager/program_language.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/window_fit.h"

#include <QAction>
#include <QCloseEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {
// QPointer turns null by itself when the window is deleted, so show_guide and open_window see null
// after a close and not a dangling address.
QPointer<GuideWindow>& the_window() {
    static QPointer<GuideWindow> window;
    return window;
}

const QSize default_size(900, 700);
} // namespace

void GuideWindow::retranslate() {
    setWindowTitle(tr("Руководство пользователя"));
    back_button->setText(tr("Назад"));
    back_button->setToolTip(tr("Вернуться туда, откуда перешли по ссылке (Alt+Влево)"));
    find_label->setText(tr("Найти:"));
    search_entry->setAccessibleName(tr("Найти в руководстве"));
    search_entry->setPlaceholderText(tr("Слово из руководства (Ctrl+F)"));
    next_button->setText(tr("Найти далее"));
    next_button->setToolTip(tr("Следующее место с этим словом (F3)"));
    guide_browser->setAccessibleName(tr("Руководство пользователя"));
    // find writes either the not-found text or nothing here, so a label that isn't empty can
    // simply be given that text in the new language.
    if (!search_label->text().isEmpty())
        search_label->setText(not_found_text());
    // The guide exists in Russian only: a reader of English is told so before reading on.
    language_note->setText(tr("Руководство написано по-русски."));
    language_note->setVisible(ProgramLanguage::current() == ProgramLanguage::Language::english);
}

QString GuideWindow::not_found_text() {
    return tr("Не найдено");
}

void GuideWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

GuideWindow::GuideWindow() {
    // Closing deletes the object, so it has to be created with new, as show_guide does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowIcon(QIcon(platform::resource_path(QStringLiteral("media/images/logo.svg"))));

    back_button = new QPushButton;
    // There is no page to go back to yet; backwardAvailable switches the button from here on.
    back_button->setEnabled(false);
    find_label = new QLabel;
    search_entry = new QLineEdit;
    search_entry->setClearButtonEnabled(true);
    find_label->setBuddy(search_entry);
    next_button = new QPushButton;
    search_label = new QLabel;
    language_note = new QLabel;

    guide_browser = new QTextBrowser;
    // Web addresses open in the system's browser; the guide's own links stay here.
    guide_browser->setOpenExternalLinks(true);
    guide_browser->setSource(page_url());

    auto* search_row = new QHBoxLayout;
    search_row->addWidget(back_button);
    search_row->addSpacing(12);
    search_row->addWidget(find_label);
    search_row->addWidget(search_entry, 1);
    search_row->addWidget(next_button);
    search_row->addWidget(search_label);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(language_note);
    layout->addLayout(search_row);
    layout->addWidget(guide_browser, 1);
    // Has to follow the creation of the widgets, since it writes to them through their pointers.
    retranslate();

    connect(back_button, &QPushButton::clicked, guide_browser, &QTextBrowser::backward);
    connect(guide_browser, &QTextBrowser::backwardAvailable, back_button, &QPushButton::setEnabled);
    connect(next_button, &QPushButton::clicked, this, &GuideWindow::find_next);
    connect(search_entry, &QLineEdit::returnPressed, this, &GuideWindow::find_next);
    // textEdited reports the user's edits and not a setText from code, so filling the field by
    // program starts no search.
    connect(search_entry, &QLineEdit::textEdited, this, &GuideWindow::find_as_typed);

    // The actions belong to the window itself, so the shortcuts work whether the focus is in the
    // search field or in the page.
    const auto add_key = [this](const QKeySequence& key, void (GuideWindow::*slot)()) {
        auto* action = new QAction(this);
        action->setShortcut(key);
        connect(action, &QAction::triggered, this, slot);
        addAction(action);
    };
    add_key(QKeySequence::Find, &GuideWindow::start_search);
    add_key(QKeySequence::FindNext, &GuideWindow::find_next);
    add_key(QKeySequence::FindPrevious, &GuideWindow::find_previous);

    const QSize remembered = SettingsManager::remembered_guide_size();
    // An invalid size, such as a default QSize, falls back to 900 by 700. The fit to the screen
    // comes last, as it has to judge the final size.
    resize(remembered.isValid() ? remembered : default_size);
    WindowFit::keep_on_screen(this);
}

GuideWindow::~GuideWindow() = default;

GuideWindow* GuideWindow::show_guide(const QString& anchor) {
    QPointer<GuideWindow>& window = the_window();
    if (!window)
        window = new GuideWindow;
    window->show();
    window->raise();
    window->activateWindow();
    // After the show: until then the page is laid out at some other width.
    if (!anchor.isEmpty())
        window->guide_browser->scrollToAnchor(anchor);
    return window;
}

GuideWindow* GuideWindow::open_window() {
    return the_window();
}

QUrl GuideWindow::page_url() {
    // The library is static: its resources are registered by hand.
    Q_INIT_RESOURCE(guide);
    return QUrl(QStringLiteral("qrc:/guide/docs/user-guide.ru.html"));
}

void GuideWindow::start_search() {
    search_entry->setFocus(Qt::ShortcutFocusReason);
    search_entry->selectAll();
}

void GuideWindow::find_next() {
    find(false);
}

void GuideWindow::find_previous() {
    find(true);
}

void GuideWindow::find(bool backward) {
    const QString text = search_entry->text();
    // An emptied field takes back an earlier not-found message and searches for nothing.
    if (text.isEmpty()) {
        search_label->clear();
        return;
    }
    const QTextDocument::FindFlags flags =
        backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    bool found = guide_browser->find(text, flags);
    if (!found) {
        // Round from the other end; where there is nothing, the view stays where it was.
        const QTextCursor before = guide_browser->textCursor();
        // The browser's find takes no start position, so the cursor itself is moved to the far
        // end. With a single match already selected, the first search fails beyond it, the second
        // starts at the top and selects the same place again, and no message appears.
        QTextCursor from(guide_browser->document());
        from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
        guide_browser->setTextCursor(from);
        found = guide_browser->find(text, flags);
        if (!found)
            guide_browser->setTextCursor(before);
    }
    search_label->setText(found ? QString() : not_found_text());
}

void GuideWindow::find_as_typed() {
    QTextCursor cursor = guide_browser->textCursor();
    // Drops the selection but stays at its start. With "ser" selected at 120 to 123, typing "v"
    // searches from 120 and can select "serv" there; a search from 123 would skip it.
    cursor.setPosition(cursor.selectionStart());
    guide_browser->setTextCursor(cursor);
    find(false);
}

void GuideWindow::closeEvent(QCloseEvent* event) {
    // The size is read here because the window is deleted once the close is accepted.
    SettingsManager::remember_guide_size(size());
    event->accept();
}
