// The network module's one exported function: the module holds Qt Network's and Qt SQL's
// implementations of the platform's services (see NetworkModule.h).
#include <QtGlobal>

#include "qtplatform/NetworkModule.h"
#include "qtplatform/QtTcpClient.h"
#include "qtplatform/QtTcpServer.h"
#include "qtplatform/SqlJobStore.h"

namespace {

qx::platform::TcpServer* newServer() {
  return new qx::qt::QtTcpServer;
}

qx::platform::NetworkAccess* newNetworkAccess(bool askReachability) {
  return new qx::qt::QtNetworkAccess(askReachability);
}

qx::fleet::JobStore* openStore(const std::string& url, std::string& error, bool* newerSchema) {
  return qx::qt::SqlJobStore::open(url, error, newerSchema).release();
}

const qx::qt::NetworkModuleApi kApi{qx::qt::NetworkModuleApi::kVersion, newServer, newNetworkAccess, openStore};

}  // namespace

extern "C" Q_DECL_EXPORT const qx::qt::NetworkModuleApi* qxNetworkModule() {
  return &kApi;
}
