/*
 * Keeps small pieces of user state in files of the data folder and turns them back into a window
 * position, a theme choice or a dialog's start folder; it also finds the version to display.
 * Placement goes through load, parse and plan on the way in, with restore applying the result, and
 * through save and serialize on the way out. plan works on plain values and touches no widget. The
 * folder functions without a kind share one file-wide current kind, which a KindScope changes for
 * its lifetime.
 */
#include "Shell/window_placement.hpp"

#include "Engine/engine_locator.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScreen>
#include <QWindow>

#include <cmath>

namespace plexa::shell {

namespace {

// More than any of the small preference files holds.
constexpr qint64 kPreferenceMaxBytes = 64 * 1024;

QString dataFile(const char* name) {
    return QDir(engine::EngineLocator::defaultDataDirectory()).filePath(QString::fromLatin1(name));
}

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// The app's own files in the data folder: through no link, without blocking, within a cap.
std::optional<QByteArray> readDataFile(const char* name) {
    return engine::EngineLocator::readDataFile(dataFile(name), kPreferenceMaxBytes);
}

// Through the data folder held since the start, as the app's every file there.
void writeFile(const QString& path, const QByteArray& bytes) { engine::EngineLocator::writeDataFile(path, bytes); }

// A double in its shortest exact form; whole values without a fraction.
QByteArray number(double value) {
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// The first entry is the screen of the given widget, or the primary one without it; plan() falls
// back to that entry and fitToScreen() looks at no other. Sizes are multiplied by the scale here
// and divided by it again there: 1440 wide at scale 2 is passed on as 2880.
std::vector<WindowPlacement::Screen> currentScreens(QWidget* through) {
    std::vector<WindowPlacement::Screen> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) return screens;
    const auto pixels = [](QScreen* screen) {
        const double scale = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1;
        const QRect area = screen->availableGeometry();
        return WindowPlacement::Screen{QRect(area.topLeft(), area.size() * scale), scale};
    };
    QScreen* first = primary;
    if (through && through->screen()) first = through->screen();
    screens.push_back(pixels(first));
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != first) screens.push_back(pixels(screen));
    return screens;
}

}  // namespace

QString WindowPlacement::path() {
    return dataFile(kFile);
}

// A missing key keeps the default of Saved, while a key of the wrong type rejects the whole
// record. {"Width":900} is therefore accepted with height 0 and zoom 0, which plan() raises to the
// minimum height and to 1.0.
std::optional<WindowPlacement::Saved> WindowPlacement::parse(const QByteArray& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Saved saved;
    const auto real = [&object](const char* key, double& into) {
        if (!object.contains(QLatin1String(key))) return true;
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isDouble()) return false;
        into = value.toDouble();
        return true;
    };
    const auto whole = [&object](const char* key, int& into) {
        if (!object.contains(QLatin1String(key))) return true;
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isDouble()) return false;
        const double d = value.toDouble();
        // The range is checked before the cast because converting a double outside int's range is
        // undefined. 10.5 is refused, 10.0 accepted.
        if (d != std::floor(d) || d < INT_MIN || d > INT_MAX) return false;
        into = static_cast<int>(d);
        return true;
    };
    bool ok = real("Width", saved.width) && real("Height", saved.height) && whole("X", saved.x) && whole("Y", saved.y) &&
              real("Zoom", saved.zoom);
    if (object.contains(QLatin1String("Maximized"))) {
        const QJsonValue value = object.value(QLatin1String("Maximized"));
        ok = ok && value.isBool();
        saved.maximized = value.toBool();
    }
    if (!ok) return std::nullopt;
    return saved;
}

QByteArray WindowPlacement::serialize(const Saved& saved) {
    return "{\"Width\":" + number(saved.width) + ",\"Height\":" + number(saved.height) +
           ",\"X\":" + QByteArray::number(saved.x) + ",\"Y\":" + QByteArray::number(saved.y) +
           ",\"Maximized\":" + (saved.maximized ? "true" : "false") + ",\"Zoom\":" + number(saved.zoom) + "}";
}

std::optional<WindowPlacement::Saved> WindowPlacement::load() {
    const auto text = readDataFile(kFile);
    if (!text) return std::nullopt;
    return parse(*text);
}

// The size is taken without the window frame and the position with it, the same pair that resize()
// and move() take in restore(), so a saved window does not drift by the frame's width at each
// start.
void WindowPlacement::save(QWidget& window, double zoom) {
    Saved saved;
    const QRect frame = window.geometry();
    saved.width = frame.width();
    saved.height = frame.height();
    saved.x = window.x();
    saved.y = window.y();
    saved.maximized = window.isMaximized() || window.isFullScreen();
    saved.zoom = zoom;
    if (saved.maximized) {
        // The present bounds are those of the filled screen, so the bounds of the previous record
        // are carried over. Without one, the present bounds are written.
        if (auto earlier = load()) {
            saved.width = earlier->width;
            saved.height = earlier->height;
            saved.x = earlier->x;
            saved.y = earlier->y;
        }
    }
    writeFile(path(), serialize(saved));
}

// Tries the saved position first and otherwise centres a window of 92 percent on the first screen.
// Without screens only the zoom is filled in and the geometry stays null.
WindowPlacement::Plan WindowPlacement::plan(const std::optional<Saved>& saved, const std::vector<Screen>& screens,
                                            QSize minimum) {
    Plan plan;
    plan.zoom = saved && saved->zoom > 0 ? saved->zoom : 1.0;
    if (screens.empty()) return plan;
    const Screen* screen = &screens.front();
    const Screen* holding = nullptr;
    if (saved) {
        // The probe lies a little inside the window's top left corner, so a window slightly off
        // the edge still counts as on its screen: saved at (-30, 10), it gives (10, 30), inside a
        // screen that starts at the origin.
        const QPoint probe(saved->x + 40, saved->y + 20);
        for (const Screen& candidate : screens)
            if (candidate.workArea.contains(probe)) {
                holding = &candidate;
                break;
            }
    }
    if (holding) screen = holding;
    const double scale = screen->scale > 0 ? screen->scale : 1;
    const QRect area = screen->workArea;
    const double availableWidth = area.width() / scale;
    const double availableHeight = area.height() / scale;
    if (saved && holding) {
        // std::clamp needs a lower bound not above the upper one, so the upper bound is raised to
        // the minimum: on a screen 800 wide with a minimum of 1000 the result is 1000.
        const double width = std::clamp(saved->width, double(minimum.width()), std::max(double(minimum.width()), availableWidth));
        const double height =
            std::clamp(saved->height, double(minimum.height()), std::max(double(minimum.height()), availableHeight));
        const int right = area.x() + area.width();
        const int bottom = area.y() + area.height();
        // Pulls the window left until its right edge fits: at scale 1, a window 1200 wide saved at
        // 900 on a 1920 wide screen moves to 720. A window wider than the area starts at the
        // area's left edge.
        const int left = std::clamp(saved->x, area.x(), std::max(area.x(), right - static_cast<int>(width * scale)));
        const int top = std::clamp(saved->y, area.y(), std::max(area.y(), bottom - 40));
        plan.geometry = QRect(left, top, static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
        plan.maximized = saved->maximized;
        return plan;
    }
    // An available width of 1440 gives 1325, and the corner below lands 57 from the left: (1440 -
    // 1325) / 2, cut to a whole number. The saved maximised state is not used on this path.
    const int width = std::max(minimum.width(), static_cast<int>(std::nearbyint(availableWidth * 0.92)));
    const int height = std::max(minimum.height(), static_cast<int>(std::nearbyint(availableHeight * 0.92)));
    plan.geometry = QRect(area.x() + (static_cast<int>(area.width() / scale) - width) / 2,
                          area.y() + (static_cast<int>(area.height() / scale) - height) / 2, width, height);
    plan.centred = true;
    return plan;
}

// The size and position are set before the maximised state, so that they are the bounds the window
// has when it is no longer maximised.
double WindowPlacement::restore(QWidget& window) {
    const auto saved = load();
    const auto screens = currentScreens(nullptr);
    if (screens.empty()) return saved ? saved->zoom : 1.0;
    const Plan plan = WindowPlacement::plan(saved, screens, window.minimumSize());
    window.resize(plan.geometry.size());
    window.move(plan.geometry.topLeft());
    if (plan.maximized) window.setWindowState(window.windowState() | Qt::WindowMaximized);
    return plan.zoom;
}

QSizeF WindowPlacement::largestOn(const Screen& screen) {
    const double scale = screen.scale > 0 ? screen.scale : 1;
    return {screen.workArea.width() * 0.96 / scale, screen.workArea.height() * 0.96 / scale};
}

// Measures against the owner's screen when there is one, else the window's own. The window's
// minimum wins over the limit, so a window can stay bigger than largestOn() allows.
void WindowPlacement::fitToScreen(QWidget& window, QWidget* owner) {
    const auto screens = currentScreens(owner ? owner : &window);
    if (screens.empty()) return;
    const QSizeF largest = largestOn(screens.front());
    if (window.width() > largest.width())
        window.resize(std::max(window.minimumWidth(), static_cast<int>(largest.width())), window.height());
    if (window.height() > largest.height())
        window.resize(window.width(), std::max(window.minimumHeight(), static_cast<int>(largest.height())));
}

std::optional<bool> ThemePreference::load() {
    const auto text = readDataFile(kFile);
    if (!text) return std::nullopt;
    const QString choice = QString::fromUtf8(*text).trimmed();
    if (choice == QLatin1String("light")) return true;
    if (choice == QLatin1String("dark")) return false;
    return std::nullopt;
}

void ThemePreference::save(bool light) {
    writeFile(dataFile(kFile), light ? "light" : "dark");
}

namespace {

// Changed only by KindScope; the overloads without a kind read it at the moment of the call.
FolderKind currentFolderKind = FolderKind::Sets;

// Each name must end in ".txt", because driveFile() cuts four characters off it.
const char* folderFile(FolderKind kind) {
    switch (kind) {
        case FolderKind::Projects: return "ui-folder-projects.txt";
        case FolderKind::Copies: return "ui-folder-copies.txt";
        case FolderKind::Samples: return "ui-folder-samples.txt";
        case FolderKind::Packages: return "ui-folder-packages.txt";
        case FolderKind::Sets: break;
    }
    return LastFolder::kFile;
}

}  // namespace

QString LastFolder::load() { return load(currentFolderKind); }

// A folder that has gone gives "", but its file is left alone, so the folder is offered again once
// it is back.
QString LastFolder::load(FolderKind kind) {
    const auto text = readDataFile(folderFile(kind));
    if (!text) return {};
    const QString folder = QString::fromUtf8(*text).trimmed();
    return !folder.isEmpty() && QDir::isAbsolutePath(folder) && QFileInfo(folder).isDir() ? folder : QString();
}

QString LastFolder::startFolder() { return startFolder(currentFolderKind); }

QString LastFolder::startFolder(FolderKind kind) {
    const QString saved = load(kind);
    return saved.isEmpty() ? homeFolder(kind) : saved;
}

QString LastFolder::homeFolder(FolderKind kind) {
    const QString home = QDir::homePath();
    const QString below = kind == FolderKind::Projects || kind == FolderKind::Copies ? QStringLiteral("Documents")
                          : kind == FolderKind::Samples                              ? QStringLiteral("Music")
                                                                                     : QString();
    if (below.isEmpty()) return home;
    // The platform's own name for it first (it may be translated), then the plain one.
    const QString platform = QStandardPaths::writableLocation(kind == FolderKind::Samples ? QStandardPaths::MusicLocation
                                                                                          : QStandardPaths::DocumentsLocation);
    for (const QString& folder : {platform, QDir(home).filePath(below)})
        if (!folder.isEmpty() && folder != home && QFileInfo(folder).isDir()) return folder;
    return home;
}

void LastFolder::remember(const QString& picked) { remember(currentFolderKind, picked); }

// cleanPath drops a trailing slash first; without that, "/a/Kits/" would yield "/a/Kits" instead
// of the parent "/a".
void LastFolder::remember(FolderKind kind, const QString& picked) {
    if (picked.trimmed().isEmpty()) return;
    // The folder the pick was made in: a picked folder's own parent, where its neighbours are.
    startIn(kind, QFileInfo(QDir::cleanPath(picked)).absolutePath());
}

void LastFolder::rememberFolder(FolderKind kind, const QString& picked) {
    if (picked.trimmed().isEmpty()) return;
    startIn(kind, QDir::cleanPath(picked));
}

void LastFolder::startIn(const QString& folder) { startIn(currentFolderKind, folder); }

// Both remember() and rememberFolder() end here. An unchanged folder causes no write, since it
// equals what load() returns.
void LastFolder::startIn(FolderKind kind, const QString& folder) {
    if (folder.trimmed().isEmpty()) return;
    if (folder != load(kind)) writeFile(dataFile(folderFile(kind)), folder.toUtf8());
}

FolderKind LastFolder::currentKind() { return currentFolderKind; }

namespace {

// Turns "ui-folder-copies.txt" into "ui-folder-copies-drive.txt"; for sets the result is
// "ui-folder-drive.txt".
QByteArray driveFile(FolderKind kind) {
    QByteArray name(folderFile(kind));
    name.chop(4);  // ".txt"
    return name + "-drive.txt";
}

}  // namespace

// Unlike load(), this does not check that the folder exists, as the drive may be out.
QString LastFolder::removableFolder(FolderKind kind) {
    const auto text = readDataFile(driveFile(kind).constData());
    return text ? QString::fromUtf8(*text).trimmed() : QString();
}

void LastFolder::rememberRemovable(FolderKind kind, const QString& folder) {
    const QString clean = QDir::cleanPath(folder);
    if (folder.trimmed().isEmpty() || clean == removableFolder(kind)) return;
    writeFile(dataFile(driveFile(kind).constData()), clean.toUtf8());
}

// The file is emptied, not deleted; removableFolder() reads an empty file as none.
void LastFolder::forgetRemovable(FolderKind kind) {
    if (!removableFolder(kind).isEmpty()) writeFile(dataFile(driveFile(kind).constData()), QByteArray());
}

LastFolder::KindScope::KindScope(FolderKind kind) : m_kind(kind), m_previous(currentFolderKind) {
    currentFolderKind = kind;
}

LastFolder::KindScope::~KindScope() {
    // A picker of another kind asked for meanwhile keeps its own.
    if (currentFolderKind == m_kind) currentFolderKind = m_previous;
}

// Tries the property list, then the fallback, then a dash. The pattern reads the XML text form,
// allows white space between key and value, and needs at least one character, so an empty version
// falls through to the fallback.
QString AppInfo::versionFrom(const QString& plistPath, const std::optional<QString>& fallback) {
    if (const auto text = readFile(plistPath)) {
        static const QRegularExpression pattern(
            QStringLiteral("<key>CFBundleShortVersionString</key>\\s*<string>([^<]+)</string>"));
        const auto match = pattern.match(QString::fromUtf8(*text));
        if (match.hasMatch()) return match.captured(1);
    }
    if (fallback && !fallback->trimmed().isEmpty()) return *fallback;
    return QStringLiteral("—");
}

QString AppInfo::version(const std::optional<QString>& fallback) {
    // Outside an application bundle the build's own version stands in for the property list;
    // it is the engine's version too.
    const QString plist = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../Info.plist"));
    if (!QFileInfo::exists(plist)) return QStringLiteral(PLEXA_VERSION);
    return versionFrom(plist, fallback);
}

}  // namespace plexa::shell
