/*
 * Loads the network module on first need and passes its services on behind the platform's
 * interfaces. NetworkModule finds and checks the library; the server, the network access and the
 * store opener ask it for the function table only when they are used. If there is none, each
 * answers with a failure of its own kind: listen() returns false, a client reports an error, the
 * machine is offline, or the store is null with a reason. The server and the access hold the
 * NetworkModule by reference, so it must outlive them.
 */
#include "qtplatform/NetworkModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <utility>

#ifndef QX_INSTALL_MODULEDIR
#define QX_INSTALL_MODULEDIR ""
#endif
#ifndef QX_INSTALL_MODULE_RELATIVE
#define QX_INSTALL_MODULE_RELATIVE "libexec/qx-configurator"
#endif

namespace qx::qt {
namespace {

// A client that cannot connect: it reports the reason once, after connectTo has returned,
// as a real client reports a refused connection.
class UnavailableClient : public platform::TcpClient {
 public:
  explicit UnavailableClient(std::string reason) : m_reason(std::move(reason)) {}
  void connectTo(const std::string& /*host*/, std::uint16_t /*port*/) override {
    // The report waits for the event loop, so an error handler set just after connectTo() is still
    // reached.
    QTimer::singleShot(0, &m_context, [this] {
      if (m_error) {
        m_error(kUnavailable, m_reason);
      }
    });
  }
  int write(std::span<const std::uint8_t> /*bytes*/) override { return -1; }
  // Silences a report that is still queued: a client closed before the event loop turns says
  // nothing.
  void close() override { m_error = nullptr; }
  [[nodiscard]] bool isConnected() const override { return false; }
  void setConnectedHandler(ConnectedHandler /*handler*/) override {}
  void setDataHandler(DataHandler /*handler*/) override {}
  void setDisconnectedHandler(DisconnectedHandler /*handler*/) override {}
  void setErrorHandler(ErrorHandler handler) override { m_error = std::move(handler); }

  // Qt's "unknown socket error" in the clients' numbering (their base plus Qt's number).
  static constexpr int kUnavailable = 1000 - 1;

 private:
  std::string m_reason;
  ErrorHandler m_error;
  // The report goes with the client: a client dropped first reports nothing.
  QObject m_context;
};

}  // namespace

NetworkModule::NetworkModule(std::vector<std::string> paths) : m_paths(std::move(paths)) {}

std::vector<std::string> NetworkModule::defaultPaths() {
  const QString name = QStringLiteral("qxconf-network");
  const QDir exeDir(QCoreApplication::applicationDirPath());
  std::vector<std::string> paths{exeDir.filePath(name).toStdString()};
  // An installation moved elsewhere, or unpacked into another root, as the language file
  // is found: beside bin/ under the same prefix.
  if (exeDir.dirName() == QLatin1String("bin")) {
    // From /opt/x/bin and the fallback folder above this gives
    // /opt/x/libexec/qx-configurator/qxconf-network, once cleanPath has taken out the "..".
    const QString relative = QStringLiteral("../%1/%2").arg(QLatin1String(QX_INSTALL_MODULE_RELATIVE), name);
    paths.push_back(QDir::cleanPath(exeDir.filePath(relative)).toStdString());
  }
  const std::string installed = QX_INSTALL_MODULEDIR;
  if (!installed.empty()) {
    paths.push_back(QDir(QString::fromStdString(installed)).filePath(name).toStdString());
  }
  return paths;
}

const NetworkModuleApi* NetworkModule::api() {
  if (m_tried) {
    return m_api;
  }
  m_tried = true;
  std::string reasons;
  for (const std::string& path : m_paths) {
    m_library.setFileName(QString::fromStdString(path));
    if (!m_library.load()) {
      // The reason of each failed path is kept, so the final message explains them all and not
      // just the last.
      reasons += (reasons.empty() ? "" : "; ") + m_library.errorString().toStdString();
      continue;
    }
    const auto entry = reinterpret_cast<NetworkModuleEntry>(m_library.resolve(kNetworkModuleEntry));
    const NetworkModuleApi* api = entry != nullptr ? entry() : nullptr;
    // The version is checked before any function pointer is used, because a module from another
    // build may lay the table out differently. A library refused here does not end the search; the
    // next path is tried.
    if (api == nullptr || api->version != NetworkModuleApi::kVersion) {
      reasons += (reasons.empty() ? "" : "; ") + path + " is not this program's network module";
      continue;
    }
    // Reasons collected from earlier paths are dropped on success, so error() stays empty.
    m_api = api;
    return m_api;
  }
  m_error = "the network module could not be loaded: " + (reasons.empty() ? std::string("no path to it") : reasons);
  std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), m_error.c_str());
  return nullptr;
}

bool ModuleTcpServer::listen(std::uint16_t port) {
  if (!m_server) {
    const NetworkModuleApi* api = m_module.api();
    if (api == nullptr) {
      return false;
    }
    m_server.reset(api->newServer());
    // The handler and address set before the server existed are handed over now, ahead of
    // listen(), so that they are in place for the first connection.
    m_server->setConnectionHandler(m_handler);
    m_server->setListenAddress(m_host);
  }
  return m_server->listen(port);
}

void ModuleTcpServer::close() {
  if (m_server) {
    m_server->close();
  }
}

bool ModuleTcpServer::isListening() const {
  return m_server && m_server->isListening();
}

void ModuleTcpServer::setConnectionHandler(ConnectionHandler handler) {
  // The copy is kept for a server that listen() has yet to make; one that exists gets the handler
  // at once.
  m_handler = handler;
  if (m_server) {
    m_server->setConnectionHandler(std::move(handler));
  }
}

void ModuleTcpServer::setListenAddress(std::string host) {
  m_host = host;
  if (m_server) {
    m_server->setListenAddress(std::move(host));
  }
}

platform::NetworkAccess* ModuleNetworkAccess::access() const {
  // Made once and then reused. After a failed load m_access stays null and each call asks the
  // module again, which is cheap because api() remembers its failure.
  if (!m_access) {
    if (const NetworkModuleApi* api = m_module.api()) {
      m_access.reset(api->newNetworkAccess(m_askReachability));
    }
  }
  return m_access.get();
}

std::unique_ptr<platform::TcpClient> ModuleNetworkAccess::newClient() {
  if (platform::NetworkAccess* a = access()) {
    return a->newClient();
  }
  // The reason is already filled in here, since access() has just been through api().
  return std::make_unique<UnavailableClient>(m_module.error());
}

bool ModuleNetworkAccess::online() const {
  const platform::NetworkAccess* a = access();
  return a != nullptr && a->online();
}

fleet::FleetPage::Opened openStoreThrough(NetworkModule& module, const std::string& url) {
  fleet::FleetPage::Opened opened;
  if (const NetworkModuleApi* api = module.api()) {
    // The store takes ownership of the raw pointer the module released; when that is null,
    // openStore has put the reason in opened.error.
    opened.store.reset(api->openStore(url, opened.error, &opened.newerSchema));
  } else {
    opened.error = module.error();
  }
  return opened;
}

}  // namespace qx::qt
