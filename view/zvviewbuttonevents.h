// The event of the view buttons, shared by the view and its button tool without either header
// including the other.
#pragma once
#include <functional>
#include "Controls.h"
#include "zvviewoptions.h"

using TZVVButtonClickEvent =
    std::function<void(TObject* Sender, TZVVButton Button, TMouseButton MouseButton, TShiftState Shift, bool& Handled)>;
