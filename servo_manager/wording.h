#pragma once
// Wording: a text formed when it is asked for, calling tr() itself with the values it captured,
// so that a text already shown can be formed again after a switch of language.

#include <QString>

#include <functional>

using Wording = std::function<QString()>;

// A text that comes from outside the program (the system's reason for a failed read, say):
// the same in every language.
inline Wording as_given(const QString& text) {
    return [text] { return text; };
}
