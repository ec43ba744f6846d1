#pragma once

#include "db/TDM.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kestrel::testing {

// An empty SQLite file, open on a data module: plain queries make data sets of any shape.
class ScratchSqlite {
    QTemporaryDir dir_; // outlives the connection

public:
    ScratchSqlite() {
        const QString path = dir_.filePath(QStringLiteral("scratch.db"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        db::ConnectionParams spec;
        spec.engine = db::Engine::Sqlite;
        spec.database = path;
        EXPECT_TRUE(dm.ADOConnection.open(spec)) << dm.ADOConnection.lastError().toStdString();
    }

    // The rows of sql, opened on a new query command.
    std::unique_ptr<db::Command> rows(const QString& sql) {
        auto cmd = dm.NewQuery();
        cmd->setCommandText(sql);
        cmd->open();
        return cmd;
    }

    db::TDM dm;
};

} // namespace kestrel::testing
