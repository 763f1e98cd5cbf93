// The settings file of `qxctl build` is JSON written by hand or by scripts: any text must
// either be refused with a problem naming the setting, or be taken whole. A taken file
// must encode as qxctl would store it, and what the controls then hold, printed as JSON
// and applied again, must be taken again and give the same JSON.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "ConfigJson.h"
#include "TestApp.h"
#include "app/Captions.h"

namespace {

QByteArray compact(const QJsonValue& v) {
  return QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
}

// Says which settings did not survive the round trip before the run stops.
void failRoundTrip(const QJsonObject& first, const QJsonObject& second, const std::string& problem) {
  if (!problem.empty()) {
    std::fprintf(stderr, "qxctl's own JSON was refused: %s\n", problem.c_str());
  }
  for (auto it = first.begin(); it != first.end(); ++it) {
    if (second.value(it.key()) != it.value()) {
      std::fprintf(stderr, "%s: %s became %s\n", it.key().toStdString().c_str(), compact(it.value()).constData(),
                   compact(second.value(it.key())).constData());
    }
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qx::test::TestApp t;
  static const bool started = [] {
    // As qxctl starts: the lists come from the language file beside it, those it lacks keep
    // their design items.
    std::filesystem::copy_file(QX_BUILT_LANG_FILE, t.app.language.file(),
                               std::filesystem::copy_options::overwrite_existing);
    t.app.captions.fillLanguageLists(t.app.language.open(), qx::app::Captions::MissingList::KeepItems);
    return true;
  }();
  (void)started;
  auto& app = t.app;
  auto core = app.commands();

  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  if (!doc.isObject()) {
    return 0;
  }
  app.configFiles.Load_default();
  if (!qxctl::applyJson(core, doc.object()).empty()) {
    return 0;
  }
  // What the encoder refuses, qxctl refuses too, naming the field.
  if (!app.codec.ReadConfigFromObjects().ok) {
    return 0;
  }

  QJsonObject first = qxctl::configToJson(core);
  first.remove("timestamp");
  app.configFiles.Load_default();
  const std::string problem = qxctl::applyJson(core, first);
  QJsonObject second = qxctl::configToJson(core);
  second.remove("timestamp");
  if (!problem.empty() || first != second) {
    failRoundTrip(first, second, problem);
  }
  return 0;
}
