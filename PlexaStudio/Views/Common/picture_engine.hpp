#pragma once
// picture_engine: a real engine for a picture page: a fresh data folder and the session over it,
// ended with the page it belongs to (make it a child of the page).
#include "Engine/engine_session.hpp"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace plexa::views {

struct PictureEngine : QObject {
    using QObject::QObject;
    ~PictureEngine() override {
        if (session) session->client().dispose();
    }
    // Starts the session over `folder`, imports the set at `setPath` and builds for a DUDERU: the
    // set's package id, none when the page went away meanwhile.
    QCoro::Task<std::optional<QString>> startWithSetAsync(QString setPath);

    QTemporaryDir folder;
    std::unique_ptr<engine::EngineSession> session;
};

}  // namespace plexa::views
