#pragma once
// A page of the window that is built on first need, so that the window is on screen sooner:
// the page (a tab of "PageControl1") exists from the start under its designer name, empty; its
// controls are made from its .ui when they are first asked for, when its tab is first shown, or
// when the window builds it just after its first paint. Every control is a child of the page,
// as the designer lays it out.

#include <QShowEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>

namespace fiscal {

// Form is the page's uic class (Ui::GeneralPage, ...).
template <typename Form>
class LatePage : public QWidget {
public:
    explicit LatePage(QWidget *parent = nullptr) : QWidget(parent) {}

    // The page's controls under their designer names; the first call builds them.
    Form &controls()
    {
        build();
        return *m_form;
    }
    bool isBuilt() const { return m_form != nullptr; }

    // Run once, as soon as the controls are built, for what the window does with them.
    void setOnBuilt(std::function<void(Form &)> onBuilt) { m_onBuilt = std::move(onBuilt); }

    void setVisible(bool visible) override
    {
        // Its tab picked on a window on screen: the controls are made before the page shows,
        // so that they show with it.
        if (visible && parentWidget() && parentWidget()->isVisible())
            build();
        QWidget::setVisible(visible);
    }

protected:
    void showEvent(QShowEvent *event) override
    {
        // Shown along with its window while it is the current tab: the controls made now are
        // shown at once, as the designer left them (an explicitly hidden one stays hidden).
        if (!isBuilt()) {
            build();
            for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                if (!child->testAttribute(Qt::WA_WState_ExplicitShowHide))
                    child->show();
            }
        }
        QWidget::showEvent(event);
    }

private:
    void build()
    {
        if (m_form)
            return;
        m_form = std::make_unique<Form>();
        m_form->setupUi(this);
        if (m_onBuilt)
            std::exchange(m_onBuilt, {})(*m_form);
    }

    std::unique_ptr<Form> m_form;
    std::function<void(Form &)> m_onBuilt;
};

} // namespace fiscal
