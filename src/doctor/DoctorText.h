#pragma once

#include <string>
#include <vector>

#include "doctor/Doctor.h"
#include "i18n/Language.h"

namespace qx::doctor {

// A finding in the current language: what stands in the way, and the one line that fixes it.
struct FindingText {
  std::string text;
  std::string fix;
};

// One line of the doctor's report as a person reads it.
struct ReportLine {
  enum class Kind { Heading, Port, Fact, Problem, Fix };
  Kind kind;
  std::string text;
  // A port's line: the port's device, which the window offers to use.
  std::string port = {};
};

// Who reads the report: the command line's user names a port with --port; the window's
// chooses one from the report's list.
enum class Audience { CommandLine, Window };

// The language file's section with the doctor's texts.
inline constexpr const char* kDoctorSection = "Doctor";

FindingText describe(const Finding& finding, const i18n::Language::Snapshot& texts);
// The whole report: each port with what was seen of it and its findings, then the machine's
// services and rule, then the machine's findings (or that nothing stands in the way).
std::vector<ReportLine> reportLines(const Report& report, const i18n::Language::Snapshot& texts,
                                    Audience audience = Audience::CommandLine);
// The same as plain text, a line each, problems and fixes indented under their port.
std::string reportText(const Report& report, const i18n::Language::Snapshot& texts);
// The question the window's link asks ("Why is no modem found?"), also its dialog's title.
std::string linkText(const i18n::Language::Snapshot& texts);

}  // namespace qx::doctor
