#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <map>
#include <memory>
#include <string>

#include "fleet/JobStore.h"

namespace qx::qt {

// The fleet's store on a real database through Qt SQL: an SQLite file (one server, WAL
// mode) or a PostgreSQL database shared by several servers, where a claim locks the
// modem's row and its oldest job with FOR UPDATE SKIP LOCKED. One schema with a version
// table; opening brings an older schema up to date and refuses a newer one, changing
// nothing.
class SqlJobStore : public fleet::JobStore {
 public:
  // The schema this program writes.
  static constexpr int kSchemaVersion = 1;
  // A job cut off this many times by its modem's connection fails rather than runs again.
  static constexpr int kMaxInterruptions = 10;

  ~SqlJobStore() override;
  SqlJobStore(const SqlJobStore&) = delete;
  SqlJobStore& operator=(const SqlJobStore&) = delete;

  // Opens the database a URL names: "sqlite:PATH" (a new file is made readable by its owner
  // only, in a folder that must exist) or "postgresql://[USER[:PASSWORD]@][HOST][:PORT]/DB
  // [?host=SOCKET_DIR&...]". Null, with the reason in error, when it cannot be opened, is no
  // database, or holds a newer schema (newerSchema, when given, tells that case apart: a
  // newer program's database, left as it was).
  static std::unique_ptr<SqlJobStore> open(const std::string& url, std::string& error, bool* newerSchema = nullptr);
  // $XDG_DATA_HOME/qx-configurator/fleet.sqlite (~/.local/share without it), as a URL.
  static std::string defaultUrl();
  // Makes the default URL's folder (owner only) when it is missing.
  static bool prepareDefaultFolder(std::string& error);

  [[nodiscard]] bool postgres() const { return m_postgres; }
  [[nodiscard]] int schemaVersion();

  std::vector<std::int64_t> addJobs(const std::vector<fleet::NewJob>& jobs, std::int64_t now) override;
  std::vector<fleet::Job> jobs(const std::optional<std::string>& imei,
                               const std::optional<fleet::JobState>& state) override;
  std::optional<fleet::Job> job(std::int64_t id) override;
  CancelResult cancel(std::int64_t id, std::int64_t now) override;
  std::vector<fleet::ModemRecord> modems(std::int64_t now, int liveSeconds) override;
  std::vector<fleet::StoredConfiguration> configurations(const std::string& imei) override;
  std::optional<fleet::StoredConfiguration> configuration(std::int64_t id) override;
  std::vector<fleet::JobResult> results(const std::optional<std::int64_t>& jobId,
                                        const std::optional<std::string>& imei) override;
  void setPassword(const std::string& imei, int password) override;

  std::optional<fleet::Job> claim(const std::string& imei, const std::string& owner, std::int64_t now, int leaseSeconds,
                                  const std::vector<std::int64_t>& skip) override;
  void renewLeases(const std::string& owner, std::int64_t until) override;
  bool finish(const fleet::JobResult& result, std::uint64_t progress) override;
  std::optional<std::int64_t> finishRead(fleet::JobResult& result, const fleet::Bytes& fcg,
                                         const std::function<std::string(std::int64_t)>& detailOf) override;
  void modemSeen(const fleet::ModemRecord& modem, const std::string& owner, std::int64_t leaseUntil) override;
  void modemGone(const std::string& imei, const std::string& owner, std::int64_t now) override;
  std::vector<std::string> withWork(const std::vector<std::string>& imeis, std::int64_t now) override;
  std::optional<int> password(const std::string& imei) override;

  // Keeps a configuration read from the modem, on its own (a read's end keeps it through
  // finishRead, with its result).
  std::int64_t storeConfiguration(const std::string& imei, std::int64_t jobId, std::int64_t time,
                                  const fleet::Bytes& fcg);

 private:
  SqlJobStore(QSqlDatabase db, QString connection, bool postgres);
  class Transaction;
  class Statement;
  struct Cached {
    QSqlQuery query;
    bool inUse = false;
  };
  // Creates the schema or brings it up to date; the reason when it cannot.
  std::string migrate(bool& newerSchema);
  // The statement for this SQL, prepared the first time it is asked for on this connection
  // and kept; a statement in use is not handed out twice.
  Statement prepare(const QString& sql);
  static void exec(Statement& statement);
  void run(const QString& sql);
  bool record(const fleet::JobResult& result, std::uint64_t progress);

  QSqlDatabase m_db;
  QString m_connection;
  bool m_postgres = false;
  std::map<QString, std::unique_ptr<Cached>> m_statements;
};

}  // namespace qx::qt
