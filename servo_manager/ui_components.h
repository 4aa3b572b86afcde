#pragma once
// UIComponents: builds the controller window's menu and grid and wires each control to the
// component that handles it; keeps the widgets others use, without owning them.

#include "servo_manager/message_line.h"
#include "servo_manager/servo_calibration.h"
#include "servo_manager/wordings.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

class ArmView;
class QAction;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QSlider;
class QVBoxLayout;
class ServoControllerApp;

class UIComponents {
    Q_DECLARE_TR_FUNCTIONS(UIComponents)

public:
    explicit UIComponents(ServoControllerApp* parent);

    void init_ui();
    // Sets every text the window shows in the current language: what init_ui built, the
    // connection and message lines, the checked language and the list's items.
    void retranslate();
    void create_menu(QVBoxLayout* main_layout);
    // "Язык / Language" at the end of "Справка": "Русский" and "English", one of them checked.
    void create_language_menu(QMenu* help_menu);
    void create_servo_controls(QGridLayout* layout);
    void create_commands_controls(QGridLayout* layout);
    // The list's drag and drop, context menu, keys and double click, and the actions that
    // follow its state.
    void connect_command_listbox();
    // "Схема руки" follows the sliders, what the board was told and the selected command.
    void connect_arm_view();
    // The actions of the menus "Воспроизведение" and "Команды" that the list's state enables.
    struct CommandActions {
        QAction* open = nullptr;
        QAction* save = nullptr;
        QAction* save_as = nullptr;
        QAction* play_from = nullptr;
        QAction* loop = nullptr;
        QAction* insert = nullptr;
        QAction* replace = nullptr;
        QAction* duplicate = nullptr;
        QAction* move_up = nullptr;
        QAction* move_down = nullptr;
        QAction* pose = nullptr;
        QAction* undo = nullptr;
        QAction* redo = nullptr;
        // Del on the list; not in a menu.
        QAction* remove = nullptr;
    };

    // "Настройка сервоприводов…": the dialog, and its rows taken on "ОК".
    void show_calibration_dialog();
    // The servo handler takes the rows; a slider outside its new range moves to the nearer end,
    // sending its line, and a servo with a new trim or direction is sent its target once.
    void apply_calibration(const ServoCalibrations& servos);

    // "Подключиться" and "Загрузить прошивку" follow "Без платы": disabled, saying why, while
    // the simulated board stands in.
    void follow_simulation();

    // Fills the (empty) port selector from available_ports, or with the no-ports placeholder.
    void fill_port_combobox();

    // The selector's one entry when no serial port exists.
    static QString no_ports_text();
    // Whether the selector's text names a port: neither empty nor the placeholder.
    static bool is_port_chosen(const QString& port);

    QString base_dir;
    QString logo;
    ServoControllerApp* parent;

    QListWidget* command_listbox = nullptr;
    QLineEdit* delay_entry = nullptr;
    QLabel* speed_label = nullptr;
    QLabel* angel_label = nullptr;
    QList<QSlider*> angle_sliders;
    QList<QSlider*> speed_sliders;
    QLabel* connection_label = nullptr;
    QComboBox* board_combobox = nullptr;
    QComboBox* port_combobox = nullptr;
    QLabel* message_label = nullptr;
    // What connection_label and message_label say, formed again on a switch of language.
    MessageLine connection;
    MessageLine message;
    // Each text init_ui and the menus set.
    Wordings wordings;
    // In the row below the message, beside the list.
    ArmView* arm_view = nullptr;
    QStringList available_ports;
    // "Команды", in the menu bar and as the list's context menu.
    QMenu* commands_menu = nullptr;
    // "Примеры" in "Команды": one entry per shipped sequence.
    QMenu* examples_menu = nullptr;
    CommandActions command_actions;
    // "Без платы" in "Воспроизведение", before "Плавное движение"; the buttons it disables.
    QAction* without_board_action = nullptr;
    QPushButton* connect_button = nullptr;
    QPushButton* upload_button = nullptr;
    // "Плавное движение" in "Воспроизведение".
    QAction* smooth_motion_action = nullptr;
    // "Настройка сервоприводов…", after it.
    QAction* calibration_action = nullptr;
    // "Русский" and "English" in "Язык / Language".
    QAction* russian_action = nullptr;
    QAction* english_action = nullptr;
};
