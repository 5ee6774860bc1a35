#pragma once
// fake_player: a search path holding one fake desktop player for a test. The fake writes its
// arguments to `<folder>/args-<pid>` and then plays "forever" (until killed) or ends at once;
// without a name the path holds no player at all.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstddef>

namespace plexa::testing {

struct FakePlayerPath {
    QTemporaryDir folder;
    QByteArray previous = qgetenv("PATH");
    FakePlayerPath(const QString& name, bool endsAtOnce) {
        QFile program(QDir(folder.path()).filePath(name));
        if (program.open(QIODevice::WriteOnly)) {
            const QByteArray base = folder.path().toUtf8();
            QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + base + "/args-$$.tmp\"\n" + "mv \"" + base +
                                "/args-$$.tmp\" \"" + base + "/args-$$\"\n";
            script += endsAtOnce ? "exit 0\n" : "exec sleep 600\n";
            program.write(script);
            program.close();
            program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The fake needs the shell's tools beside it.
        qputenv("PATH", folder.path().toUtf8() + ":/usr/bin:/bin");
    }
    explicit FakePlayerPath(std::nullptr_t) { qputenv("PATH", folder.path().toUtf8()); }
    ~FakePlayerPath() { qputenv("PATH", previous); }
    FakePlayerPath(const FakePlayerPath&) = delete;
    FakePlayerPath& operator=(const FakePlayerPath&) = delete;
    QString argsOf(qint64 pid) const { return QDir(folder.path()).filePath("args-" + QString::number(pid)); }
    QStringList arguments(qint64 pid) const {
        QFile file(argsOf(pid));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

}  // namespace plexa::testing
