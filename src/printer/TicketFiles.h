#pragma once

#include "platform/InstalledPrinter.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrel::print {

// A file printer's tickets appear whole or not at all. Each is written under a temporary name
// in its printer's folder (".kestrel-partial-<pid>-<random>"), made private (0600) and
// durable, and only then given its own name; a crash part-way leaves a temporary, never an
// empty or cut-short file under a ticket's name, and the next start sweeps the temporaries.

// A temporary name in the folder for a file ending in suffix (".pdf").
QString TemporaryTicketPath(const QString& folder, const QString& suffix);

// Makes written temporaries whose bytes are durable already (a report target syncs its file as
// it closes it) private, the first step of publishing them. False with an English reason.
bool PrepareTicketFiles(const QStringList& temporaries, QString* error);

// Makes the names given in the folder so far durable.
void SyncTicketFolder(const QString& folder);

// Gives the written temporaries (the pages of one ticket, the first first) the first free
// names "<stem>_<n><suffix>", then "<stem>_<n>-2<suffix>" … for the further pages, never over
// an existing file, trying n from *next (from 1 without it) and leaving there the number after
// the one taken, so that the tickets of one second do not try every name before theirs. The
// temporaries are gone afterwards, published or not. False with an English reason. Prepared:
// they went through PrepareTicketFiles, and the caller syncs the folder before it counts on
// the names (SyncTicketFolder); otherwise they are made private and durable, and the folder
// synced, here.
bool PublishTicketFiles(const QStringList& temporaries, const QString& folder, const QString& stem,
                        const QString& suffix, QStringList* published, QString* error,
                        int* next = nullptr, bool prepared = false);

// Removes temporaries that no running write owns: those of a process that has ended, and any
// older than an hour (a process of another machine sharing the folder). The names removed.
QStringList SweepTicketTemporaries(const QString& folder);

// The start-up sweep: SweepTicketTemporaries over each file printer's own folder (the others
// have none: a receipt printer's empty folder would be whatever folder the agent started in).
// One English line for the log per folder where temporaries went.
QStringList SweepUnfinishedTickets(const QList<platform::InstalledPrinter>& printers);

} // namespace kestrel::print
