/*
 * Builds the start window from one card and opens the servo controller when the card's button is
 * pressed. init_ui registers the texts as functions in wordings; retranslate runs them, first
 * during construction and then whenever changeEvent sees a language change.
 * launch_controller_manager asks the WindowState registry for an open window before making one, so
 * a second press raises the first window.
 */
#include "launcher/kestrium.h"

#include "launcher/singleton.h"
#include "servo_manager/guide_window.h"
#include "servo_manager/platform.h"
#include "servo_manager/servo_controller_app.h"
#include "servo_manager/window_fit.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

// Marked for translation in the MainApp context but kept in Russian here; tr(textManagerServo)
// looks the translation up at run time, so the context must match the class's name.
const char* const textManagerServo =
    QT_TRANSLATE_NOOP("MainApp", "Управляет сервоприводами и сенсорами для роботов и устройств, "
                                 "обеспечивает управление углами и скоростью.");

MainApp::MainApp()
    : QWidget(nullptr), base_dir(platform::resource_base_dir()),
      logo(platform::resource_path(QStringLiteral("media/images/logo.svg"))) {
    init_ui();
}

void MainApp::init_ui() {
    wordings.add([this] { setWindowTitle(tr("Кестриум")); });
    setWindowIcon(QIcon(logo));
    resize(800, 400);
    WindowFit::keep_on_screen(this);

    auto* layout = new QHBoxLayout;
    const Card card = create_card(platform::resource_path(QStringLiteral("media/images/servo.png")),
                                  &MainApp::launch_controller_manager);
    layout->addWidget(card.widget);
    // The lambda copies the card's pointers, since card itself ends with init_ui.
    wordings.add([card] {
        card.title->setText(tr("Менеджер Сервоприводов"));
        card.description->setText(tr(textManagerServo));
        card.button->setText(tr("Запустить"));
    });
    retranslate();
    // Setting the layout makes the card a child of this window, which then deletes it.
    setLayout(layout);

    // F1 opens the guide here too, as in the controller's menu "Справка".
    auto* guide_key = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(guide_key, &QShortcut::activated, this, [] { GuideWindow::show_guide(); });
}

MainApp::Card MainApp::create_card(const QString& image_path,
                                   const std::function<void()>& on_click) {
    auto* card_layout = new QVBoxLayout;

    auto* image_label = new QLabel;
    // A missing picture gives a null pixmap, which scales to a null pixmap: nothing is shown.
    image_label->setPixmap(QPixmap(image_path).scaled(200, 150, Qt::KeepAspectRatio));
    image_label->setAlignment(Qt::AlignCenter);

    auto* title_label = new QLabel;
    title_label->setAlignment(Qt::AlignCenter);
    title_label->setFont(QFont(QStringLiteral("Arial"), 14, QFont::Bold));

    auto* description_label = new QLabel;
    description_label->setAlignment(Qt::AlignCenter);
    description_label->setWordWrap(true);

    auto* button = new QPushButton;
    // on_click is copied, because the reference may be to a temporary, as in init_ui, that is gone
    // before the first click.
    QObject::connect(button, &QPushButton::clicked, button, [on_click] { on_click(); });

    card_layout->addWidget(image_label);
    card_layout->addWidget(title_label);
    card_layout->addWidget(description_label);
    card_layout->addWidget(button);

    auto* made = new QWidget;
    made->setLayout(card_layout);
    return {made, image_label, title_label, description_label, button};
}

void MainApp::retranslate() {
    wordings.apply();
}

void MainApp::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void MainApp::launch_controller_manager() {
    WindowState& registry = WindowState::instance();
    // A window destroyed in the meantime reads as null from the registry's QPointer, and a new one
    // is made.
    if (ServoControllerApp* window = registry.get_window_instance()) {
        window->raise();
        window->activateWindow();
        platform::print_line(QStringLiteral("Servo Controller is already running."));
        return;
    }
    auto* window = new ServoControllerApp;
    window->show();
    // The registry's QPointer refers to the window without owning it.
    registry.set_window_instance(window);
    platform::print_line(QStringLiteral("Servo Controller launched."));
}
