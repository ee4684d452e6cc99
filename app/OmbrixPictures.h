// The tool's own pictures, drawn in code: the toolbar's background, the images of the toolbar
// and of the menu and zoom buttons, the position buttons' faces, the small picture between them
// and the track bars' thumb strip.
#pragma once
#include <memory>
#include "Colors.h"
#include "SysTypes.h"

class TBitmap;
class TImageList;

// The colour the position buttons' faces treat as transparent.
constexpr TColor kPositionTransparent = clOlive;

// A band that the toolbar stretches over its width: light blue at the top to white.
std::unique_ptr<TBitmap> MakeToolbarBackground();
// Four 40 x 40 images: 0 open, 1 save, 2 save disabled, 3 help.
void FillToolbarImages(TImageList* List);
// Seven 16 x 16 images: 0 open, 1 save, 2 exit, 3 fit, 4 real size, 5 zoom in, 6 zoom out.
void FillButtonImages(TImageList* List);
// A 33 x 23 face of a position button with an arrow towards the side (1 left, 2 top, 3 right,
// 4 bottom); State 0 up, 1 down, 2 hot. The corners outside the rounded face are olive.
std::unique_ptr<TBitmap> MakePositionFace(Integer Side, Integer State);
// The 23 x 17 picture between the position buttons.
std::unique_ptr<TBitmap> MakePositionPicture();
// The 54 x 18 thumb strip: a round thumb, its mask (black where the thumb is) and the
// disabled thumb, equal to the first.
std::unique_ptr<TBitmap> MakeThumbStrip();
