#include "qtplatform/CommandLine.h"

#include <cstdio>

#include "base/TextLine.h"

namespace qx::qt {
namespace {

// Arguments go through the parser as Latin-1, one character a byte, so a value comes back
// byte for byte even when it is no valid UTF-8 (a file name from an older system).
QString fromBytes(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}
std::string toBytes(const QString& text) {
  return text.toLatin1().toStdString();
}

// The parser names an unknown option without its dashes; the refusal quotes it as given.
std::string spelled(const QString& name, const std::vector<std::string>& given) {
  const std::string bytes = toBytes(name);
  for (const auto& a : given) {
    if (a.size() < 2 || a[0] != '-')
      continue;
    const std::string option = a.substr(0, a.find('='));
    if (option.substr(option.rfind("--", 0) == 0 ? 2 : 1) == bytes)
      return option;
  }
  return (name.size() == 1 ? "-" : "--") + bytes;
}

// Qt's sentence ("Missing value after '--port'.") as the clause of a refusal.
QString asClause(QString text) {
  if (!text.isEmpty())
    text[0] = text[0].toLower();
  if (text.endsWith('.'))
    text.chop(1);
  return text;
}

}  // namespace

CommandLine::CommandLine(std::string who) : m_who(std::move(who)) {
  // "-o" and "-h" are the short names; "-json" is the option json, not six letters.
  m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  m_parser.addOption(QCommandLineOption(QStringList{"h", "help"}));
}

void CommandLine::addFlag(const QStringList& names) {
  m_parser.addOption(QCommandLineOption(names));
}

void CommandLine::addValue(const QStringList& names, const QString& valueName) {
  m_parser.addOption(QCommandLineOption(names, QString(), valueName));
}

void CommandLine::optionsEndAtFirstArgument() {
  m_parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
}

CommandLine::Parsed CommandLine::parse(const std::vector<std::string>& args, Refusals refusals) {
  QStringList list{QString::fromStdString(m_who)};
  for (const auto& a : args)
    list << fromBytes(a);
  const bool parsed = m_parser.parse(list);
  if (m_parser.isSet(QStringLiteral("help"))) {
    return Parsed::Help;
  }
  if (!parsed && refusals == Refusals::Silent) {
    return Parsed::Refused;
  }
  if (!parsed) {
    // An unknown option, a value missing after the last option or one given to a flag.
    const QStringList unknown = m_parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      usageError("unknown option '" + base::shortLine(spelled(unknown.first(), args)) + "'");
    } else {
      usageError(toBytes(asClause(m_parser.errorText())));
    }
    return Parsed::Refused;
  }
  m_arguments.clear();
  for (const auto& a : m_parser.positionalArguments())
    m_arguments.push_back(toBytes(a));
  return Parsed::Run;
}

bool CommandLine::isSet(const QString& name) const {
  return m_parser.isSet(name);
}

std::string CommandLine::value(const QString& name) const {
  return toBytes(m_parser.value(name));
}

int CommandLine::usageError(const std::string& what) const {
  std::fprintf(stderr, "%s: %s; see '%s --help'\n", m_who.c_str(), base::shortLine(what, 300).c_str(), m_who.c_str());
  return kExitUsage;
}

bool CommandLine::atMostArguments(std::size_t allowed) const {
  if (m_arguments.size() <= allowed)
    return true;
  usageError("unexpected argument '" + base::shortLine(m_arguments[allowed]) + "'");
  return false;
}

}  // namespace qx::qt
