/*
 * An event filter on the whole application notices each QMessageBox as it is shown, records it in
 * boxes and schedules its answer after hold_ms, so code waiting in exec() goes on by itself.
 */
#include "support/box_answerer.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

BoxAnswerer::BoxAnswerer(int hold_ms) : hold_ms(hold_ms) {
    qApp->installEventFilter(this);
}

BoxAnswerer::~BoxAnswerer() {
    qApp->removeEventFilter(this);
}

QStringList BoxAnswerer::texts() const {
    QStringList out;
    for (const BoxRecord& box : boxes)
        out << box.text;
    return out;
}

bool BoxAnswerer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            BoxRecord record{box->windowTitle(), box->text(), box->icon(), box->detailedText()};
            boxes.append(record);
            // while_open may cause the box to be deleted, so afterwards it is reached only through
            // this guarded pointer.
            QPointer<QMessageBox> guard(box);
            // Answered from the box's own event loop, once it is running.
            QTimer::singleShot(hold_ms, box, [this, guard, record] {
                if (while_open)
                    while_open(record);
                if (guard)
                    guard->done(QMessageBox::Ok);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
