#pragma once
// keyboard_preview: the keyboard-screen preview as an overlay over the app's window.
//
// `KeyboardPreview::open` lays a `KeyboardPreviewView` over the anchor's window and keeps it the
// window's size. The view shows one Set List on the keyboard's screen picture, with a header of
// tools, a comment editor and a status line. It never talks to the engine: every edit goes to
// the host, which answers through `say` and its changed notification; nothing here waits on it.
#include "Duderu.TouchView/set_list_records.hpp"
#include "Duderu.TouchView/set_list_screen.hpp"
#include "Duderu.TouchView/touchview_screen.hpp"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace plexa::touchview {

class KeyboardPreviewView;

class KeyboardPreview {
public:
    // The comment editor's limit: what the keyboard keeps of a comment.
    static constexpr int kCommentLimit = SetListScreen::kCommentLimit;

    // Puts the preview over the anchor's window for `source` (which must outlive the view) and
    // answers it; null when the anchor is in no window, and then nothing is shown.
    static KeyboardPreviewView* open(QWidget* anchor, IKeyboardPreviewSource& source);
    // The window the preview would cover: the anchor's top-level window. A widget that is in no
    // window (no parent and not shown as a window itself) has none.
    static QWidget* overlayLayerOf(QWidget* anchor);

    // The display's points per inch when known; NaN (unknown) by default, and then the actual
    // size mode is not offered.
    static double pointsPerInch();
    static void setPointsPerInch(double pointsPerInch);
};

class KeyboardPreviewView : public QWidget, public PreviewStatus {
    Q_OBJECT
public:
    // Reads the host's Set List, builds the screen for its keyboard and starts listening to it.
    // The host is also taken as the page state's edits when it implements them; without them the
    // list is read-only.
    explicit KeyboardPreviewView(IKeyboardPreviewSource& source, QWidget* parent = nullptr);
    ~KeyboardPreviewView() override;

    // Shows `text` in the status line (the host's idle status when empty).
    void say(const QString& text) override;

    SetListScreen* pageState() const { return m_pageState; }
    TouchViewScreen* screenControl() const { return m_screen; }
    // "NAUTILUS" or "DUDERU".
    const QString& modelWord() const { return m_modelWord; }
    // The whole title, before the header trims it to its width.
    QString titleText() const;
    QString statusText() const;
    bool isCommentEditorOpen() const { return m_editorOpen; }
    bool isClosed() const { return m_closed; }

    void openCommentEditor();
    void closeCommentEditor();
    void saveComment();
    // Renews the header, the editor's label and the status line from the page state and host.
    void refresh();
    // What the status line says of a slot the Play page shows transposed, the mark on its tile
    // told by the Edit page's name for it; "" for a slot not transposed.
    static QString transposeNote(int slot, int transpose, bool nautilus);

public Q_SLOTS:
    // The Set List's graphic EQ: its dialog on a NAUTILUS, the page that holds it on a DUDERU.
    void showGraphicEq();
    // Stops listening to the host and the page state and raises `closed` (once).
    void close();

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class KeyboardPreview;

    void buildControls();
    void applyColours();
    void setScaling(ScreenScaling scaling);
    void write();
    QCoro::Task<> writeAsync(int target, QString name);
    void onSourceChanged();
    void chooseSetList(int number);
    // Says transposeNote of the chosen slot on the Play page; takes the note back once another
    // slot or page has none.
    void explainTranspose();
    void limitComment();
    void followLayer(QWidget* layer);
    void leaveLayer();

    IKeyboardPreviewSource& m_source;
    ISetListEdits* m_edits = nullptr;
    SetListScreen* m_pageState = nullptr;
    TouchViewScreen* m_screen = nullptr;
    QString m_modelWord;
    QMetaObject::Connection m_sourceChanged;
    QMetaObject::Connection m_slotSelected;
    QMetaObject::Connection m_stateChanged;
    QPointer<QWidget> m_layer;
    bool m_closed = false;
    bool m_transposeSaid = false;  // the status line holds a transposeNote
    bool m_editorOpen = false;
    bool m_limiting = false;

    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_actualSize = nullptr;
    QPushButton* m_fit = nullptr;
    QPushButton* m_oneToOne = nullptr;
    QPushButton* m_commentPad = nullptr;
    QPushButton* m_editComment = nullptr;
    QPushButton* m_writeButton = nullptr;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_modelLabel = nullptr;
    QLabel* m_title = nullptr;
    QWidget* m_stage = nullptr;
    QWidget* m_screenBox = nullptr;
    QWidget* m_editor = nullptr;
    QLabel* m_editorLabel = nullptr;
    QPlainTextEdit* m_commentText = nullptr;
    QLabel* m_counter = nullptr;
    QPushButton* m_saveComment = nullptr;
    QPushButton* m_cancelComment = nullptr;
    QLabel* m_status = nullptr;
};

}  // namespace plexa::touchview
