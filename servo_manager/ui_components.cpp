/*
 * Builds the main window's widgets, menus and layout and wires their signals to the handlers,
 * managers and editor held by the window. The constructor does it all in one pass through init_ui,
 * whose order counts: the menu's actions must exist before the command list takes them up, and the
 * sliders and the list before the arm view is connected to them. Labels, titles and accessible
 * names are registered in wordings as small functions, so that retranslate can word them again in
 * another language. Once the window stands, follow_simulation, apply_calibration and retranslate
 * bring the same widgets in line with changed state.
 */
#include "servo_manager/ui_components.h"

#include "servo_manager/arm_view.h"
#include "servo_manager/board_manager.h"
#include "servo_manager/calibration_dialog.h"
#include "servo_manager/command_editor.h"
#include "servo_manager/command_examples.h"
#include "servo_manager/command_manager.h"
#include "servo_manager/firmware_uploader.h"
#include "servo_manager/guide_window.h"
#include "servo_manager/platform.h"
#include "servo_manager/playback_stop.h"
#include "servo_manager/program_language.h"
#include "servo_manager/serial_handler.h"
#include "servo_manager/servo_channels.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/servo_handler.h"
#include "servo_manager/servo_slider.h"
#include "servo_manager/settings_manager.h"
#include "servo_manager/window_fit.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSlider>
#include <QUndoStack>
#include <QVBoxLayout>

#include <functional>

namespace {
// Scale rows above the sliders; the empty cells only space the texts out.
const char* const angle_scale[10] = {"0°", "", "", "60°", "", "", "120°", "", "", "180°"};
// The macro only marks a text for translation; scale_row looks it up at run time through
// UIComponents::tr, so the context named here has to stay that class.
const char* const speed_scale[9] = {
    QT_TRANSLATE_NOOP("UIComponents", "1°/с"),  "", QT_TRANSLATE_NOOP("UIComponents", "25°/с"), "",
    QT_TRANSLATE_NOOP("UIComponents", "50°/с"), "", QT_TRANSLATE_NOOP("UIComponents", "75°/с"), "",
    QT_TRANSLATE_NOOP("UIComponents", "100°/с")};

// The servo rows start under the column titles; a free row parts them from the delay, and the
// command controls follow.
constexpr int first_servo_row = 4;
// For N servos the sliders take rows 4 to 3 + N, row 4 + N stays free and the delay comes at 5 +
// N. Six servos, for example, would give the delay row 11, the commands row 12 and the picture row
// 14.
constexpr int delay_row = first_servo_row + servo_count + 1;
constexpr int commands_row = delay_row + 1;
constexpr int picture_row = commands_row + 2;

// Makes one label per text, empty ones included, since the number of cells sets the spacing. The
// labels have no parent yet; they get one when the finished layout is installed on the window.
template <std::size_t N> QHBoxLayout* scale_row(const char* const (&texts)[N], Wordings& wordings) {
    auto* row = new QHBoxLayout;
    for (const char* text : texts) {
        auto* label = new QLabel;
        // Holds the pointer to the text, not a copy, so the texts must outlive wordings; the
        // constant arrays above do.
        wordings.add([label, text] { label->setText(UIComponents::tr(text)); });
        row->addWidget(label);
    }
    return row;
}

// Tab goes through the grid as it reads, row by row and left to right, whatever order the cells
// were filled in.
void order_tabs(QGridLayout* layout) {
    // Works in two steps: first gather the widgets that Tab can reach, in reading order, then
    // chain neighbours together.
    QList<QWidget*> widgets;
    QList<QLayoutItem*> seen;
    // Calls itself for nested layouts, which is how a slider inside its angle or speed block is
    // found; a plain lambda could not name itself, hence std::function. Labels take no Tab focus
    // by default and drop out here.
    const std::function<void(QLayoutItem*)> collect = [&](QLayoutItem* item) {
        if (QWidget* widget = item->widget()) {
            if (widget->focusPolicy() & Qt::TabFocus)
                widgets << widget;
        } else if (QLayout* inner = item->layout()) {
            // Inside a nested layout the order is that in which its items were added.
            for (int i = 0; i < inner->count(); ++i)
                collect(inner->itemAt(i));
        }
    };
    // Asks for the cells by position because the layout's own item order is the order of filling:
    // the connect button, for instance, is added before the upload button but sits a row below it.
    for (int row = 0; row < layout->rowCount(); ++row) {
        for (int column = 0; column < layout->columnCount(); ++column) {
            QLayoutItem* item = layout->itemAtPosition(row, column);
            // A widget that spans cells comes once.
            if (!item || seen.contains(item))
                continue;
            // Compares layout items, not widgets, so a nested layout that spanned several cells
            // would also be walked just once.
            seen << item;
            collect(item);
        }
    }
    // Each call puts the second widget right after the first: A, B, C become the pairs A-B and
    // B-C. With fewer than two widgets the loop does nothing.
    for (int i = 1; i < widgets.size(); ++i)
        QWidget::setTabOrder(widgets.at(i - 1), widgets.at(i));
}

// The entry chosen last time, where the selector still lists it; otherwise it starts as it is.
void preselect(QComboBox* selector, const QString& remembered) {
    // findText gives -1 when no entry matches, so a board or port that is no longer listed leaves
    // the selector alone.
    const int index = remembered.isEmpty() ? -1 : selector->findText(remembered);
    if (index >= 0)
        selector->setCurrentIndex(index);
}

// Always builds a ServoSlider, though it returns the base type; create_servo_controls and
// apply_calibration rely on that when they cast an angle slider back to reach set_limits.
QSlider* make_slider(int minimum, int maximum, int value, int tick_interval) {
    auto* slider = new ServoSlider(Qt::Horizontal);
    // The range comes before the value, because a slider cuts its value to the range it has: under
    // the default 0 to 99 an angle of 180 would end up as 99.
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setTickInterval(tick_interval);
    return slider;
}
} // namespace

// The window must have created its handlers, managers, editor and uploader before this runs:
// init_ui reads them through parent at once and connects to them.
UIComponents::UIComponents(ServoControllerApp* parent)
    : base_dir(platform::resource_base_dir()),
      logo(platform::resource_path(QStringLiteral("media/images/logo.svg"))), parent(parent) {
    init_ui();
}

// Lays out the window from top to bottom, but in an order set by what each step needs from the
// earlier ones.
void UIComponents::init_ui() {
    ServoControllerApp* window = parent;
    wordings.add([window] { window->setWindowTitle(tr("Менеджер Сервоприводов")); });
    parent->setWindowIcon(QIcon(logo));
    parent->setGeometry(100, 100, 910, 700);
    WindowFit::keep_on_screen(parent);

    auto* main_layout = new QVBoxLayout;
    // Comes before the command list is built: it fills command_actions and commands_menu, and
    // connect_command_listbox copies both.
    create_menu(main_layout);

    auto* layout = new QGridLayout;
    // The list as it is now; fill_port_combobox reads this member and does not ask for the ports
    // itself.
    available_ports = parent->serial_handler->listed_ports();

    auto* board_label = new QLabel;
    layout->addWidget(board_label, 0, 0);
    board_combobox = new QComboBox;
    wordings.add([board_label, board = board_combobox] {
        board_label->setText(tr("Выберите плату:"));
        // Qt on Linux names a selector by its current entry and the label it is the buddy of.
        board->setAccessibleName(tr("Плата"));
    });
    board_label->setBuddy(board_combobox);
    // Filled before preselect, which can only choose among entries already there.
    board_combobox->addItems(parent->board_manager->get_board_options());
    preselect(board_combobox, SettingsManager::remembered_board());
    layout->addWidget(board_combobox, 0, 1);

    auto* port_label = new QLabel;
    layout->addWidget(port_label, 1, 0);
    port_combobox = new QComboBox;
    wordings.add([port_label, port = port_combobox] {
        port_label->setText(tr("Выберите COM порт:"));
        port->setAccessibleName(tr("Порт"));
    });
    port_label->setBuddy(port_combobox);
    // Filling ends by choosing the first entry, so the remembered port has to be chosen after it,
    // or the choice would be lost.
    fill_port_combobox();
    preselect(port_combobox, SettingsManager::remembered_port());
    layout->addWidget(port_combobox, 1, 1);

    connect_button = new QPushButton;
    wordings.add([button = connect_button] { button->setText(tr("Подключиться")); });
    QObject::connect(connect_button, &QPushButton::clicked, parent->serial_handler.get(),
                     &SerialHandler::connect_port);
    layout->addWidget(connect_button, 1, 3);

    upload_button = new QPushButton;
    wordings.add([button = upload_button] { button->setText(tr("Загрузить прошивку")); });
    FirmwareUploader* uploader = parent->firmware_uploader.get();
    // The lambda drops the button's checked flag and calls upload_firmware without arguments; with
    // the window as context, the connection ends when the window does.
    QObject::connect(upload_button, &QPushButton::clicked, parent,
                     [uploader] { uploader->upload_firmware(); });
    layout->addWidget(upload_button, 0, 3);

    auto* refresh_button = new QPushButton;
    wordings.add([refresh_button] { refresh_button->setText(tr("Обновить порты")); });
    QObject::connect(refresh_button, &QPushButton::clicked, parent->serial_handler.get(),
                     &SerialHandler::refresh_ports);
    layout->addWidget(refresh_button, 1, 2);

    connection_label = new QLabel;
    // Given as a function rather than a finished string, so that the status can be worded again
    // when the language changes.
    connection.say([] { return tr("Нет соединения"); });
    connection.attach(connection_label);
    layout->addWidget(connection_label, 2, 0, 1, 4);
    // Each change of the connection's state re-evaluates the two buttons that make sense only with
    // a real board.
    QObject::connect(parent->serial_handler.get(), &SerialHandler::state_changed, parent,
                     [this] { follow_simulation(); });

    angel_label = new QLabel;
    layout->addWidget(angel_label, 3, 1);
    speed_label = new QLabel;
    layout->addWidget(speed_label, 3, 2);

    auto* delay_label = new QLabel;
    layout->addWidget(delay_label, delay_row, 0);
    delay_entry = new QLineEdit(QStringLiteral("500"));
    wordings.add([angel = angel_label, speed = speed_label, delay_label, delay = delay_entry] {
        angel->setText(tr("Угол поворота"));
        speed->setText(tr("Скорость"));
        delay_label->setText(tr("Задержка (мс):"));
        delay->setAccessibleName(tr("Задержка (мс)"));
    });
    layout->addWidget(delay_entry, delay_row, 1);

    // The sliders come first: create_commands_controls ends in connect_arm_view, which copies the
    // list of angle sliders and reads one per channel straight away. With the calls swapped, that
    // list would still be empty.
    create_servo_controls(layout);
    create_commands_controls(layout);

    main_layout->addLayout(layout);
    // Installing the layout makes the window the parent of the widgets placed in it.
    parent->setLayout(main_layout);
    // Only once the widgets share the window.
    order_tabs(layout);
    // Runs the functions registered above, now that every widget they name exists.
    wordings.apply();
}

// Sets both the buttons and their tooltips from the handler's present state, so it can be called
// at any time and as often as needed. The tooltips are not in wordings, since their text depends
// on that state; retranslate calls this to word them anew. An empty string removes a tooltip.
void UIComponents::follow_simulation() {
    const bool simulated = parent->serial_handler->state().simulated;
    connect_button->setEnabled(!simulated);
    upload_button->setEnabled(!simulated);
    connect_button->setToolTip(simulated ? tr("Недоступно без платы: снимите «Без платы» в меню "
                                              "«Воспроизведение», чтобы подключиться к плате.")
                                         : QString());
    upload_button->setToolTip(simulated ? tr("Недоступно без платы: снимите «Без платы» в меню "
                                             "«Воспроизведение», чтобы загрузить прошивку.")
                                        : QString());
}

// Appends to the selector without clearing it, so a refill must start from an empty one.
void UIComponents::fill_port_combobox() {
    port_combobox->addItems(available_ports);
    for (int i = 0; i < available_ports.size(); ++i) {
        // The port's place in available_ports serves as its index in the selector too, which holds
        // only if the selector was empty at the start.
        port_combobox->setItemData(i, parent->serial_handler->port_tooltip(available_ports.at(i)),
                                   Qt::ToolTipRole);
    }
    if (available_ports.isEmpty())
        port_combobox->addItem(no_ports_text());
    // Index 0 is the first port or, without ports, the placeholder, so something is always shown.
    port_combobox->setCurrentIndex(0);
}

// Kept in one place because the same text is both shown by fill_port_combobox and compared by
// is_port_chosen.
QString UIComponents::no_ports_text() {
    return tr("Нет доступных портов");
}

// The placeholder is an ordinary entry of the selector and can be told from a port only by its
// text. "COM3" gives true; the placeholder and an empty string give false.
bool UIComponents::is_port_chosen(const QString& port) {
    return !port.isEmpty() && port != no_ports_text();
}

// Builds the menu bar and, along the way, stores the actions that other code needs later:
// command_actions for the command list, the check items and the language items as members. Actions
// without such a field are reached only through their menu.
void UIComponents::create_menu(QVBoxLayout* main_layout) {
    auto* menu_bar = new QMenuBar(parent);
    CommandManager* command_manager = parent->command_manager.get();
    CommandEditor* editor = parent->command_editor.get();
    CommandActions& actions = command_actions;
    // text must be a literal marked with QT_TR_NOOP at the call: the pointer is kept and
    // translated each time the wording runs. An empty list of keys means no shortcut. The window
    // owns the action, but it still has to be added to a menu or a widget for its shortcut to
    // work.
    const auto make_action = [this](const char* text, const QList<QKeySequence>& keys) {
        auto* action = new QAction(parent);
        action->setShortcuts(keys);
        wordings.add([action, text] { action->setText(tr(text)); });
        return action;
    };
    // Adds to the bar if one is given, otherwise to the menu; exactly one of the two is passed,
    // the other being null.
    const auto add_menu = [this](QMenu* into_bar_or_menu, QMenuBar* bar, const char* title) {
        QMenu* menu = bar ? bar->addMenu(QString()) : into_bar_or_menu->addMenu(QString());
        wordings.add([menu, title] { menu->setTitle(tr(title)); });
        return menu;
    };

    QMenu* playback_menu = add_menu(nullptr, menu_bar, QT_TR_NOOP("Воспроизведение"));
    actions.play_from =
        make_action(QT_TR_NOOP("Воспроизвести с выбранной"), {QKeySequence(Qt::CTRL + Qt::Key_P)});
    QObject::connect(actions.play_from, &QAction::triggered, command_manager,
                     &CommandManager::play_from_selected);
    playback_menu->addAction(actions.play_from);
    // Not kept in command_actions, so the enabling done for the command list never touches it and
    // Escape does not depend on a selection.
    auto* stop_action =
        make_action(QT_TR_NOOP("Остановить воспроизведение"), {QKeySequence(Qt::Key_Escape)});
    QObject::connect(stop_action, &QAction::triggered, parent->playback_stop.get(),
                     &PlaybackStop::stop_playback);
    playback_menu->addAction(stop_action);
    playback_menu->addSeparator();
    actions.loop = make_action(QT_TR_NOOP("По кругу"), {});
    actions.loop->setCheckable(true);
    // As the user left it; set before the handler is connected, so building stores nothing.
    actions.loop->setChecked(SettingsManager::remembered_loop());
    // Copied by hand, because setChecked above ran before the connection and so told the manager
    // nothing.
    command_manager->loop_playback = actions.loop->isChecked();
    QObject::connect(actions.loop, &QAction::toggled, command_manager,
                     &CommandManager::set_loop_playback);
    playback_menu->addAction(actions.loop);
    // As the user left it; the window turns the simulation on once it stands.
    without_board_action = make_action(QT_TR_NOOP("Без платы"), {});
    without_board_action->setCheckable(true);
    without_board_action->setChecked(SettingsManager::remembered_without_board());
    QObject::connect(without_board_action, &QAction::toggled, parent->serial_handler.get(),
                     &SerialHandler::use_simulated_board);
    playback_menu->addAction(without_board_action);
    ServoHandler* servo_handler = parent->servo_handler.get();
    smooth_motion_action = make_action(QT_TR_NOOP("Плавное движение"), {});
    smooth_motion_action->setCheckable(true);
    smooth_motion_action->setChecked(SettingsManager::remembered_smooth_motion());
    // Same pattern as the loop item: the handler gets the stored value directly, and later changes
    // through the signal.
    servo_handler->smooth_motion = smooth_motion_action->isChecked();
    QObject::connect(smooth_motion_action, &QAction::toggled, servo_handler,
                     &ServoHandler::set_smooth_motion);
    playback_menu->addAction(smooth_motion_action);
    calibration_action = make_action(QT_TR_NOOP("Настройка сервоприводов…"), {});
    QObject::connect(calibration_action, &QAction::triggered, parent,
                     [this] { show_calibration_dialog(); });
    playback_menu->addAction(calibration_action);

    commands_menu = add_menu(nullptr, menu_bar, QT_TR_NOOP("Команды"));
    // field is a reference into command_actions, so the new action is stored there as well as put
    // in the menu. The calls below therefore also fix the order of the menu's entries.
    const auto add_file_action = [&](QAction*& field, const char* text, const QKeySequence& key,
                                     void (CommandManager::*slot)()) {
        field = make_action(text, {key});
        QObject::connect(field, &QAction::triggered, command_manager, slot);
        commands_menu->addAction(field);
    };
    add_file_action(actions.open, QT_TR_NOOP("Открыть…"), QKeySequence(Qt::CTRL + Qt::Key_O),
                    &CommandManager::open_commands);
    add_file_action(actions.save, QT_TR_NOOP("Сохранить"), QKeySequence(Qt::CTRL + Qt::Key_S),
                    &CommandManager::save_commands);
    add_file_action(actions.save_as, QT_TR_NOOP("Сохранить как…"),
                    QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S),
                    &CommandManager::save_commands_as);
    // Nested in the commands menu, so it also appears when that menu opens over the command list.
    examples_menu = add_menu(commands_menu, nullptr, QT_TR_NOOP("Примеры"));
    const std::vector<CommandExamples::Example>& examples = CommandExamples::all();
    for (std::size_t i = 0; i < examples.size(); ++i) {
        QAction* example = examples_menu->addAction(QString());
        // Translated through CommandExamples::tr, as the names belong to that class's translation
        // context and not to this one.
        wordings.add([example, source = examples[i].source] {
            example->setText(CommandExamples::tr(source));
        });
        // Hands on the example's index, not the example, so the order of CommandExamples::all()
        // must be the one open_example counts by.
        QObject::connect(example, &QAction::triggered, command_manager,
                         [command_manager, i] { command_manager->open_example(int(i)); });
    }
    commands_menu->addSeparator();
    // Twin of add_file_action for slots of the editor, with a list of keys because some commands
    // have two.
    const auto add_command_action = [&](QAction*& field, const char* text,
                                        const QList<QKeySequence>& keys,
                                        void (CommandEditor::*slot)()) {
        field = make_action(text, keys);
        QObject::connect(field, &QAction::triggered, editor, slot);
        commands_menu->addAction(field);
    };
    add_command_action(actions.insert, QT_TR_NOOP("Вставить после выбранной"),
                       {QKeySequence(Qt::Key_Insert)}, &CommandEditor::insert_after_selected);
    add_command_action(actions.replace, QT_TR_NOOP("Заменить выбранную"),
                       {QKeySequence(Qt::CTRL + Qt::Key_R)}, &CommandEditor::replace_selected);
    add_command_action(actions.duplicate, QT_TR_NOOP("Дублировать"),
                       {QKeySequence(Qt::CTRL + Qt::Key_D)}, &CommandEditor::duplicate_selected);
    commands_menu->addSeparator();
    add_command_action(actions.move_up, QT_TR_NOOP("Переместить вверх"),
                       {QKeySequence(Qt::CTRL + Qt::Key_Up)}, &CommandEditor::move_up);
    add_command_action(actions.move_down, QT_TR_NOOP("Переместить вниз"),
                       {QKeySequence(Qt::CTRL + Qt::Key_Down)}, &CommandEditor::move_down);
    commands_menu->addSeparator();
    // Qt tells the keypad's Enter from the main Return key, so both are listed.
    add_command_action(actions.pose, QT_TR_NOOP("Позу в ползунки"),
                       {QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_Return)},
                       &CommandEditor::pose_to_sliders);
    // Enter belongs to the list: in the delay field or on a button it does what it does there.
    actions.pose->setShortcutContext(Qt::WidgetShortcut);
    commands_menu->addSeparator();
    add_command_action(actions.undo, QT_TR_NOOP("Отменить"), {QKeySequence(Qt::CTRL + Qt::Key_Z)},
                       &CommandEditor::undo);
    add_command_action(
        actions.redo, QT_TR_NOOP("Повторить"),
        {QKeySequence(Qt::CTRL + Qt::Key_Y), QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_Z)},
        &CommandEditor::redo);
    // Del belongs to the list too; it is "Удалить команду", so it stays out of the menu.
    actions.remove = make_action(QT_TR_NOOP("Удалить команду"), {QKeySequence(Qt::Key_Delete)});
    // With this context the key works only while a widget that carries the action has the focus;
    // connect_command_listbox adds it to the list for that.
    actions.remove->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(actions.remove, &QAction::triggered, command_manager,
                     &CommandManager::delete_command);

    QMenu* help_menu = add_menu(nullptr, menu_bar, QT_TR_NOOP("Справка"));

    auto* guide_action =
        make_action(QT_TR_NOOP("Руководство пользователя"), {QKeySequence(Qt::Key_F1)});
    QObject::connect(guide_action, &QAction::triggered, parent, [] { GuideWindow::show_guide(); });
    help_menu->addAction(guide_action);
    help_menu->addSeparator();

    auto* company_action = make_action(QT_TR_NOOP("О компании"), {});
    QObject::connect(company_action, &QAction::triggered, parent,
                     &ServoControllerApp::show_company_info);
    help_menu->addAction(company_action);

    auto* program_action = make_action(QT_TR_NOOP("О программе"), {});
    QObject::connect(program_action, &QAction::triggered, parent,
                     &ServoControllerApp::show_program_info);
    help_menu->addAction(program_action);
    create_language_menu(help_menu);

    // Set as the layout's menu bar rather than added as an item, which keeps it above the grid and
    // out of the grid's cells.
    main_layout->setMenuBar(menu_bar);
}

// Words the standing window again after a change of language. wordings covers the fixed texts; the
// tooltips, the two status lines and the command list's records depend on state, so each is
// refreshed by its own call.
void UIComponents::retranslate() {
    wordings.apply();
    follow_simulation();
    connection.retranslate();
    message.retranslate();
    // Keeps the ticks true whichever way the language was changed. setChecked does not emit
    // triggered, the signal the language items listen to, so this cannot start another change of
    // language.
    russian_action->setChecked(ProgramLanguage::current() == ProgramLanguage::Language::russian);
    english_action->setChecked(ProgramLanguage::current() == ProgramLanguage::Language::english);
    parent->command_manager->retranslate_items();
}

// The two names are set directly and not through wordings, so they read the same under either
// language.
void UIComponents::create_language_menu(QMenu* help_menu) {
    help_menu->addSeparator();
    // Both languages in its title and each in its own, so that a reader of either finds the way.
    QMenu* language_menu = help_menu->addMenu(QStringLiteral("Язык / Language"));
    // A QActionGroup is exclusive by default: ticking one language unticks the other.
    auto* group = new QActionGroup(language_menu);
    const auto add_language = [&](const QString& name, ProgramLanguage::Language language) {
        QAction* action = language_menu->addAction(name);
        action->setCheckable(true);
        action->setChecked(ProgramLanguage::current() == language);
        action->setActionGroup(group);
        // Stored only when apply reports success, so a language that could not be applied is not
        // remembered for the next start.
        QObject::connect(action, &QAction::triggered, parent, [language] {
            if (ProgramLanguage::apply(language))
                SettingsManager::remember_language(ProgramLanguage::code(language));
        });
        return action;
    };
    russian_action = add_language(QStringLiteral("Русский"), ProgramLanguage::Language::russian);
    english_action = add_language(QStringLiteral("English"), ProgramLanguage::Language::english);
}

// Builds one row per servo: name, angle block, speed block. The position in angle_sliders and
// speed_sliders is the channel number, and the rest of the class indexes them that way, so both
// lists are cleared here and filled strictly in step.
void UIComponents::create_servo_controls(QGridLayout* layout) {
    angle_sliders.clear();
    speed_sliders.clear();
    ServoHandler* servo_handler = parent->servo_handler.get();
    for (int i = 0; i < servo_count; ++i) {
        const char* name = servo_names[i];
        auto* name_label = new QLabel;
        layout->addWidget(name_label, first_servo_row + i, 0);

        auto* angle_block = new QVBoxLayout;
        angle_block->addLayout(scale_row(angle_scale, wordings));
        // Range and value are set before the handler is connected, so building sends nothing.
        auto* angle_slider =
            static_cast<ServoSlider*>(make_slider(0, 180, servo_handler->target_angles.at(i), 60));
        // The slider keeps the full 0 to 180 scale, while the calibration's limits narrow what it
        // may be set to. This too comes before the connection, since limits can move the value.
        const ServoCalibration& calibration = servo_handler->calibration.at(std::size_t(i));
        angle_slider->set_limits(calibration.minimum, calibration.maximum);
        QObject::connect(angle_slider, &QSlider::valueChanged, servo_handler,
                         [this, servo_handler, i](int value) {
                             // A line to a servo takes angle and speed together, so the one that
                             // did not move is read from its slider. Moving channel 2 to 90 with
                             // its speed at 50 calls update_servo(2, 90, 50). The speed slider is
                             // looked up when the signal comes, as it does not exist yet when this
                             // is connected.
                             servo_handler->update_servo(i, value, speed_sliders.at(i)->value());
                         });
        angle_block->addWidget(angle_slider);
        layout->addLayout(angle_block, first_servo_row + i, 1);

        auto* speed_block = new QVBoxLayout;
        speed_block->addLayout(scale_row(speed_scale, wordings));
        // The lowest speed is 1, not 0.
        QSlider* speed_slider = make_slider(1, 100, servo_handler->target_speeds.at(i), 25);
        wordings.add([name_label, name, angle_slider, speed_slider] {
            name_label->setText(servo_text(name));
            // A screen reader would say only "slider" and the value.
            angle_slider->setAccessibleName(tr("%1, угол").arg(servo_text(name)));
            speed_slider->setAccessibleName(tr("%1, скорость").arg(servo_text(name)));
        });
        QObject::connect(speed_slider, &QSlider::valueChanged, servo_handler,
                         [this, servo_handler, i](int value) {
                             // Mirror of the angle handler: the new speed goes out with the angle
                             // the slider shows now.
                             servo_handler->update_servo(i, angle_sliders.at(i)->value(), value);
                         });
        speed_block->addWidget(speed_slider);
        layout->addLayout(speed_block, first_servo_row + i, 2);

        // Appended last in the pass, once both sliders are complete; from here on the two handlers
        // can find each other's slider at index i.
        angle_sliders.append(angle_slider);
        speed_sliders.append(speed_slider);
    }
}

// Adds the command buttons, the list, the message line and the arm view. Here the list is
// connected before the view, and connect_arm_view depends on that order.
void UIComponents::create_commands_controls(QGridLayout* layout) {
    CommandManager* command_manager = parent->command_manager.get();

    auto* add_button = new QPushButton;
    wordings.add([add_button] { add_button->setText(tr("Добавить команду")); });
    QObject::connect(add_button, &QPushButton::clicked, command_manager,
                     &CommandManager::add_command);
    layout->addWidget(add_button, commands_row, 0);

    auto* delete_button = new QPushButton;
    wordings.add([delete_button] { delete_button->setText(tr("Удалить команду")); });
    QObject::connect(delete_button, &QPushButton::clicked, command_manager,
                     &CommandManager::delete_command);
    layout->addWidget(delete_button, commands_row, 1);

    command_listbox = new QListWidget;
    wordings.add([list = command_listbox] { list->setAccessibleName(tr("Команды")); });
    // Laid out a batch at a time between events, so a long loaded list does not freeze the window.
    command_listbox->setLayoutMode(QListView::Batched);
    // A record's text is wider than the list at the window's usual size: it wraps onto a second
    // line instead of being cut, and follows the list's width.
    command_listbox->setWordWrap(true);
    command_listbox->setResizeMode(QListView::Adjust);
    // With no sideways scrolling, the visible width is what the records wrap to.
    command_listbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(command_listbox, commands_row + 1, 0, 2, 2);
    // Needs command_listbox from above and the actions and menu from create_menu.
    connect_command_listbox();

    auto* step_button = new QPushButton;
    wordings.add([step_button] { step_button->setText(tr("Пошаговое воспроизведение")); });
    QObject::connect(step_button, &QPushButton::clicked, command_manager,
                     &CommandManager::step_play);
    layout->addWidget(step_button, commands_row, 2);

    auto* auto_button = new QPushButton;
    wordings.add([auto_button] { auto_button->setText(tr("Автоматическое воспроизведение")); });
    QObject::connect(auto_button, &QPushButton::clicked, command_manager,
                     &CommandManager::auto_play);
    layout->addWidget(auto_button, commands_row, 3);

    auto* save_button = new QPushButton;
    wordings.add([save_button] { save_button->setText(tr("Сохранить команды в файл")); });
    QObject::connect(save_button, &QPushButton::clicked, command_manager,
                     &CommandManager::save_command);
    // The two file buttons stand in the free column beside the first two servo rows, not with the
    // other command buttons.
    layout->addWidget(save_button, first_servo_row, 3);

    auto* load_button = new QPushButton;
    wordings.add([load_button] { load_button->setText(tr("Загрузить команды из файла")); });
    QObject::connect(load_button, &QPushButton::clicked, command_manager,
                     &CommandManager::load_command);
    layout->addWidget(load_button, first_servo_row + 1, 3);

    message_label = new QLabel;
    message.attach(message_label);
    layout->addWidget(message_label, commands_row + 1, 2, 1, 3);
    // The picture has a row of its own below the message's line, beside the list, which spans
    // both rows: nothing is drawn over the message, and the extra height goes to the picture.
    arm_view = new ArmView;
    layout->addWidget(arm_view, picture_row, 2, 1, 3);
    layout->setRowStretch(picture_row, 1);
    // Last, as it reads the sliders, the list and the view itself.
    connect_arm_view();
}

// Blocks in exec until the dialog is closed. The values go to the servos only if it was accepted;
// on cancel nothing is applied here.
void UIComponents::show_calibration_dialog() {
    CalibrationDialog dialog(parent->servo_handler->calibration, parent);
    if (dialog.exec() == QDialog::Accepted)
        apply_calibration(dialog.values());
}

// Puts a new calibration in force: first in the handler, then in the sliders, then in the view.
// The handler must come first, because a slider pushed by its new limits sends its line at once
// through update_servo.
void UIComponents::apply_calibration(const ServoCalibrations& servos) {
    ServoHandler* servo_handler = parent->servo_handler.get();
    // Several sliders may move at once: a missing link warns once.
    servo_handler->hold_warnings();
    const std::array<bool, servo_count> turned = servo_handler->set_calibration(servos);
    for (int channel = 0; channel < angle_sliders.size(); ++channel) {
        auto* slider = static_cast<ServoSlider*>(angle_sliders.at(channel));
        const ServoCalibration& servo = servos.at(std::size_t(channel));
        // Taken before set_limits, to tell afterwards whether the limits moved the slider. If new
        // limits push it from 170 to 150, the signal has already sent 150; if it stays at 90 but
        // the channel is marked in turned, the same angle has to be sent again.
        const int before = slider->value();
        slider->set_limits(servo.minimum, servo.maximum);
        // A slider that moved has sent its line already, with the new trim and direction.
        if (turned.at(std::size_t(channel)) && slider->value() == before)
            servo_handler->resend_target(channel);
    }
    // Pairs with hold_warnings above; a return added in between would leave the warnings held.
    servo_handler->release_warnings();
    arm_view->set_ranges(servos);
}

// Feeds the view from three sources: the sliders, the board and the selected record. The first two
// are shown once right away; the preview waits for the first change in the list or its selection.
void UIComponents::connect_arm_view() {
    ArmView* view = arm_view;
    // A copy of the list, held by the lambda below; it stays right because the sliders are not
    // replaced after the build.
    const QList<QSlider*> sliders = angle_sliders;
    // Reads all channels whichever slider moved, as the view takes a whole pose at a time.
    const auto show_sliders = [view, sliders] {
        ServoValues angles{};
        for (int channel = 0; channel < servo_count; ++channel)
            angles.at(std::size_t(channel)) = sliders.at(channel)->value();
        view->set_sliders(angles);
    };
    for (QSlider* slider : sliders)
        QObject::connect(slider, &QSlider::valueChanged, view, show_sliders);
    show_sliders();

    const ServoHandler* servo_handler = parent->servo_handler.get();
    const SerialHandler* serial_handler = parent->serial_handler.get();
    // Under "Без платы" the board's pose is where the simulated servos stand at the moment.
    const auto show_board = [view, servo_handler, serial_handler] {
        // Everything is read afresh on each call, so one function can serve all three signals
        // below, whichever comes first.
        const bool simulated = serial_handler->state().simulated;
        view->set_simulated(simulated);
        view->set_board(simulated ? servo_handler->simulated_pose() : servo_handler->board_pose(),
                        serial_handler->state().is_open(), servo_handler->held);
    };
    QObject::connect(servo_handler, &ServoHandler::board_pose_changed, view, show_board);
    QObject::connect(serial_handler, &SerialHandler::state_changed, view, show_board);
    // Lets the drawing follow the simulated servos while they are still on their way.
    QObject::connect(serial_handler, &SerialHandler::simulated_moved, view, show_board);
    show_board();
    view->set_ranges(servo_handler->calibration);

    QListWidget* listbox = command_listbox;
    CommandManager* command_manager = parent->command_manager.get();
    const auto show_selected = [view, listbox, command_manager] {
        // Negative when nothing is selected. The widget and command_list are changed one after the
        // other, so a signal may come while a row has no record yet; with three records, row 3
        // clears the preview instead of reaching past the end.
        const int row = CommandEditor::selected_row(listbox);
        const std::vector<CommandRecord>& list = command_manager->command_list;
        if (row < 0 || std::size_t(row) >= list.size())
            view->set_preview(std::nullopt);
        else
            view->set_preview(list.at(std::size_t(row)).angles, row + 1);
    };
    // The list, gone with the window's widgets, empties its model as it goes: the list's
    // records, gone before the widgets, end these connections first.
    QObject::connect(listbox, &QListWidget::itemSelectionChanged, command_manager, show_selected);
    QAbstractItemModel* model = listbox->model();
    // A record replaced or moved under the selection changes what it shows.
    QObject::connect(model, &QAbstractItemModel::dataChanged, command_manager, show_selected);
    QObject::connect(model, &QAbstractItemModel::modelReset, command_manager, show_selected);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, command_manager, show_selected);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, command_manager, show_selected);
    // connect_command_listbox connected the editor to this signal earlier, and Qt calls slots in
    // the order they were connected. After a drag the editor has therefore already moved the
    // record when the preview reads it.
    QObject::connect(model, &QAbstractItemModel::rowsMoved, command_manager, show_selected);
}

// Gives the command list its dragging, keys, double click and context menu, and keeps the actions'
// enabled state up to date. It must run after create_menu.
void UIComponents::connect_command_listbox() {
    QListWidget* listbox = command_listbox;
    CommandEditor* editor = parent->command_editor.get();
    // A copy of the pointers as they are now, so all the actions used below must have been created
    // already.
    const CommandActions actions = command_actions;

    // A drag moves the item within the list, as "Переместить вверх" and "вниз" do.
    listbox->setDragDropMode(QAbstractItemView::InternalMove);
    // Makes a drop move the item; a copy would leave the widget with a row more than there are
    // records.
    listbox->setDefaultDropAction(Qt::MoveAction);
    // The widget has moved its item when this comes; the editor makes the list follow.
    QObject::connect(listbox->model(), &QAbstractItemModel::rowsMoved, editor,
                     [editor](const QModelIndex&, int start, int, const QModelIndex&, int row) {
                         // Qt gives the destination as it was counted before the move, so going
                         // down it is one too high once the item has left its old place. Dragging
                         // row 1 below row 3 reports 4 and becomes 3; dragging row 3 above row 1
                         // reports 1 and stays 1.
                         editor->follow_drag(start, row > start ? row - 1 : row);
                     });

    // Adding the actions to the list is what makes their widget shortcuts work there; Del in
    // particular has no other widget to act from.
    listbox->addAction(actions.pose);
    listbox->addAction(actions.remove);
    QObject::connect(listbox, &QListWidget::itemDoubleClicked, actions.pose, &QAction::trigger);
    // Opens the very menu of the bar, so both places offer the same entries in the same state. The
    // position comes in the viewport's coordinates, hence the mapping through the viewport and not
    // the list.
    listbox->setContextMenuPolicy(Qt::CustomContextMenu);
    QMenu* menu = commands_menu;
    QObject::connect(
        listbox, &QWidget::customContextMenuRequested, menu,
        [menu, listbox](const QPoint& at) { menu->exec(listbox->viewport()->mapToGlobal(at)); });

    // Each action is enabled exactly when it can act. The widgets and the stack are all it
    // reads, and the editor, gone before the widgets, ends the connections.
    QUndoStack* stack = editor->undo_stack;
    // With three records, row 0 allows moving down only, row 2 up only, and -1 turns off whatever
    // needs a selection. Undo and redo depend on the stack alone. Removal looks at the current row
    // instead, which may exist without being selected. The insert action is not touched and stays
    // enabled.
    const auto enable = [actions, listbox, stack] {
        const int row = CommandEditor::selected_row(listbox);
        const int count = listbox->count();
        actions.play_from->setEnabled(row >= 0);
        actions.replace->setEnabled(row >= 0);
        actions.duplicate->setEnabled(row >= 0);
        actions.move_up->setEnabled(row > 0);
        actions.move_down->setEnabled(row >= 0 && row + 1 < count);
        actions.pose->setEnabled(row >= 0);
        actions.undo->setEnabled(stack->canUndo());
        actions.redo->setEnabled(stack->canRedo());
        actions.remove->setEnabled(listbox->currentRow() >= 0);
    };
    QObject::connect(listbox, &QListWidget::itemSelectionChanged, editor, enable);
    // Needed beside the selection signal, because the current row can change while the selection
    // stays.
    QObject::connect(listbox, &QListWidget::currentRowChanged, editor, enable);
    QAbstractItemModel* model = listbox->model();
    // The number and order of rows count too: a record added below the selected last one makes
    // moving down possible though the selection did not change.
    QObject::connect(model, &QAbstractItemModel::modelReset, editor, enable);
    QObject::connect(model, &QAbstractItemModel::rowsInserted, editor, enable);
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, editor, enable);
    QObject::connect(model, &QAbstractItemModel::rowsMoved, editor, enable);
    // The stack's index changes on a push, an undo and a redo, the moments at which the last two
    // questions can get a new answer.
    QObject::connect(stack, &QUndoStack::indexChanged, editor, enable);
    // Sets the starting state, since none of the signals need come before the user does something.
    enable();
}
