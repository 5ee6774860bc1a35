#pragma once
// window_placement: the main window's remembered size, position, maximised state and zoom
// (`ui-window.json` in the data folder), its return to a screen that still exists, and the
// fitting of secondary windows to their screen. The app's small files never stop the app: a
// file that cannot be read counts as absent, and a file that cannot be written is skipped.
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

namespace plexa::shell {

class WindowPlacement {
public:
    static constexpr const char* kFile = "ui-window.json";

    struct Saved {
        double width = 0;
        double height = 0;
        int x = 0;
        int y = 0;
        bool maximized = false;
        double zoom = 0;
        bool operator==(const Saved&) const = default;
    };

    // A screen as placement sees it: its working area in pixels and its scaling factor.
    struct Screen {
        QRect workArea;
        double scale = 1;
    };

    // Where and how big the window opens.
    struct Plan {
        QRect geometry;        // position in pixels, size in device-independent units
        bool centred = false;  // no usable saved position: centre it on the screen
        bool maximized = false;
        double zoom = 1.0;
    };

    static std::optional<Saved> load();
    static std::optional<Saved> parse(const QByteArray& text);
    static QByteArray serialize(const Saved& saved);
    // Saves the window's bounds (the last normal ones while maximised) and the zoom.
    static void save(QWidget& window, double zoom);
    // Puts the window back and returns the zoom to apply.
    static double restore(QWidget& window);
    // The placement for a saved record on these screens (the first is the primary).
    static Plan plan(const std::optional<Saved>& saved, const std::vector<Screen>& screens, QSize minimum);
    // Shrinks a secondary window that would not fit on its screen.
    static void fitToScreen(QWidget& window, QWidget* owner);
    // The largest size a secondary window may have on that screen.
    static QSizeF largestOn(const Screen& screen);

    static QString path();
};

class ThemePreference {
public:
    static constexpr const char* kFile = "ui-theme.txt";
    // true for "light", false for "dark", none for anything else or no file.
    static std::optional<bool> load();
    static void save(bool light);
};

// The kinds of files the pickers ask for: each kind opens where the last pick of that kind was,
// so a project or a copy is never offered the folder a set was imported from.
enum class FolderKind { Sets, Projects, Copies, Samples, Packages };

// The folder the user last picked a file or folder of a kind in (`ui-folder.txt` in the data
// folder for sets, `ui-folder-<kind>.txt` for the others): the next file dialog of that kind opens
// there rather than in the working folder. The forms without a kind act on the current one (sets,
// unless a KindScope says otherwise).
class LastFolder {
public:
    static constexpr const char* kFile = "ui-folder.txt";
    // The saved folder while it still exists, else "".
    static QString load();
    static QString load(FolderKind kind);
    // Where a file dialog opens: the saved folder, else the kind's home folder.
    static QString startFolder();
    static QString startFolder(FolderKind kind);
    // The home folder's Documents for projects and copies, its Music for samples, while they
    // exist; else the home folder.
    static QString homeFolder(FolderKind kind);
    // Keeps the folder a file or folder was picked in; "" is ignored.
    static void remember(const QString& picked);
    static void remember(FolderKind kind, const QString& picked);
    // Keeps a folder the user picked, the folder itself: the next picker of its kind opens in the
    // folder last chosen (a set's folder, a copy's, a package's); "" is ignored.
    static void rememberFolder(FolderKind kind, const QString& picked);
    // The next dialog opens in `folder` itself; "" is ignored.
    static void startIn(const QString& folder);
    static void startIn(FolderKind kind, const QString& folder);
    static FolderKind currentKind();
    // The folder of `kind` last answered for as on a removable drive (`ui-folder-<kind>-drive.txt`),
    // so that the same folder found on the computer's own disk later (the drive taken out, its
    // mount folder left behind) is told; "" for none.
    static QString removableFolder(FolderKind kind);
    static void rememberRemovable(FolderKind kind, const QString& folder);
    static void forgetRemovable(FolderKind kind);

    // The pickers asked for while it lives are of `kind`.
    class KindScope {
    public:
        explicit KindScope(FolderKind kind);
        ~KindScope();
        KindScope(const KindScope&) = delete;
        KindScope& operator=(const KindScope&) = delete;

    private:
        FolderKind m_kind;
        FolderKind m_previous;
    };
};

class AppInfo {
public:
    // The version from Info.plist in the parent of the app's folder, else the fallback when it
    // is not blank, else "—". Without that file (no bundle) the build's version.
    static QString version(const std::optional<QString>& fallback = std::nullopt);
    static QString versionFrom(const QString& plistPath, const std::optional<QString>& fallback);
};

class PlatformKeys {
public:
    // The primary modifier as hint texts name it.
    static QString primaryName() { return QStringLiteral("Ctrl"); }
};

}  // namespace plexa::shell
