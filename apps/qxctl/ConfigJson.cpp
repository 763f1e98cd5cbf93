/*
 * Translates between the configuration held in the form and its JSON shape, and compares two such
 * shapes. On the way in, applyJson hands each setting to applyOne, which checks the value against
 * the control it is meant for; an empty string means success and anything else is the message for
 * the user. On the way out, configToJson parses the same text that the window exports. For a
 * comparison, differences() comes first, addStoredBaudRates then adds to its result, and
 * differenceLine prints one entry.
 */
#include "ConfigJson.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "base/TextLine.h"
#include "config/ConfigCodec.h"
#include "config/ConfigControls.h"
#include "config/SettingsExport.h"

namespace qxctl {
namespace {

using namespace qx;

// Row 0 of a grid is neither cleared nor written from JSON, so a grid of n rows takes n - 1
// entries.
constexpr int kModGridEntries = config::kModGridRows - 1;
constexpr int kLogicRules = config::kLogicGridRows - 1;

// Replaces the grid's whole content: all rows below the heading are cleared first, then JSON row 0
// goes to grid row 1 and so on. A refusal returns at once and keeps the rows written before it, so
// a non-empty result does not mean an unchanged grid.
std::string applyGrid(form::Grid& grid, const std::string& name, const QJsonValue& value, int maxRows) {
  if (!value.isArray() || value.toArray().size() > maxRows) {
    return name + ": expected an array of at most " + std::to_string(maxRows) + " rows";
  }
  const QJsonArray rows = value.toArray();
  for (int r = 1; r < grid.rowCount(); ++r) {
    grid.clearRow(r);
  }
  for (int r = 0; r < rows.size(); ++r) {
    const QJsonValue row = rows.at(r);
    if (!row.isArray() || row.toArray().size() > grid.columnCount()) {
      return name + " row " + std::to_string(r + 1) + ": expected an array of at most " +
             std::to_string(grid.columnCount()) + " texts";
    }
    const QJsonArray cells = row.toArray();
    for (int c = 0; c < cells.size(); ++c) {
      if (!cells.at(c).isString()) {
        return name + " row " + std::to_string(r + 1) + ", column " + std::to_string(c) + ": expected a text";
      }
      grid.setCell(r + 1, c, cells.at(c).toString().toStdString());
    }
  }
  return {};
}

// toInt() gives 0 for a number that is not whole or does not fit an int, so 2.5 is compared with 0
// and refused, while 3.0 passes as 3.
bool isIndex(const QJsonValue& value) {
  return value.isDouble() && value.toDouble() == static_cast<double>(value.toInt());
}

std::string applyDirections(app::CommandFacade& app, const QJsonValue& value) {
  if (!value.isArray() || value.toArray().size() > config::Directions::kMaxRows) {
    return "directions: expected an array of at most 24 [source, process, destination, protocol] rows";
  }
  const QJsonArray rows = value.toArray();
  app.directions.ClearSrcDstPanel();
  for (int r = 0; r < rows.size(); ++r) {
    const std::string where = "directions row " + std::to_string(r + 1);
    const QJsonArray quad = rows.at(r).toArray();
    // toArray() turns a value that is not an array into an empty one, so reading the size here
    // does no harm.
    if (!rows.at(r).isArray() || quad.size() != 4 ||
        !std::all_of(quad.begin(), quad.end(), [](const QJsonValue& v) { return isIndex(v); })) {
      return where + ": expected [source, process, destination, protocol] item indexes";
    }
    auto& row = app.directions.AddSrcDst(config::DirectionRecord{});
    form::ComboBox* lists[] = {&row.cb1, &row.cb2, &row.cb3, &row.cb4};
    const char* names[] = {"source", "process", "destination", "protocol"};
    for (int i = 0; i < 4; ++i) {
      const int index = quad.at(i).toInt();
      // Checked against the lists of the row just added. Unlike the list settings in applyOne, -1
      // is refused: each of the four lists needs an item.
      if (index < 0 || index >= lists[i]->count()) {
        return where + ": " + names[i] + " " + std::to_string(index) + " is outside its list of " +
               std::to_string(lists[i]->count()) + " items";
      }
      lists[i]->setIndex(index);
    }
  }
  return {};
}

// The control's type decides which JSON type is accepted. "directions" and "timestamp" are dealt
// with before the lookup result is used, so they need no control of that name.
std::string applyOne(app::CommandFacade& app, const std::string& name, const QJsonValue& value) {
  form::Control* control = app.form.find(name);
  if (name == "directions") {
    return applyDirections(app, value);
  }
  if (name == "timestamp") {
    return "timestamp: the image time is set with --time";
  }
  const auto& known = config::imageControlNames();
  // Having a control is not enough: the name must also be among those stored in the image, which
  // keeps out the window's other controls.
  if (control == nullptr || std::find(known.begin(), known.end(), name) == known.end()) {
    return "'" + base::shortLine(name) + "': not a setting of the configuration";
  }
  if (auto* check = dynamic_cast<form::CheckBox*>(control)) {
    if (!value.isBool())
      return name + ": expected true or false";
    check->setChecked(value.toBool());
  } else if (auto* list = dynamic_cast<form::ListControl*>(control)) {
    if (!isIndex(value))
      return name + ": expected an item index";
    const int index = value.toInt();
    // -1 is let through beside the real items, so a list of 3 takes -1 to 2.
    if (index < -1 || index >= list->count()) {
      return name + ": item " + std::to_string(index) + " is outside its list of " + std::to_string(list->count()) +
             " items";
    }
    list->setIndex(index);
  } else if (auto* edit = dynamic_cast<form::Edit*>(control)) {
    if (!value.isString())
      return name + ": expected a text";
    // The text is set before its length is checked, because fitsMaxLength() judges the text the
    // edit holds.
    edit->setText(value.toString().toStdString());
    if (!edit->fitsMaxLength()) {
      return name + ": the text is longer than the " + std::to_string(edit->maxLength()) + " characters the edit takes";
    }
  } else if (auto* set = dynamic_cast<form::CheckList*>(control)) {
    if (!value.isArray())
      return name + ": expected an array of item indexes";
    // The array is the complete set, not an addition: [2, 4] leaves just items 2 and 4 checked,
    // and a repeated index changes nothing.
    set->uncheckAll();
    for (const QJsonValue item : value.toArray()) {
      if (!isIndex(item) || item.toInt() < 0 || item.toInt() >= set->count()) {
        return name + ": expected item indexes from 0 to " + std::to_string(set->count() - 1);
      }
      set->setChecked(item.toInt(), true);
    }
  } else if (auto* grid = dynamic_cast<form::Grid*>(control)) {
    return applyGrid(*grid, name, value, name == "ModGrid" ? kModGridEntries : kLogicRules);
  }
  return {};
}

}  // namespace

std::uint32_t imageTimestamp(const app::CommandFacade& app) {
  return config::imageTimestamp(app.modem.image);
}

QJsonObject configToJson(app::CommandFacade& app) {
  // The window's export and this are one text.
  const std::string text = config::settingsJson(app.form, app.directions, imageTimestamp(app));
  return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Settings the object does not name keep their values. QJsonObject iterates in key order, so the
// problem reported first does not depend on the order in the user's text. Settings applied before
// that problem stay applied.
std::string applyJson(app::CommandFacade& app, const QJsonObject& settings) {
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    if (auto problem = applyOne(app, it.key().toStdString(), it.value()); !problem.empty()) {
      return problem;
    }
  }
  return {};
}

// Differences between two JSON forms, keyed by setting, table row or direction row.
QJsonObject differences(const QJsonObject& a, const QJsonObject& b) {
  QJsonObject out;
  auto add = [&out](const QString& key, const QJsonValue& va, const QJsonValue& vb) {
    if (va != vb)
      out.insert(key, QJsonObject{{"a", va}, {"b", vb}});
  };
  for (auto it = a.begin(); it != a.end(); ++it) {
    const QString key = it.key();
    // Images that differ only in their time count as equal.
    if (key == "timestamp")
      continue;
    const QJsonValue va = it.value();
    const QJsonValue vb = b.value(key);
    if (key == "ModGrid" || key == "LOGICGRID" || key == "directions") {
      const QJsonArray ra = va.toArray();
      const QJsonArray rb = vb.toArray();
      // Runs to the longer table, with null for a row one side lacks. With 3 rows in a and 2 in b,
      // "ModGrid row 3" gets a null b, which compact() prints as (none).
      for (qsizetype r = 0; r < std::max(ra.size(), rb.size()); ++r) {
        add(key + " row " + QString::number(r + 1), r < ra.size() ? ra.at(r) : QJsonValue(),
            r < rb.size() ? rb.at(r) : QJsonValue());
      }
    } else {
      add(key, va, vb);
    }
  }
  return out;
}

// Call this after differences(), whose entries it extends. The JSON forms hold item indexes, and a
// rate that the list lacks has no index of its own, so such rates are compared as stored. Rates
// are paired by position, so both images must give them in the same order.
void addStoredBaudRates(QJsonObject& diff, const QJsonObject& a, const QJsonObject& b,
                        const qx::config::ConfigImage& imageA, const qx::config::ConfigImage& imageB) {
  const auto ratesA = qx::config::storedBaudRates(imageA);
  const auto ratesB = qx::config::storedBaudRates(imageB);
  for (std::size_t i = 0; i < std::min(ratesA.size(), ratesB.size()); ++i) {
    const auto& [name, rateA] = ratesA[i];
    const std::uint32_t rateB = ratesB[i].second;
    // When both rates are in the list, their indexes already tell them apart in differences().
    if (rateA == rateB || (qx::config::baudRateListed(rateA) && qx::config::baudRateListed(rateB))) {
      continue;
    }
    const QString key = QString::fromStdString(name);
    // If differences() found nothing under this key, this starts from an empty object and makes a
    // new entry.
    QJsonObject entry = diff.value(key).toObject();
    entry.insert("a", a.value(key));
    entry.insert("b", b.value(key));
    // QJsonValue has no constructor for an unsigned 32-bit number; qint64 holds its full range.
    entry.insert("a_stored", static_cast<qint64>(rateA));
    entry.insert("b_stored", static_cast<qint64>(rateB));
    diff.insert(key, entry);
  }
}

std::string differenceLine(const QString& key, const QJsonObject& entry) {
  // Stored rates take precedence, since the item indexes may look alike on both sides.
  if (entry.contains("a_stored")) {
    return key.toStdString() + ": " + compact(entry.value("a_stored")) + " -> " + compact(entry.value("b_stored")) +
           " (baud rates as stored)";
  }
  return key.toStdString() + ": " + compact(entry.value("a")) + " -> " + compact(entry.value("b"));
}

std::string compact(const QJsonValue& v) {
  if (v.isNull() || v.isUndefined())
    return "(none)";
  if (v.isArray())
    return QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact).toStdString();
  // QJsonDocument takes only an array or an object at its root, so the value is wrapped in an
  // array and the brackets are cut off again: 5 becomes [5] and then 5. Texts keep their quotes.
  return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact).mid(1).chopped(1).toStdString();
}

}  // namespace qxctl
