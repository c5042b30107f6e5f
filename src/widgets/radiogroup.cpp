/*
 * Keeps the state of a radio group in a QButtonGroup that is a direct child of the box and is
 * looked up again on each call. makeRadioGroup has to run first: the ids it gives are the item
 * indexes the other functions work with.
 */
#include "widgets/radiogroup.h"

#include "base/fiscalerror.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>

namespace fiscal {

namespace {

QButtonGroup *buttonGroup(const QGroupBox *box)
{
    auto *group = box->findChild<QButtonGroup *>(QString(), Qt::FindDirectChildrenOnly);
    Q_ASSERT_X(group, "radio group", "makeRadioGroup was not called for this box");
    return group;
}

QAbstractButton *itemButton(const QGroupBox *box, int index)
{
    // A negative index is refused before the lookup, since -1 stands for no item; in a group of
    // three, index 3 finds no button and throws the same error.
    QAbstractButton *button = index >= 0 ? buttonGroup(box)->button(index) : nullptr;
    if (!button)
        throw FiscalError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return button;
}

} // namespace

void makeRadioGroup(QGroupBox *box)
{
    auto *group = new QButtonGroup(box);
    // Creation order is the order of the items in the form.
    const auto buttons = box->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
    for (int index = 0; index < buttons.size(); ++index)
        group->addButton(buttons.at(index), index);
}

int radioCount(const QGroupBox *box)
{
    return static_cast<int>(buttonGroup(box)->buttons().size());
}

int radioIndex(const QGroupBox *box)
{
    return buttonGroup(box)->checkedId();
}

void setRadioIndex(QGroupBox *box, int index)
{
    QButtonGroup *group = buttonGroup(box);
    if (index == -1) {
        // An exclusive group never unchecks its last checked button by itself.
        if (QAbstractButton *checked = group->checkedButton()) {
            // Exclusivity is lifted for the uncheck alone and put back, so that later clicks again
            // leave one button checked.
            group->setExclusive(false);
            checked->setChecked(false);
            group->setExclusive(true);
        }
        return;
    }
    itemButton(box, index)->setChecked(true);
}

QString radioItemText(const QGroupBox *box, int index)
{
    return itemButton(box, index)->text();
}

void setRadioItemText(QGroupBox *box, int index, const QString &text)
{
    itemButton(box, index)->setText(text);
}

QString radioSelectedText(const QGroupBox *box)
{
    // With nothing selected the index is -1, which itemButton turns into the FiscalError.
    return radioItemText(box, radioIndex(box));
}

QStringList radioItems(const QGroupBox *box)
{
    QStringList items;
    const int count = radioCount(box);
    for (int index = 0; index < count; ++index)
        items.append(radioItemText(box, index));
    return items;
}

} // namespace fiscal
