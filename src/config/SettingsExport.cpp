/*
 * Prints the settings held in the form and the direction rows, either as readable lines or as one
 * JSON object. Both forms walk imageControlNames(), look up each control and choose the output by
 * its dynamic type, then add the directions and the timestamp. They differ in what they keep: the
 * text gives item texts and leaves out grid rows with an empty first cell, while the JSON gives
 * indexes and keeps every grid row after the heading.
 */
#include "config/SettingsExport.h"

#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "base/LittleEndian.h"
#include "base/TextLine.h"
#include "config/ConfigCodec.h"

namespace qx::config {
namespace {

// A text from the file as the readable form prints it: between quotes, with control
// characters, quotes and backslashes escaped, so that nothing in a file reaches a terminal raw.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Quotes and backslashes are handled here because they delimit the printed text: a"b becomes
    // a\"b. Other characters go through shortLine one at a time.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += base::shortLine(std::string_view(&c, 1));
    }
  }
  return out;
}

// Picks the wording by the control's dynamic type. A null pointer fails each cast, so a name
// without a control prints an empty value.
std::string readable(const form::Control* control) {
  if (const auto* check = dynamic_cast<const form::CheckBox*>(control)) {
    return check->checked() ? "yes" : "no";
  }
  if (const auto* list = dynamic_cast<const form::ListControl*>(control)) {
    // The index comes before the item text, so index 2 with the item "9600" prints as 2 9600. A
    // negative index has no item and must not reach selectedText().
    return list->index() < 0 ? "(none)" : std::to_string(list->index()) + " " + escaped(list->selectedText());
  }
  if (const auto* edit = dynamic_cast<const form::Edit*>(control)) {
    return "\"" + escaped(edit->text()) + "\"";
  }
  return {};
}

std::string joinCells(const form::Grid& grid, int row) {
  std::string line;
  for (int c = 0; c < grid.columnCount(); ++c) {
    line += (c == 0 ? "" : " | ") + escaped(grid.cell(row, c));
  }
  return line;
}

// Unlike readable(), gives the item text without its index, since a direction line joins four of
// them.
std::string listText(const form::ComboBox& list) {
  return list.index() < 0 ? "(none)" : escaped(list.selectedText());
}

// A JSON string: quotes, backslashes and control characters escaped, other UTF-8 as it is.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Compared as unsigned: where char is signed, UTF-8 bytes from 0x80 up would be negative and
    // pass the test for control characters.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", u);
          out += code;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

// An array of numbers or of strings on one level, its items indented under it.
std::string jsonArray(const std::vector<std::string>& items, const std::string& indent) {
  // An empty array still puts its closing bracket on a line of its own, at the caller's indent.
  if (items.empty()) {
    return "[\n" + indent + "]";
  }
  std::string out = "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The items must already be JSON text, as they are copied unchanged. indent is that of the
    // closing bracket; items stand four spaces deeper, and the last one has no comma.
    out += indent + "    " + items[i] + (i + 1 < items.size() ? ",\n" : "\n");
  }
  return out + indent + "]";
}

}  // namespace

std::uint32_t imageTimestamp(const ConfigImage& image) {
  const auto& b = image.block1;
  // The time is a little-endian 32-bit value at offset 5, so it covers bytes 5 to 8 of block 1.
  return base::le32(b, 5);
}

std::string settingsText(const form::FormModel& form, const Directions& directions, std::uint32_t timestamp) {
  std::string out;
  char line[96];
  const auto t = utcCalendar(timestamp);
  // With a ten-digit timestamp and a four-digit year the line is 44 characters long, well inside
  // the buffer.
  std::snprintf(line, sizeof line, "timestamp: %u (%.2d.%.2d.%.4d %.2d:%.2d:%.2d)\n", timestamp, t.day, t.month, t.year,
                t.hour, t.minute, t.second);
  out += line;
  for (const auto& name : imageControlNames()) {
    const form::Control* control = form.find(name);
    // Check lists and grids take several lines and are handled here; readable() covers the kinds
    // that fit on one.
    if (const auto* set = dynamic_cast<const form::CheckList*>(control)) {
      out += name + ":\n";
      for (int i : set->checkedIndexes()) {
        out += "  " + std::to_string(i) + " " + set->items()[static_cast<std::size_t>(i)] + "\n";
      }
    } else if (const auto* grid = dynamic_cast<const form::Grid*>(control)) {
      out += name + ": " + joinCells(*grid, 0) + "\n";
      for (int r = 1; r < grid->rowCount(); ++r) {
        // The first cell decides whether a row counts as used. The printed number is the grid row,
        // so with row 2 empty the output goes from 1 to 3.
        if (!grid->cell(r, 0).empty()) {
          out += "  " + std::to_string(r) + ": " + joinCells(*grid, r) + "\n";
        }
      }
    } else {
      out += name + ": " + readable(control) + "\n";
    }
  }
  out += "directions:\n";
  int n = 0;
  for (const auto& row : directions.rows()) {
    // Printed as source -> destination, process, protocol, which is not the order of the list
    // numbers: cb3 comes before cb2.
    out += "  " + std::to_string(++n) + ": " + listText(row->cb1) + " -> " + listText(row->cb3) + ", " +
           listText(row->cb2) + ", " + listText(row->cb4) + "\n";
  }
  return out;
}

std::string settingsJson(const form::FormModel& form, const Directions& directions, std::uint32_t timestamp) {
  // Keys in name order, as a JSON object is printed elsewhere.
  std::map<std::string, std::string> values;
  for (const auto& name : imageControlNames()) {
    const form::Control* control = form.find(name);
    if (const auto* check = dynamic_cast<const form::CheckBox*>(control)) {
      values[name] = check->checked() ? "true" : "false";
    } else if (const auto* list = dynamic_cast<const form::ListControl*>(control)) {
      // The index is written even when nothing is selected, so -1 appears as a number.
      values[name] = std::to_string(list->index());
    } else if (const auto* edit = dynamic_cast<const form::Edit*>(control)) {
      values[name] = jsonString(edit->text());
    } else if (const auto* set = dynamic_cast<const form::CheckList*>(control)) {
      std::vector<std::string> checked;
      for (int i : set->checkedIndexes()) {
        checked.push_back(std::to_string(i));
      }
      values[name] = jsonArray(checked, "    ");
    } else if (const auto* grid = dynamic_cast<const form::Grid*>(control)) {
      std::vector<std::string> rows;
      for (int r = 1; r < grid->rowCount(); ++r) {
        std::vector<std::string> cells;
        for (int c = 0; c < grid->columnCount(); ++c) {
          cells.push_back(jsonString(grid->cell(r, c)));
        }
        // Empty rows are kept here, so the array position tells the grid row: item 0 is row 1.
        rows.push_back(jsonArray(cells, "        "));
      }
      values[name] = jsonArray(rows, "    ");
    }
  }
  std::vector<std::string> rows;
  for (const auto& row : directions.rows()) {
    // The order is source, process, destination, protocol, as the lists are numbered and unlike
    // the text form. Readers of the JSON rely on the position, since the numbers carry no names.
    rows.push_back(jsonArray({std::to_string(row->cb1.index()), std::to_string(row->cb2.index()),
                              std::to_string(row->cb3.index()), std::to_string(row->cb4.index())},
                             "        "));
  }
  // These two join the same map as the controls and are sorted in with them. The order is by byte
  // value, so names in capitals come before "directions".
  values["directions"] = jsonArray(rows, "    ");
  values["timestamp"] = std::to_string(timestamp);
  std::string out = "{\n";
  std::size_t i = 0;
  for (const auto& [key, value] : values) {
    // The counter is raised before the comparison, which leaves the last pair without a comma, as
    // JSON requires.
    out += "    " + jsonString(key) + ": " + value + (++i < values.size() ? ",\n" : "\n");
  }
  return out + "}\n";
}

}  // namespace qx::config
