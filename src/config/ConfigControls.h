#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "form/FormModel.h"

namespace qx::config {

// Where a control of the settings page sits: the group, tab or page control around it
// ("" for the settings tab itself). Registration order is the reading order inside a parent.
struct ControlPlace {
  std::string name;
  std::string parent;
};

// Grid sizes of the two tables: a header row and the entry rows.
inline constexpr int kModGridRows = 65;
inline constexpr int kModGridColumns = 6;
inline constexpr int kLogicGridRows = 11;
inline constexpr int kLogicGridColumns = 5;
inline constexpr int kDataSetItems = 74;

// The index of the operator that asks for a user-defined access point ("Другой"), and of
// the connection protocol that takes the serial ModBus engine ("Modbus поверх TCP").
inline constexpr int kOperatorUserApn = 5;
inline constexpr int kProtocolModbusOverTcp = 1;

// Registers every control of the settings page: the configuration editors of blocks 1 and 2
// with their design captions, items and limits, the direction rows' container, the ModBus
// and analyzer tables and their editing fields. An edit or list whose label has no form
// name of its own carries that label's text as its caption. places, when given, receives
// the parent of each control for the window's layout.
void addConfigControls(form::FormModel& form, std::vector<ControlPlace>* places = nullptr);

// The active connections (1 to 3) whose address lacks the ":" before its port. The image
// keeps such a text as an empty host (with the digits, if any, as the port): the modem
// would get no server address.
std::vector<int> connectionsWithoutPort(const form::FormModel& form);

// The operator rule: the access point edit of a SIM (tag 0 OPERATOR, else OPERATOR2) is
// shown exactly while its operator is the user-defined one. A hidden edit keeps its text.
void OPERATORChange(form::FormModel& form, int tag);

// How the window names a control's field to the user: the captions of the group and the
// label it sits beside, and its own, as the page shows them now (in the window's
// language); the form name when it has no caption at all.
std::string fieldCaption(const form::FormModel& form, std::string_view control);

// Whether a baud rate is one of the items the ports' rate lists offer.
bool baudRateListed(std::uint32_t rate);

// The items of the local handler's data set (UPSTR), bit j being item j.
std::vector<std::string> dataSetItems();

}  // namespace qx::config
