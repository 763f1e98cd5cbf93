/*
 * Keeps a queue of modem jobs, their results, the modems' state and the configurations read from
 * them in one SQL schema, on SQLite or PostgreSQL. Opening a store connects and then migrates the
 * schema before the store is handed out. From then on a job is added as pending, claimed under a
 * lease, kept alive by renewals, and ended by a result that settles it or puts it back in the
 * queue. Methods of several writes hold a transaction, and a database failure is thrown as
 * StoreError, which undoes it on the way out. Statements are kept per connection and lent out for
 * one call.
 */
#include "qtplatform/SqlJobStore.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <QVariant>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace qx::qt {
namespace {

using fleet::StoreError;

// Numbers the connections, since Qt registers them by name in one process-wide table and a second
// connection under the same name would replace the first.
std::atomic<int> g_connections{0};

QString qs(const std::string& text) {
  return QString::fromStdString(text);
}
std::string ss(const QVariant& value) {
  return value.toString().toStdString();
}

// The array owns a copy of the bytes, so a bound value does not depend on the caller's buffer.
QByteArray blob(const fleet::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}
fleet::Bytes bytesOf(const QVariant& value) {
  const QByteArray b = value.toByteArray();
  return {b.begin(), b.end()};
}

// The schema, one list of statements per version step; {BLOB} and {ID} stand for the
// dialect's binary and generated key types. A statement of several lines is in parentheses.
const char* const kSchemaV1[] = {
    ("CREATE TABLE IF NOT EXISTS modems (imei TEXT PRIMARY KEY, last_seen BIGINT NOT NULL DEFAULT 0, "
     "peer TEXT NOT NULL DEFAULT '', firmware TEXT NOT NULL DEFAULT '', signal INTEGER NOT NULL DEFAULT -1, "
     "password INTEGER, server TEXT NOT NULL DEFAULT '', connected INTEGER NOT NULL DEFAULT 0, "
     "lease_until BIGINT NOT NULL DEFAULT 0)"),
    ("CREATE TABLE IF NOT EXISTS jobs (id {ID}, imei TEXT NOT NULL, kind TEXT NOT NULL, "
     "file_name TEXT NOT NULL DEFAULT '', payload {BLOB}, state TEXT NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, "
     "max_attempts INTEGER NOT NULL DEFAULT 1, interruptions INTEGER NOT NULL DEFAULT 0, created BIGINT NOT NULL, "
     "updated BIGINT NOT NULL, reason TEXT NOT NULL DEFAULT '', progress BIGINT NOT NULL DEFAULT 0, "
     "lease_owner TEXT NOT NULL DEFAULT '', lease_until BIGINT NOT NULL DEFAULT 0)"),
    "CREATE INDEX IF NOT EXISTS jobs_by_modem ON jobs (imei, state, id)",
    ("CREATE TABLE IF NOT EXISTS results (id {ID}, job_id BIGINT NOT NULL, time BIGINT NOT NULL, imei TEXT NOT NULL, "
     "peer TEXT NOT NULL, kind TEXT NOT NULL, outcome TEXT NOT NULL, state TEXT NOT NULL, status INTEGER NOT NULL, "
     "duration_ms BIGINT NOT NULL, bytes BIGINT NOT NULL, detail TEXT NOT NULL, server TEXT NOT NULL)"),
    "CREATE INDEX IF NOT EXISTS results_by_job ON results (job_id)",
    ("CREATE TABLE IF NOT EXISTS configurations (id {ID}, imei TEXT NOT NULL, time BIGINT NOT NULL, "
     "job_id BIGINT NOT NULL, fcg {BLOB} NOT NULL)"),
    "CREATE INDEX IF NOT EXISTS configurations_by_modem ON configurations (imei, id)",
};

// One version step; its statements are the half-open range from begin to end, and version is what
// the database holds once they have run.
struct Step {
  int version;
  const char* const* begin;
  const char* const* end;
};
// Keep these in ascending order, because migrate walks them once and raises its version as it
// goes. A new step needs kSchemaVersion raised with it: with a step 2 and the constant still 1,
// the first open would write version 2 and the next would refuse the database as too new.
const Step kSteps[] = {{1, std::begin(kSchemaV1), std::end(kSchemaV1)}};

// Reads a job row of the columns kJobColumns names.
constexpr const char* kJobColumns =
    "id, imei, kind, file_name, state, attempts, max_attempts, created, updated, reason, progress, lease_owner, "
    "lease_until";
// The query must stand on a row, and the indexes follow the order of kJobColumns, so a column
// added there goes at the end and moves the index claim uses for the payload. The payload itself
// stays empty here.
fleet::Job jobOf(const QSqlQuery& q) {
  fleet::Job j;
  j.id = q.value(0).toLongLong();
  j.imei = ss(q.value(1));
  // A name this program does not know reads as a Status job, and an unknown state below as Failed,
  // so one odd row does not stop a whole listing.
  j.kind = fleet::kindFromName(ss(q.value(2))).value_or(fleet::JobKind::Status);
  j.fileName = ss(q.value(3));
  j.state = fleet::stateFromName(ss(q.value(4))).value_or(fleet::JobState::Failed);
  j.attempts = q.value(5).toInt();
  j.maxAttempts = q.value(6).toInt();
  j.created = q.value(7).toLongLong();
  j.updated = q.value(8).toLongLong();
  j.reason = ss(q.value(9));
  j.progress = q.value(10).toULongLong();
  j.leaseOwner = ss(q.value(11));
  j.leaseUntil = q.value(12).toLongLong();
  return j;
}

// Ids 3 and 7 give "3,7". Only formatted integers enter the SQL text, so nothing needs quoting. An
// empty list would leave empty parentheses, which is why claim leaves the whole clause out then.
QString inList(const std::vector<std::int64_t>& ids) {
  QStringList parts;
  for (const auto id : ids) {
    parts << QString::number(id);
  }
  return parts.join(',');
}

}  // namespace

// A kept statement lent to one caller: its result set is let go when the caller is done, so
// that no SQLite read lock outlives a call.
class SqlJobStore::Statement {
 public:
  // The pointer stays good while other statements come and go, because the map holds each Cached
  // through a unique_ptr and prepare drops none that is in use.
  explicit Statement(Cached& cached) : m_cached(&cached) { cached.inUse = true; }
  // A query of its own, for SQL whose kept statement is already lent; it ends with this object.
  explicit Statement(QSqlQuery query) : m_own(std::move(query)) {}
  // finish() drops the result set but leaves the query prepared, so the next borrower only binds
  // and executes.
  ~Statement() {
    if (m_cached != nullptr) {
      m_cached->query.finish();
      m_cached->inUse = false;
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  // The source is left without its Cached, so that its destructor does not finish and release a
  // statement the new object still uses.
  Statement(Statement&& other) noexcept
      : m_cached(std::exchange(other.m_cached, nullptr)), m_own(std::move(other.m_own)) {}
  Statement& operator=(Statement&&) = delete;

  QSqlQuery& query() { return m_cached != nullptr ? m_cached->query : m_own; }
  // Values go to the placeholders by position, so the calls must follow the order of the question
  // marks in the SQL.
  void addBindValue(const QVariant& value) { query().addBindValue(value); }
  bool next() { return query().next(); }
  QVariant value(int index) { return query().value(index); }
  // Ends the result set early, before a write to the same table; the statement remains lent until
  // this object is destroyed.
  void finish() { query().finish(); }

 private:
  Cached* m_cached = nullptr;
  QSqlQuery m_own;
};

// One transaction: rolled back unless committed. SQLite takes its write lock at the start
// (BEGIN IMMEDIATE), so two writers never deadlock upgrading a read lock.
class SqlJobStore::Transaction {
 public:
  // If BEGIN fails, run throws out of the constructor, the destructor does not run and no ROLLBACK
  // is sent. Transactions do not nest, so a method that opens one must not call another that does;
  // record and storeConfiguration open none for that reason.
  explicit Transaction(SqlJobStore& store) : m_store(store) {
    store.run(store.m_postgres ? "BEGIN" : "BEGIN IMMEDIATE");
  }
  // Goes past run, which throws: an exception leaving a destructor, above all during unwinding,
  // would end the program. Statements declared after the transaction are destroyed first, so their
  // result sets are closed by the time of the rollback.
  ~Transaction() {
    if (!m_done) {
      QSqlQuery q(m_store.m_db);
      q.exec("ROLLBACK");
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  // m_done is set only after COMMIT has succeeded; when it throws, the destructor still rolls
  // back.
  void commit() {
    m_store.run("COMMIT");
    m_done = true;
  }

 private:
  SqlJobStore& m_store;
  bool m_done = false;
};

// The name is kept beside the handle because the destructor needs it to take the connection out of
// Qt's table.
SqlJobStore::SqlJobStore(QSqlDatabase db, QString connection, bool postgres)
    : m_db(std::move(db)), m_connection(std::move(connection)), m_postgres(postgres) {}

// The order matters: Qt wants no query or handle left on a connection when it is removed. So the
// kept statements go first, then the connection is closed, the member handle is emptied, and only
// then is the name removed.
SqlJobStore::~SqlJobStore() {
  m_statements.clear();
  m_db.close();
  m_db = QSqlDatabase();
  QSqlDatabase::removeDatabase(m_connection);
}

// Lends the kept statement when it is free. Otherwise it prepares a new one, which is kept under
// its SQL text if that text is new, or owned by the caller if the kept one is busy. SQL that
// cannot be prepared throws and leaves the map as it was.
SqlJobStore::Statement SqlJobStore::prepare(const QString& sql) {
  auto it = m_statements.find(sql);
  if (it != m_statements.end() && !it->second->inUse) {
    return Statement(*it->second);
  }
  QSqlQuery q(m_db);
  // Rows are read once from first to last, so Qt need not hold on to those already passed. This
  // has to be set before the query is prepared.
  q.setForwardOnly(true);
  if (!q.prepare(sql)) {
    throw StoreError(q.lastError().text().toStdString());
  }
  if (it != m_statements.end()) {
    return Statement(std::move(q));  // the kept one is in use further up
  }
  // The claims that skip jobs make SQL of their own; the rest is a few dozen statements.
  constexpr std::size_t kKept = 64;
  if (m_statements.size() >= kKept) {
    // Drops every statement not lent out, not just one: with 64 kept and 2 in use, 62 go and the
    // new one makes 3. Those in use must stay, as a Statement points to each, so the map can pass
    // the limit if all are lent.
    std::erase_if(m_statements, [](const auto& entry) { return !entry.second->inUse; });
  }
  auto& cached = m_statements[sql];
  cached = std::make_unique<Cached>(Cached{std::move(q), false});
  return Statement(*cached);
}

// Qt reports a failure only by its return value; throwing here spares each caller the check and
// lets an open Transaction roll back.
void SqlJobStore::exec(Statement& statement) {
  if (!statement.query().exec()) {
    throw StoreError(statement.query().lastError().text().toStdString());
  }
}

// Not kept: PostgreSQL prepares no transaction control, and these are short to parse.
void SqlJobStore::run(const QString& sql) {
  QSqlQuery q(m_db);
  if (!q.exec(sql)) {
    throw StoreError(q.lastError().text().toStdString());
  }
}

// A relative XDG_DATA_HOME counts as unset. With /srv/data the result is
// sqlite:/srv/data/qx-configurator/fleet.sqlite. Nothing is created here.
std::string SqlJobStore::defaultUrl() {
  QString base = qEnvironmentVariable("XDG_DATA_HOME");
  if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
    base = QDir::homePath() + "/.local/share";
  }
  return "sqlite:" + (base + "/qx-configurator/fleet.sqlite").toStdString();
}

bool SqlJobStore::prepareDefaultFolder(std::string& error) {
  // Cuts off the 7 characters of "sqlite:" to get back to the path.
  const QString folder = QFileInfo(qs(defaultUrl().substr(7))).absolutePath();
  if (QFileInfo(folder).isDir()) {
    return true;
  }
  // The mode 0700 is set on the last folder alone; parents made on the way get the process's
  // default mode. A folder that already exists was accepted above with the permissions it has.
  if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
    error = "cannot make the folder '" + folder.toStdString() + "'";
    return false;
  }
  return true;
}

// The checks of the URL, the file and the driver come before addDatabase, so their early returns
// leave no connection registered under the name.
std::unique_ptr<SqlJobStore> SqlJobStore::open(const std::string& url, std::string& error, bool* newerSchema) {
  const QString name = QStringLiteral("qxfleet-%1").arg(g_connections.fetch_add(1));
  bool postgres = false;
  QSqlDatabase db;
  if (url.rfind("sqlite:", 0) == 0) {
    const std::string path = url.substr(7);
    if (path.empty()) {
      error = "sqlite: needs the path of the database file";
      return nullptr;
    }
    const QFileInfo info(qs(path));
    // Refuses a folder or a device before SQLite tries it, with a clearer message than the
    // driver's.
    if (info.exists() && !info.isFile()) {
      error = "'" + path + "' is not a file";
      return nullptr;
    }
    if (!info.absoluteDir().exists()) {
      error = "the folder of '" + path + "' does not exist";
      return nullptr;
    }
    if (!info.exists()) {
      // A new database is its owner's alone: it holds the modems' passwords. SQLite gives
      // its journal files the database file's permissions.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      // EEXIST means that another process made the file between the check above and this call;
      // that file is then used as it is, and there is no descriptor to close.
      if (fd < 0 && errno != EEXIST) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return nullptr;
      }
      if (fd >= 0) {
        ::close(fd);
      }
    }
    if (!QSqlDatabase::isDriverAvailable("QSQLITE")) {
      error = "Qt's SQLite driver is not installed (Debian package libqt6sql6-sqlite)";
      return nullptr;
    }
    db = QSqlDatabase::addDatabase("QSQLITE", name);
    db.setDatabaseName(qs(path));
    // In milliseconds: a statement that meets another connection's lock waits up to 10 seconds
    // before it fails as busy.
    db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
  } else if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
    postgres = true;
    const QUrl parsed(qs(url), QUrl::StrictMode);
    if (!parsed.isValid()) {
      error = "the PostgreSQL connection URL cannot be read";
      return nullptr;
    }
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
      error = "Qt's PostgreSQL driver is not installed (Debian package libqt6sql6-psql)";
      return nullptr;
    }
    db = QSqlDatabase::addDatabase("QPSQL", name);
    QString host = parsed.host();
    QStringList options;
    const QUrlQuery query(parsed);
    // Parameters with a field of their own in Qt are set there and the others go to the driver as
    // options: ?host=/run/postgresql&sslmode=require sets the host name and leaves
    // "sslmode=require".
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
      if (key == "host") {
        host = value;
      } else if (key == "user") {
        db.setUserName(value);
      } else if (key == "password") {
        db.setPassword(value);
      } else if (key == "dbname") {
        db.setDatabaseName(value);
      } else if (key == "port") {
        db.setPort(value.toInt());
      } else {
        options << key + "=" + value;
      }
    }
    // A host in the query replaces the one before the path. For port, database, user and password
    // it is the other way round: the parts of the URL proper are applied after the query and win.
    db.setHostName(host);
    // port() is -1 when the URL names none, which leaves the query's port or the driver's default.
    if (parsed.port() > 0) {
      db.setPort(parsed.port());
    }
    // The path begins with a slash: "/fleet" names the database fleet, while "/" alone names none.
    if (parsed.path().size() > 1) {
      db.setDatabaseName(parsed.path().mid(1));
    }
    if (!parsed.userName().isEmpty()) {
      db.setUserName(parsed.userName(QUrl::FullyDecoded));
    }
    if (!parsed.password().isEmpty()) {
      db.setPassword(parsed.password(QUrl::FullyDecoded));
    }
    db.setConnectOptions(options.join(';'));
  } else {
    // Not echoed: a mistyped URL may carry a password.
    error = "the database URL begins neither with sqlite: nor with postgresql://";
    return nullptr;
  }
  if (!db.open()) {
    error = "cannot open the database: " + db.lastError().text().toStdString();
    // The local handle must go before the name is removed, as Qt warns of a connection still in
    // use otherwise.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
    return nullptr;
  }
  std::unique_ptr<SqlJobStore> store(new SqlJobStore(db, name, postgres));
  db = QSqlDatabase();  // the store holds the only handle: closing it releases the connection
  bool newer = false;
  // On a failed migration the store is destroyed on return, which closes the connection and
  // removes its name. newerSchema is written only on this path, so a caller should set it to false
  // beforehand.
  if (std::string problem = store->migrate(newer); !problem.empty()) {
    error = problem;
    if (newerSchema != nullptr) {
      *newerSchema = newer;
    }
    return nullptr;
  }
  return store;
}

// Returns an empty string on success and the reason otherwise; StoreError does not leave it. All
// steps share one transaction, and both databases can roll back CREATE TABLE, so a step that fails
// halfway leaves the old schema.
std::string SqlJobStore::migrate(bool& newerSchema) {
  try {
    if (!m_postgres) {
      // Readers never wait for the writer, and a crash leaves the file whole.
      QSqlQuery mode(m_db);
      // Has to run outside a transaction, where SQLite would not change to WAL. It also makes
      // SQLite read the file, so a file of another format is found out here.
      if (!mode.exec("PRAGMA journal_mode=WAL")) {
        return "'" + m_db.databaseName().toStdString() +
               "' is no SQLite database: " + mode.lastError().text().toStdString();
      }
      // In WAL mode this syncs less often than FULL: a power cut may lose the latest commits but
      // does not damage the database.
      run("PRAGMA synchronous=NORMAL");
    }
    if (m_postgres) {
      // The notices of CREATE ... IF NOT EXISTS are no news to anyone.
      run("SET client_min_messages TO WARNING");
    }
    Transaction tx(*this);
    if (m_postgres) {
      // Servers that start together bring the schema up one at a time.
      run("SELECT pg_advisory_xact_lock(4025170402)");
    }
    run("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    Statement q = prepare("SELECT version FROM schema_version");
    exec(q);
    // Without a row the version counts as 0, so a new database goes through every step.
    int version = 0;
    bool found = false;
    if (q.next()) {
      version = q.value(0).toInt();
      found = true;
    }
    if (version > kSchemaVersion) {
      newerSchema = true;
      // Leaves without a commit, so the transaction's destructor rolls back.
      return "the database holds schema version " + std::to_string(version) + ", newer than this program's " +
             std::to_string(kSchemaVersion) + "; nothing was changed";
    }
    for (const auto& step : kSteps) {
      // Steps the database already has are passed over: version 0 runs step 1, version 1 runs
      // nothing.
      if (step.version <= version) {
        continue;
      }
      for (auto it = step.begin; it != step.end; ++it) {
        // The two markers are replaced here, so that one list of statements serves both databases.
        QString sql = QString::fromLatin1(*it);
        sql.replace("{BLOB}", m_postgres ? "BYTEA" : "BLOB");
        sql.replace("{ID}", m_postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT");
        run(sql);
      }
      version = step.version;
    }
    // The table holds a single row, so the UPDATE needs no WHERE; the INSERT is for a database
    // that had no row yet.
    Statement set = prepare(found ? "UPDATE schema_version SET version = ?" : "INSERT INTO schema_version VALUES (?)");
    set.addBindValue(version);
    exec(set);
    tx.commit();
  } catch (const StoreError& e) {
    // By now the transaction has gone out of scope and been rolled back.
    return std::string("the database cannot be used: ") + e.what();
  }
  return {};
}

int SqlJobStore::schemaVersion() {
  Statement q = prepare("SELECT version FROM schema_version");
  exec(q);
  return q.next() ? q.value(0).toInt() : 0;
}

// All jobs are added or none. The ids come back in the order of the jobs given, and a failure at
// the last one undoes the ones before it.
std::vector<std::int64_t> SqlJobStore::addJobs(const std::vector<fleet::NewJob>& jobs, std::int64_t now) {
  Transaction tx(*this);
  std::vector<std::int64_t> ids;
  std::set<std::string> modems;
  for (const auto& j : jobs) {
    // Each modem's row is ensured once per call, however many of the jobs are for it. ON CONFLICT
    // DO NOTHING leaves a known modem as it is, and an unknown one then shows up in modems before
    // it has ever connected.
    if (modems.insert(j.imei).second) {
      Statement m = prepare("INSERT INTO modems (imei) VALUES (?) ON CONFLICT (imei) DO NOTHING");
      m.addBindValue(qs(j.imei));
      exec(m);
    }
    Statement q = prepare(
        "INSERT INTO jobs (imei, kind, file_name, payload, state, max_attempts, created, updated) "
        "VALUES (?, ?, ?, ?, 'pending', ?, ?, ?) RETURNING id");
    q.addBindValue(qs(j.imei));
    q.addBindValue(qs(std::string(fleet::kindName(j.kind))));
    q.addBindValue(qs(j.fileName));
    q.addBindValue(blob(j.payload));
    // The first try is not a retry: with 2 retries a job may be attempted 3 times.
    q.addBindValue(1 + j.retries);
    q.addBindValue(static_cast<qint64>(now));
    q.addBindValue(static_cast<qint64>(now));
    exec(q);
    if (!q.next()) {
      throw StoreError("the database gave no id for a new job");
    }
    ids.push_back(q.value(0).toLongLong());
  }
  tx.commit();
  return ids;
}

// Lists jobs in order of id, without their payloads. The condition 1 = 1 lets each filter be added
// with AND whether or not the other is there; the values must then be bound in the same order.
std::vector<fleet::Job> SqlJobStore::jobs(const std::optional<std::string>& imei,
                                          const std::optional<fleet::JobState>& state) {
  QString sql = QString("SELECT %1 FROM jobs WHERE 1 = 1").arg(kJobColumns);
  if (imei) {
    sql += " AND imei = ?";
  }
  if (state) {
    sql += " AND state = ?";
  }
  Statement q = prepare(sql + " ORDER BY id");
  if (imei) {
    q.addBindValue(qs(*imei));
  }
  if (state) {
    q.addBindValue(qs(std::string(fleet::stateName(*state))));
  }
  exec(q);
  std::vector<fleet::Job> out;
  while (q.next()) {
    out.push_back(jobOf(q.query()));
  }
  return out;
}

std::optional<fleet::Job> SqlJobStore::job(std::int64_t id) {
  Statement q = prepare(QString("SELECT %1 FROM jobs WHERE id = ?").arg(kJobColumns));
  q.addBindValue(static_cast<qint64>(id));
  exec(q);
  if (!q.next()) {
    return std::nullopt;
  }
  return jobOf(q.query());
}

// Only a pending job can be cancelled; a running one gives NotPending, even if its lease has run
// out. On PostgreSQL, FOR UPDATE keeps a claim from taking the job between the check and the
// update. SQLite already holds its write lock from the start of the transaction.
fleet::JobStore::CancelResult SqlJobStore::cancel(std::int64_t id, std::int64_t now) {
  Transaction tx(*this);
  Statement q =
      prepare(m_postgres ? "SELECT state FROM jobs WHERE id = ? FOR UPDATE" : "SELECT state FROM jobs WHERE id = ?");
  q.addBindValue(static_cast<qint64>(id));
  exec(q);
  if (!q.next()) {
    return CancelResult::NotFound;
  }
  if (q.value(0).toString() != "pending") {
    return CancelResult::NotPending;
  }
  q.finish();
  Statement u = prepare("UPDATE jobs SET state = 'cancelled', updated = ?, reason = 'cancelled' WHERE id = ?");
  u.addBindValue(static_cast<qint64>(now));
  u.addBindValue(static_cast<qint64>(id));
  exec(u);
  tx.commit();
  return CancelResult::Cancelled;
}

// The count covers jobs in state pending only, not running ones whose lease has lapsed, though
// claim and withWork treat those as work too.
std::vector<fleet::ModemRecord> SqlJobStore::modems(std::int64_t now, int liveSeconds) {
  Statement q = prepare(
      "SELECT m.imei, m.last_seen, m.peer, m.firmware, m.signal, m.connected, m.lease_until, m.server, "
      "(SELECT COUNT(*) FROM jobs j WHERE j.imei = m.imei AND j.state = 'pending') "
      "FROM modems m ORDER BY m.imei");
  exec(q);
  std::vector<fleet::ModemRecord> out;
  while (q.next()) {
    fleet::ModemRecord m;
    m.imei = ss(q.value(0));
    m.lastSeen = q.value(1).toLongLong();
    m.peer = ss(q.value(2));
    m.firmware = ss(q.value(3));
    m.signal = q.value(4).toInt();
    // The stored flag alone is not enough, because a server that dies never clears it. With
    // lease_until 100 and liveSeconds 30 the modem counts as connected up to time 130 and no
    // longer at 131.
    m.connected = q.value(5).toInt() != 0 && q.value(6).toLongLong() + liveSeconds >= now;
    m.server = m.connected ? ss(q.value(7)) : std::string();
    m.pendingJobs = q.value(8).toInt();
    out.push_back(std::move(m));
  }
  return out;
}

// Newest first, and without the contents, which are left empty; configuration fetches them for a
// single id.
std::vector<fleet::StoredConfiguration> SqlJobStore::configurations(const std::string& imei) {
  Statement q = prepare("SELECT id, imei, time, job_id FROM configurations WHERE imei = ? ORDER BY id DESC");
  q.addBindValue(qs(imei));
  exec(q);
  std::vector<fleet::StoredConfiguration> out;
  while (q.next()) {
    out.push_back({q.value(0).toLongLong(), ss(q.value(1)), q.value(2).toLongLong(), q.value(3).toLongLong(), {}});
  }
  return out;
}

std::optional<fleet::StoredConfiguration> SqlJobStore::configuration(std::int64_t id) {
  Statement q = prepare("SELECT id, imei, time, job_id, fcg FROM configurations WHERE id = ?");
  q.addBindValue(static_cast<qint64>(id));
  exec(q);
  if (!q.next()) {
    return std::nullopt;
  }
  return fleet::StoredConfiguration{q.value(0).toLongLong(), ss(q.value(1)), q.value(2).toLongLong(),
                                    q.value(3).toLongLong(), bytesOf(q.value(4))};
}

// Oldest first; a job that was tried several times has one row for each result that was recorded.
// Without either filter the whole history is returned.
std::vector<fleet::JobResult> SqlJobStore::results(const std::optional<std::int64_t>& jobId,
                                                   const std::optional<std::string>& imei) {
  QString sql =
      "SELECT id, job_id, time, imei, peer, kind, outcome, state, status, duration_ms, bytes, detail, server "
      "FROM results WHERE 1 = 1";
  if (jobId) {
    sql += " AND job_id = ?";
  }
  if (imei) {
    sql += " AND imei = ?";
  }
  Statement q = prepare(sql + " ORDER BY id");
  if (jobId) {
    q.addBindValue(static_cast<qint64>(*jobId));
  }
  if (imei) {
    q.addBindValue(qs(*imei));
  }
  exec(q);
  std::vector<fleet::JobResult> out;
  while (q.next()) {
    fleet::JobResult r;
    r.id = q.value(0).toLongLong();
    r.jobId = q.value(1).toLongLong();
    r.time = q.value(2).toLongLong();
    r.imei = ss(q.value(3));
    r.peer = ss(q.value(4));
    r.kind = fleet::kindFromName(ss(q.value(5))).value_or(fleet::JobKind::Status);
    r.outcome = ss(q.value(6));
    r.state = fleet::stateFromName(ss(q.value(7))).value_or(fleet::JobState::Failed);
    r.status = q.value(8).toInt();
    r.durationMs = q.value(9).toLongLong();
    r.bytes = q.value(10).toULongLong();
    r.detail = ss(q.value(11));
    r.server = ss(q.value(12));
    out.push_back(std::move(r));
  }
  return out;
}

// Creates the modem's row if there is none; in an existing row only the password changes, so it
// can be set before or after the modem is first seen.
void SqlJobStore::setPassword(const std::string& imei, int password) {
  Statement q = prepare(
      "INSERT INTO modems (imei, password) VALUES (?, ?) ON CONFLICT (imei) DO UPDATE SET password = "
      "excluded.password");
  q.addBindValue(qs(imei));
  q.addBindValue(password);
  exec(q);
}

// Takes the oldest job that may run for the modem and marks it running under the owner's lease.
// Nothing comes back when there is no such job, when one is still running, or when another server
// is claiming for the modem; each of these returns rolls back.
std::optional<fleet::Job> SqlJobStore::claim(const std::string& imei, const std::string& owner, std::int64_t now,
                                             int leaseSeconds, const std::vector<std::int64_t>& skip) {
  Transaction tx(*this);
  if (m_postgres) {
    // The modem's row is the lock of its queue: while one server claims for it, another
    // skips it rather than take a later job out of order.
    Statement m = prepare("INSERT INTO modems (imei) VALUES (?) ON CONFLICT (imei) DO NOTHING");
    m.addBindValue(qs(imei));
    exec(m);
    Statement lock = prepare("SELECT imei FROM modems WHERE imei = ? FOR UPDATE SKIP LOCKED");
    lock.addBindValue(qs(imei));
    exec(lock);
    if (!lock.next()) {
      return std::nullopt;
    }
  }
  // One job at a time per modem: a running job with a live lease holds back all the others. This
  // test and the one below split time exactly, so with lease_until 160 the job is busy at 160 and
  // can be taken over at 161.
  Statement busy = prepare("SELECT 1 FROM jobs WHERE imei = ? AND state = 'running' AND lease_until >= ? LIMIT 1");
  busy.addBindValue(qs(imei));
  busy.addBindValue(static_cast<qint64>(now));
  exec(busy);
  if (busy.next()) {
    return std::nullopt;
  }
  // A running job whose lease has lapsed is taken up again in its old place in the queue, since
  // the order is by id and not by state.
  QString sql = QString(
                    "SELECT %1, payload, interruptions FROM jobs WHERE imei = ? AND (state = 'pending' OR (state = "
                    "'running' AND lease_until < ?))")
                    .arg(kJobColumns);
  if (!skip.empty()) {
    sql += " AND id NOT IN (" + inList(skip) + ")";
  }
  sql += " ORDER BY id LIMIT 1";
  if (m_postgres) {
    sql += " FOR UPDATE SKIP LOCKED";
  }
  Statement q = prepare(sql);
  q.addBindValue(qs(imei));
  q.addBindValue(static_cast<qint64>(now));
  exec(q);
  if (!q.next()) {
    return std::nullopt;
  }
  fleet::Job job = jobOf(q.query());
  // kJobColumns fills indexes 0 to 12, so the payload added after it is at 13.
  job.payload = bytesOf(q.value(13));
  // Lets the result set go before the same row is updated.
  q.finish();
  job.state = fleet::JobState::Running;
  // The attempt is counted at the claim, so a server that dies in the middle of a job has used one
  // up; record takes it back when the connection was cut.
  job.attempts += 1;
  job.leaseOwner = owner;
  // A claim at time 1000 with 60 leaseSeconds holds until 1060 unless renewLeases moves it on.
  job.leaseUntil = now + leaseSeconds;
  Statement u = prepare(
      "UPDATE jobs SET state = 'running', attempts = ?, lease_owner = ?, lease_until = ?, updated = ? WHERE id = ?");
  u.addBindValue(job.attempts);
  u.addBindValue(qs(owner));
  u.addBindValue(static_cast<qint64>(job.leaseUntil));
  u.addBindValue(static_cast<qint64>(now));
  u.addBindValue(static_cast<qint64>(job.id));
  exec(u);
  tx.commit();
  return job;
}

// Extends all of one server's running jobs and connected modems together. There is no check of the
// time, so a lapsed lease that nobody has taken over comes back to life; a job claimed by another
// server has another owner and is left alone.
void SqlJobStore::renewLeases(const std::string& owner, std::int64_t until) {
  Transaction tx(*this);
  Statement j = prepare("UPDATE jobs SET lease_until = ? WHERE state = 'running' AND lease_owner = ?");
  j.addBindValue(static_cast<qint64>(until));
  j.addBindValue(qs(owner));
  exec(j);
  Statement m = prepare("UPDATE modems SET lease_until = ? WHERE connected = 1 AND server = ?");
  m.addBindValue(static_cast<qint64>(until));
  m.addBindValue(qs(owner));
  exec(m);
  tx.commit();
}

// Returns false, with nothing changed, when the job is no longer running under the server that
// reports it.
bool SqlJobStore::finish(const fleet::JobResult& r, std::uint64_t progress) {
  Transaction tx(*this);
  if (!record(r, progress)) {
    return false;
  }
  tx.commit();
  return true;
}

std::optional<std::int64_t> SqlJobStore::finishRead(fleet::JobResult& r, const fleet::Bytes& fcg,
                                                    const std::function<std::string(std::int64_t)>& detailOf) {
  Transaction tx(*this);
  // Stored before the result because detailOf needs the new id for its text. The caller's r.detail
  // is changed even if the result is then refused.
  const std::int64_t id = storeConfiguration(r.imei, r.jobId, r.time, fcg);
  r.detail = detailOf(id);
  if (!record(r, 0)) {
    return std::nullopt;  // rolled back: the configuration goes with its result or not at all
  }
  tx.commit();
  return id;
}

// Inside the caller's transaction.
bool SqlJobStore::record(const fleet::JobResult& r, std::uint64_t progress) {
  Statement q =
      prepare(QString("SELECT state, lease_owner, attempts, max_attempts, interruptions FROM jobs WHERE id = ?") +
              (m_postgres ? " FOR UPDATE" : ""));
  q.addBindValue(static_cast<qint64>(r.jobId));
  exec(q);
  // Refuses a late report: if the lease lapsed and another server claimed the job, the owner
  // differs and that server's run is not disturbed. A lapsed lease nobody has taken over still
  // counts, as only the owner is compared.
  if (!q.next() || q.value(0).toString() != "running" || ss(q.value(1)) != r.server) {
    return false;
  }
  int attempts = q.value(2).toInt();
  const int maxAttempts = q.value(3).toInt();
  int interruptions = q.value(4).toInt();
  q.finish();
  // The reported state is only a proposal: Pending means the run was cut off, and Failed becomes
  // Pending again while attempts remain.
  fleet::JobState state = r.state;
  if (state == fleet::JobState::Pending) {
    // Cut off by its connection: not an attempt that failed, unless it keeps happening.
    attempts -= 1;
    interruptions += 1;
    // With a limit of 10, a count going from 8 to 9 puts the job back in the queue and one going
    // from 9 to 10 fails it, whatever attempts it has left.
    if (interruptions >= kMaxInterruptions) {
      state = fleet::JobState::Failed;
    }
  } else if (state == fleet::JobState::Failed && attempts < maxAttempts) {
    // With max_attempts 3, a failure on attempt 1 or 2 queues the job again and one on attempt 3
    // is final.
    state = fleet::JobState::Pending;
  }
  // Clearing the owner and the lease ends this server's hold: a second report for the same run is
  // refused, and renewLeases no longer touches the job.
  Statement u = prepare(
      "UPDATE jobs SET state = ?, attempts = ?, interruptions = ?, reason = ?, progress = ?, updated = ?, "
      "lease_owner = '', lease_until = 0 WHERE id = ?");
  u.addBindValue(qs(std::string(fleet::stateName(state))));
  u.addBindValue(attempts);
  u.addBindValue(interruptions);
  // Tests the reported state, so a job queued again keeps the reason of its last failure, while a
  // finished one has none.
  u.addBindValue(qs(r.state == fleet::JobState::Done ? std::string() : r.detail));
  u.addBindValue(static_cast<qint64>(progress));
  u.addBindValue(static_cast<qint64>(r.time));
  u.addBindValue(static_cast<qint64>(r.jobId));
  exec(u);
  Statement i = prepare(
      "INSERT INTO results (job_id, time, imei, peer, kind, outcome, state, status, duration_ms, bytes, detail, "
      "server) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  i.addBindValue(static_cast<qint64>(r.jobId));
  i.addBindValue(static_cast<qint64>(r.time));
  i.addBindValue(qs(r.imei));
  i.addBindValue(qs(r.peer));
  i.addBindValue(qs(std::string(fleet::kindName(r.kind))));
  i.addBindValue(qs(r.outcome));
  // The state after the decision above, not the reported one: a failed attempt that will be
  // retried is recorded as pending, with its outcome and detail telling what happened.
  i.addBindValue(qs(std::string(fleet::stateName(state))));
  i.addBindValue(r.status);
  i.addBindValue(static_cast<qint64>(r.durationMs));
  i.addBindValue(static_cast<qint64>(r.bytes));
  i.addBindValue(qs(r.detail));
  i.addBindValue(qs(r.server));
  exec(i);
  return true;
}

// Opens no transaction: called alone, the insert commits by itself, and from finishRead it belongs
// to the transaction there.
std::int64_t SqlJobStore::storeConfiguration(const std::string& imei, std::int64_t jobId, std::int64_t time,
                                             const fleet::Bytes& fcg) {
  Statement q = prepare("INSERT INTO configurations (imei, time, job_id, fcg) VALUES (?, ?, ?, ?) RETURNING id");
  q.addBindValue(qs(imei));
  q.addBindValue(static_cast<qint64>(time));
  q.addBindValue(static_cast<qint64>(jobId));
  q.addBindValue(blob(fcg));
  exec(q);
  if (!q.next()) {
    throw StoreError("the database gave no id for a stored configuration");
  }
  return q.value(0).toLongLong();
}

// Creates or overwrites the modem's record and makes this owner its server, even if another server
// still had it as connected. The password is not among the columns, so a stored one survives.
void SqlJobStore::modemSeen(const fleet::ModemRecord& m, const std::string& owner, std::int64_t leaseUntil) {
  Statement q = prepare(
      "INSERT INTO modems (imei, last_seen, peer, firmware, signal, server, connected, lease_until) "
      "VALUES (?, ?, ?, ?, ?, ?, 1, ?) ON CONFLICT (imei) DO UPDATE SET last_seen = excluded.last_seen, "
      "peer = excluded.peer, firmware = excluded.firmware, signal = excluded.signal, server = excluded.server, "
      "connected = 1, lease_until = excluded.lease_until");
  q.addBindValue(qs(m.imei));
  q.addBindValue(static_cast<qint64>(m.lastSeen));
  q.addBindValue(qs(m.peer));
  q.addBindValue(qs(m.firmware));
  q.addBindValue(m.signal);
  q.addBindValue(qs(owner));
  q.addBindValue(static_cast<qint64>(leaseUntil));
  exec(q);
}

void SqlJobStore::modemGone(const std::string& imei, const std::string& owner, std::int64_t now) {
  // Only this server's record: the modem may already have dialled another.
  Statement q = prepare("UPDATE modems SET connected = 0, last_seen = ? WHERE imei = ? AND server = ?");
  q.addBindValue(static_cast<qint64>(now));
  q.addBindValue(qs(imei));
  q.addBindValue(qs(owner));
  exec(q);
}

// Counts pending jobs and running ones whose lease has lapsed. A modem listed here may still get
// nothing from claim, for instance when another of its jobs is running.
std::vector<std::string> SqlJobStore::withWork(const std::vector<std::string>& imeis, std::int64_t now) {
  if (imeis.empty()) {
    return {};
  }
  // The filter is applied here rather than in the SQL, so the statement's text is the same for any
  // number of modems and stays kept. The answer comes in the database's order, each modem once,
  // even if imeis repeats one.
  const std::set<std::string> wanted(imeis.begin(), imeis.end());
  Statement q =
      prepare("SELECT DISTINCT imei FROM jobs WHERE state = 'pending' OR (state = 'running' AND lease_until < ?)");
  q.addBindValue(static_cast<qint64>(now));
  exec(q);
  std::vector<std::string> out;
  while (q.next()) {
    std::string imei = ss(q.value(0));
    if (wanted.count(imei) != 0) {
      out.push_back(std::move(imei));
    }
  }
  return out;
}

std::optional<int> SqlJobStore::password(const std::string& imei) {
  Statement q = prepare("SELECT password FROM modems WHERE imei = ?");
  q.addBindValue(qs(imei));
  exec(q);
  // An unknown modem and one without a password both give nothing. The test for NULL is needed
  // because toInt would turn it into 0, which could not be told from a stored password of 0.
  if (!q.next() || q.value(0).isNull()) {
    return std::nullopt;
  }
  return q.value(0).toInt();
}

}  // namespace qx::qt
