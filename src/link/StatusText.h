#pragma once

#include <cstdint>
#include <string>

#include "i18n/Language.h"

namespace qx::link {

// The text for a reply's status byte, from the language file's messages.
std::string StatusText(const i18n::Language& language, std::uint8_t status);

}  // namespace qx::link
