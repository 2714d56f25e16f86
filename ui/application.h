#pragma once

class QApplication;
class QString;

namespace quillora::ui {

// What both programs' windows need before the first one is shown: the desktop
// entry they belong to (its name without ".desktop", so that Wayland desktops
// show its name and icon for the window), the program's icon from the
// executable's resources, Qt's own translations and the substitutes for the
// fonts the designs name.
void prepareApplication(QApplication& application, const QString& desktopEntry);

} // namespace quillora::ui
