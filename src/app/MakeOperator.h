#pragma once

#include "common/Operator.h"

#include <memory>

namespace kestrel {

class Log;

// True when widgets can be shown: a QApplication on a platform with a real screen.
bool ScreenAvailable();

// The widget operator when a screen is there and headless was not asked for, else the
// headless one. The log must outlive the operator.
std::unique_ptr<Operator> MakeOperator(bool headless, const Log& log);

} // namespace kestrel
