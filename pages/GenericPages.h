// The nine generic pages the flows use for common steps: a plain page (also a
// sub-panel), a message page, a yes/no choice, a check-box page, a two-choice
// page, two printer-not-found pages, the start page with its expandable
// panels and the finish page. They run on the UI thread.
#pragma once

#include <memory>

#include "uitoolkit/controls/KW3Button.h"
#include "uitoolkit/controls/KW3Image.h"
#include "uitoolkit/controls/KW3Static.h"
#include "uitoolkit/dialog/KW3Dlg.h"

// Registers the page classes of pages/ and their templates with the wizard.
void RegisterPages();
