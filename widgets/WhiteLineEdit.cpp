#include "widgets/WhiteLineEdit.h"

#include "widgets/WhiteLineEditStyle.h"

#include <QSharedPointer>

namespace {
// Made by the first line edit; released at exit.
QSharedPointer<WhiteLineEditStyle> whiteLineEditStyle;
} // namespace

WhiteLineEdit::WhiteLineEdit(QWidget *parent)
    : QLineEdit(parent)
{
    if (!whiteLineEditStyle)
        whiteLineEditStyle.reset(new WhiteLineEditStyle);
    setStyle(whiteLineEditStyle.data());
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

WhiteLineEdit::~WhiteLineEdit() = default;
