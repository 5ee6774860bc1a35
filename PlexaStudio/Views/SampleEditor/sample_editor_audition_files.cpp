// sample_editor_audition_files: the session folder of WAV files the engine writes for the Sample
// Editor to read and play, remembered and removed as the app closes.
#include "Views/SampleEditor/sample_editor_window.hpp"

#include "files/folder/dir.hpp"
#include "files/own/own_folders.hpp"
#include "files/held/unique_fd.hpp"
#include "files/beneath/folder_emptying.hpp"

#include <QDir>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace plexa::views {

namespace {

QString& sampleEditorSessionFolder() {
    static QString folder;
    return folder;
}

// The engine's folder of audition files in the private temporary folder: one session folder of
// WAV files per engine run below it.
constexpr const char* kEngineSamplesFolder = "samples";

}  // namespace

QString SampleEditorWindow::engineSessionFolder() { return sampleEditorSessionFolder(); }

void SampleEditorWindow::setEngineSessionFolder(const QString& folder) { sampleEditorSessionFolder() = folder; }

void SampleEditorWindow::deleteEngineSessionFolder() noexcept {
    try {
        namespace fs = std::filesystem;
        const QString remembered = sampleEditorSessionFolder();
        if (remembered.trimmed().isEmpty()) return;
        // The engine's samples folder, held beneath the private temporary folder the app gives the
        // engine; the folder remembered is one name right in that folder's place, as the engine
        // names its session folder there. Nothing else is ever removed.
        const std::optional<quorvex::Dir> parent =
            quorvex::own_folder(quorvex::OwnFolder::Temporary, {.below = kEngineSamplesFolder, .make = false}).if_there();
        if (!parent) return;
        const fs::path folder = QDir::cleanPath(remembered).toStdString();
        const std::string name = folder.filename().string();
        if (folder.parent_path() != parent->shown() || name.empty() || name == "." || name == "..") return;
        // Judged and emptied through the folder's own descriptor, opened beneath the samples folder
        // with no link followed: a folder swapped for another after the check leads nowhere.
        const std::optional<quorvex::Dir> held = parent->folder_if_there(name);
        if (!held) return;
        std::vector<std::string> files;
        for (const quorvex::HeldEntry& entry : held->list()) {
            if (!S_ISREG(entry.info.st_mode)) return;
            const std::string extension = fs::path(entry.name).extension().string();
            if (QString::fromStdString(extension).compare(QLatin1String(".wav"), Qt::CaseInsensitive) != 0) return;
            files.push_back(entry.name);
        }
        for (const std::string& file : files) held->remove_file(file);
        if (parent->remove_empty_folder(name)) sampleEditorSessionFolder().clear();
    } catch (...) {
        // Housekeeping while the app closes: nothing may stop it.
    }
}

}  // namespace plexa::views
