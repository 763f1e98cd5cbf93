#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <string>
#include <vector>

namespace qx::qt {

// A program's command line (or what follows a command's name), read with Qt's parser: the
// options it allows, --help and -h, and its other arguments. Refusals are one line on
// stderr, named after the program or command ("qxctl status: ...").
class CommandLine {
 public:
  // The exit status of a refused command line.
  static constexpr int kExitUsage = 2;

  // who: the name refusals carry ("qxctl status", "qxconf").
  explicit CommandLine(std::string who);

  // Names without dashes: a one-letter name is written -o, a longer one --output.
  void addFlag(const QStringList& names);
  void addValue(const QStringList& names, const QString& valueName);
  // Everything from the first argument that is not an option on is an argument (the
  // command's name and its own options, for qxctl's options).
  void optionsEndAtFirstArgument();

  enum class Parsed { Run, Help, Refused };
  // Silent: a refusal is not printed (a first look, before others take their options).
  enum class Refusals { Print, Silent };
  // Help, wherever it stands, wins over a refusal.
  Parsed parse(const std::vector<std::string>& args, Refusals refusals = Refusals::Print);

  [[nodiscard]] bool isSet(const QString& name) const;
  // The last value given, as the bytes it was given in.
  [[nodiscard]] std::string value(const QString& name) const;
  [[nodiscard]] const std::vector<std::string>& arguments() const { return m_arguments; }

  // Prints "WHO: WHAT; see 'WHO --help'" and returns kExitUsage.
  int usageError(const std::string& what) const;
  // Refuses arguments beyond the first `allowed`; returns false after printing that.
  bool atMostArguments(std::size_t allowed) const;

 private:
  std::string m_who;
  QCommandLineParser m_parser;
  std::vector<std::string> m_arguments;
};

}  // namespace qx::qt
