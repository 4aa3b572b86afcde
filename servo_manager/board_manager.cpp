#include "servo_manager/board_manager.h"

#include "servo_manager/platform.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>

#include <nlohmann/json.hpp>

namespace {
// Not QString::fromUtf8, which drops a leading U+FEFF: a name is shown as written, and two names
// that differ only by it must stay two.
QString from_std(const std::string& text) {
    constexpr int utf8_mib = 106;
    QTextCodec::ConverterState state(QTextCodec::IgnoreHeader);
    return QTextCodec::codecForMib(utf8_mib)->toUnicode(text.data(), static_cast<int>(text.size()),
                                                        &state);
}
} // namespace

BoardManager::BoardManager() {
    load_boards_from_json(platform::resource_path(QStringLiteral("boards.json")));
}

void BoardManager::load_boards_from_json(const QString& filename) {
    if (!QFileInfo::exists(filename)) {
        platform::print_line(tr("Файл %1 не найден!").arg(filename));
        return;
    }
    QString reason;
    std::optional<BoardCatalogue> catalogue;
    QFile file(filename);
    if (QFileInfo(filename).isDir()) {
        reason = tr("это каталог, а не файл");
    } else if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            reason = file.errorString();
        else
            catalogue = parse_boards(bytes, &reason);
        file.close();
    }
    // A file that cannot be used leaves no half of it behind: the selector is empty.
    available_board = catalogue ? std::move(*catalogue) : BoardCatalogue();
    load_error =
        catalogue ? QString() : tr("Не удалось прочитать список плат %1: %2").arg(filename, reason);
    if (!catalogue)
        platform::print_line(load_error);
}

QStringList BoardManager::get_board_options() const {
    QStringList names;
    for (const auto& board : available_board)
        names << board.first;
    return names;
}

std::optional<QString> BoardManager::find_fqbn(const QString& display_name) const {
    for (const auto& board : available_board) {
        if (board.first == display_name)
            return board.second;
    }
    return std::nullopt;
}

std::optional<BoardCatalogue> BoardManager::parse_boards(const QByteArray& bytes, QString* error) {
    const auto fail = [error](const QString& reason) -> std::optional<BoardCatalogue> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // The JSON reader would skip a byte-order mark; the file is plain UTF-8 without one.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return fail(tr("файл начинается с метки порядка байтов (BOM)"));

    // The reader takes a NUL byte for the end of the text and would accept what stands before it;
    // JSON has no place for one outside an escape.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        return fail(tr("неверный JSON: нулевой байт на позиции %1").arg(nul));

    nlohmann::ordered_json document;
    try {
        // ordered_json keeps the file's order; a repeated name keeps its first place and takes
        // the value given last.
        document =
            nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const nlohmann::json::exception& e) {
        std::string what = e.what();
        // Drop the library's "[json.exception.parse_error.101] " tag; the rest says where.
        const auto tag_end = what.find("] ");
        if (what.rfind("[json.exception.", 0) == 0 && tag_end != std::string::npos)
            what.erase(0, tag_end + 2);
        return fail(tr("неверный JSON: %1").arg(from_std(what)));
    }
    if (!document.is_object())
        return fail(tr("ожидался объект JSON"));

    BoardCatalogue catalogue;
    catalogue.reserve(document.size());
    for (const auto& member : document.items()) {
        const QString name = from_std(member.key());
        if (!member.value().is_string())
            return fail(tr("значение платы «%1» не строка").arg(name));
        catalogue.emplace_back(name, from_std(member.value().get_ref<const std::string&>()));
    }
    return catalogue;
}
