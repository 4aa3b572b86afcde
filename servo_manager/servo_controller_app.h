#pragma once
// ServoControllerApp: the controller window; owns every component, which reach each other
// through it.

#include <QWidget>

#include <memory>

class SerialHandler;
class ServoHandler;
class CommandManager;
class CommandEditor;
class FirmwareUploader;
class BoardManager;
class PlaybackStop;
class UIComponents;

class ServoControllerApp : public QWidget {
    Q_OBJECT

public:
    ServoControllerApp();
    ~ServoControllerApp() override;

    void show_company_info();
    void show_program_info();

    // Built in this order; the widgets last, since they are made from the others' state.
    std::unique_ptr<SerialHandler> serial_handler;
    std::unique_ptr<ServoHandler> servo_handler;
    std::unique_ptr<CommandManager> command_manager;
    std::unique_ptr<CommandEditor> command_editor;
    std::unique_ptr<FirmwareUploader> firmware_uploader;
    std::unique_ptr<BoardManager> board_manager;
    std::unique_ptr<PlaybackStop> playback_stop;
    std::unique_ptr<UIComponents> ui;

protected:
    void closeEvent(QCloseEvent* event) override;
    // A switch of "Язык / Language" reaches the window here.
    void changeEvent(QEvent* event) override;

private:
    // The editor, given the list and what it reaches of the widgets and the servo handler.
    std::unique_ptr<CommandEditor> make_command_editor();
    // The stop, given what it reaches of auto-play, the command stream and the message line.
    std::unique_ptr<PlaybackStop> make_playback_stop();
};
