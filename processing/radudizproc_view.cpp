// The views' interfaces of the processing component: their destructors are defined here, once,
// so that each interface's table of virtual functions is emitted in this unit alone rather than
// in every unit that includes the header.
#include "radudizproc_view.h"

IZVProcView::~IZVProcView() = default;
IZVProcVectEditor::~IZVProcVectEditor() = default;
IZVProcImageList::~IZVProcImageList() = default;
