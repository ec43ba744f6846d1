/*
 * Reads keys and values under HKEY_LOCAL_MACHINE and hands the values back as text. Both public
 * methods open the key through one helper, which tells a missing key (false) from other failures
 * (an exception), and a scoped handle closes the key on return or throw. Reading sizes its buffers
 * from the key's own maxima, then enumerates by index and converts each value by its type.
 */
#include "platform/windows/WindowsRegistry.h"

#include "platform/PlatformError.h"
#include "platform/windows/WindowsError.h"

#include <windows.h>

#include <vector>

namespace kestrel::platform {

namespace {

// Closes a key when it goes out of scope.
class Key final {
public:
    Key() = default;
    ~Key() {
        if (handle_ != nullptr)
            ::RegCloseKey(handle_);
    }
    // A copy would close the same handle twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Good for one open per object: a second would overwrite the handle without closing the first.
    HKEY* out() { return &handle_; }
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

// False when the key does not exist; throws on any other refusal.
bool openKey(const QString& key, Registry::View view, Key& opened) {
    REGSAM access = KEY_READ;
    if (view == Registry::View::Wide64)
        access |= KEY_WOW64_64KEY;
    const std::wstring path = key.toStdWString();
    const LSTATUS rc = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, opened.out());
    if (rc == ERROR_FILE_NOT_FOUND)
        return false;
    if (rc != ERROR_SUCCESS)
        throw PlatformError(QStringLiteral("cannot open HKEY_LOCAL_MACHINE\\%1: %2")
                                .arg(key, WindowsErrorText(static_cast<unsigned long>(rc))));
    return true;
}

// What a program reading the value as text gets: strings as they are, numbers in decimal,
// the strings of a multi-string one per line; nothing for binary data.
QString valueText(DWORD type, const std::vector<BYTE>& data, DWORD size) {
    const auto* chars = reinterpret_cast<const wchar_t*>(data.data());
    // The registry gives sizes in bytes, so 10 bytes are 5 characters; an odd last byte is
    // dropped.
    const int count = static_cast<int>(size / sizeof(wchar_t));
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
        QString text = QString::fromWCharArray(chars, count);
        // A stored string may or may not end in a null, so the text is cut at the first one if
        // there is one.
        const qsizetype end = text.indexOf(QChar(0));
        return end >= 0 ? text.left(end) : text;
    }
    case REG_MULTI_SZ: {
        QStringList parts = QString::fromWCharArray(chars, count).split(QChar(0));
        // With a and b stored, each ended by a null and the list by one more, the split gives a, b
        // and two empty parts; the empty ones go.
        parts.removeAll(QString());
        return parts.join(QLatin1Char('\n'));
    }
    case REG_DWORD:
        return size >= 4 ? QString::number(*reinterpret_cast<const quint32*>(data.data()))
                         : QString();
    case REG_QWORD:
        return size >= 8 ? QString::number(*reinterpret_cast<const quint64*>(data.data()))
                         : QString();
    default:
        return {};
    }
}

} // namespace

bool WindowsRegistry::keyExists(const QString& key) const {
    Key opened;
    return openKey(key, View::Default, opened);
}

// Appends to both lists in step, so a name and its value share an offset from where the call
// began. The lists are not cleared first; a missing key leaves them untouched, and an exception
// midway leaves the entries read so far.
bool WindowsRegistry::readValues(const QString& key, View view, QStringList& names,
                                 QStringList& values) const {
    Key opened;
    if (!openKey(key, view, opened))
        return false;
    DWORD nameMax = 0;
    DWORD dataMax = 0;
    LSTATUS rc = ::RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, &nameMax, &dataMax, nullptr, nullptr);
    if (rc != ERROR_SUCCESS)
        throw PlatformError(QStringLiteral("cannot read HKEY_LOCAL_MACHINE\\%1: %2")
                                .arg(key, WindowsErrorText(static_cast<unsigned long>(rc))));
    // The reported maximum leaves out the terminating null, so one character is added for it.
    std::vector<wchar_t> name(nameMax + 1);
    std::vector<BYTE> data(dataMax + sizeof(wchar_t));
    for (DWORD index = 0;; ++index) {
        DWORD nameSize = static_cast<DWORD>(name.size());
        DWORD dataSize = static_cast<DWORD>(data.size());
        DWORD type = 0;
        rc = ::RegEnumValueW(opened.get(), index, name.data(), &nameSize, nullptr, &type,
                             data.data(), &dataSize);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc == ERROR_MORE_DATA) {
            // A value that grew since the key was measured: measured again, this one read again.
            name.resize(name.size() * 2 + 256);
            data.resize(data.size() * 2 + 256);
            // Cancels the loop's increment so the same value is read again; at index 0 this wraps
            // to the largest DWORD and ++index brings it back to 0.
            --index;
            continue;
        }
        if (rc != ERROR_SUCCESS)
            throw PlatformError(QStringLiteral("cannot read HKEY_LOCAL_MACHINE\\%1: %2")
                                    .arg(key, WindowsErrorText(static_cast<unsigned long>(rc))));
        names.append(QString::fromWCharArray(name.data(), static_cast<int>(nameSize)));
        values.append(valueText(type, data, dataSize));
    }
    return true;
}

} // namespace kestrel::platform
