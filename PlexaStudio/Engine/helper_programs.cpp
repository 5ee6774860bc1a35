#include "Engine/helper_programs.hpp"

#include <QDir>
#include <QFile>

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
    const std::filesystem::path found =
        quorvex::find_trusted_program(QFile::encodeName(name).toStdString(), qgetenv("PATH").toStdString());
    return found.empty() ? QString() : QFile::decodeName(found.c_str());
}

void HelperPrograms::keepLibrariesFromStartingPrograms() {
    if (!qEnvironmentVariableIsEmpty(kBusVariable)) return;
    // The bus a systemd session keeps for this user in the runtime folder, which the libraries
    // would look for themselves before starting one: named, it is used where it stands, and where
    // it does not the connection fails, starting nothing.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime)) {
        qputenv(kBusVariable, "unix:path=" + addressValue(QFile::encodeName(QDir(runtime).filePath(QStringLiteral("bus")))));
        return;
    }
    qputenv(kBusVariable, kNoBus);
}

}  // namespace plexa::engine
