#pragma once
// program_scratch: a folder of the test's own where programs the app may start are laid out, as
// this user's or as another account's (chown, as root).
//
// It stands below the test program's own folder: the app starts no program below a folder others
// may write in, as TMPDIR's folder (often /tmp) is.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace plexa::engine::testing {

// An account other than this user and root: what it owns another account could have made.
inline constexpr uid_t kOtherAccount = 65534;

struct ProgramScratch {
    QTemporaryDir temp{QCoreApplication::applicationDirPath() + QStringLiteral("/programs-XXXXXX")};

    ProgramScratch() { EXPECT_EQ(::chmod(QFile::encodeName(temp.path()).constData(), 0755), 0); }

    QString path(const QString& relative) const { return QDir::cleanPath(QDir(temp.path()).filePath(relative)); }

    // Every missing folder of `relative` made 0755 whatever the umask; the last one then given
    // `mode` and `owner`.
    QString folder(const QString& relative, uid_t owner = ::geteuid(), mode_t mode = 0755) const {
        QString at = temp.path();
        for (const QString& name : relative.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            if (name == QLatin1String(".")) continue;
            at = QDir(at).filePath(name);
            if (QFileInfo(at).isDir()) continue;
            EXPECT_TRUE(QDir().mkdir(at)) << at.toStdString();
            EXPECT_EQ(::chmod(QFile::encodeName(at).constData(), 0755), 0);
        }
        EXPECT_EQ(::chmod(QFile::encodeName(at).constData(), mode), 0);
        EXPECT_EQ(::chown(QFile::encodeName(at).constData(), owner, owner), 0);
        return at;
    }

    // A program at `relative` (the text given, by default a copy of the scripted engine), its
    // folders made as `folder` makes them.
    QString program(const QString& relative, uid_t owner = ::geteuid(), mode_t mode = 0755,
                    const QByteArray& text = QByteArray()) const {
        const QString at = path(relative);
        folder(QFileInfo(relative).path());
        QByteArray bytes = text;
        if (bytes.isEmpty()) {
            QFile source(QStringLiteral(PLEXA_SOURCE_DIR "/PlexaStudio/tests/engine/fake_engine.sh"));
            EXPECT_TRUE(source.open(QIODevice::ReadOnly));
            bytes = source.readAll();
        }
        QFile file(at);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_EQ(::chmod(QFile::encodeName(at).constData(), mode), 0);
        EXPECT_EQ(::chown(QFile::encodeName(at).constData(), owner, owner), 0);
        return at;
    }
};

}  // namespace plexa::engine::testing
