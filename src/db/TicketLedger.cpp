/*
 * Keeps a request's ticket states both in the database, through stored procedures, and in a list
 * in memory. load() fills the list, and state() answers from it without a query. start(),
 * startCommitted() and confirm() all go through record(), which runs the procedure first and
 * changes the list only once that succeeded, so load() must come before them. renew() stands
 * apart: it takes its own request id and leaves the list alone.
 */
#include "db/TicketLedger.h"

#include "db/ClaimSession.h"
#include "db/DbError.h"
#include "db/TDM.h"

#include <algorithm>
#include <exception>
#include <optional>

namespace kestrel::db {

namespace {

void setError(QString* error, const QString& text) {
    if (error != nullptr)
        *error = text;
}

} // namespace

// Clears the old request first and sets the members only after the last row was read, so a failure
// midway leaves no request loaded rather than half a list.
bool TicketLedger::load(int requestId, QString* error) {
    requestId_ = 0;
    tickets_.clear();
    try {
        auto cmd = dm_.NewStoredProc();
        cmd->setCommandText(QStringLiteral("RAT_Select"));
        cmd->addParameter(QStringLiteral("@RMA_ID"), ParamType::Integer, requestId);
        cmd->open();
        QList<Ticket> read;
        for (cmd->first(); !cmd->eof(); cmd->next()) {
            Ticket ticket;
            ticket.ordinal = cmd->field(QStringLiteral("RAT_No")).asInteger();
            ticket.printer = cmd->field(QStringLiteral("RAT_Printer")).asString();
            ticket.holder = cmd->field(QStringLiteral("RAT_Holder")).asString();
            // Confirmed is tested first, so a row with both flags set counts as confirmed.
            ticket.state =
                cmd->field(QStringLiteral("RAT_Confirmed")).asBoolean() ? State::Confirmed
                : cmd->field(QStringLiteral("RAT_Started")).asBoolean() ? State::Started
                                                                        : State::NotStarted;
            read.append(ticket);
        }
        requestId_ = requestId;
        tickets_ = std::move(read);
        return true;
    } catch (const DbError& e) {
        setError(error, e.message());
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

TicketLedger::State TicketLedger::state(int ordinal) const {
    for (const Ticket& ticket : tickets_) {
        if (ticket.ordinal == ordinal)
            return ticket.state;
    }
    return State::NotStarted;
}

// The pointer reaches into tickets_ and holds only until the list next changes.
TicketLedger::Ticket* TicketLedger::find(int ordinal) {
    for (Ticket& ticket : tickets_) {
        if (ticket.ordinal == ordinal)
            return &ticket;
    }
    return nullptr;
}

// A null printer means a confirmation: it leaves out @RAT_Printer and picks the second branch of
// the update at the end.
bool TicketLedger::record(const char* procedure, int ordinal, const QString* printer, bool synced,
                          QString* error) {
    if (requestId_ == 0) {
        setError(error, QStringLiteral("No request is loaded"));
        return false;
    }
    try {
        auto cmd = dm_.NewStoredProc();
        cmd->setCommandText(QString::fromLatin1(procedure));
        cmd->addParameter(QStringLiteral("@RMA_ID"), ParamType::Integer, requestId_);
        cmd->addParameter(QStringLiteral("@RAT_No"), ParamType::Integer, ordinal);
        if (printer != nullptr)
            cmd->addParameter(QStringLiteral("@RAT_Printer"), ParamType::String, *printer);
        // Declared outside the if so that it lives across execute(); it ends with the try block,
        // also when execute() throws.
        std::optional<Connection::SyncedCommits> sync;
        if (synced)
            sync.emplace(dm_.ADOConnection);
        cmd->execute();
    } catch (const DbError& e) {
        setError(error, e.message());
        return false;
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
        return false;
    }
    // What the procedures did to the row, without reading it back.
    Ticket* ticket = find(ordinal);
    if (ticket == nullptr) {
        Ticket added;
        added.ordinal = ordinal;
        // Inserts before the first higher ordinal to keep the list in order: with 1 and 3 held, 2
        // lands before 3.
        const auto at = std::find_if(tickets_.begin(), tickets_.end(),
                                     [ordinal](const Ticket& t) { return t.ordinal > ordinal; });
        ticket = &*tickets_.insert(at, added);
    }
    if (ticket->state == State::Confirmed)
        return true;
    if (printer != nullptr) {
        ticket->printer = *printer;
        ticket->holder = ClaimHolderOf(dm_.ADOConnection.spec());
        ticket->state = State::Started;
    } else {
        // A ticket confirmed without a start gets this connection's holder; one already started
        // keeps the holder it has.
        if (ticket->state == State::NotStarted)
            ticket->holder = ClaimHolderOf(dm_.ADOConnection.spec());
        ticket->state = State::Confirmed;
    }
    return true;
}

bool TicketLedger::start(int ordinal, const QString& printer, QString* error) {
    return record("RAT_Start", ordinal, &printer, true, error);
}

bool TicketLedger::startCommitted(int ordinal, const QString& printer, QString* error) {
    return record("RAT_Start", ordinal, &printer, false, error);
}

bool TicketLedger::confirm(int ordinal, QString* error) {
    return record("RAT_Confirm", ordinal, nullptr, false, error);
}

bool TicketLedger::renew(int requestId, bool* stillOurs, QString* error) {
    // Set before the call, so a failure cannot leave an old true behind.
    if (stillOurs != nullptr)
        *stillOurs = false;
    try {
        auto cmd = dm_.NewStoredProc();
        cmd->setCommandText(QStringLiteral("RMA_Renew"));
        cmd->addParameter(QStringLiteral("@RMA_ID"), ParamType::Integer, requestId);
        cmd->open();
        // No row, or a value of 0 or less, means the claim is gone; the call itself still returns
        // true.
        const bool ours = !cmd->eof() && cmd->field(QStringLiteral("RMA_IsOurs")).asInteger() > 0;
        if (stillOurs != nullptr)
            *stillOurs = ours;
        return true;
    } catch (const DbError& e) {
        setError(error, e.message());
    } catch (const std::exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
    }
    return false;
}

} // namespace kestrel::db
