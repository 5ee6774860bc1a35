#pragma once
// page_heading: the crumb, title and caption heading every page shares (`pageHeader`), and what
// the main window shows for a page that carries only its heading.
#include <QString>

class QWidget;

namespace plexa::views {

// A page's heading: crumb, title and an optional caption, under the names given.
QWidget* pageHeader(const QString& crumbName, const QString& crumb, const QString& title, const QString& caption,
                    QWidget* parent);

// A page that only carries its heading until it is built.
QWidget* placeholderPage(const QString& objectName, const QString& crumbName, const QString& crumb,
                         const QString& title, const QString& caption);

}  // namespace plexa::views
