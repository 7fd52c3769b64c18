// The program's icon: the whole set in the palette's colours on a rounded square, drawn by
// the renderer itself so that icon and picture never drift apart.
#pragma once

#include <QImage>

QImage ProgramIcon(int size);
