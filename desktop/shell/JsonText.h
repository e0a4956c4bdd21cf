#pragma once

#include <QString>
#include <string>

#include "shell/Invocation.h"

namespace VELMOR::SHELL {

// Compact JSON text; text that is not valid UTF-8 is written with U+FFFD.
inline std::string dumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }
inline QString qJson(const Json& value) { return QString::fromStdString(dumpJson(value)); }

}  // namespace VELMOR::SHELL
