#include "Engine/helper_programs.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include "files/named/program_trust.hpp"

namespace plexa::engine {

namespace {

const char* const kBusVariable = "DBUS_SESSION_BUS_ADDRESS";
// No D-Bus library knows this transport: a connection to it fails at once, starting nothing.
const char* const kNoBus = "disabled:";

// A D-Bus address's value: each byte outside the few it may hold as they are written %XX.
QByteArray addressValue(const QByteArray& bytes) {
    QByteArray escaped;
    for (const char c : bytes) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           QByteArrayView("-_/.\\*").contains(c);
        if (plain) escaped += c;
        else escaped += '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    return escaped;
}

}  // namespace

QString HelperPrograms::find(const QString& name) {
    if (name.isEmpty() || name.contains(QLatin1Char('/'))) return {};
    const QStringList folders = qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
        // A relative entry names a folder by where the app happens to run: never looked in.
        if (!QDir::isAbsolutePath(folder)) continue;
        const QString program = QDir::cleanPath(QDir(folder).filePath(name));
        const QFileInfo info(program);
        if (!info.isFile() || !info.isExecutable()) continue;
        if (!quorvex::refuse_untrusted_program(QFile::encodeName(program).toStdString())) return program;
    }
    return {};
}

void HelperPrograms::keepLibrariesFromStartingPrograms() {
    if (!qEnvironmentVariableIsEmpty(kBusVariable)) return;
    // The bus a systemd session keeps for this user, which the libraries would find themselves.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString bus = QDir(runtime).filePath(QStringLiteral("bus"));
    const QFileInfo socket(bus);
    if (QDir::isAbsolutePath(runtime) && !socket.isSymLink() && socket.exists() && !socket.isFile() && !socket.isDir() &&
        socket.ownerId() == ::getuid()) {
        qputenv(kBusVariable, "unix:path=" + addressValue(QFile::encodeName(bus)));
        return;
    }
    qputenv(kBusVariable, kNoBus);
}

}  // namespace plexa::engine
