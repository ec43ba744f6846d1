#pragma once

#include "common/AppState.h"
#include "common/RegionalSettings.h"
#include "common/SettingsCatalog.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>

namespace kestrel::db {

class TDM;

// One key of the catalogue as the loader walks it.
struct SettingEntry {
    const char* key;
    SettingType type;
    SettingScope scope;
    // Converts the stored text and assigns the member named like the key.
    void (*store)(Settings& settings, const QString& stored, QChar decimalSeparator);
};

// Every key in load order.
const std::array<SettingEntry, SettingsKeyCount>& settingsCatalogue();

// The user id a key of this scope is read with.
std::int32_t scopeUserID(SettingScope scope, std::int32_t currentUserID);

// The settings table read through "SST_SelectByTitle" into the process-wide values.
class SystemSettings final {
public:
    // Runs just before a key's value is stored; whatever it throws stops the load there.
    using StoreHook = std::function<void(const QString& key, const QString& stored)>;

    SystemSettings(TDM& dm, AppState& state, const RegionalSettings& regional);

    // The stored text, untrimmed; empty when absent or on any error.
    QString ReadSetting(const QString& key, std::int32_t userID) const;
    // The same through the procedure's group-numbered name; for a waiter's own values.
    QString ReadUserSetting(const QString& key, std::int32_t userID) const;

    // Reads, converts and stores every key in turn. False when something other than a read
    // failed; the keys after that one keep their previous values.
    bool LoadSettings();
    // A digest of the whole settings table on SQLite and PostgreSQL, to tell that it changed
    // with one read; empty where it cannot be read (the installation's SQL Server).
    QByteArray Fingerprint() const;

    void setStoreHook(StoreHook hook) { storeHook_ = std::move(hook); }

private:
    QString read(const QString& commandText, const QString& key, std::int32_t userID) const;

    TDM& dm_;
    AppState& state_;
    const RegionalSettings& regional_;
    StoreHook storeHook_;
};

} // namespace kestrel::db
