// What a screen reader is told of menus and tabs where Qt 6.4 tells it wrong: a menu item
// that can be checked is a check box (a radio button in an exclusive group) whether it is
// checked or not, where Qt makes it a plain item that shows as a toggle only once checked;
// a tab reports the focus only while its tab bar has it, where Qt has the current tab
// report it wherever the focus is. Main thread only.
#pragma once

#include <QString>

namespace platform {

// Puts these interfaces in place of Qt's for the whole application; once is enough, more
// calls do nothing. Needs the application object.
void use_accessible_toggles_and_tabs();

// A label as it is shown: its mnemonic marks ("&File", "&&") taken out.
QString shown_label(const QString& label);

}  // namespace platform
