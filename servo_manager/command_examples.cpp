/*
 * Serves a fixed table of example sequences and works out an entry's translated name or resource
 * path only when asked.
 */
#include "servo_manager/command_examples.h"

#include "servo_manager/platform.h"

const std::vector<CommandExamples::Example>& CommandExamples::all() {
    // Built once, at the first call; QT_TR_NOOP only marks the names for translation, so a later
    // change of language still reaches them through name().
    static const std::vector<Example> examples{
        {QT_TR_NOOP("Приветствие"), QStringLiteral("examples/wave.json")},
        {QT_TR_NOOP("Взять и положить"), QStringLiteral("examples/pick_and_place.json")},
        {QT_TR_NOOP("Кивок"), QStringLiteral("examples/nod.json")},
    };
    return examples;
}

QString CommandExamples::name(const Example& example) {
    return tr(example.source);
}

QString CommandExamples::path(const Example& example) {
    return platform::resource_path(example.file);
}
