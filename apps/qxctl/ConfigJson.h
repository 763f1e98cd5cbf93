#pragma once

#include <QJsonObject>

#include <string>

#include "app/CommandFacade.h"
#include "config/ConfigImage.h"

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

// A baud rate that the lists do not name (a modem may store 0) decodes as whatever its list
// showed, so two images can give the same JSON and still hold different rates. Where the
// stored numbers differ and either is such a rate, the setting's entry is added or given
// the stored numbers as well: {"a": index, "b": index, "a_stored": 0, "b_stored": 115200}.
void addStoredBaudRates(QJsonObject& diff, const QJsonObject& a, const QJsonObject& b,
                        const qx::config::ConfigImage& imageA, const qx::config::ConfigImage& imageB);

// One entry of `differences` as a line: "KEY: A -> B", the stored numbers for a baud rate
// that carries them.
std::string differenceLine(const QString& key, const QJsonObject& entry);

// A JSON value on one line, "(none)" for a missing one.
std::string compact(const QJsonValue& v);

// The image timestamp of block 1.
std::uint32_t imageTimestamp(const qx::app::CommandFacade& app);

}  // namespace qxctl
