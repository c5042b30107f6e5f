#pragma once
// The page "General" (generalpage.ui): documents, reports and the printer's services.

#include "widgets/latepage.h"

#include "ui_generalpage.h"

namespace fiscal {

class GeneralPage final : public LatePage<Ui::GeneralPage> {
public:
    using LatePage::LatePage;
};

} // namespace fiscal
