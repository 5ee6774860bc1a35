#pragma once
// picture_pages: the picture switch. `PLEXA_PICTURE=<page>:<png path>` makes the app open the
// named window or page, render it to that PNG and quit, so screens can be looked at as a user
// sees them. Pages are registered by name with a factory (the program registers its windows
// and pages at start-up); a page may ask to be rendered only once it says it is ready.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <optional>

namespace plexa::app {

struct PictureRequest {
    QString page;
    QString pngPath;
    // `PLEXA_PICTURE` read and split at its first colon; none when unset or malformed.
    static std::optional<PictureRequest> fromEnvironment();
    static std::optional<PictureRequest> parse(const QString& value);
};

class PicturePages {
public:
    // Makes the page's widget; `ready(widget)` is called when it may be rendered (at once for
    // a page that needs nothing more).
    using Factory = std::function<QWidget*(const std::function<void(QWidget*)>& ready)>;

    static PicturePages& instance();
    void add(const QString& name, Factory factory);
    QStringList names() const;
    // Opens the page, waits until it is ready, renders it and returns the process exit code
    // (0 written, 2 unknown page, 3 not written). Runs the event loop.
    int render(const PictureRequest& request);
    // Renders a widget as shown on screen into the PNG; false when it could not be written.
    static bool grabToPng(QWidget& widget, const QString& pngPath);

private:
    std::map<QString, Factory> m_factories;
};

}  // namespace plexa::app
