/*
 * Reads the settings table key by key into the process-wide values, and digests the whole table to
 * show that it changed. LoadSettings walks settingsCatalogue, picks the user id with scopeUserID,
 * fetches the text through read and hands it to the entry's store function, which converts and
 * assigns it. A failed read looks like an absent key, because read turns a std::exception into an
 * empty text.
 */
#include "db/SystemSettings.h"

#include "db/DbError.h"
#include "db/SettingConversion.h"
#include "db/TDM.h"

#include <QCryptographicHash>
#include <QSqlQuery>

#include <exception>

namespace kestrel::db {

const std::array<SettingEntry, SettingsKeyCount>& settingsCatalogue() {
// The key serves both as the quoted lookup name and as the member name, so the two cannot drift
// apart. The lambda captures nothing, which lets it convert to the plain function pointer in
// SettingEntry.
#define KESTREL_SETTING_ENTRY(key, type, def, scope)                                               \
    SettingEntry{#key, SettingType::type, SettingScope::scope,                                     \
                 [](Settings& settings, const QString& stored, QChar decimalSeparator) {           \
                     settings.key = convertSetting<SettingType::type>(                             \
                         stored, SettingValue<SettingType::type>(def), decimalSeparator);          \
                 }},
    static const std::array<SettingEntry, SettingsKeyCount> entries{
        {KESTREL_SETTINGS(KESTREL_SETTING_ENTRY)}};
#undef KESTREL_SETTING_ENTRY
    return entries;
}

// With current user 7, System gives 0, User gives 7, and User3 gives 3 whoever is current.
std::int32_t scopeUserID(SettingScope scope, std::int32_t currentUserID) {
    switch (scope) {
    case SettingScope::System:
        return 0;
    case SettingScope::User:
        return currentUserID;
    case SettingScope::User3:
        return 3;
    }
    return 0;
}

SystemSettings::SystemSettings(TDM& dm, AppState& state, const RegionalSettings& regional)
    : dm_(dm), state_(state), regional_(regional) {}

QString SystemSettings::read(const QString& commandText, const QString& key,
                             std::int32_t userID) const {
    QString result;
    try {
        auto cmd = dm_.NewStoredProc();
        try {
            cmd->close();
            cmd->clearParameters();
            cmd->setCommandText(commandText);
            cmd->addParameter(QStringLiteral("@SST_Title"), ParamType::String, key);
            cmd->addParameter(QStringLiteral("@SST_UserID"), ParamType::Integer, userID);
            cmd->open();
            if (!cmd->firstColumnIsNull())
                result = cmd->field(QStringLiteral("SST_Value")).asString();
        } catch (const std::exception&) {
            result.clear();
        }
        // Runs after a failed open too, since the inner catch has swallowed that error. If close
        // itself throws, the outer catch drops even a value already read.
        cmd->close();
    } catch (const std::exception&) {
        result.clear();
    }
    return result;
}

QString SystemSettings::ReadSetting(const QString& key, std::int32_t userID) const {
    return read(QStringLiteral("SST_SelectByTitle"), key, userID);
}

QString SystemSettings::ReadUserSetting(const QString& key, std::int32_t userID) const {
    return read(QStringLiteral("SST_SelectByTitle;1"), key, userID);
}

bool SystemSettings::LoadSettings() {
    for (const SettingEntry& entry : settingsCatalogue()) {
        const QString key = QString::fromLatin1(entry.key);
        const QString stored = ReadSetting(key, scopeUserID(entry.scope, state_.CurrentUserID));
        try {
            // The text may be empty here. A throw from the hook or the conversion ends the load,
            // and keys stored before it keep their new values.
            if (storeHook_)
                storeHook_(key, stored);
            entry.store(state_, stored, regional_.decimalSeparator());
        } catch (...) {
            return false;
        }
    }
    return true;
}

// The 'v' prefix sets an empty value ("v") apart from NULL ("n"), and ordering by SST_ID gives the
// same rows the same text. An empty table still has a digest, made from its count of 0, so an
// empty return means that none was taken.
QByteArray SystemSettings::Fingerprint() const {
    const Engine engine = dm_.ADOConnection.spec().engine;
    if (!dm_.ADOConnection.isOpen() || (engine != Engine::Sqlite && engine != Engine::Postgres))
        return {};
    // One row with the whole table in it: far cheaper than walking its rows here.
    const QString sql =
        engine == Engine::Sqlite
            ? QStringLiteral("SELECT count(*), group_concat(\"SST_Title\" || char(31) || "
                             "\"SST_UserID\" || char(31) || ifnull('v' || \"SST_Value\", 'n'), "
                             "char(30)) FROM (SELECT * FROM \"SystemSetting\" ORDER BY \"SST_ID\")")
            : QStringLiteral("SELECT count(*), string_agg(\"SST_Title\" || chr(31) || "
                             "\"SST_UserID\" || chr(31) || coalesce('v' || \"SST_Value\", 'n'), "
                             "chr(30) ORDER BY \"SST_ID\") FROM \"SystemSetting\"");
    QSqlQuery query(dm_.ADOConnection.database());
    query.setForwardOnly(true);
    if (!query.exec(sql) || !query.next())
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(query.value(0).toString().toUtf8());
    // Separates the count from the row text, so their digits cannot run together.
    hash.addData(QByteArrayView("\x1d", 1));
    hash.addData(query.value(1).toString().toUtf8());
    query.finish();
    return hash.result();
}

} // namespace kestrel::db
