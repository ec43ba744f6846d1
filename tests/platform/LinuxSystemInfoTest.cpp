/*
 * Compares what LinuxSystemInfo reports with Qt's own answers for the host name and the program
 * file, and checks the form of the local address.
 */
#include "platform/linux/LinuxSystemInfo.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QSysInfo>

#include <gtest/gtest.h>

using namespace kestrel::platform;

TEST(LinuxSystemInfo, AnswersAboutThisMachine) {
    const LinuxSystemInfo info;
    EXPECT_FALSE(info.IsWow64());
    EXPECT_EQ(info.GetComputerNameText(), QSysInfo::machineHostName());
    EXPECT_FALSE(info.GetComputerNameText().isEmpty());

    const QHostAddress ip(info.GetLocalIP());
    EXPECT_EQ(ip.protocol(), QAbstractSocket::IPv4Protocol) << info.GetLocalIP().toStdString();
    // Parsing and printing again must give the same text, so padding or a port would fail.
    EXPECT_EQ(ip.toString(), info.GetLocalIP());

    EXPECT_EQ(info.executableFileName(),
              QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}
