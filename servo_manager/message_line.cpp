/*
 * Fills a label by calling the kept wording anew, so attach and say may come in either order.
 */
#include "servo_manager/message_line.h"

#include <QLabel>

#include <utility>

void MessageLine::attach(QLabel* shown) {
    label = shown;
    retranslate();
}

void MessageLine::say(Wording formed) {
    wording = std::move(formed);
    retranslate();
}

void MessageLine::retranslate() {
    if (label)
        label->setText(wording ? wording() : QString());
}

QString MessageLine::text() const {
    return label ? label->text() : QString();
}
