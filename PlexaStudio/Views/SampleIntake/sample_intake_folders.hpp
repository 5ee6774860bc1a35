#pragma once
// sample_intake_folders: the working folders of the sample import's creations. Each creation
// renders its zones into a folder of its own under `imports` in the private temporary folder,
// named after the app's process and the time, and removes it once the engine has answered. A
// folder the engine may still be reading (it did not answer in time, or it stopped) is kept;
// the next start of the app sweeps the folders of app processes that no longer run.
#include <QByteArray>
#include <QString>

namespace plexa::views {

class SampleIntakeFolders {
public:
    // Where `imports` in the private temporary folder stands, as the folder held there shows it
    // (made 0700 when missing; a PermissionError when it is not a folder of this user).
    static QString importsRoot();
    // A new, empty working folder of this process, one level below importsRoot().
    static QString newTempFolder();
    // Deletes the folder with everything in it, but only a folder of this user's named exactly
    // one level below importsRoot() (a link there is never followed); false when nothing was
    // deleted.
    static bool deleteTempFolder(const QString& path);
    // Writes the file under a temporary name in its folder and renames it into place.
    static void writeFile(const QString& path, const QByteArray& bytes);
    // Deletes the working folders of app processes that no longer run; returns how many.
    static int sweepLeftovers();
};

}  // namespace plexa::views
