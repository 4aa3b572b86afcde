#include "servo_manager/servo_controller_app.h"

#include "launcher/singleton.h"
#include "servo_manager/board_manager.h"
#include "servo_manager/command_editor.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/details_button_words.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/platform.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/servo_slider.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/tool_run.h"
#include "servo_manager/ui_components.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStringList>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <algorithm>

namespace {
// The lines of "О программе" that do not wait for arduino-cli: the program, Qt, the working
// folder and the settings file.
QStringList program_lines() {
    return {
        ServoControllerApp::tr("Версия программы: %1").arg(QStringLiteral(KESTRIUM_VERSION)),
        ServoControllerApp::tr("Версия Qt: %1").arg(QString::fromLatin1(qVersion())),
        ServoControllerApp::tr("Рабочая папка: %1").arg(platform::native_path(QDir::currentPath())),
        ServoControllerApp::tr("Файл настроек: %1")
            .arg(platform::native_path(SettingsManager::store_file()))};
}

QString tool_line(const QString& path) {
    return ServoControllerApp::tr("Программа arduino-cli: %1").arg(path);
}

QString version_line(const QString& version) {
    return ServoControllerApp::tr("Версия arduino-cli: %1").arg(version);
}

// The first line the tool printed, as it printed it; empty when it failed or printed nothing.
QString printed_version(const ToolRun::Result& result) {
    if (result.outcome != ToolRun::Result::finished || !result.succeeded)
        return {};
    const QStringList lines = ToolRun::decode_utf8(result.output).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (!line.trimmed().isEmpty())
            return line.trimmed();
    return {};
}
// Qt gives a box's details a few lines' height, as wide as the box's own text, and breaks a
// path anywhere to fit it: here every line is shown whole, on its own line, and the box widens
// to it, up to most of the screen.
void fit_details_to_lines(QMessageBox& box) {
    auto* edit = box.findChild<QTextEdit*>();
    if (!edit)
        return;
    edit->setLineWrapMode(QTextEdit::NoWrap);
    // Unwrapped, the document is as wide as its longest line and as high as all of them.
    QTextDocument* document = edit->document();
    document->adjustSize();
    const QSize text = document->size().toSize() + QSize(2, 2);
    const int frame = 2 * edit->frameWidth();
    const QRect screen = box.screen() ? box.screen()->availableGeometry() : QRect(0, 0, 1024, 768);
    const int widest = screen.width() * 9 / 10;
    // Only a line longer than most of the screen scrolls sideways, rather than break; the lines
    // are never scrolled through.
    const bool too_wide = text.width() + frame > widest;
    edit->setMinimumWidth(too_wide ? widest : text.width() + frame);
    edit->setHorizontalScrollBarPolicy(too_wide ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setFixedHeight(text.height() + frame +
                         (too_wide ? edit->horizontalScrollBar()->sizeHint().height() : 0));
}
} // namespace

ServoControllerApp::ServoControllerApp()
    : QWidget(nullptr), serial_handler(std::make_unique<SerialHandler>(this)),
      servo_handler(std::make_unique<ServoHandler>(this)),
      command_manager(std::make_unique<CommandManager>(this)),
      command_editor(make_command_editor()),
      firmware_uploader(std::make_unique<FirmwareUploader>(this)),
      board_manager(std::make_unique<BoardManager>()), playback_stop(make_playback_stop()),
      ui(std::make_unique<UIComponents>(this)) {
    // Auto-play's position follows every edit of the list, undone and redone ones too.
    CommandEditor* editor = command_editor.get();
    CommandManager* commands = command_manager.get();
    connect(editor, &CommandEditor::record_inserted, commands, &CommandManager::record_inserted);
    connect(editor, &CommandEditor::record_removed, commands, &CommandManager::record_removed);
    connect(editor, &CommandEditor::record_moved, commands, &CommandManager::record_moved);
    // "Без платы" as the user left it, once the label and the buttons it changes stand.
    if (ui->without_board_action->isChecked())
        serial_handler->use_simulated_board(true);
    // A catalogue that could not be used is told once the window is up, not while it is built.
    if (!board_manager->load_error.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            QMessageBox::critical(this, tr("Ошибка"), board_manager->load_error);
        });
    }
}

std::unique_ptr<CommandEditor> ServoControllerApp::make_command_editor() {
    // Each callback reaches its component when called: the widgets come later.
    CommandEditor::Surroundings around;
    around.listbox = [this] {
        return ui->command_listbox;
    };
    around.show_list = [this] {
        command_manager->update_command_listbox();
    };
    around.item_text = &CommandManager::item_text;
    around.sliders_pose = [this] {
        return CommandRecord{servo_handler->target_angles, servo_handler->target_speeds};
    };
    around.put_in_sliders = [this](const CommandRecord& record) {
        bool clamped = false;
        const auto set = [&clamped](QSlider* slider, int value) {
            clamped = clamped || value < slider->minimum() || value > slider->maximum();
            // An angle slider stops at its servo's range, as it does under the mouse.
            if (auto* limited = qobject_cast<ServoSlider*>(slider))
                value = limited->bounded(value);
            slider->setValue(value);
        };
        servo_handler->hold_warnings();
        for (int channel = 0; channel < ui->angle_sliders.size(); ++channel) {
            set(ui->angle_sliders.at(channel), record.angles.at(std::size_t(channel)));
            set(ui->speed_sliders.at(channel), record.speeds.at(std::size_t(channel)));
        }
        servo_handler->release_warnings();
        return !clamped;
    };
    around.tell = [this](Wording text) {
        ui->message.say(std::move(text));
    };
    return std::make_unique<CommandEditor>(command_manager->command_list, std::move(around));
}

std::unique_ptr<PlaybackStop> ServoControllerApp::make_playback_stop() {
    // Each callback reaches its component when called, once the window stands.
    PlaybackStop::AutoPlay auto_play;
    auto_play.ticking = [this] {
        return command_manager->auto_play_timer->isActive();
    };
    auto_play.waiting_for_pose = [this] {
        return command_manager->waiting_for_pose;
    };
    auto_play.halt = [this] {
        command_manager->stop_auto_play();
    };
    auto_play.pause_at_pose = [this] {
        command_manager->pause_at_pose();
    };
    PlaybackStop::Stream stream;
    stream.playback_waiting = [this] {
        return servo_handler->has_waiting(LineOrigin::playback);
    };
    stream.moving = [this] {
        return servo_handler->motion.moving();
    };
    stream.playback_moving = [this] {
        return servo_handler->motion.moving(LineOrigin::playback);
    };
    stream.drop_playback = [this] {
        servo_handler->drop_waiting(LineOrigin::playback);
    };
    stream.stop_motion = [this] {
        return servo_handler->stop_motion();
    };
    return std::make_unique<PlaybackStop>(
        std::move(auto_play), std::move(stream),
        [this](Wording text) { ui->message.say(std::move(text)); });
}

// Components go before the widgets and timers, which are Qt children of the window; their
// connections to a component end with it, so no late tick reaches a destroyed one.
ServoControllerApp::~ServoControllerApp() = default;

void ServoControllerApp::show_company_info() {
    QMessageBox::information(this, tr("О компании"), tr("Информация о компании."));
}

void ServoControllerApp::show_program_info() {
    DetailsButtonWords::install();
    QMessageBox box(QMessageBox::Information, tr("О программе"), tr("Информация о программе."),
                    QMessageBox::Ok, this);
    const QStringList program = program_lines();
    const auto show_details = [&box, program](const QStringList& tool_lines) {
        box.setDetailedText((program + tool_lines).join(QLatin1Char('\n')));
        fit_details_to_lines(box);
    };
    const QString not_found = tool_line(tr("не найдена"));
    // The arduino-cli an upload would run, found the same way.
    const QString tool = FirmwareUploader::find_tool();
    // Dropped before the box, with the tool if it has not answered yet.
    std::unique_ptr<ToolRun::Running> query;
    if (tool.isEmpty()) {
        show_details({not_found});
    } else {
        const QString found = tool_line(platform::native_path(tool));
        show_details({found, version_line(tr("определяется…"))});
        // Asked while the box is up, so that a slow or hanging tool holds nothing; its answer
        // fills in the line.
        ToolRun::Handlers handlers;
        handlers.ended = [show_details, found, not_found](const ToolRun::Result& result) {
            if (result.outcome == ToolRun::Result::unexpected) {
                show_details({not_found});
                return;
            }
            const QString version = printed_version(result);
            show_details(
                {found, version_line(version.isEmpty() ? tr("не удалось определить") : version)});
        };
        query = FirmwareUploader::version_query().start(tool, std::move(handlers));
    }
    box.exec();
}

void ServoControllerApp::closeEvent(QCloseEvent* event) {
    // A running upload is ended first, its tool with it; the window closes once it has.
    if (firmware_uploader->is_uploading()) {
        firmware_uploader->close_window_when_ended();
        event->ignore();
        return;
    }
    WindowState::instance().set_window_instance(nullptr);
    event->accept();
    // Nothing holds the window once it is out of the registry: release it on the next turn.
    deleteLater();
}

void ServoControllerApp::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && ui)
        ui->retranslate();
    QWidget::changeEvent(event);
}
