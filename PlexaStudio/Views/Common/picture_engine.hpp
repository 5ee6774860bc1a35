#pragma once
// picture_engine: a real engine for a picture page: a fresh data folder and the session over it,
// ended with the page it belongs to (make it a child of the page).
#include "Engine/engine_session.hpp"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

namespace plexa::views {

struct PictureEngine : QObject {
    using QObject::QObject;
    ~PictureEngine() override {
        if (session) session->client().dispose();
    }
    QTemporaryDir folder;
    std::unique_ptr<engine::EngineSession> session;
};

}  // namespace plexa::views
