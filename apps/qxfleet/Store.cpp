/*
 * Opens the job database a command works on: the one --db names, or else the default one, whose
 * folder is prepared first.
 */
#include "Store.h"

#include <cstdio>

#include "base/TextLine.h"

namespace qxfleet {

std::unique_ptr<qx::qt::SqlJobStore> openStore(const qx::qt::CommandLine& line, const char* who) {
  std::string url = line.value("db");
  std::string error;
  // Goes by whether --db was given, not by its text, so an empty URL still reaches open().
  if (!line.isSet("db")) {
    url = qx::qt::SqlJobStore::defaultUrl();
    if (!qx::qt::SqlJobStore::prepareDefaultFolder(error)) {
      std::fprintf(stderr, "%s: %s\n", who, qx::base::shortLine(error, 300).c_str());
      return nullptr;
    }
  }
  auto store = qx::qt::SqlJobStore::open(url, error);
  if (!store) {
    std::fprintf(stderr, "%s: %s\n", who, qx::base::shortLine(error, 300).c_str());
  }
  return store;
}

}  // namespace qxfleet
