/*
 * Opens one registered page by name, saves it as a PNG and ends with an exit code. A request is
 * parsed from the environment, render finds its factory and runs the event loop, and the ready
 * callback schedules the grab that stops the loop. Pages are held in a single map shared by the
 * whole process, so they must be added before render is called.
 */
#include "App/picture_pages.hpp"

#include "files/named/named_places.hpp"
#include "files/whole/whole_file.hpp"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string_view>

namespace plexa::app {

std::optional<PictureRequest> PictureRequest::parse(const QString& value) {
    const int colon = value.indexOf(QLatin1Char(':'));
    // "main:/tmp/a.png" gives the page "main" and the path "/tmp/a.png". A missing, leading or
    // trailing first colon gives none, and later colons stay in the path.
    if (colon <= 0 || colon == value.size() - 1) return std::nullopt;
    return PictureRequest{value.left(colon), value.mid(colon + 1)};
}

std::optional<PictureRequest> PictureRequest::fromEnvironment() {
    const QString value = qEnvironmentVariable("PLEXA_PICTURE");
    if (value.isEmpty()) return std::nullopt;
    return parse(value);
}

PicturePages& PicturePages::instance() {
    static PicturePages pages;
    return pages;
}

void PicturePages::add(const QString& name, Factory factory) {
    m_factories[name] = std::move(factory);
}

QStringList PicturePages::names() const {
    QStringList list;
    for (const auto& entry : m_factories) list.append(entry.first);
    return list;
}

bool PicturePages::grabToPng(QWidget& widget, const QString& pngPath) {
    QByteArray png;
    QBuffer buffer(&png);
    // The PNG is encoded in memory first, so a failed grab or encoding leaves the target file
    // untouched.
    if (!buffer.open(QIODevice::WriteOnly) || !widget.grab().save(&buffer, "PNG")) return false;
    try {
        const std::filesystem::path file = QFileInfo(pngPath).absoluteFilePath().toStdString();
        quorvex::write_whole(quorvex::open_named_folder(file.parent_path(), {.make = true}), file.filename(),
                             quorvex::ByteView(std::string_view(png.constData(), std::size_t(png.size()))));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int PicturePages::render(const PictureRequest& request) {
    auto factory = m_factories.find(request.page);
    if (factory == m_factories.end()) {
        std::fprintf(stderr, "No page '%s' to picture. Pages: %s\n", qPrintable(request.page),
                     qPrintable(names().join(QStringLiteral(", "))));
        return 2;
    }
    // Starts as "not written", which is the answer when the loop ends before a grab, for example
    // because the window was closed.
    int exitCode = 3;
    bool rendered = false;
    // Captures locals of render by reference, which holds because the loop runs inside render. A
    // second call is ignored. The timer is tied to the widget, so it does not fire once that is
    // destroyed.
    const auto ready = [&exitCode, &rendered, &request](QWidget* widget) {
        if (rendered) return;
        rendered = true;
        // Let layouts and pending paints settle before grabbing.
        QTimer::singleShot(50, widget, [widget, &exitCode, &request] {
            exitCode = grabToPng(*widget, request.pngPath) ? 0 : 3;
            QApplication::exit(exitCode);
        });
    };
    // Owns the page until render returns. The null check below also covers a factory that could
    // not make one.
    std::unique_ptr<QWidget> widget(factory->second(ready));
    if (!widget) return 3;
    if (!widget->isVisible()) widget->show();
    QApplication::exec();
    return exitCode;
}

}  // namespace plexa::app
