// The window's forms (ui_*.h, one per dialog template) and their pictures.
#pragma once

namespace rezuz {

// Registers the banner and the icons under :/rezuz. The pictures live in a
// static library, whose resource initialiser a linker would otherwise drop;
// call once after the QApplication exists and before any form is set up.
void initForms();

}  // namespace rezuz
