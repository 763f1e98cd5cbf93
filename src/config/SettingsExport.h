#pragma once

#include <cstdint>
#include <string>

#include "config/ConfigImage.h"
#include "config/Directions.h"
#include "form/FormModel.h"

namespace qx::config {

// The image time of block 1, as the image stores it (local time counted as UTC).
std::uint32_t imageTimestamp(const ConfigImage& image);

// The configuration the controls hold, as 'qxctl show' prints it and the window exports it:
// readable text, a line per setting with the item texts of the language file ...
std::string settingsText(const form::FormModel& form, const Directions& directions, std::uint32_t timestamp);
// ... or one JSON object: a key per control the two blocks encode, valued by kind (check
// box: bool; list: item index, -1 for none; edit: text; check list: checked indexes; grid:
// rows of cell texts), "directions" as [source, process, destination, protocol] quadruples,
// and "timestamp"; keys in name order, indented by four.
std::string settingsJson(const form::FormModel& form, const Directions& directions, std::uint32_t timestamp);

}  // namespace qx::config
