// tds-double: a SQL Server on a loopback port for trying the agent by hand and for tests. It
// runs the installation's procedures from the SQLite procedure catalogue against a SQLite
// file. Commands on standard input, one a line, play faults: stall, resume, drop, down, up,
// refuse-logins, accept-logins. With --browser it also plays the SQL Server Browser on UDP 1434
// and names its port for that instance, as a named instance's host does.

#include "support/TdsServerDouble.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QUdpSocket>

#include <cstdio>
#include <unistd.h>

using kestrel::test::TdsServerDouble;

namespace {

// Each line is flushed at once because a program reading through a pipe waits for these lines,
// both the start message and the answers to commands.
void say(const QString& line) {
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The text goes to stderr, so stdout carries nothing but the lines that a driving program reads.
// Status 2 marks a wrong command line, 1 a failure to open a port.
int usage(const QString& message) {
    std::fprintf(stderr,
                 "tds-double: %s\nusage: tds-double --port N --database FILE.db "
                 "[--collation arabic|latin1] [--user NAME] [--password P] [--stall] "
                 "[--refuse-logins] [--browser INSTANCE] [--quiet] [--without-procedure NAME]... "
                 "[--without-parameter PROCEDURE.@NAME]...\n  standard input takes: stall, "
                 "resume, drop, down, up, "
                 "refuse-logins, accept-logins\n",
                 message.toLocal8Bit().constData());
    return 2;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // The descriptions are empty because no help option is registered: "--help" is an unknown
    // option here and ends in usage(), which holds the option list. A new option must be added to
    // that text by hand.
    const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("N"));
    const QCommandLineOption database(QStringLiteral("database"), QString(),
                                      QStringLiteral("FILE"));
    const QCommandLineOption collation(QStringLiteral("collation"), QString(),
                                       QStringLiteral("NAME"), QStringLiteral("arabic"));
    const QCommandLineOption user(QStringLiteral("user"), QString(), QStringLiteral("NAME"),
                                  QStringLiteral("publicuser"));
    const QCommandLineOption password(QStringLiteral("password"), QString(), QStringLiteral("P"));
    const QCommandLineOption stall(QStringLiteral("stall"));
    const QCommandLineOption refuse(QStringLiteral("refuse-logins"));
    const QCommandLineOption quiet(QStringLiteral("quiet"));
    const QCommandLineOption without(QStringLiteral("without-procedure"), QString(),
                                     QStringLiteral("NAME"));
    const QCommandLineOption withoutParameter(QStringLiteral("without-parameter"), QString(),
                                              QStringLiteral("PROCEDURE.@NAME"));
    const QCommandLineOption browser(QStringLiteral("browser"), QString(),
                                     QStringLiteral("INSTANCE"));
    parser.addOptions({port, database, collation, user, password, stall, refuse, browser, quiet,
                       without, withoutParameter});
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("no arguments are taken"));
    bool ok = false;
    // A missing --port gives an empty value, which fails the conversion as "abc" does. 0 passes,
    // so the port must afterwards be read from server.port(), not from number.
    const int number = parser.value(port).toInt(&ok);
    if (!parser.isSet(port) || !ok || number < 0 || number > 65535)
        return usage(QStringLiteral("--port needs a port from 0 to 65535"));
    // A missing file or a folder is refused before the server is built, so a mistyped name ends in
    // a clear message.
    if (!parser.isSet(database) || !QFileInfo(parser.value(database)).isFile())
        return usage(QStringLiteral("--database needs an existing SQLite file"));
    // Lower-casing lets "Arabic" pass. After this check the name is one of two, so the later
    // conditions can take anything but arabic as latin1.
    const QString collationName = parser.value(collation).toLower();
    if (collationName != QStringLiteral("arabic") && collationName != QStringLiteral("latin1"))
        return usage(QStringLiteral("--collation is arabic or latin1"));

    TdsServerDouble::Options options;
    options.databaseFile = parser.value(database);
    options.collation = collationName == QStringLiteral("arabic")
                            ? TdsServerDouble::Collation::Arabic
                            : TdsServerDouble::Collation::Latin1;
    options.user = parser.value(user);
    options.password = parser.value(password);
    // values() gathers a repeated option in order: "--without-procedure A --without-procedure B"
    // gives the list A, B, where value() would give just B.
    options.missingProcedures = parser.values(without);
    options.missingParameters = parser.values(withoutParameter);
    TdsServerDouble server(options);
    // Quiet for long runs whose reader never empties the pipe (benchmarks).
    if (!parser.isSet(quiet))
        server.setLog(say);
    // Both faults are set before listen(), so the first client already meets them. The commands
    // below can change them again.
    server.setStalled(parser.isSet(stall));
    server.setRefuseLogins(parser.isSet(refuse));
    QString error;
    if (!server.listen(quint16(number), &error)) {
        std::fprintf(stderr, "tds-double: %s\n", error.toLocal8Bit().constData());
        return 1;
    }

    // SSRP: any unicast request (CLNT_UCAST_EX 0x03, CLNT_UCAST_INST 0x04) gets SVR_RESP with
    // this one instance and its TCP port.
    QUdpSocket ssrp;
    // The browser part must follow listen(), since its answer contains the port that the server
    // really has.
    if (parser.isSet(browser)) {
        // Clients look for the browser on this fixed port, so no other one would do; a second
        // browser on this address makes the bind fail and the program end.
        if (!ssrp.bind(QHostAddress::LocalHost, 1434)) {
            std::fprintf(stderr, "tds-double: UDP port 1434 is in use: %s\n",
                         ssrp.errorString().toLocal8Bit().constData());
            return 1;
        }
        const QByteArray answer =
            "ServerName;KESTREL;InstanceName;" + parser.value(browser).toUtf8() +
            ";IsClustered;No;Version;10.50.1600.1;tcp;" + QByteArray::number(server.port()) + ";;";
        // The answer is captured by value because it is local to this block, while the handler
        // runs later from the event loop. The socket belongs to main and can be held by reference.
        QObject::connect(&ssrp, &QUdpSocket::readyRead, [&ssrp, answer] {
            // One readyRead may stand for several datagrams, and Qt does not signal again while
            // one is left unread. The loop therefore empties the queue, and a request that is
            // ignored has been read before it is passed over.
            while (ssrp.hasPendingDatagrams()) {
                QByteArray request(static_cast<qsizetype>(ssrp.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 fromPort = 0;
                ssrp.readDatagram(request.data(), request.size(), &from, &fromPort);
                // An empty datagram is valid UDP, so the length is tested before at(0) is touched.
                if (request.isEmpty() || (request.at(0) != 0x03 && request.at(0) != 0x04))
                    continue;
                // The name follows the type byte and ends in a zero byte, which is removed for
                // printing. It is not compared with the instance, so a request for another name
                // gets the same answer.
                say(QStringLiteral("browser: asked for %1")
                        .arg(QString::fromLatin1(request.mid(1)).remove(QChar(0))));
                QByteArray reply;
                reply += char(0x05);
                // The length goes low byte first, without counting the three header bytes: 83
                // bytes give 0x53 0x00, and 300 give 0x2c 0x01.
                reply += char(answer.size() & 0xff);
                reply += char(answer.size() >> 8);
                reply += answer;
                ssrp.writeDatagram(reply, from, fromPort);
            }
        });
        say(QStringLiteral("browser on 127.0.0.1:1434 for %1").arg(parser.value(browser)));
    }

    // Printed last, so whoever waits for this line knows that the browser port, if asked for, is
    // bound too.
    say(QStringLiteral("listening on 127.0.0.1:%1 collation %2")
            .arg(server.port())
            .arg(collationName == QStringLiteral("arabic")
                     ? QStringLiteral("Arabic_CI_AS")
                     : QStringLiteral("Latin1_General_CI_AS")));

    QFile input;
    input.open(stdin, QIODevice::ReadOnly | QIODevice::Text);
    // The notifier brings standard input into the event loop, so commands run on the main thread,
    // between the browser's requests, and not before app.exec().
    QSocketNotifier commands(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&commands, &QSocketNotifier::activated, [&] {
        const QByteArray raw = input.readLine();
        if (raw.isEmpty()) {
            // Standard input closed: the commands are over, the server stays.
            commands.setEnabled(false);
            return;
        }
        const QString line = QString::fromUtf8(raw).trimmed();
        // Empty means success. setListening() can fill it with its error, and an unknown word
        // fills it in the last branch. Matching is case-sensitive, so "Stall" is unknown.
        QString why;
        if (line == QStringLiteral("stall"))
            server.setStalled(true);
        else if (line == QStringLiteral("resume"))
            server.setStalled(false);
        else if (line == QStringLiteral("drop"))
            server.dropConnections();
        else if (line == QStringLiteral("down"))
            server.setListening(false, &why);
        else if (line == QStringLiteral("up"))
            server.setListening(true, &why);
        else if (line == QStringLiteral("refuse-logins"))
            server.setRefuseLogins(true);
        else if (line == QStringLiteral("accept-logins"))
            server.setRefuseLogins(false);
        else if (!line.isEmpty())
            why = QStringLiteral("unknown command %1").arg(line);
        // The reply goes out even with --quiet, which leaves out just the server log: "down" gives
        // "ok down" or "error" with a reason, "halt" gives "error unknown command halt".
        say(why.isEmpty() ? QStringLiteral("ok %1").arg(line)
                          : QStringLiteral("error %1").arg(why));
    });
    // None of the commands leaves this loop; the process runs until it is ended from outside.
    return app.exec();
}
