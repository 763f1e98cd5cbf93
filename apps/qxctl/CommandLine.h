#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <string>
#include <vector>

namespace qxctl {

// What follows a command's name, read with Qt's parser: the options the command allows,
// --help and -h, and its other arguments. Refusals are one line on stderr, named after the
// command ("qxctl status: ...") and ending in exit status 2.
class CommandLine {
 public:
  // command: the name refusals carry; empty for qxctl's own options before the command.
  explicit CommandLine(std::string command);

  // Names without dashes: a one-letter name is written -o, a longer one --output.
  void addFlag(const QStringList& names);
  void addValue(const QStringList& names, const QString& valueName);
  // Everything from the first argument that is not an option on is an argument (the
  // command's name and its own options, for qxctl's options).
  void optionsEndAtFirstArgument();

  enum class Parsed { Run, Help, Refused };
  // Help, wherever it stands, wins over a refusal; a refusal has been printed.
  Parsed parse(const std::vector<std::string>& args);

  [[nodiscard]] bool isSet(const QString& name) const;
  // The last value given, as the bytes it was given in.
  [[nodiscard]] std::string value(const QString& name) const;
  [[nodiscard]] const std::vector<std::string>& arguments() const { return m_arguments; }

  // Prints "qxctl COMMAND: WHAT; see 'qxctl COMMAND --help'" and returns the usage status.
  int usageError(const std::string& what) const;
  // Refuses arguments beyond the first `allowed`; returns false after printing that.
  bool atMostArguments(std::size_t allowed) const;

 private:
  std::string m_command;
  QCommandLineParser m_parser;
  std::vector<std::string> m_arguments;
};

}  // namespace qxctl
