// Qt's own texts (the edits' context menus, the file dialog's labels and buttons) in the
// user's language; the texts the program defines itself do not depend on it.
#pragma once

namespace platform {

// Installs Qt's translation for the user's locale (qtbase_<language>.qm from Qt's
// translations folder) into the running application. Returns false, leaving Qt English,
// when the locale is C or no file for it is installed. Call once, after the application
// object exists.
bool InstallQtTranslation();

}  // namespace platform
