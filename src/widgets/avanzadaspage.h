#pragma once
// The page "Avanzadas" (avanzadaspage.ui): cheques, the slip station, the fiscal memory and the
// printer's configuration.

#include "widgets/latepage.h"

#include "ui_avanzadaspage.h"

namespace fiscal {

class AvanzadasPage final : public LatePage<Ui::AvanzadasPage> {
public:
    using LatePage::LatePage;
};

} // namespace fiscal
