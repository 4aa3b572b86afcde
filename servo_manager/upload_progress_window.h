#pragma once
// UploadProgressWindow: the window that stands over the controller window while the firmware
// upload runs; shows the step, its time, a bar and the tool's own output, and asks for a cancel.

#include "servo_manager/message_line.h"
#include "servo_manager/wording.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <QTextCodec>

#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTimer;

class UploadProgressWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int step_count = 5;

    explicit UploadProgressWindow(QWidget* parent);
    ~UploadProgressWindow() override;

    // Step number (from 1) of step_count, named as the user reads it, in the language of the
    // moment; its clock starts anew and the bar turns busy until the tool prints a percentage,
    // which it then shows.
    void begin_step(int number, Wording name);
    // A piece of the running tool's output, as it arrives; a carriage return redraws its line.
    void show_output(const QByteArray& bytes, bool error);
    // The cancel is under way: nothing more to ask for, the window waits for the tool's end.
    void show_cancelling();
    // Closes the window once the upload has stopped.
    void finish();

    // The percentage a line of tool output shows: avrdude's bar of 50 '#' or its "100%", or an
    // arduino-cli download line; nothing for any other line.
    static std::optional<int> percent_in(const QString& line);

    QLabel* step_label;
    QLabel* time_label;
    QProgressBar* bar;
    QPlainTextEdit* output_view;
    QPushButton* cancel_button;

signals:
    // "Отмена", Esc or the window's close button.
    void cancel_requested();

public slots:
    // Esc and the close button ask for the cancel; the window closes only through finish.
    void reject() override;

    // Sets every text the window shows in the current language.
    void retranslate();

protected:
    // A switch of "Язык / Language" reaches the window here.
    void changeEvent(QEvent* event) override;

private:
    // What step_label says.
    MessageLine step_line;
    void show_time();

    QTimer* clock_timer;
    QElapsedTimer step_clock;
    // Each channel's own decoder, so that a character split between two pieces comes out whole.
    std::unique_ptr<QTextDecoder> output_decoder;
    std::unique_ptr<QTextDecoder> errors_decoder;
    // A carriage return at a piece's end, held until the next piece says whether a line feed
    // follows it.
    bool held_return[2] = {false, false};
    bool cancelling = false;
};
