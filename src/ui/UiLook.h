#pragma once

#include <QFont>
#include <QIcon>
#include <QStringList>

namespace hx {

// The Japanese Gothic faces tried in order for the windows' bold captions:
// the face the layout was drawn with, then the ones a Linux desktop has.
QStringList GothicFamilies();
QFont GothicFont(qreal pointSize, bool bold);

// The program's icon in every size it comes in (16 to 256 pixels).
QIcon ProgramIcon();

}  // namespace hx
