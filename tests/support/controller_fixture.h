#pragma once
// Builds controller windows for tests: resources from the source tree, a chosen port listing.

#include "servo_manager/servo_controller_app.h"

#include <QStringList>

#include <memory>

// Resources (pictures, boards.json) are taken from the source tree, as if installed there.
void use_source_resources();

// A controller window whose port selector lists exactly `ports`.
std::unique_ptr<ServoControllerApp> make_window(const QStringList& ports = {});
