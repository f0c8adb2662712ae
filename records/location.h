#pragma once

// Where receipts go: the station's own SQLite file, and optionally a PostgreSQL server that
// several stations share. Pure parsing; nothing here opens a file or a connection.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace records {

// A postgresql:// URL taken apart. The password, when the URL holds one, stays here only to
// be handed to the driver; redacted() is the only form that is shown, traced or stored.
struct ServerAddress {
    std::string host;
    int port = 5432;
    std::string database;
    std::string user;
    std::optional<std::string> password;
    // Connection options of libpq that a URL may carry and are passed on (sslmode).
    std::vector<std::pair<std::string, std::string>> options;
    // ?connect_timeout=SECONDS (libpq's) and ?statement_timeout=SECONDS (ours: the session's
    // limit for every statement); nullopt: the caller's default.
    std::optional<int> connectTimeoutSeconds;
    std::optional<int> statementTimeoutSeconds;

    // "postgresql://user@host:5432/db", never with a password.
    std::string redacted() const;
};

// postgresql://[user[:password]@]host[:port]/database[?sslmode=...&connect_timeout=...
// &statement_timeout=...]; "postgres://" too. nullopt with the reason in `error` for anything
// else: an unknown option, an option given twice, a time-out that is not a whole number of
// seconds from 1 to 3600 (0 would mean "wait for ever"). Without a password in the URL, libpq
// takes it from PGPASSWORD or the password file (PGPASSFILE, ~/.pgpass).
std::optional<ServerAddress> parseServerUrl(const std::string& url, std::string& error);

// The line a user is told when the URL holds a password (other users see a program's
// arguments); empty when it holds none.
std::string passwordInUrlWarning(const ServerAddress& server);

bool isServerUrl(const std::string& text);

struct RecordsLocation {
    std::string sqliteFile;
    std::optional<ServerAddress> server;
};

// The first of `given` (--records, then the job's records line) that is not empty, else
// QUELLMARK_RECORDS (`environment`), else `defaultFile`. A server URL keeps the local file
// from the environment or the default: receipts are always written there first. A relative
// file name in the job is resolved by the caller.
std::optional<RecordsLocation> chooseLocation(const std::vector<std::string>& given,
                                              const std::string& environment,
                                              const std::string& defaultFile, std::string& error);

// $XDG_DATA_HOME/Quellmark/records.sqlite, else ~/.local/share/Quellmark/records.sqlite.
std::string defaultRecordsFile(const std::string& xdgDataHome, const std::string& home);

}  // namespace records
