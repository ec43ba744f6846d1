#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrel::test {

// A test of the real programs: each test gets a temporary folder, and data folders inside it.
class DataFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The data folder of that name, made if missing.
    QString folder(const QString& name) {
        const QString path = QDir(dir_.path()).filePath(name);
        QDir().mkpath(path);
        return path;
    }

    QTemporaryDir dir_;
};

} // namespace kestrel::test
