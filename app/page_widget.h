// A page as the Qt host shows it: the widgets of its .ui form, the Form over
// them and the page logic working through that Form. The widget owns both;
// the page goes first, then its form, then the widgets.
#pragma once

#include <QWidget>
#include <memory>

#include "page.h"
#include "qt_form.h"

namespace rezuz {

class PageWidget : public QWidget {
  public:
    QWidget* controlById(int id) const { return form_->control(id); }
    template <class T>
    T* controlAs(int id) const {
        return qobject_cast<T*>(controlById(id));
    }
    virtual CPage& logic() = 0;

  protected:
    using QWidget::QWidget;
    std::unique_ptr<QtForm> form_;
};

template <class Page>
class QtPage final : public PageWidget {
  public:
    // ui: the form's generated setup class (Ui::PageComForm, ...).
    template <class Ui>
    QtPage(PageHost& host, Ui ui, QWidget* parent) : PageWidget(parent) {
        ui.setupUi(this);
        form_ = std::make_unique<QtForm>(this);
        page_ = std::make_unique<Page>(host, *form_);
    }
    Page& logic() override { return *page_; }

  private:
    std::unique_ptr<Page> page_;
};

}  // namespace rezuz
