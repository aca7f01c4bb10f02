// Pictures for the three view buttons, drawn here rather than shipped.
#pragma once

#include <QIcon>

#include "workspace/Window.h"

QIcon ViewIcon(TPanel panel);
