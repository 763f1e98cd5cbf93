#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QLibrary>

#include "fleet/FleetPage.h"
#include "fleet/JobStore.h"
#include "platform/Network.h"

namespace qx::qt {

// The window's network and database services live in a module of their own (Qt Network,
// Qt SQL and what they bring: Kerberos, the proxy library), loaded when first used. Linked
// into the program they cost every start several milliseconds of loading and binding
// before the first line of main, for services that only the remote configuration server,
// the update and cloud dialogues and the fleet page use.
//
// What the module gives, from its one exported function (kNetworkModuleEntry). The objects
// are made in the module and released through their virtual destructors.
struct NetworkModuleApi {
  static constexpr int kVersion = 1;
  int version = kVersion;
  platform::TcpServer* (*newServer)() = nullptr;
  platform::NetworkAccess* (*newNetworkAccess)(bool askReachability) = nullptr;
  // The fleet's store on the database a URL names; null with the reason in error.
  fleet::JobStore* (*openStore)(const std::string& url, std::string& error, bool* newerSchema) = nullptr;
};
inline constexpr const char* kNetworkModuleEntry = "qxNetworkModule";
using NetworkModuleEntry = const NetworkModuleApi* (*)();

// Loads the module at the first call of api(), from the first of the paths where it loads;
// once loaded it stays. When it cannot be loaded, api() is null, error() says why (and the
// first failure is written to the standard error), and every later call fails the same way
// without trying again.
class NetworkModule {
 public:
  explicit NetworkModule(std::vector<std::string> paths);
  // The module beside the program (the build tree), then in the program's private folder
  // (libexec/qx-configurator) of the prefix it runs from, then in the one it was built to
  // be installed in.
  static std::vector<std::string> defaultPaths();

  const NetworkModuleApi* api();
  [[nodiscard]] const std::string& error() const { return m_error; }

 private:
  std::vector<std::string> m_paths;
  bool m_tried = false;
  const NetworkModuleApi* m_api = nullptr;
  std::string m_error;
  QLibrary m_library;
};

// The remote configuration server's listening socket, made in the module at the first
// listen(). Without the module, listen() fails.
class ModuleTcpServer : public platform::TcpServer {
 public:
  explicit ModuleTcpServer(NetworkModule& module) : m_module(module) {}
  bool listen(std::uint16_t port) override;
  void close() override;
  [[nodiscard]] bool isListening() const override;
  void setConnectionHandler(ConnectionHandler handler) override;
  void setListenAddress(std::string host) override;

 private:
  NetworkModule& m_module;
  std::unique_ptr<platform::TcpServer> m_server;
  ConnectionHandler m_handler;
  std::string m_host;
};

// New clients and the question whether the machine is online, from the module. Without it
// a client fails at its connection attempt with the reason, and the machine counts as
// offline.
class ModuleNetworkAccess : public platform::NetworkAccess {
 public:
  ModuleNetworkAccess(NetworkModule& module, bool askReachability = true)
      : m_module(module), m_askReachability(askReachability) {}
  [[nodiscard]] std::unique_ptr<platform::TcpClient> newClient() override;
  [[nodiscard]] bool online() const override;

 private:
  platform::NetworkAccess* access() const;

  NetworkModule& m_module;
  bool m_askReachability;
  mutable std::unique_ptr<platform::NetworkAccess> m_access;
};

// The fleet page's database from the module, as the page's opener gives it; without the
// module, no store and the reason.
fleet::FleetPage::Opened openStoreThrough(NetworkModule& module, const std::string& url);

}  // namespace qx::qt
