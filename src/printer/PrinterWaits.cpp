/*
 * Holds tickets back from printers in fault and tells the operator when a printer's state changes.
 * A request opens with beginRequest; holdBack has to come before each ticket and printFailed or
 * printedOn after it, since counts and messages go by the request and ticket last named. Faults
 * enter through printFailed or the idle watch and leave through checkFaulted. Probes run on
 * threads of their own, but their results are taken over in answer(), and the maps have no lock,
 * so the methods belong on one thread.
 */
#include "printer/PrinterWaits.h"

#include "common/Log.h"
#include "common/Operator.h"

#include <algorithm>
#include <chrono>

namespace kestrel::print {

namespace {

// Each digit becomes U+06F0 plus its value, so 12 turns into U+06F1 U+06F2.
QString persianDigits(int n) {
    QString text = QString::number(n);
    for (QChar& c : text)
        if (c.isDigit())
            c = QChar(0x06F0 + c.digitValue());
    return text;
}

QString notReadyText(const QString& printer) {
    return QStringLiteral("چاپگر %1 آماده چاپ نیست").arg(printer);
}

} // namespace

PrinterWaits::PrinterWaits(Operator& op, const Log& log, QPoint balloonPoint, Probe probe)
    : op_(op), log_(log), balloonPoint_(balloonPoint), probe_(std::move(probe)), nowMs_([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }) {}

// Two failures give 3000 << 1 = 6000 and five give 48000; six would give 96000 and are cut to
// 60000. The shift stops at 5, so a long row of failures cannot overflow.
qint64 PrinterWaits::retryDelayMs(int failures) {
    if (failures <= 1)
        return 0;
    return std::min<qint64>(60000, 3000LL << std::min(failures - 1, 5));
}

PrinterWaits::~PrinterWaits() {
    // Joined before the map goes, as destroying a std::thread that is still joinable ends the
    // program.
    for (auto& [printer, question] : questions_)
        if (question.thread.joinable())
            question.thread.join();
}

void PrinterWaits::ask(const QString& printer) {
    if (questions_.count(printer) != 0 || !probe_)
        return;
    Question question;
    question.done = std::make_shared<std::atomic<bool>>(false);
    question.answer = std::make_shared<PrinterState>();
    // The thread works on copies and on the two shared results, so it touches no member of this
    // object. done is set after the answer is written: whoever sees it true may read the answer.
    question.thread =
        std::thread([probe = probe_, printer, done = question.done, answer = question.answer] {
            *answer = probe(printer);
            done->store(true);
        });
    questions_.emplace(printer, std::move(question));
}

// Polls until the answer is there or waitMs has passed; with 0 it looks just once. A stale answer
// starts a second wait, so a call can take about twice waitMs. On false, *state may hold that
// stale answer and must not be used.
bool PrinterWaits::answer(const QString& printer, PrinterState* state, int waitMs) {
    const auto it = questions_.find(printer);
    if (it == questions_.end())
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!it->second.done->load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!it->second.done->load())
        return false;
    it->second.thread.join();
    const bool stale = it->second.stale;
    *state = *it->second.answer;
    questions_.erase(it);
    if (stale) {
        // Asked again, and that answer waited for as long.
        ask(printer);
        return answer(printer, state, waitMs);
    }
    return true;
}

QString PrinterWaits::waitingText(int tickets, const QString& printer) {
    return QStringLiteral("%1 برگه در انتظار چاپگر %2").arg(persianDigits(tickets), printer);
}

QString PrinterWaits::droppedText(std::int32_t FactorID, const QString& ticket,
                                  const QString& printer) {
    const QString named =
        ticket.trimmed().isEmpty() ? QString() : QStringLiteral("«%1» ").arg(ticket.trimmed());
    return QStringLiteral("برگه %1فاکتور شماره %2 چاپ نشد: چاپگر %3 در زمان انتظار آماده "
                          "نشد")
        .arg(named, QString::number(FactorID), printer);
}

void PrinterWaits::beginRequest(std::int32_t RMA_ID, bool reportFaults) {
    current_ = RMA_ID;
    reportThisRequest_ = reportFaults;
    lastTicketWaits_ = false;
    held_.remove(RMA_ID);
}

// An entry comes into held_ only together with a counted ticket, so its presence alone means that
// something waits.
bool PrinterWaits::requestHeld() const {
    return held_.contains(current_);
}

QStringList PrinterWaits::requestPrinters() const {
    return held_.value(current_).keys();
}

void PrinterWaits::endRequest(std::int32_t RMA_ID) {
    held_.remove(RMA_ID);
}

bool PrinterWaits::holdBack(const QString& printer, std::int32_t FactorID, const QString& ticket) {
    lastTicketWaits_ = false;
    // Noted before the test, since a ticket that may go ahead can still fail, and printFailed then
    // takes its order and heading from here.
    ticketFactorID_ = FactorID;
    ticketName_ = ticket;
    if (!waiting_ || reportThisRequest_ || !faults_.contains(printer))
        return false;
    ++held_[current_][printer];
    lastTicketWaits_ = true;
    log_.write(QStringLiteral("remote action %1: order %2's ticket for \"%3\" waits for the "
                              "printer (%4)")
                   .arg(current_)
                   .arg(FactorID)
                   .arg(printer, faults_.value(printer).reason));
    return true;
}

// A request past its wait is reported and given up, with faults_ and the retry times left as they
// are. With waiting off, or when the printer is not to blame, nothing is recorded. Otherwise the
// printer goes into faults_ and the ticket counts as waiting.
void PrinterWaits::printFailed(const QString& printer, const QString& error, bool atPrinter) {
    lastTicketWaits_ = false;
    if (waiting_ && reportThisRequest_) {
        // Its wait ran out: this ticket is given up, and the operator must know which.
        log_.write(QStringLiteral("remote action %1: order %2's ticket \"%3\" for \"%4\" is given "
                                  "up after its wait ([Agent] PrinterWaitLimit)")
                       .arg(current_)
                       .arg(ticketFactorID_)
                       .arg(ticketName_, printer));
        const QString text = droppedText(ticketFactorID_, ticketName_, printer);
        op_.ShowBalloonMsg(balloonPoint_.x(), balloonPoint_.y(), text, BalloonKind::Error);
        op_.ShowNotice(text, MsgKind::Error);
        return;
    }
    if (!waiting_ || !atPrinter)
        return;
    // Split at the first line break: the part before it, less the printer's name, is the reason,
    // the rest the operator's text. With no break that text stays empty and tell() words the
    // message itself.
    const qsizetype line = error.indexOf(u'\n');
    PrinterState state;
    state.level = PrinterState::Level::Fault;
    state.reason = line < 0 ? error : error.left(line);
    // The output names its printer; the log line here does too.
    const QString named = QStringLiteral("Printer \"%1\": ").arg(printer);
    if (state.reason.startsWith(named))
        state.reason.remove(0, named.size());
    state.operatorText = line < 0 ? QString() : error.mid(line + 1);
    faults_.insert(printer, state);
    const int failures = ++failures_[printer];
    // The second failure in a row puts the next try 6 s from now. The count grows until printedOn
    // clears it, even if the printer answers well in between.
    retryAt_.insert(printer, nowMs_() + retryDelayMs(failures));
    if (const auto question = questions_.find(printer); question != questions_.end())
        question->second.stale = true;
    ++held_[current_][printer];
    lastTicketWaits_ = true;
    log_.write(QStringLiteral("remote action %1: its ticket for \"%2\" waits for the printer; "
                              "the request stays unmarked until it came out")
                   .arg(current_)
                   .arg(printer));
    tell(printer, state);
}

QStringList PrinterWaits::checkFaulted() {
    QStringList ready;
    // A printer on the same network or machine answers within this; one switched off
    // answers at a later step, when its connection timed out.
    constexpr int kQuickAnswerMs = 300;
    const qint64 now = nowMs_();
    QStringList due;
    // A fault found by the watch may have no retry time; value() then gives 0, which is due at
    // once.
    for (const QString& printer : faults_.keys())
        if (retryAt_.value(printer) <= now)
            due.append(printer);
    // All are asked before the first is waited for, so the probes run side by side; still, each
    // silent printer can hold this step for its own 300 ms.
    for (const QString& printer : due)
        ask(printer);
    for (const QString& printer : due) {
        PrinterState state;
        if (!answer(printer, &state, kQuickAnswerMs))
            continue;
        if (state.level == PrinterState::Level::Fault) {
            faults_.insert(printer, state);
            tell(printer, state);
            continue;
        }
        // Unknown (a printer without a return channel) is tried again: its ticket tells.
        faults_.remove(printer);
        // Its tickets are no longer held back, but failures_ is kept: if the next ticket fails
        // too, the delay goes on growing.
        ready.append(printer);
        // With tickets waiting, the first of them that comes out tells it back (printedOn).
        if (state.level != PrinterState::Level::Unknown && waitingTickets(printer) == 0)
            tell(printer, state);
    }
    return ready;
}

void PrinterWaits::printedOn(const QString& printer) {
    failures_.remove(printer);
    retryAt_.remove(printer);
    // Only a fault is told back here; a ticket that came out does not clear a warning.
    if (const auto told = told_.constFind(printer);
        told != told_.cend() && told->level == PrinterState::Level::Fault)
        tell(printer, {PrinterState::Level::Ready, {}, {}});
}

void PrinterWaits::watch(const QStringList& printers) {
    for (const QString& printer : printers)
        if (!faults_.contains(printer))
            ask(printer);
}

void PrinterWaits::collectWatched() {
    QStringList answered;
    // Names are gathered first, since answer() erases from questions_ and may add to it. Answers
    // about printers in fault are left for checkFaulted.
    for (const auto& [printer, question] : questions_)
        if (!faults_.contains(printer) && question.done->load())
            answered.append(printer);
    for (const QString& printer : answered) {
        PrinterState state;
        if (answer(printer, &state, 0))
            watched(printer, state);
    }
}

void PrinterWaits::watched(const QString& printer, const PrinterState& state) {
    if (state.level == PrinterState::Level::Unknown)
        return;
    // With waiting off a fault is told but not kept, so it holds no ticket back. A healthy answer
    // does not end a fault here; that is left to checkFaulted.
    if (state.level == PrinterState::Level::Fault && waiting_)
        faults_.insert(printer, state);
    tell(printer, state);
}

bool PrinterWaits::inFault(const QString& printer) const {
    return faults_.contains(printer);
}

QStringList PrinterWaits::knownPrinters() const {
    QStringList names = faults_.keys();
    for (auto it = told_.cbegin(); it != told_.cend(); ++it)
        if (!names.contains(it.key()))
            names.append(it.key());
    names.sort(Qt::CaseInsensitive);
    return names;
}

// A current fault goes before what was last told. When checkFaulted lets a printer go while
// tickets wait, this still gives the told fault until one prints, though inFault() is already
// false.
PrinterState PrinterWaits::stateOf(const QString& printer) const {
    if (const auto fault = faults_.constFind(printer); fault != faults_.cend())
        return *fault;
    return told_.value(printer);
}

int PrinterWaits::waitingTickets(const QString& printer) const {
    int tickets = 0;
    for (const QMap<QString, int>& counts : held_)
        tickets += counts.value(printer);
    return tickets;
}

// Sums over all requests: 2 tickets from one and 1 from another for the same printer make one line
// with 3. QMap keeps its keys sorted, so equal counts give equal text to compare.
void PrinterWaits::showWaiting() {
    QMap<QString, int> totals;
    for (const QMap<QString, int>& counts : held_)
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            totals[it.key()] += it.value();
    QStringList lines;
    for (auto it = totals.cbegin(); it != totals.cend(); ++it)
        lines.append(waitingText(it.value(), it.key()));
    const QString text = lines.join(QLatin1Char('\n'));
    if (text == lastWaitingShown_)
        return;
    lastWaitingShown_ = text;
    if (!text.isEmpty())
        op_.ShowTrayMsg(text, TrayKind::Warning);
    else
        op_.ClearTrayMsg(); // nothing waits any more
}

// Speaks only if the state differs from the one last told. A printer not met before counts as
// ready, so a first good answer is silent and a first fault is not.
void PrinterWaits::tell(const QString& printer, const PrinterState& state) {
    const auto before = told_.constFind(printer);
    const bool known = before != told_.cend();
    if (known && *before == state)
        return;
    // Taken before the insert, which may invalidate the iterator.
    const PrinterState::Level was = known ? before->level : PrinterState::Level::Ready;
    told_.insert(printer, state);
    switch (state.level) {
    case PrinterState::Level::Fault: {
        log_.write(QStringLiteral("printer \"%1\" is in fault: %2").arg(printer, state.reason));
        const QString text =
            state.operatorText.isEmpty() ? notReadyText(printer) : state.operatorText;
        op_.ShowBalloonMsg(balloonPoint_.x(), balloonPoint_.y(), text, BalloonKind::Error);
        op_.ShowNotice(text, MsgKind::Error);
        break;
    }
    case PrinterState::Level::Warning:
        log_.write(QStringLiteral("printer \"%1\": %2").arg(printer, state.reason));
        op_.ShowTrayMsg(state.operatorText.isEmpty() ? state.reason : state.operatorText,
                        TrayKind::Warning);
        break;
    case PrinterState::Level::Ready:
        if (was == PrinterState::Level::Fault) {
            log_.write(QStringLiteral("printer \"%1\" is ready again").arg(printer));
            op_.ShowTrayMsg(QStringLiteral("چاپگر %1 دوباره آماده چاپ است").arg(printer),
                            TrayKind::Message);
        } else if (was == PrinterState::Level::Warning) {
            log_.write(QStringLiteral("printer \"%1\" is ready; its warning cleared").arg(printer));
        }
        break;
    case PrinterState::Level::Unknown:
        break;
    }
}

} // namespace kestrel::print
