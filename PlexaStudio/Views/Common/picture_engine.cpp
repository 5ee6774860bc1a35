/*
 * Brings up an engine over the page's own temporary folder and imports one set; since each await
 * can outlast the page, a QPointer tells whether members may still be reached.
 */
#include "Views/Common/picture_engine.hpp"

#include "Engine/engine_client.hpp"

#include <QPointer>

#include <chrono>
#include <string>

namespace plexa::views {

QCoro::Task<std::optional<QString>> PictureEngine::startWithSetAsync(QString setPath) {
    QPointer<PictureEngine> alive(this);
    auto started = co_await engine::EngineSession::startAsync(nullptr, folder.path());
    // Checked before `session` is written: the member is gone once the page is, and the result is
    // then none.
    if (!alive) co_return std::nullopt;
    session = std::move(started);
    engine::EngineClient* client = &session->client();
    const Json imported =
        co_await client->callAsync(QStringLiteral("donor.import"), engine::JsonArgs::of("path", setPath), std::chrono::hours(1));
    co_await client->callAsync(QStringLiteral("plexa.set_device"), engine::JsonArgs::of("device", "duderu"));
    if (!alive) co_return std::nullopt;
    co_return QString::fromStdString(imported.at("packageId").get<std::string>());
}

}  // namespace plexa::views
