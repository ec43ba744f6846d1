#pragma once

#include <QString>
#include <QStringList>

namespace kestrel::print {

// A file printer's tickets appear whole or not at all. Each is written under a temporary name
// in its printer's folder (".kestrel-partial-<pid>-<random>"), made private (0600) and
// durable, and only then given its own name; a crash part-way leaves a temporary, never an
// empty or cut-short file under a ticket's name, and the next start sweeps the temporaries.

// A temporary name in the folder for a file ending in suffix (".pdf").
QString TemporaryTicketPath(const QString& folder, const QString& suffix);

// Gives the written temporaries (the pages of one ticket, the first first) the first free
// names "<stem>_<n><suffix>", then "<stem>_<n>-2<suffix>" … for the further pages, never over
// an existing file. The temporaries are gone afterwards, published or not. False with an
// English reason.
bool PublishTicketFiles(const QStringList& temporaries, const QString& folder, const QString& stem,
                        const QString& suffix, QStringList* published, QString* error);

// Removes temporaries that no running write owns: those of a process that has ended, and any
// older than an hour (a process of another machine sharing the folder). The names removed.
QStringList SweepTicketTemporaries(const QString& folder);

// Whether a file name is one of those temporaries.
bool IsTicketTemporary(const QString& fileName);

} // namespace kestrel::print
