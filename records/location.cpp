/*
 * Decides where records are kept: a SQLite file alone, or a PostgreSQL server together with a
 * local file. chooseLocation picks one text by precedence, isServerUrl tells an address from a
 * path, and parseServerUrl checks an address strictly and splits it into a ServerAddress. A
 * failure returns nullopt and puts the reason in the caller's error string.
 */
#include "records/location.h"

#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace records {
namespace {

// Bounds both time-outs, and with them the wait in Forwarder::settle: when both are given in the
// address it is at most 3600 + 2 * 3600 + 5 = 10805 s.
constexpr int kLongestTimeoutSeconds = 3600;

}  // namespace

bool isServerUrl(const std::string& text) {
    return text.starts_with("postgresql://") || text.starts_with("postgres://");
}

// Leaves out the password and the options, and always writes the port. The forwarder also gives
// this text to the local store as the destination of waiting and handled receipts, so its form
// matters beyond messages.
std::string ServerAddress::redacted() const {
    std::string text = "postgresql://";
    if (!user.empty()) text += user + "@";
    text += host + ":" + std::to_string(port) + "/" + database;
    return text;
}

std::optional<ServerAddress> parseServerUrl(const std::string& url, std::string& error) {
    const QUrl parsed(QString::fromStdString(url), QUrl::StrictMode);
    if (!parsed.isValid() || (parsed.scheme() != "postgresql" && parsed.scheme() != "postgres")) {
        error = "not a postgresql:// address";
        return std::nullopt;
    }
    ServerAddress address;
    address.host = parsed.host().toStdString();
    if (address.host.empty()) {
        error = "the postgresql:// address names no host";
        return std::nullopt;
    }
    // The PostgreSQL default port when the address names none.
    address.port = parsed.port(5432);
    QString database = parsed.path();
    // The path "/records" names the database "records". A further slash, as in "/a/b", is refused
    // below.
    if (database.startsWith('/')) database.remove(0, 1);
    if (database.isEmpty() || database.contains('/')) {
        error = "the postgresql:// address names no database";
        return std::nullopt;
    }
    address.database = database.toStdString();
    address.user = parsed.userName().toStdString();
    if (parsed.hasFragment()) {
        error = "the postgresql:// address has a fragment";
        return std::nullopt;
    }
    // An empty password counts as none, so the optional is set only when there is one to use.
    if (!parsed.password().isEmpty()) address.password = parsed.password().toStdString();
    // Only options that change how to connect, never which server or whose rights.
    std::vector<QString> seen;
    for (const auto& [key, value] : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded)) {
        if (key != "sslmode" && key != "connect_timeout" && key != "statement_timeout") {
            error = "the postgresql:// address has an option this tool does not pass on: " +
                    key.toStdString();
            return std::nullopt;
        }
        // libpq would take the last of two, silently: sslmode=require&sslmode=disable.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            error = "the postgresql:// option " + key.toStdString() + " is given twice";
            return std::nullopt;
        }
        seen.push_back(key);
        // Letters, digits and "-" are enough for values such as "verify-full". A "-5" passes here
        // and is stopped by the range check below.
        for (const QChar c : value) {
            if (!c.isLetterOrNumber() && c != '-') {
                error = "the postgresql:// option " + key.toStdString() + " has a bad value";
                return std::nullopt;
            }
        }
        if (key == "sslmode") {
            address.options.emplace_back(key.toStdString(), value.toStdString());
            continue;
        }
        // toInt clears the flag for text that is empty, not a number or too large for an int, so
        // seconds is judged only when it was really read.
        bool number = false;
        const int seconds = value.toInt(&number);
        if (!number || seconds < 1 || seconds > kLongestTimeoutSeconds) {
            error = "the postgresql:// option " + key.toStdString() +
                    " must be a number of seconds from 1 to " +
                    std::to_string(kLongestTimeoutSeconds);
            return std::nullopt;
        }
        (key == "connect_timeout" ? address.connectTimeoutSeconds
                                  : address.statementTimeoutSeconds) = seconds;
    }
    return address;
}

std::string passwordInUrlWarning(const ServerAddress& server) {
    if (!server.password) return {};
    return "the password in the postgresql:// address can be seen by other users of this "
           "machine (ps) while the program runs; PGPASSWORD or ~/.pgpass keep it out of sight";
}

std::optional<RecordsLocation> chooseLocation(const std::vector<std::string>& given,
                                              const std::string& environment,
                                              const std::string& defaultFile, std::string& error) {
    std::string chosen;
    // The first text that is not empty wins, so the caller's order is the precedence; the
    // environment and then the default file follow.
    for (const auto& g : given) {
        if (!g.empty()) {
            chosen = g;
            break;
        }
    }
    if (chosen.empty()) chosen = environment;
    if (chosen.empty()) chosen = defaultFile;
    RecordsLocation location;
    if (isServerUrl(chosen)) {
        location.server = parseServerUrl(chosen, error);
        if (!location.server) return std::nullopt;
        location.sqliteFile =
            environment.empty() || isServerUrl(environment) ? defaultFile : environment;
    } else {
        location.sqliteFile = chosen;
    }
    // Reached with an empty default file, even when the server address was good.
    if (location.sqliteFile.empty()) {
        error = "no place for the records: set HOME, XDG_DATA_HOME or --records";
        return std::nullopt;
    }
    return location;
}

std::string defaultRecordsFile(const std::string& xdgDataHome, const std::string& home) {
    // An XDG path must be absolute; a relative one is ignored as the XDG rules say.
    if (!xdgDataHome.empty() && xdgDataHome.front() == '/') {
        return xdgDataHome + "/Quellmark/records.sqlite";
    }
    // Passed on as the default file, the empty text makes chooseLocation refuse unless another
    // file was named.
    if (home.empty()) return {};
    return home + "/.local/share/Quellmark/records.sqlite";
}

}  // namespace records
