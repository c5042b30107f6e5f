#pragma once
// The console's windows beside the main one ("Historial del tráfico", "Secuencias").

class QWidget;

namespace fiscal {

// Shows the window, back from the task bar if it was minimised; raises it and gives it the
// focus only when activate is true, so that a flow in progress keeps the keyboard.
void openSideWindow(QWidget &window, bool activate);

} // namespace fiscal
