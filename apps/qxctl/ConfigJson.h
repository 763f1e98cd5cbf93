#pragma once

#include <QJsonObject>

#include <string>

#include "app/CommandFacade.h"

namespace qxctl {

// The configuration as one JSON object: a key per control the two blocks encode, valued by
// kind (check box: bool; list: item index, -1 for none; edit: text; UPSTR: checked
// indexes; ModGrid and LOGICGRID: rows of cell texts), "directions" as
// [source, process, destination, protocol] quadruples, and "timestamp".
QJsonObject configToJson(qx::app::CommandFacade& app);

// Applies any subset of those keys (not "timestamp") to the controls. Returns the first
// problem, naming the key, or an empty text when every value was taken.
std::string applyJson(qx::app::CommandFacade& app, const QJsonObject& settings);

// The settings, table rows and direction rows that differ between two such objects, keyed
// by setting ("CON_ADR1"), "ModGrid row 3" or "directions row 2", each {"a": ..., "b": ...}.
// The image time is not compared.
QJsonObject differences(const QJsonObject& a, const QJsonObject& b);

// A JSON value on one line, "(none)" for a missing one.
std::string compact(const QJsonValue& v);

// The image timestamp of block 1.
std::uint32_t imageTimestamp(const qx::app::CommandFacade& app);

}  // namespace qxctl
