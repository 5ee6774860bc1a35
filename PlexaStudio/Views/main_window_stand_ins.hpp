#pragma once
// main_window_stand_ins: the pages the main window hosts until their own views arrive. Each
// keeps the page's interface and shows the page's heading only. `pageHeader` builds the crumb,
// title and caption heading every page shares.
#include "Views/main_window_pages.hpp"

#include <QPair>
#include <QVector>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace plexa::views {

// A page's heading: crumb, title and an optional caption, under the names given.
QWidget* pageHeader(const QString& crumbName, const QString& crumb, const QString& title, const QString& caption,
                    QWidget* parent);

// A page that only carries its heading until it is built.
QWidget* placeholderPage(const QString& objectName, const QString& crumbName, const QString& crumb,
                         const QString& title, const QString& caption);

class MultisamplesStandIn : public MultisamplesPage {
    Q_OBJECT
public:
    explicit MultisamplesStandIn(QWidget* parent = nullptr);
    QCoro::Task<> initializeAsync(engine::EngineSession*) override { co_return; }
};

}  // namespace plexa::views
