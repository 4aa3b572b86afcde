/*
 * Shows a firmware upload while it runs and turns the tool's raw output into text and a
 * percentage. Each step restarts the clock and makes the bar busy; each output piece is then
 * decoded, drawn into the view with its carriage returns obeyed, and the last line searched for a
 * percentage. The cancel button, Esc and the close button only emit a signal; show_cancelling then
 * blocks further requests, and finish is what closes the dialog.
 */
#include "servo_manager/upload_progress_window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {
// The view holds this many lines; the whole output of a failed run goes to its box.
const int kept_lines = 2000;
// The label counts whole seconds, so with this tick a new second shows about a fifth of a second
// late at most.
const int clock_tick_ms = 200;
// avrdude draws 50 '#' for a whole bar.
const int avrdude_bar_width = 50;
} // namespace

UploadProgressWindow::UploadProgressWindow(QWidget* parent)
    : QDialog(parent), step_label(new QLabel), time_label(new QLabel), bar(new QProgressBar),
      output_view(new QPlainTextEdit), cancel_button(new QPushButton),
      clock_timer(new QTimer(this)),
      output_decoder(QTextCodec::codecForName("UTF-8")->makeDecoder()),
      errors_decoder(QTextCodec::codecForName("UTF-8")->makeDecoder()) {
    step_line.attach(step_label);
    retranslate();
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(560);

    bar->setRange(0, 0);
    bar->setFormat(QStringLiteral("%p%"));
    bar->setTextVisible(false);
    output_view->setReadOnly(true);
    output_view->setMaximumBlockCount(kept_lines);
    output_view->setLineWrapMode(QPlainTextEdit::NoWrap);
    output_view->setMinimumHeight(220);
    // Enter must not end an upload by accident: the cancel is pressed on purpose only.
    cancel_button->setAutoDefault(false);
    connect(cancel_button, &QPushButton::clicked, this, &UploadProgressWindow::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_button);
    // The widgets were created without a parent; this layout gives them the window as parent, so
    // they are deleted with it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(step_label);
    layout->addWidget(time_label);
    layout->addWidget(bar);
    layout->addWidget(output_view, 1);
    layout->addLayout(buttons);

    connect(clock_timer, &QTimer::timeout, this, &UploadProgressWindow::show_time);
}

UploadProgressWindow::~UploadProgressWindow() = default;

void UploadProgressWindow::retranslate() {
    setWindowTitle(tr("Загрузка прошивки"));
    cancel_button->setText(tr("Отмена"));
    step_line.retranslate();
    // The constructor calls this before any step has started, when the clock has no start time to
    // measure from.
    if (step_clock.isValid())
        show_time();
}

void UploadProgressWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QDialog::changeEvent(event);
}

void UploadProgressWindow::begin_step(int number, Wording name) {
    // Once a cancel is under way its message stays, though the bar and clock still restart.
    if (!cancelling)
        step_line.say([number, name = std::move(name)] {
            return tr("Шаг %1 из %2: %3").arg(number).arg(step_count).arg(name());
        });
    // A busy bar has no percentage to show.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    step_clock.start();
    show_time();
    clock_timer->start(clock_tick_ms);
}

void UploadProgressWindow::show_output(const QByteArray& bytes, bool error) {
    QString text = (error ? errors_decoder : output_decoder)->toUnicode(bytes);
    bool& held = held_return[error ? 1 : 0];
    // After a piece ending in "50%\r", a next piece "\n" just ends that line, while "60%" becomes
    // "\r60%" and replaces it; an empty piece keeps the return held.
    if (held && !text.startsWith(QLatin1Char('\n')))
        text.prepend(QLatin1Char('\r'));
    held = text.endsWith(QLatin1Char('\r'));
    if (held)
        text.chop(1);
    // Must come before the split: a return left in front of a line feed would erase the line it
    // ends.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));

    QTextCursor cursor(output_view->document());
    cursor.movePosition(QTextCursor::End);
    // The first part continues the current line and each later one replaces it: "10%\r20%" leaves
    // "20%".
    const QStringList parts = text.split(QLatin1Char('\r'));
    for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
        cursor.insertText(parts[i]);
    }
    QScrollBar* scroll = output_view->verticalScrollBar();
    scroll->setValue(scroll->maximum());

    // The line being drawn, or the last one finished.
    QTextBlock block = output_view->document()->lastBlock();
    // After a line feed the last block is empty, so the percentage is read from the line just
    // finished.
    if (block.text().isEmpty() && block.previous().isValid())
        block = block.previous();
    if (const std::optional<int> percent = percent_in(block.text())) {
        bar->setRange(0, 100);
        bar->setValue(*percent);
        bar->setTextVisible(true);
    }
}

void UploadProgressWindow::show_cancelling() {
    cancelling = true;
    cancel_button->setEnabled(false);
    step_line.say([] { return tr("Загрузка прерывается…"); });
}

void UploadProgressWindow::finish() {
    clock_timer->stop();
    QDialog::done(QDialog::Accepted);
}

void UploadProgressWindow::reject() {
    if (cancelling)
        return;
    emit cancel_requested();
}

void UploadProgressWindow::show_time() {
    time_label->setText(tr("Время шага: %1 с").arg(step_clock.elapsed() / 1000));
}

std::optional<int> UploadProgressWindow::percent_in(const QString& line) {
    static const QRegularExpression avrdude(
        QStringLiteral("(?:Reading|Writing) \\| (#*)(?: \\| (\\d{1,3})%)?"));
    static const QRegularExpression download(QStringLiteral("\\]\\s+(\\d{1,3})(?:\\.\\d+)?%"));
    int percent = -1;
    const QRegularExpressionMatch bar_match = avrdude.match(line);
    if (bar_match.hasMatch()) {
        // A printed percentage wins; until it appears the marks are counted, so 20 of them give 20
        // * 100 / 50 = 40.
        percent = bar_match.capturedLength(2) > 0
                      ? bar_match.captured(2).toInt()
                      : bar_match.capturedLength(1) * 100 / avrdude_bar_width;
    } else {
        const QRegularExpressionMatch download_match = download.match(line);
        if (!download_match.hasMatch())
            return std::nullopt;
        percent = download_match.captured(1).toInt();
    }
    // Three digits can read up to 999, beyond the bar's range.
    return qBound(0, percent, 100);
}
