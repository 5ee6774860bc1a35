#pragma once
// picture_engine: a real engine for a picture page: a fresh data folder and the session over it,
// ended with the page it belongs to (make it a child of the page).
#include "Engine/engine_session.hpp"
#include "files/named/named_places.hpp"
#include "files/whole/whole_file.hpp"
#include "files/staging/scratch_folder.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace plexa::views {

// A fresh folder in the system's temporary folder, removed whole with its holder: what a picture
// page imports from, or the data folder of its engine.
struct PictureFolder {
    quorvex::ScratchFolder held{quorvex::open_named_folder(QDir::tempPath().toStdString()),
                                QCoreApplication::applicationName().isEmpty() ? std::string("PlexaStudio")
                                                                              : QCoreApplication::applicationName().toStdString()};
    QString path() const { return QString::fromStdString(held.path().string()); }
};

// Writes a file of a picture's set (a .PCG, a sample), the folders on the way made.
inline void writePictureFile(const std::filesystem::path& path, std::string_view bytes) {
    const std::filesystem::path file = std::filesystem::absolute(path);
    quorvex::write_whole(quorvex::open_named_folder(file.parent_path(), {.make = true}), file.filename(), quorvex::ByteView(bytes));
}

struct PictureEngine : QObject {
    using QObject::QObject;
    ~PictureEngine() override {
        if (session) session->client().dispose();
    }
    // Starts the session over `folder`, imports the set at `setPath` and builds for a DUDERU: the
    // set's package id, none when the page went away meanwhile.
    QCoro::Task<std::optional<QString>> startWithSetAsync(QString setPath);

    PictureFolder folder;
    std::unique_ptr<engine::EngineSession> session;
};

}  // namespace plexa::views
