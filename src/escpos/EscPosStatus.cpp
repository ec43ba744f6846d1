/*
 * Builds the status requests, recognises the one-byte answers and folds them into condition flags.
 * Each answer can only set flags, never clear them, so one object gathers one round of answers and
 * a new round needs a fresh object. After each answer settle() derives the level again from all
 * flags, and reasons() words them on demand.
 */
#include "escpos/EscPosStatus.h"

#include <QStringList>

namespace kestrel::print {

namespace {

bool bit(char byte, int n) {
    return (static_cast<unsigned char>(byte) >> n) & 1;
}

} // namespace

QByteArray EscPosStatus::realTimeRequest(int n) {
    QByteArray request("\x10\x04", 2);
    request.append(static_cast<char>(n));
    return request;
}

QByteArray EscPosStatus::paperSensorRequest() {
    return QByteArray("\x1d\x72\x01", 3);
}

// DLE EOT answers: 0xx1xx10. GS r answers: 0xx0xxxx. Unasked status blocks (ASB) start 0xx1xx00.
bool EscPosStatus::isRealTimeAnswer(char byte) {
    // Keeps bits 7, 4, 1 and 0, the fixed ones: 0x1A & 0x93 is 0x12 and passes, while a status
    // block starting 0x18 gives 0x10 and fails.
    return (static_cast<unsigned char>(byte) & 0x93) == 0x12;
}

bool EscPosStatus::isPaperSensorAnswer(char byte) {
    return (static_cast<unsigned char>(byte) & 0x90) == 0x00;
}

void EscPosStatus::addRealTimeAnswer(int n, char byte) {
    switch (n) {
    case 1:
        offline = offline || bit(byte, 3);
        feedButton = feedButton || bit(byte, 6);
        break;
    case 2:
        coverOpen = coverOpen || bit(byte, 2);
        paperEnd = paperEnd || bit(byte, 5);
        break;
    case 3:
        cutterError = cutterError || bit(byte, 3);
        unrecoverableError = unrecoverableError || bit(byte, 5);
        autoRecoverableError = autoRecoverableError || bit(byte, 6);
        break;
    case 4:
        paperNearEnd = paperNearEnd || bit(byte, 2) || bit(byte, 3);
        paperEnd = paperEnd || bit(byte, 5) || bit(byte, 6);
        break;
    default:
        break;
    }
    settle();
}

// Each sensor reports on a pair of bits and either one counts: 0x03 means near end, 0x0C means
// end.
void EscPosStatus::addPaperSensorAnswer(char byte) {
    paperNearEnd = paperNearEnd || bit(byte, 0) || bit(byte, 1);
    paperEnd = paperEnd || bit(byte, 2) || bit(byte, 3);
    settle();
}

void EscPosStatus::settle() {
    // Low paper is left out here, since it only warns; with any fault set as well, the fault wins.
    const bool fault = offline || coverOpen || paperEnd || cutterError || unrecoverableError ||
                       autoRecoverableError || feedButton;
    level = fault ? Level::Fault : (paperNearEnd ? Level::Warning : Level::Healthy);
}

QStringList EscPosStatus::reasons() const {
    QStringList keywords;
    if (paperEnd)
        keywords.append(QStringLiteral("media-empty-error"));
    if (coverOpen)
        keywords.append(QStringLiteral("cover-open-error"));
    if (cutterError)
        keywords.append(QStringLiteral("cutter-error"));
    if (unrecoverableError)
        keywords.append(QStringLiteral("unrecoverable-error"));
    if (autoRecoverableError)
        keywords.append(QStringLiteral("head-overheat-error"));
    if (feedButton)
        keywords.append(QStringLiteral("feed-button-error"));
    // What stops a printer takes it off line too: off line alone is news of its own.
    if (offline && keywords.isEmpty())
        keywords.append(QStringLiteral("not-ready-error"));
    // Must stay after the off-line test: a low-paper keyword added earlier would fill the list and
    // hide not-ready-error.
    if (paperNearEnd && !paperEnd)
        keywords.append(QStringLiteral("media-low-warning"));
    return keywords;
}

} // namespace kestrel::print
